// The texts both programs give (the window's monitor and message boxes, kx20ctl's errors), in one
// place: ports that do not open or are lost, and command inputs which cannot be sent. Simplified
// Chinese. Kx20Messages puts them together.
#pragma once

#include <QString>

namespace Kx20Texts {

// Inputs from which no command can be built: which field, and what it accepts. Offsets travel as
// tenths of a degree, so a second decimal is rounded away.
inline const QString BadStationAddress
    = QStringLiteral("地址错误!\n“地址”中请输入0到255之间的站地址。");
inline const QString BadNewAddress
    = QStringLiteral("站地址设置值错误!\n“站地址设置”中请输入0到65535之间的站地址。");
inline const QString BadOffset1
    = QStringLiteral("通道1偏移值错误!\n请输入-3276.8到3276.7之间的数值(精确到0.1)。");
inline const QString BadOffset2
    = QStringLiteral("通道2偏移值错误!\n请输入-3276.8到3276.7之间的数值(精确到0.1)。");

// What a temperature field shows for a broken or missing sensor.
inline const QString SensorFault = QStringLiteral("错误");

// A list write with nothing picked in its list.
inline const QString SelectFirst = QStringLiteral("请先选择\n");

// A port that did not open: "COM3 (/dev/ttyUSB0) 无法打开: " followed by the reason and what to
// do. %1 where the port is (its name and device), %2 the reason.
inline const QString OpenFaultAt = QStringLiteral("%1 无法打开: %2");
// The reason for a name that has no device.
inline const QString OpenFaultNoDevice = QStringLiteral("没有对应的设备。");
// The reasons; each may be followed by the system's own text in brackets (%1).
inline const QString OpenFaultPermission = QStringLiteral("没有访问权限%1。请把用户加入 dialout 组"
                                                          "(sudo usermod -aG dialout $USER), "
                                                          "然后重新登录。");
// %1 the holder, e.g. "PID 1234 (minicom)".
inline const QString OpenFaultBusyBy = QStringLiteral("被其他程序占用: %1。请先关闭该程序。");
inline const QString OpenFaultBusy = QStringLiteral("被其他程序占用。请先关闭使用该串口的程序。");
inline const QString OpenFaultNotSerial
    = QStringLiteral("不是串口设备%1。请检查设置文件 [Ports] 中的设备路径。");
inline const QString OpenFaultNotFound = QStringLiteral("设备不存在%1。请检查适配器是否已插好。");
inline const QString OpenFaultOther = QStringLiteral("打开失败%1。");
// The same reasons as Windows gives them: it never names the program holding a port, has no
// dialout group, and a COM port that is not there is an adapter unplugged or without its driver.
inline const QString OpenFaultPermissionWindows = QStringLiteral("没有访问权限%1。");
inline const QString OpenFaultBusyWindows
    = QStringLiteral("被其他程序占用。请先关闭正在使用该串口的其他程序。");
inline const QString OpenFaultNotFoundWindows
    = QStringLiteral("设备不存在%1。请检查适配器是否已插好; 已插好时请在设备管理器的"
                     "“端口 (COM 和 LPT)”中查看: 没有该端口或有黄色感叹号时, 请安装适配器的驱动 "
                     "(CH340、CP210x、FTDI、PL2303)。");
// A COM number whose device is no serial port (a [Ports] entry naming another device, a virtual
// device of that name): Windows users know Device Manager, not the settings file.
inline const QString OpenFaultNotSerialWindows
    = QStringLiteral("不是串口设备%1。请在设备管理器的“端口 (COM 和 LPT)”中确认适配器的 COM 编号, "
                     "然后选择该串口。");
// The device opened but refused the line settings: %1 port, %2 the rate.
inline const QString OpenSettingsRefused
    = QStringLiteral("COM%1 不接受所选的串口参数 (波特率 %2), 串口未打开。");
// A rate the serial library has no setting for: %1 the rate.
inline const QString OpenRateUnsupported = QStringLiteral("无法设置波特率 %1, 串口未打开。");

// The module's items as both programs label them (Kx20Items).
inline const QString ItemTemp1 = QStringLiteral("通道1温度");
inline const QString ItemTemp2 = QStringLiteral("通道2温度");
inline const QString ItemOffset1 = QStringLiteral("通道1偏移值");
inline const QString ItemOffset2 = QStringLiteral("通道2偏移值");
inline const QString ItemAddress = QStringLiteral("站地址");
inline const QString ItemBaud = QStringLiteral("波特率");
inline const QString ItemParity = QStringLiteral("校验");
inline const QString ItemStopBits = QStringLiteral("停止位");
inline const QString ItemSensor = QStringLiteral("传感器类型");
inline const QString ItemRandomId = QStringLiteral("硬件随机编号");

// The traffic monitor's heads of a frame sent and received (the window's monitor, kx20ctl -v).
inline const QString MonitorSent = QStringLiteral("发送: ");
inline const QString MonitorReceived = QStringLiteral("接收: ");

// The system has no serial port at all.
inline const QString NoPortFound = QStringLiteral("未发现串口!");

// The open port's device went away (adapter pulled); the port is now closed.
inline const QString PortLost = QStringLiteral("串口已断开!");

// The journal of writes cannot be written (said once a run): %1 the journal's file, %2 why.
inline const QString JournalNotWritten
    = QStringLiteral("写入日志 %1 无法写入 (%2), 对模块的写入照常进行, 但不记入日志。");

} // namespace Kx20Texts
