// The monitor line that tells the operator why a port did not open and what to do about it.
#pragma once

#include "Sio.h"

#include <QString>

namespace OpenFaultText {

// A device that exists but cannot be opened: what the port list and the search name in the
// monitor. A number with no device, or a device that is not there, stays silent there.
bool ExistsButRefused(const SioOpenError &error);

// Whose remedies a line gives: Linux's (dialout group, the holder named) or Windows' (Device
// Manager, no holder). Either can be asked for, so both are checked wherever the tests run.
enum class Wording { Linux, Windows };
#ifdef Q_OS_WIN
constexpr Wording SystemWording = Wording::Windows;
#else
constexpr Wording SystemWording = Wording::Linux;
#endif

// "COM3 (/dev/ttyUSB0) 无法打开: ..." with the reason, the system's text and the remedy.
QString Line(int port, const SioOpenError &error, Wording wording = SystemWording);

} // namespace OpenFaultText
