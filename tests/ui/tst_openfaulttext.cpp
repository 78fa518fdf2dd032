// The monitor line of a port that did not open, as each system's technician needs it: Windows
// names no holder and has no dialout group, and a missing COM port there is an adapter unplugged
// or without its driver. Both wordings are checked on any build.
#include "OpenFaultText.h"

#include <QtTest>

using OpenFaultText::Wording;

class tst_OpenFaultText : public QObject
{
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
};

void tst_OpenFaultText::lines_data()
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
    QTest::newRow("windows: permission, no dialout group")
        << Wording::Windows << SioOpenFault::PermissionDenied << "COM3"
        << "Access denied."
        << "COM3 (COM3) 无法打开: 没有访问权限 (Access denied.)。";
    QTest::newRow("windows: other, the system's text")
        << Wording::Windows << SioOpenFault::Other << "COM3"
        << "The semaphore timeout period has expired."
        << "COM3 (COM3) 无法打开: 打开失败 (The semaphore timeout period has expired.)。";
    QTest::newRow("linux: not present")
        << Wording::Linux << SioOpenFault::NotFound << "/dev/ttyUSB0"
        << "No such file or directory"
        << "COM3 (/dev/ttyUSB0) 无法打开: 设备不存在 (No such file or directory)。"
           "请检查适配器是否已插好。";
}

void tst_OpenFaultText::lines()
{
    QFETCH(Wording, wording);
    QFETCH(SioOpenFault, fault);
    QFETCH(QString, device);
    QFETCH(QString, detail);
    QFETCH(QString, line);
    QCOMPARE(OpenFaultText::Line(3, SioOpenError{ fault, device, detail, QString() }, wording),
             line);
}

QTEST_GUILESS_MAIN(tst_OpenFaultText)
#include "tst_openfaulttext.moc"
