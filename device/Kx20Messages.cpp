/*
 * Builds the operator's messages from the Kx20Texts templates. OpenFaultReason chooses the reason
 * for a port that would not open, from its fault kind and wording. The OpenFaultLine overloads put
 * the port's place in front of that reason, and the port-number overload first looks the name up
 * with PortName::Of. ExceptionMeaning looks a Modbus exception code up in a fixed table in either
 * language, and InputFaultText maps a refused input to its message.
 */
#include "Kx20Messages.h"

#include "Kx20Registers.h"
#include "Kx20Texts.h"
#include "PortName.h"

namespace Kx20Messages {

namespace {

// The reason and the remedy: "没有访问权限 (Permission denied)。请把用户加入 dialout 组...".
QString OpenFaultReason(const SioOpenError &error, Wording wording)
{
    using namespace Kx20Texts;
    const bool windows = wording == Wording::Windows;
    // An error with no device gets the no-device text before its fault is looked at, under either
    // wording.
    if (error.device.isEmpty())
        return OpenFaultNoDevice;
    // The detail comes wrapped as " (text)", so a template stays tidy when there is none. For
    // example, "Permission denied" becomes " (Permission denied)".
    const QString detail
        = error.detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(error.detail);
    switch (error.fault) {
    case SioOpenFault::PermissionDenied:
        return (windows ? OpenFaultPermissionWindows : OpenFaultPermission).arg(detail);
    case SioOpenFault::Busy:
        // The system's text says no more than "busy"; the holder says who.
        return windows               ? OpenFaultBusyWindows
            : error.holder.isEmpty() ? OpenFaultBusy
                                     : OpenFaultBusyBy.arg(error.holder);
    case SioOpenFault::NotSerial:
        return (windows ? OpenFaultNotSerialWindows : OpenFaultNotSerial).arg(detail);
    case SioOpenFault::NotFound:
        return (windows ? OpenFaultNotFoundWindows : OpenFaultNotFound).arg(detail);
    case SioOpenFault::None:
    // None and Other both fall through to the general text, which still carries the detail.
    case SioOpenFault::Other:
        break;
    }
    return OpenFaultOther.arg(detail);
}

} // namespace

bool ExistsButRefused(const SioOpenError &error)
{
    // True only for a fault other than None or NotFound on an error that names a device.
    return error.fault != SioOpenFault::None && error.fault != SioOpenFault::NotFound
        && !error.device.isEmpty();
}

QString OpenFaultLine(const QString &where, const SioOpenError &error, Wording wording)
{
    return Kx20Texts::OpenFaultAt.arg(where, OpenFaultReason(error, wording));
}

QString OpenFaultLine(int port, const SioOpenError &error, Wording wording)
{
    // The window names the device even where it is called like the port (COM3 on Windows).
    const QString name = PortName::Of(port);
    // Unlike PortPlace, this always adds the device in brackets, even when it matches the name.
    const QString where
        = error.device.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(name, error.device);
    return OpenFaultLine(where, error, wording);
}

QString PortPlace(const QString &name, const QString &device)
{
    // "COM3" with "/dev/ttyUSB0" gives "COM3 (/dev/ttyUSB0)". A device equal to the name, or an
    // empty one, gives the name alone.
    return name == device || device.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(name, device);
}

QString ExceptionMeaning(int code, Language language)
{
    struct Meaning
    {
        int code;
        const char *zh;
        const char *en;
    };
    using namespace ModbusException;
    static const Meaning meanings[] = {
        { IllegalFunction, "非法功能", "illegal function" },
        { IllegalDataAddress, "非法数据地址", "illegal data address" },
        { IllegalDataValue, "非法数据值", "illegal data value" },
        { ServerDeviceFailure, "从站设备故障", "server device failure" },
        { Acknowledge, "已确认, 处理中", "acknowledge" },
        { ServerDeviceBusy, "从站设备忙", "server device busy" },
        { MemoryParityError, "存储奇偶校验错误", "memory parity error" },
        { GatewayPathUnavailable, "网关路径不可用", "gateway path unavailable" },
        { GatewayTargetFailed, "网关目标设备无响应", "gateway target device failed to respond" },
    };
    const bool chinese = language == Language::Chinese;
    // The table is searched in order and the UTF-8 text is made into a QString on each call. A
    // code not in the table gets the unknown-exception text.
    for (const Meaning &m : meanings) {
        if (m.code == code)
            return QString::fromUtf8(chinese ? m.zh : m.en);
    }
    return chinese ? QStringLiteral("未知异常") : QStringLiteral("unknown exception");
}

const QString &InputFaultText(Kx20::InputFault fault)
{
    switch (fault) {
    case Kx20::InputFault::StationAddress:
        return Kx20Texts::BadStationAddress;
    case Kx20::InputFault::NewAddress:
        return Kx20Texts::BadNewAddress;
    case Kx20::InputFault::Offset1:
        return Kx20Texts::BadOffset1;
    case Kx20::InputFault::Offset2:
        return Kx20Texts::BadOffset2;
    // Selection leaves the switch and gets SelectFirst, the same text that any value not listed
    // would get.
    case Kx20::InputFault::Selection:
        break;
    }
    return Kx20Texts::SelectFirst;
}

} // namespace Kx20Messages
