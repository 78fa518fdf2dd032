/*
 * Maps each Fault to its exit status, JSON code and standard message through one table. ExitOf,
 * CodeOf and MessageOf all read the same row of that table. Fail fills the message's placeholders
 * with the caller's arguments, and Interrupted adds what had been done to the standard text.
 * Failure::json sets code, exit and message on top of the script-facing extra fields.
 */
#include "Fault.h"

#include "Messages.h"

namespace Ctl {

namespace {
struct FaultInfo
{
    Fault fault;
    int exit;
    const char *code;
    // These rows give an empty message from MessageOf, so the caller supplies its own words;
    // Usage, for one, builds its Failure directly with the message it is given.
    const QString *message; // CtlTexts; nullptr where each failure has its own words
};
namespace T = CtlTexts;
// Codes and exits as scripts have read them since the first kx20ctl.
const FaultInfo Faults[] = {
    { Fault::Usage, ExitUsage, "usage", nullptr },
    { Fault::SettingsFile, ExitFailure, "settings_file", &T::SettingsFileRefused },
    { Fault::Csv, ExitFailure, "csv", &T::CsvRefused },
    { Fault::Interrupted, ExitFailure, "interrupted", &T::Interrupted },
    { Fault::PortNotOpened, ExitPort, "port_not_opened", nullptr },
    { Fault::SettingsRefused, ExitPort, "settings_refused", &T::SettingsRefused },
    { Fault::PortLost, ExitPort, "port_lost", &T::PortLostAt },
    { Fault::NoPorts, ExitPort, "no_ports", &T::NoPorts },
    { Fault::NoAnswer, ExitNoAnswer, "no_answer", &T::NoAnswer },
    { Fault::NothingFound, ExitNoAnswer, "not_found", &T::ScanNothingFound },
    { Fault::BadReply, ExitNoAnswer, "bad_reply", &T::BadReply },
    { Fault::EarlyReply, ExitNoAnswer, "early_reply", &T::EarlyReply },
    { Fault::OtherStation, ExitUnexpected, "other_station", &T::OtherStation },
    { Fault::OtherFunction, ExitUnexpected, "other_function", &T::OtherFunction },
    { Fault::Exception, ExitException, "exception", &T::Exception },
    { Fault::UnexpectedReply, ExitUnexpected, "unexpected_reply", &T::ReplyMisfit },
    { Fault::ImplausibleValue, ExitUnexpected, "implausible_value", &T::ReplyMisfit },
    { Fault::SeveralModules, ExitSeveralModules, "several_modules", &T::SeveralModules },
    { Fault::ProfileRefused, ExitUsage, "profile", nullptr },
    { Fault::ProfileExists, ExitFailure, "profile_exists", &T::ProfileExists },
    { Fault::ProfileFile, ExitFailure, "profile_file", &T::ProfileNotWritten },
    { Fault::Backup, ExitFailure, "backup", nullptr },
    { Fault::AddressTaken, ExitSeveralModules, "address_taken", &T::AddressTaken },
    { Fault::Differs, ExitDiffers, "differs", &T::Differs },
    { Fault::NotVerified, ExitNotVerified, "not_verified", nullptr },
    { Fault::Journal, ExitFailure, "journal", &T::JournalRefused },
    { Fault::OutOfTolerance, ExitOutOfTolerance, "out_of_tolerance", &T::OutOfTolerance },
    { Fault::TooFewReadings, ExitTooFewReadings, "too_few_readings", &T::TooFewReadings },
    { Fault::Record, ExitFailure, "record", &T::CalibrateRecordFailed },
};

// Linear search over the table. The first row with the fault wins, so a repeated row would never
// be reached. A fault with no row falls back to Faults[0], which is Usage, exit 2, code "usage".
const FaultInfo &InfoOf(Fault fault)
{
    for (const FaultInfo &info : Faults) {
        if (info.fault == fault)
            return info;
    }
    return Faults[0];
}
} // namespace

int ExitOf(Fault fault)
{
    return InfoOf(fault).exit;
}

QString CodeOf(Fault fault)
{
    return QString::fromLatin1(InfoOf(fault).code);
}

QString MessageOf(Fault fault)
{
    const QString *message = InfoOf(fault).message;
    return message ? *message : QString();
}

// The message comes from the standard text with args filled in. extra travels unchanged, for
// json() to merge later.
Failure Fail(Fault fault, const QStringList &args, const QJsonObject &extra)
{
    return { fault, Filled(MessageOf(fault), args), extra };
}

Failure Interrupted(const QString &done)
{
    Failure f = Fail(Fault::Interrupted);
    // The technician sees the standard interruption text followed by what had been done by then.
    f.message += Filled(CtlTexts::UntilInterrupted, { done });
    return f;
}

QJsonObject Failure::json() const
{
    // insert replaces an existing key, so a "code", "exit" or "message" in extra is overwritten by
    // the fault's own values.
    QJsonObject e = extra;
    e.insert(QStringLiteral("code"), code());
    e.insert(QStringLiteral("exit"), exit());
    e.insert(QStringLiteral("message"), message);
    return e;
}

} // namespace Ctl
