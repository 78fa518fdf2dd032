// How a kx20ctl run can fail: one enum that control flow looks at, with the exit status scripts
// tell the failures apart by, the code the JSON names them with and the standard message
// (CtlTexts). The message is for the technician only; nothing branches on it.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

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
    ExitSeveralModules = 7, // more than one module answered at the station address asked
    ExitDiffers = 8, // diff: the module's settings differ from the profile
    ExitNotVerified = 9, // apply: not every item reads back as the profile says
    ExitOutOfTolerance = 10, // calibrate: outside the tolerance as left
    ExitTooFewReadings = 11, // calibrate: too few good readings for a verdict
};

enum class Fault {
    Usage,
    SettingsFile, // the --settings file is refused by the file rule
    Csv, // the log's CSV cannot be (or no longer be) written
    Interrupted,
    PortNotOpened,
    SettingsRefused, // the port does not take the line settings
    PortLost,
    NoPorts, // search: no port opened
    NoAnswer,
    NothingFound, // search: no module answered
    BadReply, // bytes, but never a frame with a good CRC
    EarlyReply, // a frame too early to be the answer (a late answer to an earlier request)
    OtherStation,
    OtherFunction,
    Exception,
    UnexpectedReply,
    ImplausibleValue,
    SeveralModules, // a second answer from the station asked followed the first
    ProfileRefused, // the profile file is refused; nothing was sent
    ProfileExists, // save: the file exists and --force was not given
    ProfileFile, // save: the profile could not be written
    Backup, // apply: the settings as found could not be kept; nothing was written
    AddressTaken, // apply: another device answers where the module would move to
    Differs, // diff: module and profile differ
    NotVerified, // apply: not every item reads back as the profile says
    Journal, // the journal of writes cannot be read
    OutOfTolerance, // calibrate: the record's verdict is outside
    TooFewReadings, // calibrate: no verdict
    Record, // calibrate: the record's files could not be written
};

int ExitOf(Fault fault);
// The name scripts read in "error.code" and in a log row's status.
QString CodeOf(Fault fault);
// The fault's standard message with its %1, %2, ... still open; empty where every failure of the
// kind brings its own words (usage, a port that does not open).
QString MessageOf(Fault fault);

struct Failure
{
    Fault fault = Fault::NoAnswer;
    QString message; // for the technician
    QJsonObject extra; // for scripts, beside code, exit and message

    int exit() const { return ExitOf(fault); }
    QString code() const { return CodeOf(fault); }
    // {"code", "exit", "message", ...extra}
    QJsonObject json() const;
};

inline Failure Usage(const QString &message)
{
    return { Fault::Usage, message, {} };
}

// A failure in its standard words, args filled in.
Failure Fail(Fault fault, const QStringList &args = {}, const QJsonObject &extra = {});
// Interrupted, with what had been done by then.
Failure Interrupted(const QString &done);

} // namespace Ctl
