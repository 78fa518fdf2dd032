// The main window in-process: its layout, the traffic monitor, the request and reply paths, the
// connection group and its saved choices. The link runs on a recording fake serial library and a
// hand-moved clock; poll ticks and reply-timer ticks are direct calls.

#include "FakeSio.h"
#include "FakeTickCounter.h"
#include "UiTestSupport.h"

#include "DevicePanels.h"
#include "ExchangePath.h"
#include "MonitorEdit.h"
#include "SearchSession.h"
#include "cAutoComm.h"
#include "cComm.h"
#include "frmMain.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <memory>

namespace {

// The two lines the monitor holds right after Form_Load. Every monitor comparison below is built
// as this text plus whatever the step under test appended, so a change to the opening text only
// needs to be made here.
const QString InitialMonitor
    = QStringLiteral("本软件不支持43000波特率\r\n自动查找功能只能接一个设备\r\n");
// The rate list that Combt and bt both carry, in this order. A saved Config/Baudrate is an index
// into it: "6" selects 19200 and "5" selects 9600, and a failed open of 43000 still saves "8".
const QStringList Bauds{ "300",   "600",   "1200",  "2400",  "4800",  "9600",
                         "19200", "38400", "43000", "56000", "57600", "115200" };
// What SendHexCommand writes for the text "01 03 00 28 00 01": the six given bytes followed by the
// two bytes it appends. The monitor shows these as "... 04 02".
const QByteArray ReadTemp1Frame = QByteArray::fromHex("010300280001"
                                                      "0402");
// A reply that passes the window's checks. Taken as the answer to pending command 2, it fills CH1
// with "23.5" (see secondFrameBeforeTickIsSplitOff). badRepliesAreDropped alters its last two
// bytes to make it fail.
const QByteArray ReadTemp1Reply = QByteArray::fromHex("01030200EB"
                                                      "F80B");

// One window on a fake serial library.
class Harness
{
public:
    // By default only port 1 can be opened. The path lookup reads paths, which stays empty unless
    // a test fills it. The lambda captures this, and paths is declared before window, so the
    // lookup never outlives the map.
    Harness(const ScratchSettings &settings, BoxRecorder &boxes, QSet<int> ports = { 1 })
    {
        // This must be set before Form_Load runs, because Form_Load probes the ports through the
        // fake library to fill ComboPort.
        sio.openablePorts = std::move(ports);
        // The window shares sio and clock with the harness through testDeps. It is declared last,
        // so it is destroyed before them.
        window = std::make_unique<frmMain>(
            testDeps(sio, clock, settings, boxes, [this](int port) { return paths.value(port); }));
        // Form_Load runs inside the constructor, so a box it raises cannot be caught by an onBox
        // hook set afterwards. Tests that need that hook build their own window instead.
        window->Form_Load();
    }

    template<typename T>
    T *get(const char *name) const
    {
        return control<T>(window.get(), QLatin1String(name));
    }
    QComboBox *combo(const char *name) const { return get<QComboBox>(name); }
    QPushButton *button(const char *name) const { return get<QPushButton>(name); }

    // Picks the entry and the rate by their text and clicks open. A text not in a list makes
    // findText return -1, and setCurrentIndex(-1) leaves that list without a selection.
    void open(const QString &entry, const QString &baud)
    {
        combo("ComboPort")->setCurrentIndex(combo("ComboPort")->findText(entry));
        combo("Combt")->setCurrentIndex(combo("Combt")->findText(baud));
        button("cmdOpenPort")->click();
    }

    // The port delivers the bytes; the poll runs until the silence ends the frame (the third
    // tick without bytes, 150 ms after the read).
    void receive(int port, const QByteArray &bytes)
    {
        // Queues the bytes for the port and polls once so the link reads them. Two calls before
        // Timer1_Timer leave two frames waiting together, and the clock moves 150 ms per call.
        sio.queueRead(port, bytes);
        window->oComm()->oTimer_Timer();
        for (int i = 0; i < 3; ++i) {
            clock.advance(50);
            window->oComm()->oTimer_Timer();
        }
    }

    FakeSio sio;
    // The hand-moved tick counter, starting at 1000. Only receive advances it, so time stands
    // still between steps unless a test calls receive.
    FakeTickCounter clock{ 1000 };
    QMap<int, QString> paths;
    std::unique_ptr<frmMain> window;
};

// Item texts in list order, so that a whole list can be compared with one QCOMPARE, including its
// order.
QStringList entries(const QComboBox *box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

} // namespace

// Each test builds its own window. init supplies fresh settings and a fresh box recorder, so no
// saved choice or recorded message carries over from one test or data row to the next.
class tst_frmMain : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void controls_data();
    void controls();
    void tooltips_data();
    void tooltips();
    void fonts_data();
    void fonts();
    void window();
    void everyControlWithinItsParent();
    void listEntriesAndInitialSelections();
    void titleIsBlue();

    void monitorStartsWithTwoLines();
    void appendMonitorAddsLineAndPutsCaretAtEnd();
    void clrLeavesSingleSpaceAndNextEntryFollowsIt();
    void appendStaysOnTheEndOfALongMonitor();

    void sendHexCommandWritesFrameAndLogsIt();
    void sendHexCommandWithClosedPortShowsMessage();
    void sendHexCommandWithUnparsableTextDoesNothing();
    void sendHexCommandWithoutMonitorStillSends();

    void replyIsLoggedAfterReplyTimer();
    void badRepliesAreDropped_data();
    void badRepliesAreDropped();
    void replyBeforeFirstCommandIsOnlyLogged();
    void secondFrameBeforeTickIsSplitOff();
    void repliesIgnoredWhileSearchPending();
    void windowHandlesReplyTimerTickFirst();

    void portListFromLink();
    void portEntryTooltipShowsDevicePath();
    void noPortShowsWarning();
    void openAndCloseSetButtons();
    void openWithUnsupportedRateStaysClosed_data();
    void openWithUnsupportedRateStaysClosed();
    void openWithoutPortDoesNothing();
    void openPassesStopBitsAndParity();
    void savedChoicesComeBack();
    void savedPortValue_data();
    void savedPortValue();
    void savedBaudValue_data();
    void savedBaudValue();

    void closeWhileLoadMessageIsOpen();
    void closeWhileSendMessageIsOpen();
    void closeStopsTimersAndLink();
    void closeDuringSearch();

private:
    // Held by pointer so init can replace it for each test. Tests such as noPortShowsWarning and
    // savedPortValue write into it before the Harness reads it in Form_Load.
    std::unique_ptr<ScratchSettings> m_settings;
    std::unique_ptr<BoxRecorder> m_boxes;
};

void tst_frmMain::init()
{
    m_settings = std::make_unique<ScratchSettings>();
    m_boxes = std::make_unique<BoxRecorder>();
}

void tst_frmMain::cleanup()
{
    m_boxes.reset();
    m_settings.reset();
}

// ---- Layout ----

void tst_frmMain::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QString>("caption");

    // The row name doubles as the object name that controls() looks up, so each name can appear
    // only once in this table.
    const auto row
        = [](const char *name, const char *cls, const char *parent, const QString &caption) {
              QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(cls)
                                  << QString::fromLatin1(parent) << caption;
          };
    row("Label5", "QLabel", "frmMain", "KX20 调试软件");
    row("Frame1", "QGroupBox", "frmMain", "通迅口");
    row("ComboPort", "QComboBox", "Frame1", "COM1");
    row("Combt", "QComboBox", "Frame1", "300");
    row("StopBit", "QComboBox", "Frame1", "1");
    row("Parity", "QComboBox", "Frame1", "None");
    row("cmdClosePort", "QPushButton", "Frame1", "关闭");
    row("cmdOpenPort", "QPushButton", "Frame1", "打开");
    row("Command1", "QPushButton", "Frame1", "自动查找");
    row("Frame15", "QGroupBox", "frmMain", "地址");
    row("Slaveaddr", "QLineEdit", "Frame15", "0");
    row("Command38", "QPushButton", "frmMain", "重启模块");
    row("Command10", "QPushButton", "frmMain", "复位通信参数");
    row("Frame3", "QGroupBox", "frmMain", "实时温度(℃)");
    // An empty caption for a line edit means the field starts blank.
    row("CH1", "QLineEdit", "Frame3", "");
    row("Command8", "QPushButton", "Frame3", "读取");
    row("CH2", "QLineEdit", "Frame3", "");
    row("Command9", "QPushButton", "Frame3", "读取");
    row("Command12", "QPushButton", "Frame3", "读取所有");
    row("Frame2", "QGroupBox", "frmMain", "偏移值设置");
    row("Command24", "QPushButton", "Frame2", "Reset");
    row("Command3", "QPushButton", "Frame2", "设置");
    row("just1", "QLineEdit", "Frame2", "");
    row("Command2", "QPushButton", "Frame2", "读取");
    row("Command13", "QPushButton", "Frame2", "设置");
    row("just2", "QLineEdit", "Frame2", "");
    row("Command14", "QPushButton", "Frame2", "读取");
    row("Command19", "QPushButton", "Frame2", "设置所有");
    row("Command22", "QPushButton", "Frame2", "读取所有");
    row("Frame8", "QGroupBox", "frmMain", "ID");
    row("random_ID", "QLineEdit", "Frame8", "");
    row("Command36", "QPushButton", "Frame8", "读取");
    row("Frame7", "QGroupBox", "frmMain", "波特率");
    row("Command6", "QPushButton", "Frame7", "设置");
    row("bt", "QComboBox", "Frame7", "");
    row("Command7", "QPushButton", "Frame7", "读取");
    row("Frame5", "QGroupBox", "frmMain", "站地址设置");
    row("Command21", "QPushButton", "Frame5", "设置");
    row("fhGPRSaddr", "QLineEdit", "Frame5", "");
    row("Command20", "QPushButton", "Frame5", "读取");
    row("Frame23", "QGroupBox", "frmMain", "校验");
    row("Command60", "QPushButton", "Frame23", "设置");
    row("usart_PS", "QComboBox", "Frame23", "");
    row("Command55", "QPushButton", "Frame23", "读取");
    row("Frame24", "QGroupBox", "frmMain", "停止位");
    row("Command64", "QPushButton", "Frame24", "设置");
    row("usart_stop", "QComboBox", "Frame24", "");
    row("Command65", "QPushButton", "Frame24", "读取");
    row("Frame4", "QGroupBox", "frmMain", "传感器类型设置");
    row("Command26", "QPushButton", "Frame4", "设置");
    // The editable sensor list shows this hint while no entry is selected; see
    // listEntriesAndInitialSelections.
    row("Array_type_CH1", "QComboBox", "Frame4", "请选择");
    row("Command27", "QPushButton", "Frame4", "读取");
    row("Command23", "QPushButton", "frmMain", "CLR");
    row("txtMonitor", "MonitorEdit", "frmMain", "");
}

void tst_frmMain::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, parentName);
    QFETCH(QString, caption);

    Harness h(*m_settings, *m_boxes);
    // findChild searches recursively, so finding the widget proves nothing about nesting. The
    // parent check two lines below is what pins each control to its group.
    auto *widget = h.window->findChild<QWidget *>(name);
    QVERIFY2(widget, qPrintable(name));
    // metaObject reports the most-derived class, so a subclass of the listed class would fail this
    // row.
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
    QCOMPARE(widget->parentWidget()->objectName(), parentName);

    QString text;
    // The first cast that matches supplies the caption. A widget of none of these classes ends its
    // row after the class and parent checks.
    if (auto *group = qobject_cast<QGroupBox *>(widget))
        text = group->title();
    else if (auto *button = qobject_cast<QPushButton *>(widget))
        text = button->text();
    else if (auto *label = qobject_cast<QLabel *>(widget))
        text = label->text();
    else if (auto *edit = qobject_cast<QLineEdit *>(widget))
        text = edit->text();
    else if (auto *box = qobject_cast<QComboBox *>(widget))
        text = box->currentText();
    else
        return;
    QCOMPARE(text, caption);
    // Line edits must also centre their text horizontally; no other class is checked for
    // alignment.
    if (auto *edit = qobject_cast<QLineEdit *>(widget))
        QCOMPARE(edit->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
}

void tst_frmMain::tooltips_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("tip");
    const auto row = [](const char *name, const QString &tip) {
        QTest::newRow(name) << QString::fromLatin1(name) << tip;
    };
    row("Command10",
        "在模块上电2秒内发送指令可进行波特率，校验，停止位，站地址复位成9600，8 N 1 1");
    row("Frame2", "(-12.8-12.7)");
    row("Combt", "不支持43000");
    row("StopBit", "不支持1.5位");
    row("Command1", "请先关闭串口");
    row("Slaveaddr", "需要配置的设备的站地址");
    row("just1", "设置范围为(-12.8~12.7)");
    row("just2", "设置范围为(-12.8~12.7)");
    row("random_ID", "硬件随机编号");
    row("bt", "不支持43000");
    row("usart_stop", "PC端不支持1.5，可使用2.0停止位测试");
    // A row with an empty tip checks that a control without a listed tip has none at all.
    row("Command8", "");
}

void tst_frmMain::tooltips()
{
    QFETCH(QString, name);
    QFETCH(QString, tip);
    Harness h(*m_settings, *m_boxes);
    QCOMPARE(h.get<QWidget>(qPrintable(name))->toolTip(), tip);
}

void tst_frmMain::fonts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qreal>("pointSize");
    QTest::addColumn<bool>("bold");
    // bold defaults to false, so only the rows that pass true expect a bold font; here that is
    // only Label5.
    const auto row = [](const char *name, qreal size, bool bold = false) {
        QTest::newRow(name) << QString::fromLatin1(name) << size << bold;
    };
    row("frmMain", 14.25);
    row("Label5", 27.75, true);
    row("Frame1", 9);
    row("ComboPort", 9);
    row("Combt", 10.5);
    row("StopBit", 10.5);
    row("Parity", 10.5);
    row("cmdOpenPort", 9);
    row("cmdClosePort", 9);
    row("Command1", 14.25); // no font of its own: the window's, not its group's
    row("Frame15", 10.5);
    row("Slaveaddr", 14.25);
    row("Command38", 14.25);
    row("Command10", 9);
    row("Frame3", 10.5);
    row("CH1", 14.25);
    row("Command8", 14.25);
    row("Command12", 10.5);
    row("Command24", 9);
    row("Command19", 10.5);
    row("Command22", 10.5);
    row("bt", 10.5);
    row("usart_PS", 10.5);
    row("usart_stop", 10.5);
    row("Array_type_CH1", 10.5);
    row("Command26", 14.25);
    row("Command23", 14.25);
    row("txtMonitor", 9);
}

void tst_frmMain::fonts()
{
    QFETCH(QString, name);
    QFETCH(qreal, pointSize);
    QFETCH(bool, bold);
    Harness h(*m_settings, *m_boxes);
    // The "frmMain" row stands for the window itself, which is taken directly rather than looked
    // up by name among its children.
    QWidget *widget
        = name == QLatin1String("frmMain") ? h.window.get() : h.get<QWidget>(qPrintable(name));
    QCOMPARE(widget->font().pointSizeF(), pointSize);
    QCOMPARE(widget->font().bold(), bold);
    // Every row, the window included, must use the SimSun family.
    QCOMPARE(widget->font().family(), QStringLiteral("SimSun"));
}

void tst_frmMain::window()
{
    Harness h(*m_settings, *m_boxes);
    QCOMPARE(h.window->windowTitle(), QStringLiteral("KX20 调试软件 WWW.CORVANE.EXAMPLE"));
    // Equal minimum and maximum sizes mean the window is fixed at 686 by 540 and cannot be
    // resized.
    QCOMPARE(h.window->size(), QSize(686, 540));
    QCOMPARE(h.window->minimumSize(), h.window->maximumSize());
    const Qt::WindowFlags flags = h.window->windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));

    // Shown at the centre of the screen.
    h.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(h.window.get()));
    const QPoint centre = h.window->screen()->availableGeometry().center();
    // The frame's centre may be off the screen's available centre by up to 2 pixels, summed over
    // both axes.
    QVERIFY((h.window->frameGeometry().center() - centre).manhattanLength() <= 2);
}

void tst_frmMain::everyControlWithinItsParent()
{
    Harness h(*m_settings, *m_boxes);
    const auto widgets = h.window->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        // Skips unnamed widgets, top-level windows and the internal children Qt names with "qt_".
        // None of these is part of the laid-out form.
        if (w->objectName().isEmpty() || !w->parentWidget() || w->isWindow()
            || w->objectName().startsWith(QLatin1String("qt_")))
            continue;
        const QString parent = w->parentWidget()->objectName();
        if (parent != QLatin1String("frmMain") && !parent.startsWith(QLatin1String("Frame")))
            continue; // the parts inside a control
        // geometry is in the parent's coordinates and the parent's rect starts at 0,0. So contains
        // holds only when the whole control lies inside its group or the window.
        QVERIFY2(w->parentWidget()->rect().contains(w->geometry()),
                 qPrintable(w->objectName() + QLatin1String(" leaves ") + parent));
    }

    // The top row sits to the right of the widened connection group, which holds the search
    // button to the right of the lists.
    const QRect frame1 = h.get<QWidget>("Frame1")->geometry();
    for (const char *name : { "Frame15", "Command38", "Command10" })
        QVERIFY2(h.get<QWidget>(name)->geometry().left() > frame1.right(), name);
    const QRect search = h.get<QWidget>("Command1")->geometry();
    QVERIFY(search.left() > h.get<QWidget>("StopBit")->geometry().right());
    QVERIFY(search.left() > h.get<QWidget>("Parity")->geometry().right());
    QVERIFY(search.top() <= h.get<QWidget>("StopBit")->geometry().top());
    // The search button may end up to 2 pixels above the bottom of the Parity list.
    QVERIFY(search.bottom() >= h.get<QWidget>("Parity")->geometry().bottom() - 2);

    // "CLR" overlaps the monitor's top edge and stays clickable over it.
    auto *clr = h.button("Command23");
    auto *monitor = h.get<QWidget>("txtMonitor");
    QVERIFY(clr->geometry().intersects(monitor->geometry()));
    const QPoint overlap = clr->geometry().intersected(monitor->geometry()).center();
    // childAt returns the topmost widget at a point, so CLR must be stacked above the monitor
    // where the two overlap.
    QCOMPARE(h.window->childAt(overlap), clr);
}

void tst_frmMain::listEntriesAndInitialSelections()
{
    // With no openable port, ComboPort stays empty. The load's no-port warning is recorded here
    // but not checked.
    Harness h(*m_settings, *m_boxes, QSet<int>{});
    QCOMPARE(entries(h.combo("Combt")), Bauds);
    QCOMPARE(entries(h.combo("bt")), Bauds);
    QCOMPARE(entries(h.combo("StopBit")), QStringList({ "1", "2" }));
    QCOMPARE(entries(h.combo("Parity")), QStringList({ "None", "Odd", "Even" }));
    QCOMPARE(entries(h.combo("usart_PS")), QStringList({ "NONE", "ODD", "EVEN" }));
    QCOMPARE(entries(h.combo("usart_stop")), QStringList({ "1.0", "1.5", "2.0" }));
    QCOMPARE(entries(h.combo("Array_type_CH1")), QStringList({ "PT100", "PT1000" }));
    QVERIFY(entries(h.combo("ComboPort")).isEmpty());

    for (const char *pickOnly :
         { "ComboPort", "Combt", "StopBit", "Parity", "bt", "usart_PS", "usart_stop" })
        QVERIFY2(!h.combo(pickOnly)->isEditable(), pickOnly);
    // Of the lists checked here, only the sensor list is editable. For an editable combo,
    // currentText returns its line edit text, which is how the hint shows while currentIndex is
    // -1.
    QVERIFY(h.combo("Array_type_CH1")->isEditable());

    // The device lists start without a selection; the sensor list shows its hint.
    for (const char *name : { "bt", "usart_PS", "usart_stop", "Array_type_CH1" })
        QVERIFY2(h.combo(name)->currentIndex() == -1, name);
    QCOMPARE(h.combo("Array_type_CH1")->currentText(), QStringLiteral("请选择"));
    // Loading picks one stop bit, no parity and the first rate.
    QCOMPARE(h.combo("StopBit")->currentText(), QStringLiteral("1"));
    QCOMPARE(h.combo("Parity")->currentText(), QStringLiteral("None"));
    // Without a saved rate, the first entry of Bauds is chosen.
    QCOMPARE(h.combo("Combt")->currentText(), QStringLiteral("300"));
    for (const char *empty : { "CH1", "CH2", "just1", "just2", "random_ID", "fhGPRSaddr" })
        QVERIFY2(h.get<QLineEdit>(empty)->text().isEmpty(), empty);
}

void tst_frmMain::titleIsBlue()
{
    Harness h(*m_settings, *m_boxes);
    auto *title = h.get<QLabel>("Label5");
    // The title uses pure blue in the active WindowText role.
    QCOMPARE(title->palette().color(QPalette::Active, QPalette::WindowText), QColor(0, 0, 255));
    QCOMPARE(title->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
}

// ---- Monitor ----

void tst_frmMain::monitorStartsWithTwoLines()
{
    Harness h(*m_settings, *m_boxes);
    QCOMPARE(h.window->MonitorText(), InitialMonitor);
    QVERIFY(!h.get<MonitorEdit>("txtMonitor")->isReadOnly());
    QCOMPARE(h.get<MonitorEdit>("txtMonitor")->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

void tst_frmMain::appendMonitorAddsLineAndPutsCaretAtEnd()
{
    Harness h(*m_settings, *m_boxes);
    auto *monitor = h.get<MonitorEdit>("txtMonitor");
    // The operator clicked somewhere and selected a word: the next entry still goes to the end.
    QTextCursor cursor = monitor->textCursor();
    // Puts the caret inside the first opening line and selects positions 2 to 5.
    cursor.setPosition(2);
    cursor.setPosition(5, QTextCursor::KeepAnchor);
    monitor->setTextCursor(cursor);

    // AppendMonitor ends every entry with CRLF, even one with a line break inside it. So
    // "abc\r\ndef" becomes "abc\r\ndef\r\n", and the earlier selection is dropped.
    h.window->AppendMonitor(QStringLiteral("abc\r\ndef"));
    QCOMPARE(h.window->MonitorText(), InitialMonitor + QStringLiteral("abc\r\ndef\r\n"));
    const QTextCursor caret = monitor->textCursor();
    QVERIFY(!caret.hasSelection());
    QVERIFY(caret.atEnd());
}

void tst_frmMain::clrLeavesSingleSpaceAndNextEntryFollowsIt()
{
    Harness h(*m_settings, *m_boxes);
    h.open(QStringLiteral("COM1"), QStringLiteral("9600"));
    h.button("Command23")->click();
    // CLR leaves one space rather than an empty monitor.
    QCOMPARE(h.window->MonitorText(), QStringLiteral(" "));

    h.window->Exchange().SendHexCommand(QStringLiteral("01 03 00 28 00 01"));
    // The next entry is appended right after that space, with no line break before "发送: ".
    QCOMPARE(h.window->MonitorText(), QStringLiteral(" 发送: \r\n01 03 00 28 00 01 04 02\r\n"));
}

void tst_frmMain::appendStaysOnTheEndOfALongMonitor()
{
    // Appending works on the end of the document; the text before it is neither copied nor
    // rewritten, so the old lines stay exactly as they were.
    Harness h(*m_settings, *m_boxes);
    constexpr int Lines = 20000;
    for (int i = 0; i < Lines; ++i)
        h.window->AppendMonitor(QString::number(i));
    auto *monitor = h.get<MonitorEdit>("txtMonitor");
    // Two opening lines, one block per entry, and one empty block after the last CRLF. With 20000
    // entries that makes 20003 blocks.
    QCOMPARE(monitor->document()->blockCount(), 2 + Lines + 1);
    // Block 2 is the first appended entry, directly after the two opening lines.
    QCOMPARE(monitor->document()->findBlockByNumber(2).text(), QStringLiteral("0"));
    // The last block is the empty one after the final CRLF, so the entry before it is the last
    // appended number.
    QCOMPARE(monitor->document()->lastBlock().previous().text(), QString::number(Lines - 1));
    QVERIFY(monitor->textCursor().atEnd());
}

// ---- Request path ----

void tst_frmMain::sendHexCommandWritesFrameAndLogsIt()
{
    Harness h(*m_settings, *m_boxes);
    h.open(QStringLiteral("COM1"), QStringLiteral("9600"));
    h.window->Exchange().SendHexCommand(QStringLiteral("01 03 00 28 00 01"));
    QCOMPARE(h.sio.writes, QList<QByteArray>{ ReadTemp1Frame });
    QCOMPARE(h.window->MonitorText(),
             InitialMonitor + QStringLiteral("发送: \r\n01 03 00 28 00 01 04 02\r\n"));
    QVERIFY(m_boxes->boxes.isEmpty());
    // Sending does not change the pending command; each test sets it itself where it matters.
    QCOMPARE(h.window->Exchange().PendingCmd(), 0);
}

void tst_frmMain::sendHexCommandWithClosedPortShowsMessage()
{
    Harness h(*m_settings, *m_boxes);
    // Set before sending, to show that a send on a closed port leaves the pending command as it
    // was.
    h.window->Exchange().setPendingCmd(6);
    h.window->Exchange().SendHexCommand(QStringLiteral("01 03 00 28 00 02"));
    QCOMPARE(m_boxes->boxes.size(), 1);
    QCOMPARE(m_boxes->boxes.at(0).text, QStringLiteral("串口未打开!"));
    QCOMPARE(m_boxes->boxes.at(0).icon, MessageBox::Icon::Information);
    // The closed-port message uses the application's display name as its title.
    QCOMPARE(m_boxes->boxes.at(0).title, QApplication::applicationDisplayName());
    QVERIFY(h.sio.writes.isEmpty());
    QCOMPARE(h.window->MonitorText(), InitialMonitor);
    QCOMPARE(h.window->Exchange().PendingCmd(), 6);
}

void tst_frmMain::sendHexCommandWithUnparsableTextDoesNothing()
{
    Harness h(*m_settings, *m_boxes);
    h.open(QStringLiteral("COM1"), QStringLiteral("9600"));
    // Text that does not parse as hex fails silently: no write, no monitor line and no box, unlike
    // a send on a closed port.
    h.window->Exchange().SendHexCommand(QStringLiteral("01 03 zz"));
    QVERIFY(h.sio.writes.isEmpty());
    QCOMPARE(h.window->MonitorText(), InitialMonitor);
    QVERIFY(m_boxes->boxes.isEmpty());
}

void tst_frmMain::sendHexCommandWithoutMonitorStillSends()
{
    Harness h(*m_settings, *m_boxes);
    h.open(QStringLiteral("COM1"), QStringLiteral("9600"));
    // Turning AllowMonitor off suppresses only the logging; the frame is still written.
    h.window->Exchange().AllowMonitor = false;
    h.window->Exchange().SendHexCommand(QStringLiteral("01 03 00 28 00 01"));
    QCOMPARE(h.sio.writes.size(), 1);
    QCOMPARE(h.window->MonitorText(), InitialMonitor);
}

// ---- Reply path ----

void tst_frmMain::replyIsLoggedAfterReplyTimer()
{
    Harness h(*m_settings, *m_boxes);
    h.open(QStringLiteral("COM1"), QStringLiteral("9600"));
    h.window->Exchange().setPendingCmd(2);
    h.window->Exchange().SendHexCommand(QStringLiteral("01 03 00 28 00 01"));

    // The reply timer has a 300 ms interval and does not run until a completed frame starts it.
    QCOMPARE(h.window->Exchange().Timer1().interval(), 300);
    QVERIFY(!h.window->Exchange().Timer1().isActive());
    h.receive(1, ReadTemp1Reply);
    // The end of the frame started the reply timer, but nothing is logged yet. The receive line is
    // written only on the timer's tick.
    QVERIFY(h.window->Exchange().Timer1().isActive());
    QCOMPARE(h.window->MonitorText(),
             InitialMonitor + QStringLiteral("发送: \r\n01 03 00 28 00 01 04 02\r\n"));

    // A direct tick stops the timer, takes the frame into RxFrame, empties the link buffer and
    // logs the reply.
    h.window->Exchange().Timer1_Timer();
    QVERIFY(!h.window->Exchange().Timer1().isActive());
    QCOMPARE(h.window->Exchange().RxFrame(), ReadTemp1Reply);
    QCOMPARE(h.window->oComm()->DataLen(), 0);
    QCOMPARE(h.window->MonitorText(),
             InitialMonitor
                 + QStringLiteral("发送: \r\n01 03 00 28 00 01 04 02\r\n"
                                  "接收: \r\n01 03 02 00 EB F8 0B\r\n"));
    // Handling a reply leaves the pending command unchanged.
    QCOMPARE(h.window->Exchange().PendingCmd(), 2);
}

void tst_frmMain::badRepliesAreDropped_data()
{
    QTest::addColumn<QByteArray>("reply");
    // The first two rows keep a full reply's length but fail its check. The last two rows are too
    // short to be a reply at all.
    QTest::newRow("last byte altered") << QByteArray::fromHex("01030200EBF80C");
    QTest::newRow("crc bytes swapped") << QByteArray::fromHex("01030200EB0BF8");
    QTest::newRow("single stray byte") << QByteArray::fromHex("01");
    QTest::newRow("two bytes") << QByteArray::fromHex("0103");
}

void tst_frmMain::badRepliesAreDropped()
{
    QFETCH(QByteArray, reply);
    Harness h(*m_settings, *m_boxes);
    h.open(QStringLiteral("COM1"), QStringLiteral("9600"));
    h.window->Exchange().setPendingCmd(2);
    // No request was sent; the pending command alone decides how the frame is handled.
    h.receive(1, reply);
    h.window->Exchange().Timer1_Timer();
    // Taken from the link all the same, and dropped without a word.
    QCOMPARE(h.window->oComm()->DataLen(), 0);
    QCOMPARE(h.window->MonitorText(), InitialMonitor);
    QVERIFY(m_boxes->boxes.isEmpty());
}

void tst_frmMain::replyBeforeFirstCommandIsOnlyLogged()
{
    Harness h(*m_settings, *m_boxes);
    h.open(QStringLiteral("COM1"), QStringLiteral("9600"));
    // With no pending command, a good reply is logged but fills no field. Contrast
    // badRepliesAreDropped, where a failing frame is not logged at all.
    QCOMPARE(h.window->Exchange().PendingCmd(), 0);
    h.receive(1, ReadTemp1Reply);
    h.window->Exchange().Timer1_Timer();
    QCOMPARE(h.window->MonitorText(),
             InitialMonitor + QStringLiteral("接收: \r\n01 03 02 00 EB F8 0B\r\n"));
    QVERIFY(h.get<QLineEdit>("CH1")->text().isEmpty());
    QCOMPARE(h.window->Exchange().PendingCmd(), 0);
}

void tst_frmMain::secondFrameBeforeTickIsSplitOff()
{
    // Two frames run together in one block: each is said, the later one is the answer.
    Harness h(*m_settings, *m_boxes);
    h.open(QStringLiteral("COM1"), QStringLiteral("9600"));
    h.window->Exchange().setPendingCmd(2);
    // Two receive calls before one Timer1_Timer leave both frames in the link buffer together. The
    // tick must separate them, log both and note that a later reply exists.
    h.receive(1, ReadTemp1Reply);
    h.receive(1, ReadTemp1Reply); // arrives before the reply timer's tick
    h.window->Exchange().Timer1_Timer();
    QCOMPARE(h.window->Exchange().RxFrame(), ReadTemp1Reply);
    QCOMPARE(h.window->MonitorText(),
             InitialMonitor
                 + QStringLiteral("接收: \r\n01 03 02 00 EB F8 0B\r\n其后另有应答, 未采用\r\n"
                                  "接收: \r\n01 03 02 00 EB F8 0B\r\n"));
    QCOMPARE(h.get<QLineEdit>("CH1")->text(), QStringLiteral("23.5"));
}

void tst_frmMain::repliesIgnoredWhileSearchPending()
{
    Harness h(*m_settings, *m_boxes);
    h.open(QStringLiteral("COM1"), QStringLiteral("9600"));
    // -1 marks a search in progress.
    h.window->Exchange().setPendingCmd(-1);
    h.receive(1, ReadTemp1Reply);
    // While a search is in progress, a completed frame does not start the reply timer.
    QVERIFY(!h.window->Exchange().Timer1().isActive());
    h.window->Exchange().Timer1_Timer();
    // Neither a tick nor a direct call to HandleReply takes the bytes while the search is pending.
    h.window->Exchange().HandleReply();
    // Left in the link, in front of whatever comes next.
    QCOMPARE(h.window->oComm()->DataLen(), ReadTemp1Reply.size());
    QCOMPARE(h.window->MonitorText(), InitialMonitor);

    // Back to an ordinary command: the next frame joins the seven bytes left in the buffer, so one
    // tick sees two frames.
    h.window->Exchange().setPendingCmd(2);
    h.receive(1, ReadTemp1Reply);
    h.window->Exchange().Timer1_Timer();
    // Both are said, and only the later is taken.
    QCOMPARE(h.window->Exchange().RxFrame(), ReadTemp1Reply);
    QCOMPARE(h.window->MonitorText().count(QStringLiteral("接收: ")), 2);
}

void tst_frmMain::windowHandlesReplyTimerTickFirst()
{
    // A later listener of the reply timer (the searcher) must see the timer already stopped by
    // the window, so that it can re-arm it for its next step.
    Harness h(*m_settings, *m_boxes);
    h.window->Exchange().setPendingCmd(-1);
    QTimer &timer = h.window->Exchange().Timer1();
    bool activeWhenLaterListenerRan = true;
    int laterCalls = 0;
    // Qt calls slots in the order they were connected. This one was connected after the window's
    // own handler, so it runs second, as the searcher's does.
    QObject::connect(&timer, &QTimer::timeout, h.window.get(), [&] {
        activeWhenLaterListenerRan = timer.isActive();
        ++laterCalls;
    });
    timer.start(1);
    // QTRY_COMPARE spins the event loop until the later listener has run once or its timeout
    // passes.
    QTRY_COMPARE(laterCalls, 1);
    QVERIFY(!activeWhenLaterListenerRan);
}

// ---- Connection group ----

void tst_frmMain::portListFromLink()
{
    Harness h(*m_settings, *m_boxes, { 1, 3, 12 });
    // Entries follow the port numbers that can be opened, in ascending order, and the first one is
    // selected.
    QCOMPARE(entries(h.combo("ComboPort")), QStringList({ "COM1", "COM3", "COM12" }));
    QCOMPARE(h.combo("ComboPort")->currentText(), QStringLiteral("COM1"));
    QVERIFY(m_boxes->boxes.isEmpty());
    // Listing opened and closed every number once; nothing stays open.
    QCOMPARE(h.sio.callsOf(QStringLiteral("sio_open")).size(), 100);
    QVERIFY(h.sio.openPorts.isEmpty());

    h.open(QStringLiteral("COM12"), QStringLiteral("9600"));
    QVERIFY(h.window->oComm()->PortOpen());
    // Opening the third entry opens port 12, not port 3: the entry's number, not its position,
    // picks the port.
    QCOMPARE(h.window->oComm()->ComNo(), 12);
    QVERIFY(h.sio.openPorts.contains(12));
}

void tst_frmMain::portEntryTooltipShowsDevicePath()
{
    FakeSio sio;
    sio.openablePorts = { 1, 2 };
    FakeTickCounter clock;
    const QMap<int, QString> paths{ { 1, QStringLiteral("/tmp/kx20-com1") },
                                    { 2, QStringLiteral("/dev/ttyUSB0") } };
    // The path lookup is set per port number. Each entry carries its path as its own tooltip.
    frmMain window(testDeps(sio, clock, *m_settings, *m_boxes,
                            [&paths](int port) { return paths.value(port); }));
    window.Form_Load();
    auto *ports = window.findChild<QComboBox *>(QStringLiteral("ComboPort"));
    QCOMPARE(ports->itemData(0, Qt::ToolTipRole).toString(), QStringLiteral("/tmp/kx20-com1"));
    QCOMPARE(ports->itemData(1, Qt::ToolTipRole).toString(), QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(ports->toolTip(), QStringLiteral("/tmp/kx20-com1"));
    ports->setCurrentIndex(1);
    // The list's own tooltip follows the selected entry.
    QCOMPARE(ports->toolTip(), QStringLiteral("/dev/ttyUSB0"));
}

void tst_frmMain::noPortShowsWarning()
{
    // A saved rate is restored even when no port is found: "6" gives 19200.
    m_settings->set(QStringLiteral("Config/Baudrate"), QStringLiteral("6"));
    Harness h(*m_settings, *m_boxes, QSet<int>{});
    QCOMPARE(m_boxes->boxes.size(), 1);
    QCOMPARE(m_boxes->boxes.at(0).text, QStringLiteral("未发现串口!"));
    QCOMPARE(m_boxes->boxes.at(0).title, QStringLiteral("警告"));
    QCOMPARE(m_boxes->boxes.at(0).icon, MessageBox::Icon::Information);
    QCOMPARE(h.combo("ComboPort")->count(), 0);
    QCOMPARE(h.combo("Combt")->currentText(), QStringLiteral("19200"));

    // "打开" on the empty list does nothing at all.
    h.sio.calls.clear();
    h.button("cmdOpenPort")->click();
    QVERIFY(h.sio.calls.isEmpty());
    // The search button stays enabled because no port was ever opened.
    QVERIFY(h.button("Command1")->isEnabled());
}

void tst_frmMain::openAndCloseSetButtons()
{
    Harness h(*m_settings, *m_boxes);
    QVERIFY(h.combo("ComboPort")->isEnabled());
    QVERIFY(h.button("cmdOpenPort")->isEnabled());
    QVERIFY(!h.button("cmdClosePort")->isEnabled());
    QVERIFY(h.button("Command1")->isEnabled());

    h.open(QStringLiteral("COM1"), QStringLiteral("9600"));
    QVERIFY(h.window->oComm()->PortOpen());
    QVERIFY(!h.combo("ComboPort")->isEnabled());
    QVERIFY(!h.button("cmdOpenPort")->isEnabled());
    QVERIFY(h.button("cmdClosePort")->isEnabled());
    // An open port disables the port list, the open button and the search button, and enables
    // close.
    QVERIFY(!h.button("Command1")->isEnabled());
    // The line settings stay changeable while the port is open.
    for (const char *name : { "Combt", "StopBit", "Parity" })
        QVERIFY2(h.combo(name)->isEnabled(), name);

    // Closing reverses each of those four states.
    h.button("cmdClosePort")->click();
    QVERIFY(!h.window->oComm()->PortOpen());
    QVERIFY(h.combo("ComboPort")->isEnabled());
    QVERIFY(h.button("cmdOpenPort")->isEnabled());
    QVERIFY(!h.button("cmdClosePort")->isEnabled());
    QVERIFY(h.button("Command1")->isEnabled());
}

void tst_frmMain::openWithUnsupportedRateStaysClosed_data()
{
    QTest::addColumn<QString>("baud");
    // Both rates are in the list, but the port stays closed and no message is shown.
    QTest::newRow("43000") << QStringLiteral("43000");
    QTest::newRow("56000") << QStringLiteral("56000");
}

void tst_frmMain::openWithUnsupportedRateStaysClosed()
{
    QFETCH(QString, baud);
    Harness h(*m_settings, *m_boxes);
    h.open(QStringLiteral("COM1"), baud);
    QVERIFY(!h.window->oComm()->PortOpen());
    QVERIFY(m_boxes->boxes.isEmpty());
    QVERIFY(!h.button("cmdClosePort")->isEnabled());
    QVERIFY(h.button("cmdOpenPort")->isEnabled());
    QVERIFY(!h.button("Command1")->isEnabled());
    // The chosen rate's index is saved even though the open failed: 43000 saves "8" and 56000
    // saves "9".
    QCOMPARE(m_settings->value(QStringLiteral("Config/Baudrate")),
             QString::number(Bauds.indexOf(baud)));
}

void tst_frmMain::openWithoutPortDoesNothing()
{
    Harness h(*m_settings, *m_boxes, { 1, 2 });
    // Index -1 leaves no port selected.
    h.combo("ComboPort")->setCurrentIndex(-1);
    h.sio.calls.clear();
    h.button("cmdOpenPort")->click();
    QVERIFY(h.sio.calls.isEmpty());
    // With no port selected, open touches neither the library nor the saved port choice.
    QVERIFY(!m_settings->contains(QStringLiteral("Config/ComPort")));
    QVERIFY(h.button("Command1")->isEnabled());
}

void tst_frmMain::openPassesStopBitsAndParity()
{
    Harness h(*m_settings, *m_boxes, { 3 });
    // Index 1 of StopBit is "2", and index 2 of Parity is "Even".
    h.combo("StopBit")->setCurrentIndex(1);
    h.combo("Parity")->setCurrentIndex(2);
    h.open(QStringLiteral("COM3"), QStringLiteral("19200"));
    // Rate code 13 (19200), mode word: 8 data bits, two stop bits, even parity.
    QCOMPARE(h.sio.callsOf(QStringLiteral("sio_ioctl")), QStringList{ "sio_ioctl(3,13,31)" });
}

void tst_frmMain::savedChoicesComeBack()
{
    {
        Harness h(*m_settings, *m_boxes, { 1, 3, 12 });
        h.open(QStringLiteral("COM12"), QStringLiteral("19200"));
        QVERIFY(h.window->oComm()->PortOpen());
        // Closing the window is what writes the choices. The harness is then destroyed at the end
        // of the block.
        h.window->close();
    }
    // The port is saved as its list index ("2", the third entry, COM12) and also by name. The rate
    // is saved as its index in Bauds ("6", 19200).
    QCOMPARE(m_settings->value(QStringLiteral("Config/ComPort")), QStringLiteral("2"));
    QCOMPARE(m_settings->value(QStringLiteral("Config/ComPortName")), QStringLiteral("COM12"));
    QCOMPARE(m_settings->value(QStringLiteral("Config/Baudrate")), QStringLiteral("6"));

    // A new window on the same settings and ports brings back both choices.
    Harness again(*m_settings, *m_boxes, { 1, 3, 12 });
    QCOMPARE(again.combo("ComboPort")->currentText(), QStringLiteral("COM12"));
    QCOMPARE(again.combo("Combt")->currentText(), QStringLiteral("19200"));
}

void tst_frmMain::savedPortValue_data()
{
    QTest::addColumn<QString>("saved");
    QTest::addColumn<int>("selected");
    // A missing key selects the first port. A value present but not a whole number from 0 to the
    // last index leaves no port selected. Blanks around a number are tolerated.
    QTest::newRow("missing") << QString() << 0;
    QTest::newRow("first") << QStringLiteral("0") << 0;
    QTest::newRow("last") << QStringLiteral("2") << 2;
    QTest::newRow("blanks around") << QStringLiteral(" 1 ") << 1;
    QTest::newRow("one past the end") << QStringLiteral("3") << -1;
    QTest::newRow("negative") << QStringLiteral("-1") << -1;
    QTest::newRow("fraction") << QStringLiteral("1.5") << -1;
    QTest::newRow("text") << QStringLiteral("COM3") << -1;
    QTest::newRow("empty") << QStringLiteral("") << -1;
    QTest::newRow("huge") << QStringLiteral("99999999999999999999") << -1;
}

void tst_frmMain::savedPortValue()
{
    QFETCH(QString, saved);
    QFETCH(int, selected);
    // A null QString means "no key written". The "empty" row does write a key, holding an empty
    // value.
    if (!saved.isNull())
        m_settings->set(QStringLiteral("Config/ComPort"), saved);
    Harness h(*m_settings, *m_boxes, { 1, 3, 12 });
    QCOMPARE(h.combo("ComboPort")->currentIndex(), selected);
    QVERIFY(m_boxes->boxes.isEmpty());
}

void tst_frmMain::savedBaudValue_data()
{
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("selected");
    QTest::newRow("missing") << QString() << QStringLiteral("300");
    QTest::newRow("last") << QStringLiteral("11") << QStringLiteral("115200");
    QTest::newRow("9600") << QStringLiteral("5") << QStringLiteral("9600");
    // Unlike the port, an out-of-range or unreadable rate falls back to the first entry, 300,
    // rather than to no selection.
    QTest::newRow("one past the end") << QStringLiteral("12") << QStringLiteral("300");
    QTest::newRow("minus one") << QStringLiteral("-1") << QStringLiteral("300");
    QTest::newRow("text") << QStringLiteral("fast") << QStringLiteral("300");
    QTest::newRow("fraction") << QStringLiteral("5.5") << QStringLiteral("300");
}

void tst_frmMain::savedBaudValue()
{
    QFETCH(QString, saved);
    QFETCH(QString, selected);
    if (!saved.isNull())
        m_settings->set(QStringLiteral("Config/Baudrate"), saved);
    Harness h(*m_settings, *m_boxes, { 1 });
    QCOMPARE(h.combo("Combt")->currentText(), selected);

    // "打开" always has a rate to pass.
    h.open(QStringLiteral("COM1"), selected);
    QVERIFY(h.window->oComm()->PortOpen());
}

// ---- Closing at awkward moments ----

void tst_frmMain::closeWhileLoadMessageIsOpen()
{
    FakeSio sio; // no port at all: the load shows its warning
    FakeTickCounter clock;
    // QPointer turns null when the window is deleted. WA_DeleteOnClose makes close post a deferred
    // delete.
    QPointer<frmMain> window = new frmMain(testDeps(sio, clock, *m_settings, *m_boxes));
    window->setAttribute(Qt::WA_DeleteOnClose);
    m_boxes->onBox = [&window](QWidget *, const MessageBox::Box &) {
        // The operator closes the window while the box's own event loop runs.
        window->close();
        // Running the deferred delete inside the hook destroys the window before the box call
        // returns to Form_Load.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    window->Form_Load();
    // Form_Load returned after its own window was deleted, and the window is gone.
    QVERIFY(window.isNull());
    // Only the one warning was shown, although the window closed while it was open.
    QCOMPARE(m_boxes->boxes.size(), 1);
}

void tst_frmMain::closeWhileSendMessageIsOpen()
{
    FakeSio sio;
    sio.openablePorts = { 1 };
    FakeTickCounter clock;
    QPointer<frmMain> window = new frmMain(testDeps(sio, clock, *m_settings, *m_boxes));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->Form_Load();
    // The hook is installed after Form_Load, so only the closed-port message from the send below
    // triggers it.
    m_boxes->onBox = [&window](QWidget *, const MessageBox::Box &) {
        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    window->Exchange().SendHexCommand(QStringLiteral("01 03 00 28 00 01"));
    QVERIFY(window.isNull());
    // The window was deleted in the middle of the send, and no port is left open.
    QVERIFY(sio.openPorts.isEmpty());
}

void tst_frmMain::closeStopsTimersAndLink()
{
    Harness h(*m_settings, *m_boxes);
    h.open(QStringLiteral("COM1"), QStringLiteral("9600"));
    h.window->Exchange().setPendingCmd(2);
    h.receive(1, ReadTemp1Reply);
    QVERIFY(h.window->Exchange().Timer1().isActive());
    // Before closing, both the reply timer, started by the completed frame, and the poll timer are
    // running.
    QVERIFY(h.window->timerPCComm().isActive());
    // Watches the link object so the test can check that closing destroys it.
    QSignalSpy linkGone(h.window->oComm(), &QObject::destroyed);

    h.window->close();
    QCOMPARE(linkGone.size(), 1);
    // After close the link is gone, and oComm() returns null from then on.
    QVERIFY(!h.window->oComm());
    QVERIFY(!h.window->Exchange().Timer1().isActive());
    QVERIFY(!h.window->timerPCComm().isActive());
    QVERIFY(h.sio.openPorts.isEmpty());

    // A tick that was already on its way finds nothing to do.
    h.window->Exchange().Timer1_Timer();
    h.window->Exchange().oComm_OnComm();
    QVERIFY(!h.window->Exchange().Timer1().isActive());
    QCOMPARE(h.window->MonitorText(), InitialMonitor);
    h.window->Exchange().SendHexCommand(QStringLiteral("01 03 00 28 00 01"));
    // A send after close writes nothing.
    QVERIFY(h.sio.writes.isEmpty());
}

void tst_frmMain::closeDuringSearch()
{
    FakeSio sio;
    sio.openablePorts = { 1 };
    FakeTickCounter clock;
    QPointer<frmMain> window = new frmMain(testDeps(sio, clock, *m_settings, *m_boxes));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->Form_Load();
    // Form_Load has already created the searcher.
    QVERIFY(window->Search().oAC());

    // A search on the window's link and reply timer, as its search button starts one.
    QPointer<cAutoComm> searcher = window->Search().oAC();
    window->Exchange().setPendingCmd(-1);
    // The searcher is given the window's link, its reply timer and the probe bytes to write.
    searcher->InitComm(window->oComm(), &window->Exchange().Timer1(),
                       QByteArray::fromHex("0003000000058418"));
    int pendingEventRuns = 0;
    searcher->SetPendingEventsHook([&] {
        // The operator closes the window while the searcher lets window events run, right
        // after it wrote its probe on the port it opened.
        if (++pendingEventRuns == 2) {
            window->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    });
    searcher->StartAutoDetect();
    // Starting detection arms the shared reply timer.
    QVERIFY(window->Exchange().Timer1().isActive());

    // One tick of the reply timer: the window's handling first, then the searcher's step, which
    // opens port 1, writes the probe and lets events run.
    window->Exchange().Timer1_Timer();
    searcher->oTimer_Timer();
    // The second event run happened, so the window was closed right after the probe write.
    QCOMPARE(pendingEventRuns, 2);
    QVERIFY(window.isNull());
    // Closing the window also destroyed the searcher, and it left no port open.
    QVERIFY(searcher.isNull());
    QVERIFY(sio.openPorts.isEmpty());
    // The probe was written exactly once before the window went away.
    QCOMPARE(sio.writes.size(), 1);
}

QTEST_MAIN(tst_frmMain)
#include "tst_frmmain.moc"
