#include "Exchange.h"

#include "Global.h"
#include "ModFrame.h"
#include "Sio.h"
#include "TickCounter.h"

#include <algorithm>

namespace {
constexpr int ReadChunk = 256;

bool isException(const QByteArray &reply)
{
    return static_cast<quint8>(reply.at(1)) & ModFrame::ExceptionBit;
}
} // namespace

Exchange::Exchange(Sio &sio, const TickCounter &clock, int port, const CtlLine &line,
                   const ExchangeTiming &timing)
    : m_sio(sio), m_clock(clock), m_port(port), m_line(line), m_timing(timing)
{ }

void Exchange::start(const QByteArray &request, qint64 quietUntilMs)
{
    m_request = request;
    m_scanner.emplace(request);
    m_status = Status::Pending;
    m_reply.clear();
    m_replyAtMs = -1;
    m_second.clear();
    m_attempts = 0;
    m_garbled = false;
    m_echoSeen = false;
    m_rejection = ReplyScanner::Rejection::None;
    m_rejectedFrame.clear();
    m_received.clear();
    m_quietUntilMs = 0;
    const qint64 now = m_clock.GetTickCount();
    // What came before the request is no reply to it.
    if (!read(now, false))
        return;
    m_waitUntilMs = quietUntilMs > now ? quietUntilMs : -1;
    if (m_waitUntilMs < 0)
        writeAttempt();
}

// Reads all the port holds, into the scanner when keep; false when the port is gone.
bool Exchange::read(qint64 now, bool keep)
{
    char buf[ReadChunk];
    int n;
    QByteArray bytes;
    bool got = false;
    while ((n = m_sio.sio_read(m_port, buf, ReadChunk)) > 0) {
        if (keep)
            bytes.append(buf, n);
        got = true;
    }
    // Stamped after the reads: a byte read late came no later than this, however long the
    // process was held up before the read.
    if (!bytes.isEmpty())
        m_scanner->append(bytes, m_clock.GetTickCount());
    if (n == SioPortLost) {
        finish(Status::PortLost);
        return false;
    }
    if (got && keep) {
        m_lastByteMs = now;
        m_bytesSinceSilence = true;
        m_arrivedAfterMs = m_lastReadMs;
    }
    if (keep)
        m_lastReadMs = now;
    return true;
}

void Exchange::writeAttempt()
{
    m_waitUntilMs = -1;
    ++m_attempts;
    m_echoSeen = false;
    m_bytesSinceSilence = false;
    const qint64 sentMs = m_clock.GetTickCount();
    m_sentMs = sentMs;
    m_lastReadMs = sentMs;
    m_scanner->begin(sentMs, m_line);
    const int len = static_cast<int>(m_request.size());
    if (m_sio.sio_write(m_port, m_request.constData(), len) != len) {
        finish(Status::WriteFailed);
        return;
    }
    // Counted from before the write: the request leaves the port as the write returns.
    const int expected = qMax(ReplyScanner::ExpectedLength(m_request), 8);
    m_deadlineMs = sentMs + CeilMs(m_line.charsUs(len) + m_line.charsUs(expected))
        + static_cast<qint64>(m_timing.timeout.count());
}

qint64 Exchange::nextPollMs() const
{
    if (finished())
        return m_clock.GetTickCount();
    if (m_waitUntilMs >= 0)
        return m_waitUntilMs;
    qint64 next = m_replyAtMs >= 0 ? listenEndMs() : m_deadlineMs;
    if (m_bytesSinceSilence)
        next = std::min(next, m_lastByteMs + CeilMs(m_line.silenceUs()));
    return next;
}

int Exchange::exceptionCode() const
{
    return m_status == Status::ExceptionReply && m_reply.size() > 2
        ? static_cast<quint8>(m_reply.at(2))
        : -1;
}

bool Exchange::poll()
{
    if (finished())
        return true;
    const qint64 now = m_clock.GetTickCount();
    if (m_waitUntilMs >= 0) {
        // Waiting out an answer given up on: dropped, then the request goes out.
        if (read(now, false) && now >= m_waitUntilMs)
            writeAttempt();
        return finished();
    }
    if (!read(now, true))
        return true;
    if (m_replyAtMs >= 0)
        return listen(now);

    if (std::optional<QByteArray> reply = m_scanner->takeByLength()) {
        taken(*reply, now);
        return listen(now);
    }
    m_echoSeen = m_echoSeen || m_scanner->echoSeen();

    if (m_bytesSinceSilence && now - m_lastByteMs >= CeilMs(m_line.silenceUs())) {
        m_bytesSinceSilence = false;
        if (std::optional<QByteArray> reply = m_scanner->takeBySilence()) {
            taken(*reply, now);
            return listen(now);
        }
    }

    if (now >= m_deadlineMs)
        endAttempt(now);
    return finished();
}

void Exchange::taken(const QByteArray &reply, qint64 now)
{
    m_reply = reply;
    m_replyAtMs = now;
    m_bytesSinceSilence = false;
    // A write is answered with a copy of itself, and an adapter's echo held up (in a USB adapter,
    // or a PC busy elsewhere) passes the timing rule too, its answer following. The copy taken is
    // surely the module's only when an echo was set aside before it, or when it was not there
    // yet at a read made later than an echo held up by as much again as an answer takes (the
    // silence and the answer's own time on the wire) could come.
    const int len = static_cast<int>(reply.size());
    const qint64 answerUs = m_line.silenceUs() + m_line.charsUs(len);
    const qint64 echoLatestUs
        = m_sentMs * 1000 + m_line.charsUs(static_cast<int>(m_request.size())) + 2 * answerUs;
    m_firstMayBeEcho
        = reply == m_request && !m_scanner->echoSeen() && m_arrivedAfterMs * 1000 < echoLatestUs;
}

// After the reply, until the end of the window an answer to this request may end in: another
// answer from the station asked (any station, for a request to 0) is a second module at the same
// address, and neither answer can be told for the module meant. Anything else is no answer to
// this request and is left alone, as before the reply.
bool Exchange::listen(qint64 now)
{
    std::optional<QByteArray> more = m_scanner->takeByLength();
    if (!more && m_bytesSinceSilence && now - m_lastByteMs >= CeilMs(m_line.silenceUs())) {
        m_bytesSinceSilence = false;
        more = m_scanner->takeBySilence();
    }
    if (more && m_firstMayBeEcho && *more == m_reply) {
        // The copy taken may have been the echo: this one is the answer, and only a further
        // copy is a second module.
        m_firstMayBeEcho = false;
        m_replyAtMs = now;
        more.reset();
    }
    if (more) {
        m_second = *more;
        m_received = m_scanner->received();
        finish(Status::SeveralModules, QByteArray(m_reply));
    } else if (now >= listenEndMs()) {
        finish(isException(m_reply) ? Status::ExceptionReply : Status::Reply, QByteArray(m_reply));
    }
    return finished();
}

qint64 Exchange::listenEndMs() const
{
    return m_timing.listenUntilMs >= 0 ? std::min(m_deadlineMs, m_timing.listenUntilMs)
                                       : m_deadlineMs;
}

void Exchange::endAttempt(qint64 now)
{
    // A frame that is no reply says more than noise; the first attempt's is kept.
    QByteArray frame;
    const ReplyScanner::Rejection why = m_scanner->rejection(&frame);
    if (why != ReplyScanner::Rejection::None && m_rejection == ReplyScanner::Rejection::None) {
        m_rejection = why;
        m_rejectedFrame = frame;
        m_received = m_scanner->received();
    } else if (m_rejection == ReplyScanner::Rejection::None && m_scanner->pending() > 0) {
        m_received = m_scanner->received();
    }
    // Bytes that were neither an echo nor a reply: something answered, but not understood.
    m_garbled = m_garbled || m_scanner->pending() > 0;
    // The module may still be answering: its answer must not meet the next request.
    const qint64 quietUntil = now + static_cast<qint64>(m_timing.timeout.count());
    if (m_attempts <= m_timing.retries) {
        m_waitUntilMs = quietUntil;
        return;
    }
    m_quietUntilMs = quietUntil;
    if (m_rejection != ReplyScanner::Rejection::None)
        finish(Status::NotTheReply);
    else
        finish(m_garbled ? Status::BadReply : Status::NoAnswer);
}

void Exchange::finish(Status status, const QByteArray &reply)
{
    m_status = status;
    m_reply = reply;
    if (status != Status::Pending)
        m_waitUntilMs = -1;
}
