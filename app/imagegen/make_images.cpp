// Paints the product pictures the program carries: the splash picture (800 x 641, JPEG) and the
// window icon (24 x 24, PNG), and the same icon in the sizes desktop menus use. Run once and commit
// the results; the build only embeds or installs them.
//   QT_QPA_PLATFORM=offscreen kx20_make_images <output folder> [<menu icon folder>]

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextStream>

#include <cmath>

namespace {

// Every coordinate in the drawing functions below assumes this 800 x 641 canvas; changing it
// without moving them leaves the module and probes where they are.
constexpr QSize SplashSize{ 800, 641 };
// The grid windowIcon draws on: any other size is reached by scaling by size / 24, so these
// numbers set the scale factor.
constexpr QSize IconSize{ 24, 24 };
// The housing colours and Brand are shared by the splash module and the icon, so a change shows in
// both pictures.
const QColor Housing(226, 229, 232);
const QColor HousingEdge(150, 156, 163);
const QColor Terminal(38, 120, 74);
const QColor Brand(16, 58, 122);

// Paints the full canvas first, so that the probes and module drawn afterwards cover it.
void drawBackground(QPainter &p)
{
    QLinearGradient sky(0, 0, 0, SplashSize.height());
    sky.setColorAt(0.0, QColor(18, 42, 84));
    sky.setColorAt(0.55, QColor(31, 83, 150));
    sky.setColorAt(1.0, QColor(12, 30, 60));
    p.fillRect(QRect(QPoint(0, 0), SplashSize), sky);

    // A faint grid, like a drawing board.
    p.setPen(QPen(QColor(255, 255, 255, 18), 1));
    // Lines every 32 px: x = 0 to 768 gives 25 vertical lines, and y = 0 to 640 gives 21
    // horizontal ones, the last on the bottom row.
    for (int x = 0; x < SplashSize.width(); x += 32)
        p.drawLine(x, 0, x, SplashSize.height());
    for (int y = 0; y < SplashSize.height(); y += 32)
        p.drawLine(0, y, SplashSize.width(), y);

    // The DIN rail the module clips onto.
    const QRect rail(0, 318, SplashSize.width(), 34);
    // The gradient runs over the rail's own height, from y 318 to 351, not over the canvas, so the
    // shading stays within the 34 px strip.
    QLinearGradient metal(0, rail.top(), 0, rail.bottom());
    metal.setColorAt(0.0, QColor(200, 204, 210));
    metal.setColorAt(0.5, QColor(132, 138, 146));
    metal.setColorAt(1.0, QColor(92, 98, 106));
    p.fillRect(rail, metal);
    p.setPen(QPen(QColor(70, 74, 80), 1));
    // Rail slots start at x = 20 and repeat every 60 px up to 740, which gives 13 slots; the last
    // ends at 766, inside the 800 px width.
    for (int x = 20; x < SplashSize.width(); x += 60)
        p.drawRoundedRect(QRect(x, rail.top() + 11, 26, 12), 6, 6);
}

// Divides the row into count equal cells and puts a screw in the middle of each. For the module's
// rows, 252 / 4 gives a pitch of 63, with centres at left + 31, 94, 157 and 220.
void drawTerminalRow(QPainter &p, const QRect &row, int count)
{
    p.setPen(QPen(Terminal.darker(150), 2));
    p.setBrush(Terminal);
    p.drawRoundedRect(row, 6, 6);
    const int pitch = row.width() / count;
    for (int i = 0; i < count; ++i) {
        const QPoint c(row.left() + pitch / 2 + i * pitch, row.center().y());
        // The gradient's focal point sits 4 px up and left of the centre, which puts the highlight
        // on the upper left. Its radius of 13 just covers the 12 px screw.
        QRadialGradient screw(c, 13, c - QPoint(4, 4));
        screw.setColorAt(0.0, QColor(250, 250, 250));
        screw.setColorAt(1.0, QColor(140, 144, 150));
        p.setBrush(screw);
        p.setPen(QPen(QColor(90, 94, 100), 1.5));
        p.drawEllipse(c, 12, 12);
        p.drawLine(c + QPoint(-8, 0), c + QPoint(8, 0));
    }
}

// The cable ends at the sheath's left end, tip.x - 150, so the 150 px sheath always reaches
// exactly to tip.
void drawProbe(QPainter &p, const QPointF &from, const QPointF &tip, const QString &name)
{
    // The cable, then the stainless sheath with its sensing tip.
    QPainterPath cable(from);
    cable.cubicTo(from + QPointF(0, 120), tip + QPointF(-160, -40), tip + QPointF(-150, 0));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(30, 30, 34), 9, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(cable);
    // The thinner red stroke over the 9 px dark one leaves a dark outline around a red cable; the
    // order matters.
    p.setPen(QPen(QColor(200, 60, 50), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(cable);

    const QRectF sheath(tip.x() - 150, tip.y() - 11, 150, 22);
    QLinearGradient steel(0, sheath.top(), 0, sheath.bottom());
    steel.setColorAt(0.0, QColor(245, 246, 248));
    steel.setColorAt(0.5, QColor(170, 175, 182));
    steel.setColorAt(1.0, QColor(110, 115, 122));
    p.setPen(QPen(QColor(80, 84, 90), 1.5));
    p.setBrush(steel);
    p.drawRoundedRect(sheath, 10, 10);
    p.setBrush(QColor(60, 64, 70));
    // A dark collar over the sheath's left end, 6 px wider on each side, hides the join with the
    // cable.
    p.drawRect(QRectF(sheath.left() - 6, sheath.top() - 3, 22, sheath.height() + 6));

    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(16);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(230, 236, 245));
    p.drawText(QRectF(sheath.left(), sheath.bottom() + 6, sheath.width(), 22), Qt::AlignCenter,
               name);
}

void drawModule(QPainter &p)
{
    // The housing spans y 120 to 549. The probes' start points at y 550 sit at its lower edge, and
    // splashPicture draws the module after the probes, so it covers the cable ends.
    const QRect body(250, 120, 300, 430);

    // Shadow, then the housing.
    p.setPen(Qt::NoPen);
    // The shadow is offset by 14, 16 and drawn before the housing, so only its lower-right part
    // stays visible.
    p.setBrush(QColor(0, 0, 0, 90));
    p.drawRoundedRect(body.translated(14, 16), 18, 18);
    QLinearGradient shell(body.left(), 0, body.right(), 0);
    shell.setColorAt(0.0, Housing.lighter(104));
    shell.setColorAt(0.85, Housing);
    shell.setColorAt(1.0, Housing.darker(115));
    p.setBrush(shell);
    p.setPen(QPen(HousingEdge, 2));
    p.drawRoundedRect(body, 18, 18);

    // The top row sits at y 138 and the bottom row at 485 to 530; the front label (y 210 to 445)
    // and the brand line fit between them.
    drawTerminalRow(p, QRect(body.left() + 24, body.top() + 18, body.width() - 48, 46), 4);
    drawTerminalRow(p, QRect(body.left() + 24, body.bottom() - 64, body.width() - 48, 46), 4);

    // Front label.
    const QRect label(body.left() + 30, body.top() + 90, body.width() - 60, 236);
    p.setPen(QPen(Brand.darker(130), 2));
    p.setBrush(Brand);
    p.drawRoundedRect(label, 10, 10);

    QFont title(QStringLiteral("DejaVu Sans"));
    title.setPixelSize(64);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRect(label.left(), label.top() + 18, label.width(), 76), Qt::AlignCenter,
               QStringLiteral("KX20"));

    QFont sub(QStringLiteral("AR PL UMing CN"));
    sub.setPixelSize(24);
    p.setFont(sub);
    p.drawText(QRect(label.left(), label.top() + 100, label.width(), 32), Qt::AlignCenter,
               QStringLiteral("温度变送模块"));
    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPixelSize(16);
    p.setFont(small);
    p.drawText(QRect(label.left(), label.top() + 136, label.width(), 24), Qt::AlignCenter,
               QStringLiteral("2 x PT100 / PT1000"));
    p.drawText(QRect(label.left(), label.top() + 160, label.width(), 24), Qt::AlignCenter,
               QStringLiteral("Modbus-RTU  RS-485"));

    // Status lights: power, line activity.
    const QList<QPair<QColor, QString>> leds{ { QColor(80, 230, 110), QStringLiteral("PWR") },
                                              { QColor(255, 190, 40), QStringLiteral("RUN") },
                                              { QColor(255, 90, 70), QStringLiteral("COM") } };
    for (int i = 0; i < leds.size(); ++i) {
        // The lights sit 60 px apart, at x 340, 400 and 460, with y 409 near the label's foot.
        // Each name is written 14 px below its light's centre.
        const QPoint c(label.left() + 60 + i * 60, label.bottom() - 36);
        QRadialGradient glow(c, 16);
        glow.setColorAt(0.0, leds.at(i).first.lighter(150));
        glow.setColorAt(0.5, leds.at(i).first);
        glow.setColorAt(1.0, QColor(0, 0, 0, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(c, 16, 16);
        p.setPen(QColor(200, 214, 235));
        p.setFont(small);
        p.drawText(QRect(c.x() - 30, c.y() + 14, 60, 20), Qt::AlignCenter, leds.at(i).second);
    }

    QFont brand(QStringLiteral("DejaVu Sans"));
    brand.setPixelSize(20);
    brand.setBold(true);
    brand.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    p.setFont(brand);
    p.setPen(Brand);
    // At label.bottom() + 6, which is y 451, clear of the bottom terminal row that starts at 485.
    p.drawText(QRect(body.left(), label.bottom() + 6, body.width(), 30), Qt::AlignCenter,
               QStringLiteral("CORVANE"));
}

QImage splashPicture()
{
    // An RGB format with no alpha channel, since the picture is saved as JPEG, which has none; the
    // background fills every pixel anyway.
    QImage image(SplashSize, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    drawBackground(p);
    drawProbe(p, QPointF(330, 550), QPointF(200, 600), QStringLiteral("CH1"));
    drawProbe(p, QPointF(470, 550), QPointF(770, 600), QStringLiteral("CH2"));
    drawModule(p);

    QFont caption(QStringLiteral("AR PL UMing CN"));
    caption.setPixelSize(30);
    caption.setBold(true);
    p.setFont(caption);
    p.setPen(QColor(235, 242, 252));
    p.drawText(QRect(0, 40, SplashSize.width(), 50), Qt::AlignCenter,
               QStringLiteral("KX20 温度变送模块调试软件"));
    return image;
}

// Drawn on the 24 x 24 grid and scaled, so that every size shows the same picture.
QImage windowIcon(int size = IconSize.width())
{
    // Filled transparent first, because an ARGB image starts out with undefined pixels and the
    // icon's corners are left unpainted.
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // For example, size 48 gives a factor of 2, so the body rectangle 1.5 to 22.5 lands on 3 to
    // 45.
    p.scale(qreal(size) / IconSize.width(), qreal(size) / IconSize.height());
    // A blue module with a thermometer on its face.
    p.setPen(QPen(Brand.darker(140), 1));
    p.setBrush(Brand);
    p.drawRoundedRect(QRectF(1.5, 1.5, 21, 21), 4, 4);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(10, 4, 4, 13), 2, 2);
    p.drawEllipse(QPointF(12, 17.5), 3.6, 3.6);
    p.setBrush(QColor(220, 50, 40));
    p.drawRect(QRectF(11, 9, 2, 8));
    p.drawEllipse(QPointF(12, 17.5), 2.4, 2.4);
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    // A GUI application must exist before QPainter can draw text with fonts; the offscreen
    // platform in the usage lets it run without a display.
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);
    // Wrong arguments give exit code 2 and any write failure gives 1, so a script can tell the two
    // apart.
    if (argc != 2 && argc != 3) {
        err << "usage: kx20_make_images <output folder> [<menu icon folder>]\n";
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    const QString splash = out.filePath(QStringLiteral("splash.jpg"));
    const QString icon = out.filePath(QStringLiteral("kx20tool.png"));
    // The || stops at the first failure: when the splash cannot be saved, the icon is not tried.
    if (!splashPicture().save(splash, "JPG", 90) || !windowIcon().save(icon, "PNG")) {
        err << "cannot write the pictures into " << out.absolutePath() << "\n";
        return 1;
    }
    err << "wrote " << splash << " and " << icon << "\n";
    if (argc == 3) {
        // The sizes of the freedesktop hicolor theme that menus and launchers ask for.
        const QDir menu(QString::fromLocal8Bit(argv[2]));
        // The first size that fails ends the run with code 1, and the files already written for
        // smaller sizes stay.
        for (const int size : { 16, 22, 24, 32, 48, 64, 128, 256 }) {
            const QString file = menu.filePath(QStringLiteral("kx20tool-%1.png").arg(size));
            if (!windowIcon(size).save(file, "PNG")) {
                err << "cannot write " << file << "\n";
                return 1;
            }
        }
        err << "wrote the menu icons into " << menu.absolutePath() << "\n";
    }
    return 0;
}
