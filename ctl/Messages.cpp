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
    return *option ? Filled(CtlTexts::FromOption, { text, QLatin1String(option) }) : text;
}

QString Filled(const QString &text, const QStringList &args)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('%') && i + 1 < text.size() && text.at(i + 1) >= QLatin1Char('1')
            && text.at(i + 1) <= QLatin1Char('9')) {
            const int n = text.at(i + 1).digitValue();
            if (n <= args.size()) {
                out += args.at(n - 1);
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

QString CommandList(const QStringList &names)
{
    if (names.size() < 2)
        return names.join(QString());
    return names.mid(0, names.size() - 1).join(CtlTexts::ListSeparator) + CtlTexts::ListLast
        + names.last();
}

} // namespace Ctl
