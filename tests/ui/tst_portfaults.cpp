// Ports that exist but do not open are named in the monitor with the reason and the remedy (at
// load, at "打开", during a search), and the port list follows devices that come and go while the
// port is closed. The window runs on the recording serial library, which scripts each reason.
#include "SearchTimeline.h"
#include "UiTestSupport.h"

#include "ConnectionPanel.h"
#include "ExchangePath.h"
#include "Kx20Messages.h"
#include "SearchSession.h"
#include "frmMain.h"

#include <QComboBox>
#include <QPushButton>
#include <QtTest>

namespace {

// A line as this system words it: Linux's is spelled out in each test, Windows' own remedies
// (no holder, Device Manager) are pinned word for word in tst_kx20messages.
QString systemLine(const QString &linuxLine, int port, const SioOpenError &error)
{
#ifdef Q_OS_WIN
    Q_UNUSED(linuxLine);
    return Kx20Messages::OpenFaultLine(port, error);
#else
    Q_UNUSED(port);
    Q_UNUSED(error);
    return linuxLine;
#endif
}

const QString InitialLines
    = QStringLiteral("本软件不支持43000波特率\r\n自动查找功能只能接一个设备\r\n");

struct Window
{
    ScratchSettings settings;
    BoxRecorder boxes;
    FakeSio sio;
    FakeTickCounter clock{ 1000 };
    std::unique_ptr<frmMain> window;

    explicit Window(const QSet<int> &ports) { sio.openablePorts = ports; }
    void load()
    {
        window = std::make_unique<frmMain>(testDeps(
            sio, clock, settings, boxes,
            [](int port) { return QStringLiteral("/dev/ttyUSB%1").arg(port - 1); }, [] {}));
        window->Form_Load();
    }
    QComboBox *ports() const { return control<QComboBox>(window.get(), "ComboPort"); }
    QStringList entries() const
    {
        QStringList out;
        for (int i = 0; i < ports()->count(); ++i)
            out << ports()->itemText(i);
        return out;
    }
    // What the monitor gained since the window's own first lines.
    QString added() const { return window->MonitorText().mid(InitialLines.size()); }
    void open(const QString &entry, const QString &baud = QStringLiteral("9600"))
    {
        ports()->setCurrentIndex(ports()->findText(entry));
        QComboBox *rates = control<QComboBox>(window.get(), "Combt");
        rates->setCurrentIndex(rates->findText(baud));
        control<QPushButton>(window.get(), "cmdOpenPort")->click();
    }
    // The operator presses on the drop-down, which lists the ports before it opens.
    void pressOnList()
    {
        QTest::mousePress(ports(), Qt::LeftButton);
        ports()->hidePopup();
    }
};

} // namespace

class tst_PortFaults : public QObject
{
    Q_OBJECT
private slots:
    void reasonLines_data();
    void reasonLines();
    void missingDevicesStaySilentAtLoad();
    void linesComeBeforeTheEmptyListBox();
    void openFailuresOtherThanTheDevice();
    void listFollowsDevices();
    void refreshNamesANewFaultOnce();
    void listedDevicesAreNeverTrialOpenedByARefresh();
    void aListedDeviceThatRefusesIsNoMissingPort();
    void refreshOnlyWhileClosedAndIdle();
    void tooltipTellsTheAdapter();
    void searchNamesARefusedDeviceAfterItsLines();
};

void tst_PortFaults::reasonLines_data()
{
    QTest::addColumn<SioOpenFault>("fault");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("holder");
    QTest::addColumn<QString>("line");
    // The remedies are the system's: Windows names no holder and has no dialout group.
#ifdef Q_OS_WIN
    QTest::newRow("permission denied")
        << SioOpenFault::PermissionDenied << "Access is denied."
        << ""
        << "COM2 (/dev/ttyUSB1) 无法打开: 没有访问权限 (Access is denied.)。";
    QTest::newRow("busy")
        << SioOpenFault::Busy << "Access is denied."
        << ""
        << "COM2 (/dev/ttyUSB1) 无法打开: 被其他程序占用。请先关闭正在使用该串口的其他程序。";
    // Device Manager, never the settings file's [Ports], which a Windows user has not seen.
    QTest::newRow("not a serial device")
        << SioOpenFault::NotSerial << "Incorrect function."
        << ""
        << "COM2 (/dev/ttyUSB1) 无法打开: 不是串口设备 (Incorrect function.)。请在设备管理器的"
           "“端口 (COM 和 LPT)”中确认适配器的 COM 编号, 然后选择该串口。";
#else
    QTest::newRow("permission denied")
        << SioOpenFault::PermissionDenied << "Permission denied"
        << ""
        << "COM2 (/dev/ttyUSB1) 无法打开: 没有访问权限 (Permission denied)。请把用户加入 dialout "
           "组(sudo usermod -aG dialout $USER), 然后重新登录。";
    QTest::newRow("busy, holder known")
        << SioOpenFault::Busy << "Device or resource busy"
        << "PID 4321 (minicom)"
        << "COM2 (/dev/ttyUSB1) 无法打开: 被其他程序占用: PID 4321 (minicom)。请先关闭该程序。";
    QTest::newRow("busy, holder unknown")
        << SioOpenFault::Busy << "Device or resource busy"
        << ""
        << "COM2 (/dev/ttyUSB1) 无法打开: 被其他程序占用。请先关闭使用该串口的程序。";
    QTest::newRow("not a serial device")
        << SioOpenFault::NotSerial << "Inappropriate ioctl for device"
        << ""
        << "COM2 (/dev/ttyUSB1) 无法打开: 不是串口设备 (Inappropriate ioctl for device)。"
           "请检查设置文件 [Ports] 中的设备路径。";
#endif
    QTest::newRow("other, without the system's text") << SioOpenFault::Other << ""
                                                      << ""
                                                      << "COM2 (/dev/ttyUSB1) 无法打开: 打开失败。";
}

// Each reason gives its line at load, and again when "打开" is pressed on a port that has
// started to fail since; neither shows a box.
void tst_PortFaults::reasonLines()
{
    QFETCH(SioOpenFault, fault);
    QFETCH(QString, detail);
    QFETCH(QString, holder);
    QFETCH(QString, line);

    Window w({ 1, 3 });
    w.sio.failOpen(2, fault, QStringLiteral("/dev/ttyUSB1"), detail, holder);
    w.load();
    QCOMPARE(w.added(), line + QStringLiteral("\r\n"));
    QCOMPARE(w.entries(), (QStringList{ "COM1", "COM3" }));
    QVERIFY(w.boxes.boxes.isEmpty());

    const QString device = QStringLiteral("/dev/ttyUSB2");
    w.sio.failOpen(3, fault, device, detail, holder);
    const QString before = w.window->MonitorText();
    w.open(QStringLiteral("COM3"));
    QVERIFY(!w.window->oComm()->PortOpen());
    QString expected = line;
    expected.replace(QStringLiteral("COM2 (/dev/ttyUSB1)"), QStringLiteral("COM3 (/dev/ttyUSB2)"));
    QCOMPARE(w.window->MonitorText(), before + expected + QStringLiteral("\r\n"));
    QVERIFY(w.boxes.boxes.isEmpty());
    QVERIFY(!control<QPushButton>(w.window.get(), "Command1")->isEnabled());
}

void tst_PortFaults::missingDevicesStaySilentAtLoad()
{
    Window w({ 1 });
    w.sio.failOpen(4, SioOpenFault::NotFound, QStringLiteral("/dev/serial/by-id/usb-gone"),
                   QStringLiteral("No such file or directory"));
    w.load();
    QCOMPARE(w.window->MonitorText(), InitialLines);

    // Pressing "打开" on a device that has since gone says so.
    w.sio.failOpen(1, SioOpenFault::NotFound, QStringLiteral("/dev/ttyUSB0"),
                   QStringLiteral("No such file or directory"));
    w.open(QStringLiteral("COM1"));
    QCOMPARE(w.added(),
             systemLine(QStringLiteral("COM1 (/dev/ttyUSB0) 无法打开: 设备不存在 (No such file or "
                                       "directory)。请检查适配器是否已插好。"),
                        1,
                        { SioOpenFault::NotFound, QStringLiteral("/dev/ttyUSB0"),
                          QStringLiteral("No such file or directory"), QString() })
                 + QStringLiteral("\r\n"));
}

void tst_PortFaults::linesComeBeforeTheEmptyListBox()
{
    Window w({});
    w.sio.failOpen(1, SioOpenFault::PermissionDenied, QStringLiteral("/dev/ttyUSB0"));
    QString monitorAtBox;
    w.boxes.onBox = [&](QWidget *, const MessageBox::Box &) {
        monitorAtBox = w.window->MonitorText();
    };
    w.load();
    QCOMPARE(w.boxes.boxes.size(), 1);
    QCOMPARE(w.boxes.boxes.at(0).text, QStringLiteral("未发现串口!"));
    QCOMPARE(w.boxes.boxes.at(0).title, QStringLiteral("警告"));
    QVERIFY(monitorAtBox.contains(QStringLiteral("COM1 (/dev/ttyUSB0) 无法打开: 没有访问权限。")));
    QCOMPARE(w.ports()->count(), 0);
}

void tst_PortFaults::openFailuresOtherThanTheDevice()
{
    Window w({ 1 });
    w.load();
    w.open(QStringLiteral("COM1"), QStringLiteral("43000"));
    QCOMPARE(w.added(), QStringLiteral("无法设置波特率 43000, 串口未打开。\r\n"));

    Window refused({ 1 });
    refused.sio.ioctlResult = -4;
    refused.load();
    refused.open(QStringLiteral("COM1"), QStringLiteral("19200"));
    QCOMPARE(refused.added(),
             QStringLiteral("COM1 不接受所选的串口参数 (波特率 19200), 串口未打开。\r\n"));
    QVERIFY(refused.boxes.boxes.isEmpty());
}

void tst_PortFaults::listFollowsDevices()
{
    Window w({ 1, 3 });
    w.load();
    w.ports()->setCurrentIndex(w.ports()->findText(QStringLiteral("COM3")));

    // An adapter is plugged in: the library gives it number 2 when asked to look again.
    w.sio.onRefresh = [&] {
        w.sio.openablePorts.insert(2);
    };
    w.pressOnList();
    QCOMPARE(w.entries(), (QStringList{ "COM1", "COM2", "COM3" }));
    QCOMPARE(w.ports()->currentText(), QStringLiteral("COM3"));
    QCOMPARE(w.sio.callsOf(QStringLiteral("sio_refreshPorts")).size(), 1);

    // COM1 is pulled; coming back to the window lists again, the choice stays.
    w.sio.onRefresh = [&] {
        w.sio.openablePorts.remove(1);
    };
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(w.window.get(), &activate);
    QCOMPARE(w.entries(), (QStringList{ "COM2", "COM3" }));
    QCOMPARE(w.ports()->currentText(), QStringLiteral("COM3"));

    // The chosen one goes: nothing is chosen, so "打开" cannot open another adapter.
    w.sio.onRefresh = [&] {
        w.sio.openablePorts.remove(3);
    };
    QTest::keyClick(w.ports(), Qt::Key_F4);
    w.ports()->hidePopup();
    QCOMPARE(w.entries(), (QStringList{ "COM2" }));
    QCOMPARE(w.ports()->currentIndex(), -1);
    w.sio.calls.clear();
    control<QPushButton>(w.window.get(), "cmdOpenPort")->click();
    QVERIFY(w.sio.callsOf(QStringLiteral("sio_open")).isEmpty());
}

void tst_PortFaults::refreshNamesANewFaultOnce()
{
    Window w({ 1 });
    w.load();
    w.sio.onRefresh = [&] {
        w.sio.failOpen(2, SioOpenFault::PermissionDenied, QStringLiteral("/dev/ttyUSB1"));
    };
    w.pressOnList();
    w.pressOnList();
    const QString line = QStringLiteral("COM2 (/dev/ttyUSB1) 无法打开: 没有访问权限。");
    QCOMPARE(w.window->MonitorText().count(line), 1);

    // Another reason is news again.
    w.sio.onRefresh = [&] {
        w.sio.failOpen(2, SioOpenFault::Busy, QStringLiteral("/dev/ttyUSB1"), QString(),
                       QStringLiteral("PID 77 (minicom)"));
    };
    w.pressOnList();
    QVERIFY(w.window->MonitorText().endsWith(
        systemLine(QStringLiteral("COM2 (/dev/ttyUSB1) 无法打开: 被其他程序占用: PID 77 (minicom)。"
                                  "请先关闭该程序。"),
                   2,
                   { SioOpenFault::Busy, QStringLiteral("/dev/ttyUSB1"), QString(),
                     QStringLiteral("PID 77 (minicom)") })
        + QStringLiteral("\r\n")));
}

// A library that lists the system's devices: at load only those are tried, and the list holds
// them all, as a refresh lists them; a refresh opens nothing, and the operator learns why a device
// will not open at load and again when opening it.
void tst_PortFaults::listedDevicesAreNeverTrialOpenedByARefresh()
{
    Window w({ 1, 3 });
    w.sio.presentPorts = QSet<int>{ 1, 2, 3 };
    w.sio.failOpen(2, SioOpenFault::Busy, QStringLiteral("/dev/ttyUSB1"));
    w.load();
    QCOMPARE(w.sio.callsOf(QStringLiteral("sio_open")),
             (QStringList{ "sio_open(1)", "sio_open(2)", "sio_open(3)" }));
    QCOMPARE(w.entries(), (QStringList{ "COM1", "COM2", "COM3" }));
    QVERIFY(w.added().contains(QStringLiteral("被其他程序占用")));

    w.sio.calls.clear();
    w.sio.onRefresh = [&] {
        w.sio.presentPorts->insert(5);
        w.sio.presentPorts->remove(1);
    };
    w.pressOnList();
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(w.window.get(), &activate);
    QVERIFY(w.sio.callsOf(QStringLiteral("sio_open")).isEmpty());
    QVERIFY(w.sio.callsOf(QStringLiteral("sio_close")).isEmpty());
    QCOMPARE(w.entries(), (QStringList{ "COM2", "COM3", "COM5" }));

    const int before = w.window->MonitorText().size();
    w.open(QStringLiteral("COM2"));
    QVERIFY(!w.window->oComm()->PortOpen());
    QVERIFY(w.window->MonitorText().mid(before).contains(QStringLiteral("被其他程序占用")));
}

// The only device there is will not open: it is listed with its reason in the monitor, and the
// "未发现串口!" box, which says there is no port at all, is not shown.
void tst_PortFaults::aListedDeviceThatRefusesIsNoMissingPort()
{
    Window w({});
    w.sio.presentPorts = QSet<int>{ 1 };
    w.sio.failOpen(1, SioOpenFault::PermissionDenied, QStringLiteral("/dev/ttyUSB0"));
    w.load();
    QVERIFY(w.boxes.boxes.isEmpty());
    QCOMPARE(w.entries(), QStringList{ "COM1" });
    QVERIFY(w.added().startsWith(systemLine(
        QStringLiteral("COM1 (/dev/ttyUSB0) 无法打开: 没有访问权限。"), 1,
        { SioOpenFault::PermissionDenied, QStringLiteral("/dev/ttyUSB0"), QString(), QString() })));
}

void tst_PortFaults::refreshOnlyWhileClosedAndIdle()
{
    Window w({ 1 });
    w.load();
    w.open(QStringLiteral("COM1"));
    QVERIFY(w.window->oComm()->PortOpen());
    w.sio.calls.clear();
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(w.window.get(), &activate);
    QVERIFY(w.sio.calls.isEmpty());

    // While a search borrows the link, the list stays as the search found it.
    w.window->Connection().cmdClosePort_Click();
    w.window->Connection().SetSearchRunning(true);
    w.sio.calls.clear();
    QCoreApplication::sendEvent(w.window.get(), &activate);
    QVERIFY(w.sio.calls.isEmpty());
}

void tst_PortFaults::tooltipTellsTheAdapter()
{
    Window w({ 1, 2 });
    w.sio.portInfos.insert(1,
                           SioPortInfo{ QStringLiteral("FT232R USB UART"), QStringLiteral("FTDI"),
                                        QStringLiteral("A10K3XYZ"),
                                        QStringLiteral("/dev/serial/by-id/usb-FTDI_A10K3XYZ") });
    w.load();
    QCOMPARE(w.ports()->itemData(0, Qt::ToolTipRole).toString(),
             QStringLiteral("/dev/ttyUSB0\nFT232R USB UART\nFTDI\nA10K3XYZ\n"
                            "/dev/serial/by-id/usb-FTDI_A10K3XYZ"));
    // Where the system tells nothing, the path alone.
    QCOMPARE(w.ports()->itemData(1, Qt::ToolTipRole).toString(), QStringLiteral("/dev/ttyUSB1"));
}

void tst_PortFaults::searchNamesARefusedDeviceAfterItsLines()
{
    // Port 1 is held by another program, port 2 names nothing, no module answers.
    Window w({});
    w.sio.failOpen(1, SioOpenFault::Busy, QStringLiteral("/dev/ttyUSB0"), QString(),
                   QStringLiteral("PID 9 (minicom)"));
    w.load();
    FakeTimeline timeline(w.clock);
    timeline.watch(&w.window->Exchange().Timer1());
    const QString busy
        = systemLine(
              QStringLiteral("COM1 (/dev/ttyUSB0) 无法打开: 被其他程序占用: PID 9 (minicom)。"
                             "请先关闭该程序。"),
              1,
              { SioOpenFault::Busy, QStringLiteral("/dev/ttyUSB0"), QString(),
                QStringLiteral("PID 9 (minicom)") })
        + QStringLiteral("\r\n");
    control<QPushButton>(w.window.get(), "Command1")->click();
    timeline.runUntil([&] { return !w.window->Search().Running(); }, timeline.now() + 600000);
    const QString text = w.added();
    // The load named it first; the search names it again after its own two lines.
    QVERIFY2(text.startsWith(busy
                             + QStringLiteral("开始检测: COM-1, 波特率 = 300\r\n"
                                              "完成检测: COM-1, 波特率 = 300, 通讯超时\r\n")
                             + busy
                             + QStringLiteral("开始检测: COM-2, 波特率 = 300\r\n"
                                              "完成检测: COM-2, 波特率 = 300, 通讯超时\r\n"
                                              "开始检测: COM-3")),
             qPrintable(text.left(400)));
    QCOMPARE(text.count(busy), 2);
    QVERIFY(text.endsWith(QStringLiteral("检测完成!\r\n")));
}

QTEST_MAIN(tst_PortFaults)
#include "tst_portfaults.moc"
