#include "OpenFaultText.h"

#include "UiTexts.h"

namespace OpenFaultText {

bool ExistsButRefused(const SioOpenError &error)
{
    return error.fault != SioOpenFault::None && error.fault != SioOpenFault::NotFound
        && !error.device.isEmpty();
}

QString Line(int port, const SioOpenError &error, Wording wording)
{
    const bool windows = wording == Wording::Windows;
    if (error.device.isEmpty())
        return UiTexts::OpenFaultNoDevice.arg(port);
    const QString detail
        = error.detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(error.detail);
    QString reason;
    switch (error.fault) {
    case SioOpenFault::PermissionDenied:
        reason = (windows ? UiTexts::OpenFaultPermissionWindows : UiTexts::OpenFaultPermission)
                     .arg(detail);
        break;
    case SioOpenFault::Busy:
        // The system's text says no more than "busy"; the holder says who.
        reason = windows             ? UiTexts::OpenFaultBusyWindows
            : error.holder.isEmpty() ? UiTexts::OpenFaultBusy
                                     : UiTexts::OpenFaultBusyBy.arg(error.holder);
        break;
    case SioOpenFault::NotSerial:
        reason = UiTexts::OpenFaultNotSerial.arg(detail);
        break;
    case SioOpenFault::NotFound:
        reason = (windows ? UiTexts::OpenFaultNotFoundWindows : UiTexts::OpenFaultNotFound)
                     .arg(detail);
        break;
    case SioOpenFault::None:
    case SioOpenFault::Other:
        reason = UiTexts::OpenFaultOther.arg(detail);
        break;
    }
    return UiTexts::OpenFaultLine.arg(port).arg(error.device, reason);
}

} // namespace OpenFaultText
