#include "FakeSio.h"
#include "FakeTickCounter.h"
#include "cComm.h"

#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>

// A link on a recording serial library, a hand-moved clock and a timer that never fires by
// itself: each poll is a direct call at a chosen time.
struct LinkFixture
{
    FakeSio sio;
    FakeTickCounter clock;
    QTimer timer;
    std::unique_ptr<cComm> comm;
    std::unique_ptr<QSignalSpy> frames;

    LinkFixture()
    {
        sio.openablePorts = { 1, 3, 12 };
        comm = std::make_unique<cComm>(sio, clock);
        comm->InitObject(&timer);
        frames = std::make_unique<QSignalSpy>(comm.get(), &cComm::OnComm);
    }
    void pollAt(qint64 ms)
    {
        clock.set(ms);
        comm->oTimer_Timer();
    }
};

class TestCComm : public QObject
{
    Q_OBJECT
private slots:
    void initObjectTakesTheTimer();
    void openCallOrder_data();
    void openCallOrder();
    void openRefusesRatesOutsideTheTable_data();
    void openRefusesRatesOutsideTheTable();
    void openWhileOpenChangesNothing();
    void unknownStopBitAndParityKeepThePreviousChoice();
    void openFailures_data();
    void openFailures();
    void sendTimeouts_data();
    void sendTimeouts();
    void frameEndsAtTheThirdSilentTick();
    void frameEndStaysAtTheThirdPollWhenPollsDrift_data();
    void frameEndStaysAtTheThirdPollWhenPollsDrift();
    void repliesCloseTogetherAreOneFrame();
    void getDataWithNothingGathered();
    void getDataTakesEveryFrameSinceTheLastTake();
    void closeLeavesPollingAndGatheredBytes();
    void portList();
    void frameBufferNeverOverflows();
    void silenceMeasuredAcrossLargeTickValues();
    void destructionStopsTimerAndClosesPort();
    void lostDeviceReportedOncePerOpen();
};

void TestCComm::initObjectTakesTheTimer()
{
    FakeSio sio;
    FakeTickCounter clock;
    QTimer timer;
    timer.setInterval(999);
    timer.start();
    cComm comm(sio, clock);
    comm.InitObject(&timer);
    QVERIFY(!timer.isActive());
    QCOMPARE(timer.interval(), 50);
    // A coarse timer may run a tick up to 5 % early or late; the frame end follows the polls.
    QCOMPARE(timer.timerType(), Qt::PreciseTimer);
    QVERIFY(!comm.PortOpen());
    QCOMPARE(comm.DataLen(), 0);
}

void TestCComm::openCallOrder_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("stopBit");
    QTest::addColumn<int>("parity");
    QTest::addColumn<QString>("ioctl");
    QTest::newRow("9600 none 1") << 9600 << 0 << 0 << "sio_ioctl(3,12,3)";
    QTest::newRow("9600 odd 1") << 9600 << 0 << 1 << "sio_ioctl(3,12,11)";
    QTest::newRow("9600 even 1") << 9600 << 0 << 2 << "sio_ioctl(3,12,27)";
    QTest::newRow("9600 none 2") << 9600 << 1 << 0 << "sio_ioctl(3,12,7)";
    QTest::newRow("9600 odd 2") << 9600 << 1 << 1 << "sio_ioctl(3,12,15)";
    QTest::newRow("9600 even 2") << 9600 << 1 << 2 << "sio_ioctl(3,12,31)";
    QTest::newRow("300 none 1") << 300 << 0 << 0 << "sio_ioctl(3,5,3)";
    QTest::newRow("115200 none 1") << 115200 << 0 << 0 << "sio_ioctl(3,16,3)";
    QTest::newRow("50 none 1") << 50 << 0 << 0 << "sio_ioctl(3,0,3)";
    QTest::newRow("921600 none 1") << 921600 << 0 << 0 << "sio_ioctl(3,19,3)";
}

void TestCComm::openCallOrder()
{
    QFETCH(int, baud);
    QFETCH(int, stopBit);
    QFETCH(int, parity);
    QFETCH(QString, ioctl);
    LinkFixture f;
    QCOMPARE(f.comm->OpenComm(3, baud, stopBit, parity), int(cComm::Opened));
    const QStringList expected = { "sio_open(3)",
                                   ioctl,
                                   "sio_flowctrl(3,0)",
                                   "sio_DTR(3,1)",
                                   "sio_RTS(3,1)",
                                   "sio_getbaud(3)",
                                   "sio_SetWriteTimeouts(3,100)" };
    QCOMPARE(f.sio.calls, expected);
    QVERIFY(f.comm->PortOpen());
    QVERIFY(f.timer.isActive());
}

void TestCComm::openRefusesRatesOutsideTheTable_data()
{
    QTest::addColumn<int>("baud");
    QTest::newRow("43000") << 43000;
    QTest::newRow("56000") << 56000;
    QTest::newRow("0") << 0;
}

void TestCComm::openRefusesRatesOutsideTheTable()
{
    QFETCH(int, baud);
    LinkFixture f;
    QCOMPARE(f.comm->OpenComm(3, baud, 0, 0), int(cComm::RateNotSupported));
    QVERIFY(f.sio.calls.isEmpty());
    QVERIFY(!f.comm->PortOpen());
    QVERIFY(!f.timer.isActive());

    // A timer already running (a closed link keeps polling) is not touched either.
    QCOMPARE(f.comm->OpenComm(3, 9600, 0, 0), int(cComm::Opened));
    f.comm->CloseComm();
    f.sio.calls.clear();
    QCOMPARE(f.comm->OpenComm(1, baud, 0, 0), int(cComm::RateNotSupported));
    QVERIFY(f.sio.calls.isEmpty());
    QVERIFY(f.timer.isActive());
}

void TestCComm::openWhileOpenChangesNothing()
{
    LinkFixture f;
    QCOMPARE(f.comm->OpenComm(3, 9600, 0, 0), int(cComm::Opened));
    f.sio.calls.clear();
    QCOMPARE(f.comm->OpenComm(12, 300, 1, 2), int(cComm::AlreadyOpen));
    QVERIFY(f.sio.calls.isEmpty());
    QCOMPARE(f.comm->ComNo(), 3);

    // Port, rate and mode are still the first open's: a send asks the first port's rate.
    f.comm->SendData(QByteArray("\x01", 1));
    QCOMPARE(f.sio.callsOf("sio_getbaud"), QStringList{ "sio_getbaud(3)" });
    f.comm->CloseComm();
    f.sio.calls.clear();
    QCOMPARE(f.comm->OpenComm(3, 9600, 5, 5), int(cComm::Opened));
    QCOMPARE(f.sio.callsOf("sio_ioctl"), QStringList{ "sio_ioctl(3,12,3)" });
}

void TestCComm::unknownStopBitAndParityKeepThePreviousChoice()
{
    LinkFixture f;
    QCOMPARE(f.comm->OpenComm(3, 9600, 1, 2), int(cComm::Opened));
    f.comm->CloseComm();
    f.sio.calls.clear();
    QCOMPARE(f.comm->OpenComm(3, 19200, 2, 3), int(cComm::Opened));
    QCOMPARE(f.sio.callsOf("sio_ioctl"), QStringList{ "sio_ioctl(3,13,31)" });
}

void TestCComm::openFailures_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("port absent") << 2 << QString() << QStringList{ "sio_open(2)", "sio_close(2)" };
    QTest::newRow("ioctl refused")
        << 3 << "ioctl" << QStringList{ "sio_open(3)", "sio_ioctl(3,12,3)", "sio_close(3)" };
    QTest::newRow("flow control refused")
        << 3 << "flow"
        << QStringList{ "sio_open(3)", "sio_ioctl(3,12,3)", "sio_flowctrl(3,0)", "sio_close(3)" };
    QTest::newRow("DTR refused") << 3 << "dtr"
                                 << QStringList{ "sio_open(3)", "sio_ioctl(3,12,3)",
                                                 "sio_flowctrl(3,0)", "sio_DTR(3,1)",
                                                 "sio_close(3)" };
    QTest::newRow("RTS refused") << 3 << "rts"
                                 << QStringList{ "sio_open(3)",       "sio_ioctl(3,12,3)",
                                                 "sio_flowctrl(3,0)", "sio_DTR(3,1)",
                                                 "sio_RTS(3,1)",      "sio_close(3)" };
}

void TestCComm::openFailures()
{
    QFETCH(int, port);
    QFETCH(QString, failing);
    QFETCH(QStringList, expected);
    LinkFixture f;
    // Polling was on from an earlier open; a failed open turns it off.
    QCOMPARE(f.comm->OpenComm(1, 9600, 0, 0), int(cComm::Opened));
    f.comm->CloseComm();
    QVERIFY(f.timer.isActive());
    f.sio.calls.clear();
    f.sio.ioctlResult = failing == "ioctl" ? -4 : 0;
    f.sio.flowResult = failing == "flow" ? -4 : 0;
    f.sio.dtrResult = failing == "dtr" ? -4 : 0;
    f.sio.rtsResult = failing == "rts" ? -4 : 0;
    QCOMPARE(f.comm->OpenComm(port, 9600, 0, 0), int(cComm::OpenFailed));
    QCOMPARE(f.sio.calls, expected);
    QVERIFY(!f.comm->PortOpen());
    QVERIFY(!f.timer.isActive());
    QCOMPARE(f.comm->ComNo(), port);
}

void TestCComm::sendTimeouts_data()
{
    QTest::addColumn<long>("lineRate");
    QTest::addColumn<int>("timeout");
    QTest::newRow("9600") << 9600L << 512;
    QTest::newRow("1000") << 1000L << 512;
    QTest::newRow("600") << 600L << 853;
    QTest::newRow("300") << 300L << 1707;
    QTest::newRow("150") << 150L << 3413;
    QTest::newRow("134") << 134L << 3821;
    QTest::newRow("110") << 110L << 4655;
    QTest::newRow("75") << 75L << 6827;
    QTest::newRow("50") << 50L << 10240;
    // A library that cannot tell the rate must not make the send divide by zero.
    QTest::newRow("rate unknown (0) counts as the slowest") << 0L << 10240;
    QTest::newRow("rate unknown (-1) counts as the slowest") << -1L << 10240;
}

void TestCComm::sendTimeouts()
{
    QFETCH(long, lineRate);
    QFETCH(int, timeout);
    LinkFixture f;
    QCOMPARE(f.comm->OpenComm(3, 9600, 0, 0), int(cComm::Opened));
    QCOMPARE(f.sio.writeTimeout, 100u);
    f.sio.baud = lineRate;
    f.sio.calls.clear();
    QSignalSpy sent(f.comm.get(), &cComm::OnSend);
    const QByteArray frame = QByteArray::fromHex("010300280001"
                                                 "0402");
    f.comm->SendData(frame);
    const QStringList expected = { "sio_GetWriteTimeouts(3)", "sio_getbaud(3)",
                                   QStringLiteral("sio_SetWriteTimeouts(3,%1)").arg(timeout),
                                   "sio_write(3,8)", "sio_SetWriteTimeouts(3,100)" };
    QCOMPARE(f.sio.calls, expected);
    QCOMPARE(f.sio.writes, QList<QByteArray>{ frame });
    QCOMPARE(sent.count(), 1);
    QCOMPARE(sent.at(0).at(0).toByteArray(), frame);
}

void TestCComm::frameEndsAtTheThirdSilentTick()
{
    LinkFixture f;
    QCOMPARE(f.comm->OpenComm(3, 9600, 0, 0), int(cComm::Opened));
    f.sio.queueRead(3, QByteArray::fromHex("01030200EBF80B"));
    f.pollAt(1000);
    QCOMPARE(f.comm->DataLen(), 7);
    f.pollAt(1050);
    f.pollAt(1100); // silence equals the gap: not yet
    QCOMPARE(f.frames->count(), 0);
    f.pollAt(1150);
    QCOMPARE(f.frames->count(), 1);
    // The bytes may have been on the line since just after the poll before the read: the end is
    // seen FrameEndSeenAfter after them, at the most.
    QCOMPARE(1150 - (1000 - cComm::PollPeriod.count()), cComm::FrameEndSeenAfter.count());
    f.pollAt(1200);
    f.pollAt(5000);
    QCOMPARE(f.frames->count(), 1);
    QCOMPARE(f.comm->GetData(), QByteArray::fromHex("01030200EBF80B"));
}

void TestCComm::frameEndStaysAtTheThirdPollWhenPollsDrift_data()
{
    // Each poll this much after (or before) its 50 ms, as a system's timer may run it.
    QTest::addColumn<int>("drift");
    QTest::newRow("on time") << 0;
    QTest::newRow("2 ms late each") << 2;
    QTest::newRow("5 ms late each") << 5;
    QTest::newRow("2 ms early each") << -2;
    QTest::newRow("5 ms early each") << -5;
}

void TestCComm::frameEndStaysAtTheThirdPollWhenPollsDrift()
{
    // The silence is measured on the clock: the frame ends at the third silent poll, never at
    // the second, so a reply's round trip does not vary by a poll period.
    QFETCH(int, drift);
    LinkFixture f;
    QCOMPARE(f.comm->OpenComm(3, 9600, 0, 0), int(cComm::Opened));
    f.sio.queueRead(3, QByteArray::fromHex("01030200EBF80B"));
    f.pollAt(1000);
    for (int poll = 1; poll <= 2; ++poll) {
        f.pollAt(1000 + poll * (50 + drift));
        QCOMPARE(f.frames->count(), 0);
    }
    f.pollAt(1000 + 3 * (50 + drift));
    QCOMPARE(f.frames->count(), 1);
}

void TestCComm::repliesCloseTogetherAreOneFrame()
{
    LinkFixture f;
    QCOMPARE(f.comm->OpenComm(3, 9600, 0, 0), int(cComm::Opened));
    f.sio.queueRead(3, "AB");
    f.pollAt(0);
    f.sio.queueRead(3, "CD");
    f.pollAt(60);
    f.pollAt(110);
    f.pollAt(160);
    QCOMPARE(f.frames->count(), 0);
    f.pollAt(210);
    QCOMPARE(f.frames->count(), 1);
    QCOMPARE(f.comm->GetData(), QByteArray("ABCD"));
}

void TestCComm::getDataWithNothingGathered()
{
    LinkFixture f;
    QCOMPARE(f.comm->OpenComm(3, 9600, 0, 0), int(cComm::Opened));
    QVERIFY(f.comm->GetData().isEmpty());
    // Nor does a byte of an earlier frame come back once that frame was taken.
    f.sio.queueRead(3, "XY");
    f.pollAt(0);
    QCOMPARE(f.comm->GetData(), QByteArray("XY"));
    QVERIFY(f.comm->GetData().isEmpty());
    QCOMPARE(f.comm->DataLen(), 0);
}

void TestCComm::getDataTakesEveryFrameSinceTheLastTake()
{
    LinkFixture f;
    QCOMPARE(f.comm->OpenComm(3, 9600, 0, 0), int(cComm::Opened));
    f.sio.queueRead(3, "first");
    f.pollAt(0);
    f.pollAt(150);
    f.sio.queueRead(3, "second");
    f.pollAt(400);
    f.pollAt(550);
    QCOMPARE(f.frames->count(), 2);
    QCOMPARE(f.comm->DataLen(), 11);
    QCOMPARE(f.comm->GetData(), QByteArray("firstsecond"));
    QCOMPARE(f.comm->DataLen(), 0);
}

void TestCComm::closeLeavesPollingAndGatheredBytes()
{
    LinkFixture f;
    QCOMPARE(f.comm->OpenComm(3, 9600, 0, 0), int(cComm::Opened));
    f.sio.queueRead(3, "early");
    f.pollAt(0);
    f.comm->CloseComm();
    QVERIFY(!f.comm->PortOpen());
    QVERIFY(f.timer.isActive());
    QCOMPARE(f.frames->count(), 0);
    // The frame that was being gathered still ends once the silence is long enough.
    f.pollAt(50);
    f.pollAt(150);
    QCOMPARE(f.frames->count(), 1);
    // A reopen keeps the bytes; they stand in front of the next reply.
    QCOMPARE(f.comm->OpenComm(3, 9600, 0, 0), int(cComm::Opened));
    f.sio.queueRead(3, "late");
    f.pollAt(400);
    QCOMPARE(f.comm->GetData(), QByteArray("earlylate"));
}

void TestCComm::portList()
{
    LinkFixture f;
    QList<int> list;
    QCOMPARE(f.comm->GetComPortList(list), 3);
    QCOMPARE(list.size(), 100);
    QCOMPARE(list.mid(0, 4), (QList<int>{ 1, 3, 12, 0 }));
    QCOMPARE(f.sio.callsOf("sio_open").size(), 100);
    QCOMPARE(f.sio.callsOf("sio_close").size(), 100);
    QCOMPARE(f.sio.calls.mid(0, 4),
             (QStringList{ "sio_open(1)", "sio_close(1)", "sio_open(2)", "sio_close(2)" }));
    QVERIFY(f.sio.openPorts.isEmpty());

    f.sio.openablePorts.clear();
    f.sio.calls.clear();
    QCOMPARE(f.comm->GetComPortList(list), 0);
    QCOMPARE(list, QList<int>(100, 0));
    QCOMPARE(f.sio.callsOf("sio_close").size(), 100);
    QCOMPARE(f.sio.calls.last(), QStringLiteral("sio_close(100)"));

    // A library that lists its devices: only those are tried, and a listed one that does not
    // open (busy, refused) stays out of the list.
    f.sio.openablePorts = { 1, 3, 12 };
    f.sio.presentPorts = QSet<int>{ 3, 7, 12 };
    f.sio.calls.clear();
    QCOMPARE(f.comm->GetComPortList(list), 2);
    QCOMPARE(list.mid(0, 3), (QList<int>{ 3, 12, 0 }));
    QCOMPARE(f.sio.calls,
             (QStringList{ "sio_open(3)", "sio_close(3)", "sio_open(7)", "sio_close(7)",
                           "sio_open(12)", "sio_close(12)" }));
}

void TestCComm::frameBufferNeverOverflows()
{
    LinkFixture f;
    QCOMPARE(f.comm->OpenComm(3, 9600, 0, 0), int(cComm::Opened));
    QByteArray sent;
    for (int i = 0; i < 25; ++i) {
        const QByteArray chunk(cComm::RxChunkSize, char('a' + i));
        sent += chunk;
        f.sio.queueRead(3, chunk);
        f.pollAt(i * 50);
    }
    QCOMPARE(f.comm->DataLen(), cComm::RxBufSize);
    QCOMPARE(f.comm->DroppedBytes(), qint64(25 * cComm::RxChunkSize - cComm::RxBufSize));
    QCOMPARE(f.comm->GetData(), sent.left(cComm::RxBufSize));
    // After the take the buffer has its full room again.
    f.sio.queueRead(3, "next");
    f.pollAt(5000);
    QCOMPARE(f.comm->GetData(), QByteArray("next"));
}

void TestCComm::silenceMeasuredAcrossLargeTickValues()
{
    // A 32-bit millisecond counter wraps after 24.9 days; the link's clock is 64-bit.
    LinkFixture f;
    QCOMPARE(f.comm->OpenComm(3, 9600, 0, 0), int(cComm::Opened));
    const qint64 start = (qint64(1) << 31) - 60;
    f.sio.queueRead(3, "x");
    f.pollAt(start);
    f.pollAt(start + 50);
    f.pollAt(start + 100);
    QCOMPARE(f.frames->count(), 0);
    f.pollAt(start + 150);
    QCOMPARE(f.frames->count(), 1);
    f.sio.queueRead(3, "y");
    f.pollAt((qint64(1) << 32) + 5);
    f.pollAt((qint64(1) << 32) + 55);
    QCOMPARE(f.frames->count(), 1);
}

void TestCComm::destructionStopsTimerAndClosesPort()
{
    LinkFixture f;
    QCOMPARE(f.comm->OpenComm(3, 9600, 0, 0), int(cComm::Opened));
    f.comm.reset();
    QVERIFY(!f.timer.isActive());
    QVERIFY(f.sio.openPorts.isEmpty());
}

void TestCComm::lostDeviceReportedOncePerOpen()
{
    LinkFixture f;
    QSignalSpy lost(f.comm.get(), &cComm::OnLost);
    QCOMPARE(f.comm->OpenComm(3, 9600, 0, 0), int(cComm::Opened));
    f.sio.queueRead(3, "half");
    f.pollAt(0);
    f.sio.lostPorts.insert(3);
    f.pollAt(50);
    f.pollAt(100);
    QCOMPARE(lost.count(), 1);
    // The half frame still ends as any frame does, so its owner can take and drop it.
    f.pollAt(150);
    QCOMPARE(f.frames->count(), 1);
    QCOMPARE(f.comm->GetData(), QByteArray("half"));
    QVERIFY(f.comm->PortOpen());

    // A closed port reads nothing, lost or not; a new open reports a new loss.
    f.comm->CloseComm();
    f.pollAt(200);
    QCOMPARE(lost.count(), 1);
    QCOMPARE(f.comm->OpenComm(3, 9600, 0, 0), int(cComm::Opened));
    f.pollAt(250);
    QCOMPARE(lost.count(), 2);
    f.sio.lostPorts.clear();
    f.comm->CloseComm();
    QCOMPARE(f.comm->OpenComm(3, 9600, 0, 0), int(cComm::Opened));
    f.pollAt(300);
    QCOMPARE(lost.count(), 2);
}

QTEST_GUILESS_MAIN(TestCComm)
#include "tst_ccomm.moc"
