// kx20ctl's commands, each registered once: its name, its arguments as --help shows them, its help
// line, which options it takes, how it reads its arguments, the head its JSON objects start with,
// and what it runs. The parser, --help and the dispatch all read this one table.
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

// What a command takes beyond what every command on one line takes; the parser refuses the rest.
enum Takes : unsigned {
    TakesNoPort = 1u << 0, // runs without --port
    TakesSeveralPorts = 1u << 1,
    TakesAll = 1u << 2, // --parity all, --stop-bits all
    TakesFirst = 1u << 3,
    TakesStations = 1u << 4, // several station addresses
    RefusesStationZero = 1u << 5, // every module on the line would answer at once
    TakesVerify = 1u << 6,
    TakesLogOptions = 1u << 7, // --interval, --count, --csv
    TakesForce = 1u << 8,
    TakesDryRun = 1u << 9,
    TakesJournalOptions = 1u << 10, // --since, --until, --id
    TakesCalibrateOptions = 1u << 11, // --channel, --reference, ..., --write, --record
};

struct CommandDef
{
    const char *name;
    const char *args; // as --help shows them; %1 the choices below
    QString (*choices)(); // the items it takes, from the module's item table; or nullptr
    const QString *help; // CtlTexts
    unsigned takes; // Takes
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
// The names of the commands that take (all of) what is given, in the table's order.
QStringList CommandsTaking(unsigned takes);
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
int RunSave(RunContext &c, Session *s);
int RunDiff(RunContext &c, Session *s);
int RunApply(RunContext &c, Session *s);
int RunJournal(RunContext &c, Session *s);
int RunCalibrate(RunContext &c, Session *s);

// read's and set's items as their help and messages list them: "temps|offsets|...|all".
QString ReadChoices();
QString SetChoices();

std::optional<QString> ReadArgs(Options &o, QStringList &positional);
std::optional<QString> SetArgs(Options &o, QStringList &positional);
std::optional<QString> LogArgs(Options &o, QStringList &positional);
std::optional<QString> ScanArgs(Options &o, QStringList &positional);
std::optional<Failure> SetCheck(const RunContext &c);
// save, diff and apply: the profile file named.
std::optional<QString> ProfileArgs(Options &o, QStringList &positional);
std::optional<Failure> SaveCheck(const RunContext &c);
std::optional<Failure> ProfileCheck(const RunContext &c);
std::optional<Failure> CalibrateCheck(const RunContext &c);

} // namespace Ctl
