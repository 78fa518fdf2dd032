// kx20ctl's words for a port that does not open, from the message catalogue both programs share,
// with the codes scripts read.
#pragma once

#include "Kx20Protocol.h"
#include "Sio.h"

#include <QString>

namespace Ctl {

struct PortRef;

// "COM3 (/dev/ttyUSB0) 无法打开: <reason and remedy>".
QString OpenFaultText(const PortRef &ref, const SioOpenError &e);
// For scripts: no_device, not_found, permission_denied, busy, not_serial, other.
QString OpenFaultCode(const PortRef &ref, SioOpenFault fault);
// The catalogue's text for an input that cannot be sent, on one line, with the option it came
// from.
QString InputFaultText(Kx20::InputFault fault);

} // namespace Ctl
