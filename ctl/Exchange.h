// One request and its reply on an open port: kx20ctl's request/response engine. It writes the
// request, gathers what comes back on every poll and ends the attempt at the reply's expected
// length, at the end-of-frame silence (a reply of another length with a good CRC), or at the
// response time-out, after which it writes the request again while retries are left. Never
// blocks: the caller polls it (at least by nextPollMs) and the clock is injected.
#pragma once

#include "LineTiming.h"
#include "ReplyScanner.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

class Sio;
class TickCounter;

struct ExchangeTiming
{
    // From the request's end on the wire to the end of the whole reply.
    std::chrono::milliseconds timeout{ 500 };
    // Further attempts after one without a usable reply.
    int retries = 1;
};

class Exchange
{
public:
    enum class Status {
        Pending,
        Reply, // a normal reply; reply() holds it
        ExceptionReply, // the module refused; reply() holds it, exceptionCode() its code
        NoAnswer, // nothing came in any attempt
        BadReply, // bytes came, but never a reply with a good CRC
        PortLost, // the device went away
        WriteFailed,
    };

    Exchange(Sio &sio, const TickCounter &clock, int port, const CtlLine &line,
             const ExchangeTiming &timing);

    // Sets aside what the port holds from before, writes the request (a complete frame).
    void start(const QByteArray &request);
    // Reads what has arrived and moves on; true once the exchange is over.
    bool poll();
    bool finished() const { return m_status != Status::Pending; }
    // The tick by which the next poll is due (the end of a wait); polling earlier is harmless.
    qint64 nextPollMs() const;

    Status status() const { return m_status; }
    const QByteArray &reply() const { return m_reply; }
    int exceptionCode() const;
    int attempts() const { return m_attempts; }
    // Whether an echo of the request was set aside in the last attempt.
    bool echoSeen() const { return m_echoSeen; }

private:
    void writeAttempt();
    void drain();
    void endAttempt();
    void finish(Status status, const QByteArray &reply = QByteArray());

    Sio &m_sio;
    const TickCounter &m_clock;
    int m_port;
    CtlLine m_line;
    ExchangeTiming m_timing;

    QByteArray m_request;
    std::optional<ReplyScanner> m_scanner;
    Status m_status = Status::Pending;
    QByteArray m_reply;
    int m_attempts = 0;
    bool m_garbled = false;
    bool m_echoSeen = false;
    // Per attempt, in ticks of m_clock.
    qint64 m_earliestReplyMs = 0; // before this no reply can be complete: a copy then is an echo
    qint64 m_deadlineMs = 0;
    qint64 m_lastByteMs = 0;
    bool m_bytesSinceSilence = false;
    std::optional<QByteArray> m_earlyCopy; // a copy taken for an echo, the reply if nothing else
};
