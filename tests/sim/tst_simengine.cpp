// The virtual line without a pty: wire time, end of request, paced answers, what the module
// hears at which settings, and the fault options. Time is a microsecond count moved by the test.
#include "SimEngine.h"

#include "ModFrame.h"

#include <QtTest>

namespace {
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

QString spaced(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

struct Chunk
{
    qint64 atUs;
    QByteArray bytes;
};

// Serves the engine at every moment it asks for, as the event loop does, until endUs.
QList<Chunk> runUntil(SimEngine &engine, qint64 endUs)
{
    QList<Chunk> out;
    for (int guard = 0; guard < 10000; ++guard) {
        const std::optional<qint64> next = engine.nextEventUs();
        if (!next || *next > endUs)
            break;
        const QByteArray bytes = engine.poll(*next);
        if (!bytes.isEmpty())
            out.append({ *next, bytes });
    }
    return out;
}

QByteArray joined(const QList<Chunk> &chunks)
{
    QByteArray all;
    for (const Chunk &c : chunks)
        all += c.bytes;
    return all;
}

PtyLineState master(long baud, bool odd = false, bool twoStop = false)
{
    PtyLineState s;
    s.baud = baud;
    s.parityOdd = odd;
    s.twoStopBits = twoStop;
    return s;
}

const QByteArray ReadTemp1 = hex("01 03 00 28 00 01 04 02");
const QByteArray Temp1Answer = hex("01 03 02 00 EB F8 0B");
const QByteArray Probe = hex("00 03 00 00 00 05 84 18");
} // namespace

class TestSimEngine : public QObject
{
    Q_OBJECT
private slots:
    void wireTime_data();
    void wireTime();
    void silence_data();
    void silence();
    void requestEndsAfterWireTimeAndSilence();
    void bytesBeforeTheSilenceJoinTheRequest();
    void answerLeavesAtTheLineRate();
    void characterTimeFollowsTheFrameFormat_data();
    void characterTimeFollowsTheFrameFormat();
    void withoutPacingTheAnswerLeavesAtOnce();
    void moduleHearsOnlyItsSettings_data();
    void moduleHearsOnlyItsSettings();
    void garbledRequestGetsNoAnswer();
    void settingsChangeMidRequestGarblesIt();
    void settingsChangeStopsTheAnswer_data();
    void settingsChangeStopsTheAnswer();
    void faults_data();
    void faults();
    void splitPauseKeepsThePiecesApart();
    void restartActsAfterItsEcho();
    void powerUpLosesAHalfReceivedRequest();
    void turnaroundComesBeforeEveryAnswer_data();
    void turnaroundComesBeforeEveryAnswer();
    void echoIsTheRequestAsSentThenTheAnswer_data();
    void echoIsTheRequestAsSentThenTheAnswer();
    void floodIsDroppedAndTheModuleHearsAgainSoon_data();
    void floodIsDroppedAndTheModuleHearsAgainSoon();
    void onALinkOnlyTheAddressedModuleAnswers_data();
    void onALinkOnlyTheAddressedModuleAnswers();
    void onALinkStationZeroReachesAllAndNoneAnswers();
    void onALinkARestartRestartsOnlyItsModule();
    void staggeredModulesAtOneAddressAllAnswer_data();
    void staggeredModulesAtOneAddressAllAnswer();
};

void TestSimEngine::wireTime_data()
{
    QTest::addColumn<long>("rate");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<qint64>("us");
    QTest::newRow("15 bytes at 300 take 500 ms") << 300L << 15 << qint64(500000);
    QTest::newRow("8 bytes at 300") << 300L << 8 << qint64(266667);
    QTest::newRow("8 bytes at 9600") << 9600L << 8 << qint64(8334);
    QTest::newRow("1 byte at 115200") << 115200L << 1 << qint64(87);
    QTest::newRow("unknown rate counts as 9600") << 0L << 1 << qint64(1042);
}

void TestSimEngine::wireTime()
{
    QFETCH(long, rate);
    QFETCH(int, bytes);
    QFETCH(qint64, us);
    WireSchedule schedule;
    schedule.setRate(rate);
    QCOMPARE(schedule.wireEndUs(1000, bytes) - 1000, us);
}

void TestSimEngine::silence_data()
{
    QTest::addColumn<long>("rate");
    QTest::addColumn<bool>("pacing");
    QTest::addColumn<qint64>("us");
    QTest::newRow("3.5 characters at 300") << 300L << true << qint64(116667);
    QTest::newRow("3.5 characters at 9600") << 9600L << true << qint64(3646);
    QTest::newRow("3.5 characters at 19200") << 19200L << true << qint64(1823);
    QTest::newRow("fixed 1.75 ms above 19200") << 38400L << true << qint64(1750);
    QTest::newRow("without pacing a short gap") << 300L << false << qint64(2000);
}

void TestSimEngine::silence()
{
    QFETCH(long, rate);
    QFETCH(bool, pacing);
    QFETCH(qint64, us);
    WireSchedule schedule(pacing);
    schedule.setRate(rate);
    QCOMPARE(schedule.silenceUs(), us);
}

void TestSimEngine::requestEndsAfterWireTimeAndSilence()
{
    WireSchedule schedule;
    schedule.setRate(9600);
    schedule.receive(ReadTemp1, true, 0);
    const qint64 end = 8334 + 3646;
    QCOMPARE(schedule.nextEventUs(), std::optional<qint64>(end));
    QVERIFY(!schedule.takeFrame(end - 1));
    const auto frame = schedule.takeFrame(end);
    QVERIFY(frame);
    QCOMPARE(frame->bytes, ReadTemp1);
    QCOMPARE(frame->endUs, end);
    QVERIFY(!schedule.receiving());
}

void TestSimEngine::bytesBeforeTheSilenceJoinTheRequest()
{
    WireSchedule schedule;
    schedule.setRate(9600);
    // The pty hands over the second half 5 ms later; it queues behind the first on the wire.
    schedule.receive(ReadTemp1.left(4), true, 0);
    schedule.receive(ReadTemp1.mid(4), true, 5000);
    QVERIFY(!schedule.takeFrame(5000 + 4167 + 3645));
    const auto frame = schedule.takeFrame(5000 + 4167 + 3646);
    QVERIFY(frame);
    QCOMPARE(frame->bytes, ReadTemp1);
}

void TestSimEngine::answerLeavesAtTheLineRate()
{
    Kx20ModuleConfig config;
    config.line.baudPos = 0; // 300
    SimEngine engine(config, true);
    engine.setMasterLine(master(300));
    engine.receive(Probe, 0);
    const qint64 requestEnd = 266667 + 116667;
    QVERIFY(runUntil(engine, requestEnd).isEmpty());

    const QList<Chunk> out = runUntil(engine, requestEnd + 1000000);
    QCOMPARE(out.size(), 15);
    QCOMPARE(joined(out).size(), 15);
    for (int i = 0; i < out.size(); ++i)
        QCOMPARE(out.at(i).atUs, requestEnd + (qint64(i + 1) * 10000000 + 299) / 300);
    // 15 bytes at 300 bit/s: 500 ms from the first bit to the last.
    QCOMPARE(out.last().atUs - requestEnd, qint64(500000));
}

void TestSimEngine::characterTimeFollowsTheFrameFormat_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<bool>("odd");
    QTest::addColumn<bool>("twoStop");
    QTest::addColumn<qint64>("requestEndUs");
    QTest::addColumn<qint64>("lastByteUs");

    // At 300 bit/s: 8 request bytes and 3.5 characters of silence, then 15 answer bytes.
    QTest::newRow("8N1: 10 bits") << "0 0 0" << false << false << qint64(266667 + 116667)
                                  << qint64(500000);
    QTest::newRow("8O1: 11 bits") << "0 1 0" << true << false << qint64(293334 + 128334)
                                  << qint64(550000);
    // Even parity looks like none on a pty; the module's settings tell the parity bit.
    QTest::newRow("8E2: 12 bits") << "0 2 2" << false << true << qint64(320000 + 140000)
                                  << qint64(600000);
    QTest::newRow("8O1.5: as 2 stop bits")
        << "0 1 1" << true << true << qint64(320000 + 140000) << qint64(600000);
}

// A master that reckons with a parity bit and two stop bits waits that long for its echo and the
// answer; an answer paced at 10 bits would reach it sooner than its line could carry it.
void TestSimEngine::characterTimeFollowsTheFrameFormat()
{
    QFETCH(QString, module);
    QFETCH(bool, odd);
    QFETCH(bool, twoStop);
    QFETCH(qint64, requestEndUs);
    QFETCH(qint64, lastByteUs);
    const QStringList p = module.split(' ');
    Kx20ModuleConfig config;
    config.line = ModuleLine{ p.at(0).toInt(), p.at(1).toInt(), p.at(2).toInt() };
    SimEngine engine(config, true);
    engine.setMasterLine(master(300, odd, twoStop));
    engine.receive(Probe, 0);
    QVERIFY(runUntil(engine, requestEndUs - 1).isEmpty());

    const QList<Chunk> out = runUntil(engine, requestEndUs + 1000000);
    QCOMPARE(joined(out).size(), 15);
    QCOMPARE(out.last().atUs - requestEndUs, lastByteUs);
}

void TestSimEngine::withoutPacingTheAnswerLeavesAtOnce()
{
    Kx20ModuleConfig config;
    config.line.baudPos = 0;
    SimEngine engine(config, false);
    engine.setMasterLine(master(300));
    engine.receive(Probe, 0);
    const QList<Chunk> out = runUntil(engine, 1000000);
    QCOMPARE(out.size(), 1);
    QCOMPARE(out.first().atUs, WireSchedule::UnpacedGap.count());
    QCOMPARE(out.first().bytes.size(), 15);
}

void TestSimEngine::moduleHearsOnlyItsSettings_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<long>("rate");
    QTest::addColumn<bool>("odd");
    QTest::addColumn<bool>("twoStop");
    QTest::addColumn<bool>("heard");

    // module given as "baudPos parityPos stopPos"
    QTest::newRow("9600 8N1 at 9600 8N1") << "5 0 0" << 9600L << false << false << true;
    QTest::newRow("other rate") << "5 0 0" << 19200L << false << false << false;
    QTest::newRow("odd master, module none") << "5 0 0" << 9600L << true << false << false;
    QTest::newRow("odd master, module odd") << "5 1 0" << 9600L << true << false << true;
    QTest::newRow("module odd, master none or even") << "5 1 0" << 9600L << false << false << false;
    QTest::newRow("module even looks like none") << "5 2 0" << 9600L << false << false << true;
    QTest::newRow("two stop bits against one") << "5 0 0" << 9600L << false << true << false;
    QTest::newRow("module 2 stop bits") << "5 0 2" << 9600L << false << true << true;
    QTest::newRow("module 1.5 stop bits matched by 2") << "5 0 1" << 9600L << false << true << true;
    QTest::newRow("module 1.5 stop bits against 1") << "5 0 1" << 9600L << false << false << false;
    QTest::newRow("43000 exactly") << "8 0 0" << 43000L << false << false << true;
    QTest::newRow("43000 against 38400") << "8 0 0" << 38400L << false << false << false;
}

void TestSimEngine::moduleHearsOnlyItsSettings()
{
    QFETCH(QString, module);
    QFETCH(long, rate);
    QFETCH(bool, odd);
    QFETCH(bool, twoStop);
    QFETCH(bool, heard);
    const QStringList p = module.split(' ');
    const ModuleLine line{ p.at(0).toInt(), p.at(1).toInt(), p.at(2).toInt() };
    QCOMPARE(moduleHears(line, master(rate, odd, twoStop)), heard);
}

void TestSimEngine::garbledRequestGetsNoAnswer()
{
    SimEngine engine({}, true);
    engine.setMasterLine(master(19200));
    engine.receive(ReadTemp1, 0);
    QVERIFY(runUntil(engine, 1000000).isEmpty());
    QVERIFY(!engine.nextEventUs());

    engine.setMasterLine(master(9600));
    engine.receive(ReadTemp1, 2000000);
    QCOMPARE(spaced(joined(runUntil(engine, 3000000))), spaced(Temp1Answer));
}

void TestSimEngine::settingsChangeMidRequestGarblesIt()
{
    SimEngine engine({}, true);
    engine.receive(ReadTemp1.left(4), 0);
    engine.setMasterLine(master(9600, true));
    engine.receive(ReadTemp1.mid(4), 100);
    QVERIFY(runUntil(engine, 1000000).isEmpty());
}

void TestSimEngine::faults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QByteArray>("expected"); // empty for noise, checked apart

    QTest::newRow("none") << "" << Temp1Answer;
    QTest::newRow("crc") << "crc" << hex("01 03 02 00 EB 07 F4");
    QTest::newRow("silent") << "silent" << QByteArray();
    QTest::newRow("split") << "split" << Temp1Answer;
    QTest::newRow("echo") << "echo" << ReadTemp1 + Temp1Answer;
    QTest::newRow("noise") << "noise" << Temp1Answer;
}

void TestSimEngine::faults()
{
    QFETCH(QString, fault);
    QFETCH(QByteArray, expected);
    SimEngine engine({}, true, 42);
    SimFaults &f = engine.faults();
    f.badCrc = fault == "crc";
    f.silent = fault == "silent";
    f.split = fault == "split";
    f.echo = fault == "echo";
    f.noise = fault == "noise";
    engine.receive(ReadTemp1, 0);
    const QByteArray out = joined(runUntil(engine, 5000000));
    if (fault == "noise") {
        // A burst of random bytes first, the intact answer after it.
        QVERIFY(out.size() >= Temp1Answer.size() + SimEngine::MinNoiseBytes);
        QVERIFY(out.size() <= Temp1Answer.size() + SimEngine::MaxNoiseBytes);
        QVERIFY(out.endsWith(Temp1Answer));
    } else {
        QCOMPARE(spaced(out), spaced(expected));
    }
}

void TestSimEngine::splitPauseKeepsThePiecesApart()
{
    SimEngine engine({}, false);
    engine.faults().split = true;
    engine.faults().splitPause = std::chrono::milliseconds(300);
    engine.receive(ReadTemp1, 0);
    const QList<Chunk> out = runUntil(engine, 5000000);
    QCOMPARE(out.size(), 2);
    QCOMPARE(spaced(out.at(0).bytes), QStringLiteral("01 03 02"));
    QCOMPARE(spaced(out.at(1).bytes), QStringLiteral("00 EB F8 0B"));
    QCOMPARE(out.at(1).atUs - out.at(0).atUs, qint64(300000));
}

void TestSimEngine::restartActsAfterItsEcho()
{
    SimEngine engine({}, true);
    int powerUps = 0;
    engine.setPowerUpHandler([&powerUps]() { ++powerUps; });
    // 19200 baud is stored first, then the restart.
    engine.receive(hex("01 06 00 03 00 06 F9 C8"), 0);
    runUntil(engine, 100000);
    QCOMPARE(engine.module().line().baud(), 9600L);

    const QByteArray restart = hex("01 06 00 25 55 AA 27 2E");
    engine.receive(restart, 200000);
    const QList<Chunk> out = runUntil(engine, 1000000);
    QCOMPARE(joined(out), restart);
    QCOMPARE(powerUps, 1);
    // The power-up came with the last byte of the echo, and brought the new rate.
    QCOMPARE(engine.module().powerUpMs(), out.last().atUs / 1000);
    QCOMPARE(engine.module().line().baud(), 19200L);
    QVERIFY(!engine.moduleHearsMaster());
}

void TestSimEngine::powerUpLosesAHalfReceivedRequest()
{
    SimEngine engine({}, true);
    engine.receive(ReadTemp1.left(5), 0);
    engine.powerUp(1000);
    engine.receive(ReadTemp1.mid(5), 2000);
    QVERIFY(runUntil(engine, 1000000).isEmpty());
    QCOMPARE(engine.module().powerUpMs(), qint64(1));
}

// An answer, or what is left of it, is not delivered once the master has changed its settings
// since the request: a real line would garble it. At 9600 bit/s with a 200 ms turnaround the answer
// starts 212 ms after the request, one byte every 1.04 ms.
void TestSimEngine::settingsChangeStopsTheAnswer_data()
{
    QTest::addColumn<qint64>("changeAtUs"); // -1: no change
    QTest::addColumn<QByteArray>("delivered");
    QTest::newRow("no change: the whole answer") << qint64(-1) << Temp1Answer;
    QTest::newRow("change during the turnaround: nothing") << qint64(100000) << QByteArray();
    QTest::newRow("change after three bytes: those three") << qint64(215500) << Temp1Answer.left(3);
}

void TestSimEngine::settingsChangeStopsTheAnswer()
{
    QFETCH(qint64, changeAtUs);
    QFETCH(QByteArray, delivered);
    SimEngine engine({}, true);
    engine.setMasterLine(master(9600));
    engine.setTurnaround(std::chrono::milliseconds(200));
    engine.receive(ReadTemp1, 0);
    QByteArray out;
    if (changeAtUs >= 0) {
        out = joined(runUntil(engine, changeAtUs));
        engine.setMasterLine(master(19200));
    }
    out += joined(runUntil(engine, 1000000));
    QCOMPARE(spaced(out), spaced(delivered));
    QVERIFY(!engine.nextEventUs());
}

void TestSimEngine::turnaroundComesBeforeEveryAnswer_data()
{
    QTest::addColumn<int>("baudPos");
    QTest::addColumn<int>("turnaroundMs");
    QTest::addColumn<QString>("fault");
    // Rate positions of the module's list: 0 is 300, 5 is 9600, 10 is 115200.
    QTest::newRow("9600, none") << 5 << 0 << "";
    QTest::newRow("9600, 80 ms") << 5 << 80 << "";
    QTest::newRow("9600, 250 ms") << 5 << 250 << "";
    QTest::newRow("300, 120 ms") << 0 << 120 << "";
    QTest::newRow("115200, 200 ms") << 10 << 200 << "";
    QTest::newRow("9600, 200 ms, echo") << 5 << 200 << "echo";
    QTest::newRow("9600, 200 ms, noise") << 5 << 200 << "noise";
    QTest::newRow("9600, 200 ms, split") << 5 << 200 << "split";
}

void TestSimEngine::turnaroundComesBeforeEveryAnswer()
{
    QFETCH(int, baudPos);
    QFETCH(int, turnaroundMs);
    QFETCH(QString, fault);
    Kx20ModuleConfig config;
    config.line.baudPos = baudPos;
    SimEngine engine(config, true, 42);
    const long rate = config.line.baud();
    engine.setMasterLine(master(rate));
    engine.setTurnaround(std::chrono::milliseconds(turnaroundMs));
    engine.faults().echo = fault == "echo";
    engine.faults().noise = fault == "noise";
    engine.faults().split = fault == "split";
    const WireSchedule &line = engine.schedule();
    const qint64 requestEnd = line.wireEndUs(0, 8) + line.silenceUs();
    const qint64 answerStart = requestEnd + qint64(turnaroundMs) * 1000;

    // Twice, so that the second request finds the module as the first left it.
    for (const qint64 sentUs : { qint64(0), qint64(5000000) }) {
        engine.receive(ReadTemp1, sentUs);
        const QList<Chunk> out = runUntil(engine, sentUs + 4000000);
        QByteArray answer;
        qint64 firstAnswerUs = -1;
        for (const Chunk &c : out) {
            // Echo and noise belong to the line, not to the module: they come before its answer.
            if (c.atUs > sentUs + requestEnd + (fault == "noise" ? 100000 : 0)) {
                if (firstAnswerUs < 0)
                    firstAnswerUs = c.atUs;
                answer += c.bytes;
            }
        }
        QCOMPARE(spaced(answer), spaced(Temp1Answer));
        QCOMPARE(firstAnswerUs - sentUs, line.wireEndUs(answerStart, 1));
    }
}

void TestSimEngine::echoIsTheRequestAsSentThenTheAnswer_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("answer"); // empty: the module does not answer
    QTest::addColumn<long>("masterRate");

    QTest::newRow("01 03 00 28 00 01 04 02") << ReadTemp1 << Temp1Answer << 9600L;
    QTest::newRow("01 06 00 03 00 06 F9 C8")
        << hex("01 06 00 03 00 06 F9 C8") << hex("01 06 00 03 00 06 F9 C8") << 9600L;
    QTest::newRow("00 03 00 00 00 05 84 18")
        << Probe << hex("01 03 0A 00 00 00 01 00 00 00 05 00 00 24 77") << 9600L;
    QTest::newRow("05 03 00 28 00 01 05 86 (another station)")
        << hex("05 03 00 28 00 01 05 86") << QByteArray() << 9600L;
    QTest::newRow("01 03 00 28 00 01 04 03 (bad CRC)")
        << hex("01 03 00 28 00 01 04 03") << QByteArray() << 9600L;
    QTest::newRow("01 03 00 28 00 01 04 02 at a rate the module does not hear")
        << ReadTemp1 << QByteArray() << 19200L;
}

void TestSimEngine::echoIsTheRequestAsSentThenTheAnswer()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);
    QFETCH(long, masterRate);
    SimEngine engine({}, true);
    engine.faults().echo = true;
    engine.setMasterLine(master(masterRate));
    // The master's write reaches the pty in two pieces, 2 ms apart.
    engine.receive(request.left(3), 0);
    engine.receive(request.mid(3), 2000);
    const QList<Chunk> out = runUntil(engine, 2000000);
    QCOMPARE(spaced(joined(out)), spaced(request + answer));

    // Each echoed byte comes back as it has crossed the wire, not sooner.
    QList<qint64> times;
    for (const Chunk &c : out) {
        for (int i = 0; i < c.bytes.size(); ++i)
            times.append(c.atUs);
    }
    const WireSchedule &line = engine.schedule();
    const qint64 secondStart = std::max<qint64>(2000, line.wireEndUs(0, 3));
    for (int i = 0; i < request.size(); ++i)
        QCOMPARE(times.at(i),
                 i < 3 ? line.wireEndUs(0, i + 1) : line.wireEndUs(secondStart, i - 2));
    if (!answer.isEmpty())
        QVERIFY(times.at(request.size()) > times.at(request.size() - 1) + line.silenceUs());
}

void TestSimEngine::floodIsDroppedAndTheModuleHearsAgainSoon_data()
{
    QTest::addColumn<int>("baudPos");
    QTest::addColumn<bool>("pacing");
    QTest::addColumn<bool>("echo");
    QTest::newRow("300") << 0 << true << false;
    QTest::newRow("9600") << 5 << true << false;
    QTest::newRow("115200") << 10 << true << false;
    QTest::newRow("9600 without pacing") << 5 << false << false;
    QTest::newRow("9600, echo") << 5 << true << true;
}

void TestSimEngine::floodIsDroppedAndTheModuleHearsAgainSoon()
{
    QFETCH(int, baudPos);
    QFETCH(bool, pacing);
    QFETCH(bool, echo);
    Kx20ModuleConfig config;
    config.line.baudPos = baudPos;
    SimEngine engine(config, pacing);
    const long rate = config.line.baud();
    engine.setMasterLine(master(rate));
    engine.faults().echo = echo;

    // 4 MiB in one second, 4 KiB a millisecond: far more than any serial line carries.
    const QByteArray chunk(4096, char(0x55));
    qint64 fed = 0;
    QByteArray out;
    constexpr qint64 FloodUs = 1000000;
    for (qint64 t = 0; t < FloodUs; t += 1000) {
        engine.receive(chunk, t);
        fed += chunk.size();
        out += joined(runUntil(engine, t));
    }
    // Nothing answers a flood; an echoing adapter gives back no more than the line carried.
    out += joined(runUntil(engine, FloodUs + 1000000));
    const qint64 carriedAtMost = pacing ? (FloodUs + 1000000) * rate / 10 / 1000000 + 1 : fed;
    QVERIFY2(out.size() <= (echo ? carriedAtMost : 0), qPrintable(QString::number(out.size())));
    QVERIFY(engine.droppedBytes() >= (pacing ? fed - carriedAtMost : 0));
    QVERIFY(engine.droppedBytes() > 0);

    // A request sent within a second of the flood's end is answered.
    const WireSchedule &line = engine.schedule();
    const qint64 quietUs = line.backlogUs() + line.silenceUs();
    QVERIFY2(quietUs < 1000000, qPrintable(QString::number(quietUs)));
    engine.receive(ReadTemp1, FloodUs + quietUs);
    const QByteArray after = joined(runUntil(engine, FloodUs + 5000000));
    QCOMPARE(spaced(after), spaced(echo ? ReadTemp1 + Temp1Answer : Temp1Answer));
}

namespace {
// Modules at 1 (23.5), 3 (30.0) and 7 (err) on one link at 9600 8N1, paced.
void addLinkModules(SimEngine &engine)
{
    Kx20ModuleConfig three;
    three.address = 3;
    three.channels[0].readingTenths = 300;
    three.randomId = 0x1111;
    engine.addModule(three);
    Kx20ModuleConfig seven;
    seven.address = 7;
    seven.channels[0].faulty = true;
    engine.addModule(seven);
}

QByteArray request(quint8 station, const char *rest)
{
    return ModFrame::WithCRC(QByteArray(1, char(station)) + hex(rest));
}
} // namespace

void TestSimEngine::onALinkOnlyTheAddressedModuleAnswers_data()
{
    QTest::addColumn<int>("station");
    QTest::addColumn<QByteArray>("answer"); // empty: nobody answers

    QTest::newRow("first") << 1 << ModFrame::WithCRC(hex("01 03 02 00 EB"));
    QTest::newRow("second, its own reading") << 3 << ModFrame::WithCRC(hex("03 03 02 01 2C"));
    QTest::newRow("third, its sensor fault") << 7 << ModFrame::WithCRC(hex("07 03 02 F8 00"));
    QTest::newRow("between them") << 2 << QByteArray();
    QTest::newRow("above them") << 247 << QByteArray();
}

void TestSimEngine::onALinkOnlyTheAddressedModuleAnswers()
{
    QFETCH(int, station);
    QFETCH(QByteArray, answer);
    SimEngine engine({}, true);
    addLinkModules(engine);
    engine.receive(request(quint8(station), "03 00 28 00 01"), 0);
    QCOMPARE(spaced(joined(runUntil(engine, 1000000))), spaced(answer));
}

void TestSimEngine::onALinkStationZeroReachesAllAndNoneAnswers()
{
    SimEngine engine({}, true);
    addLinkModules(engine);
    // Offset 1 of every module to 1.0 through station 0: all act, nothing goes out.
    engine.receive(request(0, "06 01 F4 00 0A"), 0);
    QCOMPARE(spaced(joined(runUntil(engine, 1000000))), QString());
    for (int i = 0; i < engine.moduleCount(); ++i)
        QCOMPARE(engine.moduleAt(i).config().channels[0].offsetTenths, qint16(10));
    // A read of 0 has no answer either, but each still answers at its own address.
    engine.receive(request(0, "03 00 28 00 01"), 2000000);
    QCOMPARE(spaced(joined(runUntil(engine, 3000000))), QString());
    engine.receive(request(3, "03 00 28 00 01"), 4000000);
    QCOMPARE(spaced(joined(runUntil(engine, 5000000))),
             spaced(ModFrame::WithCRC(hex("03 03 02 01 36"))));
}

void TestSimEngine::onALinkARestartRestartsOnlyItsModule()
{
    SimEngine engine({}, true);
    addLinkModules(engine);
    int powerUps = 0;
    engine.setPowerUpHandler([&powerUps]() { ++powerUps; });
    // Station 3 stores address 4, then restarts: it moves alone, the link is not powered up.
    engine.receive(request(3, "06 00 01 00 04"), 0);
    runUntil(engine, 100000);
    const QByteArray restart = request(3, "06 00 25 55 AA");
    engine.receive(restart, 200000);
    QCOMPARE(spaced(joined(runUntil(engine, 1000000))), spaced(restart));
    QCOMPARE(powerUps, 0);
    QCOMPARE(engine.moduleAt(0).address(), quint16(1));
    QCOMPARE(engine.moduleAt(1).address(), quint16(4));
    QVERIFY(engine.moduleAt(1).powerUpMs() > 200);
    QCOMPARE(engine.moduleAt(2).powerUpMs(), qint64(0));
    QVERIFY(!engine.moduleAtStation(3));
}

// For testing a master: two modules at address 1 (23.5 and 33.5), the second answering stagger
// ms after the first. Answers that overlap on the line collide: the master gets one character
// for two, their bits ANDed. A request to station 0 is answered by both as well.
void TestSimEngine::staggeredModulesAtOneAddressAllAnswer_data()
{
    QTest::addColumn<int>("stagger");
    QTest::addColumn<int>("station");
    QTest::addColumn<QByteArray>("line"); // all the master receives
    const QByteArray a = Temp1Answer;
    const QByteArray b = ModFrame::WithCRC(hex("01 03 02 01 4F"));
    QByteArray together(a.size(), '\0');
    for (int i = 0; i < a.size(); ++i)
        together[i] = char(quint8(a.at(i)) & quint8(b.at(i)));
    // 5 ms is 4.8 characters at 9600 8N1: the first's last three overlap the second's first three.
    QByteArray overlapping = a.left(4);
    for (int i = 0; i < 3; ++i)
        overlapping += char(quint8(a.at(4 + i)) & quint8(b.at(i)));
    overlapping += b.mid(3);
    QTest::newRow("0 ms: collide") << 0 << 1 << together;
    QTest::newRow("5 ms: overlap") << 5 << 1 << overlapping;
    for (const int ms : { 10, 25, 40, 80 })
        QTest::addRow("%d ms: one after the other", ms) << ms << 1 << a + b;
    QTest::newRow("25 ms, station 0: both answer") << 25 << 0 << a + b;
}

void TestSimEngine::staggeredModulesAtOneAddressAllAnswer()
{
    QFETCH(int, stagger);
    QFETCH(int, station);
    QFETCH(QByteArray, line);
    SimEngine engine({}, true);
    Kx20ModuleConfig twin;
    twin.channels[0].readingTenths = 335;
    engine.addModule(twin);
    engine.setStagger(std::chrono::milliseconds(stagger));
    engine.receive(request(quint8(station), "03 00 28 00 01"), 0);
    const QList<Chunk> out = runUntil(engine, 1000000);
    QCOMPARE(spaced(joined(out)), spaced(line));
    if (line.size() == 2 * Temp1Answer.size()) {
        // Each byte its own moment: the second answer starts stagger ms after the first.
        QCOMPARE(out.size(), line.size());
        const qint64 apartUs = out.at(Temp1Answer.size()).atUs - out.at(0).atUs;
        QVERIFY2(qAbs(apartUs - stagger * 1000) <= 1, qPrintable(QString::number(apartUs)));
    }
    // Both took a write; without the stagger only the first module at an address would.
    engine.receive(request(quint8(station), "06 01 F4 00 0A"), 2000000);
    runUntil(engine, 3000000);
    QCOMPARE(engine.moduleAt(0).config().channels[0].offsetTenths, qint16(10));
    QCOMPARE(engine.moduleAt(1).config().channels[0].offsetTenths, qint16(10));
}

QTEST_APPLESS_MAIN(TestSimEngine)
#include "tst_simengine.moc"
