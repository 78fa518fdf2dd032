#include "ModFrame.h"
#include "SearchTimeline.h"
#include "cAutoComm.h"

#include <QPointer>
#include <QtTest>

#include <list>
#include <memory>

namespace {
// The probe the main window writes: read 5 registers from address 0.
const QByteArray Probe = QByteArray::fromHex("0003000000058418");
// The module's answer to it: 5 registers, 15 bytes.
const QByteArray Answer = *ModFrame::BuildFrame("00 03 0A 00 01 00 02 00 03 00 04 00 05");
const QList<int> Rates = { 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 56000, 57600, 115200 };

QString boolText(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// What a listener could take for a module's answer: after a leading copy of the probe (an
// adapter's echo), a frame that passes the CRC.
bool passesAsAnswer(QByteArray data)
{
    if (data.startsWith(Probe))
        data.remove(0, Probe.size());
    return ModFrame::CheckCRC(data, int(data.size()));
}

// A line that never falls silent: pseudo-random bytes, so that a receiver at any rate sees edges.
QByteArray babble(int bytes)
{
    QByteArray out;
    quint32 x = 20071;
    for (int i = 0; i < bytes; ++i) {
        x = x * 1103515245u + 12345u;
        out.append(char(x >> 16));
    }
    return out;
}
} // namespace

// A link on a recording serial library and a window's reply timer, both lent to a searcher; the
// link's poll timer and the reply timer run on one fake time line. Like the main window, the rig
// listens to the reply timer before the searcher does and stops it on every tick. Every
// notification of the searcher is logged with its fake time.
struct SearchRig
{
    FakeSio sio;
    FakeTickCounter clock;
    QTimer pollTimer;
    QTimer timer1;
    std::list<FakeModule> modules;
    std::unique_ptr<cComm> comm;
    FakeLine line{ sio, clock };
    FakeTimeline timeline{ clock };
    QPointer<cAutoComm> ac;

    QStringList log;
    // Every answer handed out, with the port and rate of its attempt.
    struct Handed
    {
        int port;
        int rate;
        QByteArray data;
    };
    QList<Handed> answers;
    QList<qint64> timer1Ticks;
    QList<qint64> frameEnds;
    bool over = false;
    // Listener decisions and code run where the searcher lets pending window events run.
    std::function<void(const QByteArray &, bool &)> onRecvData;
    std::function<void()> onAllOK;
    std::function<void()> pendingEvents;

    SearchRig()
    {
        comm = std::make_unique<cComm>(sio, clock);
        comm->InitObject(&pollTimer);
        QObject::connect(&timer1, &QTimer::timeout, &timer1, [this] {
            timer1Ticks << clock.GetTickCount();
            timer1.stop();
        });
        QObject::connect(comm.get(), &cComm::OnComm, comm.get(),
                         [this] { frameEnds << clock.GetTickCount(); });
        timeline.watch(&pollTimer, [this] { line.deliver(); });
        timeline.watch(&timer1);
    }
    ~SearchRig() { delete ac; }

    void addModule(int port, int rate, const QByteArray &answer = Answer,
                   double turnaroundChars = 0, double turnaroundMs = 0)
    {
        modules.push_back({ port, rate, answer, turnaroundChars, turnaroundMs });
        modules.back().attach(*comm, sio, line, clock);
    }

    void note(const QString &entry)
    {
        log << QStringLiteral("%1 %2").arg(clock.GetTickCount()).arg(entry);
    }

    void start(const QByteArray &probe = Probe,
               std::chrono::milliseconds turnaround = cAutoComm::DefaultTurnaround)
    {
        ac = new cAutoComm;
        ac->SetClock(clock);
        ac->SetPendingEventsHook([this] {
            if (pendingEvents)
                pendingEvents();
        });
        QObject::connect(ac, &cAutoComm::StartDetect, ac, [this](int port, int rate) {
            note(QStringLiteral("StartDetect(%1,%2)").arg(port).arg(rate));
        });
        QObject::connect(ac, &cAutoComm::EndDetect, ac, [this](int port, int rate, bool isOK) {
            note(QStringLiteral("EndDetect(%1,%2,%3)").arg(port).arg(rate).arg(boolText(isOK)));
        });
        QObject::connect(ac, &cAutoComm::RecvData, ac,
                         [this](const QByteArray &data, bool &isContinue) {
                             note(QStringLiteral("RecvData(%1,%2)")
                                      .arg(QString::fromLatin1(data.toHex()))
                                      .arg(boolText(isContinue)));
                             answers.append({ ac->ComPort(), ac->Baudrate(), data });
                             if (onRecvData)
                                 onRecvData(data, isContinue);
                         });
        QObject::connect(ac, &cAutoComm::AllOK, ac, [this] {
            note(QStringLiteral("AllOK"));
            over = true;
            if (onAllOK)
                onAllOK();
        });
        ac->InitComm(comm.get(), &timer1, probe, turnaround);
        ac->StartAutoDetect();
    }

    void run(qint64 limitMs = 200000)
    {
        timeline.runUntil([this] { return over; }, limitMs);
    }

    QStringList entries(const QString &needle) const
    {
        QStringList out;
        for (const QString &e : log) {
            if (e.contains(needle))
                out << e.section(QLatin1Char(' '), 1);
        }
        return out;
    }
    qint64 timeOf(const QString &entry) const
    {
        for (const QString &e : log) {
            if (e.section(QLatin1Char(' '), 1) == entry)
                return e.section(QLatin1Char(' '), 0, 0).toLongLong();
        }
        return -1;
    }
};

class TestCAutoComm : public QObject
{
    Q_OBJECT
private slots:
    void initCommBindsTheLinkAndTheTimer();
    void noPortOpens();
    void silentPortAt300Waits1200Ms();
    void answerAt300();
    void anyBytesCountAsAnAnswer_data();
    void anyBytesCountAsAnAnswer();
    void answerIsCreditedToItsOwnRate_data();
    void answerIsCreditedToItsOwnRate();
    void answerBehindAnEchoingAdapter_data();
    void answerBehindAnEchoingAdapter();
    void lineThatNeverFallsSilentIsLeftWithinTheBound_data();
    void lineThatNeverFallsSilentIsLeftWithinTheBound();
    void fakeLineGarblesOtherRates();
    void replyWait_data();
    void replyWait();
    void longerProbeScalesTheWait();
    void refusedRateSkipsOnlyItself_data();
    void refusedRateSkipsOnlyItself();
    void portThatDoesNotOpenSkipsItsRates_data();
    void portThatDoesNotOpenSkipsItsRates();
    void bytesOfAnEarlierAttemptAreNotCredited();
    void bytesGatheredBeforeTheSearchAreDropped();
    void frameEndOnlyCountsWhileAProbeWaits();
    void answerTakenByAnotherListenerIsNoAnswer();
    void pendingEventsRunTwicePerAttempt();
    void frameEndsDuringPendingEventsDoNotDisturbTheAttempt();
    void continueSearchesOn();
    void releaseInsideAllOK_data();
    void releaseInsideAllOK();
    void releaseWhilePendingEventsRun_data();
    void releaseWhilePendingEventsRun();
    void destructionLeavesLinkAndTimerAlone();
};

void TestCAutoComm::initCommBindsTheLinkAndTheTimer()
{
    SearchRig rig;
    rig.sio.openablePorts = { 1 };
    QCOMPARE(rig.comm->OpenComm(1, 9600, 0, 0), int(cComm::Opened));
    rig.timer1.start(999);

    cAutoComm ac;
    ac.SetPendingEventsHook([] {});
    QCOMPARE(ac.Baudrate(), 0);
    ac.InitComm(rig.comm.get(), &rig.timer1, Probe);
    QVERIFY(!rig.comm->PortOpen());
    QVERIFY(!rig.timer1.isActive());
    QCOMPARE(rig.timer1.interval(), 300);
    QCOMPARE(ac.SearchState(), int(cAutoComm::Bound));
    QCOMPARE(ac.ComPort(), 0);
    QCOMPARE(ac.Baudrate(), 0);

    // Bound but not started: a tick does nothing.
    rig.sio.calls.clear();
    ac.oTimer_Timer();
    QVERIFY(rig.sio.calls.isEmpty());
    QVERIFY(!rig.timer1.isActive());
    QCOMPARE(ac.SearchState(), int(cAutoComm::Bound));

    ac.StartAutoDetect();
    QCOMPARE(ac.SearchState(), int(cAutoComm::AttemptDue));
    QVERIFY(rig.timer1.isActive());
    QCOMPARE(rig.timer1.interval(), 300);
}

void TestCAutoComm::noPortOpens()
{
    SearchRig rig;
    rig.start();
    rig.run();

    QStringList expected;
    for (int port = 1; port <= 16; ++port) {
        const qint64 t = 300 + (port - 1) * 10;
        expected << QStringLiteral("%1 StartDetect(%2,300)").arg(t).arg(port)
                 << QStringLiteral("%1 EndDetect(%2,300,false)").arg(t).arg(port);
    }
    expected << "460 AllOK";
    QCOMPARE(rig.log, expected);

    QList<qint64> ticks;
    for (int i = 0; i < 17; ++i)
        ticks << 300 + i * 10;
    QCOMPARE(rig.timer1Ticks, ticks);

    QVERIFY(rig.ac);
    QCOMPARE(rig.ac->ComPort(), 17);
    QCOMPARE(rig.ac->Baudrate(), 0);
    QVERIFY(!rig.timer1.isActive());
    QCOMPARE(rig.timer1.interval(), 10);
    QVERIFY(!rig.comm->PortOpen());
}

void TestCAutoComm::silentPortAt300Waits1200Ms()
{
    SearchRig rig;
    rig.sio.openablePorts = { 1 };
    rig.start();
    rig.run(1510);
    const QStringList expected
        = { "300 StartDetect(1,300)", "1500 EndDetect(1,300,false)", "1510 StartDetect(1,600)" };
    QCOMPARE(rig.log, expected);
    QCOMPARE(rig.sio.writes, (QList<QByteArray>{ Probe, Probe }));
    QVERIFY(rig.comm->PortOpen()); // the attempt at 600 bit/s is running
}

void TestCAutoComm::answerAt300()
{
    SearchRig rig;
    rig.sio.openablePorts = { 1 };
    rig.addModule(1, 300);
    rig.start();
    rig.run();

    const QString answer = QString::fromLatin1(Answer.toHex());
    const QStringList expected
        = { "300 StartDetect(1,300)", QStringLiteral("1550 RecvData(%1,false)").arg(answer),
            "1550 EndDetect(1,300,true)", "1550 AllOK" };
    QCOMPARE(rig.log, expected);
    // The last piece is read 800 ms after the open, the frame ends 150 ms later.
    QCOMPARE(rig.frameEnds, QList<qint64>{ 1250 });
    QCOMPARE(rig.ac->ComPort(), 1);
    QCOMPARE(rig.ac->Baudrate(), 300);
    QVERIFY(!rig.comm->PortOpen());
    QVERIFY(!rig.timer1.isActive());
    QCOMPARE(rig.timer1.interval(), 300);
}

void TestCAutoComm::anyBytesCountAsAnAnswer_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("echo of the probe") << Probe;
    QTest::newRow("wrong CRC") << QByteArray::fromHex("00030A0001000200030004000500FF");
    QTest::newRow("one byte of noise") << QByteArray::fromHex("7F");
}

void TestCAutoComm::anyBytesCountAsAnAnswer()
{
    QFETCH(QByteArray, reply);
    SearchRig rig;
    rig.sio.openablePorts = { 2 };
    rig.addModule(2, 4800, reply);
    rig.start();
    rig.run();
    QCOMPARE(rig.entries("RecvData"),
             QStringList{
                 QStringLiteral("RecvData(%1,false)").arg(QString::fromLatin1(reply.toHex())) });
    QCOMPARE(rig.entries(",true)"), QStringList{ "EndDetect(2,4800,true)" });
    QCOMPARE(rig.entries("AllOK").size(), 1);
}

void TestCAutoComm::answerIsCreditedToItsOwnRate_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<double>("turnaroundChars");
    QTest::addColumn<double>("turnaroundMs");
    QTest::addColumn<int>("allowanceMs");
    QTest::addColumn<bool>("found");
    const int deflt = int(cAutoComm::DefaultTurnaround.count());
    for (int rate : Rates) {
        if (rate == 56000)
            continue; // the link cannot open a port at this rate
        QTest::addRow("%d, right after the probe", rate) << rate << 0.0 << 0.0 << deflt << true;
        QTest::addRow("%d, after 3.5 characters of silence", rate)
            << rate << 3.5 << 0.0 << deflt << true;
        for (double ms : { 100.0, 200.0, 250.0 })
            QTest::addRow("%d, %g ms turnaround", rate, ms) << rate << 0.0 << ms << deflt << true;
        // Past the allowance: its answer may come during the next attempt, at another rate.
        QTest::addRow("%d, 400 ms turnaround", rate) << rate << 0.0 << 400.0 << deflt << false;
        // The allowance is the owner's.
        QTest::addRow("%d, 600 ms turnaround, 1000 ms allowed", rate)
            << rate << 0.0 << 600.0 << 1000 << true;
        QTest::addRow("%d, right after the probe, none allowed", rate)
            << rate << 0.0 << 0.0 << 0 << true;
    }
}

void TestCAutoComm::answerIsCreditedToItsOwnRate()
{
    QFETCH(int, rate);
    QFETCH(double, turnaroundChars);
    QFETCH(double, turnaroundMs);
    QFETCH(int, allowanceMs);
    QFETCH(bool, found);
    SearchRig rig;
    rig.sio.openablePorts = { 3 };
    rig.addModule(3, rate, Answer, turnaroundChars, turnaroundMs);
    // Searching on after every answer shows that no later attempt is credited with it either.
    rig.onRecvData = [](const QByteArray &, bool &isContinue) {
        isContinue = true;
    };
    rig.start(Probe, std::chrono::milliseconds(allowanceMs));
    rig.run();
    QCOMPARE(rig.entries("AllOK").size(), 1);
    QCOMPARE(rig.entries("StartDetect(3,").size(), Rates.size());

    // What comes in at another rate is garbled by the rate: never the answer.
    for (const auto &handed : rig.answers) {
        if (handed.rate == rate)
            continue;
        QVERIFY2(!passesAsAnswer(handed.data) && !handed.data.contains(Answer),
                 qPrintable(QStringLiteral("at %1: %2")
                                .arg(handed.rate)
                                .arg(QString::fromLatin1(handed.data.toHex()))));
    }
    if (!found)
        return;
    QCOMPARE(rig.entries("RecvData"),
             QStringList{
                 QStringLiteral("RecvData(%1,false)").arg(QString::fromLatin1(Answer.toHex())) });
    QCOMPARE(rig.entries(",true)"),
             QStringList{ QStringLiteral("EndDetect(3,%1,true)").arg(rate) });
    QCOMPARE(rig.frameEnds.size(), 1);
}

void TestCAutoComm::answerBehindAnEchoingAdapter_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<double>("turnaroundMs");
    for (int rate : Rates) {
        if (rate == 56000)
            continue;
        // Right after the probe the echo and the answer are one frame; after a turnaround the
        // echo is a frame of its own and the answer a second one.
        for (double ms : { 0.0, 250.0 })
            QTest::addRow("%d, %g ms turnaround", rate, ms) << rate << ms;
    }
}

void TestCAutoComm::answerBehindAnEchoingAdapter()
{
    QFETCH(int, rate);
    QFETCH(double, turnaroundMs);
    SearchRig rig;
    rig.sio.openablePorts = { 4 };
    FakeEchoingAdapter adapter{ 4 };
    adapter.attach(*rig.comm, rig.sio, rig.line, rig.clock);
    rig.addModule(4, rate, Answer, 0, turnaroundMs);
    // Like the window: the echo alone is no answer.
    rig.onRecvData = [](const QByteArray &data, bool &isContinue) {
        isContinue = !passesAsAnswer(data);
    };
    rig.start();
    rig.run();

    QCOMPARE(rig.entries(",true)").size(), rig.answers.size()); // every attempt heard its echo
    QVERIFY(!rig.answers.isEmpty());
    const auto &taken = rig.answers.last();
    QCOMPARE(taken.port, 4);
    QCOMPARE(taken.rate, rate);
    QCOMPARE(taken.data, Probe + Answer);
    QCOMPARE(rig.ac->Baudrate(), rate);
}

void TestCAutoComm::lineThatNeverFallsSilentIsLeftWithinTheBound_data()
{
    QTest::addColumn<double>("burstMs");
    QTest::addColumn<double>("pauseMs");
    QTest::newRow("without a pause") << 40000.0 << 0.0;
    // Every pause ends a frame, which alone would postpone the collection for ever.
    QTest::newRow("in bursts with pauses the link ends frames at") << 20.0 << 180.0;
}

void TestCAutoComm::lineThatNeverFallsSilentIsLeftWithinTheBound()
{
    QFETCH(double, burstMs);
    QFETCH(double, pauseMs);
    SearchRig rig;
    rig.sio.openablePorts = { 1, 2 };
    constexpr int LineRate = 9600;
    const auto burstBytes = int(burstMs / FakeLine::byteTimeMs(LineRate));
    for (double at = 0; at < 40000; at += burstMs + pauseMs)
        rig.line.send(1, babble(burstBytes), at, LineRate);
    rig.addModule(2, 9600);
    rig.onRecvData = [](const QByteArray &data, bool &isContinue) {
        isContinue = !passesAsAnswer(data);
    };
    rig.start();
    rig.run();

    // Every attempt on port 1 ends within its reply wait, the bound and the collection delay.
    for (int rate : Rates) {
        if (rate == 56000)
            continue;
        const qint64 t0 = rig.timeOf(QStringLiteral("StartDetect(1,%1)").arg(rate));
        QVERIFY(t0 >= 0);
        qint64 t1 = rig.timeOf(QStringLiteral("EndDetect(1,%1,false)").arg(rate));
        if (t1 < 0)
            t1 = rig.timeOf(QStringLiteral("EndDetect(1,%1,true)").arg(rate));
        const auto bound = cAutoComm::ReplyWait(Probe, rate) + cAutoComm::AnswerBound(rate)
            + (pauseMs > 0 ? cAutoComm::CollectDelay : std::chrono::milliseconds(0));
        QVERIFY2(t1 > t0 && t1 - t0 <= bound.count(),
                 qPrintable(QStringLiteral("%1: %2 ms").arg(rate).arg(t1 - t0)));
    }
    // A line that never falls silent never ends a frame: nothing of it is handed out.
    if (pauseMs == 0) {
        for (const auto &handed : rig.answers)
            QCOMPARE(handed.port, 2);
    }
    // The search went on to the module.
    QCOMPARE(rig.answers.last().port, 2);
    QCOMPARE(rig.answers.last().rate, 9600);
    QCOMPARE(rig.answers.last().data, Answer);
}

void TestCAutoComm::fakeLineGarblesOtherRates()
{
    // The searcher's tests rely on the fake line as on a real one: a frame sent at one rate comes
    // in whole only at that rate.
    for (int rx : { 4800, 9600, 19200 }) {
        FakeSio sio;
        sio.openablePorts = { 1 };
        sio.sio_open(1);
        sio.baud = rx;
        FakeTickCounter clock;
        FakeLine line(sio, clock);
        line.send(1, Answer, 0, 9600);
        clock.set(100);
        line.deliver();
        QByteArray got;
        char buf[64];
        for (int n; (n = sio.sio_read(1, buf, sizeof buf)) > 0;)
            got.append(buf, n);
        if (rx == 9600)
            QCOMPARE(got, Answer);
        else
            QVERIFY2(!got.isEmpty() && !got.contains(Answer), qPrintable(got.toHex()));
    }
}

void TestCAutoComm::replyWait_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("allowanceMs");
    QTest::addColumn<int>("wait");
    // Where 4.5 probe times are longer than it takes to see an answer begin, they rule.
    QTest::newRow("300") << 300 << 250 << 1200;
    QTest::newRow("600") << 600 << 250 << 600;
    // Elsewhere the probe, the allowance and the answer's first byte, up to the poll that reads
    // it, and half a poll for that poll to come first.
    QTest::newRow("1200") << 1200 << 250 << 375;
    QTest::newRow("2400") << 2400 << 250 << 325;
    QTest::newRow("4800") << 4800 << 250 << 325;
    QTest::newRow("9600") << 9600 << 250 << 325;
    QTest::newRow("19200") << 19200 << 250 << 325;
    QTest::newRow("38400") << 38400 << 250 << 325;
    QTest::newRow("57600") << 57600 << 250 << 325;
    QTest::newRow("115200") << 115200 << 250 << 325;
    QTest::newRow("300, 1000 ms allowed") << 300 << 1000 << 1375;
    QTest::newRow("9600, 1000 ms allowed") << 9600 << 1000 << 1075;
    QTest::newRow("9600, none allowed") << 9600 << 0 << 100;
    QTest::newRow("9600, a negative allowance is none") << 9600 << -5 << 100;
}

void TestCAutoComm::replyWait()
{
    QFETCH(int, rate);
    QFETCH(int, allowanceMs);
    QFETCH(int, wait);
    const std::chrono::milliseconds allowance(allowanceMs);
    QCOMPARE(cAutoComm::ReplyWait(Probe, rate, allowance).count(), wait);

    // An attempt at a silent port waits exactly that long, then the next rate follows 10 ms later.
    SearchRig rig;
    rig.sio.openablePorts = { 1 };
    rig.start(Probe, allowance);
    const qsizetype idx = Rates.indexOf(rate);
    const QString next = idx + 1 < Rates.size()
        ? QStringLiteral("StartDetect(1,%1)").arg(Rates.at(idx + 1))
        : QStringLiteral("StartDetect(2,300)");
    rig.timeline.runUntil([&] { return rig.timeOf(next) >= 0; }, 100000);
    const qint64 t0 = rig.timeOf(QStringLiteral("StartDetect(1,%1)").arg(rate));
    QVERIFY(t0 >= 0);
    QCOMPARE(rig.timeOf(QStringLiteral("EndDetect(1,%1,false)").arg(rate)), t0 + wait);
    QCOMPARE(rig.timeOf(next), t0 + wait + 10);
}

void TestCAutoComm::longerProbeScalesTheWait()
{
    // A 16-byte request is on the line twice as long as the 8-byte probe.
    const QByteArray probe16(16, '\x11');
    QCOMPARE(cAutoComm::ReplyWait(probe16, 300).count(), 2400);
    QCOMPARE(cAutoComm::ReplyWait(probe16, 600).count(), 1200);
    // Never less than the probe, the allowance and an answer's first byte: at 2400 bit/s the
    // first byte is in at 320.8 ms and read at the poll of 350 ms (300 ms for the 8-byte probe).
    QCOMPARE(cAutoComm::ReplyWait(probe16, 2400).count(), 375);
}

void TestCAutoComm::refusedRateSkipsOnlyItself_data()
{
    QTest::addColumn<int>("rate");
    QTest::newRow("57600") << 57600;
    QTest::newRow("115200") << 115200;
}

void TestCAutoComm::refusedRateSkipsOnlyItself()
{
    QFETCH(int, rate);
    SearchRig rig;
    rig.sio.openablePorts = { 1 };
    rig.addModule(1, rate);
    rig.start();
    rig.run();

    const qint64 t = rig.timeOf("StartDetect(1,56000)");
    QVERIFY(t > 0);
    QCOMPARE(rig.timeOf("EndDetect(1,56000,false)"), t);
    QCOMPARE(rig.timeOf("StartDetect(1,57600)"), t + 10);
    QCOMPARE(rig.sio.callsOf("sio_ioctl").size(),
             Rates.indexOf(rate)); // 56000 never reached the port
    QCOMPARE(rig.entries(",true)"),
             QStringList{ QStringLiteral("EndDetect(1,%1,true)").arg(rate) });
}

void TestCAutoComm::portThatDoesNotOpenSkipsItsRates_data()
{
    QTest::addColumn<bool>("absent");
    QTest::newRow("port absent") << true;
    QTest::newRow("settings refused") << false;
}

void TestCAutoComm::portThatDoesNotOpenSkipsItsRates()
{
    QFETCH(bool, absent);
    SearchRig rig;
    if (!absent) {
        rig.sio.openablePorts = { 1 };
        rig.sio.ioctlResult = -4;
    }
    rig.start();
    rig.run(320);
    const QStringList expected = { "300 StartDetect(1,300)", "300 EndDetect(1,300,false)",
                                   "310 StartDetect(2,300)", "310 EndDetect(2,300,false)",
                                   "320 StartDetect(3,300)", "320 EndDetect(3,300,false)" };
    QCOMPARE(rig.log, expected);
    QVERIFY(rig.sio.writes.isEmpty());
}

void TestCAutoComm::bytesOfAnEarlierAttemptAreNotCredited()
{
    // A module at 9600 bit/s that talks for 740 bytes (770 ms) from right after the probe: it is
    // read up to the poll of 800 ms after the open, within the attempt's bound (325 + 492 ms),
    // but the frame would only end after the bound, during the attempt at 19200 bit/s.
    SearchRig rig;
    rig.sio.openablePorts = { 3 };
    rig.addModule(3, 9600, babble(740));
    rig.onRecvData = [](const QByteArray &, bool &isContinue) {
        isContinue = true;
    };
    rig.start();
    rig.run();

    const qint64 t9600 = rig.timeOf("StartDetect(3,9600)");
    const qint64 t19200 = rig.timeOf("StartDetect(3,19200)");
    QVERIFY(t9600 > 0);
    QCOMPARE(rig.timeOf("EndDetect(3,9600,false)"), t9600 + 817);
    QCOMPARE(t19200, t9600 + 817 + 10);
    // The link did end the frame, inside the attempt at 19200 bit/s ...
    QCOMPARE(rig.frameEnds.size(), 1);
    QVERIFY(rig.frameEnds.first() > t19200);
    QVERIFY(rig.frameEnds.first() < rig.timeOf("EndDetect(3,19200,false)"));
    // ... but nothing is handed out for it, and the attempt runs out its wait.
    QVERIFY(rig.entries("RecvData").isEmpty());
    QVERIFY(rig.entries(",true)").isEmpty());
    QCOMPARE(rig.timeOf("EndDetect(3,19200,false)"), t19200 + 325);
}

void TestCAutoComm::bytesGatheredBeforeTheSearchAreDropped()
{
    SearchRig rig;
    rig.sio.openablePorts = { 1 };
    rig.addModule(1, 600);
    QCOMPARE(rig.comm->OpenComm(1, 9600, 0, 0), int(cComm::Opened));
    rig.sio.queueRead(1, "junk");
    rig.comm->oTimer_Timer();
    QCOMPARE(rig.comm->DataLen(), 4);
    rig.start();
    rig.run();
    QCOMPARE(rig.entries("RecvData"),
             QStringList{
                 QStringLiteral("RecvData(%1,false)").arg(QString::fromLatin1(Answer.toHex())) });
    QCOMPARE(rig.entries(",true)"), QStringList{ "EndDetect(1,600,true)" });
}

void TestCAutoComm::frameEndOnlyCountsWhileAProbeWaits()
{
    SearchRig rig;
    rig.sio.openablePorts = { 1 };
    cAutoComm ac;
    ac.SetPendingEventsHook([] {});
    ac.InitComm(rig.comm.get(), &rig.timer1, Probe);

    // Bound, not started: the timer stays stopped.
    emit rig.comm->OnComm();
    QCOMPARE(ac.SearchState(), int(cAutoComm::Bound));
    QVERIFY(!rig.timer1.isActive());

    // Started, no attempt yet: the first tick is still 300 ms away.
    ac.StartAutoDetect();
    rig.timer1.setInterval(123); // marks the arming the searcher left
    rig.timer1.start();
    emit rig.comm->OnComm();
    QCOMPARE(ac.SearchState(), int(cAutoComm::AttemptDue));
    QCOMPARE(rig.timer1.interval(), 123);
    QCOMPARE(ac.Baudrate(), 0);

    // Probe written, nothing gathered since the open: the frame end is not this attempt's.
    ac.oTimer_Timer();
    QCOMPARE(ac.SearchState(), int(cAutoComm::AwaitingReply));
    QCOMPARE(rig.timer1.interval(), 1200);
    emit rig.comm->OnComm();
    QCOMPARE(ac.SearchState(), int(cAutoComm::AwaitingReply));
    QCOMPARE(rig.timer1.interval(), 1200);

    // Bytes gathered since the open: collected 300 ms after the frame end ...
    rig.sio.queueRead(1, "ab");
    rig.comm->oTimer_Timer();
    emit rig.comm->OnComm();
    QCOMPARE(ac.SearchState(), int(cAutoComm::ReplyArrived));
    QCOMPARE(rig.timer1.interval(), 300);
    // ... and a further frame of the same attempt starts the 300 ms again.
    rig.timer1.setInterval(77);
    emit rig.comm->OnComm();
    QCOMPARE(ac.SearchState(), int(cAutoComm::ReplyArrived));
    QCOMPARE(rig.timer1.interval(), 300);
    QVERIFY(rig.timer1.isActive());

    // The search goes on after the answer; between attempts a frame end changes nothing either.
    connect(&ac, &cAutoComm::RecvData, &ac,
            [](const QByteArray &, bool &isContinue) { isContinue = true; });
    ac.oTimer_Timer();
    QCOMPARE(ac.SearchState(), int(cAutoComm::AttemptDue));
    QCOMPARE(rig.timer1.interval(), 10);
    emit rig.comm->OnComm();
    QCOMPARE(ac.SearchState(), int(cAutoComm::AttemptDue));
    QCOMPARE(rig.timer1.interval(), 10);
}

void TestCAutoComm::answerTakenByAnotherListenerIsNoAnswer()
{
    // A listener of the link that takes the bytes after the searcher has seen the frame end
    // leaves nothing to hand out: the attempt ends without an answer and the search goes on.
    SearchRig rig;
    rig.sio.openablePorts = { 1 };
    rig.addModule(1, 300);
    rig.start();
    QObject::connect(rig.comm.get(), &cComm::OnComm, rig.comm.get(), [&] { rig.comm->GetData(); });
    rig.run(1560);
    QCOMPARE(rig.frameEnds, QList<qint64>{ 1250 });
    QVERIFY(rig.entries("RecvData").isEmpty());
    QCOMPARE(rig.timeOf("EndDetect(1,300,false)"), 1550);
    QCOMPARE(rig.timeOf("StartDetect(1,600)"), 1560);
}

void TestCAutoComm::pendingEventsRunTwicePerAttempt()
{
    SearchRig rig;
    rig.sio.openablePorts = { 2 };
    QStringList seen;
    rig.pendingEvents = [&] {
        seen << QStringLiteral("%1 open=%2 written=%3")
                    .arg(rig.ac->ComPort())
                    .arg(rig.comm->PortOpen())
                    .arg(rig.sio.writes.size());
    };
    rig.start();
    rig.run(320);
    // Port 1 does not open: once, between the close and the open. Port 2 opens: once more after
    // the probe has been written.
    const QStringList expected
        = { "1 open=0 written=0", "2 open=0 written=0", "2 open=1 written=1" };
    QCOMPARE(seen, expected);
}

void TestCAutoComm::frameEndsDuringPendingEventsDoNotDisturbTheAttempt()
{
    // The link's poll may run where pending events run and end a frame left from before.
    SearchRig rig;
    rig.sio.openablePorts = { 1 };
    rig.pendingEvents = [&] {
        emit rig.comm->OnComm();
    };
    rig.start();
    rig.run(300);
    QCOMPARE(rig.ac->SearchState(), int(cAutoComm::AwaitingReply));
    QVERIFY(rig.timer1.isActive());
    QCOMPARE(rig.timer1.interval(), 1200);
    rig.run(1510);
    QCOMPARE(rig.timeOf("EndDetect(1,300,false)"), 1500);
}

void TestCAutoComm::continueSearchesOn()
{
    SearchRig rig;
    rig.sio.openablePorts = { 3, 5 };
    rig.addModule(3, 1200);
    rig.addModule(5, 300);
    QList<bool> onEntry;
    rig.onRecvData = [&](const QByteArray &, bool &isContinue) {
        onEntry << isContinue;
        isContinue = onEntry.size() == 1; // on after the first answer, stop at the second
    };
    rig.start();
    rig.run();

    QCOMPARE(onEntry, (QList<bool>{ false, false }));
    QCOMPARE(rig.entries(",true)"),
             (QStringList{ "EndDetect(3,1200,true)", "EndDetect(5,300,true)" }));
    // The search went on at the next rate of the same port, 10 ms after the answer.
    QCOMPARE(rig.timeOf("StartDetect(3,2400)"), rig.timeOf("EndDetect(3,1200,true)") + 10);
    QCOMPARE(rig.log.last(), QStringLiteral("%1 AllOK").arg(rig.timeOf("EndDetect(5,300,true)")));
    QCOMPARE(rig.ac->ComPort(), 5);
    QCOMPARE(rig.ac->Baudrate(), 300);
    QVERIFY(!rig.timer1.isActive());
    QCOMPARE(rig.timer1.interval(), 300);

    // Searching on after every answer ends after port 16, with the 10 ms interval left behind.
    SearchRig all;
    all.sio.openablePorts = { 3 };
    all.addModule(3, 1200);
    all.onRecvData = [](const QByteArray &, bool &isContinue) {
        isContinue = true;
    };
    all.start();
    all.run();
    QCOMPARE(all.entries("AllOK").size(), 1);
    QCOMPARE(all.ac->ComPort(), 17);
    QCOMPARE(all.timer1.interval(), 10);
    QVERIFY(!all.timer1.isActive());
}

void TestCAutoComm::releaseInsideAllOK_data()
{
    QTest::addColumn<bool>("answered");
    QTest::addColumn<bool>("direct");
    QTest::newRow("after an answer, deleteLater") << true << false;
    QTest::newRow("after an answer, delete") << true << true;
    QTest::newRow("after port 16, deleteLater") << false << false;
    QTest::newRow("after port 16, delete") << false << true;
}

void TestCAutoComm::releaseInsideAllOK()
{
    QFETCH(bool, answered);
    QFETCH(bool, direct);
    SearchRig rig;
    if (answered) {
        rig.sio.openablePorts = { 1 };
        rig.addModule(1, 300);
    }
    rig.onAllOK = [&] {
        if (direct)
            delete rig.ac;
        else
            rig.ac->deleteLater();
    };
    rig.start();
    rig.run();
    QVERIFY(rig.over);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(rig.ac.isNull());
    QVERIFY(!rig.comm->PortOpen());
    QVERIFY(!rig.timer1.isActive());
    QCOMPARE(rig.timer1.interval(), answered ? 300 : 10);

    // The timer and the link go on serving their owner alone.
    rig.sio.calls.clear();
    const int ticks = rig.timer1Ticks.size();
    QMetaObject::invokeMethod(&rig.timer1, "timeout", Qt::DirectConnection);
    emit rig.comm->OnComm();
    QCOMPARE(rig.timer1Ticks.size(), ticks + 1);
    QVERIFY(rig.sio.calls.isEmpty());
    QVERIFY(!rig.timer1.isActive());
}

void TestCAutoComm::releaseWhilePendingEventsRun_data()
{
    QTest::addColumn<int>("atCall");
    QTest::addColumn<bool>("portOpen");
    QTest::newRow("between close and open") << 1 << false;
    QTest::newRow("after the probe") << 2 << true;
}

void TestCAutoComm::releaseWhilePendingEventsRun()
{
    // The owner's window may close while pending events run, releasing the searcher there.
    QFETCH(int, atCall);
    QFETCH(bool, portOpen);
    SearchRig rig;
    rig.sio.openablePorts = { 1 };
    int calls = 0;
    rig.pendingEvents = [&] {
        if (++calls == atCall)
            delete rig.ac;
    };
    rig.start();
    rig.run(2000);
    QVERIFY(rig.ac.isNull());
    QCOMPARE(rig.log, QStringList{ "300 StartDetect(1,300)" });
    QCOMPARE(rig.comm->PortOpen(), portOpen);
    QVERIFY(!rig.timer1.isActive());
}

void TestCAutoComm::destructionLeavesLinkAndTimerAlone()
{
    SearchRig rig;
    rig.sio.openablePorts = { 1 };
    rig.start();
    rig.run(300);
    QCOMPARE(rig.ac->SearchState(), int(cAutoComm::AwaitingReply));
    delete rig.ac;
    QVERIFY(rig.comm->PortOpen());
    QVERIFY(rig.timer1.isActive());
    QCOMPARE(rig.timer1.interval(), 1200);

    rig.sio.calls.clear();
    rig.run(3000);
    QCOMPARE(rig.timer1Ticks.size(), 2); // the window's listener stopped it at its tick
    QVERIFY(rig.sio.callsOf("sio_close").isEmpty());
    QVERIFY(rig.sio.callsOf("sio_open").isEmpty());
}

QTEST_GUILESS_MAIN(TestCAutoComm)
#include "tst_cautocomm.moc"
