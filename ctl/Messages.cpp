#include "Messages.h"

#include "Kx20Messages.h"
#include "Line.h"

namespace Ctl {

QString OpenFaultText(const PortRef &ref, const SioOpenError &e)
{
    // A COMn with no device behind it: the catalogue's reason for an error without a device.
    SioOpenError error = ref.device.isEmpty() ? SioOpenError{} : e;
    if (!ref.device.isEmpty() && error.device.isEmpty())
        error.device = ref.device;
    return Kx20Messages::OpenFaultLine(Kx20Messages::PortPlace(ref.label, ref.device), error);
}

QString OpenFaultCode(const PortRef &ref, SioOpenFault fault)
{
    if (ref.device.isEmpty())
        return QStringLiteral("no_device");
    switch (fault) {
    case SioOpenFault::NotFound:
        return QStringLiteral("not_found");
    case SioOpenFault::PermissionDenied:
        return QStringLiteral("permission_denied");
    case SioOpenFault::Busy:
        return QStringLiteral("busy");
    case SioOpenFault::NotSerial:
        return QStringLiteral("not_serial");
    case SioOpenFault::None:
    case SioOpenFault::Other:
        break;
    }
    return QStringLiteral("other");
}

QString InputFaultText(Kx20::InputFault fault)
{
    const char *option = fault == Kx20::InputFault::StationAddress ? "--address"
        : fault == Kx20::InputFault::NewAddress                    ? "set address"
        : fault == Kx20::InputFault::Offset1                       ? "set offset1"
        : fault == Kx20::InputFault::Offset2                       ? "set offset2"
                                                                   : "";
    const QString text = Kx20Messages::InputFaultText(fault).trimmed().replace(QLatin1Char('\n'),
                                                                               QLatin1Char(' '));
    return *option ? QStringLiteral("%1 (%2)").arg(text, QLatin1String(option)) : text;
}

} // namespace Ctl
