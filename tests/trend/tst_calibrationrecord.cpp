// The calibration record: its figures from fixed series of readings (as found, the write, as
// left, faults left out, too few readings), the steps against the module's own engine, the JSON
// against its documented fields, the readings' CSV and the certificate numbers.
#include "CalibrationRecord.h"
#include "Kx20Module.h"
#include "ReadingCsv.h"
#include "SampleText.h"

#include <QJsonArray>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

using namespace CalibrationRecord;

// Tests the calibration run and the record it produces, using a simulated module that answers the
// run's requests. A test drives the run: it sends every request to the module, feeds it readings
// parsed from short text series, and then writes, skips or ends each step. The finished Record is
// checked as figures, verdicts, JSON, readings CSV and counter-file certificate numbers. StepFault
// is registered as a metatype so it can be a QTest data column.
Q_DECLARE_METATYPE(StepFault)

namespace {

// Turns space-separated reading tokens into samples spaced one second apart from firstMsecs, all
// on station 1; e.g. "230 231" from T0 gives samples at T0 and T0 + 1000.
QVector<TrendSample> Samples(const QString &text, int channel, qint64 firstMsecs)
{
    QVector<TrendSample> out;
    qint64 msecs = firstMsecs;
    for (const QString &token : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        TrendSample s = SampleText::Parse(token, channel, msecs);
        s.station = 1;
        out << s;
        msecs += 1000;
    }
    return out;
}

// Sends the run's requests to the module and hands it the answers, until it wants readings.
void Answer(CalibrationRun &run, Kx20Module &module)
{
    // Each request's command and inputs are built into a frame, and the module's answer is passed
    // back; a false takeReply ends the exchange, as when the run then waits for readings or has
    // failed.
    while (const auto r = run.request()) {
        const Kx20::BuiltCommand built = Kx20::BuildCommand(r->command, r->inputs, {});
        QVERIFY2(!built.fault, "the run asks for a request that cannot be built");
        if (!run.takeReply(module.handleRequest(built.frame, 0)))
            return;
    }
}

constexpr qint64 T0 = SampleText::FirstMsecs;

} // namespace

// Each slot builds a fresh module and run, so no state passes between tests.
class tst_CalibrationRecord : public QObject
{
    Q_OBJECT
private slots:
    void figures_data();
    void figures();
    void lastAndFirstGood();
    void stepsFailOnBadReplies_data();
    void stepsFailOnBadReplies();
    void verificationPoints();
    void json();
    void readingsCsv();
    void parsesInputs();
    void certificateNumbers();
    void certificateNumbersNeverRepeatAcrossTakers();
    void certificateCounterDamagedIsRefused();
};

void tst_CalibrationRecord::figures_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("offsetBefore"); // tenths, in the module
    QTest::addColumn<QString>("found"); // the readings before the write
    QTest::addColumn<bool>("write"); // the proposal is written
    QTest::addColumn<QString>("left"); // the readings after it
    QTest::addColumn<double>("reference");
    QTest::addColumn<double>("tolerance");
    // Expected: as found
    QTest::addColumn<int>("foundUsed");
    QTest::addColumn<int>("foundFaults");
    QTest::addColumn<int>("foundNoAnswers");
    QTest::addColumn<double>("foundError");
    QTest::addColumn<double>("foundStdDev");
    QTest::addColumn<double>("foundSpan");
    // The rows expect the proposal to be the offset before minus the as-found error in tenths,
    // e.g. 5 − 20 = −15 for a mean two degrees high.
    QTest::addColumn<int>("proposal"); // tenths; -9999: none (as found short)
    QTest::addColumn<int>("offsetAfter");
    QTest::addColumn<double>("leftError");
    QTest::addColumn<QString>("verdictFound");
    QTest::addColumn<QString>("verdictLeft");

    // The mean is exact, the spread of 23.0 23.1 22.9 23.0 is sqrt(0.005).
    QTest::newRow("within, no write: as found = as left")
        << 0 << 0 << "230 231 229 230" << false << "" << 23.0 << 0.5 << 4 << 0 << 0 << 0.0
        << std::sqrt(0.005) << 3.0 << 0 << 0 << 0.0 << "within"
        << "within";
    // Older readings are not the module as found: only the last four count.
    QTest::newRow("adjusted: 2 degrees high, written, then within")
        << 0 << 5 << "300 300 250 250 251 249" << true << "230 231 229 230" << 23.0 << 0.5 << 4 << 0
        << 0 << 2.0 << std::sqrt(0.005) << 3.0 << -15 << -15 << 0.0 << "outside"
        << "within";
    // On CH2 the mean of 22.5 is half a degree low, so the proposal is 0 + 5; the two 30.0
    // readings come after the four wanted and are not part of as left.
    QTest::newRow("adjusted on CH2, as left only the first four after the write")
        << 1 << 0 << "225 225 225 225" << true << "230 230 230 230 300 300" << 23.0 << 0.5 << 4 << 0
        << 0 << -0.5 << 0.0 << 3.0 << 5 << 5 << 0.0 << "within"
        << "within";
    // The as-left readings are fed in, not produced by the module, so 24.5 gives an error of 1.5
    // whatever offset was written.
    QTest::newRow("still out after the write")
        << 0 << 0 << "250 250 250 250" << true << "245 245 245 245" << 23.0 << 0.5 << 4 << 0 << 0
        << 2.0 << 0.0 << 3.0 << -20 << -20 << 1.5 << "outside"
        << "outside";
    // Two of four wanted readings are good: mean 23.05, error 0.05, and the population spread of
    // 23.0 and 23.1 is 0.05; the span still runs over all four samples, 3 s.
    QTest::newRow("too few good readings: no verdict, no proposal")
        << 0 << 0 << "230 E - 231" << false << "" << 23.0 << 0.5 << 2 << 1 << 1 << 0.05 << 0.05
        << 3.0 << -9999 << 0 << 0.05 << "incomplete"
        << "incomplete";
    // The fault and the silence are counted and left out of the mean and the spread.
    QTest::newRow("a fault and a silence in the middle")
        << 0 << 0 << "231 E 229 - 230 230" << false << "" << 23.0 << 0.2 << 4 << 1 << 1 << 0.0
        << std::sqrt(0.005) << 5.0 << 0 << 0 << 0.0 << "within"
        << "within";
    // A fault on the other channel is no fault of this one.
    QTest::newRow("the other channel's fault is not counted")
        << 0 << 0 << "O230 O230 230 230" << false << "" << 23.3 << 0.3 << 4 << 0 << 0 << -0.3 << 0.0
        << 3.0 << 3 << 0 << -0.3 << "within"
        << "within";
    // A mean of 23.4 against a tolerance of 0.3 is outside and gives a proposal of −4; the row
    // below shows that an error equal to the tolerance counts as within.
    QTest::newRow("just outside the tolerance")
        << 0 << 0 << "234 234 234 234" << false << "" << 23.0 << 0.3 << 4 << 0 << 0 << 0.4 << 0.0
        << 3.0 << -4 << 0 << 0.4 << "outside"
        << "outside";
    QTest::newRow("exactly the tolerance is within")
        << 0 << 0 << "233 233 233 233" << false << "" << 23.0 << 0.3 << 4 << 0 << 0 << 0.3 << 0.0
        << 3.0 << -3 << 0 << 0.3 << "within"
        << "within";
}

// Runs one data row through the whole calibration step and checks the record's figures and
// verdicts against the row.
void tst_CalibrationRecord::figures()
{
    QFETCH(int, channel);
    QFETCH(int, offsetBefore);
    QFETCH(QString, found);
    QFETCH(bool, write);
    QFETCH(QString, left);
    QFETCH(double, reference);
    QFETCH(double, tolerance);

    Kx20ModuleConfig config;
    config.randomId = 4660;
    config.sensorPos = Kx20::SensorPt1000;
    // Offsets are kept in tenths; the module starts with the row's offset on the channel under
    // test only.
    config.channels[channel].offsetTenths = qint16(offsetBefore);
    Kx20Module module(config);
    // The run settings are station, zero-based channel, readings wanted, reference and tolerance,
    // as the JSON test shows.
    CalibrationRun run({ 1, channel, 4, reference, tolerance });
    Answer(run, module);
    // After the module's opening replies, the run waits for as-found readings.
    QCOMPARE(run.step(), CalibrationRun::Step::AsFound);
    for (const TrendSample &s : Samples(found, channel, T0))
        run.takeReading(s);

    QFETCH(int, proposal);
    // An incomplete as-found figure has no proposal, which the rows mark as −9999.
    QCOMPARE(run.proposal().value_or(-9999), proposal);
    if (write) {
        QVERIFY(run.write(*run.proposal()));
        Answer(run, module);
        QCOMPARE(run.step(), CalibrationRun::Step::AsLeft);
        // The write must reach the module's own configuration, not only the run.
        QCOMPARE(module.config().channels[channel].offsetTenths, proposal);
        // As-left readings start 100 s later so their times never overlap the as-found ones.
        for (const TrendSample &s : Samples(left, channel, T0 + 100000))
            run.takeReading(s);
        QVERIFY(run.stepComplete());
        run.endStep();
    } else if (!run.skipWrite()) {
        run.endStep();
    }
    QCOMPARE(run.step(), CalibrationRun::Step::Between);

    const Record r = run.record();
    QCOMPARE(r.randomId, quint16(4660));
    QCOMPARE(r.sensorPosition, int(Kx20::SensorPt1000));
    QCOMPARE(r.channel, channel);
    QCOMPARE(r.offsetBeforeTenths, qint16(offsetBefore));
    QFETCH(int, offsetAfter);
    // Without a write the offset after stays the offset before.
    QCOMPARE(r.offsetAfterTenths, qint16(write ? offsetAfter : offsetBefore));
    QCOMPARE(r.points.size(), 1);
    const Point &p = r.points.first();
    QCOMPARE(p.written, write);
    QTEST(p.asFound.used, "foundUsed");
    QTEST(p.asFound.sensorFaults, "foundFaults");
    QTEST(p.asFound.noAnswers, "foundNoAnswers");
    QFETCH(double, foundError);
    QFETCH(double, foundStdDev);
    QFETCH(double, foundSpan);
    // Means and spreads come from floating arithmetic, so they are compared within 1e-9 and not
    // exactly.
    QVERIFY2(qAbs(p.asFound.error - foundError) < 1e-9,
             qPrintable(QString::number(p.asFound.error)));
    QVERIFY2(qAbs(p.asFound.stdDev - foundStdDev) < 1e-9,
             qPrintable(QString::number(p.asFound.stdDev)));
    QCOMPARE(p.asFound.spanSeconds(), foundSpan);
    QFETCH(double, leftError);
    QVERIFY2(qAbs(p.asLeft.error - leftError) < 1e-9, qPrintable(QString::number(p.asLeft.error)));
    // With no write, as left is the as-found figure itself.
    if (!write) {
        QCOMPARE(p.asLeft.mean, p.asFound.mean);
        QCOMPARE(p.asLeft.used, p.asFound.used);
    }
    QTEST(VerdictName(Judge(p.asFound, tolerance)), "verdictFound");
    QTEST(VerdictName(Judge(p.asLeft, tolerance)), "verdictLeft");
    // With one point, the record's verdict is that point's as-left verdict.
    QTEST(VerdictName(r.verdict()), "verdictLeft");
}

void tst_CalibrationRecord::lastAndFirstGood()
{
    // The samples sit at T0 + 0 to 6000 ms in one-second steps: 200, fault, 210, silence, 220,
    // 230, fault.
    const QVector<TrendSample> s = Samples("200 E 210 - 220 230 E", 0, T0);
    // Newest backwards: 230, 220 and the fault after them; the silence before 220 is not theirs.
    const Figures last = LastGood(s, 0, 2, 22.0);
    QCOMPARE(last.used, 2);
    QCOMPARE(last.sensorFaults, 1);
    QCOMPARE(last.noAnswers, 0);
    QCOMPARE(last.mean, 22.5);
    // The times are those of the good readings only; the trailing fault at T0 + 6000 does not
    // stretch them.
    QCOMPARE(last.firstMsecs, T0 + 4000);
    QCOMPARE(last.lastMsecs, T0 + 5000);
    // Oldest forwards: 200 and 210 with the fault between.
    const Figures first = FirstGood(s, 0, 2, 20.0);
    QCOMPARE(first.used, 2);
    QCOMPARE(first.sensorFaults, 1);
    QCOMPARE(first.noAnswers, 0);
    // 200 and 210 average 20.5, half a degree above the reference 20.0.
    QCOMPARE(first.error, 0.5);
    // Short: every reading counted.
    const Figures shortOf = LastGood(s, 0, 10, 20.0);
    QVERIFY(!shortOf.complete());
    QCOMPARE(shortOf.used, 4);
    QCOMPARE(shortOf.sensorFaults, 2);
    QCOMPARE(shortOf.noAnswers, 1);
    // An incomplete figure has no verdict even under a wide tolerance.
    QCOMPARE(Judge(shortOf, 10.0), Verdict::Incomplete);
    // Nothing at all: no mean, no verdict.
    const Figures none = LastGood({}, 0, 1, 20.0);
    QCOMPARE(none.used, 0);
    QCOMPARE(Judge(none, 1.0), Verdict::Incomplete);
}

void tst_CalibrationRecord::stepsFailOnBadReplies_data()
{
    // Requests are counted over the whole run, across both drives: the id is 0, the offset read 2,
    // the write 3, and the read-back after it 4.
    QTest::addColumn<int>("failAt"); // which request gets the bad reply
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<StepFault>("fault");

    const QByteArray exception = QByteArray::fromHex("01830244C0");
    QTest::newRow("no answer to the id") << 0 << QByteArray() << StepFault::NoAnswer;
    QTest::newRow("exception to the offset read") << 2 << exception << StepFault::Exception;
    QTest::newRow("a reply without the offset")
        << 2 << QByteArray::fromHex("0103020001") << StepFault::BadReply;
    QTest::newRow("no answer to the write") << 3 << QByteArray() << StepFault::NoAnswer;
    // The module took another value than written: the record holds what it reads now.
    QTest::newRow("read back differs")
        << 4 << QByteArray::fromHex("010302000779B7") << StepFault::ReadBackDiffers;
}

// Replaces one reply with a bad one and checks that the run stops in Failed with the matching
// fault.
void tst_CalibrationRecord::stepsFailOnBadReplies()
{
    QFETCH(int, failAt);
    QFETCH(QByteArray, reply);
    Kx20Module module;
    CalibrationRun run({ 1, 0, 2, 23.0, 0.5 });
    int asked = 0;
    // The counter keeps running when the run goes on after the as-found readings, so a failAt of 3
    // or 4 lands on the write or its read-back.
    const auto drive = [&]() {
        while (const auto r = run.request()) {
            const Kx20::BuiltCommand built = Kx20::BuildCommand(r->command, r->inputs, {});
            const QByteArray answer
                = asked == failAt ? reply : module.handleRequest(built.frame, 0);
            ++asked;
            if (!run.takeReply(answer))
                return;
        }
    };
    drive();
    // A failure before the write leaves the run in Failed already, so readings and the write are
    // skipped.
    if (run.step() == CalibrationRun::Step::AsFound) {
        for (const TrendSample &s : Samples("250 250", 0, T0))
            run.takeReading(s);
        // −15 is written whatever is proposed; with two readings of 25.0 the as-found step is
        // complete.
        QVERIFY(run.write(-15));
        drive();
    }
    QCOMPARE(run.step(), CalibrationRun::Step::Failed);
    QTEST(run.fault(), "fault");
    // A failed run asks for nothing more.
    QVERIFY(!run.request());
    if (failAt == 4) {
        // When the read-back differs, the record keeps the read value and still counts as written.
        QCOMPARE(run.record().offsetAfterTenths, qint16(7));
        QVERIFY(run.record().written());
    }
}

// Adds two verification points after the calibration step and checks which readings each one
// keeps.
void tst_CalibrationRecord::verificationPoints()
{
    Kx20Module module;
    CalibrationRun run({ 1, 0, 3, 23.0, 0.5 });
    Answer(run, module);
    for (const TrendSample &s : Samples("230 230 230", 0, T0))
        run.takeReading(s);
    // Readings are taken only where a step wants them.
    QVERIFY(!run.addPoint(0.0));
    // Skipping the write ends the calibration step with as left equal to as found.
    QVERIFY(run.skipWrite());
    run.takeReading(Samples("999", 0, T0 + 5000).first());
    // A verification point can only open once the calibration step is closed.
    QVERIFY(run.addPoint(0.0));
    // The ice point: the last three good readings stand.
    for (const TrendSample &s : Samples("50 E 2 3 1", 0, T0 + 10000))
        run.takeReading(s);
    // Counting back from the newest, 0.1, 0.3 and 0.2 fill the three wanted, so the fault and the
    // 5.0 before them are not counted.
    QVERIFY(run.stepComplete());
    run.endPoint();
    QVERIFY(run.addPoint(100.0));
    for (const TrendSample &s : Samples("1008 1008", 0, T0 + 20000))
        run.takeReading(s);
    QVERIFY(!run.stepComplete());
    // A point short of readings is still closed and kept in the record.
    run.endPoint();

    const Record r = run.record();
    QCOMPARE(r.points.size(), 3);
    const Point &ice = r.points.at(1);
    QCOMPARE(ice.reference, 0.0);
    QCOMPARE(ice.asFound.used, 3);
    QCOMPARE(ice.asFound.sensorFaults, 0);
    QCOMPARE(ice.asFound.mean, 0.2);
    // A point that is not written is judged on the same figure as found and as left; 0.2 is within
    // 0.5.
    QCOMPARE(Judge(ice.asLeft, r.tolerance), Verdict::Within);
    QCOMPARE(r.points.at(2).asLeft.used, 2);
    QCOMPARE(Judge(r.points.at(2).asLeft, r.tolerance), Verdict::Incomplete);
    // A point short of readings leaves the record without a verdict.
    QCOMPARE(r.verdict(), Verdict::Incomplete);
}

void tst_CalibrationRecord::json()
{
    Kx20Module module;
    // The run is built before the module is replaced; only the module's answers depend on its
    // configuration.
    CalibrationRun run({ 7, 1, 2, 23.0, 0.3 });
    Kx20ModuleConfig config;
    config.address = 7;
    config.randomId = 321;
    config.channels[1].offsetTenths = -3;
    module = Kx20Module(config);
    Answer(run, module);
    for (const TrendSample &s : Samples("225 E 225", 1, T0))
        run.takeReading(s);
    // As found, 22.5 is half a degree low against an offset of −0.3, so the proposal of 2 tenths
    // becomes offset_after 0.2.
    QVERIFY(run.write(*run.proposal()));
    Answer(run, module);
    for (const TrendSample &s : Samples("231 - 229", 1, T0 + 60000))
        run.takeReading(s);
    run.endStep();
    QVERIFY(run.addPoint(0.0));
    for (const TrendSample &s : Samples("10 10", 1, T0 + 120000))
        run.takeReading(s);
    run.endPoint();
    Record r = run.record();
    r.certificate = QStringLiteral("KX20-2026-000042");
    // The time carries its own UTC offset, which the JSON time text keeps along with milliseconds.
    r.when = QDateTime(QDate(2026, 12, 14), QTime(10, 30), Qt::OffsetFromUTC, 8 * 3600);
    r.program = QStringLiteral("kx20ctl");
    r.version = QStringLiteral("1.2.3");
    r.technician = QStringLiteral("张工");
    r.referenceName = QStringLiteral("Fluke 1524");
    r.referenceSerial = QStringLiteral("A123");
    r.referenceCertificate = QStringLiteral("JL-2026-1");
    // The reference is due the day before the record's time, so the JSON marks it overdue.
    r.referenceDue = QDate(2026, 12, 13);

    const QJsonObject j = ToJson(r);
    // Every documented field, and nothing else at the top.
    const QStringList top{ "format",     "version", "certificate", "time",    "program",
                           "technician", "module",  "reference",   "ambient", "tolerance",
                           "readings",   "verdict", "points" };
    QStringList keys = j.keys();
    QStringList sorted = top;
    keys.sort();
    sorted.sort();
    QCOMPARE(keys, sorted);
    QCOMPARE(j["format"].toString(), QStringLiteral("kx20-calibration-record"));
    QCOMPARE(j["version"].toInt(), 1);
    QCOMPARE(j["certificate"].toString(), r.certificate);
    QCOMPARE(j["time"].toString(), QStringLiteral("2026-12-14T10:30:00.000+08:00"));
    QCOMPARE(j["program"].toObject()["name"].toString(), QStringLiteral("kx20ctl"));
    QCOMPARE(j["program"].toObject()["version"].toString(), QStringLiteral("1.2.3"));
    QCOMPARE(j["technician"].toString(), QStringLiteral("张工"));
    QVERIFY(j["ambient"].isNull());
    QCOMPARE(j["tolerance"].toDouble(), 0.3);
    QCOMPARE(j["readings"].toInt(), 2);
    // The calibration point ends within, but the verification point is 1.0 off against 0.3, so the
    // record is outside.
    QCOMPARE(j["verdict"].toString(), QStringLiteral("outside"));

    const QJsonObject m = j["module"].toObject();
    QCOMPARE(m.keys().size(), 7);
    QCOMPARE(m["random_id"].toInt(), 321);
    QCOMPARE(m["station"].toInt(), 7);
    // The configuration leaves the sensor at its default, which the JSON names pt100.
    QCOMPARE(m["sensor"].toString(), QStringLiteral("pt100"));
    // The JSON channel is one-based: run channel 1 is written as 2.
    QCOMPARE(m["channel"].toInt(), 2);
    QCOMPARE(m["offset_before"].toDouble(), -0.3);
    QCOMPARE(m["offset_after"].toDouble(), 0.2);
    QCOMPARE(m["written"].toBool(), true);

    const QJsonObject ref = j["reference"].toObject();
    QCOMPARE(ref.keys().size(), 5);
    QCOMPARE(ref["instrument"].toString(), QStringLiteral("Fluke 1524"));
    QCOMPARE(ref["serial"].toString(), QStringLiteral("A123"));
    QCOMPARE(ref["certificate"].toString(), QStringLiteral("JL-2026-1"));
    QCOMPARE(ref["due"].toString(), QStringLiteral("2026-12-13"));
    QCOMPARE(ref["overdue"].toBool(), true);

    const QJsonArray points = j["points"].toArray();
    QCOMPARE(points.size(), 2);
    const QJsonObject cal = points.at(0).toObject();
    QCOMPARE(cal.keys().size(), 7);
    QCOMPARE(cal["role"].toString(), QStringLiteral("calibration"));
    QCOMPARE(cal["reference"].toDouble(), 23.0);
    QCOMPARE(cal["written"].toBool(), true);
    QCOMPARE(cal["verdict_as_found"].toString(), QStringLiteral("outside"));
    QCOMPARE(cal["verdict_as_left"].toString(), QStringLiteral("within"));
    const QJsonObject found = cal["as_found"].toObject();
    QStringList figureKeys = found.keys();
    figureKeys.sort();
    QCOMPARE(figureKeys,
             QStringList({ "error", "first", "last", "mean", "no_answers", "sensor_faults",
                           "span_s", "std_dev", "used", "wanted" }));
    QCOMPARE(found["wanted"].toInt(), 2);
    QCOMPARE(found["used"].toInt(), 2);
    QCOMPARE(found["sensor_faults"].toInt(), 1);
    QCOMPARE(found["no_answers"].toInt(), 0);
    QCOMPARE(found["mean"].toDouble(), 22.5);
    QCOMPARE(found["error"].toDouble(), -0.5);
    QCOMPARE(found["std_dev"].toDouble(), 0.0);
    // Two readings of 22.5 with a fault between them span T0 to T0 + 2000, so 2 s.
    QCOMPARE(found["span_s"].toDouble(), 2.0);
    QCOMPARE(found["first"].toString(), ReadingCsv::TimeText(QDateTime::fromMSecsSinceEpoch(T0)));
    const QJsonObject left = cal["as_left"].toObject();
    QCOMPARE(left["no_answers"].toInt(), 1);
    QCOMPARE(left["error"].toDouble(), 0.0);
    // As left, 23.1 and 22.9 average 23.0 with a population spread of 0.1; the silence between
    // them is counted, not used.
    QCOMPARE(left["std_dev"].toDouble(), 0.1);
    const QJsonObject ice = points.at(1).toObject();
    QCOMPARE(ice["role"].toString(), QStringLiteral("verification"));
    QCOMPARE(ice["written"].toBool(), false);
    QCOMPARE(ice["verdict_as_left"].toString(), QStringLiteral("outside"));
    QCOMPARE(ice["as_left"].toObject()["error"].toDouble(), 1.0);

    // Unknown fields are null, never missing; an empty figure has no mean.
    Record empty;
    empty.points << Point{};
    const QJsonObject e = ToJson(empty);
    QVERIFY(e["time"].isNull());
    QVERIFY(e["technician"].isNull());
    QVERIFY(e["module"].toObject()["sensor"].isNull());
    QVERIFY(e["reference"].toObject()["due"].isNull());
    // Without a due date the reference is not overdue.
    QCOMPARE(e["reference"].toObject()["overdue"].toBool(), false);
    const QJsonObject none = e["points"].toArray().at(0).toObject()["as_found"].toObject();
    // The mean key is present with a null value, so readers can rely on every documented key.
    QVERIFY(none.contains("mean") && none["mean"].isNull());
    QVERIFY(none["first"].isNull());
    QCOMPARE(e["verdict"].toString(), QStringLiteral("incomplete"));
}

// Writes every reading the run took to CSV, as-found and as-left alike, in the order taken.
void tst_CalibrationRecord::readingsCsv()
{
    Kx20Module module;
    CalibrationRun run({ 1, 0, 2, 23.0, 0.5 });
    Answer(run, module);
    for (const TrendSample &s : Samples("250 E 250", 0, T0))
        run.takeReading(s);
    // 25.0 against 23.0 gives a proposal, and the write moves the run to as left without endStep.
    QVERIFY(run.write(*run.proposal()));
    Answer(run, module);
    for (const TrendSample &s : Samples("- 230 230", 0, T0 + 10000))
        run.takeReading(s);
    // The readings of the still-open as-left step are already in the record.
    const QList<QByteArray> lines = ReadingsCsv(run.record()).split('\n');
    QCOMPARE(lines.first(), ReadingCsv::StationsHeader().toUtf8());
    QCOMPARE(lines.size(), 1 + 6 + 1); // the header, six readings, the last line's end
    QVERIFY(lines.at(1).endsWith(",1,25.0,75.0,ok"));
    // A fault or a silence keeps its row, with empty value fields where no reading came and a
    // status word at the end.
    QVERIFY(lines.at(2).endsWith(",1,,25.0,sensor_error"));
    QVERIFY(lines.at(4).endsWith(",1,,,no_answer"));
    QVERIFY(lines.at(6).endsWith(",1,23.0,73.0,ok"));
    QVERIFY(lines.last().isEmpty());
}

void tst_CalibrationRecord::parsesInputs()
{
    // Tolerances are trimmed and accepted from 0.1 to 10 inclusive; text outside that range, or
    // not a number, gives nullopt.
    QCOMPARE(ParseTolerance("0.5"), std::optional<double>(0.5));
    QCOMPARE(ParseTolerance(" 0.1 "), std::optional<double>(0.1));
    QCOMPARE(ParseTolerance("10"), std::optional<double>(10.0));
    QCOMPARE(ParseTolerance("0.05"), std::nullopt);
    QCOMPARE(ParseTolerance("10.1"), std::nullopt);
    QCOMPARE(ParseTolerance("abc"), std::nullopt);
    QCOMPARE(ParseTolerance("nan"), std::nullopt);
    QCOMPARE(ParseAmbient("21.5"), std::optional<double>(21.5));
    QCOMPARE(ParseAmbient("-51"), std::nullopt);
    QCOMPARE(ParseAmbient(""), std::nullopt);
    // Only a strict four-digit-year, two-digit month and day form with a real calendar day and no
    // time part is accepted.
    QCOMPARE(ParseDate("2027-03-01"), std::optional<QDate>(QDate(2027, 3, 1)));
    QCOMPARE(ParseDate("2027-02-30"), std::nullopt);
    QCOMPARE(ParseDate("2027-3-1"), std::nullopt);
    QCOMPARE(ParseDate("01.03.2027"), std::nullopt);
    QCOMPARE(ParseDate("2027-03-01T00:00"), std::nullopt);
}

void tst_CalibrationRecord::certificateNumbers()
{
    QTemporaryDir dir;
    // The counter's folder does not exist yet; taking a number must create it.
    const QString counter = dir.filePath(QStringLiteral("sub/certificate-counter.txt"));
    QString error;
    QCOMPARE(TakeCertificateNumber(counter, 2026, &error), QStringLiteral("KX20-2026-000001"));
    QCOMPARE(TakeCertificateNumber(counter, 2026, &error), QStringLiteral("KX20-2026-000002"));
    // A new year does not start again.
    QCOMPARE(TakeCertificateNumber(counter, 2027, &error), QStringLiteral("KX20-2027-000003"));
    QFile f(counter);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The file holds the last number taken; past 999999 the number widens beyond six digits
    // instead of wrapping.
    f.write("999999\n");
    f.close();
    QCOMPARE(TakeCertificateNumber(counter, 2027, &error), QStringLiteral("KX20-2027-1000000"));
    // A successful take leaves the error text empty.
    QVERIFY(error.isEmpty());
}

// Two programs taking numbers at once: every number once.
void tst_CalibrationRecord::certificateNumbersNeverRepeatAcrossTakers()
{
    QTemporaryDir dir;
    const QString counter = dir.filePath(QStringLiteral("certificate-counter.txt"));
    // Each taker gets its own error text; an empty number marks a failed take.
    const auto take = [counter]() {
        QStringList taken;
        for (int i = 0; i < 25; ++i) {
            QString error;
            taken << TakeCertificateNumber(counter, 2026, &error);
        }
        return taken;
    };
    QStringList a;
    QStringList b;
    std::thread first([&]() { a = take(); });
    std::thread second([&]() { b = take(); });
    first.join();
    second.join();
    const QStringList all = a + b;
    // 50 distinct numbers from 2 × 25 takes mean no number was handed out twice.
    QCOMPARE(QSet<QString>(all.begin(), all.end()).size(), 50);
    QVERIFY(!all.contains(QString()));
}

void tst_CalibrationRecord::certificateCounterDamagedIsRefused()
{
    QTemporaryDir dir;
    const QString counter = dir.filePath(QStringLiteral("certificate-counter.txt"));
    QFile f(counter);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("garbage");
    f.close();
    QString error;
    // A counter that cannot be read gives no number and an error instead of a restart from 1.
    QVERIFY(TakeCertificateNumber(counter, 2026, &error).isEmpty());
    QVERIFY(!error.isEmpty());
    // The file is left as it was for someone to look at.
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("garbage"));
    // A folder where the counter should be is refused with the file rule's reason.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    error.clear();
    // The path names a folder, so no counter file can be read or written there.
    QVERIFY(TakeCertificateNumber(dir.filePath("folder"), 2026, &error).isEmpty());
    QVERIFY(!error.isEmpty());
}

// The tests run under a core application without a GUI.
QTEST_GUILESS_MAIN(tst_CalibrationRecord)
#include "tst_calibrationrecord.moc"
