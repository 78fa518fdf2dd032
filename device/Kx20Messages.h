// The messages of both programs, put together from Kx20Texts: why a port did not open and what
// to do, what a Modbus exception code means, which input kept a command from being built. The
// window shows them in its monitor and message boxes, kx20ctl in its output.
#pragma once

#include "Kx20Protocol.h"
#include "Sio.h"

#include <QString>

namespace Kx20Messages {

// A device that exists but cannot be opened: what the port list and the search name in the
// window's monitor. A number with no device, or a device that is not there, stays silent there.
bool ExistsButRefused(const SioOpenError &error);

// Whose remedies a line gives: Linux's (dialout group, the holder named) or Windows' (Device
// Manager, no holder). Either can be asked for, so both are checked wherever the tests run.
enum class Wording { Linux, Windows };
#ifdef Q_OS_WIN
constexpr Wording SystemWording = Wording::Windows;
#else
constexpr Wording SystemWording = Wording::Linux;
#endif

// "<where> 无法打开: <reason>", where names the port as the caller knows it ("COM3 (/dev/ttyUSB0)",
// "/dev/ttyUSB0"); an error without a device gives the reason "没有对应的设备。".
QString OpenFaultLine(const QString &where, const SioOpenError &error,
                      Wording wording = SystemWording);
// The window's line for port number port: "COM3 (/dev/ttyUSB0) 无法打开: ...", or
// "COM3 无法打开: 没有对应的设备。" for a number that names no device.
QString OpenFaultLine(int port, const SioOpenError &error, Wording wording = SystemWording);
// Where a port is: "COM3 (/dev/ttyUSB0)", or the name alone when it is the device itself.
QString PortPlace(const QString &name, const QString &device);

enum class Language { Chinese, English };
// What an exception code means: "非法数据地址" / "illegal data address"; "未知异常" /
// "unknown exception" for a code Modbus does not define.
QString ExceptionMeaning(int code, Language language);

// The window's message for an input that could not be sent (Kx20Texts::BadStationAddress, ...).
const QString &InputFaultText(Kx20::InputFault fault);

} // namespace Kx20Messages
