#include "CtlOptions.h"

#include "Commands.h"
#include "Global.h"
#include "Kx20Lists.h"
#include "Kx20Registers.h"
#include "Kx20Texts.h"
#include "OptionValues.h"

#include <QRegularExpression>

namespace Ctl {

namespace {

using Error = std::optional<QString>;

Error SetPorts(Options &o, const QString &value)
{
    for (const QString &port : value.split(QLatin1Char(','), Qt::SkipEmptyParts))
        o.ports << port.trimmed();
    if (value.trimmed().isEmpty())
        return QStringLiteral("--port 缺少串口 (COMn 或设备路径)。");
    return std::nullopt;
}

Error SetBaud(Options &o, const QString &value)
{
    const auto rate = WholeNumber(value, 1, 10000000);
    if (!rate || Global::BaudToSioCode(int(*rate)) < 0)
        return QStringLiteral("波特率错误: %1。PC 端可用: %2 等标准波特率。")
            .arg(value, Kx20::RatesText(Kx20::PcBaudRates(), QStringLiteral(" ")));
    o.line.baud = int(*rate);
    o.baudGiven = true;
    return std::nullopt;
}

Error SetParity(Options &o, const QString &value)
{
    o.parityAll = value.trimmed().toLower() == QLatin1String("all");
    if (o.parityAll)
        return std::nullopt;
    const auto parity = Kx20::ParityFromText(value);
    if (!parity)
        return QStringLiteral("校验错误: %1 (可选 none, odd, even; 查找时还可用 all)。").arg(value);
    o.line.parity = *parity;
    return std::nullopt;
}

Error SetStopBits(Options &o, const QString &value)
{
    o.stopBitsAll = value.trimmed().toLower() == QLatin1String("all");
    if (o.stopBitsAll)
        return std::nullopt;
    const auto stop = Kx20::StopFromText(value);
    if (!stop)
        return QStringLiteral("停止位错误: %1 (可选 1, 2; 模块的 1.5 用 2)。").arg(value);
    // A PC port has no 1.5 stop bits; 2 reaches a module set to 1.5.
    o.line.twoStopBits = *stop != Kx20::StopOne;
    return std::nullopt;
}

// "1,3,7", "1-247" or both ("1-3,9"); stations 1 to 255, each once. Station 0 is left out: every
// module on the line would answer it at once.
Error SetStationList(Options &o, const QString &value)
{
    const auto bad = [&value]() {
        return QStringLiteral(
                   "--address 错误: %1 (多个站地址写作 1,3,7 或 1-247, 每个 1 到 %2, 不重复)")
            .arg(value)
            .arg(Kx20::MaxStationAddress);
    };
    const std::optional<QList<quint8>> stations = ParseStationList(value, Kx20::MaxStationAddress);
    if (!stations)
        return bad();
    o.stations = *stations;
    o.addressText = value.trimmed();
    return std::nullopt;
}

Error SetAddress(Options &o, const QString &value)
{
    o.addressGiven = true;
    o.stations.clear();
    if (value.contains(QLatin1Char(',')) || value.contains(QLatin1Char('-')))
        return SetStationList(o, value);
    // Only a whole number: "1.4" would reach station 1 unnoticed.
    if (!WholeNumber(value, 0, Kx20::MaxStationAddress))
        return QStringLiteral("%1 (--address %2: 须为 0 到 255 的整数)")
            .arg(QString(Kx20Texts::BadStationAddress).replace(QLatin1Char('\n'), QLatin1Char(' ')),
                 value);
    o.addressText = value.trimmed();
    return std::nullopt;
}

Error SetSettings(Options &o, const QString &value)
{
    o.settingsFile = value;
    return std::nullopt;
}

Error SetTimeout(Options &o, const QString &value)
{
    const auto t = ParseDuration(value, std::chrono::milliseconds(1));
    if (!t || t->count() < 1 || t->count() > 600000)
        return QStringLiteral("--timeout 错误: %1 (1ms 到 600s)。").arg(value);
    o.timeout = *t;
    return std::nullopt;
}

Error SetRetries(Options &o, const QString &value)
{
    const auto n = WholeNumber(value, 0, 100);
    if (!n)
        return QStringLiteral("--retries 错误: %1 (0 到 100)。").arg(value);
    o.retries = int(*n);
    o.retriesGiven = true;
    return std::nullopt;
}

Error SetInterval(Options &o, const QString &value)
{
    // A bare number is seconds, as the option has always read it.
    const auto t = ParseDuration(value, std::chrono::seconds(1));
    if (!t || t->count() < 1 || t->count() > 86400000)
        return QStringLiteral("--interval 错误: %1 (1ms 到 86400s)。").arg(value);
    o.interval = *t;
    return std::nullopt;
}

Error SetCount(Options &o, const QString &value)
{
    const auto n = WholeNumber(value, 1, 1000000000000LL);
    if (!n)
        return QStringLiteral("--count 错误: %1 (至少 1)。").arg(value);
    o.count = *n;
    return std::nullopt;
}

Error SetCsv(Options &o, const QString &value)
{
    if (value.isEmpty())
        return QStringLiteral("--csv 缺少文件名。");
    o.csvFile = value;
    return std::nullopt;
}

Error SetTurnaround(Options &o, const QString &value)
{
    const auto t = ParseDuration(value, std::chrono::milliseconds(1));
    if (!t || t->count() > 10000)
        return QStringLiteral("--turnaround 错误: %1 (0ms 到 10s)。").arg(value);
    o.turnaround = *t;
    return std::nullopt;
}

struct OptionDef
{
    const char *name; // after "--"
    char shortName; // after "-", or 0
    const char *valueName; // in --help; nullptr for a switch
    const char *help; // %1: the default
    Error (*apply)(Options &, const QString &value); // nullptr for a switch
    bool Options::*flag; // the switch's member
    QString (*shownDefault)(const Options &);
};

const OptionDef OptionTable[] = {
    { "port", 'p', "COMn|PATH",
      "串口; COMn 与窗口程序的编号相同 (search 可给多个, 逗号分隔; 默认 COM1 到 COM%1)", SetPorts,
      nullptr,
      [](const Options &) {
          return QString::number(SearchPortCount);
      } },
    { "baud", 'b', "R", "波特率 (默认 %1)", SetBaud, nullptr,
      [](const Options &o) {
          return QString::number(o.line.baud);
      } },
    { "parity", 0, "P", "none|odd|even (默认 %1; search 还可用 all)", SetParity, nullptr,
      [](const Options &o) {
          return Kx20::ParityName(o.line.parity);
      } },
    { "stop-bits", 0, "S", "1|2 (默认 %1; 模块的 1.5 用 2; search 还可用 all)", SetStopBits,
      nullptr,
      [](const Options &o) {
          return QString::number(o.line.twoStopBits ? 2 : 1);
      } },
    { "address", 'a', "N",
      "站地址 0 到 255 (默认 %1; 0 可访问线上唯一的模块); read, log 和 scan 可给多个: 1,3,7 "
      "或 1-247 (scan 默认 1-247)",
      SetAddress, nullptr,
      [](const Options &o) {
          return o.addressText;
      } },
    { "timeout", 0, "T", "应答超时 (默认 %1)", SetTimeout, nullptr,
      [](const Options &o) {
          return QStringLiteral("%1ms").arg(o.timeout.count());
      } },
    { "retries", 0, "N", "无应答时重发次数 (默认 %1)", SetRetries, nullptr,
      [](const Options &o) {
          return QString::number(o.retries);
      } },
    { "interval", 0, "T", "log: 记录间隔, 如 500ms 或 2s (不带单位为秒)", SetInterval, nullptr,
      nullptr },
    { "count", 0, "N", "log: 记录次数 (默认直到 Ctrl-C)", SetCount, nullptr, nullptr },
    { "csv", 0, "FILE", "log: 同时写入 CSV 文件 (已有的记录文件接着写)", SetCsv, nullptr, nullptr },
    { "turnaround", 0, "T", "search: 模块应答前的最长静默 (默认 %1)", SetTurnaround, nullptr,
      [](const Options &o) {
          return QStringLiteral("%1ms").arg(o.turnaround.count());
      } },
    { "first", 0, nullptr, "search: 找到第一个模块即停止", nullptr, &Options::first, nullptr },
    { "verify", 0, nullptr, "reset: 复位后再次重启模块, 按出厂设置读回确认", nullptr,
      &Options::verify, nullptr },
    { "settings", 0, "FILE", "窗口程序的设置文件 (串口编号, 重启和复位密钥)", SetSettings, nullptr,
      nullptr },
    { "json", 0, nullptr, "输出 JSON, 供脚本使用 (每行一个对象)", nullptr, &Options::json,
      nullptr },
    { "verbose", 'v', nullptr, "在标准错误上显示收发的每一帧及时间", nullptr, &Options::verbose,
      nullptr },
    { "help", 'h', nullptr, "显示本帮助", nullptr, &Options::help, nullptr },
    { "version", 'V', nullptr, "显示版本和许可", nullptr, &Options::version, nullptr },
};

const OptionDef *FindOption(const QString &arg)
{
    for (const OptionDef &d : OptionTable) {
        if (arg == QLatin1String("--") + QLatin1String(d.name)
            || (d.shortName && arg == QStringLiteral("-%1").arg(QLatin1Char(d.shortName))))
            return &d;
    }
    return nullptr;
}

// An option's word: "--name", "--name=value", or "-x" with a letter (a negative offset such as
// "-1.5" is a value).
bool IsOptionWord(const QString &arg)
{
    if (arg.startsWith(QLatin1String("--")))
        return arg.size() > 2;
    return arg.size() == 2 && arg.at(0) == QLatin1Char('-') && arg.at(1).isLetter();
}

// Reads the options off args; the rest, in order, goes to positional.
Error ReadOptions(const QStringList &args, Options &o, QStringList &positional)
{
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (!IsOptionWord(arg)) {
            positional << arg;
            continue;
        }
        const int eq
            = arg.startsWith(QLatin1String("--")) ? int(arg.indexOf(QLatin1Char('='))) : -1;
        const QString word = eq >= 0 ? arg.left(eq) : arg;
        const OptionDef *d = FindOption(word);
        if (!d) {
            // The words after it are still read: the command is known for the JSON's head.
            positional << args.mid(i + 1).filter(QRegularExpression(QStringLiteral("^[^-]")));
            return QStringLiteral("未知选项: %1").arg(arg);
        }
        if (!d->apply) {
            o.*(d->flag) = true;
            continue;
        }
        QString value;
        if (eq >= 0) {
            value = arg.mid(eq + 1);
        } else {
            // No value starts with "--": the next option is not this one's value.
            if (i + 1 >= args.size() || args.at(i + 1).startsWith(QLatin1String("--")))
                return QStringLiteral("选项 --%1 缺少取值。").arg(QLatin1String(d->name));
            value = args.at(++i);
        }
        if (Error e = d->apply(o, value))
            return e;
    }
    return std::nullopt;
}

// What only some commands take.
Error CheckCombination(const Options &o)
{
    const bool search = o.command == QLatin1String("search");
    const bool ports = o.command == QLatin1String("ports");
    if (!search && !ports && o.ports.isEmpty())
        return QStringLiteral("请用 --port 指定串口 (COMn 或设备路径)。");
    if (!search && o.ports.size() > 1)
        return QStringLiteral("只有 search 可以同时用多个串口。");
    if (!search && (o.parityAll || o.stopBitsAll))
        return QStringLiteral("all 只用于 search 的 --parity 和 --stop-bits。");
    if (!search && o.first)
        return QStringLiteral("--first 只用于 search。");
    const bool severalTaken = o.command == QLatin1String("read")
        || o.command == QLatin1String("log") || o.command == QLatin1String("scan");
    if (!o.stations.isEmpty() && !severalTaken)
        return QStringLiteral("只有 read, log 和 scan 可以给多个站地址。");
    if (o.command == QLatin1String("scan") && o.addressText == QLatin1String("0"))
        return QStringLiteral("scan 不问站地址 0: 线上所有模块都会同时应答。");
    if (o.command != QLatin1String("reset") && o.verify)
        return QStringLiteral("--verify 只用于 reset。");
    if (o.command != QLatin1String("log")
        && (o.count > 0 || !o.csvFile.isEmpty() || o.interval.count() > 0))
        return QStringLiteral("--interval, --count 和 --csv 只用于 log。");
    return std::nullopt;
}

} // namespace

Parsed ParseCommandLine(const QStringList &args)
{
    Parsed p;
    Options &o = p.options;
    // A script asked for JSON also gets its usage errors as JSON, wherever --json stands.
    o.json = args.contains(QStringLiteral("--json"));
    QStringList positional;
    const Error optionError = ReadOptions(args, o, positional);
    const CommandDef *command = positional.isEmpty() ? nullptr : FindCommand(positional.first());
    if (command)
        o.command = QString::fromLatin1(command->name);
    const auto fail = [&p](const QString &why) {
        p.error = why;
        return p;
    };
    if (optionError)
        return fail(*optionError);
    if (o.help || o.version)
        return p;
    if (positional.isEmpty())
        return fail(QStringLiteral("缺少命令。"));
    if (!command)
        return fail(QStringLiteral("未知命令: %1。").arg(positional.first()));
    positional.removeFirst();
    if (command->parseArgs) {
        if (Error e = command->parseArgs(o, positional))
            return fail(*e);
    }
    if (!positional.isEmpty())
        return fail(QStringLiteral("多余的参数: %1").arg(positional.join(QLatin1Char(' '))));
    if (Error e = CheckCombination(o))
        return fail(*e);
    return p;
}

QList<quint8> StationsOf(const Options &o)
{
    if (!o.stations.isEmpty())
        return o.stations;
    if (const auto station = Kx20::ParseStationAddress(o.addressText))
        return { *station };
    return {};
}

QString OptionsHelp()
{
    const Options defaults;
    QString text;
    for (const OptionDef &d : OptionTable) {
        QString names = d.shortName ? QStringLiteral("-%1, ").arg(QLatin1Char(d.shortName))
                                    : QStringLiteral("    ");
        names += QStringLiteral("--%1").arg(QLatin1String(d.name));
        if (d.valueName)
            names += QStringLiteral(" %1").arg(QLatin1String(d.valueName));
        QString help = QString::fromUtf8(d.help);
        if (d.shownDefault)
            help = help.arg(d.shownDefault(defaults));
        text += QStringLiteral("  %1 %2\n").arg(names, -22).arg(help);
    }
    return text;
}

} // namespace Ctl
