// Finds the reply to one Modbus request in the bytes gathered since the request was written, and
// judges each candidate by its time on the line. A reply ends when its expected length has arrived
// (known from the request's function code and register count; 5 bytes for an exception reply) with
// a good CRC, wherever it starts: bytes of line noise before it are skipped. When the bytes stop
// for the line's end-of-frame silence, a frame with a good CRC but another length is taken too.
//
// The timing rule (ReplyTiming): no answer can be complete before the request has left the wire,
// the module has kept 3.5 characters of silence and the answer itself has crossed the wire. A copy
// of the request complete before that is the adapter's echo, wherever it lies among the bytes, and
// is set aside; any other frame complete before that began before the module could answer (a late
// answer to an earlier request) and is not the reply. For a write whose answer is a copy of itself
// (06), the copy that arrives in time is the answer, so with an echoing adapter the write is done
// only when a second copy follows the echo. Nothing is read here; the engines feed it.
//
// Judge is the same rule for a caller that cannot time the bytes and judges what it gathered as
// one whole (the window, whose link cuts frames by its own silence): it keeps its own timing.
#pragma once

#include "LineTiming.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <optional>

// When a frame can be the answer to a request written at a given moment.
struct ReplyTiming
{
    qint64 sentUs = 0; // the write's start: no byte of the request was on the wire before it
    CtlLine line;
    int requestLength = 8;

    // From the request's end on the wire: the module's silence of 3.5 characters and the answer's
    // own time on the wire. No answer of length bytes is complete sooner.
    static qint64 AnswerUs(const CtlLine &line, int length)
    {
        return line.silenceUs() + line.charsUs(length);
    }
    // The earliest moment a frame of length bytes can be complete as an answer.
    qint64 earliestEndUs(int length) const
    {
        return sentUs + line.charsUs(requestLength) + AnswerUs(line, length);
    }
    // A frame whose last byte had arrived by lastUs is in time to be an answer.
    bool inTime(qint64 lastUs, int length) const { return lastUs >= earliestEndUs(length); }
};

class ReplyScanner
{
public:
    // Gathered bytes beyond this are line noise: the oldest go first.
    static constexpr int MaxGathered = 512;
    static constexpr int ExceptionLength = 5;

    // Why a frame with a good CRC was not taken as the reply.
    enum class Rejection {
        None,
        OtherStation, // from another station than the one asked
        OtherFunction, // from the station asked, with another function code
        TooEarly, // complete before the module could have answered this request
        WrongLength, // from the station asked with the function asked, of another length
        WrongByteCount, // a read reply whose byte count does not match its registers
    };

    // What gathered bytes, taken as one whole, hold for a request (Judge).
    struct Verdict
    {
        enum class Kind {
            Taken, // frame is the reply
            NoFrame, // no frame with a good CRC: noise, a cut frame, two frames run together
            EchoOnly, // only the adapter's copy of the request
            Rejected, // frame has a good CRC but is no reply to the request: why says so
        };
        Kind kind = Kind::NoFrame;
        QByteArray echo; // the copy of the request set aside in front of frame, if any
        QByteArray frame; // the bytes judged after the echo
        Rejection why = Rejection::None;
    };

    explicit ReplyScanner(QByteArray request);

    // The length of the normal reply to request: 03 five bytes and two per register, 06 and 16
    // eight; 0 when the function is none of these.
    static int ExpectedLength(const QByteArray &request);
    // True when the normal reply is a copy of the request (06), so a copy may be either.
    static bool ReplyCopiesRequest(const QByteArray &request);
    // Whether a normal reply taken for request has the length and byte count it asked for: None,
    // WrongLength or WrongByteCount.
    static Rejection Misfit(const QByteArray &request, const QByteArray &reply);
    // Whether frame, with a good CRC, is the reply to request: from the station asked (any, for
    // station 0), with the function asked or its exception form, of the length asked.
    static Rejection Fit(const QByteArray &request, const QByteArray &frame);
    // gathered as one whole: a copy of the request in front of a good frame is the adapter's echo,
    // set aside; a lone copy is the echo too, unless the reply is a copy of the request (06): then
    // it is the echo only on a line known to echo (lineEchoes). An empty request (none sent yet)
    // takes any frame with a good CRC.
    static Verdict Judge(const QByteArray &request, const QByteArray &gathered, bool lineEchoes);

    // A piece of a block Judge found no one frame in: a frame with a good CRC, or the bytes
    // between frames.
    struct Part
    {
        QByteArray bytes;
        bool frame = false;
    };
    // The block cut into the frames it holds and the bytes between them, in order (two answers run
    // together, a late answer in front of one, noise around them). At each place only the lengths
    // a frame can have there are tried, since random bytes pass a CRC at some length.
    static QList<Part> Split(const QByteArray &request, const QByteArray &block);
    // The frame after a copy of request shows that the copy was an adapter's echo: no module
    // answers a read with a copy of it, and a write's answer that differs from the request, from
    // the station asked, is no second copy of it. Two answers of a module (two writes that
    // crossed) are copies both, and teach nothing.
    static bool ShowsEcho(const QByteArray &request, const QByteArray &after);

    // A new attempt: the request was written at sentMs on the engine's clock at line's settings.
    void begin(qint64 sentMs, const CtlLine &line);
    // Bytes read at nowMs. They arrived by then, and on a serial line each one at least a
    // character's time before the one after it: the arrival bounds the timing rule uses.
    void append(const QByteArray &bytes, qint64 nowMs);
    // Bytes gathered and not yet set aside or taken.
    int pending() const { return static_cast<int>(m_buf.size()) - m_pos; }
    bool echoSeen() const { return m_echoSeen; }
    // Every byte read in this attempt, echoes included (the oldest dropped beyond MaxGathered).
    const QByteArray &received() const { return m_received; }

    // The reply, once its whole expected length is there.
    std::optional<QByteArray> takeByLength();
    // After the end-of-frame silence: a frame from the station with a good CRC, of any length.
    std::optional<QByteArray> takeBySilence();
    // The first frame with a good CRC among the bytes left that is not the reply, and why.
    Rejection rejection(QByteArray *frame = nullptr) const;

private:
    bool matchesStation(int k) const;
    bool crcOk(int k, int len) const;
    bool inTime(int k, int len) const { return m_timing.inTime(m_atUs.at(k + len - 1), len); }
    void setAsideEchoes();

    QByteArray m_request;
    int m_expected;
    bool m_copyIsReply;
    ReplyTiming m_timing;
    QByteArray m_buf;
    QList<qint64> m_atUs; // for each byte of m_buf, the latest moment it can have arrived
    QByteArray m_received;
    int m_pos = 0; // bytes before it have been set aside
    bool m_echoSeen = false;
};
