#include "frmSplash.h"
#include "ui_frmSplash.h"

#include "ModOpenFile.h"
#include "Module1.h"
#include "UiFonts.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>

namespace {
const QColor LinkHover(0, 0, 255);
const QColor LinkAway(0, 0, 0);
} // namespace

frmSplash::frmSplash(std::function<void()> showMainWindow, QWidget *parent)
    : QWidget(parent), m_ui(new Ui::frmSplash), m_showMainWindow(std::move(showMainWindow))
{
    Module1::InitResources();
    m_ui->setupUi(this);
    UiFonts::ApplyPointSizes(this);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::Tool);
    setFixedSize(size());
    m_picture = QPixmap(QStringLiteral(":/splash.jpg"));

    // The strip and its labels keep their pointer events to themselves: only the picture closes
    // the splash, and only moves over the strip itself turn the link black.
    m_ui->Frame1->setAttribute(Qt::WA_NoMousePropagation);
    m_ui->Label1->setAttribute(Qt::WA_NoMousePropagation);
    m_ui->labURL->setAttribute(Qt::WA_NoMousePropagation);
    m_ui->Frame1->setMouseTracking(true);
    m_ui->labURL->setMouseTracking(true);
    m_ui->Frame1->installEventFilter(this);
    m_ui->labURL->installEventFilter(this);

    m_timer1.setInterval(TickInterval);
    connect(&m_timer1, &QTimer::timeout, this, &frmSplash::Timer1_Timer);

    Form_Load();
}

frmSplash::~frmSplash()
{
    delete m_ui;
}

void frmSplash::Form_Load()
{
    m_ui->Label1->setText(QStringLiteral("KX20 温度变送模块调试软件 Corvane") + QStringLiteral(" ")
                          + QStringLiteral("V") + QStringLiteral(KX20_VERSION));
    m_ui->labURL->setText(QString::fromLatin1(Module1::MakerWebAddress));
    // Sized to its text with the right edge where the layout puts it.
    const int right = m_ui->labURL->geometry().right();
    m_ui->labURL->adjustSize();
    QRect r = m_ui->labURL->geometry();
    r.moveRight(right);
    m_ui->labURL->setGeometry(r);
}

void frmSplash::Form_Activate()
{
    // While the main window loads (its "未发现串口!" box open), an activation is the box's
    // coming and going, not the operator's click: the count to the splash's end goes on.
    if (m_handingOver)
        return;
    if (m_autoRun) {
        if (!m_timer1.isActive())
            m_timer1.start();
    } else {
        m_timer1.stop();
    }
}

void frmSplash::Form_Click()
{
    m_timer1.stop();
    close();
}

void frmSplash::Timer1_Timer()
{
    ++m_splashTicks;
    if (m_splashTicks == ShowMainTick) {
        m_autoRun = false;
        QPointer<frmSplash> self(this);
        const bool counting = m_timer1.isActive();
        m_handingOver = true;
        if (m_showMainWindow)
            m_showMainWindow();
        // Loading the main window may run a message box's event loop, in which the splash can
        // close; then there is nothing left to do here.
        if (!self)
            return;
        m_handingOver = false;
        // A count stopped meanwhile would leave the splash over the screen until clicked: it
        // goes now, as it would have at its closing tick.
        if (counting && !m_timer1.isActive()) {
            m_splashTicks = 0;
            close();
        }
    } else if (m_splashTicks == CloseTick) {
        m_timer1.stop();
        m_splashTicks = 0;
        close();
    }
}

void frmSplash::labURL_Click()
{
    ModOpenFile::ShellOpen(m_ui->labURL->text(), QString(), ModOpenFile::ShowNoActivate);
}

void frmSplash::setLinkColour(const QColor &colour)
{
    QPalette palette = m_ui->labURL->palette();
    palette.setColor(QPalette::WindowText, colour);
    m_ui->labURL->setPalette(palette);
}

bool frmSplash::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui->labURL) {
        if (event->type() == QEvent::MouseMove) {
            setLinkColour(LinkHover);
        } else if (event->type() == QEvent::MouseButtonRelease) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton
                && m_ui->labURL->rect().contains(mouse->position().toPoint()))
                labURL_Click();
        }
    } else if (watched == m_ui->Frame1 && event->type() == QEvent::MouseMove) {
        setLinkColour(LinkAway);
    }
    return QWidget::eventFilter(watched, event);
}

void frmSplash::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Form_Activate();
    QWidget::changeEvent(event);
}

void frmSplash::showEvent(QShowEvent *event)
{
    if (!m_centred && screen()) {
        m_centred = true;
        QRect frame = frameGeometry();
        frame.moveCenter(screen()->availableGeometry().center());
        move(frame.topLeft());
    }
    QWidget::showEvent(event);
    // Shown means active, as the splash must start its timer even without a window manager.
    activateWindow();
}

void frmSplash::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_picture);
}

void frmSplash::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Form_Click();
    QWidget::mouseReleaseEvent(event);
}
