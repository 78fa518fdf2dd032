/*
 * Talks to one station on one port at one line setting for the commands of a run. Each request is
 * run as an Exchange, polled to its end on the run's clock. The quiet time and reply time it
 * leaves behind are kept, so the next exchange starts only when the line allows. A result that is
 * not a good reply becomes a Failure, with a message and JSON details of what was sent and
 * received. follow and reopen move the session to another line, station or port without losing it.
 */
#include "Session.h"

#include "Global.h"
#include "Kx20Messages.h"
#include "Messages.h"
#include "ModFrame.h"
#include "RunContext.h"

#include <QJsonArray>

namespace Ctl {

namespace {
QString Hex(const QByteArray &bytes)
{
    return ModFrame::GetHEXString(bytes);
}

// A function or exception code as two hex digits.
QString Hex2(int code)
{
    // Two hex digits padded with zero: 3 gives "03", 0x83 gives "83".
    return QStringLiteral("%1").arg(code, 2, 16, QLatin1Char('0'));
}
} // namespace

Session::Session(RunContext &c, PortRef ref, quint8 station, const CtlLine &line)
    : m_c(c), m_ref(std::move(ref)), m_station(station), m_line(line)
{ }

QString Session::where() const
{
    return Filled(CtlTexts::WhereStation,
                  { m_ref.label, LineText(m_line), QString::number(m_station) });
}

Kx20::BuiltCommand Session::build(Kx20::Command cmd, Kx20::CommandInputs inputs) const
{
    // The session's station always replaces any station given in inputs.
    inputs.stationAddress = QString::number(m_station);
    return Kx20::BuildCommand(cmd, inputs, m_c.keys);
}

void Session::runToEnd(Exchange &x)
{
    // Ctrl-C leaves the exchange unfinished; the caller reports it.
    while (!x.poll() && (m_finishEach || !m_c.stopped())) {
        const qint64 leftMs = x.nextPollMs() - m_c.clock.GetTickCount();
        // Bytes may come at any moment: look again soon, but not past the next due time.
        const qint64 us = qBound<qint64>(0, leftMs * 1000, PollStepUs);
        m_c.clock.sleepUs(us > 0 ? us : 100);
    }
}

std::variant<QByteArray, Failure> Session::exchange(const QByteArray &request,
                                                    std::optional<ExchangeTiming> timing)
{
    // Defaults come from the options; a timing given by the caller replaces all of them, including
    // listenUntilMs.
    ExchangeTiming t;
    t.timeout = m_c.opt.timeout;
    t.retries = m_c.opt.retries;
    t.listenUntilMs = m_listenUntilMs;
    Exchange x(*m_c.sio, m_c.clock, m_ref.number, m_line, timing.value_or(t));
    // The previous exchange's quiet time holds this request back until the line may be written
    // again.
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
    // Every failure carries port, request and attempts; each case below adds its own fields.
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
        // The message gets the Chinese meaning of the exception, the JSON the English one.
        return Fail(
            Fault::Exception,
            { Hex2(code), Kx20Messages::ExceptionMeaning(code, Kx20Messages::Language::Chinese) },
            extra);
    }
    case Exchange::Status::NoAnswer:
        return Fail(Fault::NoAnswer, { where(), QString::number(x.attempts()) }, extra);
    case Exchange::Status::BadReply: {
        extra.insert(QStringLiteral("received"), Hex(x.received()));
        Failure f = Fail(Fault::BadReply,
                         { where(), QString::number(x.attempts()), Hex(x.received()) }, extra);
        // Colliding answers cannot be told from noise; for station 0 they are the likely cause.
        if (m_station == 0)
            f.message += CtlTexts::StationZeroGarbled;
        return f;
    }
    case Exchange::Status::SeveralModules: {
        const QString answers = Hex(x.reply()) + QStringLiteral(", ") + Hex(x.secondReply());
        extra.insert(QStringLiteral("replies"), QJsonArray{ Hex(x.reply()), Hex(x.secondReply()) });
        extra.insert(QStringLiteral("received"), Hex(x.received()));
        // At station 0 every module acted on the request: the words say so.
        if (m_station == 0)
            return { Fault::SeveralModules,
                     Filled(CtlTexts::SeveralModulesAtZero, { where(), answers }), extra };
        return Fail(Fault::SeveralModules, { QString::number(m_station), where(), answers }, extra);
    }
    case Exchange::Status::NotTheReply:
        return notTheReply(x, request, extra);
    case Exchange::Status::Pending:
        // Cut short while listening after the answer: the request was answered (a write done),
        // only whether another module answers too is not known.
        if (x.replyAtMs() >= 0) {
            extra.insert(QStringLiteral("reply"), Hex(x.reply()));
            return { Fault::Interrupted,
                     Filled(CtlTexts::InterruptedAfterReply, { Hex(x.reply()) }), extra };
        }
        return Fail(Fault::Interrupted, {}, extra);
    // Reply is handled in exchange before this call; these three end in the port-lost failure
    // below.
    case Exchange::Status::Reply:
    case Exchange::Status::PortLost:
    case Exchange::Status::WriteFailed:
        break;
    }
    return Fail(Fault::PortLost, { m_ref.label }, extra);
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
        // The first byte of the frame is the station it came from.
        return Fail(Fault::OtherStation, { QString::number(quint8(frame.at(0))), where(), hex },
                    extra);
    case ReplyScanner::Rejection::OtherFunction:
        return Fail(Fault::OtherFunction,
                    { Hex2(quint8(frame.at(1))), Hex2(quint8(request.at(1))), where(), hex },
                    extra);
    // Every other rejection is reported as an early reply.
    default:
        return Fail(Fault::EarlyReply, { where(), QString::number(x.attempts()), hex }, extra);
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
        return Unexpected(request, reply, CtlTexts::WriteNotEchoed);
    return std::nullopt;
}

std::optional<Failure> Session::follow(const CtlLine &line, quint8 station)
{
    // The station changes even when the line stays the same.
    m_station = station;
    // Unchanged baud, parity and stop bits leave the port open as it is.
    if (line.baud == m_line.baud && line.parity == m_line.parity
        && line.twoStopBits == m_line.twoStopBits)
        return std::nullopt;
    // The port is closed before OpenLine opens it again at the new line.
    m_c.sio->sio_close(m_ref.number);
    m_line = line;
    return OpenLine(m_c, m_ref, m_line);
}

std::optional<Failure> Session::reopen(const PortRef &ref)
{
    m_ref = ref;
    // Nothing is outstanding on a port opened afresh.
    m_quietUntilMs = 0;
    m_replyAtMs = -1;
    return OpenLine(m_c, m_ref, m_line);
}

Failure Unexpected(const QByteArray &request, const QByteArray &reply, const QString &why,
                   Fault fault)
{
    // Both request and reply go into the JSON as hex; the message shows the reason and the reply.
    return Fail(
        fault, { why, Hex(reply) },
        { { QStringLiteral("request"), Hex(request) }, { QStringLiteral("reply"), Hex(reply) } });
}

} // namespace Ctl
