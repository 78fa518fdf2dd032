/*
 * Puts together kx20ctl's messages from the shared catalogue: the text and script code for a port
 * that would not open, input-fault texts on one line tagged with their option, and the texts for
 * several modules at one station, an interrupted wait and station-0 collisions.
 */
#include "Messages.h"

#include "Kx20Messages.h"
#include "Line.h"

namespace Ctl {

QString OpenFaultText(const PortRef &ref, const SioOpenError &e)
{
    // A COMn with no device behind it: the catalogue's reason for an error without a device.
    SioOpenError error = ref.device.isEmpty() ? SioOpenError{} : e;
    // When the library's error names no device, the resolved path fills it in, so the message says
    // which device failed.
    if (!ref.device.isEmpty() && error.device.isEmpty())
        error.device = ref.device;
    return Kx20Messages::OpenFaultLine(Kx20Messages::PortPlace(ref.label, ref.device), error);
}

QString OpenFaultCode(const PortRef &ref, SioOpenFault fault)
{
    // An empty device gives no_device whatever the fault says.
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
    // None and Other both fall through to "other", so every fault gets a code.
    case SioOpenFault::None:
    case SioOpenFault::Other:
        break;
    }
    return QStringLiteral("other");
}

QString InputFaultText(Kx20::InputFault fault)
{
    // Only these four faults carry an option; any other gets an empty string, which the *option
    // test below leaves untagged.
    const char *option = fault == Kx20::InputFault::StationAddress ? "--address"
        : fault == Kx20::InputFault::NewAddress                    ? "set address"
        : fault == Kx20::InputFault::Offset1                       ? "set offset1"
        : fault == Kx20::InputFault::Offset2                       ? "set offset2"
                                                                   : "";
    // Example: catalogue text "A\nB" for StationAddress becomes "A B (--address)".
    const QString text = Kx20Messages::InputFaultText(fault).trimmed().replace(QLatin1Char('\n'),
                                                                               QLatin1Char(' '));
    return *option ? QStringLiteral("%1 (%2)").arg(text, QLatin1String(option)) : text;
}

QString SeveralModulesText(const QString &where, quint8 station, const QString &answers)
{
    // Station 0 has its own wording because every module on the line executes the request. Its
    // placeholders differ: %1 is where and %2 the answers, while elsewhere %1 is the station, %2
    // where and %3 the answers.
    if (station == 0)
        return QStringLiteral(
                   "站地址 0 收到多个模块的应答, 请求已被不止一个模块执行, 无法确认每个模块 "
                   "(%1; 收到 %2)。站地址 0 只适用于线上只有一个模块。")
            .arg(where, answers);
    return QStringLiteral("站地址 %1 有多个模块应答, 无法分辨哪个应答属于哪个模块, 未采用 (%2; "
                          "收到 %3)。请让线上每个模块使用不同的站地址。")
        .arg(station)
        .arg(where, answers);
}

QString InterruptedAfterReplyText(const QString &reply)
{
    return QStringLiteral("已中断。模块已应答 (%1), 未等完是否还有其他模块在同一站地址应答。")
        .arg(reply);
}

QString SeveralModulesScanText(const QString &addresses)
{
    return QStringLiteral(
               "站地址 %1 有多个模块应答, 未计入找到的模块。请让线上每个模块使用不同的站地址。")
        .arg(addresses);
}

// Meant to follow a garbled reply at station 0, where several modules answering at once collide.
QString StationZeroGarbledHint()
{
    return QStringLiteral(
        "线上若有多个模块, 它们对站地址 0 同时应答, 应答相互碰撞, 请求可能已被执行; "
        "站地址 0 只适用于线上只有一个模块。");
}

} // namespace Ctl
