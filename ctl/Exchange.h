// One request and its reply on an open port: kx20ctl's request/response engine. It writes the
// request, gathers what comes back on every poll and ends the attempt at the reply's expected
// length, at the end-of-frame silence (a reply of another length with a good CRC), or at the
// response time-out. A reply is not the end: a second module at the same station address answers
// the same request a little later, so the engine listens on to the end of the reply's own window
// (the response time-out) and a second answer from the station asked there makes the outcome
// SeveralModules instead of a value. Which bytes can be the reply is ReplyScanner's timing rule,
// so the caller
// polls often (every millisecond or two) while a request is outstanding. After an attempt without
// a reply the module may still answer: the next request (a retry, or the caller's next exchange
// through quietUntilMs) waits one more response time-out, reading and dropping what comes, before
// it is written. Never blocks: the caller polls it (at least by nextPollMs); the clock is injected.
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
    // When not -1, the tick at which the listening for a second module after an answer ends at
    // the latest: a log's next reading is due then, and its interval is the operator's.
    qint64 listenUntilMs = -1;
};

class Exchange
{
public:
    enum class Status {
        Pending,
        Reply, // a normal reply; reply() holds it
        ExceptionReply, // the module refused; reply() holds it, exceptionCode() its code
        NoAnswer, // nothing came in any attempt
        BadReply, // bytes came, but never a frame with a good CRC
        NotTheReply, // a frame with a good CRC came that is no reply to this request: rejection()
        SeveralModules, // after the reply, another answer from the station asked: reply() and
                        // secondReply() hold both
        PortLost, // the device went away
        WriteFailed,
    };

    Exchange(Sio &sio, const TickCounter &clock, int port, const CtlLine &line,
             const ExchangeTiming &timing);

    // Sets aside what the port holds from before and writes the request (a complete frame); with
    // quietUntilMs still ahead (an earlier exchange's quietUntilMs) it first reads and drops what
    // comes until then.
    void start(const QByteArray &request, qint64 quietUntilMs = 0);
    // Reads what has arrived and moves on; true once the exchange is over.
    bool poll();
    bool finished() const { return m_status != Status::Pending; }
    // The tick by which the next poll is due (the end of a wait); polling earlier is harmless.
    qint64 nextPollMs() const;

    Status status() const { return m_status; }
    const QByteArray &reply() const { return m_reply; }
    int exceptionCode() const;
    int attempts() const { return m_attempts; }
    // The tick at which the reply was taken; -1 before. The exchange itself ends later, at the end
    // of the reply's window.
    qint64 replyAtMs() const { return m_replyAtMs; }
    // SeveralModules: the further answer that came after reply().
    const QByteArray &secondReply() const { return m_second; }
    // Whether an echo of the request was set aside in the last attempt.
    bool echoSeen() const { return m_echoSeen; }
    // NotTheReply: why the frame was not taken, and the frame.
    ReplyScanner::Rejection rejection() const { return m_rejection; }
    const QByteArray &rejectedFrame() const { return m_rejectedFrame; }
    // Every byte received in the attempt the outcome is about (echoes included).
    const QByteArray &received() const { return m_received; }
    // After an exchange that ended without a reply, the tick until which an answer it gave up on
    // may still arrive; 0 when nothing is outstanding.
    qint64 quietUntilMs() const { return m_quietUntilMs; }

private:
    void writeAttempt();
    bool read(qint64 now, bool keep);
    void endAttempt(qint64 now);
    void finish(Status status, const QByteArray &reply = QByteArray());
    void taken(const QByteArray &reply, qint64 now);
    bool listen(qint64 now);
    // Where the listening after the answer ends: the reply's window, or the caller's cut-off.
    qint64 listenEndMs() const;

    Sio &m_sio;
    const TickCounter &m_clock;
    int m_port;
    CtlLine m_line;
    ExchangeTiming m_timing;

    QByteArray m_request;
    std::optional<ReplyScanner> m_scanner;
    Status m_status = Status::Pending;
    QByteArray m_reply;
    qint64 m_replyAtMs = -1;
    QByteArray m_second;
    int m_attempts = 0;
    bool m_garbled = false;
    bool m_echoSeen = false;
    ReplyScanner::Rejection m_rejection = ReplyScanner::Rejection::None;
    QByteArray m_rejectedFrame;
    QByteArray m_received;
    qint64 m_quietUntilMs = 0;
    // Per attempt, in ticks of m_clock.
    qint64 m_waitUntilMs = -1; // while ahead: no request is out, what comes is dropped
    qint64 m_deadlineMs = 0;
    qint64 m_lastByteMs = 0;
    bool m_bytesSinceSilence = false;
    qint64 m_sentMs = 0;
    qint64 m_lastReadMs = 0; // the latest read of the attempt
    qint64 m_arrivedAfterMs = 0; // the read before the one that brought the latest bytes
    bool m_firstMayBeEcho = false; // the copy taken may be the adapter's echo read late
};
