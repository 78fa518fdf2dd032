#include "CtlOptions.h"

#include "Global.h"
#include "Kx20Texts.h"

#include <QRegularExpression>

#include <cmath>

namespace Ctl {

namespace {

const QStringList Commands{ QStringLiteral("ports"), QStringLiteral("read"),
                            QStringLiteral("set"),   QStringLiteral("restart"),
                            QStringLiteral("reset"), QStringLiteral("log"),
                            QStringLiteral("search") };
const QStringList ReadWhat{ QStringLiteral("temps"),   QStringLiteral("offsets"),
                            QStringLiteral("address"), QStringLiteral("baud"),
                            QStringLiteral("parity"),  QStringLiteral("stop"),
                            QStringLiteral("sensor"),  QStringLiteral("id"),
                            QStringLiteral("all") };
const QStringList SetWhat{ QStringLiteral("address"), QStringLiteral("baud"),
                           QStringLiteral("parity"),  QStringLiteral("stop"),
                           QStringLiteral("sensor"),  QStringLiteral("offset1"),
                           QStringLiteral("offset2") };

// Options that take a value.
const QStringList ValueOptions{ QStringLiteral("port"),     QStringLiteral("baud"),
                                QStringLiteral("parity"),   QStringLiteral("stop-bits"),
                                QStringLiteral("address"),  QStringLiteral("settings"),
                                QStringLiteral("timeout"),  QStringLiteral("retries"),
                                QStringLiteral("interval"), QStringLiteral("count"),
                                QStringLiteral("csv"),      QStringLiteral("turnaround") };

std::optional<qint64> WholeNumber(const QString &text, qint64 lo, qint64 hi)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,12}$"));
    const QString t = text.trimmed();
    if (!digits.match(t).hasMatch())
        return std::nullopt;
    const qint64 v = t.toLongLong();
    if (v < lo || v > hi)
        return std::nullopt;
    return v;
}

} // namespace

int ParityFromText(const QString &text)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("none") || t == QLatin1String("n"))
        return 0;
    if (t == QLatin1String("odd") || t == QLatin1String("o"))
        return 1;
    if (t == QLatin1String("even") || t == QLatin1String("e"))
        return 2;
    return -1;
}

QString ParityName(int parity)
{
    return parity == 1 ? QStringLiteral("odd")
        : parity == 2  ? QStringLiteral("even")
                       : QStringLiteral("none");
}

Parsed ParseCommandLine(const QStringList &args)
{
    Parsed p;
    Options &o = p.options;
    QStringList positional;
    const auto fail = [&p](const QString &why) {
        p.error = why;
        return p;
    };

    // A script asked for JSON also gets its usage errors as JSON, wherever --json stands.
    o.json = args.contains(QStringLiteral("--json"));
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            o.help = true;
            continue;
        }
        if (arg == QLatin1String("--version")) {
            o.version = true;
            continue;
        }
        if (arg == QLatin1String("--json")) {
            o.json = true;
            continue;
        }
        if (!arg.startsWith(QLatin1String("--")) || arg == QLatin1String("--")) {
            // A negative offset is a value, not an option.
            positional << arg;
            continue;
        }
        QString name = arg.mid(2);
        QString value;
        const int eq = name.indexOf(QLatin1Char('='));
        if (eq >= 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
        } else if (ValueOptions.contains(name)) {
            // No value starts with "--": the next option is not this one's value.
            if (i + 1 >= args.size() || args.at(i + 1).startsWith(QLatin1String("--")))
                return fail(QStringLiteral("选项 --%1 缺少取值。").arg(name));
            value = args.at(++i);
        }
        if (!ValueOptions.contains(name))
            return fail(QStringLiteral("未知选项: %1").arg(arg));

        if (name == QLatin1String("port")) {
            for (const QString &port : value.split(QLatin1Char(','), Qt::SkipEmptyParts))
                o.ports << port.trimmed();
            if (value.trimmed().isEmpty())
                return fail(QStringLiteral("--port 缺少串口 (COMn 或设备路径)。"));
        } else if (name == QLatin1String("baud")) {
            const auto rate = WholeNumber(value, 1, 10000000);
            if (!rate || Global::BaudToSioCode(int(*rate)) < 0)
                return fail(QStringLiteral("波特率错误: %1。PC 端可用: 300 600 1200 2400 4800 "
                                           "9600 19200 38400 57600 115200 等标准波特率。")
                                .arg(value));
            o.line.baud = int(*rate);
            o.baudGiven = true;
        } else if (name == QLatin1String("parity")) {
            if (value.trimmed().toLower() == QLatin1String("all")) {
                o.parityAll = true;
            } else {
                const int parity = ParityFromText(value);
                if (parity < 0)
                    return fail(
                        QStringLiteral("校验错误: %1 (可选 none, odd, even; 查找时还可用 all)。")
                            .arg(value));
                o.line.parity = parity;
                o.parityAll = false;
            }
        } else if (name == QLatin1String("stop-bits")) {
            const QString t = value.trimmed();
            if (t == QLatin1String("all")) {
                o.stopBitsAll = true;
            } else if (t == QLatin1String("1") || t == QLatin1String("1.0")) {
                o.line.twoStopBits = false;
            } else if (t == QLatin1String("2") || t == QLatin1String("2.0")
                       || t == QLatin1String("1.5")) {
                // A PC port has no 1.5 stop bits; 2 reaches a module set to 1.5.
                o.line.twoStopBits = true;
            } else {
                return fail(
                    QStringLiteral("停止位错误: %1 (可选 1, 2; 模块的 1.5 用 2)。").arg(value));
            }
        } else if (name == QLatin1String("address")) {
            // Only a whole number: "1.4" would reach station 1 unnoticed.
            if (!WholeNumber(value, 0, 255))
                return fail(QStringLiteral("%1 (--address %2: 须为 0 到 255 的整数)")
                                .arg(QString(Kx20Texts::BadStationAddress)
                                         .replace(QLatin1Char('\n'), QLatin1Char(' ')),
                                     value));
            o.addressText = value.trimmed();
        } else if (name == QLatin1String("settings")) {
            o.settingsFile = value;
        } else if (name == QLatin1String("timeout")) {
            const auto ms = WholeNumber(value, 1, 600000);
            if (!ms)
                return fail(QStringLiteral("--timeout 错误: %1 (1 到 600000 毫秒)。").arg(value));
            o.timeout = std::chrono::milliseconds(*ms);
        } else if (name == QLatin1String("retries")) {
            const auto n = WholeNumber(value, 0, 100);
            if (!n)
                return fail(QStringLiteral("--retries 错误: %1 (0 到 100)。").arg(value));
            o.retries = int(*n);
        } else if (name == QLatin1String("interval")) {
            static const QRegularExpression decimal(
                QStringLiteral("^(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)$"));
            const QString t = value.trimmed();
            const double s = decimal.match(t).hasMatch() ? t.toDouble() : -1;
            if (!(s >= 0.001 && s <= 86400))
                return fail(QStringLiteral("--interval 错误: %1 (0.001 到 86400 秒)。").arg(value));
            o.intervalS = s;
        } else if (name == QLatin1String("count")) {
            const auto n = WholeNumber(value, 1, 1000000000000LL);
            if (!n)
                return fail(QStringLiteral("--count 错误: %1 (至少 1)。").arg(value));
            o.count = *n;
        } else if (name == QLatin1String("csv")) {
            if (value.isEmpty())
                return fail(QStringLiteral("--csv 缺少文件名。"));
            o.csvFile = value;
        } else if (name == QLatin1String("turnaround")) {
            const auto ms = WholeNumber(value, 0, 10000);
            if (!ms)
                return fail(QStringLiteral("--turnaround 错误: %1 (0 到 10000 毫秒)。").arg(value));
            o.turnaround = std::chrono::milliseconds(*ms);
        }
    }

    if (o.help || o.version)
        return p;
    if (positional.isEmpty())
        return fail(QStringLiteral("缺少命令。kx20ctl --help 列出全部命令。"));
    o.command = positional.takeFirst();
    if (!Commands.contains(o.command))
        return fail(QStringLiteral("未知命令: %1。kx20ctl --help 列出全部命令。").arg(o.command));

    if (o.command == QLatin1String("read")) {
        o.what = positional.isEmpty() ? QStringLiteral("all") : positional.takeFirst();
        if (!ReadWhat.contains(o.what))
            return fail(QStringLiteral("read 的对象错误: %1 (可选 %2)。")
                            .arg(o.what, ReadWhat.join(QLatin1Char('|'))));
    } else if (o.command == QLatin1String("set")) {
        if (positional.size() < 2)
            return fail(QStringLiteral("set 需要对象和取值: set %1 VALUE。")
                            .arg(SetWhat.join(QLatin1Char('|'))));
        o.what = positional.takeFirst();
        o.value = positional.takeFirst();
        if (!SetWhat.contains(o.what))
            return fail(QStringLiteral("set 的对象错误: %1 (可选 %2)。")
                            .arg(o.what, SetWhat.join(QLatin1Char('|'))));
    } else if (o.command == QLatin1String("log")) {
        if (o.intervalS <= 0)
            return fail(QStringLiteral("log 需要 --interval 秒数。"));
    }
    if (!positional.isEmpty())
        return fail(QStringLiteral("多余的参数: %1").arg(positional.join(QLatin1Char(' '))));

    const bool search = o.command == QLatin1String("search");
    const bool ports = o.command == QLatin1String("ports");
    if (!search && !ports && o.ports.isEmpty())
        return fail(QStringLiteral("请用 --port 指定串口 (COMn 或设备路径)。"));
    if (!search && o.ports.size() > 1)
        return fail(QStringLiteral("只有 search 可以同时用多个串口。"));
    if (!search && (o.parityAll || o.stopBitsAll))
        return fail(QStringLiteral("all 只用于 search 的 --parity 和 --stop-bits。"));
    if (o.command != QLatin1String("log") && (o.count > 0 || !o.csvFile.isEmpty()))
        return fail(QStringLiteral("--count 和 --csv 只用于 log。"));
    return p;
}

QString HelpText()
{
    return QStringLiteral(
               "kx20ctl: KX20 温度模块命令行工具 (Modbus-RTU)\n"
               "\n"
               "用法: kx20ctl [选项] 命令 [参数]\n"
               "\n"
               "命令:\n"
               "  ports                           列出串口: 编号, 设备, 适配器, 能否打开及原因\n"
               "  read [temps|offsets|address|baud|parity|stop|sensor|id|all]   读取 (默认 all)\n"
               "  set address|baud|parity|stop|sensor|offset1|offset2 VALUE     设置一项\n"
               "  restart                         重启模块 (站地址和通信参数的设置在重启后生效)\n"
               "  reset                           重启模块并在上电2秒内复位通信参数为 9600 8N1, "
               "站地址 1\n"
               "  log --interval S [--count N] [--csv FILE]   定时记录两个通道的温度, Ctrl-C 结束\n"
               "  search                          在所有给定串口上同时查找模块 (每个波特率)\n"
               "\n"
               "选项:\n"
               "  --port COMn|PATH     串口; COMn 与窗口程序的编号相同 (search 可给多个, "
               "逗号分隔;\n"
               "                       默认 COM1 到 COM16)\n"
               "  --baud R             波特率 (默认 9600)\n"
               "  --parity P           none|odd|even (默认 none; search 还可用 all)\n"
               "  --stop-bits S        1|2 (模块的 1.5 用 2; search 还可用 all)\n"
               "  --address N          站地址 0 到 255 (默认 1; 0 可访问线上唯一的模块)\n"
               "  --timeout MS         应答超时, 毫秒 (默认 500)\n"
               "  --retries N          无应答时重发次数 (默认 1)\n"
               "  --turnaround MS      search: 模块应答前的最长静默 (默认 %1)\n"
               "  --settings FILE      窗口程序的设置文件 (串口编号, 重启和复位密钥)\n"
               "  --json               输出 JSON, 供脚本使用\n"
               "  -h, --help           显示本帮助\n"
               "\n"
               "set 的取值: address 0-65535; baud 300 600 1200 2400 4800 9600 19200 38400 57600 "
               "115200;\n"
               "  parity none|odd|even; stop 1|1.5|2; sensor pt100|pt1000; offset1/offset2 "
               "-3276.8 到 3276.7\n"
               "\n"
               "退出码: 0 成功, 1 其他失败, 2 用法错误, 3 串口无法打开或断开, 4 无应答,\n"
               "        5 模块返回异常应答, 6 应答与请求不符\n")
        .arg(Kx20::SearchTurnaround.count());
}

} // namespace Ctl
