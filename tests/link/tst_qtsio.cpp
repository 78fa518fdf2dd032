/*
 * Exercises the Linux serial layer end to end. PortMap turns a port number into a device path, and
 * QtSio opens and drives that path through numbered sio_* calls. cComm reads and writes through
 * QtSio on a FakeTickCounter, so time passes only when a test advances it and calls oTimer_Timer
 * itself. PtyPair supplies a real terminal: the code under test opens the slave by path while the
 * test writes and reads the master. Further tests cover how [Ports] entries are parsed and
 * numbered, lock files left by other programs, opens refused to another user, and a simulator
 * process that leaves and returns on the same link.
 */
#include "FakeTickCounter.h"
#include "PortMap.h"
#include "QtSio.h"
#include "Sanitizers.h"
#include "SimProcess.h"
#include "cComm.h"

#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <QProcess>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

// The master side of a pseudo-terminal pair; the slave's path is what the tool opens.
struct PtyPair
{
    // Master descriptor, -1 until openpty succeeds; the destructor closes it only when it is
    // valid.
    int master = -1;
    // Path of the slave device, empty if openpty failed; tests check it before relying on the
    // pair.
    QString slavePath;

    // The slave descriptor is closed at once: the code under test opens the slave by its path, and
    // only the master stays with the test.
    PtyPair()
    {
        int slave = -1;
        char name[128] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0) {
            slavePath = QString::fromLocal8Bit(name);
            ::close(slave);
            // Non-blocking, so a read with nothing waiting returns at once and readMaster can keep
            // checking its deadline instead of hanging.
            fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        }
    }
    ~PtyPair()
    {
        if (master >= 0)
            ::close(master);
    }
    // Gathers bytes until at least want have come or timeoutMs runs out, and returns what it has;
    // one read takes up to 256 bytes, so more than want can come back. Example: readMaster(8)
    // after an 8-byte write returns those 8 bytes well before 3000 ms.
    QByteArray readMaster(int want, int timeoutMs = 3000)
    {
        QByteArray got;
        QDeadlineTimer deadline(timeoutMs);
        while (got.size() < want && !deadline.hasExpired()) {
            char buf[256];
            const ssize_t n = ::read(master, buf, sizeof buf);
            // With the master non-blocking, a read that finds no data fails at once, so the loop
            // sleeps 2 ms and tries again.
            if (n > 0)
                got.append(buf, int(n));
            else
                QThread::msleep(2);
        }
        return got;
    }
    // Reads the line settings through the master; the tests expect them to show the output speed
    // QtSio set through the slave.
    speed_t slaveSpeed() const
    {
        termios tio{};
        tcgetattr(master, &tio);
        return cfgetospeed(&tio);
    }
};

using PortPaths = QMap<int, QString>;

// Tests of the port map's numbering and settings parsing, of QtSio on real pseudo-terminals, of
// cComm on top of QtSio, and of the reasons an open is refused.
class TestQtSio : public QObject
{
    Q_OBJECT
private slots:
    void portMapNumbering_data();
    void portMapNumbering();
    void portMapFromSettings();
    void portMapValuesAsWritten_data();
    void portMapValuesAsWritten();
    void portMapValuesSurviveQSettings_data();
    void portMapValuesSurviveQSettings();
    void handWrittenValuesSurviveTheToolsSaves_data();
    void handWrittenValuesSurviveTheToolsSaves();
    void ptyOpenSetRateWriteRead();
    void ptyOpensAtAnyParity_data();
    void ptyOpensAtAnyParity();
    void ptyTakesEveryRateAsTheDriverHoldsIt_data();
    void ptyTakesEveryRateAsTheDriverHoldsIt();
    void floodIsBoundedAndTheLinkHearsRightAfter();
    void linkOverPty();
    void notASerialDevice();
    void naturalOrder_data();
    void naturalOrder();
    void presentPorts();
    void refreshKeepsNumbers();
    void openFaultReasons_data();
    void openFaultReasons();
    void busyByLockFile();
    void lockFilesOfEveryFormatAreRespected_data();
    void lockFilesOfEveryFormatAreRespected();
    void refusedToAnotherUser_data();
    void refusedToAnotherUser();
    void refusedAsAnotherUser();
    void simLinkLeavesAndRejoins();
};

namespace {
// Environment names through which refusedToAnotherUser hands the device path and the expected
// fault to the copy of this program it starts as another user.
const char *const ProbePath = "KX20_PROBE_PATH";
const char *const ProbeFault = "KX20_PROBE_FAULT";
} // namespace

// Traced for the third row: entry 1 holds a path of its own, so the three system devices, sorted
// by name, take the free numbers 2, 3 and 4. In the second row /dev/ttyUSB0 already has entry 3
// and is not numbered again, so the other two take 1 and 2.
void TestQtSio::portMapNumbering_data()
{
    QTest::addColumn<PortPaths>("entries");
    QTest::addColumn<bool>("autoNumber");
    QTest::addColumn<QStringList>("system");
    QTest::addColumn<PortPaths>("expected");

    const QStringList system = { "/dev/ttyUSB0", "/dev/ttyS0", "/dev/ttyACM0" };
    QTest::newRow("system devices only, sorted by name")
        << PortPaths{} << true << system
        << PortPaths{ { 1, "/dev/ttyACM0" }, { 2, "/dev/ttyS0" }, { 3, "/dev/ttyUSB0" } };
    QTest::newRow("an entry takes its number and its device")
        << PortPaths{ { 3, "/dev/ttyUSB0" } } << true << system
        << PortPaths{ { 1, "/dev/ttyACM0" }, { 2, "/dev/ttyS0" }, { 3, "/dev/ttyUSB0" } };
    QTest::newRow("free numbers are filled around entries")
        << PortPaths{ { 1, "/tmp/kx20-com1" } } << true << system
        << PortPaths{ { 1, "/tmp/kx20-com1" },
                      { 2, "/dev/ttyACM0" },
                      { 3, "/dev/ttyS0" },
                      { 4, "/dev/ttyUSB0" } };
    QTest::newRow("automatic numbering off") << PortPaths{ { 5, "/tmp/kx20-com5" } } << false
                                             << system << PortPaths{ { 5, "/tmp/kx20-com5" } };
    // 0 and 101 fall outside the range, a blank path is dropped, and with automatic numbering off
    // the system devices add nothing, so the map is empty.
    QTest::newRow("numbers outside 1..100 and empty paths are ignored")
        << PortPaths{ { 0, "/dev/x" }, { 101, "/dev/y" }, { 7, "  " } } << false << system
        << PortPaths{};
}

void TestQtSio::portMapNumbering()
{
    QFETCH(PortPaths, entries);
    QFETCH(bool, autoNumber);
    QFETCH(QStringList, system);
    QFETCH(PortPaths, expected);
    const PortMap map = PortMap::build(entries, autoNumber, system);
    QCOMPARE(map.paths(), expected);
    // No row reaches number 99, so an unmapped number must read as an empty path.
    QCOMPARE(map.path(99), QString());
}

// The key prefix is matched without regard to case (com12 counts), a key with no number after it
// is dropped, and AutoNumber false keeps the machine's own devices out of the result.
void TestQtSio::portMapFromSettings()
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath("kx20tool.ini"), QSettings::IniFormat);
    settings.setValue("Ports/COM3", "/tmp/kx20-com3");
    settings.setValue("Ports/com12", "/tmp/kx20-com12");
    settings.setValue("Ports/COMx", "/tmp/garbage");
    settings.setValue("Ports/AutoNumber", "false");
    const PortMap map = PortMap::fromSettings(settings);
    QCOMPARE(map.paths(), (PortPaths{ { 3, "/tmp/kx20-com3" }, { 12, "/tmp/kx20-com12" } }));
}

// Rows of the file's raw text: an unquoted value is trimmed and kept with its commas and
// semicolons, a quoted one keeps its blanks, backslash escapes and a doubled leading @ are undone,
// and an unclosed quote or text after the closing quote gives no path.
void TestQtSio::portMapValuesAsWritten_data()
{
    QTest::addColumn<QByteArray>("value"); // the text after "COM3=" in the file
    QTest::addColumn<QString>("path"); // empty: no path, the number names no device

    QTest::newRow("plain") << QByteArray("/dev/ttyUSB3") << "/dev/ttyUSB3";
    QTest::newRow("comma") << QByteArray("/tmp/a,b") << "/tmp/a,b";
    QTest::newRow("semicolon") << QByteArray("/tmp/a;b") << "/tmp/a;b";
    QTest::newRow("quote inside") << QByteArray("/tmp/a\"b") << "/tmp/a\"b";
    QTest::newRow("backslash") << QByteArray("/tmp/a\\b") << "/tmp/a\\b";
    QTest::newRow("Windows path") << QByteArray("C:\\dev\\x") << "C:\\dev\\x";
    QTest::newRow("inner spaces") << QByteArray("/tmp/my port") << "/tmp/my port";
    QTest::newRow("blanks around are not the path") << QByteArray("  /tmp/x \t") << "/tmp/x";
    QTest::newRow("UTF-8") << QByteArray("/tmp/串口") << "/tmp/串口";
    QTest::newRow("quoted, comma and semicolon") << QByteArray("\"/tmp/a,b;c\"") << "/tmp/a,b;c";
    QTest::newRow("quoted, blanks kept") << QByteArray("\" /tmp/x \"") << " /tmp/x ";
    QTest::newRow("quoted, escaped quote and backslash")
        << QByteArray("\"/tmp/a\\\"b\\\\c\"") << "/tmp/a\"b\\c";
    QTest::newRow("unquoted escapes as QSettings writes them")
        << QByteArray("/tmp/a\\\"b\\\\c") << "/tmp/a\"b\\c";
    QTest::newRow("leading @ as QSettings writes it") << QByteArray("@@x") << "@x";
    QTest::newRow("empty") << QByteArray("") << "";
    QTest::newRow("blank") << QByteArray("   ") << "";
    QTest::newRow("empty quotes") << QByteArray("\"\"") << "";
    QTest::newRow("quote never closed") << QByteArray("\"/tmp/a,b") << "";
    QTest::newRow("text after the closing quote") << QByteArray("\"/tmp/a\" x") << "";
}

void TestQtSio::portMapValuesAsWritten()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, path);
    // The value sits among things the parser must pass over: a \r\n line end after the header, a
    // comment line, and a COM5 key in another section, which must not become entry 5.
    const QByteArray text = "[Config]\nComPort=2\n[Ports]\r\nCOM3=" + value
        + "\nCOM4=/tmp/four\n; a comment\nAutoNumber=false\n[Other]\nCOM5=/tmp/not-a-port\n";
    QTemporaryDir dir;
    QFile file(dir.filePath("kx20tool.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();

    QSettings settings(file.fileName(), QSettings::IniFormat);
    const PortMap fixed = PortMap::fromSettings(settings);
    QCOMPARE(fixed.path(3), path);
    QCOMPARE(fixed.path(4), QStringLiteral("/tmp/four"));
    QCOMPARE(fixed.path(5), QString());

    // With automatic numbering a number whose value is no path stays without a device.
    QString autoText;
    const QStringList system{ "/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2" };
    // Traced: entries 3 and 4 are fixed (3 possibly with no path), so the three system devices
    // take the free numbers 1, 2 and 5, and ttyUSB2 lands on 5; number 3 is never handed a system
    // device even when its value is no path.
    const PortMap automatic = PortMap::build(PortMap::portEntries(text, &autoText), true, system);
    // portEntries reports the file's own AutoNumber text even though build is then told to number
    // automatically.
    QCOMPARE(autoText, QStringLiteral("false"));
    QCOMPARE(automatic.path(3), path);
    QVERIFY(!system.contains(automatic.path(3)));
    QCOMPARE(automatic.path(5), QStringLiteral("/dev/ttyUSB2"));
}

void TestQtSio::portMapValuesSurviveQSettings_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("comma") << "/tmp/a,b";
    QTest::newRow("semicolon") << "/tmp/a;b";
    QTest::newRow("quote") << "/tmp/a\"b";
    QTest::newRow("backslash") << "/tmp/a\\b";
    QTest::newRow("two backslashes") << "\\\\.\\COM10";
    QTest::newRow("spaces") << "/tmp/my port";
    QTest::newRow("leading and trailing blanks") << " /tmp/x ";
    QTest::newRow("equals and hash") << "/tmp/a=b#c";
    QTest::newRow("leading @") << "@x";
    QTest::newRow("UTF-8") << "/tmp/串口";
}

void TestQtSio::portMapValuesSurviveQSettings()
{
    // The tool saves its other settings through QSettings, which writes the whole file again in
    // its own way: a path must read the same after that.
    QFETCH(QString, path);
    QTemporaryDir dir;
    const QString name = dir.filePath("kx20tool.ini");
    {
        QSettings settings(name, QSettings::IniFormat);
        // Written through QSettings, so the stored text is in QSettings' own escaping; the rows
        // include characters that escaping changes, such as a comma, a quote, a leading @ and
        // backslashes.
        settings.setValue("Ports/COM3", path);
        settings.setValue("Ports/AutoNumber", "false");
    }
    {
        QSettings settings(name, QSettings::IniFormat);
        settings.setValue("Config/ComPort", 4);
    }
    QSettings settings(name, QSettings::IniFormat);
    QCOMPARE(PortMap::fromSettings(settings).path(3), path);
}

// rewritten is the count protectEntries must return: 1 where an unquoted comma or semicolon would
// change the value's meaning to QSettings, 0 where the value already reads the same.
void TestQtSio::handWrittenValuesSurviveTheToolsSaves_data()
{
    QTest::addColumn<QByteArray>("written"); // the value as a technician typed it
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("rewritten");
    QTest::newRow("comma") << QByteArray("/tmp/a,b") << "/tmp/a,b" << 1;
    QTest::newRow("semicolon") << QByteArray("/tmp/c;d") << "/tmp/c;d" << 1;
    QTest::newRow("comma and blank") << QByteArray("/tmp/e, f") << "/tmp/e, f" << 1;
    QTest::newRow("plain path: left as written")
        << QByteArray("/dev/ttyUSB0") << "/dev/ttyUSB0" << 0;
    QTest::newRow("quoted comma: left as written") << QByteArray("\"/tmp/g,h\"") << "/tmp/g,h" << 0;
}

void TestQtSio::handWrittenValuesSurviveTheToolsSaves()
{
    // QSettings would read "/tmp/a,b" as a list and "/tmp/c;d" as "/tmp/c", and write them back
    // so at its next save: the program start rewrites such values first, and saves keep them.
    QFETCH(QByteArray, written);
    QFETCH(QString, path);
    QFETCH(int, rewritten);
    QTemporaryDir dir;
    const QString name = dir.filePath("kx20tool.ini");
    {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Ports]\nCOM3=" + written + "\nAutoNumber=false\n");
    }
    {
        QSettings settings(name, QSettings::IniFormat);
        QCOMPARE(PortMap::protectEntries(settings), rewritten);
    }
    {
        QSettings settings(name, QSettings::IniFormat);
        settings.setValue("Config/ComPort", 4);
    }
    QSettings settings(name, QSettings::IniFormat);
    QCOMPARE(PortMap::fromSettings(settings).path(3), path);
    QCOMPARE(settings.value("Ports/COM3").toString(), path);
}

// A symbolic link to the slave is the configured path, so an open follows a link to a terminal.
// Rate codes are sio_ioctl's second argument: 5 gives 300 bit/s and 12 gives 9600, as the asserted
// speeds show, and 99 is refused.
void TestQtSio::ptyOpenSetRateWriteRead()
{
    PtyPair pty;
    QVERIFY(pty.master >= 0);
    QTemporaryDir dir;
    const QString link = dir.filePath("kx20-com1");
    QVERIFY(QFile::link(pty.slavePath, link));
    PortMap map;
    map.setPath(1, link);
    QtSio sio(map);

    // Number 2 has no entry in the map, so it is refused as a bad port.
    QCOMPARE(sio.sio_open(2), int(QtSio::BadPort));
    QCOMPARE(sio.sio_open(1), 0);
    QCOMPARE(sio.sio_ioctl(1, 5, SioMode::Bit8), 0); // 300 bit/s
    QCOMPARE(sio.sio_getbaud(1), 300L);
    QCOMPARE(pty.slaveSpeed(), speed_t(B300));
    QCOMPARE(sio.sio_ioctl(1, 12, SioMode::Bit8 | SioMode::Stop2), 0);
    QCOMPARE(pty.slaveSpeed(), speed_t(B9600));
    QCOMPARE(sio.sio_ioctl(1, 99, SioMode::Bit8), int(QtSio::BadParameter));

    const QByteArray request = QByteArray::fromHex("0103002800010402");
    QCOMPARE(sio.sio_SetWriteTimeouts(1, 512), 0);
    QCOMPARE(sio.sio_write(1, request.constData(), int(request.size())), int(request.size()));
    QCOMPARE(pty.readMaster(int(request.size())), request);

    const QByteArray reply = QByteArray::fromHex("01030200EBF80B");
    QCOMPARE(::write(pty.master, reply.constData(), size_t(reply.size())), ssize_t(reply.size()));
    QByteArray got;
    char buf[1024];
    // Each retry appends what one sio_read returned; qMax(0, ...) turns a negative result into an
    // empty append, so an error code is never used as a length.
    QTRY_VERIFY_WITH_TIMEOUT((got += QByteArray(buf, qMax(0, sio.sio_read(1, buf, sizeof buf))),
                              got.size() >= reply.size()),
                             3000);
    QCOMPARE(got, reply);
    QCOMPARE(sio.sio_close(1), 0);
    QCOMPARE(sio.sio_read(1, buf, sizeof buf), int(QtSio::NotOpen));
}

void TestQtSio::ptyOpensAtAnyParity_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("none") << (SioMode::Bit8 | SioMode::ParityNone);
    QTest::newRow("odd") << (SioMode::Bit8 | SioMode::ParityOdd);
    QTest::newRow("even") << (SioMode::Bit8 | SioMode::ParityEven);
    QTest::newRow("even, two stop bits") << (SioMode::Bit8 | SioMode::ParityEven | SioMode::Stop2);
}

// Only the stop-bit flag is checked in the driver's settings; the row passes when the open, the
// mode change and the DTR and RTS calls all return 0 at the given parity.
void TestQtSio::ptyOpensAtAnyParity()
{
    QFETCH(int, mode);
    PtyPair pty;
    PortMap map;
    map.setPath(1, pty.slavePath);
    QtSio sio(map);
    QCOMPARE(sio.sio_open(1), 0);
    QCOMPARE(sio.sio_ioctl(1, 12, mode), 0);
    termios tio{};
    tcgetattr(pty.master, &tio);
    QCOMPARE(bool(tio.c_cflag & CSTOPB), bool(mode & SioMode::Stop2));
    QCOMPARE(sio.sio_DTR(1, 1), 0);
    QCOMPARE(sio.sio_RTS(1, 1), 0);
}

// One row per rate code from 0 up to SioBaud::Count - 1, named by rateOf(code).
void TestQtSio::ptyTakesEveryRateAsTheDriverHoldsIt_data()
{
    QTest::addColumn<int>("code");
    for (int code = 0; code < SioBaud::Count; ++code)
        QTest::addRow("%d bit/s", SioBaud::rateOf(code)) << code;
}

// The rate the driver holds on the master must equal rateOf(code), and sio_getbaud must report
// that same number.
void TestQtSio::ptyTakesEveryRateAsTheDriverHoldsIt()
{
    QFETCH(int, code);
    PtyPair pty;
    PortMap map;
    map.setPath(1, pty.slavePath);
    QtSio sio(map);
    QCOMPARE(sio.sio_open(1), 0);
    QCOMPARE(sio.sio_ioctl(1, code, SioMode::Bit8), 0);
    QCOMPARE(driverRate(pty.master), SioBaud::rateOf(code));
    QCOMPARE(sio.sio_getbaud(1), long(SioBaud::rateOf(code)));
}

namespace {
// Returns the VmRSS value in KiB from /proc/self/status, or 0 when the file or the line is
// missing. Traced: the line VmRSS:   12345 kB loses its six-character tag, is trimmed to 12345 kB
// and split at the space, giving 12345.
qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}
} // namespace

void TestQtSio::floodIsBoundedAndTheLinkHearsRightAfter()
{
    // A device that sends far faster than the link takes bytes (1 KiB a 50 ms poll): 32 MiB as
    // fast as the pty carries them, while the link polls as its timer would.
    PtyPair pty;
    QVERIFY(pty.master >= 0);
    PortMap map;
    map.setPath(1, pty.slavePath);
    QtSio sio(map);
    FakeTickCounter clock;
    // A fake clock and explicit oTimer_Timer calls drive the link, so time advances only when the
    // test says.
    cComm comm(sio, clock);
    QCOMPARE(comm.OpenComm(1, 115200, 0, 0), int(cComm::Opened));
    QList<QByteArray> frames;
    qint64 taken = 0;
    // Each frame the link hands out is kept and its size summed, for the accounting check at the
    // end.
    connect(&comm, &cComm::OnComm, this, [&]() {
        frames << comm.GetData();
        taken += frames.last().size();
    });

    // 32 << 20 is 33554432 bytes, written in 64 KiB blocks.
    constexpr qint64 FloodBytes = qint64(32) << 20;
    // Shared between the writer thread and the polling loop, hence atomic.
    std::atomic<qint64> sent{ 0 };
    // A separate thread floods the master while this thread polls; when the pty's buffer is full
    // the non-blocking write fails and the writer waits 50 µs before trying again.
    std::thread flood([&]() {
        const QByteArray junk(65536, char(0x5A));
        while (sent < FloodBytes) {
            const size_t want = size_t(qMin<qint64>(junk.size(), FloodBytes - sent));
            const ssize_t n = ::write(pty.master, junk.constData(), want);
            if (n > 0)
                sent += n;
            else
                QThread::usleep(50);
        }
    });
    const qint64 before = residentKiB();
    qint64 peak = before;
    QDeadlineTimer deadline(60000);
    // Each poll moves the fake clock 10 ms and runs the timer once; resident memory is sampled
    // only on every 64th poll, keeping /proc reads rare. The 60 s deadline ends the loop if the
    // flood stalls.
    for (int poll = 0; sent < FloodBytes && !deadline.hasExpired(); ++poll) {
        clock.advance(10);
        comm.oTimer_Timer();
        if (poll % 64 == 0)
            peak = qMax(peak, residentKiB());
    }
    flood.join();
    QCOMPARE(sent.load(), FloodBytes);
    peak = qMax(peak, residentKiB());
    // The library holds at most ReadBufferSize; allow for the allocator and the test itself.
    // (Under AddressSanitizer the freed chunks stay in quarantine: only the frame check counts.)
    QVERIFY2(
        !ResidentMemoryIsMeaningful || peak - before < 8 * 1024,
        qPrintable(
            QStringLiteral("resident %1 KiB before, %2 KiB at the peak").arg(before).arg(peak)));

    // The flood has ended. A reply that comes one reply time (300 ms) later is a frame of its own.
    const QByteArray reply = QByteArray::fromHex("01030200EBF80B");
    // Six steps of 50 ms with a timer call each let whatever frame the flood left open be closed
    // and handed out before the reply; frames is then cleared, so only the reply can be the first
    // frame.
    for (int t = 0; t < 300; t += 50) {
        clock.advance(50);
        comm.oTimer_Timer();
    }
    frames.clear();
    QCOMPARE(::write(pty.master, reply.constData(), size_t(reply.size())), ssize_t(reply.size()));
    // Each pass moves the clock 50 ms, then retries the timer until reply bytes are held or a
    // frame has come; passes stop at 300 ms or once a frame is out.
    for (int t = 0; t < 300 && frames.isEmpty(); t += 50) {
        clock.advance(50);
        QTRY_VERIFY_WITH_TIMEOUT((comm.oTimer_Timer(), comm.DataLen() > 0 || !frames.isEmpty()),
                                 3000);
    }
    QCOMPARE(frames.value(0).toHex(' '), reply.toHex(' '));

    // Every byte is accounted for: handed out in a frame or counted as dropped.
    QCOMPARE(taken + comm.DroppedBytes(), FloodBytes + reply.size());
    // More than half of the 32 MiB must have been dropped, so the limit on what the link takes was
    // really reached.
    QVERIFY(comm.DroppedBytes() > FloodBytes / 2);
    qInfo("flood of %lld MiB: resident %lld -> peak %lld KiB, %lld bytes dropped", FloodBytes >> 20,
          before, peak, comm.DroppedBytes());
}

// Number 4 maps to the slave, opened at 19200 bit/s, which the driver's settings must show.
void TestQtSio::linkOverPty()
{
    PtyPair pty;
    PortMap map;
    map.setPath(4, pty.slavePath);
    QtSio sio(map);
    FakeTickCounter clock;
    QTimer timer;
    cComm comm(sio, clock);
    comm.InitObject(&timer);
    QCOMPARE(comm.OpenComm(4, 19200, 1, 2), int(cComm::Opened));
    QCOMPARE(pty.slaveSpeed(), speed_t(B19200));

    comm.SendData(QByteArray::fromHex("0103002800010402"));
    QCOMPARE(pty.readMaster(8), QByteArray::fromHex("0103002800010402"));

    QSignalSpy frames(&comm, &cComm::OnComm);
    const QByteArray reply = QByteArray::fromHex("01030200EBF80B");
    QCOMPARE(::write(pty.master, reply.constData(), size_t(reply.size())), ssize_t(reply.size()));
    // This loop only gathers: it waits until all seven reply bytes are held, and the frame is
    // checked after the clock moves by FrameEndSilence.
    QTRY_VERIFY_WITH_TIMEOUT((comm.oTimer_Timer(), comm.DataLen() == reply.size()), 3000);
    clock.advance(cComm::FrameEndSilence.count());
    comm.oTimer_Timer();
    QCOMPARE(frames.count(), 1);
    QCOMPARE(comm.GetData(), reply);
    comm.CloseComm();

    // After CloseComm the port list still finds number 4, since the pty is still there, and
    // returns the count of numbers found.
    QList<int> ports;
    QCOMPARE(comm.GetComPortList(ports), 1);
    QCOMPARE(ports.first(), 4);
}

// A plain file, a missing path and a folder are each mapped to a number, and each open must give a
// nonzero result.
void TestQtSio::notASerialDevice()
{
    QTemporaryDir dir;
    QFile plain(dir.filePath("notes.txt"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.write("hello");
    plain.close();
    PortMap map;
    map.setPath(1, plain.fileName());
    map.setPath(2, dir.filePath("missing"));
    map.setPath(3, dir.path());
    QtSio sio(map);
    QVERIFY(sio.sio_open(1) != 0);
    QVERIFY(sio.sio_open(2) != 0);
    QVERIFY(sio.sio_open(3) != 0);
}

// Traced: ttyACM9 comes before ttyS0 because A and S differ before any digit; ttyS1 and ttyS01
// have equal values, so the one with fewer digits is first; the twenty-digit row needs numbers
// ordered by value beyond any integer type's range.
void TestQtSio::naturalOrder_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("number by value") << "/dev/ttyUSB2"
                                     << "/dev/ttyUSB10";
    QTest::newRow("name before number") << "/dev/ttyACM9"
                                        << "/dev/ttyS0";
    QTest::newRow("prefix first") << "/dev/ttyS"
                                  << "/dev/ttyS0";
    QTest::newRow("equal values, fewer zeros first") << "/dev/ttyS1"
                                                     << "/dev/ttyS01";
    QTest::newRow("numbers beyond any int") << "/dev/ttyX99999999999999999998"
                                            << "/dev/ttyX99999999999999999999";
    QTest::newRow("second number decides") << "/dev/ttyA1B2"
                                           << "/dev/ttyA1B10";
}

// Per row, naturalLess must be irreflexive and one-way, as sorting requires of a less-than.
void TestQtSio::naturalOrder()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QVERIFY(PortMap::naturalLess(first, second));
    QVERIFY(!PortMap::naturalLess(second, first));
    QVERIFY(!PortMap::naturalLess(first, first));
}

// Which numbers count as there without an open: the system's listed devices (Windows writes
// \\.\COMn for the map's COMn), entries whose path exists; never a COMn the system does not
// list, whatever a file of that name in the working folder says.
void TestQtSio::presentPorts()
{
    // Entry 2 is a file that exists, entry 3 a path that does not, and entries 5 and 6 are COM
    // names, 6 also the name of a file created in the working folder.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("kx20-com2"));
    QFile(file).open(QIODevice::WriteOnly);
    const QString cwd = QDir::currentPath();
    // The working folder becomes the scratch folder so COM6 exists as a relative file; the guard
    // below restores the old one on every exit from the test.
    QVERIFY(QDir::setCurrent(dir.path()));
    QFile(QStringLiteral("COM6")).open(QIODevice::WriteOnly);
    const auto back = qScopeGuard([&cwd] { QDir::setCurrent(cwd); });
    const QMap<int, QString> entries{ { 2, file },
                                      { 3, dir.filePath(QStringLiteral("gone")) },
                                      { 5, QStringLiteral("COM5") },
                                      { 6, QStringLiteral("COM6") } };
    const PortMap map = PortMap::build(entries, true, { QStringLiteral("/dev/ttyUSB0") });
    QCOMPARE(map.path(1), QStringLiteral("/dev/ttyUSB0"));
    // Traced: 1 is the listed ttyUSB0, 2 exists, 5 is listed in its prefixed form; 3 is gone and
    // 6, though a file named COM6 exists, is not listed.
    QCOMPARE(map.presentPorts({ QStringLiteral("/dev/ttyUSB0"), QStringLiteral("\\\\.\\COM5") }),
             (QList<int>{ 1, 2, 5 }));
    // Unplugged: the number keeps its device but is not there.
    QCOMPARE(map.presentPorts({}), (QList<int>{ 2 }));
}

void TestQtSio::refreshKeepsNumbers()
{
    QTemporaryDir dir;
    // A by-id entry whose adapter is plugged in only later.
    const QString byId = dir.filePath("usb-FTDI_FT232R_A1B2C3-if00-port0");
    const QString adapter = dir.filePath("ttyUSB7");
    // Automatic numbering puts the system devices in natural order after entry 1, so ttyUSB2 takes
    // 2 and ttyUSB10 takes 3; entry 1's path does not exist yet.
    PortMap map = PortMap::build({ { 1, byId } }, true, { "/dev/ttyUSB10", "/dev/ttyUSB2" });
    QCOMPARE(map.paths(),
             (PortPaths{ { 1, byId }, { 2, "/dev/ttyUSB2" }, { 3, "/dev/ttyUSB10" } }));

    // ttyUSB2 is pulled, two adapters come: the numbers given stay, the new ones take the next.
    QFile device(adapter);
    QVERIFY(device.open(QIODevice::WriteOnly));
    // Entry 1's path becomes a link to the new adapter's file; in the listing that follows, the
    // adapter is not numbered again, as the expected map of four shows.
    QVERIFY(QFile::link(adapter, byId));
    // ttyUSB2 is missing from this listing yet keeps number 2, while ttyACM0 is new and takes 4,
    // the next free number.
    map.refresh({ "/dev/ttyUSB10", "/dev/ttyACM0", adapter });
    QCOMPARE(
        map.paths(),
        (PortPaths{
            { 1, byId }, { 2, "/dev/ttyUSB2" }, { 3, "/dev/ttyUSB10" }, { 4, "/dev/ttyACM0" } }));
    // ttyUSB2 comes back under its own number.
    map.refresh({ "/dev/ttyUSB2", "/dev/ttyUSB10", "/dev/ttyACM0", adapter });
    QCOMPARE(map.paths().size(), 4);
    QCOMPARE(map.path(2), QStringLiteral("/dev/ttyUSB2"));

    // With automatic numbering off, a refresh adds no system device.
    PortMap fixed = PortMap::build({ { 5, "/tmp/kx20-com5" } }, false, {});
    fixed.refresh({ "/dev/ttyUSB0" });
    QCOMPARE(fixed.paths(), (PortPaths{ { 5, "/tmp/kx20-com5" } }));
}

// Relative entries are resolved in the scratch folder and absolute ones used as they stand;
// /dev/null is a character device that is not a terminal.
void TestQtSio::openFaultReasons_data()
{
    QTest::addColumn<QString>("entry"); // relative to a scratch folder; "-" for no entry
    QTest::addColumn<SioOpenFault>("fault");
    QTest::newRow("no device named") << "-" << SioOpenFault::NotFound;
    QTest::newRow("missing path") << "missing" << SioOpenFault::NotFound;
    QTest::newRow("plain file") << "notes.txt" << SioOpenFault::NotSerial;
    QTest::newRow("folder") << "." << SioOpenFault::NotSerial;
    QTest::newRow("character device that is no terminal") << "/dev/null" << SioOpenFault::NotSerial;
}

void TestQtSio::openFaultReasons()
{
    QFETCH(QString, entry);
    QFETCH(SioOpenFault, fault);
    QTemporaryDir dir;
    QFile plain(dir.filePath("notes.txt"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString path = entry == "-" ? QString()
        : entry.startsWith('/')       ? entry
                                      : QDir::cleanPath(dir.filePath(entry));
    PortMap map;
    if (!path.isEmpty())
        map.setPath(1, path);
    QtSio sio(map);
    // Before any open the number reports no fault.
    QCOMPARE(sio.sio_openError(1).fault, SioOpenFault::None);
    QVERIFY(sio.sio_open(1) != 0);
    // Closing the port that did not open keeps the reason: the port list closes every number.
    sio.sio_close(1);
    const SioOpenError error = sio.sio_openError(1);
    QCOMPARE(error.fault, fault);
    QCOMPARE(error.device, path);
    // A detail is expected exactly when a path was tried.
    QCOMPARE(error.detail.isEmpty(), path.isEmpty());
}

void TestQtSio::busyByLockFile()
{
    // Another Qt program's lock file (QSerialPort writes one per port: PID, program, host) naming
    // a live process: the port is busy, and the process is named.
    PtyPair pty;
    QVERIFY(!pty.slavePath.isEmpty());
    QProcess holder;
    holder.start(QStringLiteral("sleep"), { QStringLiteral("30") });
    QVERIFY(holder.waitForStarted());
    QString name = pty.slavePath;
    // Traced: /dev/pts/3 loses its first five characters, /dev/, and its slash becomes an
    // underscore, giving the lock name LCK..pts_3.
    name.remove(0, 5).replace('/', '_');
    QFile lock(QStringLiteral("/run/lock/LCK..") + name);
    if (!lock.open(QIODevice::WriteOnly))
        QSKIP("/run/lock is not writable here");
    const qint64 pid = holder.processId();
    // One line each for the PID of the running sleep, a program name and the host.
    lock.write(QByteArray::number(pid) + "\nsleep\n" + QSysInfo::machineHostName().toUtf8() + '\n');
    lock.close();

    PortMap map;
    map.setPath(1, pty.slavePath);
    QtSio sio(map);
    QVERIFY(sio.sio_open(1) != 0);
    const SioOpenError error = sio.sio_openError(1);
    // The lock and the holder are cleaned up before the checks, so a failing check leaves neither
    // behind.
    lock.remove();
    holder.kill();
    holder.waitForFinished();
    QCOMPARE(error.fault, SioOpenFault::Busy);
    QCOMPARE(error.holder, QStringLiteral("PID %1 (sleep)").arg(pid));

    // Once the holder is gone the lock is stale and the port opens again.
    QCOMPARE(sio.sio_open(1), 0);
    QCOMPARE(sio.sio_openError(1).fault, SioOpenFault::None);
}

// Each of the five formats is tried with its holder running and after it has ended, ten rows in
// all.
void TestQtSio::lockFilesOfEveryFormatAreRespected_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("qtName"); // LCK..pts_3 as QSerialPort names it, else UUCP's LCK..3
    QTest::addColumn<bool>("alive");
    const struct
    {
        const char *name;
        const char *format;
        bool qtName;
    } kinds[] = {
        { "Qt's format, another program's name", "qt", true },
        { "pid name user, another program's name", "uucp", false },
        { "plain %10d", "plain", false },
        { "plain %10d under Qt's name", "plain", true },
        { "binary int", "binary", false },
    };
    for (const auto &k : kinds) {
        QTest::addRow("%s, holder running", k.name) << k.format << k.qtName << true;
        QTest::addRow("%s, holder gone", k.name) << k.format << k.qtName << false;
    }
}

// A lock another program left names its holder in one of several formats. While that process
// runs the port is busy and the lock stays where it is, whatever QSerialPort makes of its text;
// once it is gone the lock is stale and the port opens.
void TestQtSio::lockFilesOfEveryFormatAreRespected()
{
    QFETCH(QString, format);
    QFETCH(bool, qtName);
    QFETCH(bool, alive);
    QString lockDir;
    // Uses the first of the two lock folders that exists and is writable by this process.
    for (const QString &dir : { QStringLiteral("/run/lock"), QStringLiteral("/var/lock") }) {
        if (QFileInfo(dir).isDir() && ::access(QFile::encodeName(dir).constData(), W_OK) == 0) {
            lockDir = dir;
            break;
        }
    }
    if (lockDir.isEmpty())
        QSKIP("neither /run/lock nor /var/lock is writable here (the suite runs as root in CI)");

    PtyPair pty;
    QVERIFY(!pty.slavePath.isEmpty());
    QProcess holder;
    holder.start(QStringLiteral("sleep"), { QStringLiteral("30") });
    QVERIFY(holder.waitForStarted());
    const qint64 pid = holder.processId();
    const auto stopHolder = qScopeGuard([&holder] {
        holder.kill();
        holder.waitForFinished();
    });
    // For the rows whose holder is gone it is ended before the lock is written, so the lock names
    // a PID whose process has finished.
    if (!alive) {
        holder.kill();
        QVERIFY(holder.waitForFinished());
    }

    QString name = pty.slavePath;
    // Traced: /dev/pts/3 gives pts_3 in Qt's form and 3, the file name, in the other.
    name = qtName ? name.remove(0, 5).replace('/', '_') : QFileInfo(name).fileName();
    const QString lockPath = lockDir + QStringLiteral("/LCK..") + name;
    QByteArray text;
    // Each format records sleep's PID next to another program's name, so the expected holder text,
    // which says sleep, must come from the running process and not from the lock's text.
    if (format == QLatin1String("qt"))
        text
            = QByteArray::number(pid) + "\nminicom\n" + QSysInfo::machineHostName().toUtf8() + '\n';
    else if (format == QLatin1String("uucp"))
        text = QByteArray::number(pid) + " minicom root\n";
    else if (format == QLatin1String("plain"))
        text = QByteArray::number(pid).rightJustified(10, ' ') + '\n';
    else
        text = QByteArray::fromRawData(reinterpret_cast<const char *>(&pid), sizeof(int));
    {
        QFile lock(lockPath);
        // NewOnly makes the open fail if a lock of that name already exists, so none is
        // overwritten.
        QVERIFY2(lock.open(QIODevice::WriteOnly | QIODevice::NewOnly), qPrintable(lockPath));
        lock.write(text);
    }
    // Removes the lock on every exit, after the checks below have read it.
    const auto removeLock = qScopeGuard([&lockPath] { QFile::remove(lockPath); });

    PortMap map;
    map.setPath(1, pty.slavePath);
    QtSio sio(map);
    const int opened = sio.sio_open(1);
    const SioOpenError error = sio.sio_openError(1);
    if (alive) {
        QVERIFY(opened != 0);
        QCOMPARE(error.fault, SioOpenFault::Busy);
        QCOMPARE(error.holder, QStringLiteral("PID %1 (sleep)").arg(pid));
        // The lock must still hold exactly what was written: the refused open neither deletes nor
        // rewrites a live holder's lock.
        QFile lock(lockPath);
        QVERIFY2(lock.open(QIODevice::ReadOnly), "the holder's lock file was deleted");
        QCOMPARE(lock.readAll(), text);
    } else {
        QCOMPARE(opened, 0);
        QCOMPARE(error.fault, SioOpenFault::None);
        sio.sio_close(1);
    }
}

// Two ways another user is refused: permission bits 0600 must give PermissionDenied, and with mode
// 0666 an exclusive open held by this process must give Busy.
void TestQtSio::refusedToAnotherUser_data()
{
    QTest::addColumn<bool>("exclusive");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("fault");
    QTest::newRow("device readable by its owner only") << false << 0600 << "PermissionDenied";
    QTest::newRow("held with an exclusive open") << true << 0666 << "Busy";
}

// The open is tried by this test program itself run as "nobody" (refusedAsAnotherUser), since
// root passes both permission bits and exclusive opens.
void TestQtSio::refusedToAnotherUser()
{
    QFETCH(bool, exclusive);
    QFETCH(int, mode);
    QFETCH(QString, fault);
    PtyPair pty;
    QVERIFY(!pty.slavePath.isEmpty());
    const QByteArray slave = QFile::encodeName(pty.slavePath);
    QVERIFY(::chmod(slave.constData(), static_cast<mode_t>(mode)) == 0);
    int held = -1;
    if (exclusive) {
        // TIOCEXCL makes further opens of the terminal fail with EBUSY except for root, while held
        // stays open until the probe has finished.
        held = ::open(slave.constData(), O_RDWR | O_NOCTTY);
        QVERIFY(held >= 0);
        QVERIFY(::ioctl(held, TIOCEXCL) == 0);
    }
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(ProbePath, pty.slavePath);
    env.insert(ProbeFault, fault);
    probe.setProcessEnvironment(env);
    const QStringList self{ QCoreApplication::applicationFilePath(),
                            QStringLiteral("refusedAsAnotherUser") };
    // As root the probe runs through setpriv as nobody with no supplementary groups; otherwise it
    // is started as this same user.
    if (::geteuid() == 0)
        probe.start(QStringLiteral("setpriv"),
                    QStringList{ "--reuid=nobody", "--regid=nogroup", "--clear-groups" } + self);
    else
        probe.start(self.first(), self.mid(1));
    QVERIFY(probe.waitForFinished(30000));
    if (held >= 0)
        ::close(held);
    const QString out = QString::fromLocal8Bit(probe.readAllStandardOutput());
    // Output containing SKIP or an exit code of 127 counts as the probe not having run, and the
    // test is skipped with the end of the output.
    if (out.contains(QLatin1String("SKIP")) || probe.exitCode() == 127)
        QSKIP(qPrintable(QStringLiteral("cannot run as another user: ") + out.right(200)));
    // Any other exit that is not a normal 0 is a failure, reported with the probe's output and
    // error text.
    QVERIFY2(probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0,
             qPrintable(out + QString::fromLocal8Bit(probe.readAllStandardError())));
}

// Skipped unless started by refusedToAnotherUser with the probe's environment set; the open must
// fail, name the device, give a detail and match the expected fault.
void TestQtSio::refusedAsAnotherUser()
{
    const QString path = qEnvironmentVariable(ProbePath);
    if (path.isEmpty())
        QSKIP("run by refusedToAnotherUser");
    PortMap map;
    map.setPath(1, path);
    QtSio sio(map);
    QVERIFY(sio.sio_open(1) != 0);
    const SioOpenError error = sio.sio_openError(1);
    const QString expected = qEnvironmentVariable(ProbeFault);
    QCOMPARE(error.device, path);
    QVERIFY(!error.detail.isEmpty());
    if (expected == QLatin1String("Busy"))
        QCOMPARE(error.fault, SioOpenFault::Busy);
    else
        QCOMPARE(error.fault, SioOpenFault::PermissionDenied);
}

void TestQtSio::simLinkLeavesAndRejoins()
{
    // kx20-sim stopped and started again on the same link: the number keeps naming the link, the
    // port list loses it while it is gone and has it again after.
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("kx20-com1"));
    PortMap map;
    map.setPath(2, link);
    QtSio sio(map);
    FakeTickCounter clock;
    cComm comm(sio, clock);
    QList<int> ports;
    {
        // waitReady must succeed before the list is asked; the simulator belongs to this block,
        // and the checks after it expect the link to be gone.
        SimProcess sim({}, link);
        QVERIFY2(sim.waitReady(), qPrintable(sim.lastErrors()));
        QCOMPARE(comm.GetComPortList(ports), 1);
        QCOMPARE(ports.first(), 2);
    }
    // Gone, it is not even tried; opening it says why.
    QCOMPARE(comm.GetComPortList(ports), 0);
    QCOMPARE(comm.OpenComm(2, 9600, 0, 0), int(cComm::OpenFailed));
    QCOMPARE(sio.sio_openError(2).fault, SioOpenFault::NotFound);
    QCOMPARE(sio.sio_openError(2).device, link);
    SimProcess again({}, link);
    QVERIFY2(again.waitReady(), qPrintable(again.lastErrors()));
    QCOMPARE(comm.GetComPortList(ports), 1);
    QCOMPARE(ports.first(), 2);
    // With the simulator back, the earlier NotFound reason is no longer reported.
    QCOMPARE(sio.sio_openError(2).fault, SioOpenFault::None);
}

QTEST_GUILESS_MAIN(TestQtSio)
#include "tst_qtsio.moc"
