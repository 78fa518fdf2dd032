#include "CtlApp.h"

#include "CtlOptions.h"
#include "Exchange.h"
#include "FilePaths.h"
#include "Global.h"
#include "Kx20Keys.h"
#include "Kx20Lists.h"
#include "Kx20Protocol.h"
#include "Kx20Texts.h"
#include "ModFrame.h"
#include "PortMap.h"
#include "ProgramInfo.h"
#include "Search.h"
#include "SettingsStore.h"
#include "SystemSio.h"
#include "TickCounter.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QTextStream>

#include <atomic>
#include <memory>
#include <thread>

namespace Ctl {

namespace {

std::atomic<bool> stopRequested{ false };
// From here on a stop finishes the exchange in progress and reports.
std::atomic<bool> portsTouched{ false };

// While bytes may come, the engine is polled this often: a reply's last byte is seen within it.
constexpr qint64 PollStepUs = 500;
// Port numbers for ports given by their path; the window's numbers stop at 100.
constexpr int FirstPathPort = 1001;
constexpr int SearchPorts = 16;
// The module takes the reset key only this long after its power-up.
constexpr qint64 ResetWindowMs = 2000;

const QString CsvHeader = QStringLiteral("time,temp1,temp2,status");

// --------------------------------------------------------------------------------------------
// Output

struct Out
{
    QTextStream &out;
    QTextStream &err;
    bool json;

    void human(const QString &line)
    {
        if (!json)
            out << line << '\n';
    }
    void jsonLine(const QJsonObject &o)
    {
        out << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)) << '\n';
        out.flush();
    }
};

struct Failure
{
    int exit = ExitFailure;
    QString code; // for scripts: usage, port, no_answer, bad_reply, exception, unexpected, ...
    QString message; // for the technician
    QJsonObject extra;
};

int Report(Out &o, const Failure &f)
{
    if (o.json) {
        QJsonObject e = f.extra;
        e.insert(QStringLiteral("code"), f.code);
        e.insert(QStringLiteral("exit"), f.exit);
        e.insert(QStringLiteral("message"), f.message);
        o.jsonLine({ { QStringLiteral("ok"), false }, { QStringLiteral("error"), e } });
    } else {
        o.err << f.message << '\n';
    }
    o.out.flush();
    o.err.flush();
    return f.exit;
}

Failure Usage(const QString &message)
{
    return { ExitUsage, QStringLiteral("usage"), message, {} };
}

Failure CsvFailure(const QString &message)
{
    return { ExitFailure, QStringLiteral("csv"), message, {} };
}

// The window's text for an input that cannot be sent, on one line, with the option it came from.
QString InputFaultText(Kx20::InputFault fault)
{
    QString text;
    QString option;
    switch (fault) {
    case Kx20::InputFault::StationAddress:
        text = Kx20Texts::BadStationAddress;
        option = QStringLiteral("--address");
        break;
    case Kx20::InputFault::NewAddress:
        text = Kx20Texts::BadNewAddress;
        option = QStringLiteral("set address");
        break;
    case Kx20::InputFault::Offset1:
        text = Kx20Texts::BadOffset1;
        option = QStringLiteral("set offset1");
        break;
    case Kx20::InputFault::Offset2:
        text = Kx20Texts::BadOffset2;
        option = QStringLiteral("set offset2");
        break;
    case Kx20::InputFault::Selection:
        text = Kx20Texts::SelectFirst;
        break;
    }
    text = text.trimmed().replace(QLatin1Char('\n'), QLatin1Char(' '));
    return option.isEmpty() ? text : QStringLiteral("%1 (%2)").arg(text, option);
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

QString LineText(const CtlLine &line)
{
    static const char parity[] = { 'N', 'O', 'E' };
    return QStringLiteral("%1 8%2%3")
        .arg(line.baud)
        .arg(QLatin1Char(parity[qBound(0, line.parity, 2)]))
        .arg(line.twoStopBits ? 2 : 1);
}

QJsonObject LineJson(const CtlLine &line)
{
    return { { QStringLiteral("baud"), line.baud },
             { QStringLiteral("parity"), ParityName(line.parity) },
             { QStringLiteral("stop_bits"), line.twoStopBits ? 2 : 1 } };
}

// --------------------------------------------------------------------------------------------
// Settings, ports and the line

struct Context
{
    Options opt;
    SettingsStore store;
    Kx20::CommandKeys keys;
    std::unique_ptr<SystemSio> sio;
};

QString SettingsPath(const Options &opt)
{
    if (!opt.settingsFile.isEmpty())
        return opt.settingsFile;
    // The window's store, not one named after this program.
    const QSettings window(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("kx20tool"));
    return window.fileName();
}

std::optional<int> ComNumber(const QString &text)
{
    static const QRegularExpression com(QStringLiteral("^COM([0-9]{1,3})$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const auto m = com.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const int n = m.captured(1).toInt();
    return n >= 1 && n <= 100 ? std::optional<int>(n) : std::nullopt;
}

struct PortRef
{
    int number = 0; // in the serial library
    QString label; // as the technician gave it: COM3 or the path
    QString device; // the path it names; empty when COMn names nothing
};

// The given settings file and CSV log by the rule of every file the programs keep.
std::optional<Failure> FileRefusal(const Options &opt)
{
    if (!opt.settingsFile.isEmpty()) {
        const QString why = FilePaths::Refusal(opt.settingsFile);
        if (!why.isEmpty()) {
            Failure f{ ExitFailure,
                       QStringLiteral("settings_file"),
                       QStringLiteral("设置文件 %1 %2, 未读取。").arg(opt.settingsFile, why),
                       {} };
            f.extra.insert(QStringLiteral("file"), opt.settingsFile);
            return f;
        }
    }
    if (opt.command == QLatin1String("log") && !opt.csvFile.isEmpty()) {
        const QString why = FilePaths::Refusal(opt.csvFile);
        if (!why.isEmpty()) {
            Failure f
                = CsvFailure(QStringLiteral("记录文件 %1 %2, 未写入。").arg(opt.csvFile, why));
            f.extra.insert(QStringLiteral("file"), opt.csvFile);
            return f;
        }
    }
    return std::nullopt;
}

// Ports as given: COMn through the window's port map (read only when a COMn is given, since it
// lists the system's devices), paths as they are.
QList<PortRef> ResolvePorts(Context &c, const QStringList &given)
{
    PortMap map;
    bool mapRead = false;
    PortMap sioMap;
    QList<PortRef> refs;
    int nextPath = FirstPathPort;
    for (const QString &g : given) {
        PortRef ref;
        if (const auto n = ComNumber(g)) {
            if (!mapRead) {
                const auto settings = c.store.open();
                map = PortMap::fromSettings(*settings);
                mapRead = true;
            }
            ref.number = *n;
            ref.label = QStringLiteral("COM%1").arg(*n);
            ref.device = map.path(*n);
        } else {
            ref.number = nextPath++;
            ref.label = g;
            ref.device = g;
        }
        if (!ref.device.isEmpty())
            sioMap.setPath(ref.number, ref.device);
        refs << ref;
    }
    c.sio = std::make_unique<SystemSio>(sioMap);
    return refs;
}

QString OpenFaultText(const PortRef &ref, const SioOpenError &e)
{
    if (ref.device.isEmpty())
        return QStringLiteral("%1 无法打开: 没有对应的设备 (设置文件 [Ports] 中没有 %1, "
                              "系统也没有更多串口)。")
            .arg(ref.label);
    const QString detail = e.detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(e.detail);
    QString reason;
    // Windows names no holder and has no dialout group; a COM port that is not there is an
    // adapter unplugged or without its driver.
#ifdef Q_OS_WIN
    constexpr bool windows = true;
#else
    constexpr bool windows = false;
#endif
    switch (e.fault) {
    case SioOpenFault::NotFound:
        reason = windows
            ? QStringLiteral("设备不存在%1。请检查适配器是否已插好; 已插好时请在设备管理器的"
                             "“端口 (COM 和 LPT)”中查看: 没有该端口或有黄色感叹号时, "
                             "请安装适配器的驱动 (CH340、CP210x、FTDI、PL2303)。")
                  .arg(detail)
            : QStringLiteral("设备不存在%1。请检查适配器是否已插好。").arg(detail);
        break;
    case SioOpenFault::PermissionDenied:
        reason = windows
            ? QStringLiteral("没有访问权限%1。").arg(detail)
            : QStringLiteral("没有访问权限%1。请把用户加入 dialout 组后重新登录。").arg(detail);
        break;
    case SioOpenFault::Busy:
        reason = windows ? QStringLiteral("被其他程序占用。请先关闭正在使用该串口的其他程序。")
            : e.holder.isEmpty() ? QStringLiteral("被其他程序占用。")
                                 : QStringLiteral("被其他程序占用: %1。").arg(e.holder);
        break;
    case SioOpenFault::NotSerial:
        reason = QStringLiteral("不是串口%1。").arg(detail);
        break;
    case SioOpenFault::None:
    case SioOpenFault::Other:
        reason = QStringLiteral("打开失败%1。").arg(detail);
        break;
    }
    const QString where = ref.label == ref.device
        ? ref.label
        : QStringLiteral("%1 (%2)").arg(ref.label, ref.device);
    return QStringLiteral("%1 无法打开: %2").arg(where, reason);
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

int ModeWord(const CtlLine &line)
{
    const int parity = line.parity == 1 ? SioMode::ParityOdd
        : line.parity == 2              ? SioMode::ParityEven
                                        : SioMode::ParityNone;
    return SioMode::Bit8 | parity | (line.twoStopBits ? SioMode::Stop2 : SioMode::Stop1);
}

std::optional<Failure> OpenLine(Context &c, const PortRef &ref, const CtlLine &line)
{
    Sio &sio = *c.sio;
    if (ref.device.isEmpty() || sio.sio_open(ref.number) != 0) {
        const SioOpenError e = sio.sio_openError(ref.number);
        Failure f{ ExitPort, QStringLiteral("port_not_opened"), OpenFaultText(ref, e), {} };
        f.extra.insert(QStringLiteral("port"), ref.label);
        f.extra.insert(QStringLiteral("device"), ref.device);
        f.extra.insert(QStringLiteral("reason"), OpenFaultCode(ref, e.fault));
        if (!e.detail.isEmpty())
            f.extra.insert(QStringLiteral("detail"), e.detail);
        if (!e.holder.isEmpty())
            f.extra.insert(QStringLiteral("holder"), e.holder);
        return f;
    }
    // The longest request (13 bytes) at the line rate, and room for a slow driver.
    const quint32 writeMs = quint32(CeilMs(line.charsUs(16)) + 200);
    if (sio.sio_ioctl(ref.number, Global::BaudToSioCode(line.baud), ModeWord(line)) != 0
        || sio.sio_flowctrl(ref.number, 0) != 0 || sio.sio_DTR(ref.number, 1) != 0
        || sio.sio_RTS(ref.number, 1) != 0 || sio.sio_SetWriteTimeouts(ref.number, writeMs) != 0) {
        sio.sio_close(ref.number);
        Failure f{ ExitPort,
                   QStringLiteral("settings_refused"),
                   QStringLiteral("%1 不接受通信参数 %2。").arg(ref.label, LineText(line)),
                   {} };
        f.extra.insert(QStringLiteral("port"), ref.label);
        return f;
    }
    return std::nullopt;
}

// Runs an exchange to its end on the real clock.
void RunToEnd(Exchange &x)
{
    const TickCounter &clock = MonotonicTickCounter::instance();
    // Ctrl-C leaves the exchange unfinished; the caller reports it.
    while (!x.poll() && !stopRequested) {
        const qint64 leftMs = x.nextPollMs() - clock.GetTickCount();
        // Bytes may come at any moment: look again soon, but not past the next due time.
        const qint64 us = qBound<qint64>(0, leftMs * 1000, PollStepUs);
        std::this_thread::sleep_for(std::chrono::microseconds(us > 0 ? us : 100));
    }
}

// A frame with a good CRC came, but it was no answer to the request: why, with what came.
Failure NotTheReply(const Exchange &x, const QByteArray &request, const QString &where,
                    QJsonObject extra)
{
    const QByteArray &frame = x.rejectedFrame();
    const QString hex = ModFrame::GetHEXString(frame);
    extra.insert(QStringLiteral("frame"), hex);
    extra.insert(QStringLiteral("received"), ModFrame::GetHEXString(x.received()));
    switch (x.rejection()) {
    case ReplyScanner::Rejection::OtherStation:
        return { ExitUnexpected, QStringLiteral("other_station"),
                 QStringLiteral("收到站地址 %1 的应答, 不是所问的站 (%2; 收到 %3)。"
                                "请检查站地址, 线上是否有其他设备。")
                     .arg(quint8(frame.at(0)))
                     .arg(where, hex),
                 extra };
    case ReplyScanner::Rejection::OtherFunction:
        return { ExitUnexpected, QStringLiteral("other_function"),
                 QStringLiteral("收到的应答功能码为 %1, 与请求的 %2 不符 (%3; 收到 %4)。")
                     .arg(quint8(frame.at(1)), 2, 16, QLatin1Char('0'))
                     .arg(quint8(request.at(1)), 2, 16, QLatin1Char('0'))
                     .arg(where, hex),
                 extra };
    default:
        return { ExitNoAnswer, QStringLiteral("early_reply"),
                 QStringLiteral("收到的应答早于模块可能应答的时间, 应是之前请求的迟到应答, 未采用 "
                                "(%1, 发送 %2 次; 收到 %3)。")
                     .arg(where)
                     .arg(x.attempts())
                     .arg(hex),
                 extra };
    }
}

// One command to the module: built, sent, answered. A failure names why.
struct Session
{
    Context &c;
    PortRef ref;
    quint8 station = 1;
    // An answer the last exchange gave up on may arrive until then: the next request waits.
    qint64 quietUntilMs = 0;

    std::variant<QByteArray, Failure> exchange(const QString &text,
                                               std::optional<ExchangeTiming> timing = {})
    {
        ExchangeTiming t;
        t.timeout = c.opt.timeout;
        t.retries = c.opt.retries;
        Exchange x(*c.sio, MonotonicTickCounter::instance(), ref.number, c.opt.line,
                   timing.value_or(t));
        const QByteArray request = *ModFrame::BuildFrame(text);
        x.start(request, quietUntilMs);
        RunToEnd(x);
        quietUntilMs = x.quietUntilMs();
        const QString where
            = QStringLiteral("%1, %2, 站地址 %3").arg(ref.label, LineText(c.opt.line)).arg(station);
        QJsonObject extra{ { QStringLiteral("port"), ref.label },
                           { QStringLiteral("request"), ModFrame::GetHEXString(request) },
                           { QStringLiteral("attempts"), x.attempts() } };
        switch (x.status()) {
        case Exchange::Status::Reply:
            return x.reply();
        case Exchange::Status::ExceptionReply: {
            const int code = x.exceptionCode();
            extra.insert(QStringLiteral("exception"), code);
            extra.insert(QStringLiteral("meaning"), ExceptionMeaning(code, false));
            extra.insert(QStringLiteral("reply"), ModFrame::GetHEXString(x.reply()));
            return Failure{ ExitException, QStringLiteral("exception"),
                            QStringLiteral("模块拒绝了请求: 异常码 %1 (%2)。")
                                .arg(code, 2, 16, QLatin1Char('0'))
                                .arg(ExceptionMeaning(code, true)),
                            extra };
        }
        case Exchange::Status::NoAnswer:
            return Failure{ ExitNoAnswer, QStringLiteral("no_answer"),
                            QStringLiteral(
                                "模块无应答 (%1, 发送 %2 次)。请检查串口、通信参数和站地址。")
                                .arg(where)
                                .arg(x.attempts()),
                            extra };
        case Exchange::Status::BadReply:
            extra.insert(QStringLiteral("received"), ModFrame::GetHEXString(x.received()));
            return Failure{ ExitNoAnswer, QStringLiteral("bad_reply"),
                            QStringLiteral("收到的数据无法识别 (CRC 错误或不完整; %1, 发送 %2 次; "
                                           "收到 %3)。请检查通信参数和接线。")
                                .arg(where)
                                .arg(x.attempts())
                                .arg(ModFrame::GetHEXString(x.received())),
                            extra };
        case Exchange::Status::NotTheReply:
            return NotTheReply(x, request, where, extra);
        case Exchange::Status::Pending:
            return Failure{ ExitFailure, QStringLiteral("interrupted"), QStringLiteral("已中断。"),
                            extra };
        case Exchange::Status::PortLost:
        case Exchange::Status::WriteFailed:
            break;
        }
        return Failure{ ExitPort, QStringLiteral("port_lost"),
                        QStringLiteral("串口已断开! (%1)").arg(ref.label), extra };
    }
};

Failure Unexpected(const QByteArray &request, const QByteArray &reply, const QString &why)
{
    return { ExitUnexpected,
             QStringLiteral("unexpected_reply"),
             QStringLiteral("模块的应答与请求不符: %1 (应答 %2)。")
                 .arg(why, ModFrame::GetHEXString(reply)),
             { { QStringLiteral("request"), ModFrame::GetHEXString(request) },
               { QStringLiteral("reply"), ModFrame::GetHEXString(reply) } } };
}

// --------------------------------------------------------------------------------------------
// Reading

struct ReadItem
{
    const char *what;
    Kx20::Command cmd;
};
const ReadItem ReadItems[] = {
    { "temps", Kx20::Command::ReadTempAll },       { "offsets", Kx20::Command::ReadOffsetAll },
    { "address", Kx20::Command::ReadStationAddr }, { "baud", Kx20::Command::ReadBaud },
    { "parity", Kx20::Command::ReadParity },       { "stop", Kx20::Command::ReadStopBits },
    { "sensor", Kx20::Command::ReadSensorType },   { "id", Kx20::Command::ReadRandomId },
};

struct Values
{
    QJsonObject json;
    QStringList lines;
};

void AddOutput(Values &v, const Kx20::Output &out)
{
    const auto tenths = [&](const char *key, const QString &label, bool errorMarker) {
        const QString k = QString::fromLatin1(key);
        if (errorMarker && out.text == QStringLiteral("错误")) {
            v.json.insert(k, QJsonValue::Null);
            v.json.insert(k + QStringLiteral("_error"), QStringLiteral("sensor"));
            v.lines << QStringLiteral("%1: 错误 (传感器故障或未接)").arg(label);
        } else {
            v.json.insert(k, out.text.toDouble());
            v.lines << QStringLiteral("%1: %2 ℃").arg(label, out.text);
        }
    };
    const auto listValue = [&](const char *key, const char *posKey, const QString &label,
                               const QStringList &names, const QList<QJsonValue> &values) {
        const bool known = out.position >= 0 && out.position < names.size();
        v.json.insert(QString::fromLatin1(key), known ? values.at(out.position) : QJsonValue());
        v.json.insert(QString::fromLatin1(posKey), out.position);
        v.lines << QStringLiteral("%1: %2").arg(
            label,
            known ? names.at(out.position)
                  : QStringLiteral("未知 (寄存器值 %1)").arg(out.position));
    };
    switch (out.target) {
    case Kx20::Target::Temp1:
        tenths("temp1", QStringLiteral("通道1温度"), true);
        break;
    case Kx20::Target::Temp2:
        tenths("temp2", QStringLiteral("通道2温度"), true);
        break;
    case Kx20::Target::Offset1:
        tenths("offset1", QStringLiteral("通道1偏移值"), false);
        break;
    case Kx20::Target::Offset2:
        tenths("offset2", QStringLiteral("通道2偏移值"), false);
        break;
    case Kx20::Target::StationAddress:
        v.json.insert(QStringLiteral("address"), out.text.toInt());
        v.lines << QStringLiteral("站地址: %1").arg(out.text);
        break;
    case Kx20::Target::RandomId:
        v.json.insert(QStringLiteral("id"), out.text.toInt());
        v.lines << QStringLiteral("硬件随机编号: %1").arg(out.text);
        break;
    case Kx20::Target::BaudPosition: {
        QStringList names;
        QList<QJsonValue> values;
        for (const int rate : Kx20::BaudRates) {
            names << QString::number(rate);
            values << rate;
        }
        listValue("baud", "baud_position", QStringLiteral("波特率"), names, values);
        break;
    }
    case Kx20::Target::ParityPosition:
        listValue("parity", "parity_position", QStringLiteral("校验"),
                  { QStringLiteral("NONE"), QStringLiteral("ODD"), QStringLiteral("EVEN") },
                  { QStringLiteral("none"), QStringLiteral("odd"), QStringLiteral("even") });
        break;
    case Kx20::Target::StopBitsPosition:
        listValue("stop_bits", "stop_bits_position", QStringLiteral("停止位"),
                  { QStringLiteral("1.0"), QStringLiteral("1.5"), QStringLiteral("2.0") },
                  { 1, 1.5, 2 });
        break;
    case Kx20::Target::SensorPosition:
        listValue("sensor", "sensor_position", QStringLiteral("传感器类型"),
                  { QStringLiteral("PT100"), QStringLiteral("PT1000") },
                  { QStringLiteral("PT100"), QStringLiteral("PT1000") });
        break;
    case Kx20::Target::ResetConfirmed:
        break;
    }
}

// How many positions a setting's list has; 0 for a value that is no list position.
int ListSize(Kx20::Target target)
{
    switch (target) {
    case Kx20::Target::BaudPosition:
        return int(Kx20::BaudRates.size());
    case Kx20::Target::ParityPosition:
        return Kx20::ParityCount;
    case Kx20::Target::StopBitsPosition:
        return Kx20::StopCount;
    case Kx20::Target::SensorPosition:
        return Kx20::SensorCount;
    default:
        return 0;
    }
}

// One read: the reply must be a whole answer to it, then it is decoded as the window decodes it.
std::optional<Failure> ReadOne(Session &s, Kx20::Command cmd, Values &values)
{
    Kx20::CommandInputs inputs;
    inputs.stationAddress = s.c.opt.addressText;
    const Kx20::BuiltCommand built = Kx20::BuildCommand(cmd, inputs, s.c.keys);
    const QByteArray request = *ModFrame::BuildFrame(built.text);
    auto result = s.exchange(built.text);
    if (auto *f = std::get_if<Failure>(&result))
        return *f;
    const QByteArray reply = std::get<QByteArray>(result);
    const int expected = ReplyScanner::ExpectedLength(request);
    switch (ReplyScanner::Misfit(request, reply)) {
    case ReplyScanner::Rejection::WrongLength:
        return Unexpected(
            request, reply,
            QStringLiteral("长度 %1 字节, 应为 %2 字节").arg(reply.size()).arg(expected));
    case ReplyScanner::Rejection::WrongByteCount:
        return Unexpected(
            request, reply,
            QStringLiteral("字节数 %1, 应为 %2").arg(quint8(reply.at(2))).arg(expected - 5));
    default:
        break;
    }
    float last = 0;
    const QList<Kx20::Output> outputs
        = Kx20::DecodeReply(reply, Kx20::PendingCode(cmd), last, s.c.keys.reset);
    for (const Kx20::Output &out : outputs) {
        // A setting the module cannot have is another register's value or a damaged reply.
        const int size = ListSize(out.target);
        if (size > 0 && (out.position < 0 || out.position >= size)) {
            Failure f = Unexpected(request, reply,
                                   QStringLiteral("寄存器值 %1 不是合理的值").arg(out.position));
            f.code = QStringLiteral("implausible_value");
            return f;
        }
        AddOutput(values, out);
    }
    return std::nullopt;
}

// --------------------------------------------------------------------------------------------
// Commands

QJsonObject Head(const Context &c, const PortRef &ref, const QString &command)
{
    return { { QStringLiteral("ok"), true },
             { QStringLiteral("command"), command },
             { QStringLiteral("port"), ref.label },
             { QStringLiteral("device"), ref.device },
             { QStringLiteral("address"), c.opt.addressText.trimmed().toInt() },
             { QStringLiteral("line"), LineJson(c.opt.line) } };
}

int CmdRead(Context &c, Session &s, Out &o)
{
    Values values;
    std::optional<Failure> failure;
    for (const ReadItem &item : ReadItems) {
        if (c.opt.what != QLatin1String("all") && c.opt.what != QLatin1String(item.what))
            continue;
        failure = ReadOne(s, item.cmd, values);
        if (failure)
            break;
    }
    if (failure) {
        // What was read before the failure is not lost.
        if (!values.json.isEmpty())
            failure->extra.insert(QStringLiteral("values"), values.json);
        for (const QString &line : std::as_const(values.lines))
            o.human(line);
        return Report(o, *failure);
    }
    if (o.json) {
        QJsonObject j = Head(c, s.ref, QStringLiteral("read"));
        j.insert(QStringLiteral("values"), values.json);
        o.jsonLine(j);
    }
    for (const QString &line : std::as_const(values.lines))
        o.human(line);
    return ExitOk;
}

struct SetPlan
{
    Kx20::Command cmd;
    Kx20::CommandInputs inputs;
    QString label;
    QString shown; // the value as it will be set
    bool atRestart = false;
};

std::variant<SetPlan, Failure> PlanSet(const Options &opt)
{
    SetPlan p;
    p.inputs.stationAddress = opt.addressText;
    const QString v = opt.value.trimmed();
    const QString w = opt.what;
    const auto listFault = [&](const QString &name, const QString &choices) {
        return Usage(QStringLiteral("%1取值错误: %2 (可选 %3)。").arg(name, opt.value, choices));
    };
    if (w == QLatin1String("address")) {
        p.cmd = Kx20::Command::WriteStationAddr;
        p.inputs.newAddress = opt.value;
        p.label = QStringLiteral("站地址");
        p.atRestart = true;
    } else if (w == QLatin1String("baud")) {
        bool ok = false;
        const int rate = v.toInt(&ok);
        const auto pos = ok ? Kx20::BaudPosition(rate) : std::nullopt;
        if (!pos)
            return listFault(
                QStringLiteral("波特率"),
                QStringLiteral("300 600 1200 2400 4800 9600 19200 38400 57600 115200"));
        // The module has these rates, but a PC port cannot follow it there.
        if (Global::BaudToSioCode(rate) < 0)
            return Usage(
                QStringLiteral("PC端不支持%1: 设置后将无法与模块通信, 未发送。").arg(rate));
        p.cmd = Kx20::Command::WriteBaud;
        p.inputs.position = *pos;
        p.label = QStringLiteral("波特率");
        p.atRestart = true;
    } else if (w == QLatin1String("parity")) {
        const int pos = ParityFromText(v);
        if (pos < 0)
            return listFault(QStringLiteral("校验"), QStringLiteral("none odd even"));
        p.cmd = Kx20::Command::WriteParity;
        p.inputs.position = pos;
        p.label = QStringLiteral("校验");
        p.atRestart = true;
    } else if (w == QLatin1String("stop")) {
        int pos = -1;
        if (v == QLatin1String("1") || v == QLatin1String("1.0"))
            pos = Kx20::StopOne;
        else if (v == QLatin1String("1.5"))
            pos = Kx20::StopOneAndHalf;
        else if (v == QLatin1String("2") || v == QLatin1String("2.0"))
            pos = Kx20::StopTwo;
        if (pos < 0)
            return listFault(QStringLiteral("停止位"), QStringLiteral("1 1.5 2"));
        p.cmd = Kx20::Command::WriteStopBits;
        p.inputs.position = pos;
        p.label = QStringLiteral("停止位");
        p.atRestart = true;
    } else if (w == QLatin1String("sensor")) {
        const QString t = v.toLower();
        const int pos = t == QLatin1String("pt100") ? Kx20::SensorPt100
            : t == QLatin1String("pt1000")          ? Kx20::SensorPt1000
                                                    : -1;
        if (pos < 0)
            return listFault(QStringLiteral("传感器类型"), QStringLiteral("pt100 pt1000"));
        p.cmd = Kx20::Command::WriteSensorType;
        p.inputs.position = pos;
        p.label = QStringLiteral("传感器类型");
    } else if (w == QLatin1String("offset1")) {
        p.cmd = Kx20::Command::WriteOffset1;
        p.inputs.offset1 = opt.value;
        p.label = QStringLiteral("通道1偏移值");
    } else {
        p.cmd = Kx20::Command::WriteOffset2;
        p.inputs.offset2 = opt.value;
        p.label = QStringLiteral("通道2偏移值");
    }
    if (w == QLatin1String("offset1") || w == QLatin1String("offset2")) {
        if (const auto code = Kx20::ParseOffsetCode(opt.value))
            p.shown = Kx20::TenthText(*code);
    } else {
        p.shown = v;
    }
    return p;
}

// A write whose reply must be the module's copy of it.
std::optional<Failure> Write(Session &s, const QString &text,
                             std::optional<ExchangeTiming> timing = {})
{
    const QByteArray request = *ModFrame::BuildFrame(text);
    auto result = s.exchange(text, timing);
    if (auto *f = std::get_if<Failure>(&result))
        return *f;
    const QByteArray reply = std::get<QByteArray>(result);
    if (reply != request)
        return Unexpected(request, reply, QStringLiteral("写入的值没有被原样返回"));
    return std::nullopt;
}

int CmdSet(Context &c, Session &s, Out &o, const SetPlan &plan, const QString &text)
{
    if (auto f = Write(s, text))
        return Report(o, *f);
    if (o.json) {
        QJsonObject j = Head(c, s.ref, QStringLiteral("set"));
        j.insert(QStringLiteral("item"), c.opt.what);
        j.insert(QStringLiteral("value"), plan.shown);
        j.insert(QStringLiteral("effective"),
                 plan.atRestart ? QStringLiteral("next_restart") : QStringLiteral("now"));
        o.jsonLine(j);
    }
    o.human(plan.atRestart ? QStringLiteral("%1已设置为 %2, 模块下次重启后生效 (kx20ctl restart)。")
                                 .arg(plan.label, plan.shown)
                           : QStringLiteral("%1已设置为 %2。").arg(plan.label, plan.shown));
    return ExitOk;
}

QString CommandTextFor(Context &c, Kx20::Command cmd)
{
    Kx20::CommandInputs inputs;
    inputs.stationAddress = c.opt.addressText;
    return Kx20::BuildCommand(cmd, inputs, c.keys).text;
}

int CmdRestart(Context &c, Session &s, Out &o)
{
    if (auto f = Write(s, CommandTextFor(c, Kx20::Command::RestartModule)))
        return Report(o, *f);
    if (o.json)
        o.jsonLine(Head(c, s.ref, QStringLiteral("restart")));
    o.human(QStringLiteral("模块已重启。"));
    return ExitOk;
}

int CmdReset(Context &c, Session &s, Out &o)
{
    const TickCounter &clock = MonotonicTickCounter::instance();
    if (auto f = Write(s, CommandTextFor(c, Kx20::Command::RestartModule)))
        return Report(o, *f);
    // The module's 2 s start from the restart's echo; it may need a moment before it listens.
    const qint64 windowEnd = clock.GetTickCount() + ResetWindowMs;
    const QString text = CommandTextFor(c, Kx20::Command::ResetLineSettings);
    const QByteArray request = *ModFrame::BuildFrame(text);
    int tries = 0;
    std::optional<Failure> last;
    while (clock.GetTickCount() < windowEnd) {
        ++tries;
        ExchangeTiming t;
        t.retries = 0;
        t.timeout = std::chrono::milliseconds(
            qBound<qint64>(1, windowEnd - clock.GetTickCount(), qint64(c.opt.timeout.count())));
        auto result = s.exchange(text, t);
        if (auto *f = std::get_if<Failure>(&result)) {
            last = *f;
            // Only silence or noise while it starts is worth another try.
            if (f->exit != ExitNoAnswer || stopRequested)
                break;
            continue;
        }
        const QByteArray reply = std::get<QByteArray>(result);
        float value = 0;
        const QList<Kx20::Output> outputs = Kx20::DecodeReply(
            reply, Kx20::PendingCode(Kx20::Command::ResetLineSettings), value, c.keys.reset);
        const bool confirmed = std::any_of(outputs.cbegin(), outputs.cend(), [](const auto &out) {
            return out.target == Kx20::Target::ResetConfirmed;
        });
        if (!confirmed || reply != request) {
            last = Unexpected(request, reply, QStringLiteral("复位未被确认"));
            break;
        }
        if (o.json) {
            QJsonObject j = Head(c, s.ref, QStringLiteral("reset"));
            j.insert(QStringLiteral("effective"), QStringLiteral("next_restart"));
            j.insert(QStringLiteral("factory"),
                     QJsonObject{ { QStringLiteral("baud"), Kx20::FactoryBaud },
                                  { QStringLiteral("parity"), QStringLiteral("none") },
                                  { QStringLiteral("stop_bits"), 1 },
                                  { QStringLiteral("address"), 1 } });
            o.jsonLine(j);
        }
        o.human(
            QStringLiteral("复位成功: 波特率、校验、停止位和站地址恢复为 9600, 8 N 1, 站地址 1, "
                           "模块下次重启后生效。"));
        return ExitOk;
    }
    Failure f = last.value_or(Failure{ ExitNoAnswer, QStringLiteral("no_answer"), QString(), {} });
    if (f.code == QLatin1String("exception"))
        f.message += QStringLiteral(" 复位只在模块上电2秒内有效。");
    else if (f.exit == ExitNoAnswer)
        f.message
            = QStringLiteral("模块重启后2秒内没有应答复位指令 (发送 %1 次)。模块重启后可能已改用"
                             "之前设置的通信参数或站地址。")
                  .arg(tries);
    f.extra.insert(QStringLiteral("tries"), tries);
    return Report(o, f);
}

QString CsvNumber(const QJsonValue &v)
{
    return v.isDouble() ? Kx20::TenthText(qRound(v.toDouble() * 10)) : QString();
}

int CmdLog(Context &c, Session &s, Out &o)
{
    std::unique_ptr<QFile> csv;
    // Why the CSV stopped taking rows part-way; the readings go on, the exit status tells.
    QString csvLost;
    qint64 unwritten = 0;
    if (!c.opt.csvFile.isEmpty()) {
        csv = std::make_unique<QFile>();
        QString why;
        if (!FilePaths::OpenAppend(*csv, c.opt.csvFile, QIODevice::ReadWrite | QIODevice::Text,
                                   &why))
            return Report(o, CsvFailure(QStringLiteral("无法写入 %1: %2").arg(c.opt.csvFile, why)));
        // An existing log is continued, never overwritten; another file is not touched.
        const qint64 size = csv->size();
        if (size > 0) {
            csv->seek(0);
            const QByteArray first = csv->readLine().trimmed();
            if (first != CsvHeader.toUtf8())
                return Report(
                    o,
                    CsvFailure(QStringLiteral("%1 已存在且不是 kx20ctl 的记录文件, 未改动。")
                                   .arg(c.opt.csvFile)));
            // A log cut off in the middle of a row: the next row starts on a line of its own.
            csv->seek(size - 1);
            const bool ended = csv->read(1) == "\n";
            csv->seek(size);
            if (!ended)
                csv->write("\n");
        } else {
            csv->write((CsvHeader + QLatin1Char('\n')).toUtf8());
        }
        if (!csv->flush())
            return Report(
                o,
                CsvFailure(
                    QStringLiteral("无法写入 %1: %2").arg(c.opt.csvFile, csv->errorString())));
    }

    const TickCounter &clock = MonotonicTickCounter::instance();
    const qint64 intervalUs = qint64(c.opt.intervalS * 1e6 + 0.5);
    const qint64 startUs = clock.GetTickCount() * 1000;
    qint64 done = 0;
    qint64 failed = 0;
    std::optional<Failure> firstFailure;
    for (qint64 k = 0; c.opt.count == 0 || done < c.opt.count; ++k) {
        // Readings keep to their time slots; a slot missed by a slow reading is skipped.
        const qint64 dueUs = startUs + k * intervalUs;
        bool skip = false;
        for (;;) {
            if (stopRequested)
                break;
            const qint64 nowUs = clock.GetTickCount() * 1000;
            if (nowUs >= dueUs + intervalUs && k > 0) {
                skip = true;
                break;
            }
            if (nowUs >= dueUs)
                break;
            std::this_thread::sleep_for(
                std::chrono::microseconds(qMin<qint64>(dueUs - nowUs, 100000)));
        }
        if (stopRequested)
            break;
        if (skip)
            continue;

        const QDateTime when = QDateTime::currentDateTime();
        Values values;
        const std::optional<Failure> f = ReadOne(s, Kx20::Command::ReadTempAll, values);
        // A reading cut short by Ctrl-C is no reading.
        if (f && f->code == QLatin1String("interrupted"))
            break;
        ++done;
        QString status = QStringLiteral("ok");
        if (f) {
            ++failed;
            if (!firstFailure)
                firstFailure = f;
            status = f->code;
            if (f->code == QLatin1String("exception"))
                status += QStringLiteral(":%1").arg(
                    f->extra.value(QStringLiteral("exception")).toInt());
        } else if (values.json.contains(QStringLiteral("temp1_error"))
                   || values.json.contains(QStringLiteral("temp2_error"))) {
            status = QStringLiteral("sensor_error");
        }
        const QString time = when.toOffsetFromUtc(when.offsetFromUtc()).toString(Qt::ISODateWithMs);
        if (!csvLost.isEmpty())
            ++unwritten;
        if (csv) {
            const QString row
                = QStringLiteral("%1,%2,%3,%4\n")
                      .arg(time, CsvNumber(values.json.value(QStringLiteral("temp1"))),
                           CsvNumber(values.json.value(QStringLiteral("temp2"))), status);
            if (csv->write(row.toUtf8()) < 0 || !csv->flush())
                csvLost = csv->errorString();
            else
                csvLost = FilePaths::Detached(*csv, c.opt.csvFile);
            if (!csvLost.isEmpty()) {
                ++unwritten;
                csv.reset();
                csvLost
                    = QStringLiteral("记录文件 %1 无法继续写入: %2。").arg(c.opt.csvFile, csvLost);
                if (!o.json) {
                    o.err << csvLost << QStringLiteral(" 读数只显示在屏幕上。") << '\n';
                    o.err.flush();
                }
            }
        }
        if (o.json) {
            QJsonObject j{ { QStringLiteral("time"), time }, { QStringLiteral("status"), status } };
            for (auto it = values.json.constBegin(); it != values.json.constEnd(); ++it)
                j.insert(it.key(), it.value());
            o.jsonLine(j);
        } else {
            const QString shown = f ? f->message : values.lines.join(QStringLiteral("  "));
            o.out << when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) << "  " << shown
                  << '\n';
            o.out.flush();
        }
        if (f && f->exit == ExitPort)
            return Report(o, *f);
    }
    if (!o.json && csvLost.isEmpty())
        o.err << QStringLiteral("记录结束: 共 %1 次, 失败 %2 次。").arg(done).arg(failed) << '\n';
    else if (!o.json)
        o.err << QStringLiteral("记录结束: 共 %1 次, 失败 %2 次, %3 次未写入记录文件。")
                     .arg(done)
                     .arg(failed)
                     .arg(unwritten)
              << '\n';
    o.err.flush();
    // Rows that never reached the file fail the log, whatever the readings were.
    if (!csvLost.isEmpty())
        return Report(o, CsvFailure(csvLost));
    // A log with missed readings did not fully succeed; the rows say which.
    return firstFailure ? firstFailure->exit : ExitOk;
}

int CmdPorts(Context &c, Out &o)
{
    const auto settings = c.store.open();
    const PortMap map = PortMap::fromSettings(*settings);
    SystemSio sio(map);
    QJsonArray list;
    if (map.paths().isEmpty())
        o.human(QStringLiteral("未发现串口!"));
    for (auto it = map.paths().cbegin(); it != map.paths().cend(); ++it) {
        const PortRef ref{ it.key(), QStringLiteral("COM%1").arg(it.key()), it.value() };
        // Whatever the platform calls it: description, maker, serial number, by-id link.
        const auto d = PortMap::details(it.value());
        const bool opens = sio.sio_open(it.key()) == 0;
        const SioOpenError e = sio.sio_openError(it.key());
        if (opens)
            sio.sio_close(it.key());
        QStringList adapter;
        for (const QString &part : { d.description, d.manufacturer })
            if (!part.isEmpty() && !adapter.contains(part))
                adapter << part;
        if (!d.serialNumber.isEmpty())
            adapter << QStringLiteral("S/N %1").arg(d.serialNumber);
        QJsonObject j{ { QStringLiteral("port"), ref.label },
                       { QStringLiteral("number"), it.key() },
                       { QStringLiteral("device"), it.value() },
                       { QStringLiteral("adapter"), adapter.join(QStringLiteral(", ")) },
                       { QStringLiteral("by_id"), d.byId },
                       { QStringLiteral("opens"), opens } };
        if (!opens) {
            j.insert(QStringLiteral("reason"), OpenFaultCode(ref, e.fault));
            j.insert(QStringLiteral("message"), OpenFaultText(ref, e));
        }
        list.append(j);
        o.human(
            QStringLiteral("%1  %2  %3  %4")
                .arg(ref.label, it.value(),
                     adapter.isEmpty() ? QStringLiteral("-") : adapter.join(QStringLiteral(", ")),
                     opens ? QStringLiteral("可以打开") : OpenFaultText(ref, e)));
    }
    if (o.json)
        o.jsonLine({ { QStringLiteral("ok"), true },
                     { QStringLiteral("command"), QStringLiteral("ports") },
                     { QStringLiteral("settings"), c.store.filePath() },
                     { QStringLiteral("ports"), list } });
    return ExitOk;
}

int CmdSearch(Context &c, Out &o)
{
    QStringList given = c.opt.ports;
    if (given.isEmpty()) {
        for (int n = 1; n <= SearchPorts; ++n)
            given << QStringLiteral("COM%1").arg(n);
    }
    const QList<PortRef> refs = ResolvePorts(c, given);

    QList<CtlLine> lines;
    const QList<int> parities
        = c.opt.parityAll ? QList<int>{ 0, 2, 1 } : QList<int>{ c.opt.line.parity };
    const QList<bool> stops
        = c.opt.stopBitsAll ? QList<bool>{ false, true } : QList<bool>{ c.opt.line.twoStopBits };
    for (const bool stop : stops) {
        for (const int parity : parities) {
            for (const int rate : Kx20::UsableBaudRates) {
                // Rates the PC port cannot take are not tried.
                if (Global::BaudToSioCode(rate) < 0 || (c.opt.baudGiven && rate != c.opt.line.baud))
                    continue;
                CtlLine l;
                l.baud = rate;
                l.parity = parity;
                l.twoStopBits = stop;
                lines << l;
            }
        }
    }

    const TickCounter &clock = MonotonicTickCounter::instance();
    const qint64 startMs = clock.GetTickCount();
    std::vector<std::unique_ptr<PortSearch>> searches;
    QJsonArray notOpened;
    for (const PortRef &ref : refs) {
        auto s = std::make_unique<PortSearch>(*c.sio, clock, ref.number, lines, c.opt.turnaround);
        if (ref.device.isEmpty() || !s->start()) {
            // Numbers that name nothing are not worth a line when the ports were not given.
            if (!ref.device.isEmpty() || !c.opt.ports.isEmpty()) {
                const SioOpenError e = c.sio->sio_openError(ref.number);
                notOpened.append(
                    QJsonObject{ { QStringLiteral("port"), ref.label },
                                 { QStringLiteral("device"), ref.device },
                                 { QStringLiteral("reason"), OpenFaultCode(ref, e.fault) },
                                 { QStringLiteral("message"), OpenFaultText(ref, e) } });
                o.human(OpenFaultText(ref, e));
            }
            continue;
        }
        o.human(QStringLiteral("查找 %1 ...").arg(ref.label));
        searches.push_back(std::move(s));
    }
    if (!o.json)
        o.out.flush();

    for (;;) {
        bool all = true;
        qint64 next = std::numeric_limits<qint64>::max();
        for (auto &s : searches) {
            if (!s->finished()) {
                s->poll();
                if (!s->finished()) {
                    all = false;
                    next = std::min(next, s->nextPollMs());
                }
            }
        }
        if (all || stopRequested)
            break;
        const qint64 leftUs = (next - clock.GetTickCount()) * 1000;
        std::this_thread::sleep_for(
            std::chrono::microseconds(qBound<qint64>(100, leftUs, PollStepUs)));
    }
    const qint64 elapsed = clock.GetTickCount() - startMs;

    QJsonArray modules;
    QJsonArray garbled;
    QJsonArray lost;
    const auto labelOf = [&refs](int number) {
        for (const PortRef &r : refs)
            if (r.number == number)
                return r;
        return PortRef{};
    };
    for (auto &s : searches) {
        const PortRef ref = labelOf(s->port());
        if (const auto &f = s->find()) {
            QJsonObject j = LineJson(f->line);
            j.insert(QStringLiteral("port"), ref.label);
            j.insert(QStringLiteral("device"), ref.device);
            j.insert(QStringLiteral("address"), f->address);
            if (f->exceptionCode >= 0)
                j.insert(QStringLiteral("exception"), f->exceptionCode);
            modules.append(j);
            o.human(QStringLiteral("找到模块: %1  %2  站地址 %3")
                        .arg(ref.label, LineText(f->line))
                        .arg(f->address));
        }
        for (const SearchAttempt &g : s->garbled()) {
            QJsonObject j = LineJson(g.line);
            j.insert(QStringLiteral("port"), ref.label);
            garbled.append(j);
            o.human(QStringLiteral("%1  %2: 收到无法识别的数据").arg(ref.label, LineText(g.line)));
        }
        if (s->lost()) {
            lost.append(QJsonObject{ { QStringLiteral("port"), ref.label },
                                     { QStringLiteral("device"), ref.device } });
            o.human(QStringLiteral("%1 (%2): 查找中串口已断开, 其余设置未查找。")
                        .arg(ref.label, ref.device));
        }
    }
    o.human(QStringLiteral("查找结束: 找到 %1 个模块, 查找了 %2 个串口, 用时 %3 秒。")
                .arg(modules.size())
                .arg(searches.size())
                .arg(elapsed / 1000.0, 0, 'f', 1));

    const bool interrupted = stopRequested;
    if (o.json)
        o.jsonLine({ { QStringLiteral("ok"), !modules.isEmpty() && !interrupted },
                     { QStringLiteral("command"), QStringLiteral("search") },
                     { QStringLiteral("modules"), modules },
                     { QStringLiteral("garbled"), garbled },
                     { QStringLiteral("not_opened"), notOpened },
                     { QStringLiteral("lost"), lost },
                     { QStringLiteral("ports_searched"), int(searches.size()) },
                     { QStringLiteral("interrupted"), interrupted },
                     { QStringLiteral("elapsed_ms"), elapsed } });
    if (interrupted)
        return ExitFailure;
    if (!modules.isEmpty())
        return ExitOk;
    if (searches.empty()) {
        if (!o.json)
            o.err << QStringLiteral("没有可以打开的串口。") << '\n';
        return ExitPort;
    }
    return ExitNoAnswer;
}

} // namespace

bool RequestStop()
{
    // A second request, or one before any port is open, needs nothing finished: the caller
    // ends the program at once, whatever call it is in.
    return stopRequested.exchange(true) || !portsTouched;
}

int Run(const QStringList &args, QTextStream &out, QTextStream &err)
{
    const Parsed parsed = ParseCommandLine(args);
    Out o{ out, err, parsed.options.json };
    if (!parsed.error.isEmpty()) {
        const int exit = Report(o, Usage(parsed.error));
        if (!o.json)
            err << QStringLiteral("kx20ctl --help 显示用法。") << '\n';
        return exit;
    }
    if (parsed.options.help) {
        out << HelpText();
        return ExitOk;
    }
    if (parsed.options.version) {
        out << "kx20ctl " << ProgramInfo::Version << '\n' << ProgramInfo::LicenceText;
        return ExitOk;
    }

    // Files are checked before anything reads them: a FIFO would hold the program in its open.
    if (const auto f = FileRefusal(parsed.options))
        return Report(o, *f);
    Context c{ parsed.options, SettingsStore(SettingsPath(parsed.options)), {}, nullptr };
    {
        c.keys = Kx20::ReadKeys(*c.store.open());
    }
    const Options &opt = c.opt;
    portsTouched = true;
    if (stopRequested)
        return Report(
            o, { ExitFailure, QStringLiteral("interrupted"), QStringLiteral("已中断。"), {} });
    if (opt.command == QLatin1String("ports"))
        return CmdPorts(c, o);

    // Every input is checked before the port is touched.
    const auto station = Kx20::ParseStationAddress(opt.addressText);
    if (!station && opt.command != QLatin1String("search"))
        return Report(o, Usage(InputFaultText(Kx20::InputFault::StationAddress)));
    std::optional<SetPlan> plan;
    QString setText;
    if (opt.command == QLatin1String("set")) {
        auto planned = PlanSet(opt);
        if (auto *f = std::get_if<Failure>(&planned))
            return Report(o, *f);
        plan = std::get<SetPlan>(planned);
        const Kx20::BuiltCommand built = Kx20::BuildCommand(plan->cmd, plan->inputs, c.keys);
        if (built.fault)
            return Report(o, Usage(InputFaultText(*built.fault)));
        setText = built.text;
    }
    if (opt.command == QLatin1String("search"))
        return CmdSearch(c, o);

    const QList<PortRef> refs = ResolvePorts(c, opt.ports);
    const PortRef ref = refs.first();
    if (auto f = OpenLine(c, ref, opt.line))
        return Report(o, *f);
    Session s{ c, ref, *station };
    int exit = ExitFailure;
    if (opt.command == QLatin1String("read"))
        exit = CmdRead(c, s, o);
    else if (opt.command == QLatin1String("set"))
        exit = CmdSet(c, s, o, *plan, setText);
    else if (opt.command == QLatin1String("restart"))
        exit = CmdRestart(c, s, o);
    else if (opt.command == QLatin1String("reset"))
        exit = CmdReset(c, s, o);
    else if (opt.command == QLatin1String("log"))
        exit = CmdLog(c, s, o);
    c.sio->sio_close(ref.number);
    out.flush();
    err.flush();
    return exit;
}

} // namespace Ctl
