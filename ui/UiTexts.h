// The texts of the main window's message boxes, in one place. The window speaks Simplified Chinese.
#pragma once

#include <QString>

namespace UiTexts {

// A command while the port is closed.
inline const QString PortNotOpen = QStringLiteral("串口未打开!");
// Loading found no port that could be opened; the one box with a title of its own.
inline const QString NoPortFound = QStringLiteral("未发现串口!");
inline const QString NoPortFoundTitle = QStringLiteral("警告");

// Monitor line: the open port's device went away (adapter pulled); the port is now shown closed.
inline const QString PortLost = QStringLiteral("串口已断开!");

// A list write with nothing picked in its list.
inline const QString SelectFirst = QStringLiteral("请先选择\n");
// The module echoed the reset key: its line settings and station address go back to 9600 8N1, 1.
inline const QString ResetDone = QStringLiteral("复位成功");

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

} // namespace UiTexts
