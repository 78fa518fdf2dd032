// kx20ctl's command line: the options (one table: names, values, help lines; defaults in Options
// below), the command and its arguments (the command registry), read and checked before anything
// touches a port. A refusal carries the message the technician sees.
#pragma once

#include "Kx20Protocol.h"
#include "LineTiming.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace Ctl {

// Every option's default is the value here.
struct Options
{
    QString command; // ports, read, set, restart, reset, log, search; empty with --help
    QString what; // read: temps, offsets, ...; set: address, baud, ...
    QString value; // set: the value as typed
    QStringList ports; // as given: COMn or a device path; several only for search
    CtlLine line; // 9600 8N1
    QString addressText = QStringLiteral("1");
    QString settingsFile; // empty: the window's own store
    bool json = false;
    bool help = false;
    bool version = false;
    bool verbose = false;
    std::chrono::milliseconds timeout{ 500 };
    int retries = 1;
    // log
    std::chrono::milliseconds interval{ 0 }; // 0: not given
    qint64 count = 0; // 0: until interrupted
    QString csvFile;
    // search
    bool baudGiven = false;
    bool parityAll = false;
    bool stopBitsAll = false;
    bool first = false; // stop at the first module found
    std::chrono::milliseconds turnaround = Kx20::SearchTurnaround; // as the window's search
    // reset
    bool verify = false; // restart again and read the factory settings back
};

struct Parsed
{
    Options options;
    QString error; // non-empty: a usage error, and this is why
};

Parsed ParseCommandLine(const QStringList &args);

// The options part of --help, from the table.
QString OptionsHelp();

// A time as "500ms", "0.5s" or "2s"; a bare number counts in bareUnit (the option's old unit).
std::optional<std::chrono::milliseconds> ParseDuration(const QString &text,
                                                       std::chrono::milliseconds bareUnit);

// Position in the module's parity list of none/odd/even (also N, O, E), or -1.
int ParityFromText(const QString &text);
QString ParityName(int parity); // "none", "odd", "even"
// Position in the module's stop-bit list of 1, 1.5, 2 (also 1.0, 2.0), or -1.
int StopBitsFromText(const QString &text);
// Position in the module's sensor list of pt100, pt1000 (any case), or -1.
int SensorFromText(const QString &text);
QString SensorName(int sensor); // "pt100", "pt1000"

} // namespace Ctl
