// kx20ctl's run: the command line read, then the command dispatched on a run context, on the real
// serial library and clock (Run) or on ones the caller hands in (RunWith, for tests in-process).
#pragma once

#include <QByteArray>
#include <QHash>
#include <QStringList>

class QTextStream;

namespace Kx20 {
class WriteJournal;
}

namespace Ctl {

class Clock;
class SerialLibrary;
class StopToken;

// What main runs. Started alone on a console of its own (a double-click in Explorer) without a
// command, the program shows its help and waits for a key, so the console does not close before
// it is read; otherwise the arguments as given.
struct Start
{
    QStringList args;
    bool waitForKey = false;
};
Start StartFor(const QStringList &args, bool consoleOfItsOwn);

// Runs one command line; the exit status (Ctl::Exit). out gets results, err messages. notAsGiven:
// the arguments whose bytes the text of args does not keep (as read, and their bytes).
int Run(const QStringList &args, QTextStream &out, QTextStream &err,
        const QHash<QString, QByteArray> &notAsGiven = {});

// The arguments of argv whose bytes do not survive the program's reading them as text.
QHash<QString, QByteArray> ArgumentsNotAsGiven(int argc, char **argv);

// The same on the given serial library, clock and stop token; terminal: err is a terminal.
// journal: where the writes are recorded; null for the per-user journal.
int RunWith(const QStringList &args, QTextStream &out, QTextStream &err, SerialLibrary &serial,
            Clock &clock, StopToken &stop, bool terminal = false,
            Kx20::WriteJournal *journal = nullptr,
            const QHash<QString, QByteArray> &notAsGiven = {});

// Asks a running command to end after the exchange in progress (Ctrl-C, SIGTERM). True when
// nothing needs finishing (no port touched yet, or asked before): the program may end at once.
// Safe in a signal handler.
bool RequestStop();

} // namespace Ctl
