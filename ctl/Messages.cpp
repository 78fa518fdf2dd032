#include "Messages.h"

#include "Kx20Texts.h"
#include "Line.h"

namespace Ctl {

namespace {
// Windows names no holder and has no dialout group; a COM port that is not there is an adapter
// unplugged or without its driver.
#ifdef Q_OS_WIN
constexpr bool Windows = true;
#else
constexpr bool Windows = false;
#endif

QString OpenReason(const SioOpenError &e)
{
    const QString detail = e.detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(e.detail);
    switch (e.fault) {
    case SioOpenFault::NotFound:
        return Windows
            ? QStringLiteral("设备不存在%1。请检查适配器是否已插好; 已插好时请在设备管理器的"
                             "“端口 (COM 和 LPT)”中查看: 没有该端口或有黄色感叹号时, "
                             "请安装适配器的驱动 (CH340、CP210x、FTDI、PL2303)。")
                  .arg(detail)
            : QStringLiteral("设备不存在%1。请检查适配器是否已插好。").arg(detail);
    case SioOpenFault::PermissionDenied:
        return Windows
            ? QStringLiteral("没有访问权限%1。").arg(detail)
            : QStringLiteral("没有访问权限%1。请把用户加入 dialout 组后重新登录。").arg(detail);
    case SioOpenFault::Busy:
        return Windows ? QStringLiteral("被其他程序占用。请先关闭正在使用该串口的其他程序。")
            : e.holder.isEmpty() ? QStringLiteral("被其他程序占用。")
                                 : QStringLiteral("被其他程序占用: %1。").arg(e.holder);
    case SioOpenFault::NotSerial:
        return QStringLiteral("不是串口%1。").arg(detail);
    case SioOpenFault::None:
    case SioOpenFault::Other:
        break;
    }
    return QStringLiteral("打开失败%1。").arg(detail);
}
} // namespace

QString OpenFaultText(const PortRef &ref, const SioOpenError &e)
{
    if (ref.device.isEmpty())
        return QStringLiteral("%1 无法打开: 没有对应的设备 (设置文件 [Ports] 中没有 %1, "
                              "系统也没有更多串口)。")
            .arg(ref.label);
    const QString where = ref.label == ref.device
        ? ref.label
        : QStringLiteral("%1 (%2)").arg(ref.label, ref.device);
    return QStringLiteral("%1 无法打开: %2").arg(where, OpenReason(e));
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
    struct Entry
    {
        Kx20::InputFault fault;
        const QString &text;
        const char *option;
    };
    const Entry entries[] = {
        { Kx20::InputFault::StationAddress, Kx20Texts::BadStationAddress, "--address" },
        { Kx20::InputFault::NewAddress, Kx20Texts::BadNewAddress, "set address" },
        { Kx20::InputFault::Offset1, Kx20Texts::BadOffset1, "set offset1" },
        { Kx20::InputFault::Offset2, Kx20Texts::BadOffset2, "set offset2" },
        { Kx20::InputFault::Selection, Kx20Texts::SelectFirst, "" },
    };
    for (const Entry &e : entries) {
        if (e.fault != fault)
            continue;
        const QString text = e.text.trimmed().replace(QLatin1Char('\n'), QLatin1Char(' '));
        return *e.option ? QStringLiteral("%1 (%2)").arg(text, QLatin1String(e.option)) : text;
    }
    return QString();
}

QString ExceptionMeaning(int code, bool chinese)
{
    struct Meaning
    {
        int code;
        const char *zh;
        const char *en;
    };
    static const Meaning meanings[] = {
        { 1, "非法功能", "illegal function" },
        { 2, "非法数据地址", "illegal data address" },
        { 3, "非法数据值", "illegal data value" },
        { 4, "从站设备故障", "server device failure" },
        { 5, "已确认, 处理中", "acknowledge" },
        { 6, "从站设备忙", "server device busy" },
        { 8, "存储奇偶校验错误", "memory parity error" },
        { 10, "网关路径不可用", "gateway path unavailable" },
        { 11, "网关目标设备无响应", "gateway target device failed to respond" },
    };
    for (const Meaning &m : meanings) {
        if (m.code == code)
            return QString::fromUtf8(chinese ? m.zh : m.en);
    }
    return chinese ? QStringLiteral("未知异常") : QStringLiteral("unknown exception");
}

} // namespace Ctl
