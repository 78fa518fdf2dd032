// kx20ctl's commands on a real serial library: the port resolved from COMn or a path (the window's
// settings store and port map), the line opened, the command's exchanges run on the engine, and
// the outcome written for a technician (Chinese) or for a script (--json).
#pragma once

#include <QStringList>

class QTextStream;

namespace Ctl {

// Runs one command line; the exit status (Ctl::Exit). out gets results, err messages.
int Run(const QStringList &args, QTextStream &out, QTextStream &err);

// Asks a running log to end after the reading in progress (Ctrl-C, SIGTERM). True when nothing
// needs finishing (no port touched yet, or asked before): the program may end at once. Safe in a
// signal handler.
bool RequestStop();

} // namespace Ctl
