// kx20ctl's commands, each registered once: its name, its arguments as --help shows them, its help
// line, how it reads its arguments, the head its JSON objects start with, and what it runs. The
// parser, --help and the dispatch all read this one table.
#pragma once

#include "CtlOptions.h"
#include "Fault.h"

#include <QJsonObject>
#include <QStringList>

#include <optional>

namespace Ctl {

struct RunContext;
struct PortRef;
class Session;

// search without --port looks at COM1 to COM<this>.
inline constexpr int SearchPortCount = 16;

struct CommandDef
{
    const char *name;
    const char *args; // as --help shows them
    const char *help;
    // Takes the command's arguments off positional (what is left is a usage error).
    std::optional<QString> (*parseArgs)(Options &, QStringList &positional);
    // The fields every JSON object of the command starts with (ok and command are added).
    QJsonObject (*head)(const RunContext &, const PortRef &);
    // Inputs checked before any port is touched; nullptr when there are none beyond the options.
    std::optional<Failure> (*check)(const RunContext &);
    // On one opened line (read, set, ...): run with the session; otherwise with none.
    bool onLine;
    int (*run)(RunContext &, Session *);
};

const CommandDef *FindCommand(const QString &name);
QString HelpText();

// Runs a parsed command line on the context: files checked, the ports resolved, the line opened
// for the commands on one, the command run. Answers the exit status.
int Dispatch(RunContext &c);

// The registered commands' runs.
int RunRead(RunContext &c, Session *s);
int RunSet(RunContext &c, Session *s);
int RunRestart(RunContext &c, Session *s);
int RunReset(RunContext &c, Session *s);
int RunLog(RunContext &c, Session *s);
int RunPorts(RunContext &c, Session *s);
int RunSearch(RunContext &c, Session *s);
int RunScan(RunContext &c, Session *s);

std::optional<QString> ReadArgs(Options &o, QStringList &positional);
std::optional<QString> SetArgs(Options &o, QStringList &positional);
std::optional<QString> LogArgs(Options &o, QStringList &positional);
std::optional<QString> ScanArgs(Options &o, QStringList &positional);
std::optional<Failure> SetCheck(const RunContext &c);

} // namespace Ctl
