// kx20ctl's command line: the command, its arguments and the options, read and checked before
// anything touches a port. A refusal carries the message the technician sees.
#pragma once

#include "Kx20Protocol.h"
#include "LineTiming.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace Ctl {

// Exit status: scripts tell the failures apart by it.
enum Exit {
    ExitOk = 0,
    ExitFailure = 1, // anything else: a file that cannot be written, an interrupted run
    ExitUsage = 2, // the command line or a value is wrong; nothing was sent
    ExitPort = 3, // the port did not open, refused the line settings or went away
    ExitNoAnswer = 4, // no reply, or none with a good CRC, in every attempt
    ExitException = 5, // the module refused with a Modbus exception
    ExitUnexpected = 6, // a reply with a good CRC that does not fit the request
};

struct Options
{
    QString command; // ports, read, set, restart, reset, log, search; empty with --help
    QString what; // read: temps, offsets, ...; set: address, baud, ...
    QString value; // set: the value as typed
    QStringList ports; // as given: COMn or a device path; several only for search
    CtlLine line;
    QString addressText = QStringLiteral("1");
    QString settingsFile; // empty: the window's own store
    bool json = false;
    bool help = false;
    bool version = false;
    std::chrono::milliseconds timeout{ 500 };
    int retries = 1;
    // log
    double intervalS = 0;
    qint64 count = 0; // 0: until interrupted
    QString csvFile;
    // search
    bool baudGiven = false;
    bool parityAll = false;
    bool stopBitsAll = false;
    std::chrono::milliseconds turnaround = Kx20::SearchTurnaround; // as the window's search
};

struct Parsed
{
    Options options;
    QString error; // non-empty: a usage error, and this is why
};

Parsed ParseCommandLine(const QStringList &args);

QString HelpText();

// Position in the module's parity list of none/odd/even (also N, O, E), or -1.
int ParityFromText(const QString &text);
QString ParityName(int parity); // "none", "odd", "even"

} // namespace Ctl
