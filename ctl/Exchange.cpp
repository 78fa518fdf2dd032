#include "Exchange.h"

#include "Global.h"
#include "Sio.h"
#include "TickCounter.h"

#include <algorithm>

namespace {
constexpr int ReadChunk = 256;
} // namespace

Exchange::Exchange(Sio &sio, const TickCounter &clock, int port, const CtlLine &line,
                   const ExchangeTiming &timing)
    : m_sio(sio), m_clock(clock), m_port(port), m_line(line), m_timing(timing)
{ }

void Exchange::start(const QByteArray &request)
{
    m_request = request;
    m_scanner.emplace(request);
    m_status = Status::Pending;
    m_attempts = 0;
    m_garbled = false;
    m_echoSeen = false;
    drain();
    if (m_status == Status::Pending)
        writeAttempt();
}

void Exchange::drain()
{
    char buf[ReadChunk];
    int n;
    while ((n = m_sio.sio_read(m_port, buf, ReadChunk)) > 0) { }
    if (n == SioPortLost)
        finish(Status::PortLost);
}

void Exchange::writeAttempt()
{
    ++m_attempts;
    m_scanner->clear();
    m_earlyCopy.reset();
    m_echoSeen = false;
    m_bytesSinceSilence = false;
    const qint64 sentMs = m_clock.GetTickCount();
    const int len = static_cast<int>(m_request.size());
    if (m_sio.sio_write(m_port, m_request.constData(), len) != len) {
        finish(Status::WriteFailed);
        return;
    }
    // Counted from before the write: the request leaves the port as the write returns.
    const int expected = qMax(ReplyScanner::ExpectedLength(m_request), 8);
    const qint64 requestUs = m_line.charsUs(len);
    m_earliestReplyMs = sentMs + (requestUs + m_line.silenceUs() + m_line.charsUs(expected)) / 1000;
    m_deadlineMs = sentMs + CeilMs(requestUs + m_line.charsUs(expected))
        + static_cast<qint64>(m_timing.timeout.count());
}

qint64 Exchange::nextPollMs() const
{
    if (finished())
        return m_clock.GetTickCount();
    qint64 next = m_deadlineMs;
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
    char buf[ReadChunk];
    int n;
    bool got = false;
    while ((n = m_sio.sio_read(m_port, buf, ReadChunk)) > 0) {
        m_scanner->append(QByteArray(buf, n));
        got = true;
    }
    if (n == SioPortLost) {
        finish(Status::PortLost);
        return true;
    }
    if (got) {
        m_lastByteMs = now;
        m_bytesSinceSilence = true;
    }

    // A copy complete before the module could have answered is the adapter's echo.
    const bool copyIsReply = now >= m_earliestReplyMs;
    if (!copyIsReply && ReplyScanner::ReplyCopiesRequest(m_request) && m_scanner->copyAlone())
        m_earlyCopy = m_request;
    if (std::optional<QByteArray> reply = m_scanner->takeByLength(copyIsReply)) {
        finish((static_cast<quint8>(reply->at(1)) & 0x80) ? Status::ExceptionReply : Status::Reply,
               *reply);
        return true;
    }
    m_echoSeen = m_echoSeen || m_scanner->echoSeen();

    if (m_bytesSinceSilence && now - m_lastByteMs >= CeilMs(m_line.silenceUs())) {
        m_bytesSinceSilence = false;
        if (std::optional<QByteArray> reply = m_scanner->takeBySilence()) {
            finish((static_cast<quint8>(reply->at(1)) & 0x80) ? Status::ExceptionReply
                                                              : Status::Reply,
                   *reply);
            return true;
        }
    }

    if (now >= m_deadlineMs)
        endAttempt();
    return finished();
}

void Exchange::endAttempt()
{
    // The module's own copy of a write, which came as fast as an echo would and alone.
    if (m_earlyCopy) {
        finish(Status::Reply, *m_earlyCopy);
        return;
    }
    // Bytes that were neither an echo nor a reply: something answered, but not understood.
    m_garbled = m_garbled || m_scanner->pending() > 0;
    if (m_attempts <= m_timing.retries) {
        drain();
        if (!finished())
            writeAttempt();
        return;
    }
    finish(m_garbled ? Status::BadReply : Status::NoAnswer);
}

void Exchange::finish(Status status, const QByteArray &reply)
{
    m_status = status;
    m_reply = reply;
}
