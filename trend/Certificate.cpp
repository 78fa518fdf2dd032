/*
 * Turns a calibration Record into an A4 PDF certificate and saves it beside its JSON and CSV.
 * Sheet keeps a cursor moving down the page, starts a new page when a block does not fit, and
 * draws a footer on each page. Pdf() draws the record twice: the first pass goes to a scratch
 * buffer with a total of 0 just to count pages, and the second draws again with that count so
 * every footer can show the page total. Save() first checks the folder by creating a probe file,
 * then writes the JSON, CSV and PDF in that order and stops at the first failure.
 */
#include "Certificate.h"

#include "CertificateTexts.h"
#include "FilePaths.h"
#include "Kx20Lists.h"
#include "Kx20Protocol.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryFile>

#include <cmath>

using namespace CalibrationRecord;
namespace T = CertificateTexts;

namespace Certificate {

namespace {

// Page units are dots at this resolution, and mm() converts to them: the 18 mm margin is 18 × 300
// / 25.4 ≈ 212.6 dots.
constexpr int Dpi = 300;
constexpr qreal MarginMm = 18;
constexpr qreal FooterMm = 12; // from the page's bottom edge to the footer's baseline area

// Rounds to hundredths. A value that rounds to zero prints as 0.00, never -0.00: -0.004 rounds to
// -0, which compares equal to 0, so 0.0 is printed.
QString Degrees(double d)
{
    const double hundredths = std::round(d * 100);
    return QString::number(hundredths == 0 ? 0.0 : hundredths / 100, 'f', 2) + QStringLiteral(" ℃");
}

// Puts '+' before zero and positive rounded values; negatives keep their own minus. So 0.004 gives
// "+0.00 ℃" and -0.25 gives "-0.25 ℃".
QString SignedDegrees(double d)
{
    const double hundredths = std::round(d * 100);
    const QString text = Degrees(hundredths == 0 ? 0.0 : d);
    return hundredths >= 0 ? QLatin1Char('+') + text : text;
}

// Whitespace-only text counts as unknown; any other text is returned as given, untrimmed.
QString OrUnknown(const QString &text)
{
    return text.trimmed().isEmpty() ? T::Unknown : text;
}

// Text for a table row's verdict cell. Incomplete, and any value outside the enum, fall through to
// the incomplete text.
QString VerdictText(Verdict v)
{
    switch (v) {
    case Verdict::Within:
        return T::Within;
    case Verdict::Outside:
        return T::Outside;
    case Verdict::Incomplete:
        break;
    }
    return T::Incomplete;
}

// The closing overall-verdict line, with the same fall-through to incomplete.
QString OverallText(Verdict v)
{
    switch (v) {
    case Verdict::Within:
        return T::VerdictWithin;
    case Verdict::Outside:
        return T::VerdictOutside;
    case Verdict::Incomplete:
        break;
    }
    return T::VerdictIncomplete;
}

// The pages as they are drawn: a cursor down the page, a new page when a block does not fit,
// the footer on each. total is 0 on the pass that counts the pages.
class Sheet
{
public:
    // Text stops 24 mm above the page's bottom edge (margin plus 6 mm), which leaves room for the
    // footer drawn 12 mm up. Page numbering starts at 1.
    Sheet(QPdfWriter &writer, QPainter &painter, QString number, int total)
        : m_writer(writer), m_p(painter), m_number(std::move(number)), m_total(total)
    {
        m_left = mm(MarginMm);
        m_right = m_writer.width() - mm(MarginMm);
        m_bottom = m_writer.height() - mm(MarginMm + 6);
        m_y = mm(MarginMm);
    }

    int pages() const { return m_pages; }
    qreal mm(qreal v) const { return v * Dpi / 25.4; }
    qreal width() const { return m_right - m_left; }

    // Every font is built on ChosenFamily(), which queries the font database again on each call.
    QFont font(qreal points, bool bold = false) const
    {
        QFont f(ChosenFamily());
        f.setPointSizeF(points);
        f.setBold(bold);
        return f;
    }

    void title(const QString &text)
    {
        m_p.setFont(font(18, true));
        const qreal h = lineHeight();
        need(h);
        m_p.drawText(QRectF(m_left, m_y, width(), h), Qt::AlignHCenter | Qt::AlignVCenter, text);
        m_y += h + mm(4);
    }

    void section(const QString &text)
    {
        m_p.setFont(font(12, true));
        const qreal h = lineHeight();
        // A heading never stands alone at a page's foot.
        need(h * 3);
        m_y += mm(3);
        m_p.drawText(QRectF(m_left, m_y, width(), h), Qt::AlignLeft | Qt::AlignVCenter, text);
        m_y += h;
        m_p.setPen(QPen(Qt::black, mm(0.3)));
        m_p.drawLine(QPointF(m_left, m_y), QPointF(m_right, m_y));
        m_y += mm(1.5);
    }

    // The label column is 42 mm wide and the value wraps in the rest of the line. The height is
    // measured in a very tall box, so wrapped lines are all counted; need() then runs before
    // drawing, so a field moves to the next page whole. A warning draws only the value in dark
    // red, and the pen is reset afterwards.
    void field(const QString &label, const QString &value, bool warn = false)
    {
        m_p.setFont(font(10));
        const qreal labelWidth = mm(42);
        const QRectF valueBox(m_left + labelWidth, 0, width() - labelWidth, 1e6);
        const qreal h
            = qMax(lineHeight(), m_p.boundingRect(valueBox, Qt::TextWordWrap, value).height());
        need(h);
        m_p.setPen(Qt::black);
        m_p.drawText(QRectF(m_left, m_y, labelWidth, h), Qt::AlignLeft | Qt::AlignTop,
                     label + QStringLiteral(":"));
        if (warn)
            m_p.setPen(QColor(0xc0, 0, 0));
        m_p.drawText(QRectF(m_left + labelWidth, m_y, width() - labelWidth, h),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, value);
        m_p.setPen(Qt::black);
        m_y += h + mm(0.8);
    }

    // Measured like field() but across the full width. The pen goes back to black after a warning.
    void paragraph(const QString &text, qreal points = 10, bool bold = false, bool warn = false)
    {
        m_p.setFont(font(points, bold));
        const QRectF box(m_left, 0, width(), 1e6);
        const qreal h = m_p.boundingRect(box, Qt::TextWordWrap, text).height();
        need(h);
        m_p.setPen(warn ? QColor(0xc0, 0, 0) : QColor(Qt::black));
        m_p.drawText(QRectF(m_left, m_y, width(), h), Qt::AlignLeft | Qt::TextWordWrap, text);
        m_p.setPen(Qt::black);
        m_y += h + mm(1.5);
    }

    // One row of the results table: cells in the columns' widths (mm), framed.
    void row(const QStringList &cells, const QList<qreal> &widthsMm, bool header)
    {
        // The row is one line plus 2 mm high. widthsMm needs at least as many entries as cells,
        // since each width is read with at() by index.
        m_p.setFont(font(8.5, header));
        const qreal h = lineHeight() + mm(2);
        need(h);
        qreal x = m_left;
        m_p.setPen(QPen(Qt::black, mm(0.2)));
        for (int i = 0; i < cells.size(); ++i) {
            const QRectF cell(x, m_y, mm(widthsMm.at(i)), h);
            if (header)
                m_p.fillRect(cell, QColor(0xe8, 0xe8, 0xe8));
            m_p.drawRect(cell);
            m_p.drawText(cell, Qt::AlignCenter, cells.at(i));
            x += cell.width();
        }
        m_y += h;
    }

    void space(qreal mmHigh) { m_y += mm(mmHigh); }

    // Draws the last page's footer; earlier pages get theirs from need() when it breaks the page.
    void finish() { footer(); }

private:
    // Measured against the writer, so the height is in 300 dpi dots, with 15% added for line
    // spacing.
    qreal lineHeight() const { return QFontMetricsF(m_p.font(), &m_writer).height() * 1.15; }

    // When the block would pass m_bottom, this closes the page with its footer, starts a new one,
    // counts it and puts the cursor back at the top margin.
    void need(qreal h)
    {
        if (m_y + h <= m_bottom)
            return;
        footer();
        m_writer.newPage();
        ++m_pages;
        m_y = mm(MarginMm);
    }

    // Saves and restores the font so the block that caused the page break keeps its own font. On
    // the counting pass m_total is 0, so the footer prints the current page where the total would
    // go.
    void footer()
    {
        const QFont saved = m_p.font();
        m_p.setFont(font(8.5));
        const qreal h = lineHeight();
        const qreal y = m_writer.height() - mm(FooterMm) - h;
        m_p.setPen(QPen(Qt::black, mm(0.2)));
        m_p.drawLine(QPointF(m_left, y - mm(1)), QPointF(m_right, y - mm(1)));
        m_p.drawText(QRectF(m_left, y, width(), h), Qt::AlignHCenter | Qt::AlignVCenter,
                     T::Footer.arg(m_number).arg(m_pages).arg(m_total ? m_total : m_pages));
        m_p.setFont(saved);
    }

    QPdfWriter &m_writer;
    QPainter &m_p;
    QString m_number;
    int m_total;
    int m_pages = 1;
    qreal m_left = 0;
    qreal m_right = 0;
    qreal m_bottom = 0;
    qreal m_y = 0;
};

// With no good readings, the mean, error and spread cells read unknown. The used cell reads like
// "8/10" (used/wanted), the faults cell is sensor faults/no answers, and each row is judged on its
// own against the tolerance.
QStringList FiguresCells(const QString &name, double reference, const Figures &f, double tol)
{
    const bool any = f.used > 0;
    return { name,
             Degrees(reference),
             any ? Degrees(f.mean) : T::Unknown,
             any ? SignedDegrees(f.error) : T::Unknown,
             any ? Degrees(f.stdDev) : T::Unknown,
             QStringLiteral("%1/%2").arg(f.used).arg(f.wanted),
             QStringLiteral("%1/%2").arg(f.sensorFaults).arg(f.noAnswers),
             T::Seconds.arg(QString::number(f.spanSeconds(), 'f', 1)),
             VerdictText(Judge(f, tol)) };
}

// Draws the record; answers the pages drawn.
int Draw(const Record &r, QIODevice &out, int total)
{
    // A new writer is made on every call, so the counting pass and the final pass lay out the same
    // content. The page margins are zero because Sheet keeps its own margins.
    QPdfWriter writer(&out);
    writer.setResolution(Dpi);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    writer.setTitle(T::Title + QLatin1Char(' ') + r.certificate);
    writer.setCreator(r.program + QLatin1Char(' ') + r.version);
    // The painter is destroyed when Draw returns, which ends the PDF before Pdf() closes its
    // buffer.
    QPainter painter(&writer);
    Sheet s(writer, painter, r.certificate, total);

    s.title(T::Title);
    s.field(T::Number, r.certificate);
    s.field(T::Issued,
            r.when.isValid() ? r.when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : T::Unknown);

    s.section(T::ModuleSection);
    s.field(T::RandomId, QString::number(r.randomId));
    s.field(T::Station, QString::number(r.station));
    // The position is range-checked before SensorName is called; -1 or any out-of-range value
    // prints unknown.
    s.field(T::Sensor,
            r.sensorPosition >= 0 && r.sensorPosition < Kx20::SensorCount
                ? Kx20::SensorName(r.sensorPosition).toUpper()
                : T::Unknown);
    s.field(T::Channel, T::ChannelName.arg(r.channel + 1));
    // Offsets are kept in tenths: 25 prints as 2.50 ℃.
    const QString before = Degrees(r.offsetBeforeTenths / 10.0);
    s.field(T::OffsetBefore, before);
    // Without a write, the after field shows the not-written text carrying the before value.
    s.field(T::OffsetAfter,
            r.written() ? Degrees(r.offsetAfterTenths / 10.0) : T::NotWritten.arg(before));

    s.section(T::ReferenceSection);
    s.field(T::ReferenceName, OrUnknown(r.referenceName));
    s.field(T::ReferenceSerial, OrUnknown(r.referenceSerial));
    s.field(T::ReferenceCertificate, OrUnknown(r.referenceCertificate));
    const QString due
        = r.referenceDue.isValid() ? r.referenceDue.toString(Qt::ISODate) : T::Unknown;
    // An overdue due date is drawn in red and wrapped in the overdue text.
    s.field(T::ReferenceDue, r.referenceOverdue() ? T::Overdue.arg(due) : due,
            r.referenceOverdue());

    s.section(T::ConditionsSection);
    s.field(T::Ambient, r.ambient ? Degrees(*r.ambient) : T::Unknown);
    s.field(T::Technician, OrUnknown(r.technician));
    s.field(T::Program, OrUnknown((r.program + QLatin1Char(' ') + r.version).trimmed()));

    s.section(T::ResultsSection);
    s.field(T::Tolerance, T::ToleranceValue.arg(QString::number(r.tolerance)));
    s.field(T::ReadingsPerPoint, T::ReadingsValue.arg(r.readings));
    s.space(1.5);
    // The widths add up to 174 mm, which is 210 mm minus two 18 mm margins: exactly the text
    // width.
    const QList<qreal> widths{ 26, 19, 19, 19, 17, 13, 21, 20, 20 };
    s.row({ T::ColPoint, T::ColReference, T::ColMean, T::ColError, T::ColStdDev, T::ColUsed,
            T::ColFaults, T::ColSpan, T::ColVerdict },
          widths, true);
    // Point 0 is the calibration point. With a write it gets two rows, as found and as left;
    // without one it gets a single row from asLeft, which holds the same readings. Later points
    // are verification points numbered by their index starting at 1, and they use asLeft.
    for (int i = 0; i < r.points.size(); ++i) {
        const Point &p = r.points.at(i);
        if (i == 0 && p.written) {
            s.row(FiguresCells(T::AsFound, p.reference, p.asFound, r.tolerance), widths, false);
            s.row(FiguresCells(T::AsLeft, p.reference, p.asLeft, r.tolerance), widths, false);
        } else if (i == 0) {
            s.row(FiguresCells(T::AsFoundIsAsLeft, p.reference, p.asLeft, r.tolerance), widths,
                  false);
        } else {
            s.row(FiguresCells(T::Verification.arg(i), p.reference, p.asLeft, r.tolerance), widths,
                  false);
        }
    }
    s.space(3);
    if (!r.written())
        s.paragraph(T::NoWrite);
    if (r.referenceOverdue())
        s.paragraph(T::OverdueWarning.arg(due), 10, false, true);
    // The overall line uses Record::verdict(), which combines the calibration point's as left with
    // every verification point.
    s.paragraph(T::Verdict + QStringLiteral(": ") + OverallText(r.verdict()), 12, true);
    s.space(3);
    s.paragraph(T::Disclaimer, 9);
    s.space(8);
    s.paragraph(T::Signature, 10);
    s.finish();
    return s.pages();
}

} // namespace

// Families in order of preference. The first one installed wins.
QStringList FontFamilies()
{
    return { QStringLiteral("Microsoft YaHei"),   QStringLiteral("SimSun"),
             QStringLiteral("AR PL UMing CN"),    QStringLiteral("Noto Sans CJK SC"),
             QStringLiteral("Noto Serif CJK SC"), QStringLiteral("WenQuanYi Micro Hei"),
             QStringLiteral("AR PL UKai CN") };
}

// Compares case-insensitively against the families the database lists for Simplified Chinese.
QString ChosenFamily()
{
    const QStringList installed = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    for (const QString &family : FontFamilies()) {
        if (installed.contains(family, Qt::CaseInsensitive))
            return family;
    }
    // Any family the system says writes Simplified Chinese, then the default.
    return installed.isEmpty() ? QGuiApplication::font().family() : installed.first();
}

// Draws into a throwaway buffer with a total of 0 and returns the number of pages started.
int PageCount(const Record &record)
{
    QBuffer scratch;
    scratch.open(QIODevice::WriteOnly);
    return Draw(record, scratch, 0);
}

// Two passes: the count from the first gives every footer of the second its total.
QByteArray Pdf(const Record &record)
{
    const int total = PageCount(record);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    Draw(record, out, total);
    out.close();
    return out.data();
}

// An empty or whitespace-only path is reported as missing. The probe file is a QTemporaryFile,
// which removes itself when it goes out of scope.
std::optional<QString> FolderRefusal(const QString &folder)
{
    const QFileInfo info(folder);
    if (folder.trimmed().isEmpty() || !info.exists())
        return T::FolderMissing.arg(folder);
    if (!info.isDir())
        return T::FolderNotFolder.arg(folder);
    // Permissions alone do not tell (a read-only mount, an ACL): a file is tried.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".kx20-probe-XXXXXX")));
    if (!probe.open())
        return T::FolderNotWritable.arg(folder, probe.errorString());
    return std::nullopt;
}

// error is dereferenced on every failure, so callers must pass a valid pointer.
std::optional<Saved> Save(const Record &record, const QString &folder, QString *error)
{
    if (const auto why = FolderRefusal(folder)) {
        *error = *why;
        return std::nullopt;
    }
    const QDir dir(folder);
    const QString stem = FileStem(record);
    Saved saved{ dir.filePath(stem + QStringLiteral(".pdf")),
                 dir.filePath(stem + QStringLiteral(".json")),
                 dir.filePath(stem + QStringLiteral(".csv")) };
    // The entries refer to saved's paths, which outlive the loop. All three byte arrays, the PDF
    // included, are built before the first file is written.
    const struct
    {
        const QString &path;
        QByteArray bytes;
    } files[] = {
        { saved.json, QJsonDocument(ToJson(record)).toJson(QJsonDocument::Indented) },
        { saved.csv, ReadingsCsv(record) },
        { saved.pdf, Pdf(record) },
    };
    // Files are written JSON, CSV, then PDF. On the first failure this returns without touching
    // any file already written.
    for (const auto &f : files) {
        QString why;
        if (!FilePaths::WriteWhole(f.path, f.bytes, {}, &why)) {
            *error = T::FileNotWritten.arg(f.path, why);
            return std::nullopt;
        }
    }
    return saved;
}

} // namespace Certificate
