// The message catalogue: the window's lines for a port that did not open, as each system's
// technician needs them (Windows names no holder and has no dialout group, and a missing COM port
// there is an adapter unplugged or without its driver; both wordings are checked on any build),
// ports named by a path, exception meanings and the input messages.
#include "Kx20Messages.h"
#include "Kx20Texts.h"

#include <QtTest>

using Kx20Messages::Language;
using Kx20Messages::Wording;

class TestKx20Messages : public QObject
{
    Q_OBJECT
private slots:
    void exceptionMeaning_data();
    void exceptionMeaning();
    void openFaultLine_data();
    void openFaultLine();
    void windowLine_data();
    void windowLine();
    void inputFaults();
};

// Each row gives a code with its Chinese and English meanings. Codes 0, 7 and 255 have no meaning
// of their own and fall back to the unknown-exception text in both languages.
void TestKx20Messages::exceptionMeaning_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("chinese");
    QTest::addColumn<QString>("english");
    QTest::newRow("01") << 1 << "非法功能"
                        << "illegal function";
    QTest::newRow("02: the reset window is over") << 2 << "非法数据地址"
                                                  << "illegal data address";
    QTest::newRow("03: a value out of the list") << 3 << "非法数据值"
                                                 << "illegal data value";
    QTest::newRow("06") << 6 << "从站设备忙"
                        << "server device busy";
    QTest::newRow("0B") << 11 << "网关目标设备无响应"
                        << "gateway target device failed to respond";
    QTest::newRow("07 is not defined") << 7 << "未知异常"
                                       << "unknown exception";
    QTest::newRow("00") << 0 << "未知异常"
                        << "unknown exception";
    QTest::newRow("FF") << 255 << "未知异常"
                        << "unknown exception";
}

void TestKx20Messages::exceptionMeaning()
{
    QFETCH(int, code);
    QFETCH(QString, chinese);
    QFETCH(QString, english);
    // One code is checked in both languages, so a meaning added for only one language fails.
    QCOMPARE(Kx20Messages::ExceptionMeaning(code, Language::Chinese), chinese);
    QCOMPARE(Kx20Messages::ExceptionMeaning(code, Language::English), english);
}

void TestKx20Messages::openFaultLine_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("wording");
    QTest::addColumn<QString>("line");
    // When the name and the device are the same path, the line names the port once, with no device
    // in parentheses. The Linux `Busy` line includes the holder text carried by the error.
    QTest::newRow("a port given by its path is named once")
        << "/dev/ttyUSB0"
        << "/dev/ttyUSB0" << int(SioOpenFault::Busy) << int(Wording::Linux)
        << "/dev/ttyUSB0 无法打开: 被其他程序占用: PID 7 (minicom)。请先关闭该程序。";
    // A COM name mapped to a different device shows that device in parentheses, and the Linux
    // `NotFound` advice follows.
    QTest::newRow("COMn with its device")
        << "COM3"
        << "/dev/ttyUSB0" << int(SioOpenFault::NotFound) << int(Wording::Linux)
        << "COM3 (/dev/ttyUSB0) 无法打开: 设备不存在。请检查适配器是否已插好。";
    // With an empty device, the `NotFound` line has its own wording and carries no advice
    // sentence.
    QTest::newRow("COMn that names no device")
        << "COM9"
        << "" << int(SioOpenFault::NotFound) << int(Wording::Windows)
        << "COM9 无法打开: 没有对应的设备。";
    // Under the Windows wording, the `Busy` line leaves out the holder text even though the error
    // built in `openFaultLine` carries "PID 7 (minicom)".
    QTest::newRow("Windows names no holder")
        << "COM4"
        << "COM4" << int(SioOpenFault::Busy) << int(Wording::Windows)
        << "COM4 无法打开: 被其他程序占用。请先关闭正在使用该串口的其他程序。";
}

void TestKx20Messages::openFaultLine()
{
    QFETCH(QString, name);
    QFETCH(QString, device);
    QFETCH(int, fault);
    QFETCH(int, wording);
    QFETCH(QString, line);
    // The error is built from fault, device, an empty detail and the holder text. Only the Linux
    // `Busy` row shows the holder text.
    const SioOpenError error{ SioOpenFault(fault), device, QString(),
                              QStringLiteral("PID 7 (minicom)") };
    // `PortPlace` turns the name and device into the opening of the line, which is where the
    // once-or-twice naming is decided.
    QCOMPARE(
        Kx20Messages::OpenFaultLine(Kx20Messages::PortPlace(name, device), error, Wording(wording)),
        line);
}

// Each row's system detail appears in parentheses after the fault. The advice after it depends on
// the wording: Device Manager and adapter drivers for Windows, the settings file's [Ports] for
// Linux.
void TestKx20Messages::windowLine_data()
{
    QTest::addColumn<Wording>("wording");
    QTest::addColumn<SioOpenFault>("fault");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("line");
    QTest::newRow("windows: busy")
        << Wording::Windows << SioOpenFault::Busy << "COM3"
        << "Access denied."
        << "COM3 (COM3) 无法打开: 被其他程序占用。请先关闭正在使用该串口的其他程序。";
    QTest::newRow("windows: not present")
        << Wording::Windows << SioOpenFault::NotFound << "COM3"
        << "The system cannot find the file specified."
        << "COM3 (COM3) 无法打开: 设备不存在 (The system cannot find the file specified.)。"
           "请检查适配器是否已插好; 已插好时请在设备管理器的“端口 (COM 和 LPT)”中查看: "
           "没有该端口或有黄色感叹号时, 请安装适配器的驱动 (CH340、CP210x、FTDI、PL2303)。";
    // Under the Windows wording, `PermissionDenied` ends after the detail, with no advice
    // sentence.
    QTest::newRow("windows: permission, no dialout group")
        << Wording::Windows << SioOpenFault::PermissionDenied << "COM3"
        << "Access denied."
        << "COM3 (COM3) 无法打开: 没有访问权限 (Access denied.)。";
    // For `Other`, the system's text is passed through unchanged inside the parentheses.
    QTest::newRow("windows: other, the system's text")
        << Wording::Windows << SioOpenFault::Other << "COM3"
        << "The semaphore timeout period has expired."
        << "COM3 (COM3) 无法打开: 打开失败 (The semaphore timeout period has expired.)。";
    // Windows users never see the settings file's [Ports]: Device Manager is theirs.
    QTest::newRow("windows: no serial device")
        << Wording::Windows << SioOpenFault::NotSerial << "\\\\.\\NUL"
        << "Incorrect function."
        << "COM3 (\\\\.\\NUL) 无法打开: 不是串口设备 (Incorrect function.)。请在设备管理器的"
           "“端口 (COM 和 LPT)”中确认适配器的 COM 编号, 然后选择该串口。";
    QTest::newRow("linux: no serial device, the [Ports] entry")
        << Wording::Linux << SioOpenFault::NotSerial << "/tmp/notes.txt"
        << "Inappropriate ioctl for device"
        << "COM3 (/tmp/notes.txt) 无法打开: 不是串口设备 (Inappropriate ioctl for device)。"
           "请检查设置文件 [Ports] 中的设备路径。";
    QTest::newRow("linux: not present")
        << Wording::Linux << SioOpenFault::NotFound << "/dev/ttyUSB0"
        << "No such file or directory"
        << "COM3 (/dev/ttyUSB0) 无法打开: 设备不存在 (No such file or directory)。"
           "请检查适配器是否已插好。";
}

// Unlike `openFaultLine`, the port here is given by the number 3. Every expected line starts with
// "COM3 (device)", even when the device is also COM3.
void TestKx20Messages::windowLine()
{
    QFETCH(Wording, wording);
    QFETCH(SioOpenFault, fault);
    QFETCH(QString, device);
    QFETCH(QString, detail);
    QFETCH(QString, line);
    // The holder is empty for every row, so these lines check only the fault, detail and wording.
    QCOMPARE(
        Kx20Messages::OpenFaultLine(3, SioOpenError{ fault, device, detail, QString() }, wording),
        line);
}

// Five faults go into a set, so a set smaller than five means two faults share a text.
void TestKx20Messages::inputFaults()
{
    // Every fault has its own message; kx20ctl and the window show the same.
    const Kx20::InputFault faults[]
        = { Kx20::InputFault::StationAddress, Kx20::InputFault::NewAddress,
            Kx20::InputFault::Offset1, Kx20::InputFault::Offset2, Kx20::InputFault::Selection };
    QSet<QString> texts;
    for (const Kx20::InputFault f : faults)
        texts.insert(Kx20Messages::InputFaultText(f));
    QCOMPARE(texts.size(), int(std::size(faults)));
    // The selection fault must be exactly the shared `SelectFirst` text, not a separate copy of
    // it.
    QCOMPARE(Kx20Messages::InputFaultText(Kx20::InputFault::Selection), Kx20Texts::SelectFirst);
}

QTEST_APPLESS_MAIN(TestKx20Messages)
#include "tst_kx20messages.moc"
