// Settings files that a technician (or a broken disk) filled with garbage: every saved value, the
// command keys and the port map. The window must load, show, and still open a good port. The port
// map's foreign entries are tried on the real serial library; the good port's read after them runs
// against kx20-sim's engine in-process in fake time, and once over a kx20-sim process's pty.

#include "ExchangePath.h"
#include "InProcessSim.h"
#include "SearchTimeline.h"
#include "SoakSupport.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

const QString ReplyLine = QStringLiteral("接收: \r\n01 03 02 00 EB F8 0B\r\n");

QString binaryJunk()
{
    QString s;
    for (const char16_t c : { u'\x01', u'\xff', u'\x7f', u'\x1b', u'\xfffd', u'=', u'[', u';' })
        s.append(QChar(c));
    return s;
}

QStringList garbageValues()
{
    return { QStringLiteral("abc"),
             QStringLiteral("99999999999999999999999"),
             QStringLiteral("2147483647"),
             QStringLiteral("-1"),
             QStringLiteral("-2147483648"),
             QStringLiteral("0x7"),
             QStringLiteral("1e3"),
             QStringLiteral(""),
             binaryJunk(),
             QString(100000, QLatin1Char('9')) };
}

// Opens COM1 at 9600 through the window's own controls, as the operator does.
bool openCom1(frmMain &window)
{
    auto *ports = window.findChild<QComboBox *>(QStringLiteral("ComboPort"));
    auto *rates = window.findChild<QComboBox *>(QStringLiteral("Combt"));
    const int com1 = ports->findText(QStringLiteral("COM1"));
    if (com1 < 0)
        return false;
    ports->setCurrentIndex(com1);
    rates->setCurrentIndex(rates->findText(QStringLiteral("9600")));
    window.findChild<QPushButton *>(QStringLiteral("cmdOpenPort"))->click();
    return window.oComm()->PortOpen();
}

// COM1 on the fake serial library (the engine behind it), every other port on the real one: the
// real library lists the ports and opens the foreign entries as the program does.
class Com1InProcess final : public Sio
{
public:
    Com1InProcess(Sio &real, Sio &fake) : m_real(real), m_fake(fake) { }

    int sio_open(int port) override { return of(port).sio_open(port); }
    int sio_close(int port) override { return of(port).sio_close(port); }
    int sio_ioctl(int port, int baud, int mode) override
    {
        return of(port).sio_ioctl(port, baud, mode);
    }
    int sio_flowctrl(int port, int mode) override { return of(port).sio_flowctrl(port, mode); }
    int sio_DTR(int port, int mode) override { return of(port).sio_DTR(port, mode); }
    int sio_RTS(int port, int mode) override { return of(port).sio_RTS(port, mode); }
    long sio_getbaud(int port) override { return of(port).sio_getbaud(port); }
    int sio_read(int port, char *buf, int len) override
    {
        return of(port).sio_read(port, buf, len);
    }
    int sio_write(int port, const char *buf, int len) override
    {
        return of(port).sio_write(port, buf, len);
    }
    qint64 sio_droppedBytes(int port) const override { return of(port).sio_droppedBytes(port); }
    int sio_SetWriteTimeouts(int port, quint32 ms) override
    {
        return of(port).sio_SetWriteTimeouts(port, ms);
    }
    int sio_GetWriteTimeouts(int port, quint32 &ms) override
    {
        return of(port).sio_GetWriteTimeouts(port, ms);
    }
    SioOpenError sio_openError(int port) const override { return of(port).sio_openError(port); }
    void sio_refreshPorts() override { m_real.sio_refreshPorts(); }
    std::optional<QList<int>> sio_presentPorts() const override
    {
        return m_real.sio_presentPorts();
    }
    SioPortInfo sio_portInfo(int port) const override { return m_real.sio_portInfo(port); }

private:
    Sio &of(int port) const { return port == 1 ? m_fake : m_real; }

    Sio &m_real;
    Sio &m_fake;
};

// The window on the port map of the settings file with COM1's module in-process: its timers, the
// engine's and the clock move together on a fake time line.
class WindowInFakeTime
{
public:
    explicit WindowInFakeTime(const ScratchSettings &settings)
        : m_real([&settings] {
              const auto s = settings.store().open();
              return PortMap::fromSettings(*s);
          }()),
          m_sim(QStringList{ QStringLiteral("--no-pacing") }, m_clock)
    {
        m_fake.attach(1, m_sim);
        m_timeline.watch(&m_sim.dueTimer());
        QtSio *real = &m_real;
        m_window = std::make_unique<frmMain>(
            testDeps(m_routed, m_clock, settings, m_boxes,
                     [real](int port) { return real->portMap().path(port); }));
        m_timeline.watch(&m_window->timerPCComm());
        m_timeline.watch(&m_window->Exchange().Timer1());
        m_timeline.watch(&m_window->Exchange().TurnTimer());
        m_window->Form_Load();
        m_window->show();
    }

    frmMain &window() { return *m_window; }
    BoxRecorder &boxes() { return m_boxes; }
    bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds timeout)
    {
        m_timeline.runUntil(done, m_timeline.now() + timeout.count());
        return done();
    }

private:
    FakeTickCounter m_clock{ 1000 };
    QtSio m_real;
    SimSio m_fake;
    InProcessSim m_sim;
    Com1InProcess m_routed{ m_real, m_fake };
    FakeTimeline m_timeline{ m_clock };
    BoxRecorder m_boxes;
    std::unique_ptr<frmMain> m_window;
};

} // namespace

class tst_HostileSettings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void garbageSavedValue_data();
    void garbageSavedValue();
    void portMapNamesNoSerialDevice_data();
    void portMapNamesNoSerialDevice();
    void portMapNamesTheLinkTwiceOverThePty();
    void settingsFileIsBinaryJunk();
    void settingsFileUnreadable();

private:
    void checkLoadedWindow(frmMain &window);

    QTemporaryDir m_dir;
    QString m_link;
    std::unique_ptr<SimProcess> m_sim;
};

void tst_HostileSettings::initTestCase()
{
    if (!QFileInfo::exists(SimProcess::program()))
        QSKIP("kx20-sim is not built");
    m_link = m_dir.filePath(QStringLiteral("kx20-com1"));
    m_sim = std::make_unique<SimProcess>(QStringList{ QStringLiteral("--no-pacing") }, m_link,
                                         SimProcess::Lines::Counted);
    QVERIFY2(m_sim->waitReady(), qPrintable(m_sim->lastErrors()));
}

void tst_HostileSettings::cleanupTestCase()
{
    m_sim.reset();
}

void tst_HostileSettings::checkLoadedWindow(frmMain &window)
{
    QVERIFY(window.isLoaded());
    QVERIFY(window.isVisible());
    auto *rates = window.findChild<QComboBox *>(QStringLiteral("Combt"));
    auto *ports = window.findChild<QComboBox *>(QStringLiteral("ComboPort"));
    // Whatever was saved, the rate list has a rate for "打开" and the port list a sane choice.
    QVERIFY(rates->currentIndex() >= 0 && rates->currentIndex() < rates->count());
    QVERIFY(ports->currentIndex() >= -1 && ports->currentIndex() < ports->count());
}

void tst_HostileSettings::garbageSavedValue_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    const QStringList keys{ QStringLiteral("Config/ComPort"),  QStringLiteral("Config/ComPortName"),
                            QStringLiteral("Config/Baudrate"), QStringLiteral("Keys/RestartKey"),
                            QStringLiteral("Keys/ResetKey"),   QStringLiteral("Ports/AutoNumber") };
    const QStringList values = garbageValues();
    for (const QString &key : keys) {
        for (int i = 0; i < values.size(); ++i) {
            const QString shown = values.at(i).size() > 24 ? QStringLiteral("long number")
                : i == values.indexOf(binaryJunk())        ? QStringLiteral("binary junk")
                : values.at(i).isEmpty()                   ? QStringLiteral("empty")
                                                           : values.at(i);
            QTest::addRow("%s = %s", qPrintable(key), qPrintable(shown)) << key << values.at(i);
        }
    }
}

void tst_HostileSettings::garbageSavedValue()
{
    QFETCH(QString, key);
    QFETCH(QString, value);

    ScratchSettings settings;
    settings.set(QStringLiteral("Ports/COM1"), m_link);
    if (key != QLatin1String("Ports/AutoNumber"))
        settings.set(QStringLiteral("Ports/AutoNumber"), QStringLiteral("false"));
    settings.set(key, value);

    Soak::WindowUnderTest ui(settings);
    frmMain &window = ui.create();
    checkLoadedWindow(window);
    QVERIFY(openCom1(window));
    // The open writes sound values over the garbage.
    QCOMPARE(settings.value(QStringLiteral("Config/Baudrate")), QStringLiteral("5"));
    QVERIFY(!ui.boxes().boxes.size());

    window.findChild<QPushButton *>(QStringLiteral("cmdClosePort"))->click();
    QVERIFY(!window.oComm()->PortOpen());
}

void tst_HostileSettings::portMapNamesNoSerialDevice_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("path");

    const QString file = m_dir.filePath(QStringLiteral("plain-file"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a serial port\n");
    }
    const QString fifo = m_dir.filePath(QStringLiteral("fifo"));
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0 || QFileInfo::exists(fifo));

    QTest::newRow("regular file") << QStringLiteral("Ports/COM2") << file;
    QTest::newRow("directory") << QStringLiteral("Ports/COM2") << m_dir.path();
    QTest::newRow("/dev/null") << QStringLiteral("Ports/COM2") << QStringLiteral("/dev/null");
    QTest::newRow("/dev/zero") << QStringLiteral("Ports/COM2") << QStringLiteral("/dev/zero");
    QTest::newRow("named pipe") << QStringLiteral("Ports/COM2") << fifo;
    QTest::newRow("missing file") << QStringLiteral("Ports/COM2")
                                  << m_dir.filePath(QStringLiteral("nothing-here"));
    QTest::newRow("binary junk path") << QStringLiteral("Ports/COM2") << binaryJunk();
    QTest::newRow("very long path")
        << QStringLiteral("Ports/COM2") << QStringLiteral("/") + QString(5000, QLatin1Char('a'));
    QTest::newRow("number 0") << QStringLiteral("Ports/COM0") << m_link;
    QTest::newRow("number 101") << QStringLiteral("Ports/COM101") << m_link;
    QTest::newRow("huge number") << QStringLiteral("Ports/COM99999999999") << m_link;
    QTest::newRow("not a number") << QStringLiteral("Ports/COMx") << m_link;
    // (The link named twice, over the pty: portMapNamesTheLinkTwiceOverThePty.)
    QTest::newRow("same link twice, in-process") << QStringLiteral("Ports/COM2") << m_link;
}

// A foreign entry beside COM1: listed as the system's devices are when its path is there, refused
// at "打开" on the real serial library; COM1 still opens and reads.
void tst_HostileSettings::portMapNamesNoSerialDevice()
{
    QFETCH(QString, key);
    QFETCH(QString, path);

    ScratchSettings settings;
    Soak::mapOnlyCom1(settings, m_link);
    settings.set(key, path);

    WindowInFakeTime ui(settings);
    frmMain &window = ui.window();
    checkLoadedWindow(window);
    auto *ports = window.findChild<QComboBox *>(QStringLiteral("ComboPort"));
    QVERIFY(ports->findText(QStringLiteral("COM1")) >= 0);
    const bool listed = key == QLatin1String("Ports/COM2") && QFileInfo::exists(path);
    QCOMPARE(ports->count(), listed ? 2 : 1);
    QVERIFY(ui.boxes().boxes.isEmpty());
    if (listed && path != m_link) {
        ports->setCurrentIndex(ports->findText(QStringLiteral("COM2")));
        const int before = window.MonitorText().size();
        window.findChild<QPushButton *>(QStringLiteral("cmdOpenPort"))->click();
        QVERIFY(!window.oComm()->PortOpen());
        QVERIFY(window.MonitorText().mid(before).startsWith(QStringLiteral("COM2 (")));
    }

    QVERIFY(openCom1(window));
    window.Command23_Click();
    Soak::readChannel1(window);
    QVERIFY(
        ui.waitFor([&] { return window.MonitorText().contains(ReplyLine); }, Soak::ReplyDeadline));
    window.findChild<QPushButton *>(QStringLiteral("cmdClosePort"))->click();
}

// The pty's link named again as COM2: both listed, and COM1 reads over the pty in real time.
void tst_HostileSettings::portMapNamesTheLinkTwiceOverThePty()
{
    ScratchSettings settings;
    Soak::mapOnlyCom1(settings, m_link);
    settings.set(QStringLiteral("Ports/COM2"), m_link);

    Soak::WindowUnderTest ui(settings);
    frmMain &window = ui.create();
    checkLoadedWindow(window);
    auto *ports = window.findChild<QComboBox *>(QStringLiteral("ComboPort"));
    QVERIFY(ports->findText(QStringLiteral("COM1")) >= 0);
    QCOMPARE(ports->count(), 2);
    QVERIFY(ui.boxes().boxes.isEmpty());

    QVERIFY(openCom1(window));
    window.Command23_Click();
    Soak::readChannel1(window);
    QVERIFY(Soak::waitUntil([&] { return window.MonitorText().contains(ReplyLine); },
                            Soak::ReplyDeadline));
    window.findChild<QPushButton *>(QStringLiteral("cmdClosePort"))->click();
}

void tst_HostileSettings::settingsFileIsBinaryJunk()
{
    ScratchSettings settings;
    const QString path = settings.store().filePath();
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QRandomGenerator rng(4711);
        QByteArray junk(16384, '\0');
        for (char &c : junk)
            c = char(rng.bounded(256));
        // Half-broken lines of the sections the window reads, then junk, then the port map.
        f.write("[Config]\nComPort=\x01\x02\nBaudrate\n=\n[Keys\nRestartKey=\xff\xfe\n");
        f.write(junk);
        f.write("\n[Ports]\nCOM1=");
        f.write(QFile::encodeName(m_link));
        f.write("\nAutoNumber=false\n");
    }

    Soak::WindowUnderTest ui(settings);
    frmMain &window = ui.create();
    checkLoadedWindow(window);
    QVERIFY(openCom1(window));
    window.findChild<QPushButton *>(QStringLiteral("cmdClosePort"))->click();
}

void tst_HostileSettings::settingsFileUnreadable()
{
    // The settings path is a directory: nothing can be read or written. The window starts with
    // the system's own serial devices only (none on a build machine, which it says), and works.
    ScratchSettings settings(m_dir.path());

    Soak::WindowUnderTest ui(settings);
    frmMain &window = ui.create();
    checkLoadedWindow(window);
    auto *ports = window.findChild<QComboBox *>(QStringLiteral("ComboPort"));
    if (ports->count() == 0) {
        QCOMPARE(ui.boxes().boxes.size(), 1);
        QCOMPARE(ui.boxes().boxes.constFirst().text, QStringLiteral("未发现串口!"));
        // "打开" with an empty list does nothing.
        window.findChild<QPushButton *>(QStringLiteral("cmdOpenPort"))->click();
        QVERIFY(!window.oComm()->PortOpen());
    } else {
        QVERIFY(ui.boxes().boxes.isEmpty());
    }
    auto *rates = window.findChild<QComboBox *>(QStringLiteral("Combt"));
    QCOMPARE(rates->currentIndex(), 0);
}

QTEST_MAIN(tst_HostileSettings)
#include "tst_hostilesettings.moc"
