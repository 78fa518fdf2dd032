// The monitor line that tells the operator why a port did not open and what to do about it.
#pragma once

#include "Sio.h"

#include <QString>

namespace OpenFaultText {

// A device that exists but cannot be opened: what the port list and the search name in the
// monitor. A number with no device, or a device that is not there, stays silent there.
bool ExistsButRefused(const SioOpenError &error);

// "COM3 (/dev/ttyUSB0) 无法打开: ..." with the reason, the system's text and the remedy.
QString Line(int port, const SioOpenError &error);

} // namespace OpenFaultText
