// The device panels end to end: the real window, serial library and timers against the virtual
// module kx20-sim on a pseudo-terminal. Every wait is on an event (a monitor line, a field, a line
// of the simulator's output) with a generous deadline; the one fixed wait lets the module's 2 s
// reset window pass.

#include "SimProcess.h"
#include "UiTestSupport.h"

#include "DevicePanels.h"
#include "ExchangePath.h"
#include "QtSio.h"
#include "SearchSession.h"
#include "TickCounter.h"
#include "UiTexts.h"
#include "cComm.h"
#include "frmMain.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds Deadline = 10s;
// The module accepts the reset key only this long after its power-up.
constexpr std::chrono::milliseconds ResetWindow = 2s;
const QString Received = QStringLiteral("接收: ");
const QString Cleared = QStringLiteral(" ");

// The window on the real serial library, with the module's link as COM1.
class Bench
{
public:
    explicit Bench(const QString &link)
    {
        m_settings.set(QStringLiteral("Ports/COM1"), link);
        m_settings.set(QStringLiteral("Ports/AutoNumber"), QStringLiteral("false"));
        sio = std::make_unique<QtSio>(PortMap::fromSettings(*m_settings.store().open()));
        window = std::make_unique<frmMain>(
            testDeps(*sio, MonotonicTickCounter::instance(), m_settings, boxes));
        window->Form_Load();
        window->show();
    }
    ~Bench()
    {
        window.reset();
        sio.reset();
    }

    template<typename T>
    T *get(const char *name) const
    {
        return control<T>(window.get(), QLatin1String(name));
    }
    QComboBox *combo(const char *name) const { return get<QComboBox>(name); }
    QLineEdit *text(const char *name) const { return get<QLineEdit>(name); }
    QString field(const char *name) const { return text(name)->text(); }

    // (Re)opens COM1 with the connection group's line settings.
    bool open(const QString &baud, const QString &stopBits = QStringLiteral("1"),
              const QString &parity = QStringLiteral("None"))
    {
        if (window->oComm()->PortOpen())
            get<QPushButton>("cmdClosePort")->click();
        combo("ComboPort")->setCurrentIndex(0);
        combo("Combt")->setCurrentIndex(combo("Combt")->findText(baud));
        combo("StopBit")->setCurrentIndex(combo("StopBit")->findText(stopBits));
        combo("Parity")->setCurrentIndex(combo("Parity")->findText(parity));
        get<QPushButton>("cmdOpenPort")->click();
        return window->oComm()->PortOpen();
    }

    void press(const char *button) { get<QPushButton>(button)->click(); }

    int received() const { return window->MonitorText().count(Received); }

    // Presses the button and waits for the reply's monitor line; the fields are filled by then.
    bool exchange(const char *button)
    {
        const int before = received();
        press(button);
        return QTest::qWaitFor([&] { return received() > before; }, int(Deadline.count()));
    }

    std::unique_ptr<QtSio> sio;
    std::unique_ptr<frmMain> window;
    BoxRecorder boxes;

private:
    ScratchSettings m_settings;
};

// Every test runs twice: on a plain line, and behind an adapter that hands every request back
// before the module's answer.
bool behindEchoingAdapter = false;

QStringList simArgs(const QStringList &extra)
{
    QStringList args{ QStringLiteral("-v"), QStringLiteral("--no-pacing") };
    if (behindEchoingAdapter)
        args << QStringLiteral("--fault-echo");
    return args + extra;
}

} // namespace

class tst_DevicePanelsSim : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase_data();
    void initTestCase();
    void init();
    void temperatures();
    void offsetsMoveTheTemperatures();
    void settingsApplyAfterRestart();
    void resetWithinPowerUpWindow();
    void resetAfterPowerUpWindowRefused();
    void randomId();
    void selectionMessagesAndClosedPort();
    void badCrcReplyIsDropped();
    void replySplitWithinFrameGapIsDecoded();
};

void tst_DevicePanelsSim::initTestCase_data()
{
    QTest::addColumn<bool>("echo");
    QTest::newRow("plain line") << false;
    QTest::newRow("echoing adapter") << true;
}

void tst_DevicePanelsSim::init()
{
    QFETCH_GLOBAL(bool, echo);
    behindEchoingAdapter = echo;
}

void tst_DevicePanelsSim::initTestCase()
{
    if (!QFileInfo::exists(SimProcess::program()))
        QSKIP("kx20-sim is not built");
}

void tst_DevicePanelsSim::temperatures()
{
    SimProcess sim(simArgs({ "--temp1", "23.5", "--temp2", "err" }));
    QVERIFY(sim.waitReady());
    Bench b(sim.link());
    QVERIFY(b.open(QStringLiteral("9600")));
    b.text("Slaveaddr")->setText(QStringLiteral("1"));

    QVERIFY(b.exchange("Command8"));
    QCOMPARE(b.field("CH1"), QStringLiteral("23.5"));
    QVERIFY(b.exchange("Command9"));
    QCOMPARE(b.field("CH2"), QStringLiteral("错误"));

    QVERIFY(sim.command(QStringLiteral("set temp2 -5.5")));
    QVERIFY(b.exchange("Command12"));
    QCOMPARE(b.field("CH1"), QStringLiteral("23.5"));
    QCOMPARE(b.field("CH2"), QStringLiteral("-5.5"));

    QVERIFY(sim.command(QStringLiteral("set temp1 err")));
    QVERIFY(b.exchange("Command12"));
    QCOMPARE(b.field("CH1"), QStringLiteral("错误"));
    QCOMPARE(b.field("CH2"), QStringLiteral("-5.5"));
    QVERIFY(b.boxes.boxes.isEmpty());
    // Behind the adapter every answer came after a copy of its request, set aside.
    QCOMPARE(b.window->MonitorText().count(QStringLiteral("请求的回波, 未采用: ")),
             behindEchoingAdapter ? 4 : 0);
}

void tst_DevicePanelsSim::offsetsMoveTheTemperatures()
{
    SimProcess sim(simArgs({ "--temp1", "23.5", "--temp2", "21" }));
    QVERIFY(sim.waitReady());
    Bench b(sim.link());
    QVERIFY(b.open(QStringLiteral("9600")));
    b.text("Slaveaddr")->setText(QStringLiteral("1"));

    // One by one.
    b.text("just1")->setText(QStringLiteral("1.5"));
    QVERIFY(b.exchange("Command3"));
    b.text("just2")->setText(QStringLiteral("-2"));
    QVERIFY(b.exchange("Command13"));
    QVERIFY(b.exchange("Command22"));
    QCOMPARE(b.field("just1"), QStringLiteral("1.5"));
    QCOMPARE(b.field("just2"), QStringLiteral("-2"));
    QVERIFY(b.exchange("Command12"));
    QCOMPARE(b.field("CH1"), QStringLiteral("25"));
    QCOMPARE(b.field("CH2"), QStringLiteral("19"));

    // Together, read back one by one.
    b.text("just1")->setText(QStringLiteral("0.5"));
    b.text("just2")->setText(QStringLiteral("-0.3"));
    QVERIFY(b.exchange("Command19"));
    b.text("just1")->clear();
    b.text("just2")->clear();
    QVERIFY(b.exchange("Command2"));
    QVERIFY(b.exchange("Command14"));
    QCOMPARE(b.field("just1"), QStringLiteral("0.5"));
    QCOMPARE(b.field("just2"), QStringLiteral("-0.3"));
    QVERIFY(b.exchange("Command8"));
    QVERIFY(b.exchange("Command9"));
    QCOMPARE(b.field("CH1"), QStringLiteral("24"));
    QCOMPARE(b.field("CH2"), QStringLiteral("20.7"));

    // Back to zero.
    b.press("Command24");
    QVERIFY(b.exchange("Command19"));
    QVERIFY(b.exchange("Command12"));
    QCOMPARE(b.field("CH1"), QStringLiteral("23.5"));
    QCOMPARE(b.field("CH2"), QStringLiteral("21"));
    QVERIFY(b.boxes.boxes.isEmpty());
}

void tst_DevicePanelsSim::settingsApplyAfterRestart()
{
    SimProcess sim(simArgs({}));
    QVERIFY(sim.waitReady());
    Bench b(sim.link());
    QVERIFY(b.open(QStringLiteral("9600")));
    b.text("Slaveaddr")->setText(QStringLiteral("1"));

    // Reads the station address and the three line settings back from the module.
    const auto readBack
        = [&b](const char *address, const char *baud, const char *parity, const char *stopBits) {
              QVERIFY(b.exchange("Command20"));
              QCOMPARE(b.field("fhGPRSaddr"), QString::fromLatin1(address));
              QVERIFY(b.exchange("Command7"));
              QCOMPARE(b.combo("bt")->currentText(), QString::fromLatin1(baud));
              QVERIFY(b.exchange("Command55"));
              QCOMPARE(b.combo("usart_PS")->currentText(), QString::fromLatin1(parity));
              QVERIFY(b.exchange("Command65"));
              QCOMPARE(b.combo("usart_stop")->currentText(), QString::fromLatin1(stopBits));
          };
    readBack("1", "9600", "NONE", "1.0");
    if (QTest::currentTestFailed())
        return;
    QVERIFY(b.exchange("Command27"));
    QCOMPARE(b.combo("Array_type_CH1")->currentText(), QStringLiteral("PT100"));

    // The sensor type changes at once.
    b.combo("Array_type_CH1")->setCurrentIndex(1);
    QVERIFY(b.exchange("Command26"));
    QVERIFY(b.exchange("Command27"));
    QCOMPARE(b.combo("Array_type_CH1")->currentText(), QStringLiteral("PT1000"));

    // The station address and line settings are answered at the old ones...
    b.text("fhGPRSaddr")->setText(QStringLiteral("7"));
    QVERIFY(b.exchange("Command21"));
    b.combo("bt")->setCurrentIndex(b.combo("bt")->findText(QStringLiteral("19200")));
    QVERIFY(b.exchange("Command6"));
    b.combo("usart_PS")->setCurrentIndex(b.combo("usart_PS")->findText(QStringLiteral("ODD")));
    QVERIFY(b.exchange("Command60"));
    b.combo("usart_stop")->setCurrentIndex(b.combo("usart_stop")->findText(QStringLiteral("2.0")));
    QVERIFY(b.exchange("Command64"));

    // ...and apply from the restart on.
    const int powerUps = sim.countStdout(QStringLiteral("powerup address"));
    QVERIFY(b.exchange("Command38"));
    QVERIFY(sim.waitForStdout(QStringLiteral("powerup address 7"), Deadline));
    QCOMPARE(sim.countStdout(QStringLiteral("powerup address")), powerUps + 1);
    QCOMPARE(b.window->Exchange().PendingCmd(), 0);

    // The old line settings are no longer heard: the field stays cleared.
    const int garbled = sim.countLog(QStringLiteral("(garbled"));
    b.press("Command20");
    QVERIFY(sim.waitForLog(QStringLiteral("(garbled"), Deadline, garbled + 1));
    QCOMPARE(b.field("fhGPRSaddr"), Cleared);

    QVERIFY(b.open(QStringLiteral("19200"), QStringLiteral("2"), QStringLiteral("Odd")));
    b.text("Slaveaddr")->setText(QStringLiteral("7"));
    readBack("7", "19200", "ODD", "2.0");
    if (QTest::currentTestFailed())
        return;

    // The old station address is no longer answered.
    const int unanswered = sim.countLog(QStringLiteral("no answer"));
    b.text("Slaveaddr")->setText(QStringLiteral("1"));
    b.press("Command8");
    QVERIFY(sim.waitForLog(QStringLiteral("no answer"), Deadline, unanswered + 1));
    QCOMPARE(b.field("CH1"), Cleared);
    QVERIFY(b.boxes.boxes.isEmpty());
}

void tst_DevicePanelsSim::resetWithinPowerUpWindow()
{
    SimProcess sim(simArgs({ "--address", "5", "--baud", "19200" }));
    QVERIFY(sim.waitReady());
    Bench b(sim.link());
    QVERIFY(b.open(QStringLiteral("19200")));
    b.text("Slaveaddr")->setText(QStringLiteral("5"));

    QString monitorAtBox;
    b.boxes.onBox = [&](QWidget *, const MessageBox::Box &) {
        monitorAtBox = b.window->MonitorText();
    };
    QVERIFY(sim.command(QStringLiteral("powerup")));
    QVERIFY(b.exchange("Command10"));
    QCOMPARE(b.boxes.boxes.size(), 1);
    QCOMPARE(b.boxes.boxes.first().text, QStringLiteral("复位成功"));
    QCOMPARE(b.boxes.boxes.first().icon, MessageBox::Icon::None);
    // The box came first, the reply's line once it was closed.
    QCOMPARE(monitorAtBox.count(Received), b.received() - 1);

    // Factory settings from the next power-up: 9600 baud, station 1.
    QVERIFY(b.exchange("Command38"));
    QVERIFY(sim.waitForStdout(QStringLiteral("powerup address 1"), Deadline));
    QVERIFY(b.open(QStringLiteral("9600")));
    b.text("Slaveaddr")->setText(QStringLiteral("1"));
    QVERIFY(b.exchange("Command20"));
    QCOMPARE(b.field("fhGPRSaddr"), QStringLiteral("1"));
    QVERIFY(b.exchange("Command7"));
    QCOMPARE(b.combo("bt")->currentText(), QStringLiteral("9600"));
    QCOMPARE(b.boxes.boxes.size(), 1);
}

void tst_DevicePanelsSim::resetAfterPowerUpWindowRefused()
{
    SimProcess sim(simArgs({}));
    QVERIFY(sim.waitReady());
    Bench b(sim.link());
    QVERIFY(b.open(QStringLiteral("9600")));
    b.text("Slaveaddr")->setText(QStringLiteral("1"));

    QElapsedTimer sincePowerUp;
    QVERIFY(sim.command(QStringLiteral("powerup")));
    sincePowerUp.start();
    // The one fixed wait: the module's window must be over before the request reaches it.
    const auto rest = ResetWindow + 100ms - std::chrono::milliseconds(sincePowerUp.elapsed());
    QTest::qWait(int(std::max(rest, std::chrono::milliseconds(0)).count()));

    QVERIFY(b.exchange("Command10"));
    QVERIFY(b.window->MonitorText().endsWith(QStringLiteral("01 86 02 C3 A1\r\n")));
    QVERIFY(b.boxes.boxes.isEmpty());
}

void tst_DevicePanelsSim::randomId()
{
    SimProcess sim(simArgs({ "--random-id", "0xBEEF" }));
    QVERIFY(sim.waitReady());
    Bench b(sim.link());
    QVERIFY(b.open(QStringLiteral("9600")));
    b.text("Slaveaddr")->setText(QStringLiteral("1"));
    QVERIFY(b.exchange("Command36"));
    QCOMPARE(b.field("random_ID"), QStringLiteral("48879"));
}

void tst_DevicePanelsSim::selectionMessagesAndClosedPort()
{
    SimProcess sim(simArgs({}));
    QVERIFY(sim.waitReady());
    Bench b(sim.link());
    QVERIFY(b.open(QStringLiteral("9600")));
    b.text("Slaveaddr")->setText(QStringLiteral("1"));
    const QString monitor = b.window->MonitorText();

    for (const char *button : { "Command6", "Command60", "Command64", "Command26" })
        b.press(button);
    QCOMPARE(b.boxes.boxes.size(), 4);
    for (const MessageBox::Box &box : std::as_const(b.boxes.boxes))
        QCOMPARE(box.text, QStringLiteral("请先选择\n"));
    QCOMPARE(b.window->MonitorText(), monitor);
    QCOMPARE(b.window->Exchange().PendingCmd(), 0);

    b.press("cmdClosePort");
    b.text("CH1")->setText(QStringLiteral("1"));
    b.text("CH2")->setText(QStringLiteral("2"));
    b.press("Command12");
    QCOMPARE(b.boxes.boxes.size(), 5);
    QCOMPARE(b.boxes.boxes.last().text, QStringLiteral("串口未打开!"));
    QCOMPARE(b.field("CH1"), Cleared);
    QCOMPARE(b.field("CH2"), Cleared);
    QCOMPARE(b.window->Exchange().PendingCmd(), 6);
    QCOMPARE(b.window->MonitorText(), monitor);
}

void tst_DevicePanelsSim::badCrcReplyIsDropped()
{
    SimProcess sim(simArgs({ "--fault-crc" }));
    QVERIFY(sim.waitReady());
    Bench b(sim.link());
    QVERIFY(b.open(QStringLiteral("9600")));
    b.text("Slaveaddr")->setText(QStringLiteral("1"));
    const QString monitor = b.window->MonitorText();

    QSignalSpy frames(b.window->oComm(), &cComm::OnComm);
    b.press("Command8");
    const QString sent = b.window->MonitorText();
    QVERIFY(sim.waitForLog(QStringLiteral("(bad CRC)"), Deadline));
    // The frame ended and the reply timer handed it over; it was dropped. Behind the adapter's
    // echo, a frame, it is said as no frame.
    QTRY_COMPARE_WITH_TIMEOUT(frames.count(), 1, int(Deadline.count()));
    QTRY_VERIFY_WITH_TIMEOUT(!b.window->Exchange().Timer1().isActive(), int(Deadline.count()));
    QCOMPARE(b.window->oComm()->DataLen(), 0);
    QCOMPARE(b.field("CH1"), Cleared);
    if (behindEchoingAdapter) {
        const QString added = b.window->MonitorText().mid(sent.size());
        QVERIFY2(added.startsWith(UiTexts::NotTakenEcho), qPrintable(added));
        QCOMPARE(added.count(UiTexts::NotTakenNoFrame), 1);
        QCOMPARE(added.count(QStringLiteral("\r\n")), 2);
    } else {
        QCOMPARE(b.window->MonitorText(), sent);
    }
    QVERIFY(sent.startsWith(monitor));

    QVERIFY(sim.command(QStringLiteral("fault crc off")));
    QVERIFY(b.exchange("Command8"));
    QCOMPARE(b.field("CH1"), QStringLiteral("23.5"));
}

void tst_DevicePanelsSim::replySplitWithinFrameGapIsDecoded()
{
    // 40 ms between the pieces, less than the link's 100 ms frame gap.
    SimProcess sim(simArgs({ "--fault-split", "--split-pause", "40" }));
    QVERIFY(sim.waitReady());
    Bench b(sim.link());
    QVERIFY(b.open(QStringLiteral("9600")));
    b.text("Slaveaddr")->setText(QStringLiteral("1"));

    QVERIFY(b.exchange("Command12"));
    QVERIFY(sim.countLog(QStringLiteral("(split after")) >= 1);
    QCOMPARE(b.field("CH1"), QStringLiteral("23.5"));
    QCOMPARE(b.field("CH2"), QStringLiteral("21"));
    QCOMPARE(b.received(), 1);
}

QTEST_MAIN(tst_DevicePanelsSim)
#include "tst_devicepanels_sim.moc"
