// kx20ctl's texts for what the technician must act on: a port that does not open (the reason and
// its remedy), an input that cannot be sent, a Modbus exception's meaning.
#pragma once

#include "Kx20Protocol.h"
#include "Sio.h"

#include <QString>

namespace Ctl {

struct PortRef;

QString OpenFaultText(const PortRef &ref, const SioOpenError &e);
// For scripts: no_device, not_found, permission_denied, busy, not_serial, other.
QString OpenFaultCode(const PortRef &ref, SioOpenFault fault);
// The window's text for an input that cannot be sent, on one line, with the option it came from.
QString InputFaultText(Kx20::InputFault fault);
QString ExceptionMeaning(int code, bool chinese);

} // namespace Ctl
