// The monitor line that tells the operator why a port did not open and what to do about it: the
// window's names for the port messages of Kx20Messages, which kx20ctl shares.
#pragma once

#include "Kx20Messages.h"
#include "Sio.h"

#include <QString>

namespace OpenFaultText {

// A device that exists but cannot be opened: what the port list and the search name in the
// monitor. A number with no device, or a device that is not there, stays silent there.
bool ExistsButRefused(const SioOpenError &error);

// Whose remedies a line gives: Linux's or Windows'.
using Wording = Kx20Messages::Wording;
constexpr Wording SystemWording = Kx20Messages::SystemWording;

// "COM3 (/dev/ttyUSB0) 无法打开: ..." with the reason, the system's text and the remedy.
QString Line(int port, const SioOpenError &error, Wording wording = SystemWording);

} // namespace OpenFaultText
