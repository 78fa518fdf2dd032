// kx20ctl's words for a port that does not open, from the message catalogue both programs share,
// with the codes scripts read; its words for more than one module answering at one address.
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
// A second answer from the station asked came after the first: where ("COM3, 9600 8N1, 站地址 1"),
// the station, and the answers as hex.
QString SeveralModulesText(const QString &where, quint8 station, const QString &answers);
// Ctrl-C while listening after an answer (hex) for a second module at the same address.
QString InterruptedAfterReplyText(const QString &reply);
// The end of a scan that met several modules at one or more addresses ("1, 7").
QString SeveralModulesScanText(const QString &addresses);
// A request to station 0 got only bytes that are no frame: with several modules on the line their
// answers start together and collide.
QString StationZeroGarbledHint();

} // namespace Ctl
