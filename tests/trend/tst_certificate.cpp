// The certificate read back by pdftotext: its number, the module's number, the Chinese labels,
// the verdict and the footer on every page; the record's three files in a folder, and the folders
// that are refused.
#include "Certificate.h"
#include "CertificateTexts.h"

#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace CalibrationRecord;

namespace {

// Builds one reading from station 3. CH1 is set to the given tenths and CH2 is fixed at 210
// tenths, and the reading is flagged as answered and good on both channels. Sample uses it for the
// single as-found and single as-left reading of the calibration point, and ReadingsCsv turns those
// readings into the CSV checked in savesThreeFiles.
TrendSample Reading(qint64 msecs, qint16 tenths)
{
    TrendSample s;
    s.msecs = msecs;
    s.station = 3;
    s.tenths[0] = tenths;
    s.tenths[1] = 210;
    s.flags = TrendSample::Answered | TrendSample::Good1 | TrendSample::Good2;
    return s;
}

// Every wanted reading counts as used, the error is mean minus reference, and readings lie 1 s
// apart from a fixed start. For example, Steady(25.0, 23.0, 10) gives an error of +2.0 and a last
// time 9000 ms after the first.
Figures Steady(double mean, double reference, int n)
{
    Figures f;
    f.wanted = f.used = n;
    f.mean = mean;
    f.error = mean - reference;
    f.firstMsecs = 1'700'000'000'000;
    f.lastMsecs = f.firstMsecs + (n - 1) * 1000;
    return f;
}

// A calibration of CH1 at 23 °C, written from +2.0 to -0.5 after 25.0 as found, with an ice
// point, verificationPoints more in all.
Record Sample(int verificationPoints = 1, bool overdue = true)
{
    Record r;
    r.certificate = QStringLiteral("KX20-2026-000123");
    r.randomId = 48879;
    r.station = 3;
    r.sensorPosition = 0;
    r.channel = 0;
    // Offsets are in tenths, so 20 and -5 stand for +2.0 and -0.5; pdfReadsBack looks for them as
    // "+2.00" and "-0.50".
    r.offsetBeforeTenths = 20;
    r.offsetAfterTenths = -5;
    r.referenceName = QStringLiteral("Fluke 1524 参考温度计");
    r.referenceSerial = QStringLiteral("SN-77");
    r.referenceCertificate = QStringLiteral("JL2026-0815");
    // When overdue is true, the due date falls before the record's date, so pdfReadsBack expects
    // T::Overdue with "2026-01-31". pdfWithoutWrite passes false and expects no expiry text.
    r.referenceDue = overdue ? QDate(2026, 1, 31) : QDate(2027, 1, 31);
    r.ambient = 21.5;
    r.technician = QStringLiteral("王技术员");
    r.when = QDateTime(QDate(2026, 12, 14), QTime(9, 30));
    r.program = QStringLiteral("kx20ctl");
    r.version = QStringLiteral("9.8.7");
    // The ice points are 0.8 off, which is beyond this 0.5, so the whole record is outside
    // tolerance.
    r.tolerance = 0.5;
    r.readings = 10;
    Point cal;
    cal.reference = 23.0;
    cal.written = true;
    cal.asFound = Steady(25.0, 23.0, 10);
    // An as-left mean of 23.05 against 23.0 gives the "+0.05" that pdfReadsBack looks for.
    cal.asLeft = Steady(23.05, 23.0, 10);
    cal.foundReadings << Reading(1'700'000'000'000, 250);
    cal.leftReadings << Reading(1'700'000'100'000, 230);
    r.points << cal;
    // The calibration point is always first, so Sample(n) holds n + 1 points, and Sample(0) holds
    // only the calibration point.
    for (int i = 0; i < verificationPoints; ++i) {
        Point ice;
        ice.reference = 0.0;
        ice.asFound = ice.asLeft = Steady(0.8, 0.0, 10);
        r.points << ice;
    }
    return r;
}

// Runs pdftotext with UTF-8 output and -layout, and the "-" target sends the text to standard
// output. A run longer than 30 s or a nonzero exit gives an empty string, so a missing PDF shows
// up as failed text checks.
QString PdfText(const QString &pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"),
            { QStringLiteral("-enc"), QStringLiteral("UTF-8"), QStringLiteral("-layout"), pdf,
              QStringLiteral("-") });
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class tst_Certificate : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void chineseFont();
    void pdfReadsBack();
    void pdfWithoutWrite();
    void pagesAndFooters();
    void savesThreeFiles();
    void refusesFolders_data();
    void refusesFolders();
};

void tst_Certificate::initTestCase()
{
    // Every PDF check reads its text back through pdftotext, so the whole case is skipped when the
    // tool is not on the path.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed: scripts/install-deps.sh test");
}

void tst_Certificate::chineseFont()
{
    // The Debian set installs fonts-arphic-uming; Windows has its own in the list.
    QVERIFY(Certificate::FontFamilies().contains(QStringLiteral("AR PL UMing CN")));
    QVERIFY(Certificate::FontFamilies().contains(QStringLiteral("Microsoft YaHei")));
    // The family in use must be one of the listed ones, and its name is printed if it is not.
    QVERIFY2(Certificate::FontFamilies().contains(Certificate::ChosenFamily()),
             qPrintable(Certificate::ChosenFamily()));
}

void tst_Certificate::pdfReadsBack()
{
    QTemporaryDir dir;
    const Record r = Sample();
    QString error;
    // Save reports failure through its result and puts the reason in error; on success it carries
    // the pdf, json and csv paths.
    const auto saved = Certificate::Save(r, dir.path(), &error);
    QVERIFY2(saved, qPrintable(error));
    QVERIFY(QFile(saved->pdf).size() > 0);
    const QString text = PdfText(saved->pdf);
    QVERIFY2(!text.isEmpty(), "pdftotext read nothing");
    // On a miss, prints the string it was looking for and the full extracted text before the
    // QVERIFY fails.
    const auto has = [&text](const QString &what) {
        if (!text.contains(what))
            qWarning().noquote() << "missing:" << what << "\n" << text;
        return text.contains(what);
    };
    namespace T = CertificateTexts;
    QVERIFY(has(T::Title));
    QVERIFY(has(QStringLiteral("KX20-2026-000123")));
    QVERIFY(has(QStringLiteral("48879")));
    for (const QString &label :
         { T::Number, T::RandomId, T::Station, T::Sensor, T::OffsetBefore, T::OffsetAfter,
           T::ReferenceName, T::ReferenceSerial, T::ReferenceCertificate, T::ReferenceDue,
           T::Ambient, T::Technician, T::Program, T::Tolerance, T::ColError, T::ColStdDev,
           T::AsFound, T::AsLeft })
        QVERIFY(has(label));
    QVERIFY(has(QStringLiteral("王技术员")));
    QVERIFY(has(QStringLiteral("Fluke 1524 参考温度计")));
    QVERIFY(has(QStringLiteral("JL2026-0815")));
    QVERIFY(has(QStringLiteral("kx20ctl 9.8.7")));
    QVERIFY(has(QStringLiteral("PT100")));
    QVERIFY(has(QStringLiteral("+2.00")));
    QVERIFY(has(QStringLiteral("+0.05")));
    QVERIFY(has(QStringLiteral("-0.50")));
    // The past due date is shown as such.
    QVERIFY(has(T::Overdue.arg(QStringLiteral("2026-01-31"))));
    // The ice point is 0.8 off with 0.5 allowed: the whole is not within.
    QVERIFY(has(T::VerdictOutside));
    // The layout reading widens the gaps: the footer is compared word by word.
    QVERIFY(text.simplified().contains(T::Footer.arg(r.certificate).arg(1).arg(1).simplified()));
    // Only the opening 12 characters of the disclaimer have to appear as one run.
    QVERIFY(has(T::Disclaimer.left(12)));
}

void tst_Certificate::pdfWithoutWrite()
{
    // Here the only point is the calibration point, the due date is still ahead, and nothing is
    // written. As-found equals as-left with an error of +0.2, which is within 0.5. The offset
    // after is set equal to the 20 tenths before, so NotWritten shows "2.00 ℃".
    Record r = Sample(0, false);
    r.points.first().written = false;
    r.points.first().asLeft = r.points.first().asFound = Steady(23.2, 23.0, 10);
    r.offsetAfterTenths = r.offsetBeforeTenths;
    QTemporaryDir dir;
    QString error;
    const auto saved = Certificate::Save(r, dir.path(), &error);
    QVERIFY2(saved, qPrintable(error));
    const QString text = PdfText(saved->pdf);
    QVERIFY(text.contains(CertificateTexts::AsFoundIsAsLeft));
    QVERIFY(text.contains(CertificateTexts::NotWritten.arg(QStringLiteral("2.00 ℃"))));
    QVERIFY(text.contains(CertificateTexts::VerdictWithin));
    QVERIFY(!text.contains(QStringLiteral("已过期")));
}

void tst_Certificate::pagesAndFooters()
{
    // Enough verification points to run over the first page.
    const Record r = Sample(60);
    // PageCount must agree with the rendered PDF: each page from 1 to pages has to carry its own
    // footer with both numbers.
    const int pages = Certificate::PageCount(r);
    QVERIFY2(pages >= 2, qPrintable(QString::number(pages)));
    QTemporaryDir dir;
    QString error;
    const auto saved = Certificate::Save(r, dir.path(), &error);
    QVERIFY2(saved, qPrintable(error));
    const QString text = PdfText(saved->pdf);
    for (int page = 1; page <= pages; ++page)
        QVERIFY2(text.simplified().contains(
                     CertificateTexts::Footer.arg(r.certificate).arg(page).arg(pages).simplified()),
                 qPrintable(QString::number(page)));
}

void tst_Certificate::savesThreeFiles()
{
    QTemporaryDir dir;
    const Record r = Sample();
    QString error;
    const auto saved = Certificate::Save(r, dir.path(), &error);
    QVERIFY2(saved, qPrintable(error));
    // Each file name is the certificate number and randomId joined by an underscore, so the three
    // files differ only by extension.
    QCOMPARE(QFileInfo(saved->pdf).fileName(), QStringLiteral("KX20-2026-000123_48879.pdf"));
    QCOMPARE(QFileInfo(saved->json).fileName(), QStringLiteral("KX20-2026-000123_48879.json"));
    QCOMPARE(QFileInfo(saved->csv).fileName(), QStringLiteral("KX20-2026-000123_48879.csv"));
    QFile json(saved->json);
    QVERIFY(json.open(QIODevice::ReadOnly));
    const QJsonDocument doc = QJsonDocument::fromJson(json.readAll());
    // The JSON must parse back to exactly ToJson(r), and the CSV bytes must equal ReadingsCsv(r).
    QCOMPARE(doc.object(), ToJson(r));
    QFile csv(saved->csv);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QCOMPARE(csv.readAll(), ReadingsCsv(r));
    // Nothing else is left in the folder (no half-written files, no probe).
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

void tst_Certificate::refusesFolders_data()
{
    // Where "%1" appears, refusesFolders replaces it with the scratch folder path before the
    // check.
    QTest::addColumn<QString>("folder"); // %1: a scratch folder
    QTest::addColumn<QString>("reason"); // a word of the reason
    QTest::newRow("missing") << "%1/nowhere"
                             << "不存在";
    // An empty path is expected to be refused with the same reason as a missing folder.
    QTest::newRow("empty") << ""
                           << "不存在";
    QTest::newRow("a file") << "%1/file"
                            << "不是文件夹";
#ifdef Q_OS_LINUX
    // Not even root makes files in /proc.
    QTest::newRow("not writable") << "/proc"
                                  << "不能写入";
#endif
}

void tst_Certificate::refusesFolders()
{
    QFETCH(QString, folder);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    // The plain file serves the "a file" row, and it is the one entry expected in the folder after
    // the refusal.
    QFile file(dir.filePath(QStringLiteral("file")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    if (folder.contains(QLatin1String("%1")))
        folder = folder.arg(dir.path());
    // FolderRefusal yields the reason when a folder is refused. Save must then fail with exactly
    // that text and leave the scratch folder holding only the file.
    const auto why = Certificate::FolderRefusal(folder);
    QVERIFY(why);
    QVERIFY2(why->contains(reason), qPrintable(*why));
    QString error;
    QVERIFY(!Certificate::Save(Sample(), folder, &error));
    QCOMPARE(error, *why);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

QTEST_MAIN(tst_Certificate)
#include "tst_certificate.moc"
