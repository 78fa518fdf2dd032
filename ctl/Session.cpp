#include "Session.h"

#include "Global.h"
#include "Kx20Messages.h"
#include "Messages.h"
#include "ModFrame.h"
#include "RunContext.h"

#include <QJsonArray>

namespace Ctl {

namespace {
// While bytes may come, the engine is polled this often: a reply's last byte is seen within it.
constexpr qint64 PollStepUs = 500;

QString Hex(const QByteArray &bytes)
{
    return ModFrame::GetHEXString(bytes);
}
} // namespace

Session::Session(RunContext &c, PortRef ref, quint8 station, const CtlLine &line)
    : m_c(c), m_ref(std::move(ref)), m_station(station), m_line(line)
{ }

QString Session::where() const
{
    return QStringLiteral("%1, %2, 站地址 %3").arg(m_ref.label, LineText(m_line)).arg(m_station);
}

Kx20::BuiltCommand Session::build(Kx20::Command cmd, Kx20::CommandInputs inputs) const
{
    inputs.stationAddress = QString::number(m_station);
    return Kx20::BuildCommand(cmd, inputs, m_c.keys);
}

void Session::runToEnd(Exchange &x)
{
    // Ctrl-C leaves the exchange unfinished; the caller reports it.
    while (!x.poll() && !m_c.stopped()) {
        const qint64 leftMs = x.nextPollMs() - m_c.clock.GetTickCount();
        // Bytes may come at any moment: look again soon, but not past the next due time.
        const qint64 us = qBound<qint64>(0, leftMs * 1000, PollStepUs);
        m_c.clock.sleepUs(us > 0 ? us : 100);
    }
}

std::variant<QByteArray, Failure> Session::exchange(const QByteArray &request,
                                                    std::optional<ExchangeTiming> timing)
{
    ExchangeTiming t;
    t.timeout = m_c.opt.timeout;
    t.retries = m_c.opt.retries;
    Exchange x(*m_c.sio, m_c.clock, m_ref.number, m_line, timing.value_or(t));
    x.start(request, m_quietUntilMs);
    runToEnd(x);
    m_quietUntilMs = x.quietUntilMs();
    m_replyAtMs = x.replyAtMs();
    if (x.status() == Exchange::Status::Reply)
        return x.reply();
    return failureOf(x, request);
}

Failure Session::failureOf(const Exchange &x, const QByteArray &request) const
{
    QJsonObject extra{ { QStringLiteral("port"), m_ref.label },
                       { QStringLiteral("request"), Hex(request) },
                       { QStringLiteral("attempts"), x.attempts() } };
    switch (x.status()) {
    case Exchange::Status::ExceptionReply: {
        const int code = x.exceptionCode();
        extra.insert(QStringLiteral("exception"), code);
        extra.insert(QStringLiteral("meaning"),
                     Kx20Messages::ExceptionMeaning(code, Kx20Messages::Language::English));
        extra.insert(QStringLiteral("reply"), Hex(x.reply()));
        return { Fault::Exception,
                 QStringLiteral("模块拒绝了请求: 异常码 %1 (%2)。")
                     .arg(code, 2, 16, QLatin1Char('0'))
                     .arg(Kx20Messages::ExceptionMeaning(code, Kx20Messages::Language::Chinese)),
                 extra };
    }
    case Exchange::Status::NoAnswer:
        return { Fault::NoAnswer,
                 QStringLiteral("模块无应答 (%1, 发送 %2 次)。请检查串口、通信参数和站地址。")
                     .arg(where())
                     .arg(x.attempts()),
                 extra };
    case Exchange::Status::BadReply: {
        extra.insert(QStringLiteral("received"), Hex(x.received()));
        Failure f{ Fault::BadReply,
                   QStringLiteral("收到的数据无法识别 (CRC 错误或不完整; %1, 发送 %2 次; 收到 %3)。"
                                  "请检查通信参数和接线。")
                       .arg(where())
                       .arg(x.attempts())
                       .arg(Hex(x.received())),
                   extra };
        // Colliding answers cannot be told from noise; for station 0 they are the likely cause.
        if (m_station == 0)
            f.message += StationZeroGarbledHint();
        return f;
    }
    case Exchange::Status::SeveralModules: {
        const QString answers = Hex(x.reply()) + QStringLiteral(", ") + Hex(x.secondReply());
        extra.insert(QStringLiteral("replies"), QJsonArray{ Hex(x.reply()), Hex(x.secondReply()) });
        extra.insert(QStringLiteral("received"), Hex(x.received()));
        return { Fault::SeveralModules, SeveralModulesText(where(), m_station, answers), extra };
    }
    case Exchange::Status::NotTheReply:
        return notTheReply(x, request, extra);
    case Exchange::Status::Pending:
        // Cut short while listening after the answer: the request was answered (a write done),
        // only whether another module answers too is not known.
        if (x.replyAtMs() >= 0) {
            extra.insert(QStringLiteral("reply"), Hex(x.reply()));
            return { Fault::Interrupted, InterruptedAfterReplyText(Hex(x.reply())), extra };
        }
        return { Fault::Interrupted, QStringLiteral("已中断。"), extra };
    case Exchange::Status::Reply:
    case Exchange::Status::PortLost:
    case Exchange::Status::WriteFailed:
        break;
    }
    return { Fault::PortLost, QStringLiteral("串口已断开! (%1)").arg(m_ref.label), extra };
}

// A frame with a good CRC came, but it was no answer to the request: why, with what came.
Failure Session::notTheReply(const Exchange &x, const QByteArray &request, QJsonObject extra) const
{
    const QByteArray &frame = x.rejectedFrame();
    const QString hex = Hex(frame);
    extra.insert(QStringLiteral("frame"), hex);
    extra.insert(QStringLiteral("received"), Hex(x.received()));
    switch (x.rejection()) {
    case ReplyScanner::Rejection::OtherStation:
        return { Fault::OtherStation,
                 QStringLiteral("收到站地址 %1 的应答, 不是所问的站 (%2; 收到 %3)。"
                                "请检查站地址, 线上是否有其他设备。")
                     .arg(quint8(frame.at(0)))
                     .arg(where(), hex),
                 extra };
    case ReplyScanner::Rejection::OtherFunction:
        return { Fault::OtherFunction,
                 QStringLiteral("收到的应答功能码为 %1, 与请求的 %2 不符 (%3; 收到 %4)。")
                     .arg(quint8(frame.at(1)), 2, 16, QLatin1Char('0'))
                     .arg(quint8(request.at(1)), 2, 16, QLatin1Char('0'))
                     .arg(where(), hex),
                 extra };
    default:
        return { Fault::EarlyReply,
                 QStringLiteral("收到的应答早于模块可能应答的时间, 应是之前请求的迟到应答, 未采用 "
                                "(%1, 发送 %2 次; 收到 %3)。")
                     .arg(where())
                     .arg(x.attempts())
                     .arg(hex),
                 extra };
    }
}

std::optional<Failure> Session::write(const QByteArray &request,
                                      std::optional<ExchangeTiming> timing)
{
    auto result = exchange(request, timing);
    if (auto *f = std::get_if<Failure>(&result))
        return *f;
    const QByteArray reply = std::get<QByteArray>(result);
    // A module asked at station 0 answers under its own address, with its own CRC.
    const bool copy = request.at(0) == 0 && reply.size() == request.size()
        ? reply.mid(1, reply.size() - 3) == request.mid(1, request.size() - 3)
        : reply == request;
    if (!copy)
        return Unexpected(request, reply, QStringLiteral("写入的值没有被原样返回"));
    return std::nullopt;
}

std::optional<Failure> Session::follow(const CtlLine &line, quint8 station)
{
    m_station = station;
    if (line.baud == m_line.baud && line.parity == m_line.parity
        && line.twoStopBits == m_line.twoStopBits)
        return std::nullopt;
    m_c.sio->sio_close(m_ref.number);
    m_line = line;
    return OpenLine(m_c, m_ref, m_line);
}

Failure Unexpected(const QByteArray &request, const QByteArray &reply, const QString &why)
{
    return { Fault::UnexpectedReply,
             QStringLiteral("模块的应答与请求不符: %1 (应答 %2)。").arg(why, Hex(reply)),
             { { QStringLiteral("request"), Hex(request) },
               { QStringLiteral("reply"), Hex(reply) } } };
}

} // namespace Ctl
