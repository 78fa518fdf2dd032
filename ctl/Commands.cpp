#include "Commands.h"

#include "FilePaths.h"
#include "Kx20Lists.h"
#include "Kx20Registers.h"
#include "Line.h"
#include "Messages.h"
#include "RunContext.h"
#include "Session.h"

namespace Ctl {

namespace {

QJsonObject PlainHead(const RunContext &, const PortRef &)
{
    return {};
}

// A command on the line: where it went. With several stations each object names its own.
QJsonObject LineHead(const RunContext &c, const PortRef &ref)
{
    QJsonObject head{ { QStringLiteral("port"), ref.label },
                      { QStringLiteral("device"), ref.device },
                      { QStringLiteral("line"), LineJson(c.opt.line) } };
    if (c.opt.stations.isEmpty())
        head.insert(QStringLiteral("address"), c.opt.addressText.trimmed().toInt());
    return head;
}

const CommandDef Registry[] = {
    { "ports", "", "列出串口: 编号, 设备, 适配器, 能否打开及原因", nullptr, PlainHead, nullptr,
      false, RunPorts },
    { "read", "[temps|offsets|address|baud|parity|stop-bits|sensor|id|all]", "读取 (默认 all)",
      ReadArgs, LineHead, nullptr, true, RunRead },
    { "set", "address|baud|parity|stop-bits|sensor|offset1|offset2 VALUE", "设置一项", SetArgs,
      LineHead, SetCheck, true, RunSet },
    { "restart", "", "重启模块 (站地址和通信参数的设置在重启后生效)", nullptr, LineHead, nullptr,
      true, RunRestart },
    { "reset", "[--verify]",
      "复位通信参数为 9600 8N1, 站地址 1: 先读出模块重启后的设置, 重启后按该设置在2秒内发送\n"
      "      复位; --verify 再重启一次并读回确认",
      nullptr, LineHead, nullptr, true, RunReset },
    { "log", "--interval T [--count N] [--csv FILE]", "定时记录两个通道的温度, Ctrl-C 结束",
      LogArgs, LineHead, nullptr, true, RunLog },
    { "scan", "[--address 1-247] [--timeout T]",
      "在一个串口上按给定通信参数逐个询问站地址 (默认 1 到 247), 列出应答的模块 (站地址, 温度,\n"
      "      硬件随机编号); 进度显示在标准错误上; 没有给 --retries 时不重发",
      ScanArgs, LineHead, nullptr, true, RunScan },
    { "search", "[--first]",
      "在所有给定串口上同时查找模块 (每个波特率), 进度显示在标准错误上, 找到即报告", nullptr,
      PlainHead, nullptr, false, RunSearch },
};

// The settings file (given, or the window's per-user one) and the CSV log by the rule of every
// file the programs keep. The per-user file's folder may be missing: nothing is read then.
std::optional<Failure> FileRefusal(const Options &opt, const QString &settingsFile)
{
    const auto refused = [](Fault fault, const QString &file, const QString &text) {
        Failure f{ fault, text, {} };
        f.extra.insert(QStringLiteral("file"), file);
        return f;
    };
    const FilePaths::Fault settingsFault = FilePaths::Check(settingsFile);
    if (settingsFault != FilePaths::Fault::None
        && (!opt.settingsFile.isEmpty() || settingsFault != FilePaths::Fault::MissingFolder))
        return refused(Fault::SettingsFile, settingsFile,
                       QStringLiteral("设置文件 %1 %2, 未读取。")
                           .arg(settingsFile, FilePaths::FaultText(settingsFault)));
    if (opt.command == QLatin1String("log") && !opt.csvFile.isEmpty()) {
        const QString why = FilePaths::Refusal(opt.csvFile);
        if (!why.isEmpty())
            return refused(Fault::Csv, opt.csvFile,
                           QStringLiteral("记录文件 %1 %2, 未写入。").arg(opt.csvFile, why));
    }
    return std::nullopt;
}

int RunOnLine(RunContext &c, const CommandDef &d)
{
    // Every input is checked before the port is touched.
    const QList<quint8> stations = StationsOf(c.opt);
    if (stations.isEmpty())
        return c.out.fail(Usage(InputFaultText(Kx20::InputFault::StationAddress)));
    if (d.check) {
        if (const auto f = d.check(c))
            return c.out.fail(*f);
    }
    const PortRef ref = ResolvePorts(c, c.opt.ports).first();
    QJsonObject head = c.out.head();
    const QJsonObject fields = d.head(c, ref);
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it)
        head.insert(it.key(), it.value());
    c.out.setHead(head);
    if (auto f = OpenLine(c, ref, c.opt.line))
        return c.out.fail(*f);
    Session s(c, ref, stations.first(), c.opt.line);
    const int exit = d.run(c, &s);
    c.sio->sio_close(ref.number);
    c.out.flush();
    return exit;
}

} // namespace

const CommandDef *FindCommand(const QString &name)
{
    for (const CommandDef &d : Registry) {
        if (name == QLatin1String(d.name))
            return &d;
    }
    return nullptr;
}

QString HelpText()
{
    QString text = QStringLiteral("kx20ctl: KX20 温度模块命令行工具 (Modbus-RTU)\n\n"
                                  "用法: kx20ctl [选项] 命令 [参数]\n\n命令:\n");
    for (const CommandDef &d : Registry) {
        text += QStringLiteral("  %1%2\n")
                    .arg(QLatin1String(d.name),
                         *d.args ? QLatin1Char(' ') + QLatin1String(d.args) : QString());
        text += QStringLiteral("      %1\n").arg(QString::fromUtf8(d.help));
    }
    text += QStringLiteral("\n选项:\n") + OptionsHelp();
    // The choices from the module's lists, as the options write them.
    const auto names = [](QString (*name)(int), int count) {
        QStringList list;
        for (int p = 0; p < count; ++p)
            list << name(p);
        return list.join(QLatin1Char('|'));
    };
    text += QStringLiteral("\nset 的取值: address 0-%1; baud %2;\n"
                           "  parity %3; stop-bits (或 stop) %4; sensor %5;\n"
                           "  offset1/offset2 -3276.8 到 3276.7\n")
                .arg(Kx20::MaxNewAddress)
                .arg(Kx20::RatesText(Kx20::PcBaudRates(), QStringLiteral(" ")),
                     names(Kx20::ParityName, Kx20::ParityCount),
                     names(Kx20::StopName, Kx20::StopCount),
                     names(Kx20::SensorName, Kx20::SensorCount));
    text += QStringLiteral(
        "时间 (--timeout, --interval, --turnaround) 可写 500ms 或 0.5s; 不带单位时 --interval "
        "为秒,\n"
        "  其余为毫秒 (旧写法)。\n"
        "\n"
        "退出码: 0 成功, 1 其他失败 (含中断), 2 用法错误, 3 串口无法打开或断开, 4 无应答\n"
        "        (search, scan: 没有找到模块), 5 模块返回异常应答, 6 应答与请求不符\n");
    return text;
}

int Dispatch(RunContext &c)
{
    const CommandDef *d = FindCommand(c.opt.command);
    // Files are checked before anything reads them: a FIFO would hold the program in its open.
    if (const auto f = FileRefusal(c.opt, c.store.filePath()))
        return c.out.fail(*f);
    c.keys = Kx20::ReadKeys(*c.store.open());
    c.stop.portsTouched();
    if (c.stopped())
        return c.out.fail({ Fault::Interrupted, QStringLiteral("已中断。"), {} });
    if (d->onLine)
        return RunOnLine(c, *d);
    const int exit = d->run(c, nullptr);
    c.out.flush();
    return exit;
}

} // namespace Ctl
