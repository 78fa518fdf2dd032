// The messages that name a command input which cannot be sent, in one place for every program
// that builds commands (the window's message boxes, kx20ctl's errors). Simplified Chinese.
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

} // namespace Kx20Texts
