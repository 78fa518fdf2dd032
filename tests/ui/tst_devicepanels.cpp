// The device panels in-process: every button's checks, clearing, pending code and frame; the
// decoded replies in their fields and lists; the baud list's 43000 rule; the sensor list's
// selection; the configured keys. The link runs on a recording fake serial library and a
// hand-moved clock; poll ticks and reply-timer ticks are direct calls.

#include "FakeSio.h"
#include "FakeTickCounter.h"
#include "UiTestSupport.h"

#include "DevicePanels.h"
#include "ExchangePath.h"
#include "Kx20Texts.h"
#include "ModFrame.h"
#include "SearchSession.h"
#include "cComm.h"
#include "frmMain.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <utility>

namespace {

// Drives a real frmMain through the Panels fixture. The fixture gives the window a FakeSio and a
// FakeTickCounter, loads the form, opens COM1 at 9600 unless told not to, sets station 1 and
// empties the write log, so each test sees only the frames its own presses send. A test presses
// buttons, then compares sio.writes, the exchange path's pending code, the boxes BoxRecorder
// caught and the monitor text. Replies enter through arrive, which queues bytes and ticks the port
// poll while moving the clock, and reply, which adds one reply-timer tick. init gives each run
// fresh settings and a fresh recorder, and settings must be written before a Panels is built, as
// the key tests do.
const QString Cleared = QStringLiteral(" ");
// Text of the box a list write shows when its list has no selection; this check comes before the
// station address check.
const QString SelectFirst = QStringLiteral("请先选择\n");
// Marks what a field showed before a press, to tell "left alone" from "cleared".
const QString Before = QStringLiteral("77");
// Pending code set just before a press: a refused press leaves it at 99, while a read sets its own
// code and a write sets 0.
constexpr int PendingBefore = 99;

// buttons() sets each of these before every press and checks each afterwards, so a press that
// touches a field it should not is caught.
const QStringList TextFields{ "CH1", "CH2", "just1", "just2", "fhGPRSaddr", "random_ID" };
// Lists are addressed by position: buttons() puts each one at position 1, and a setup item for a
// list gives a position, not text.
const QStringList DeviceLists{ "bt", "usart_PS", "usart_stop", "Array_type_CH1" };

// One window on a fake serial library, with COM1 open at 9600.
class Panels
{
public:
    // openPort false leaves the port closed for the closed-port test; the station field is set to
    // 1 either way.
    Panels(const ScratchSettings &settings, BoxRecorder &boxes, bool openPort = true)
    {
        // Only ports 1 and 2 can open on the fake, which the switch to COM2 in the echo test
        // relies on.
        sio.openablePorts = { 1, 2 };
        window = std::make_unique<frmMain>(testDeps(sio, clock, settings, boxes));
        window->Form_Load();
        if (openPort) {
            // The baud entry is found by its text, so the port opens at 9600 whatever position
            // that entry holds; a port that fails to open ends the whole run, since nothing after
            // it could be checked.
            combo("Combt")->setCurrentIndex(combo("Combt")->findText(QStringLiteral("9600")));
            button("cmdOpenPort")->click();
            if (!window->oComm()->PortOpen())
                qFatal("COM1 did not open");
        }
        // Station 1 is the first byte of every expected frame below.
        text("Slaveaddr")->setText(QStringLiteral("1"));
        // Opening the port may already have written; clearing leaves only the frames of the test's
        // own presses.
        sio.writes.clear();
    }

    template<typename T>
    T *get(const QString &name) const
    {
        return control<T>(window.get(), name);
    }
    QComboBox *combo(const QString &name) const { return get<QComboBox>(name); }
    QPushButton *button(const QString &name) const { return get<QPushButton>(name); }
    QLineEdit *text(const QString &name) const { return get<QLineEdit>(name); }

    // The port delivers the bytes and the poll ends the frame after its silence; the reply
    // timer is left running.
    void arrive(const QByteArray &bytes)
    {
        // Bytes are queued on whichever port is open, so this still works after the switch to
        // COM2.
        sio.queueRead(window->oComm()->ComNo(), bytes);
        // The first poll reads the bytes; the next three each follow 50 on the clock, 150 in all,
        // and that silence ends the frame.
        window->oComm()->oTimer_Timer();
        for (int i = 0; i < 3; ++i) {
            clock.advance(50);
            window->oComm()->oTimer_Timer();
        }
    }
    // The frame arrives and ends, and the reply timer ticks.
    void reply(const QByteArray &bytes)
    {
        arrive(bytes);
        // Only after this tick is an ended frame decoded into the fields; a press made before it
        // takes the waiting frame first, as quickSecondPressTakesTheFirstReplyFirst shows.
        window->Exchange().Timer1_Timer();
    }

    // The request out gets no answer: its time passes and the path sends the next one waiting.
    void silence()
    {
        // 2000 on the clock is past a request's wait, so Tick gives up the request in flight; in
        // the tests below, each call sends the next queued request.
        clock.advance(2000);
        window->Exchange().Tick();
    }

    // Counts the receive headers in the monitor, one for each frame logged as received; a frame
    // dropped for its checksum adds none.
    int received() const { return window->MonitorText().count(QStringLiteral("接收: ")); }

    FakeSio sio;
    FakeTickCounter clock{ 1000 };
    std::unique_ptr<frmMain> window;
};

// What a field shows: a text field's text; a list's position and text.
QString shown(const Panels &p, const QString &name)
{
    // Lists are tried first, so the name of a list gives "position:text", e.g. "5:9600", and any
    // other name is read as a text field.
    if (auto *list = p.window->findChild<QComboBox *>(name))
        return QStringLiteral("%1:%2").arg(list->currentIndex()).arg(list->currentText());
    return p.text(name)->text();
}

} // namespace

// Each test builds its own Panels on the stack, so the window and its port are destroyed when the
// test returns.
class tst_DevicePanels : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void buttons_data();
    void buttons();
    void listWritesRefusedRightAfterStart_data();
    void listWritesRefusedRightAfterStart();
    void inputFaultBoxCarriesIcon();
    void closedPortClearsStoresAndWarns();
    void stationAddressIsReadAtEveryPress();

    void replies_data();
    void replies();
    void positionBeyondListLeavesItUnchanged_data();
    void positionBeyondListLeavesItUnchanged();
    void replyIsDecodedAgainUnderSameCode();
    void quickSecondPressTakesTheFirstReplyFirst_data();
    void quickSecondPressTakesTheFirstReplyFirst();
    void badCrcLeavesClearedFieldAndLogsNothing();
    void writeReplyIsOnlyLogged();

    void btPickOf43000MovesTo9600();
    void btFocusLossMovesTo9600();
    void btNeverSendsPosition8();

    void sensorTypedTextIsNoSelection_data();
    void sensorTypedTextIsNoSelection();
    void sensorPickedEntryIsSent();
    void sensorReadShowsEntryText();

    void command24PreparesZeroOffsets();

    void resetConfirmedBeforeMonitorLine();
    void resetNotConfirmed_data();
    void resetNotConfirmed();
    void closeWhileResetBoxIsOpen();
    void echoOfOnePortIsForgottenAtTheNext_data();
    void echoOfOnePortIsForgottenAtTheNext();
    void frameWhileResetBoxIsOpenDoesNotReplaceIt();

    void keysFromSettings_data();
    void keysFromSettings();

private:
    // Handed to each Panels through testDeps; recreated in init so no setting or recorded box
    // carries over from one run to the next.
    std::unique_ptr<ScratchSettings> m_settings;
    std::unique_ptr<BoxRecorder> m_boxes;
};

// Qt Test calls this before each run of a test function, once per data row, so each row starts
// with empty settings and no boxes.
void tst_DevicePanels::init()
{
    m_settings = std::make_unique<ScratchSettings>();
    m_boxes = std::make_unique<BoxRecorder>();
}

// Runs after the test's Panels is already destroyed; the recorder is released before the settings,
// the reverse of the order they were created.
void tst_DevicePanels::cleanup()
{
    m_boxes.reset();
    m_settings.reset();
}

// ---- Buttons ----

void tst_DevicePanels::buttons_data()
{
    // Each row names a button, the inputs before the press and everything the press should leave
    // behind.
    QTest::addColumn<QString>("button");
    // Field texts before the press, as "name=text"; lists as "name=position".
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QByteArray>("frame"); // empty: nothing sent
    QTest::addColumn<QString>("box"); // empty: no box
    QTest::addColumn<int>("pending");
    QTest::addColumn<QStringList>("cleared");

    // The spaces in the hex strings only set the two checksum bytes apart; fromHex skips
    // characters that are not hex.
    const auto hex = [](const char *h) {
        return QByteArray::fromHex(h);
    };
    const QStringList none;

    // Reads: clearing, code, frame.
    QTest::newRow("Command8 ReadTemp1")
        << "Command8" << none << hex("010300280001 0402") << QString() << 2 << QStringList{ "CH1" };
    // Reads store their own code: 2 and 3 for the single channels, 6 for both. That code later
    // decides how a reply is decoded.
    QTest::newRow("Command9 ReadTemp2")
        << "Command9" << none << hex("010300290001 55C2") << QString() << 3 << QStringList{ "CH2" };
    QTest::newRow("Command12 ReadTempAll") << "Command12" << none << hex("010300280002 4403")
                                           << QString() << 6 << QStringList{ "CH1", "CH2" };
    QTest::newRow("Command2 ReadOffset1") << "Command2" << none << hex("010301F40001 C404")
                                          << QString() << 31 << QStringList{ "just1" };
    QTest::newRow("Command14 ReadOffset2") << "Command14" << none << hex("010301F50001 95C4")
                                           << QString() << 32 << QStringList{ "just2" };
    QTest::newRow("Command22 ReadOffsetAll") << "Command22" << none << hex("010301F40002 8405")
                                             << QString() << 35 << QStringList{ "just1", "just2" };
    QTest::newRow("Command20 ReadStationAddr") << "Command20" << none << hex("010300010001 D5CA")
                                               << QString() << 9 << QStringList{ "fhGPRSaddr" };
    // The baud read clears nothing, so bt keeps position 1 and the list of cleared fields is
    // empty.
    QTest::newRow("Command7 ReadBaud keeps bt")
        << "Command7" << none << hex("010300030001 740A") << QString() << 10 << none;
    QTest::newRow("Command55 ReadParity") << "Command55" << none << hex("010300090001 5408")
                                          << QString() << 51 << QStringList{ "usart_PS" };
    QTest::newRow("Command65 ReadStopBits") << "Command65" << none << hex("010300080001 05C8")
                                            << QString() << 50 << QStringList{ "usart_stop" };
    QTest::newRow("Command27 ReadSensorType") << "Command27" << none << hex("010300DC0001 45F0")
                                              << QString() << 20 << QStringList{ "Array_type_CH1" };
    QTest::newRow("Command36 ReadRandomId") << "Command36" << none << hex("010300210001 D400")
                                            << QString() << 11 << QStringList{ "random_ID" };

    // Writes: value from the field or the list, code 0; the restart and the reset carry keys.
    QTest::newRow("Command3 offset beyond the hint")
        << "Command3" << QStringList{ "just1=20" } << hex("010601F400C8 C852") << QString() << 0
        << none;
    // Offsets go out in tenths as signed 16 bits: 20 becomes 200 (00C8), and -3276.8 becomes
    // -32768 (8000), the lowest value that fits.
    QTest::newRow("Command3 lowest offset") << "Command3" << QStringList{ "just1=-3276.8" }
                                            << hex("010601F48000 A804") << QString() << 0 << none;
    // -1.5 is -15 in tenths, which is FFF1 in two's complement.
    QTest::newRow("Command13 WriteOffset2") << "Command13" << QStringList{ "just2=-1.5" }
                                            << hex("010601F5FFF1 1870") << QString() << 0 << none;
    // The write of both offsets uses function 10 with two registers and a byte count of 4,
    // carrying 000F for 1.5 and FFF1 for -1.5.
    QTest::newRow("Command19 WriteOffsetAll")
        << "Command19" << QStringList{ "just1=1.5", "just2=-1.5" }
        << hex("011001F40002 04 000F FFF1 40FF") << QString() << 0 << none;
    // 258 is 0x0102; 65535 in the next row is the highest value a register can carry.
    QTest::newRow("Command21 WriteStationAddr")
        << "Command21" << QStringList{ "fhGPRSaddr=258" } << hex("010600010102 585B") << QString()
        << 0 << none;
    QTest::newRow("Command21 highest address")
        << "Command21" << QStringList{ "fhGPRSaddr=65535" } << hex("01060001FFFF D9BA") << QString()
        << 0 << none;
    // A list write sends the list position, here 5, not the text of the entry.
    QTest::newRow("Command6 WriteBaud") << "Command6" << QStringList{ "bt=5" }
                                        << hex("010600030005 B9C9") << QString() << 0 << none;
    QTest::newRow("Command60 WriteParity") << "Command60" << QStringList{ "usart_PS=2" }
                                           << hex("010600090002 D809") << QString() << 0 << none;
    QTest::newRow("Command64 WriteStopBits") << "Command64" << QStringList{ "usart_stop=2" }
                                             << hex("010600080002 89C9") << QString() << 0 << none;
    QTest::newRow("Command26 WriteSensorType")
        << "Command26" << QStringList{ "Array_type_CH1=1" } << hex("010600DC0001 89F0") << QString()
        << 0 << none;
    // The restart stores code 0, while the reset stores 7 so its echo can be checked later; with
    // no settings, both carry the default keys.
    QTest::newRow("Command38 RestartModule")
        << "Command38" << none << hex("0106002555AA 272E") << QString() << 0 << none;
    QTest::newRow("Command10 ResetLineSettings")
        << "Command10" << none << hex("01060109A55A A35F") << QString() << 7 << none;

    // The station address: rounded, ties to even; what a frame cannot carry is refused.
    QTest::newRow("Slaveaddr 2.5 rounds to 2")
        << "Command8" << QStringList{ "Slaveaddr=2.5" } << hex("020300280001 0431") << QString()
        << 2 << QStringList{ "CH1" };
    // Station 0 is accepted and sent as the first byte; 2.5 in the row above became 2 by rounding
    // half to even.
    QTest::newRow("Slaveaddr 0") << "Command8" << QStringList{ "Slaveaddr=0" }
                                 << hex("000300280001 05D3") << QString() << 2
                                 << QStringList{ "CH1" };
    const QString badStation = Kx20Texts::BadStationAddress;
    // Each of these is refused before anything is sent: text, blanks, 300 (above 255), a negative,
    // and hex or exponent forms, which are not taken as numbers here.
    for (const char *text : { "abc", " ", "", "300", "-1", "0x10", "1e1" }) {
        QTest::addRow("Slaveaddr '%s' refused by a read", text)
            << "Command8" << QStringList{ QStringLiteral("Slaveaddr=") + text } << QByteArray()
            << badStation << PendingBefore << none;
    }
    // The station check also runs for writes, list writes and the reset; a refused press leaves
    // the pending code at 99 and clears nothing.
    QTest::newRow("Slaveaddr refused by a write")
        << "Command3" << QStringList{ "Slaveaddr=abc", "just1=1" } << QByteArray() << badStation
        << PendingBefore << none;
    QTest::newRow("Slaveaddr refused by a list write")
        << "Command6" << QStringList{ "Slaveaddr=abc", "bt=5" } << QByteArray() << badStation
        << PendingBefore << none;
    // 256 is one past the highest station.
    QTest::newRow("Slaveaddr refused by the reset")
        << "Command10" << QStringList{ "Slaveaddr=256" } << QByteArray() << badStation
        << PendingBefore << none;

    // Value fields that cannot become a command.
    const QString badNew = Kx20Texts::BadNewAddress;
    // The new address must fit in 16 bits: 65536 and -1 do not, and "1.2.3" is not a number.
    for (const char *text : { " ", "", "x", "65536", "-1", "1.2.3" }) {
        QTest::addRow("fhGPRSaddr '%s' refused", text)
            << "Command21" << QStringList{ QStringLiteral("fhGPRSaddr=") + text } << QByteArray()
            << badNew << PendingBefore << none;
    }
    const QString badOffset1 = Kx20Texts::BadOffset1;
    // 3276.8 and -3276.9 fall just outside what signed 16-bit tenths can hold; a comma is not read
    // as a decimal point, and nan is refused.
    for (const char *text : { " ", "abc", "1,5", "3276.8", "-3276.9", "nan" }) {
        QTest::addRow("just1 '%s' refused", text)
            << "Command3" << QStringList{ QStringLiteral("just1=") + text } << QByteArray()
            << badOffset1 << PendingBefore << none;
    }
    QTest::newRow("just2 refused") << "Command13" << QStringList{ "just2= " } << QByteArray()
                                   << Kx20Texts::BadOffset2 << PendingBefore << none;
    // With channel 1 valid, the box names channel 2.
    QTest::newRow("set all: channel 2 refused")
        << "Command19" << QStringList{ "just1=1", "just2=x" } << QByteArray()
        << Kx20Texts::BadOffset2 << PendingBefore << none;
    // With both channels bad, only channel 1's box appears; each press shows at most the one box
    // checked in buttons().
    QTest::newRow("set all: channel 1 named first")
        << "Command19" << QStringList{ "just1=x", "just2=x" } << QByteArray() << badOffset1
        << PendingBefore << none;

    // The selection test comes before everything else.
    QTest::newRow("Command60 without selection, bad address")
        << "Command60" << QStringList{ "usart_PS=-1", "Slaveaddr=abc" } << QByteArray()
        << SelectFirst << PendingBefore << none;
}

// Fills each field with Before and each list with position 1, applies the row's setup, presses
// once, then checks the frame, the code, the box and every field.
void tst_DevicePanels::buttons()
{
    QFETCH(QString, button);
    QFETCH(QStringList, setup);
    QFETCH(QByteArray, frame);
    QFETCH(QString, box);
    QFETCH(int, pending);
    QFETCH(QStringList, cleared);

    Panels p(*m_settings, *m_boxes);
    for (const QString &name : TextFields)
        p.text(name)->setText(Before);
    for (const QString &name : DeviceLists)
        p.combo(name)->setCurrentIndex(1);
    for (const QString &item : setup) {
        const QString name = item.section(QLatin1Char('='), 0, 0);
        const QString value = item.section(QLatin1Char('='), 1);
        if (DeviceLists.contains(name))
            p.combo(name)->setCurrentIndex(value.toInt());
        else
            p.text(name)->setText(value);
    }
    QMap<QString, QString> before;
    for (const QString &name : TextFields + DeviceLists)
        before[name] = shown(p, name);
    // Set after the setup so that a refused press can be told apart from one that stored a code.
    p.window->Exchange().setPendingCmd(PendingBefore);
    const QString monitor = p.window->MonitorText();

    p.button(button)->click();

    // A refused press must write nothing at all; an accepted one writes exactly one frame.
    QCOMPARE(p.sio.writes, frame.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{ frame });
    QCOMPARE(p.window->Exchange().PendingCmd(), pending);
    if (box.isEmpty()) {
        QCOMPARE(m_boxes->boxes.size(), 0);
    } else {
        QCOMPARE(m_boxes->boxes.size(), 1);
        QCOMPARE(m_boxes->boxes.first().text, box);
        // When a box appears, the press stopped before the monitor: no send line was added.
        QCOMPARE(p.window->MonitorText(), monitor);
    }
    // Fields not in cleared must show what they showed before; a cleared text field holds Cleared,
    // a single space, and a cleared list has position -1.
    for (const QString &name : TextFields + DeviceLists) {
        if (!cleared.contains(name)) {
            QVERIFY2(shown(p, name) == before[name], qPrintable(name));
        } else if (TextFields.contains(name)) {
            QCOMPARE(p.text(name)->text(), Cleared);
        } else {
            QCOMPARE(p.combo(name)->currentIndex(), -1);
            // The sensor list, which can hold text, shows a single space; the others nothing.
            QCOMPARE(p.combo(name)->currentText(),
                     name == QLatin1String("Array_type_CH1") ? Cleared : QString());
        }
    }
}

void tst_DevicePanels::listWritesRefusedRightAfterStart_data()
{
    QTest::addColumn<QString>("button");
    for (const char *name : { "Command6", "Command60", "Command64", "Command26" })
        QTest::newRow(name) << QString::fromLatin1(name);
}

// Right after Form_Load no list has a selection, so each list write is refused with the
// select-first box.
void tst_DevicePanels::listWritesRefusedRightAfterStart()
{
    QFETCH(QString, button);
    Panels p(*m_settings, *m_boxes);
    const QString sensorText = p.combo("Array_type_CH1")->currentText();
    QCOMPARE(sensorText, QStringLiteral("请选择"));

    p.button(button)->click();

    QCOMPARE(m_boxes->boxes.size(), 1);
    QCOMPARE(m_boxes->boxes.first().text, SelectFirst);
    // The select-first box has no icon, unlike the input-fault box in the next test.
    QCOMPARE(m_boxes->boxes.first().icon, MessageBox::Icon::None);
    QVERIFY(p.sio.writes.isEmpty());
    // No pending code was set yet, so it is still 0 after the refusal.
    QCOMPARE(p.window->Exchange().PendingCmd(), 0);
    // A refusal leaves the sensor list's placeholder text as it was.
    QCOMPARE(p.combo("Array_type_CH1")->currentText(), sensorText);
}

void tst_DevicePanels::inputFaultBoxCarriesIcon()
{
    Panels p(*m_settings, *m_boxes);
    p.text("Slaveaddr")->setText(QStringLiteral("abc"));
    p.button("Command36")->click();
    QCOMPARE(m_boxes->boxes.size(), 1);
    // The station check's box uses the information icon and names the address field with its range
    // of 0 to 255.
    QCOMPARE(m_boxes->boxes.first().icon, MessageBox::Icon::Information);
    // The message says which field and what it accepts.
    QVERIFY(m_boxes->boxes.first().text.contains(QStringLiteral("地址")));
    QVERIFY(m_boxes->boxes.first().text.contains(QStringLiteral("0到255")));
}

void tst_DevicePanels::closedPortClearsStoresAndWarns()
{
    // The port stays closed, but Slaveaddr is still set to 1.
    Panels p(*m_settings, *m_boxes, false);
    p.text("CH1")->setText(Before);
    p.text("CH2")->setText(Before);

    p.button("Command12")->click();

    QCOMPARE(p.text("CH1")->text(), Cleared);
    QCOMPARE(p.text("CH2")->text(), Cleared);
    // On a closed port the press still clears its fields and stores code 6 before it warns.
    QCOMPARE(p.window->Exchange().PendingCmd(), 6);
    QVERIFY(p.sio.writes.isEmpty());
    QCOMPARE(m_boxes->boxes.size(), 1);
    // The warning says the serial port is not open.
    QCOMPARE(m_boxes->boxes.first().text, QStringLiteral("串口未打开!"));
    QCOMPARE(m_boxes->boxes.first().icon, MessageBox::Icon::Information);
}

void tst_DevicePanels::stationAddressIsReadAtEveryPress()
{
    Panels p(*m_settings, *m_boxes);
    p.text("fhGPRSaddr")->setText(QStringLiteral("9"));
    // Goes out at once, since the path is idle.
    p.button("Command21")->click();
    // Writing a new address leaves Slaveaddr alone: the next command still goes to station 1.
    QCOMPARE(p.text("Slaveaddr")->text(), QStringLiteral("1"));
    // Queued behind the write, addressed to station 1.
    p.button("Command8")->click();
    p.text("Slaveaddr")->setText(QStringLiteral("9"));
    // Also queued, addressed to station 9, the text at the moment of this press.
    p.button("Command8")->click();
    // One request at a time: each press waits its turn with the station of its moment.
    QCOMPARE(p.sio.writes.size(), 1);
    // Changing the field now must not reach either of the queued requests.
    p.text("Slaveaddr")->setText(QStringLiteral("5"));
    // Each silence gives up the request in flight and sends one from the queue: first station 1's
    // read, then station 9's.
    p.silence();
    p.silence();
    QCOMPARE(p.sio.writes.size(), 3);
    QCOMPARE(p.sio.writes.at(1), QByteArray::fromHex("0103002800010402"));
    // The first byte of a frame is the station.
    QCOMPARE(quint8(p.sio.writes.at(2).at(0)), quint8(9));
}

// ---- Replies ----

void tst_DevicePanels::replies_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("reply");
    // What the fields show afterwards, as "name=shown" (lists: "position:text").
    QTest::addColumn<QStringList>("expected");

    const auto hex = [](const char *h) {
        return QByteArray::fromHex(h);
    };
    // 00EB is 235, shown in tenths as 23.5.
    QTest::newRow("channel 1") << "Command8" << hex("01030200EBF80B") << QStringList{ "CH1=23.5" };
    // F800, which is -2048, is the sensor-error value for a temperature and is shown as the error
    // text.
    QTest::newRow("channel 1 sensor error")
        << "Command8" << hex("010302F800FB84") << QStringList{ "CH1=错误" };
    QTest::newRow("channel 2") << "Command9" << hex("01030200EBF80B") << QStringList{ "CH2=23.5" };
    // Two registers: 00EB gives 23.5, and FFF1, read as signed, gives -1.5.
    QTest::newRow("both channels")
        << "Command12" << hex("01030400EBFFF10A73") << QStringList{ "CH1=23.5", "CH2=-1.5" };
    // The same -2048 read as an offset is only a number: -204.8.
    QTest::newRow("offset -2048 is no error")
        << "Command2" << hex("010302F800FB84") << QStringList{ "just1=-204.8" };
    QTest::newRow("offset 2") << "Command14" << hex("01030200EBF80B")
                              << QStringList{ "just2=23.5" };
    QTest::newRow("both offsets") << "Command22" << hex("01030400EBFFF10A73")
                                  << QStringList{ "just1=23.5", "just2=-1.5" };
    // The address is shown whole, not in tenths: 012C is 300, which is more than Slaveaddr itself
    // accepts.
    QTest::newRow("station address")
        << "Command20" << hex("010302012CB809") << QStringList{ "fhGPRSaddr=300" };
    // The random id is unsigned: FFFF shows as 65535, not -1.
    QTest::newRow("random id") << "Command36" << hex("010302FFFFB9F4")
                               << QStringList{ "random_ID=65535" };
    QTest::newRow("baud") << "Command7" << hex("0103020005 7847") << QStringList{ "bt=5:9600" };
    // Position 8 is never shown; a reply of 8 lands the list on position 5 instead.
    QTest::newRow("baud 43000 shows 9600")
        << "Command7" << hex("0103020008B982") << QStringList{ "bt=5:9600" };
    QTest::newRow("parity") << "Command55" << hex("0103020002 3985")
                            << QStringList{ "usart_PS=2:EVEN" };
    QTest::newRow("stop bits") << "Command65" << hex("0103020001 7984")
                               << QStringList{ "usart_stop=1:1.5" };
    // A sensor reply picks the entry at that position: 1 is PT1000.
    QTest::newRow("sensor") << "Command27" << hex("01030200017984")
                            << QStringList{ "Array_type_CH1=1:PT1000" };
    // An exception reply holds no register values: the cleared field stays cleared.
    QTest::newRow("exception reply")
        << "Command12" << hex("018302C0F1") << QStringList{ "CH1= ", "CH2= " };
    // A reply shorter than the registers asked is not taken (长度不符): the fields stay cleared.
    QTest::newRow("read all, one register")
        << "Command12" << hex("01030200EBF80B") << QStringList{ "CH1= ", "CH2= " };
}

// Presses once, checks that exactly one frame went out, feeds the reply, then checks each listed
// field, one logged receive and no box.
void tst_DevicePanels::replies()
{
    QFETCH(QString, button);
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, expected);

    Panels p(*m_settings, *m_boxes);
    p.button(button)->click();
    QCOMPARE(p.sio.writes.size(), 1);
    p.reply(reply);

    for (const QString &item : expected) {
        const QString name = item.section(QLatin1Char('='), 0, 0);
        QCOMPARE(shown(p, name), item.section(QLatin1Char('='), 1));
    }
    // Replies that fill no field, such as the exception reply and the short one, are still logged
    // once.
    QCOMPARE(p.received(), 1);
    QVERIFY(m_boxes->boxes.isEmpty());
}

void tst_DevicePanels::positionBeyondListLeavesItUnchanged_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("list");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("expected");

    // The baud read clears nothing, so the list keeps its previous selection.
    QTest::newRow("baud 12") << "Command7"
                             << "bt" << QByteArray::fromHex("010302000CB841") << "2:1200";
    // The press cleared parity and stop bits to -1, and position 3 is past the end of their lists,
    // so they stay empty.
    QTest::newRow("parity 3") << "Command55"
                              << "usart_PS" << QByteArray::fromHex("0103020003F845") << "-1:";
    QTest::newRow("stop bits 3") << "Command65"
                                 << "usart_stop" << QByteArray::fromHex("0103020003F845") << "-1:";
    // The sensor position takes both bytes: 256 is no entry.
    QTest::newRow("sensor 256") << "Command27"
                                << "Array_type_CH1" << QByteArray::fromHex("0103020100B9D4")
                                << "-1: ";
}

// Sets the list to 2 first, so only a read that clears nothing keeps it: the baud row keeps
// 2:1200, and the others stay cleared, the sensor list showing its single space.
void tst_DevicePanels::positionBeyondListLeavesItUnchanged()
{
    QFETCH(QString, button);
    QFETCH(QString, list);
    QFETCH(QByteArray, reply);
    QFETCH(QString, expected);

    Panels p(*m_settings, *m_boxes);
    p.combo(list)->setCurrentIndex(2);
    p.button(button)->click();
    p.reply(reply);
    QCOMPARE(shown(p, list), expected);
    QCOMPARE(p.received(), 1);
}

void tst_DevicePanels::replyIsDecodedAgainUnderSameCode()
{
    Panels p(*m_settings, *m_boxes);
    p.button("Command8")->click();
    p.reply(QByteArray::fromHex("01030200EBF80B"));
    QCOMPARE(p.text("CH1")->text(), QStringLiteral("23.5"));
    // LastValue holds the register as a signed number before the tenths: 235.
    QCOMPARE(p.window->Devices().LastValue(), 235.0f);
    // A later frame with no command in between is read as another channel 1 temperature.
    p.reply(QByteArray::fromHex("010302F800FB84"));
    QCOMPARE(p.text("CH1")->text(), QStringLiteral("错误"));
    QCOMPARE(p.window->Devices().LastValue(), -2048.0f);
    // The code survives a decoded reply, which is why the second frame is read as channel 1 again.
    QCOMPARE(p.window->Exchange().PendingCmd(), 2);
}

void tst_DevicePanels::quickSecondPressTakesTheFirstReplyFirst_data()
{
    QTest::addColumn<QByteArray>("waiting"); // what the link holds at the second press
    QTest::addColumn<QString>("ch1"); // channel 1 after the second press
    QTest::addColumn<QString>("lines"); // the monitor lines between the two requests
    // An answer to the first read: 00EB, which is 23.5.
    const QByteArray answer = QByteArray::fromHex("01030200EBF80B");
    QTest::newRow("the first read's whole answer: taken under the first press")
        << answer << QStringLiteral("23.5") << QStringLiteral("接收: \r\n01 03 02 00 EB F8 0B\r\n");
    // No answer: handed over as the reply timer would (no frame, nothing said), and the second
    // press waits until the first's time has passed.
    QTest::newRow("half of it: the second waits") << answer.left(4) << Cleared << QString();
    // The last checksum byte is one off, so the frame is dropped without a monitor line.
    QTest::newRow("a bad CRC: the second waits")
        << QByteArray::fromHex("01030200EBF80C") << Cleared << QString();
}

// Runs the first read's bytes up to the end of the frame but without the reply-timer tick, then
// presses the second read.
void tst_DevicePanels::quickSecondPressTakesTheFirstReplyFirst()
{
    // "读取" channel 1, then channel 2 within the reply delay: the first read's answer is in and
    // its frame has ended when the second request goes out. It answers the first press.
    QFETCH(QByteArray, waiting);
    QFETCH(QString, ch1);
    QFETCH(QString, lines);
    Panels p(*m_settings, *m_boxes);
    p.button("Command8")->click();
    p.arrive(waiting);
    const QString before = p.window->MonitorText();
    p.button("Command9")->click();
    // Without a usable answer the first request still holds the line, so only silence lets the
    // second request out.
    if (ch1 == Cleared) {
        QCOMPARE(p.sio.writes.size(), 1);
        p.silence();
    }
    QCOMPARE(p.sio.writes.size(), 2);
    QCOMPARE(p.text("CH1")->text(), ch1);
    // Any receive line for the first answer must come before the send line of the second request.
    QCOMPARE(p.window->MonitorText(),
             before + lines + QStringLiteral("发送: \r\n01 03 00 29 00 01 55 C2\r\n"));
    // The second press's own answer is channel 2's.
    p.reply(QByteArray::fromHex("01030200EBF80B"));
    // Channel 1 keeps what the first answer left there.
    QCOMPARE(p.text("CH1")->text(), ch1);
    QCOMPARE(p.text("CH2")->text(), QStringLiteral("23.5"));
}

void tst_DevicePanels::badCrcLeavesClearedFieldAndLogsNothing()
{
    Panels p(*m_settings, *m_boxes);
    p.button("Command9")->click();
    const QString monitor = p.window->MonitorText();
    p.reply(QByteArray::fromHex("01030200EBF80C"));
    QCOMPARE(p.text("CH2")->text(), Cleared);
    // A frame that fails its checksum adds no monitor line and leaves the cleared field as it is.
    QCOMPARE(p.window->MonitorText(), monitor);
}

void tst_DevicePanels::writeReplyIsOnlyLogged()
{
    Panels p(*m_settings, *m_boxes);
    for (const QString &name : TextFields)
        p.text(name)->setText(Before);
    p.text("just1")->setText(QStringLiteral("1.5"));
    // Command3 stores code 0, so no reply is decoded into a field.
    p.button("Command3")->click();
    // Even an echo that looks like a temperature reply changes no field.
    p.reply(QByteArray::fromHex("010601F4000F89C0"));
    // The echo is still logged as received.
    QCOMPARE(p.received(), 1);
    QCOMPARE(p.text("CH1")->text(), Before);
    QCOMPARE(p.text("just1")->text(), QStringLiteral("1.5"));
}

// ---- The baud list ----

void tst_DevicePanels::btPickOf43000MovesTo9600()
{
    Panels p(*m_settings, *m_boxes);
    QComboBox *bt = p.combo("bt");
    // Position 7 sits just above 43000, which is at position 8.
    bt->setCurrentIndex(7);
    // The operator steps down the list with the keyboard, onto "43000".
    QTest::keyClick(bt, Qt::Key_Down);
    // The key step onto position 8 is moved straight on to position 5, 9600.
    QCOMPARE(bt->currentIndex(), 5);
    QCOMPARE(bt->currentText(), QStringLiteral("9600"));
    // Other positions are kept: position 9 stays 56000.
    bt->setCurrentIndex(9);
    QCOMPARE(bt->currentText(), QStringLiteral("56000"));
}

void tst_DevicePanels::btFocusLossMovesTo9600()
{
    Panels p(*m_settings, *m_boxes);
    QComboBox *bt = p.combo("bt");
    {
        // However the list came to "43000" unnoticed, leaving it corrects it.
        const QSignalBlocker quiet(bt);
        bt->setCurrentIndex(8);
    }
    // With the change signal blocked above, a focus-out event alone is enough to move position 8
    // to 5.
    QFocusEvent focusOut(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(bt, &focusOut);
    QCOMPARE(bt->currentIndex(), 5);
}

void tst_DevicePanels::btNeverSendsPosition8()
{
    Panels p(*m_settings, *m_boxes);
    // Even when set by code, position 8 is sent as 5.
    p.combo("bt")->setCurrentIndex(8);
    p.button("Command6")->click();
    QCOMPARE(p.sio.writes, QList<QByteArray>{ QByteArray::fromHex("010600030005B9C9") });
}

// ---- The sensor list ----

void tst_DevicePanels::sensorTypedTextIsNoSelection_data()
{
    QTest::addColumn<int>("picked"); // picked before typing, -1 for none
    QTest::addColumn<QString>("typed");
    QTest::newRow("entry's name typed") << -1 << "PT1000";
    QTest::newRow("entry's name typed over another pick") << 0 << "PT1000";
    QTest::newRow("other text typed over a pick") << 1 << "PT500";
}

void tst_DevicePanels::sensorTypedTextIsNoSelection()
{
    QFETCH(int, picked);
    QFETCH(QString, typed);

    Panels p(*m_settings, *m_boxes);
    // The window must be shown and exposed for focus and typed keys to reach the list's edit
    // field.
    p.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(p.window.get()));
    QComboBox *sensor = p.combo("Array_type_CH1");
    if (picked >= 0)
        sensor->setCurrentIndex(picked);
    sensor->setFocus();
    // Selecting all first makes the typed text replace the placeholder or the picked entry.
    sensor->lineEdit()->selectAll();
    QTest::keyClicks(sensor->lineEdit(), typed);
    QTest::keyClick(sensor->lineEdit(), Qt::Key_Return);
    // Leaving the field (as a click on the set button does) does not pick either.
    p.text("just1")->setFocus();

    // Typing, even an entry's exact name, followed by Return leaves no selection: position -1 with
    // the typed text.
    QCOMPARE(sensor->currentText(), typed);
    QCOMPARE(sensor->currentIndex(), -1);
    // With no selection the write is refused, just as it is for a list left empty.
    p.button("Command26")->click();
    QCOMPARE(m_boxes->boxes.size(), 1);
    QCOMPARE(m_boxes->boxes.first().text, SelectFirst);
    QVERIFY(p.sio.writes.isEmpty());
}

void tst_DevicePanels::sensorPickedEntryIsSent()
{
    Panels p(*m_settings, *m_boxes);
    QComboBox *sensor = p.combo("Array_type_CH1");
    // The keyboard picks from the list as the drop-down does.
    QTest::keyClick(sensor, Qt::Key_Down);
    QTest::keyClick(sensor, Qt::Key_Down);
    QCOMPARE(sensor->currentIndex(), 1);
    QCOMPARE(sensor->currentText(), QStringLiteral("PT1000"));
    // PT1000's position, 1, goes out as the value.
    p.button("Command26")->click();
    QCOMPARE(p.sio.writes, QList<QByteArray>{ QByteArray::fromHex("010600DC000189F0") });
}

void tst_DevicePanels::sensorReadShowsEntryText()
{
    Panels p(*m_settings, *m_boxes);
    QComboBox *sensor = p.combo("Array_type_CH1");
    p.button("Command27")->click();
    // The press clears the list to a single space before the answer arrives.
    QCOMPARE(sensor->currentText(), Cleared);
    p.reply(QByteArray::fromHex("0103020000B844"));
    QCOMPARE(sensor->currentIndex(), 0);
    QCOMPARE(sensor->currentText(), QStringLiteral("PT100"));
    // What a reply selected is a selection the write sends.
    p.button("Command26")->click();
    // Position 0 goes out as 0000.
    QCOMPARE(p.sio.writes.last(), QByteArray::fromHex("010600DC0000 4830"));
}

// ---- Offsets reset ----

void tst_DevicePanels::command24PreparesZeroOffsets()
{
    Panels p(*m_settings, *m_boxes);
    p.text("just1")->setText(QStringLiteral("3"));
    // A field that is not a number is overwritten too.
    p.text("just2")->setText(QStringLiteral("abc"));
    p.window->Exchange().setPendingCmd(PendingBefore);
    p.button("Command24")->click();
    QCOMPARE(p.text("just1")->text(), QStringLiteral("0"));
    QCOMPARE(p.text("just2")->text(), QStringLiteral("0"));
    QVERIFY(p.sio.writes.isEmpty());
    // Command24 only fills the fields: it sends nothing and leaves the pending code alone.
    QCOMPARE(p.window->Exchange().PendingCmd(), PendingBefore);

    p.button("Command19")->click();
    // The write of both offsets then sends zero for each.
    QCOMPARE(p.sio.writes, QList<QByteArray>{ QByteArray::fromHex("011001F4000204000000 00F088") });
}

// ---- Reset of the line settings ----

void tst_DevicePanels::resetConfirmedBeforeMonitorLine()
{
    Panels p(*m_settings, *m_boxes);
    p.button("Command10")->click();
    QString monitorAtBox;
    // The hook runs while the box is open and records the monitor at that moment.
    m_boxes->onBox = [&](QWidget *, const MessageBox::Box &) {
        monitorAtBox = p.window->MonitorText();
    };
    p.reply(QByteArray::fromHex("01060109A55AA35F"));

    QCOMPARE(m_boxes->boxes.size(), 1);
    QCOMPARE(m_boxes->boxes.first().text, QStringLiteral("复位成功"));
    QCOMPARE(m_boxes->boxes.first().icon, MessageBox::Icon::None);
    // The success box comes before the receive line; the line is added only after the box closes.
    QVERIFY(!monitorAtBox.contains(QStringLiteral("接收: ")));
    QVERIFY(
        p.window->MonitorText().endsWith(QStringLiteral("接收: \r\n01 06 01 09 A5 5A A3 5F\r\n")));
}

void tst_DevicePanels::frameWhileResetBoxIsOpenDoesNotReplaceIt()
{
    // While "复位成功" is open its event loop lets the next end of frame and reply tick in. The
    // later frame is handled (and, answering no read, not taken); the reset's answer is still the
    // one logged after the box.
    Panels p(*m_settings, *m_boxes);
    p.button("Command10")->click();
    bool fed = false;
    // The hook feeds a read answer while the box is open; exchange lets it run only for the first
    // box, so a box raised inside it feeds nothing.
    m_boxes->onBox = [&](QWidget *, const MessageBox::Box &) {
        if (!std::exchange(fed, true))
            p.reply(QByteArray::fromHex("01030200EBF80B"));
    };
    p.reply(QByteArray::fromHex("01060109A55AA35F"));
    QCOMPARE(m_boxes->boxes.size(), 1);
    // The inner frame is logged with a function-code mismatch and not used; the reset's own
    // receive line comes last.
    QVERIFY(p.window->MonitorText().endsWith(
        QStringLiteral("接收: \r\n01 03 02 00 EB F8 0B\r\n功能码不符 (03, 应为 06), 未采用\r\n"
                       "接收: \r\n01 06 01 09 A5 5A A3 5F\r\n")));
}

void tst_DevicePanels::resetNotConfirmed_data()
{
    QTest::addColumn<QByteArray>("reply");
    // An exception reply, function 86, does not confirm the reset.
    QTest::newRow("refused outside the power-up window") << QByteArray::fromHex("018602C3A1");
    // An echo carrying a value other than the key that was sent does not confirm it either.
    QTest::newRow("another value echoed") << QByteArray::fromHex("010601091234 5543");
}

void tst_DevicePanels::resetNotConfirmed()
{
    QFETCH(QByteArray, reply);
    Panels p(*m_settings, *m_boxes);
    p.button("Command10")->click();
    p.reply(reply);
    // No success box, yet the frame is still logged once.
    QVERIFY(m_boxes->boxes.isEmpty());
    QCOMPARE(p.received(), 1);
}

void tst_DevicePanels::closeWhileResetBoxIsOpen()
{
    Panels p(*m_settings, *m_boxes);
    p.button("Command10")->click();
    // Closes the window from inside the box.
    m_boxes->onBox = [&](QWidget *, const MessageBox::Box &) {
        p.window->close();
    };
    p.reply(QByteArray::fromHex("01060109A55AA35F"));
    QCOMPARE(m_boxes->boxes.size(), 1);
    // The comm object is gone after the close.
    QVERIFY(!p.window->oComm());
    // The reset's receive line, due after the box, is never written.
    QCOMPARE(p.received(), 0);
}

void tst_DevicePanels::echoOfOnePortIsForgottenAtTheNext_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("answer"); // the module's answer: a copy of the write
    QTest::addColumn<QString>("box");
    QTest::newRow("offset 1 written")
        << "Command3" << QByteArray::fromHex("010601F4000F89C0") << QString();
    QTest::newRow("reset in its 2 s window")
        << "Command10" << QByteArray::fromHex("01060109A55AA35F") << QStringLiteral("复位成功");
}

void tst_DevicePanels::echoOfOnePortIsForgottenAtTheNext()
{
    // COM1 sits behind an adapter that hands back the requests; COM2 is a clean line. A write on
    // COM2 is answered with a copy of itself, which is its answer.
    QFETCH(QString, button);
    QFETCH(QByteArray, answer);
    QFETCH(QString, box);
    Panels p(*m_settings, *m_boxes);
    p.button("Command8")->click();
    // COM1's answer is a copy of the request followed by the read answer, and the channel 1 value
    // is still taken from it.
    p.reply(p.sio.writes.last() + QByteArray::fromHex("01030200EBF80B"));
    QCOMPARE(p.text("CH1")->text(), QStringLiteral("23.5"));
    // The path records that this line echoes.
    QVERIFY(p.window->Exchange().LineEchoes());
    p.button("cmdClosePort")->click();
    p.combo("ComboPort")->setCurrentIndex(p.combo("ComboPort")->findText(QStringLiteral("COM2")));
    p.button("cmdOpenPort")->click();
    QCOMPARE(p.window->oComm()->ComNo(), 2);

    p.text("just1")->setText(QStringLiteral("1.5"));
    p.button(button)->click();
    // On COM2 the answer is, byte for byte, the request itself.
    QCOMPARE(p.sio.writes.last(), answer);
    const QString before = p.window->MonitorText();
    p.reply(answer);
    // The copy is logged once as the answer, not dropped as an echo carried over from COM1.
    QCOMPARE(p.window->MonitorText(),
             before + QStringLiteral("接收: \r\n") + ModFrame::GetHEXString(answer)
                 + QStringLiteral("\r\n"));
    QCOMPARE(m_boxes->boxes.size(), box.isEmpty() ? 0 : 1);
    if (!box.isEmpty())
        QCOMPARE(m_boxes->boxes.first().text, box);
    // The exchange is over, with nothing left waiting.
    QVERIFY(!p.window->Exchange().Busy());
}

// ---- Keys ----

void tst_DevicePanels::keysFromSettings_data()
{
    QTest::addColumn<QString>("restartKey"); // settings value; empty: not set
    QTest::addColumn<QString>("resetKey");
    QTest::addColumn<QByteArray>("restartFrame");
    QTest::addColumn<QByteArray>("resetFrame");

    const QByteArray defaultRestart = QByteArray::fromHex("0106002555AA272E");
    const QByteArray defaultReset = QByteArray::fromHex("01060109A55AA35F");
    const QByteArray restart1234 = QByteArray::fromHex("0106002512349576");
    const QByteArray reset1234 = QByteArray::fromHex("0106010912345543");
    QTest::newRow("not set") << QString() << QString() << defaultRestart << defaultReset;
    // Hex with either case of prefix: 0x1234 gives the key bytes 12 34.
    QTest::newRow("hex") << "0x1234"
                         << "0X1234" << restart1234 << reset1234;
    // Decimal 4660 is the same 0x1234; spaces around it are allowed.
    QTest::newRow("decimal") << "4660"
                             << " 4660 " << restart1234 << reset1234;
    // A value above 0xFFFF falls back to the default key, as do the invalid values in the rows
    // below.
    QTest::newRow("too large") << "0x10000"
                               << "65536" << defaultRestart << defaultReset;
    QTest::newRow("not a number") << "key"
                                  << "0x12G4" << defaultRestart << defaultReset;
    // A sign, even a plus sign, is refused.
    QTest::newRow("signed or blank") << "-1"
                                     << "+4660" << defaultRestart << defaultReset;
    // A bare prefix or blank text counts as not set.
    QTest::newRow("bare prefix") << "0x"
                                 << " " << defaultRestart << defaultReset;
}

void tst_DevicePanels::keysFromSettings()
{
    QFETCH(QString, restartKey);
    QFETCH(QString, resetKey);
    QFETCH(QByteArray, restartFrame);
    QFETCH(QByteArray, resetFrame);

    // Only non-empty values are written, so the "not set" row leaves both keys absent.
    if (!restartKey.isEmpty())
        m_settings->set(QStringLiteral("Keys/RestartKey"), restartKey);
    if (!resetKey.isEmpty())
        m_settings->set(QStringLiteral("Keys/ResetKey"), resetKey);
    // Built after the settings are written.
    Panels p(*m_settings, *m_boxes);
    p.button("Command38")->click();
    p.button("Command10")->click();
    // The reset waits behind the restart, which gets no answer; this silence sends it.
    p.silence();
    QCOMPARE(p.sio.writes, (QList<QByteArray>{ restartFrame, resetFrame }));

    // The reset is confirmed by the echo of the key that was sent.
    p.reply(resetFrame);
    QCOMPARE(m_boxes->boxes.size(), 1);
    QCOMPARE(m_boxes->boxes.first().text, QStringLiteral("复位成功"));
}

// Creates the QApplication the widget tests need and runs every slot above.
QTEST_MAIN(tst_DevicePanels)
#include "tst_devicepanels.moc"
