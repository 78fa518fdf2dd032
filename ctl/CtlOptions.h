// kx20ctl's command line: the options (one table: names, values, help lines; defaults in Options
// below), the command and its arguments (the command registry), read and checked before anything
// touches a port. A refusal carries the message the technician sees.
#pragma once

#include "Exchange.h"
#include "Kx20Protocol.h"
#include "LineTiming.h"
#include "OptionValues.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace Ctl {

// Every option's default is the value here.
struct Options
{
    QString command; // ports, read, set, restart, reset, log, search, scan, save, diff, apply;
                     // empty with --help
    QString what; // read: temps, offsets, ...; set: address, baud, ...
    QString value; // set: the value as typed
    QStringList ports; // as given: COMn or a device path; several only for search
    CtlLine line; // 9600 8N1
    QString addressText = QStringLiteral("1");
    // --address with a list or a range (1,3,7 or 1-247 or both): every station, in order; empty
    // for one address (addressText). read, log and scan take several.
    QList<quint8> stations;
    bool addressGiven = false;
    bool retriesGiven = false;
    QString settingsFile; // empty: the window's own store
    bool json = false;
    bool help = false;
    bool version = false;
    bool verbose = false;
    std::chrono::milliseconds timeout = ExchangeTiming{}.timeout;
    int retries = ExchangeTiming{}.retries;
    // log
    std::chrono::milliseconds interval{ 0 }; // 0: not given
    qint64 count = 0; // 0: until interrupted
    QString csvFile;
    // The arguments whose bytes did not survive being read as text (not UTF-8 on Linux): as read,
    // and their bytes. A file named by one is refused, never opened under another name.
    QHash<QString, QByteArray> notAsGiven;
    bool noReconnect = false; // a lost port ends the log, as it did before it rode through
    // search
    bool baudGiven = false;
    bool parityAll = false;
    bool stopBitsAll = false;
    bool first = false; // stop at the first module found
    std::chrono::milliseconds turnaround = Kx20::TurnaroundAllowance; // as the window's search
    // reset
    bool verify = false; // restart again and read the factory settings back
    // save, diff, apply
    QString profileFile;
    bool force = false; // save: write over an existing file
    bool dryRun = false; // apply: say what would be written, write nothing
    // journal: from since, up to until (exclusive; invalid: without that bound), one module's
    std::optional<QDateTime> since;
    std::optional<QDateTime> until;
    std::optional<quint16> randomId;
    // calibrate: the values as typed, checked with the command (CalibrateCheck); the reference
    // instrument's fields and the technician, when given, are remembered in the settings.
    QString channelText = QStringLiteral("1");
    std::optional<QString> referenceText;
    QString readingsText;
    QString toleranceText;
    std::optional<QString> referenceId;
    std::optional<QString> referenceSerial;
    std::optional<QString> referenceCert;
    std::optional<QString> referenceDue;
    std::optional<QString> technician;
    std::optional<QString> ambientText;
    bool write = false; // write the proposed offset (without it: as found only)
    QString recordDir; // the certificate, JSON and CSV go there
    bool calibrateGiven = false; // any of the above
};

struct Parsed
{
    Options options;
    QString error; // non-empty: a usage error, and this is why
};

Parsed ParseCommandLine(const QStringList &args);

// The shortest --timeout that can see an answer at these line settings: counted from the request's
// end, the module's silence and the longest answer of any request kx20ctl sends (ReplyTiming),
// in whole milliseconds. A shorter one is a usage error: every answer would come too late.
std::chrono::milliseconds ShortestTimeout(const CtlLine &line);

// The stations a command on the line asks: the list, or the one address.
QList<quint8> StationsOf(const Options &o);

// The options part of --help, from the table.
QString OptionsHelp();

} // namespace Ctl
