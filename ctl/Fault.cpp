#include "Fault.h"

namespace Ctl {

namespace {
struct FaultInfo
{
    Fault fault;
    int exit;
    const char *code;
};
// Codes and exits as scripts have read them since the first kx20ctl.
const FaultInfo Faults[] = {
    { Fault::Usage, ExitUsage, "usage" },
    { Fault::SettingsFile, ExitFailure, "settings_file" },
    { Fault::Csv, ExitFailure, "csv" },
    { Fault::Interrupted, ExitFailure, "interrupted" },
    { Fault::PortNotOpened, ExitPort, "port_not_opened" },
    { Fault::SettingsRefused, ExitPort, "settings_refused" },
    { Fault::PortLost, ExitPort, "port_lost" },
    { Fault::NoPorts, ExitPort, "no_ports" },
    { Fault::NoAnswer, ExitNoAnswer, "no_answer" },
    { Fault::NothingFound, ExitNoAnswer, "not_found" },
    { Fault::BadReply, ExitNoAnswer, "bad_reply" },
    { Fault::EarlyReply, ExitNoAnswer, "early_reply" },
    { Fault::OtherStation, ExitUnexpected, "other_station" },
    { Fault::OtherFunction, ExitUnexpected, "other_function" },
    { Fault::Exception, ExitException, "exception" },
    { Fault::UnexpectedReply, ExitUnexpected, "unexpected_reply" },
    { Fault::ImplausibleValue, ExitUnexpected, "implausible_value" },
    { Fault::SeveralModules, ExitSeveralModules, "several_modules" },
};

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

QJsonObject Failure::json() const
{
    QJsonObject e = extra;
    e.insert(QStringLiteral("code"), code());
    e.insert(QStringLiteral("exit"), exit());
    e.insert(QStringLiteral("message"), message);
    return e;
}

} // namespace Ctl
