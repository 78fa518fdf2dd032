// The port a command talks through: COMn resolved through the window's port map or a device path
// as given, opened and set to the line settings; and the line settings as kx20ctl writes them
// ("9600 8N1", and as JSON).
#pragma once

#include "Fault.h"
#include "LineTiming.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace Ctl {

struct RunContext;

struct PortRef
{
    int number = 0; // in the serial library
    QString label; // as the technician gave it: COM3 or the path
    QString device; // the path it names; empty when COMn names nothing
};

// While bytes may come, an open port is polled at least this often: a reply's last byte is seen
// within it, and the answers are judged by that time.
inline constexpr qint64 PollStepUs = 500;

// Resolves the given ports (COMn through the window's port map, read only when a COMn is given
// since it lists the system's devices; paths as they are) and sets the context's serial library
// with their numbers.
QList<PortRef> ResolvePorts(RunContext &c, const QStringList &given);
// The port's number now names device (an adapter back under another name): the context's serial
// library is made again with it. The port must be closed.
void MovePort(RunContext &c, PortRef &ref, const QString &device);
// Opens the port at the line settings; the failure says why not.
std::optional<Failure> OpenLine(RunContext &c, const PortRef &ref, const CtlLine &line);

// "9600 8N1"
QString LineText(const CtlLine &line);
// {"baud":9600,"parity":"none","stop_bits":1}
QJsonObject LineJson(const CtlLine &line);
// The options that reach a module at these settings, ready to paste.
QString LineOptions(const QString &port, const CtlLine &line, int address);

} // namespace Ctl
