// kx20ctl calibrate end to end, in fake time, against kx20-sim's engine in-process: a module
// whose true temperature (--temp1) is shifted by its offset, adjusted and checked, the verdict's
// exit, the record's files and the certificate read back; the reference instrument remembered;
// bad input refused before anything is sent or written.
#include "CertificateTexts.h"
#include "CtlRig.h"
#include "WriteJournal.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <QtTest>

namespace {

// Options shared by every JSON run: the port given by CtlRig::path(0), the same index each test
// passes to addSim, a 100 ms timeout, and --json so each run's result can be read back through
// last().
QStringList On()
{
    return { QStringLiteral("--port"), CtlRig::path(0), QStringLiteral("--timeout"),
             QStringLiteral("100ms"), QStringLiteral("--json") };
}

// Extracts the PDF's text as UTF-8 on standard output. An empty string comes back when pdftotext
// fails or runs past 30 seconds, so the contains checks then fail instead of the test hanging.
// Callers look for the executable first.
QString PdfText(const QString &pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"),
            { QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-") });
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Path of the certificate counter inside the scratch data folder. The refusal test deletes this
// file before each row and then requires it still to be absent, which shows no certificate number
// was taken.
QString CounterPath(const QTemporaryDir &data)
{
    return data.filePath(QStringLiteral("kx20tool/certificate-counter.txt"));
}

} // namespace

// Each test builds its own CtlRig with a simulated module at index 0. The only state the tests
// share is m_data, so the certificate counter carries over from one test to the next within this
// process.
class TestCtlCalibrate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void adjustsAndRecords();
    void verdicts_data();
    void verdicts();
    void remembersTheReference();
    void refusedBeforeAnythingIsSentOrWritten_data();
    void refusedBeforeAnythingIsSentOrWritten();

private:
    // The programs' data folder (the certificate counter) in a scratch place.
    QTemporaryDir m_data;
};

// Runs once, before any test runs kx20ctl.
void TestCtlCalibrate::initTestCase()
{
    QVERIFY(m_data.isValid());
    // XDG_DATA_HOME is where QStandardPaths looks for the data location on Linux. Setting it
    // before the first run keeps the certificate counter inside m_data rather than in the user's
    // real data folder.
    qputenv("XDG_DATA_HOME", m_data.path().toLocal8Bit());
}

// CH1 reads 24.5 for a true 23.0 under its offset of 1.5: written to 0.0 it reads 23.0.
void TestCtlCalibrate::adjustsAndRecords()
{
    // The simulated reading is true temperature plus offset: 23.0 + 1.5 = 24.5. The random id 4660
    // is checked again below, in the journal, the record and the PDF file name.
    CtlRig rig;
    InProcessSim &sim = rig.addSim(
        0, { "--temp1", "23.0", "--offset1", "1.5", "--random-id", "4660", "--sensor", "pt1000" });
    const QString folder = rig.dir.filePath(QStringLiteral("records"));
    QVERIFY(QDir().mkpath(folder));
    const CtlRun r = rig.run(On()
                             + QStringList{ "calibrate",
                                            "--reference",
                                            "23.0",
                                            "--readings",
                                            "5",
                                            "--tolerance",
                                            "0.2",
                                            "--write",
                                            "--record",
                                            folder,
                                            "--reference-id",
                                            "Fluke 1524",
                                            "--reference-serial",
                                            "B77",
                                            "--reference-cert",
                                            "JL-1",
                                            "--reference-due",
                                            "2026-12-01",
                                            "--technician",
                                            "张工",
                                            "--ambient",
                                            "21.5" });
    // describe() is printed on failure so the run's output shows why it went wrong.
    QVERIFY2(r.exit == 0, qPrintable(r.describe()));
    const QJsonObject out = r.last();
    QCOMPARE(out.value("ok"), QJsonValue(true));
    QCOMPARE(out.value("command"), QJsonValue("calibrate"));
    // The one write is in the journal with the offset before it and the module's number.
    const QList<Kx20::JournalEntry> journal = Kx20::WriteJournal::Read(rig.journal.path()).entries;
    // Exactly one journal entry is allowed, so the write must happen once, only for offset1, and
    // be logged with its old value.
    QCOMPARE(journal.size(), 1);
    QCOMPARE(journal.first().item, QStringLiteral("offset1"));
    QCOMPARE(journal.first().before, QStringLiteral("1.5"));
    QCOMPARE(journal.first().written, QStringLiteral("0.0"));
    QCOMPARE(journal.first().result, QStringLiteral("ok"));
    QCOMPARE(journal.first().randomId, QStringLiteral("4660"));
    // The overall verdict follows the state as left, not as found.
    QCOMPARE(out.value("verdict"), QJsonValue("within"));
    const QJsonObject record = out.value("record").toObject();
    QCOMPARE(record.value("format"), QJsonValue("kx20-calibration-record"));
    const QJsonObject module = record.value("module").toObject();
    QCOMPARE(module.value("random_id"), QJsonValue(4660));
    QCOMPARE(module.value("station"), QJsonValue(1));
    QCOMPARE(module.value("sensor"), QJsonValue("pt1000"));
    QCOMPARE(module.value("channel"), QJsonValue(1));
    QCOMPARE(module.value("offset_before"), QJsonValue(1.5));
    QCOMPARE(module.value("offset_after"), QJsonValue(0.0));
    QCOMPARE(module.value("written"), QJsonValue(true));
    // As found, the error is 24.5 − 23.0 = 1.5, which is above the 0.2 tolerance, so the point is
    // outside; all 5 readings count. Writing 0.0 in place of 1.5 lowers the reading to 23.0, an
    // error of 0.0, which is within.
    const QJsonObject cal = record.value("points").toArray().at(0).toObject();
    QCOMPARE(cal.value("as_found").toObject().value("error"), QJsonValue(1.5));
    QCOMPARE(cal.value("as_found").toObject().value("used"), QJsonValue(5));
    QCOMPARE(cal.value("as_left").toObject().value("error"), QJsonValue(0.0));
    QCOMPARE(cal.value("verdict_as_found"), QJsonValue("outside"));
    QCOMPARE(cal.value("verdict_as_left"), QJsonValue("within"));
    // Readings a second apart, in the program's clock.
    QCOMPARE(cal.value("as_found").toObject().value("span_s"), QJsonValue(4.0));
    QCOMPARE(record.value("program").toObject().value("name"), QJsonValue("kx20ctl"));
    QCOMPARE(record.value("technician"), QJsonValue("张工"));
    QCOMPARE(record.value("ambient"), QJsonValue(21.5));
    // Due before the day of the calibration (2026-12-13 in the rig's clock).
    QCOMPARE(record.value("reference").toObject().value("overdue"), QJsonValue(true));
    // The overdue warning goes to the error stream even when --json is given.
    QVERIFY2(r.err.contains(QStringLiteral("已过有效期")), qPrintable(r.err));

    // The module holds the new offset.
    QVERIFY2(sim.status().contains(QStringLiteral("offset1 0.0"))
                 || sim.status().contains(QStringLiteral("offset1=0")),
             qPrintable(sim.status()));

    // Its files, by number and module.
    const QString number = record.value("certificate").toString();
    // The certificate number carries the year of the rig's clock.
    QVERIFY2(number.startsWith(QStringLiteral("KX20-2026-")), qPrintable(number));
    const QJsonObject files = out.value("files").toObject();
    // The PDF is named by certificate number and random id, and saved in the --record folder.
    QCOMPARE(files.value("pdf").toString(),
             QDir(folder).filePath(number + QStringLiteral("_4660.pdf")));
    QFile json(files.value("json").toString());
    QVERIFY(json.open(QIODevice::ReadOnly));
    // The JSON file must match the record in the command's output exactly.
    QCOMPARE(QJsonDocument::fromJson(json.readAll()).object(), record);
    QFile csv(files.value("csv").toString());
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QStringList rows = QString::fromUtf8(csv.readAll()).split('\n', Qt::SkipEmptyParts);
    // One leading row, then ten reading rows: five as found and five as left. Row 1 is the first
    // as-found reading on channel 1 (24.5), and row 10 is the last as-left reading (23.0).
    QCOMPARE(rows.size(), 11);
    QVERIFY2(rows.at(1).endsWith(QStringLiteral(",1,24.5,21.0,ok")), qPrintable(rows.at(1)));
    QVERIFY2(rows.at(10).endsWith(QStringLiteral(",1,23.0,21.0,ok")), qPrintable(rows.at(10)));
    // Where pdftotext is not installed, the PDF content is not checked at all.
    if (!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
        const QString text = PdfText(files.value("pdf").toString());
        QVERIFY2(text.contains(number), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("4660")));
        QVERIFY(text.contains(CertificateTexts::VerdictWithin));
        QVERIFY(text.contains(QStringLiteral("张工")));
    }

    // The next record has the next number.
    const CtlRun again = rig.run(
        On()
        + QStringList{ "calibrate", "--reference", "23.0", "--readings", "2", "--record", folder });
    QVERIFY2(again.exit == 0, qPrintable(again.describe()));
    const QString next = again.last().value("record").toObject().value("certificate").toString();
    // section('-', 2) keeps everything after the second dash. For example, KX20-2026-7 must be
    // followed by KX20-2026-8.
    QCOMPARE(next.section('-', 2).toInt(), number.section('-', 2).toInt() + 1);
}

// The columns are the simulator's options, the calibrate arguments, the expected exit code, the
// verdict, whether the offset was written, and the error code. An empty code means the run must
// report ok.
void TestCtlCalibrate::verdicts_data()
{
    QTest::addColumn<QStringList>("sim");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QString>("code");

    // Channel 2 reads 60.2 − 0.1 = 60.1 against a reference of 60, an error of 0.1. The default
    // tolerance must therefore cover 0.1 for this row to be within.
    QTest::newRow("within, no write: as found = as left")
        << QStringList{ "--temp2", "60.2", "--offset2", "-0.1" }
        << QStringList{ "--channel", "2", "--reference", "60", "--readings", "3" } << 0 << "within"
        << false << "";
    // An out-of-tolerance result exits with 10. Without --write nothing is changed, so as left
    // stays equal to as found.
    QTest::newRow("outside without --write")
        << QStringList{ "--temp1", "24.5" } << QStringList{ "--reference", "23", "--readings", "3" }
        << 10 << "outside" << false << "out_of_tolerance";
    // The module already reads the reference, so --write finds nothing to change and the module is
    // left untouched.
    QTest::newRow("--write with nothing to change")
        << QStringList{ "--temp1", "23.0" }
        << QStringList{ "--reference", "23", "--readings", "3", "--write" } << 0 << "within"
        << false << "";
    // 17 degrees off: no offset of the module reaches it, nothing is written.
    QTest::newRow("proposal beyond the module's offsets")
        << QStringList{ "--temp1", "40.0" }
        << QStringList{ "--reference", "23", "--readings", "3", "--write" } << 10 << "outside"
        << false << "out_of_tolerance";
    // "err" makes every reading fail, so too few good readings remain. This exits with 11 and
    // writes nothing, even though --write is given.
    QTest::newRow("a broken sensor: too few good readings")
        << QStringList{ "--temp1", "err" }
        << QStringList{ "--reference", "23", "--readings", "3", "--write" } << 11 << "incomplete"
        << false << "too_few_readings";
}

// Each row gets a fresh rig, so no row's write or remembered setting carries into another.
void TestCtlCalibrate::verdicts()
{
    QFETCH(QStringList, sim);
    QFETCH(QStringList, args);
    CtlRig rig;
    rig.addSim(0, sim);
    const CtlRun r = rig.run(On() + QStringList{ "calibrate" } + args);
    QTEST(r.exit, "exit");
    const QJsonObject out = r.last();
    QTEST(out.value("verdict").toString(), "verdict");
    const QJsonObject record = out.value("record").toObject();
    QTEST(record.value("module").toObject().value("written").toBool(), "written");
    QFETCH(QString, code);
    // ok must be true exactly when the row expects no error code.
    QCOMPARE(out.value("ok").toBool(), code.isEmpty());
    QCOMPARE(out.value("error").toObject().value("code").toString(), code);
    const QJsonObject cal = record.value("points").toArray().at(0).toObject();
    // Without a write, the as-left results must repeat the as-found ones and the offset must be
    // unchanged.
    if (!record.value("module").toObject().value("written").toBool()) {
        QCOMPARE(cal.value("as_left"), cal.value("as_found"));
        QCOMPARE(record.value("module").toObject().value("offset_after"),
                 record.value("module").toObject().value("offset_before"));
    }
    // The technician's lines say the same.
    const CtlRun human = rig.run(
        QStringList{ "--port", CtlRig::path(0), "--timeout", "100ms", "calibrate" } + args);
    QTEST(human.exit, "exit");
    QVERIFY2(human.out.contains(QStringLiteral("结论")), qPrintable(human.describe()));
}

// The first run supplies every reference detail and the technician. The second passes only a new
// serial. The record must then combine the remembered details with that serial.
void TestCtlCalibrate::remembersTheReference()
{
    CtlRig rig;
    rig.addSim(0, { "--temp1", "23.0" });
    const QStringList base{ "calibrate", "--reference", "23", "--readings", "1" };
    CtlRun r = rig.run(On() + base
                       + QStringList{ "--reference-id", "Pt25 标准铂电阻", "--reference-serial",
                                      "S-1", "--reference-cert", "C-2", "--reference-due",
                                      "2027-06-30", "--technician", "李工" });
    // This first run must succeed, or nothing would be remembered for the second run to use.
    QVERIFY2(r.exit == 0, qPrintable(r.describe()));
    r = rig.run(On() + base + QStringList{ "--reference-serial", "S-9" });
    QVERIFY2(r.exit == 0, qPrintable(r.describe()));
    const QJsonObject record = r.last().value("record").toObject();
    const QJsonObject ref = record.value("reference").toObject();
    QCOMPARE(ref.value("instrument"), QJsonValue("Pt25 标准铂电阻"));
    QCOMPARE(ref.value("serial"), QJsonValue("S-9"));
    QCOMPARE(ref.value("certificate"), QJsonValue("C-2"));
    QCOMPARE(ref.value("due"), QJsonValue("2027-06-30"));
    // The due date of 2027-06-30 falls after the rig's calibration day, so the reference is not
    // overdue.
    QCOMPARE(ref.value("overdue"), QJsonValue(false));
    QCOMPARE(record.value("technician"), QJsonValue("李工"));
}

// A folder error exits with 1; every other refused argument exits with 2. Each expected message is
// a piece of the JSON error message.
void TestCtlCalibrate::refusedBeforeAnythingIsSentOrWritten_data()
{
    // The test replaces %1 with the rig's scratch folder before running.
    QTest::addColumn<QStringList>("args"); // %1: the rig's scratch folder
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("message");
    const QStringList rec{ "--record", "%1" };
    QTest::newRow("no reference") << (QStringList{ "calibrate" } + rec) << 2 << "--reference";
    QTest::newRow("reference no number")
        << (QStringList{ "calibrate", "--reference", "abc" } + rec) << 2 << "--reference 错误";
    // A comma used as the decimal point is refused, not read as a number.
    QTest::newRow("reference 23,5")
        << (QStringList{ "calibrate", "--reference", "23,5" } + rec) << 2 << "--reference 错误";
    // These two values lie just past the sensor's range on each side.
    QTest::newRow("reference above the sensor's range")
        << (QStringList{ "calibrate", "--reference", "850.1" } + rec) << 2 << "--reference 错误";
    QTest::newRow("reference below the sensor's range")
        << (QStringList{ "calibrate", "--reference", "-200.5" } + rec) << 2 << "--reference 错误";
    // 30 February is not a real date, so a date in the right form is still refused. The next row
    // refuses a day-first form.
    QTest::newRow("due date no date")
        << (QStringList{ "calibrate", "--reference", "23", "--reference-due", "2027-02-30" } + rec)
        << 2 << "--reference-due 错误";
    QTest::newRow("due date another form")
        << (QStringList{ "calibrate", "--reference", "23", "--reference-due", "30.06.2027" } + rec)
        << 2 << "--reference-due 错误";
    // Readings must be a whole number. 0 and 3601 both fall outside the accepted range.
    QTest::newRow("N 0") << (QStringList{ "calibrate", "--reference", "23", "--readings", "0" }
                             + rec)
                         << 2 << "--readings 错误";
    QTest::newRow("N 3601")
        << (QStringList{ "calibrate", "--reference", "23", "--readings", "3601" } + rec) << 2
        << "--readings 错误";
    QTest::newRow("N 2.5") << (QStringList{ "calibrate", "--reference", "23", "--readings", "2.5" }
                               + rec)
                           << 2 << "--readings 错误";
    QTest::newRow("tolerance 0")
        << (QStringList{ "calibrate", "--reference", "23", "--tolerance", "0" } + rec) << 2
        << "--tolerance 错误";
    // Only channels 1 and 2 are accepted; the tests above use both.
    QTest::newRow("channel 3") << (QStringList{ "calibrate", "--reference", "23", "--channel", "3" }
                                   + rec)
                               << 2 << "--channel 错误";
    QTest::newRow("ambient no number")
        << (QStringList{ "calibrate", "--reference", "23", "--ambient", "warm" } + rec) << 2
        << "--ambient 错误";
    QTest::newRow("a missing folder")
        << QStringList{ "calibrate", "--reference", "23", "--record", "%1/nowhere" } << 1
        << "不存在";
    // kx20.ini is the empty file that the test itself creates in the rig folder.
    QTest::newRow("a file for a folder")
        << QStringList{ "calibrate", "--reference", "23", "--record", "%1/kx20.ini" } << 1
        << "不是文件夹";
#ifdef Q_OS_LINUX
    // /proc exists but cannot be written to, which is why this row is limited to Linux.
    QTest::newRow("a folder that cannot be written")
        << QStringList{ "calibrate", "--reference", "23", "--record", "/proc" } << 1 << "不能写入";
#endif
    // Calibrate-only options are refused with other commands too, not ignored.
    QTest::newRow("--write outside calibrate")
        << QStringList{ "read", "--write" } << 2 << "只用于 calibrate";
    QTest::newRow("--reference outside calibrate")
        << QStringList{ "set", "offset1", "1", "--reference", "2" } << 2 << "只用于 calibrate";
}

// Checks that every refused row leaves no trace at all.
void TestCtlCalibrate::refusedBeforeAnythingIsSentOrWritten()
{
    QFETCH(QStringList, args);
    QFETCH(int, exit);
    QFETCH(QString, message);
    CtlRig rig;
    rig.addSim(0, { "--temp1", "23.0" });
    // Creates an empty kx20.ini as a file for the "a file for a folder" row, and as a baseline to
    // compare against at the end.
    QFile settings(rig.dir.filePath(QStringLiteral("kx20.ini")));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.close();
    for (QString &a : args)
        a.replace(QLatin1String("%1"), rig.dir.path());
    // The counter left by earlier tests is removed, so its absence afterwards proves no
    // certificate number was taken.
    QFile::remove(CounterPath(m_data));
    const CtlRun r = rig.run(On() + args);
    QVERIFY2(r.exit == exit, qPrintable(r.describe()));
    QVERIFY2(r.last().value("error").toObject().value("message").toString().contains(message),
             qPrintable(r.describe()));
    // Nothing on the line, no number taken, no file made, nothing remembered.
    QVERIFY2(rig.sio.writes.isEmpty(), qPrintable(r.describe()));
    QVERIFY(!QFile::exists(CounterPath(m_data)));
    // The scratch folder must hold kx20.ini alone afterwards, so any record or other file made
    // there fails the row.
    QCOMPARE(QDir(rig.dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
             QStringList{ "kx20.ini" });
    // kx20.ini must still be empty; any remembered reference detail would have given it content.
    QCOMPARE(QFileInfo(settings).size(), 0);
}

QTEST_MAIN(TestCtlCalibrate)
#include "tst_ctlcalibrate.moc"
