// The device panels end to end against the virtual module: the real window and link against
// kx20-sim's engine in-process, its control channel and output lines, in fake time; and the paths
// that need the real thing (the serial library and timers, a pty whose line settings the module
// reads, a kx20-sim process driven through its control channel) in real time on a few of the same
// tests. Every wait is on an event (a monitor line, a field, a line of the simulator's output)
// with a generous deadline; the one fixed wait lets the module's 2 s reset window pass.

#include "ModuleRig.h"
#include "UiTestSupport.h"

#include "DevicePanels.h"
#include "ExchangePath.h"
#include "SearchSession.h"
#include "UiTexts.h"
#include "cComm.h"
#include "frmMain.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds Deadline = 10s;
// The module accepts the reset key only this long after its power-up.
constexpr std::chrono::milliseconds ResetWindow = 2s;
const QString Received = QStringLiteral("接收: ");
const QString Cleared = QStringLiteral(" ");

// Where the module runs: kx20-sim's engine in-process behind COM1 of the fake serial library, in
// fake time; or, with runOnPty set, a kx20-sim process on a pty behind COM1 of the real serial
// library, in real time.
bool runOnPty = false;

// The window with the module behind COM1.
class Bench
{
public:
    explicit Bench(const QStringList &simArgs)
    {
        if (runOnPty)
            rig = std::make_unique<PtyRig>(simArgs, m_settings);
        else
            rig = std::make_unique<FakeTimeRig>(simArgs);
        window = std::make_unique<frmMain>(testDeps(rig->sio(), rig->clock(), m_settings, boxes));
        rig->watch(*window);
        window->Form_Load();
        window->show();
    }
    // The module is there: kx20-sim announced its port.
    bool ready() const { return rig->ready(); }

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

    bool waitFor(const std::function<bool()> &done) { return rig->waitFor(done, Deadline); }

    // Presses the button and waits for the reply's monitor line; the fields are filled by then.
    bool exchange(const char *button)
    {
        const int before = received();
        press(button);
        return waitFor([&] { return received() > before; });
    }

    // The simulator's control channel and output lines.
    bool command(const QString &line) { return rig->command(line); }
    int countStdout(const QString &prefix) { return rig->countStdout(prefix); }
    int countLog(const QString &text) { return rig->countLog(text); }
    bool waitForStdout(const QString &prefix, int nth = 1)
    {
        return waitFor([&] { return countStdout(prefix) >= nth; });
    }
    bool waitForLog(const QString &text, int nth = 1)
    {
        return waitFor([&] { return countLog(text) >= nth; });
    }

    BoxRecorder boxes;

private:
    ScratchSettings m_settings;

public:
    std::unique_ptr<ModuleRig> rig;
    std::unique_ptr<frmMain> window;
};

// Every test runs twice: on a plain line, and behind an adapter that hands every request back
// before the module's answer.
bool behindEchoingAdapter = false;

void lineRows()
{
    QTest::addColumn<bool>("echo");
    QTest::newRow("plain line") << false;
    QTest::newRow("echoing adapter") << true;
}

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
    void init();
    void temperatures_data() { lineRows(); }
    void temperatures();
    void offsetsMoveTheTemperatures_data() { lineRows(); }
    void offsetsMoveTheTemperatures();
    void settingsApplyAfterRestart_data() { lineRows(); }
    void settingsApplyAfterRestart();
    void resetWithinPowerUpWindow_data() { lineRows(); }
    void resetWithinPowerUpWindow();
    void resetAfterPowerUpWindowRefused_data() { lineRows(); }
    void resetAfterPowerUpWindowRefused();
    void randomId_data() { lineRows(); }
    void randomId();
    void selectionMessagesAndClosedPort_data() { lineRows(); }
    void selectionMessagesAndClosedPort();
    void badCrcReplyIsDropped_data() { lineRows(); }
    void badCrcReplyIsDropped();
    void replySplitWithinFrameGapIsDecoded_data() { lineRows(); }
    void replySplitWithinFrameGapIsDecoded();

    void onPty_data();
    void onPty();
};

void tst_DevicePanelsSim::init()
{
    QFETCH(bool, echo);
    behindEchoingAdapter = echo;
}

void tst_DevicePanelsSim::temperatures()
{
    Bench b(simArgs({ "--temp1", "23.5", "--temp2", "err" }));
    QVERIFY(b.ready());
    QVERIFY(b.open(QStringLiteral("9600")));
    b.text("Slaveaddr")->setText(QStringLiteral("1"));

    QVERIFY(b.exchange("Command8"));
    QCOMPARE(b.field("CH1"), QStringLiteral("23.5"));
    QVERIFY(b.exchange("Command9"));
    QCOMPARE(b.field("CH2"), QStringLiteral("错误"));

    QVERIFY(b.command(QStringLiteral("set temp2 -5.5")));
    QVERIFY(b.exchange("Command12"));
    QCOMPARE(b.field("CH1"), QStringLiteral("23.5"));
    QCOMPARE(b.field("CH2"), QStringLiteral("-5.5"));

    QVERIFY(b.command(QStringLiteral("set temp1 err")));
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
    Bench b(simArgs({ "--temp1", "23.5", "--temp2", "21" }));
    QVERIFY(b.ready());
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
    Bench b(simArgs({}));
    QVERIFY(b.ready());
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
    const int powerUps = b.countStdout(QStringLiteral("powerup address"));
    QVERIFY(b.exchange("Command38"));
    QVERIFY(b.waitForStdout(QStringLiteral("powerup address 7")));
    QCOMPARE(b.countStdout(QStringLiteral("powerup address")), powerUps + 1);
    QCOMPARE(b.window->Exchange().PendingCmd(), 0);

    // The old line settings are no longer heard: the field stays cleared.
    const int garbled = b.countLog(QStringLiteral("(garbled"));
    b.press("Command20");
    QVERIFY(b.waitForLog(QStringLiteral("(garbled"), garbled + 1));
    QCOMPARE(b.field("fhGPRSaddr"), Cleared);

    QVERIFY(b.open(QStringLiteral("19200"), QStringLiteral("2"), QStringLiteral("Odd")));
    b.text("Slaveaddr")->setText(QStringLiteral("7"));
    readBack("7", "19200", "ODD", "2.0");
    if (QTest::currentTestFailed())
        return;

    // The old station address is no longer answered.
    const int unanswered = b.countLog(QStringLiteral("no answer"));
    b.text("Slaveaddr")->setText(QStringLiteral("1"));
    b.press("Command8");
    QVERIFY(b.waitForLog(QStringLiteral("no answer"), unanswered + 1));
    QCOMPARE(b.field("CH1"), Cleared);
    QVERIFY(b.boxes.boxes.isEmpty());
}

void tst_DevicePanelsSim::resetWithinPowerUpWindow()
{
    Bench b(simArgs({ "--address", "5", "--baud", "19200" }));
    QVERIFY(b.ready());
    QVERIFY(b.open(QStringLiteral("19200")));
    b.text("Slaveaddr")->setText(QStringLiteral("5"));

    QString monitorAtBox;
    b.boxes.onBox = [&](QWidget *, const MessageBox::Box &) {
        monitorAtBox = b.window->MonitorText();
    };
    QVERIFY(b.command(QStringLiteral("powerup")));
    QVERIFY(b.exchange("Command10"));
    QCOMPARE(b.boxes.boxes.size(), 1);
    QCOMPARE(b.boxes.boxes.first().text, QStringLiteral("复位成功"));
    QCOMPARE(b.boxes.boxes.first().icon, MessageBox::Icon::None);
    // The box came first, the reply's line once it was closed.
    QCOMPARE(monitorAtBox.count(Received), b.received() - 1);

    // Factory settings from the next power-up: 9600 baud, station 1.
    QVERIFY(b.exchange("Command38"));
    QVERIFY(b.waitForStdout(QStringLiteral("powerup address 1")));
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
    Bench b(simArgs({}));
    QVERIFY(b.ready());
    QVERIFY(b.open(QStringLiteral("9600")));
    b.text("Slaveaddr")->setText(QStringLiteral("1"));

    QVERIFY(b.command(QStringLiteral("powerup")));
    const qint64 powerUp = b.rig->nowMs();
    // The one fixed wait: the module's window must be over before the request reaches it.
    const qint64 over = powerUp + (ResetWindow + 100ms).count();
    b.waitFor([&] { return b.rig->nowMs() >= over; });

    QVERIFY(b.exchange("Command10"));
    QVERIFY(b.window->MonitorText().endsWith(QStringLiteral("01 86 02 C3 A1\r\n")));
    QVERIFY(b.boxes.boxes.isEmpty());
}

void tst_DevicePanelsSim::randomId()
{
    Bench b(simArgs({ "--random-id", "0xBEEF" }));
    QVERIFY(b.ready());
    QVERIFY(b.open(QStringLiteral("9600")));
    b.text("Slaveaddr")->setText(QStringLiteral("1"));
    QVERIFY(b.exchange("Command36"));
    QCOMPARE(b.field("random_ID"), QStringLiteral("48879"));
}

void tst_DevicePanelsSim::selectionMessagesAndClosedPort()
{
    Bench b(simArgs({}));
    QVERIFY(b.ready());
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
    Bench b(simArgs({ "--fault-crc" }));
    QVERIFY(b.ready());
    QVERIFY(b.open(QStringLiteral("9600")));
    b.text("Slaveaddr")->setText(QStringLiteral("1"));
    const QString monitor = b.window->MonitorText();

    QSignalSpy frames(b.window->oComm(), &cComm::OnComm);
    b.press("Command8");
    const QString sent = b.window->MonitorText();
    QVERIFY(b.waitForLog(QStringLiteral("(bad CRC)")));
    // The frame ended and the reply timer handed it over; it was dropped. Behind the adapter's
    // echo, a frame, it is said as no frame.
    QVERIFY(b.waitFor([&] { return frames.count() >= 1; }));
    QCOMPARE(frames.count(), 1);
    QVERIFY(b.waitFor([&] { return !b.window->Exchange().Timer1().isActive(); }));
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

    QVERIFY(b.command(QStringLiteral("fault crc off")));
    QVERIFY(b.exchange("Command8"));
    QCOMPARE(b.field("CH1"), QStringLiteral("23.5"));
}

void tst_DevicePanelsSim::replySplitWithinFrameGapIsDecoded()
{
    // 40 ms between the pieces, less than the link's 100 ms frame gap.
    Bench b(simArgs({ "--fault-split", "--split-pause", "40" }));
    QVERIFY(b.ready());
    QVERIFY(b.open(QStringLiteral("9600")));
    b.text("Slaveaddr")->setText(QStringLiteral("1"));

    QVERIFY(b.exchange("Command12"));
    QVERIFY(b.countLog(QStringLiteral("(split after")) >= 1);
    QCOMPARE(b.field("CH1"), QStringLiteral("23.5"));
    QCOMPARE(b.field("CH2"), QStringLiteral("21"));
    QCOMPARE(b.received(), 1);
}

// The same tests in real time, for the paths fake time does not take: the reads and the control
// channel on a pty, and the module following the pty's line settings when the port is opened again.
void tst_DevicePanelsSim::onPty_data()
{
    QTest::addColumn<bool>("echo");
    QTest::addColumn<QByteArray>("test");
    QTest::newRow("temperatures, plain line") << false << QByteArray("temperatures");
    QTest::newRow("temperatures, echoing adapter") << true << QByteArray("temperatures");
    QTest::newRow("settingsApplyAfterRestart, plain line")
        << false << QByteArray("settingsApplyAfterRestart");
}

void tst_DevicePanelsSim::onPty()
{
    if (!QFileInfo::exists(SimProcess::program()))
        QSKIP("kx20-sim is not built");
    QFETCH(QByteArray, test);
    runOnPty = true;
    const auto back = qScopeGuard([] { runOnPty = false; });
    QVERIFY(QMetaObject::invokeMethod(this, test.constData(), Qt::DirectConnection));
}

QTEST_MAIN(tst_DevicePanelsSim)
#include "tst_devicepanels_sim.moc"
