// kx20-sim end to end: a simulator process on a pty, spoken to through the tool's own serial
// layer (QtSio and cComm) exactly as a real module would be.
#include "FileTargets.h"
#include "ModFrame.h"
#include "PortMap.h"
#include "QtSio.h"
#include "SimProcess.h"
#include "TickCounter.h"
#include "cComm.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <csignal>

namespace {
// Drives the kx20-sim simulator end to end through a pty. Each test starts a SimProcess, waits
// until it is ready, then exchanges Modbus-RTU frames with its link. This goes through ToolPort, a
// thin wrapper that maps the link to port 1 of QtSio, or in one test through cComm. Requests and
// answers are written as hex and compared as spaced upper-case strings, so a failure shows both
// frames readably. Besides the serial side, tests use the simulator's control channel (commands on
// stdin, replies on stdout), its verbose log and Unix signals to change or observe its state. They
// also check how it treats links and lock files left by earlier runs.
constexpr int Rate300 = 5;
constexpr int Rate9600 = 12;
constexpr int Rate19200 = 13;
// Other modes are built by OR-ing parity or stop-bit flags onto this one, as lineMismatch_data
// does.
constexpr int Mode8N1 = SioMode::Bit8;

// Spaces are removed before decoding, so frames can be written byte by byte.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// The inverse for display: the bytes 0x01 0xEB become "01 EB", so a QCOMPARE on strings prints
// readable frames when it fails.
QString spaced(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// The tool's serial layer with the simulator's link as port 1.
class ToolPort
{
public:
    // Port 1 is mapped to the link before QtSio is built. The port still has to be opened with
    // open.
    explicit ToolPort(const QString &link) : m_sio(mapOf(link)) { }
    // Port 1 is closed on destruction, so each test releases the pty when its ToolPort goes out of
    // scope.
    ~ToolPort() { m_sio.sio_close(1); }

    // Opening, setting the line and setting a 2000 ms write timeout run in that order. && stops at
    // the first step that fails.
    bool open(int rateCode = Rate9600, int mode = Mode8N1)
    {
        return m_sio.sio_open(1) == 0 && setLine(rateCode, mode)
            && m_sio.sio_SetWriteTimeouts(1, 2000) == 0;
    }
    // Changes rate and mode on a port that is already open. Tests use it to switch to the module's
    // settings without reopening.
    bool setLine(int rateCode, int mode) { return m_sio.sio_ioctl(1, rateCode, mode) == 0; }
    void close() { m_sio.sio_close(1); }
    void send(const QByteArray &frame) { m_sio.sio_write(1, frame.constData(), int(frame.size())); }

    // What arrives until n bytes are in or the deadline passes.
    QByteArray read(int n, int timeoutMs = 5000)
    {
        QByteArray got;
        QDeadlineTimer deadline(timeoutMs);
        // Returns fewer than n bytes if the deadline passes, and can return more than n if one
        // read brings more. Callers therefore compare content, not just size.
        while (got.size() < n && !deadline.hasExpired())
            got += readNow();
        return got;
    }
    // One non-blocking read; lets events run when there is nothing.
    QByteArray readNow()
    {
        char buf[1024];
        const int r = m_sio.sio_read(1, buf, sizeof buf);
        if (r > 0)
            return QByteArray(buf, r);
        // When nothing arrives, a 2 ms qWait lets events run and keeps read's loop from spinning.
        QTest::qWait(2);
        return {};
    }
    // The result holds whatever arrived within read's 5 s default, capped only by when answerBytes
    // is reached.
    QByteArray transact(const QByteArray &request, int answerBytes)
    {
        send(request);
        return read(answerBytes);
    }

private:
    // Static so it can build the map inside the member initializer list before m_sio exists.
    static PortMap mapOf(const QString &link)
    {
        PortMap map;
        map.setPath(1, link);
        return map;
    }
    QtSio m_sio;
};

// Each frame ends in its Modbus CRC-16, low byte first, so changing any other byte also needs a
// new CRC.
const QByteArray ReadTemp1 = hex("01 03 00 28 00 01 04 02");
// 00 EB is 235, which is temp1 23.5 in tenths.
const QByteArray Temp1Answer = hex("01 03 02 00 EB F8 0B");
const QByteArray ReadTempAll = hex("01 03 00 28 00 02 44 03");
const QByteArray ReadOffsetAll = hex("01 03 01 F4 00 02 84 05");
const QByteArray ReadAddress = hex("01 03 00 01 00 01 D5 CA");
// The probe's 15-byte answer takes about half a second at 300 baud, which pacingAt300Baud and
// answerToAClosedPortIsNotDeliveredLater rely on.
const QByteArray Probe = hex("00 03 00 00 00 05 84 18");
const QByteArray ProbeAnswer = hex("01 03 0A 00 00 00 01 00 00 00 05 00 00 24 77");
// Its echo only confirms the write. Address and line changes written before it take effect after
// it.
const QByteArray Restart = hex("01 06 00 25 55 AA 27 2E");
} // namespace

class TestSimPty : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void reads_data();
    void reads();
    void readThroughTheToolsLink();
    void writesActAfterRestart();
    void resetWindow();
    void lineMismatch_data();
    void lineMismatch();
    void faults_data();
    void faults();
    void splitAnswerComesInTwoPieces();
    void pacingAt300Baud();
    void controlChangesReadings();
    void verboseLogsFramesInHex();
    void severalInstancesAndTheirLinks();
    void refusesALiveLink();
    void replacesALinkLeftBehind();
    void lockFileLeftBehind_data();
    void lockFileLeftBehind();
    void lockThatIsNoFile_data();
    void lockThatIsNoFile();
    void answerToAClosedPortIsNotDeliveredLater();
};

void TestSimPty::initTestCase()
{
    QVERIFY2(QFileInfo(SimProcess::program()).isExecutable(), qPrintable(SimProcess::program()));
}

void TestSimPty::reads_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("temp1 23.5") << ReadTemp1 << Temp1Answer;
    QTest::newRow("temps 23.5 and -1.5 with offset 12.7")
        << ReadTempAll << hex("01 03 04 00 EB 00 70 8B E3");
    QTest::newRow("offsets 0 and 12.7") << ReadOffsetAll << hex("01 03 04 00 00 00 7F BB D3");
    QTest::newRow("search probe") << Probe << ProbeAnswer;
    QTest::newRow("random number") << hex("01 03 00 21 00 01 D4 00") << hex("01 03 02 3A 5C AA DD");
    QTest::newRow("unknown register") << hex("01 03 00 30 00 01 84 05") << hex("01 83 02 C0 F1");
}

void TestSimPty::reads()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);
    // The expected answers in reads_data depend on these values. For example, the random id 0x3A5C
    // appears in the answer of the random number row.
    SimProcess sim({ "--no-pacing", "--temp1", "23.5", "--temp2", "-1.5", "--offset2", "12.7",
                     "--random-id", "0x3A5C" });
    QVERIFY(sim.waitReady());
    ToolPort port(sim.link());
    QVERIFY(port.open());
    // transact stops after answer.size() bytes or 5 s, so a short or late answer shows up as a
    // string mismatch.
    QCOMPARE(spaced(port.transact(request, int(answer.size()))), spaced(answer));
}

void TestSimPty::readThroughTheToolsLink()
{
    // Paced at 9600, cut into a frame by the link's own silence rule.
    SimProcess sim({ "--temp2", "err" });
    QVERIFY(sim.waitReady());
    PortMap map;
    map.setPath(1, sim.link());
    QtSio sio(map);
    QTimer pollTimer;
    // cComm reads through the same QtSio type and times the gaps between bytes with the monotonic
    // tick counter.
    cComm comm(sio, MonotonicTickCounter::instance());
    comm.InitObject(&pollTimer);
    QCOMPARE(comm.OpenComm(1, 9600, 0, 0), int(cComm::Opened));
    // The spy is attached before SendData, so the OnComm signal for the answer cannot be missed.
    QSignalSpy frames(&comm, &cComm::OnComm);
    comm.SendData(ReadTempAll);
    QVERIFY(frames.wait(5000));
    // F8 00 is what a faulty sensor reads, -2048 as a signed 16-bit value.
    QCOMPARE(spaced(comm.GetData()), QStringLiteral("01 03 04 00 EB F8 00 C9 C7"));
    comm.CloseComm();
}

void TestSimPty::writesActAfterRestart()
{
    SimProcess sim({ "--no-pacing", "-v" });
    QVERIFY(sim.waitReady());
    ToolPort port(sim.link());
    QVERIFY(port.open());

    // Address 5 and 19200 baud: echoed at the old settings, shown at once, used after restart.
    const QByteArray setAddress = hex("01 06 00 01 00 05 18 09");
    const QByteArray setBaud = hex("01 06 00 03 00 06 F9 C8");
    // A write is answered with an echo of the request, still at 9600 and from address 1.
    QCOMPARE(spaced(port.transact(setAddress, 8)), spaced(setAddress));
    QCOMPARE(spaced(port.transact(setBaud, 8)), spaced(setBaud));
    // Register 1 already reads 5 while the module still answers as address 1.
    QCOMPARE(spaced(port.transact(ReadAddress, 7)), QStringLiteral("01 03 02 00 05 78 47"));

    QCOMPARE(spaced(port.transact(Restart, 8)), spaced(Restart));
    // The simulator reports on stdout the address and line it powered up with.
    QVERIFY(sim.waitForStdout("powerup address 5 line 19200 8N1", SimProcess::ReplyTimeout));

    // At 9600 the module now hears garbage and stays silent.
    port.send(hex("05 03 00 01 00 01 D4 4E"));
    QVERIFY(sim.waitForLog("(garbled: line 9600"));
    // Once the simulator has logged the frame as garbled, nothing is waiting on the port.
    QCOMPARE(port.readNow(), QByteArray());

    // Only the tool's side changes. The same frame at 19200 8N1 now gets an answer from address 5.
    QVERIFY(port.setLine(Rate19200, Mode8N1));
    QCOMPARE(spaced(port.transact(hex("05 03 00 01 00 01 D4 4E"), 7)),
             QStringLiteral("05 03 02 00 05 89 87"));
}

void TestSimPty::resetWindow()
{
    SimProcess sim({ "--no-pacing", "-v", "--address", "3" });
    QVERIFY(sim.waitReady());
    ToolPort port(sim.link());
    QVERIFY(port.open());
    const QByteArray reset = hex("03 06 01 09 A5 5A A2 BD");

    // Wait until the window after the start-up has closed, asking the simulator itself.
    QDeadlineTimer deadline(15000);
    int asked = 0;
    bool closed = false;
    while (!closed && !deadline.hasExpired()) {
        // The status request is repeated every 100 ms until a reply says reset-window=closed or 15
        // s have passed.
        sim.process().write("status\n");
        QVERIFY(sim.waitForStdout("status ", SimProcess::ReplyTimeout, ++asked));
        closed = sim.lastStdout("status ").contains(" reset-window=closed ");
        if (!closed)
            QTest::qWait(100);
    }
    QVERIFY(closed);
    // Once the window is closed, the reset write is refused with exception code 02 in a 5-byte
    // answer, function 06 with its high bit set.
    QCOMPARE(spaced(port.transact(reset, 5)), QStringLiteral("03 86 02 62 61"));

    // SIGUSR1 powers the module up and opens the window again.
    ::kill(pid_t(sim.process().processId()), SIGUSR1);
    QVERIFY(sim.waitForStdout("powerup ", SimProcess::ReplyTimeout, 2));
    // With the window open again, the same reset is accepted and echoed.
    QCOMPARE(spaced(port.transact(reset, 8)), spaced(reset));

    // Factory settings come with the next power-up, here from the control channel.
    QCOMPARE(spaced(port.transact(hex("03 03 00 01 00 01 D4 28"), 7)),
             QStringLiteral("03 03 02 00 01 00 44"));
    QVERIFY(sim.command("powerup"));
    // After the power-up, the module answers at address 1 and its address register reads 1.
    QCOMPARE(spaced(port.transact(ReadAddress, 7)), QStringLiteral("01 03 02 00 01 79 84"));
}

void TestSimPty::lineMismatch_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<int>("moduleRate");
    QTest::addColumn<int>("moduleMode");

    const int odd = Mode8N1 | SioMode::ParityOdd;
    const int even = Mode8N1 | SioMode::ParityEven;
    const int twoStop = Mode8N1 | SioMode::Stop2;
    QTest::newRow("19200 against 9600")
        << QStringList{} << Rate19200 << Mode8N1 << false << Rate9600 << Mode8N1;
    QTest::newRow("odd against none")
        << QStringList{} << Rate9600 << odd << false << Rate9600 << Mode8N1;
    QTest::newRow("none against odd")
        << QStringList{ "--parity", "odd" } << Rate9600 << Mode8N1 << false << Rate9600 << odd;
    QTest::newRow("odd and odd") << QStringList{ "--parity", "odd" } << Rate9600 << odd << true
                                 << Rate9600 << odd;
    QTest::newRow("two stop bits against one")
        << QStringList{} << Rate9600 << twoStop << false << Rate9600 << Mode8N1;
    QTest::newRow("two stop bits and two")
        << QStringList{ "--stop-bits", "2" } << Rate9600 << twoStop << true << Rate9600 << twoStop;
    QTest::newRow("even and none look alike on a pty")
        << QStringList{ "--parity", "even" } << Rate9600 << Mode8N1 << true << Rate9600 << even;
    QTest::newRow("300 and 300") << QStringList{ "--baud", "300" } << Rate300 << Mode8N1 << true
                                 << Rate300 << Mode8N1;
}

void TestSimPty::lineMismatch()
{
    QFETCH(QStringList, simArgs);
    QFETCH(int, rate);
    QFETCH(int, mode);
    QFETCH(bool, answered);
    QFETCH(int, moduleRate);
    QFETCH(int, moduleMode);
    // -v makes the simulator log received frames, which waitForLog needs to see the garbled line.
    SimProcess sim(QStringList{ "--no-pacing", "-v" } + simArgs);
    QVERIFY(sim.waitReady());
    ToolPort port(sim.link());
    QVERIFY(port.open(rate, mode));
    // When the settings match, one transaction at the tool's settings is the whole check.
    if (answered) {
        QCOMPARE(spaced(port.transact(ReadTemp1, 7)), spaced(Temp1Answer));
        return;
    }
    port.send(ReadTemp1);
    // The log shows the exact request bytes, marked garbled: the simulator received them but did
    // not treat them as a frame.
    QVERIFY(sim.waitForLog("rx 01 03 00 28 00 01 04 02 (garbled"));
    QCOMPARE(port.readNow(), QByteArray());
    // The same request at the module's own settings is answered.
    QVERIFY(port.setLine(moduleRate, moduleMode));
    QCOMPARE(spaced(port.transact(ReadTemp1, 7)), spaced(Temp1Answer));
}

void TestSimPty::faults_data()
{
    QTest::addColumn<QString>("option");
    QTest::newRow("wrong CRC") << "--fault-crc";
    QTest::newRow("silent") << "--fault-silent";
    QTest::newRow("echo") << "--fault-echo";
    QTest::newRow("noise") << "--fault-noise";
}

void TestSimPty::faults()
{
    QFETCH(QString, option);
    SimProcess sim({ "--no-pacing", "-v", option });
    QVERIFY(sim.waitReady());
    ToolPort port(sim.link());
    QVERIFY(port.open());
    port.send(ReadTemp1);

    if (option == "--fault-crc") {
        // The answer arrives in full, but only its first five bytes match, because the CRC is
        // wrong.
        const QByteArray got = port.read(7);
        QCOMPARE(spaced(got.left(5)), spaced(Temp1Answer.left(5)));
        QCOMPARE(got.size(), 7);
        QVERIFY(!ModFrame::CheckCRC(got, int(got.size())));
    } else if (option == "--fault-silent") {
        // The simulator logs the answer it built and did not send.
        QVERIFY(sim.waitForLog("answer withheld: 01 03 02 00 EB F8 0B"));
        QCOMPARE(port.readNow(), QByteArray());
    } else if (option == "--fault-echo") {
        // 15 bytes = the 8 request bytes echoed back, followed by the 7 answer bytes.
        QCOMPARE(spaced(port.read(15)), spaced(ReadTemp1 + Temp1Answer));
    } else if (option == "--fault-noise") {
        QByteArray got;
        QDeadlineTimer deadline(5000);
        // Reads until the real answer ends the buffer, whatever noise came before it.
        while (!got.endsWith(Temp1Answer) && !deadline.hasExpired())
            got += port.readNow();
        QVERIFY2(got.endsWith(Temp1Answer), qPrintable(spaced(got)));
        const int noise = int(got.size() - Temp1Answer.size());
        // Between 3 and 8 noise bytes are expected ahead of the answer, and they break the CRC
        // over the whole buffer.
        QVERIFY2(noise >= 3 && noise <= 8, qPrintable(spaced(got)));
        QVERIFY(!ModFrame::CheckCRC(got, int(got.size())));
    }
}

void TestSimPty::splitAnswerComesInTwoPieces()
{
    // --split-pause sets the pause in milliseconds between the two pieces of the answer.
    SimProcess sim({ "--no-pacing", "--fault-split", "--split-pause", "500" });
    QVERIFY(sim.waitReady());
    ToolPort port(sim.link());
    QVERIFY(port.open());
    port.send(ReadTemp1);
    QElapsedTimer clock;
    const QByteArray first = port.read(3);
    // The clock starts only after the first piece has been read, so gap measures the pause between
    // the pieces.
    clock.start();
    const QByteArray second = port.read(4);
    const qint64 gap = clock.elapsed();
    QCOMPARE(spaced(first), QStringLiteral("01 03 02"));
    QCOMPARE(spaced(second), QStringLiteral("00 EB F8 0B"));
    // A lower bound only, with room for a late read of the first piece: the pause is 500 ms.
    QVERIFY2(gap >= 250, qPrintable(QString::number(gap)));
}

void TestSimPty::pacingAt300Baud()
{
    SimProcess sim({ "--baud", "300" });
    QVERIFY(sim.waitReady());
    ToolPort port(sim.link());
    QVERIFY(port.open(Rate300));
    // The baud register reads position 0 (300) in this answer.
    const QByteArray answer = hex("01 03 0A 00 00 00 01 00 00 00 00 00 00 34 76");
    QElapsedTimer clock;
    port.send(Probe);
    // The clock starts right after the request is written, so lastAt includes sending the 8
    // request bytes.
    clock.start();
    QByteArray got;
    qint64 firstAt = -1;
    QDeadlineTimer deadline(10000);
    while (got.size() < answer.size() && !deadline.hasExpired()) {
        const QByteArray part = port.readNow();
        // firstAt records when the first non-empty read came back.
        if (!part.isEmpty() && firstAt < 0)
            firstAt = clock.elapsed();
        got += part;
    }
    const qint64 lastAt = clock.elapsed();
    QCOMPARE(spaced(got), spaced(answer));
    // 8 bytes in (267 ms), 3.5 characters of silence (117 ms), 15 bytes out (500 ms, 467 ms
    // from the first byte to the last). Lower bounds with room for a late first read; without
    // pacing all of it would take a few milliseconds.
    QVERIFY2(lastAt >= 800, qPrintable(QString::number(lastAt)));
    // The spread between the first and last byte shows the answer was paced, not sent at once.
    QVERIFY2(lastAt - firstAt >= 300, qPrintable(QString::number(lastAt - firstAt)));
}

void TestSimPty::controlChangesReadings()
{
    SimProcess sim({ "--no-pacing" });
    QVERIFY(sim.waitReady());
    // Control commands change the readings before the port is even opened. 25.0 reads as 00 FA
    // (250) and err as F8 00.
    QVERIFY(sim.command("set temp1 25.0"));
    QVERIFY(sim.command("set temp2 err"));
    ToolPort port(sim.link());
    QVERIFY(port.open());
    QCOMPARE(spaced(port.transact(ReadTempAll, 9)), QStringLiteral("01 03 04 00 FA F8 00 99 C2"));
}

void TestSimPty::verboseLogsFramesInHex()
{
    SimProcess sim({ "--no-pacing", "-v" });
    QVERIFY(sim.waitReady());
    ToolPort port(sim.link());
    QVERIFY(port.open());
    QCOMPARE(spaced(port.transact(ReadTemp1, 7)), spaced(Temp1Answer));
    // Waiting for the tx line first ensures both the rx and tx lines are in logLines.
    QVERIFY(sim.waitForLog("tx 01 03 02 00 EB F8 0B"));
    const QStringList log = sim.logLines();
    // Each log line starts with an hh:mm:ss.mmm time stamp and then the direction and frame.
    const QRegularExpression rx(R"(^\d\d:\d\d:\d\d\.\d{3} rx 01 03 00 28 00 01 04 02$)");
    const QRegularExpression tx(R"(^\d\d:\d\d:\d\d\.\d{3} tx 01 03 02 00 EB F8 0B$)");
    QVERIFY2(!log.filter(rx).isEmpty(), qPrintable(log.join('\n')));
    QVERIFY2(!log.filter(tx).isEmpty(), qPrintable(log.join('\n')));
}

void TestSimPty::severalInstancesAndTheirLinks()
{
    QString linkA;
    QString linkB;
    {
        SimProcess a({ "--no-pacing", "--temp1", "25.0" });
        SimProcess b({ "--no-pacing", "--temp1", "err" });
        QVERIFY(a.waitReady());
        QVERIFY(b.waitReady());
        linkA = a.link();
        linkB = b.link();
        ToolPort portA(linkA);
        ToolPort portB(linkB);
        QVERIFY(portA.open());
        QVERIFY(portB.open());
        // temp1 25.0 answers 00 FA, while err answers F8 00 on the other instance.
        QCOMPARE(spaced(portA.transact(ReadTemp1, 7)), QStringLiteral("01 03 02 00 FA 38 07"));
        QCOMPARE(spaced(portB.transact(ReadTemp1, 7)), QStringLiteral("01 03 02 F8 00 FB 84"));

        // "quit" on the control channel ends one cleanly and takes its link away.
        portB.close();
        a.process().write("quit\n");
        QVERIFY(a.process().waitForFinished(5000));
        QCOMPARE(a.process().exitCode(), 0);
        // Only a's link is gone; b's link still exists while b runs.
        QVERIFY(!QFileInfo(linkA).isSymLink());
        QVERIFY(QFileInfo(linkB).isSymLink());
        // SIGTERM, as the destructor sends it, does the same.
        b.stop();
        QCOMPARE(b.process().exitStatus(), QProcess::NormalExit);
    }
    // b's link is gone once b has stopped and its object is destroyed.
    QVERIFY(!QFileInfo(linkB).isSymLink());
}

void TestSimPty::refusesALiveLink()
{
    SimProcess first({ "--no-pacing" });
    QVERIFY(first.waitReady());
    // The second argument is the link path, here the first simulator's live link.
    SimProcess second({ "--no-pacing" }, first.link());
    QVERIFY(second.process().waitForFinished(5000));
    QVERIFY(second.process().exitCode() != 0);
    QVERIFY(QString::fromLocal8Bit(second.process().readAllStandardError()).contains("in use"));
    ToolPort port(first.link());
    QVERIFY(port.open());
    // The refused start leaves the first simulator's link working.
    QCOMPARE(spaced(port.transact(ReadTemp1, 7)), spaced(Temp1Answer));
}

void TestSimPty::replacesALinkLeftBehind()
{
    // A killed simulator leaves its link, often to a pty number that is in use again by now.
    QTemporaryDir dir;
    const QString link = dir.filePath("kx20-com1");
    // Before the start, the link left behind points to /dev/null.
    QVERIFY(QFile::link("/dev/null", link));
    {
        SimProcess sim({ "--no-pacing" }, link);
        QVERIFY(sim.waitReady());
        // The simulator replaced the link with one to its own pty.
        QVERIFY(QFileInfo(link).symLinkTarget().startsWith("/dev/pts/"));
        ToolPort port(link);
        QVERIFY(port.open());
        QCOMPARE(spaced(port.transact(ReadTemp1, 7)), spaced(Temp1Answer));
    }
    // Ending the simulator removes the link it made.
    QVERIFY(!QFileInfo(link).isSymLink());
    // A plain file in the way is never replaced.
    QFile plain(link);
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    SimProcess refused({ "--no-pacing" }, link);
    QVERIFY(refused.process().waitForFinished(5000));
    QVERIFY(refused.process().exitCode() != 0);
    // The refused start leaves the plain file in place.
    QVERIFY(QFileInfo(link).isFile());
}

void TestSimPty::lockFileLeftBehind_data()
{
    QTest::addColumn<QByteArray>("text"); // PID: a process that has ended, SELF: this test
    QTest::addColumn<bool>("starts");
    // An empty lock, one without a number and one with zero all let the simulator start.
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("no number") << QByteArray("kx20-sim\n") << true;
    QTest::newRow("number zero") << QByteArray("0\nkx20-sim\n") << true;
    QTest::newRow("a process that has ended") << QByteArray("PID\nkx20-sim\n") << true;
    QTest::newRow("a process that runs") << QByteArray("SELF\n") << false;
}

// A lock that names no running process holds nothing; one that does is named, number and all.
void TestSimPty::lockFileLeftBehind()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, starts);
    QTemporaryDir dir;
    const QString link = dir.filePath("kx20-com1");
    QProcess ended;
    // true ends at once, so its pid names a process that has already ended.
    ended.start(QStringLiteral("true"), QStringList());
    QVERIFY(ended.waitForFinished());
    const QByteArray self = QByteArray::number(QCoreApplication::applicationPid());
    text.replace("PID", QByteArray::number(ended.processId()));
    // SELF becomes this test's pid and executable path, on two lines.
    text.replace("SELF",
                 self + '\n' + QFile::encodeName(QCoreApplication::applicationFilePath()) + '\n');
    {
        // The inner scope closes the lock file before the simulator reads it.
        QFile lock(link + ".lock");
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(text);
    }
    SimProcess sim({ "--no-pacing" }, link);
    if (starts) {
        // If the start fails, the simulator's error output is printed.
        QVERIFY2(sim.waitReady(), qPrintable(sim.lastErrors()));
        ToolPort port(link);
        QVERIFY(port.open());
        QCOMPARE(spaced(port.transact(ReadTemp1, 7)), spaced(Temp1Answer));
        return;
    }
    QVERIFY(sim.process().waitForFinished(10000));
    QVERIFY(sim.process().exitCode() != 0);
    const QString err = QString::fromLocal8Bit(sim.process().readAllStandardError());
    // The refusal must name the pid written in the lock, here this test's own.
    QVERIFY2(
        err.contains(
            QStringLiteral("in use by another simulator (pid %1)").arg(QString::fromLatin1(self))),
        qPrintable(err));
}

void TestSimPty::lockThatIsNoFile_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("reason");
    // Only rows with a reason are used, and that reason is the text expected in the simulator's
    // error.
    for (const FileTargets::Row &row : FileTargets::rows()) {
        if (!row.reason.isEmpty())
            QTest::newRow(row.name) << int(row.kind) << row.reason;
    }
}

// Whatever stands in the lock's place is read to see whose it is: a FIFO would hold the start up
// where no signal ends it, a device would be taken for a lock left behind and removed. The start
// is refused at once with the reason, and it stays as it was.
void TestSimPty::lockThatIsNoFile()
{
    QFETCH(int, kind);
    QFETCH(QString, reason);
    FileTargets targets;
    const QString lock = targets.make(FileTargets::Kind(kind), QStringLiteral("kx20-com1.lock"));
    // An empty path from make means this kind of target cannot be made here.
    if (lock.isEmpty())
        QSKIP("this system cannot make the target");
    // The link goes in the lock's directory, so the lock the simulator uses is exactly the target
    // that was made.
    const QString link = QFileInfo(lock).absolutePath() + QStringLiteral("/kx20-com1");
    SimProcess sim({ "--no-pacing" }, link);
    // The start timeout bounds the wait, so a simulator held up at the lock fails the test instead
    // of blocking it.
    const bool ended = sim.process().waitForFinished(int(SimProcess::StartTimeout.count()));
    const QString wrong = targets.check(false);
    // check must return empty text, showing the target is unchanged; otherwise its text is
    // printed.
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QVERIFY2(ended, "kx20-sim did not end");
    QCOMPARE(sim.process().exitCode(), 1);
    const QString err = QString::fromUtf8(sim.process().readAllStandardError());
    QVERIFY2(err.contains(QStringLiteral("cannot lock %1: %2").arg(lock, reason)), qPrintable(err));
    // A refused start creates no link.
    QVERIFY(!QFileInfo(link).isSymLink());
}

void TestSimPty::answerToAClosedPortIsNotDeliveredLater()
{
    // At 300 bit/s the answer to the probe takes most of a second; the port closes before.
    SimProcess sim({ "--baud", "300", "-v" });
    QVERIFY(sim.waitReady());
    ToolPort port(sim.link());
    QVERIFY(port.open(Rate300));
    port.send(Probe);
    // The port is closed once the simulator has started sending the probe's answer, so the close
    // falls in the middle of it.
    QVERIFY(sim.waitForLog("tx 01 03 0A"));
    port.close();
    // The simulator logs that it noticed the close.
    QVERIFY(sim.waitForLog("master closed the port"));

    QVERIFY(port.open(Rate300));
    // After reopening, exactly ReadTemp1's answer must arrive. Any leftover byte of the probe
    // answer would shift the 7 bytes read.
    QCOMPARE(spaced(port.transact(ReadTemp1, 7)), spaced(Temp1Answer));
}

QTEST_MAIN(TestSimPty)
#include "tst_simpty.moc"
