/*
 * Finds the reply to one Modbus request among bytes an engine feeds in, and judges or cuts blocks
 * gathered as one whole. For each attempt, begin resets the buffers and append stores each byte
 * with the latest moment it can have arrived. takeByLength, takeBySilence and rejection then scan
 * from m_pos, the first byte not yet consumed. Both take calls first remove copies of the request
 * that were complete too early to be a reply. Judge, Fit, Misfit, Split and ShowsEcho are static
 * and use no timing.
 */
#include "ReplyScanner.h"

#include "ModFrame.h"

namespace {
using ModFrame::ExceptionBit;
using ModFrame::MaxReadRegisters;
using ModFrame::ReadHolding;
using ModFrame::WriteMultiple;
using ModFrame::WriteSingle;
// Address, function and the CRC: nothing shorter is a frame.
constexpr int MinFrame = 4;

quint8 byteAt(const QByteArray &a, int i)
{
    return static_cast<quint8>(a.at(i));
}

// The length of a frame with a good CRC that starts at k of block, or 0. Only the lengths a frame
// there can have are tried (random bytes pass a CRC at some length): the request's own copy, an
// exception, a read's answer by its byte count, a write's answer, another master's request.
int FrameAt(const QByteArray &request, const QByteArray &block, int k)
{
    const int n = static_cast<int>(block.size());
    if (k + MinFrame > n)
        return 0;
    int lengths[3] = { 0, 0, 0 };
    if (!request.isEmpty() && block.mid(k, request.size()) == request)
        lengths[0] = static_cast<int>(request.size());
    const quint8 f = byteAt(block, k + 1);
    if (f & ExceptionBit) {
        lengths[1] = ReplyScanner::ExceptionLength;
    } else if (f == ReadHolding) {
        // A read answer's byte count sits at k + 2, so a count of 4 gives 5 + 4 = 9 bytes; 8 is
        // the length of another master's read request.
        lengths[1] = 5 + byteAt(block, k + 2);
        lengths[2] = 8;
    } else if (f == WriteSingle || f == WriteMultiple) {
        lengths[1] = 8;
        // A write-multiple request carries its byte count at k + 6, read only when that byte is in
        // the block: 9 + count bytes.
        if (f == WriteMultiple && k + 6 < n)
            lengths[2] = 9 + byteAt(block, k + 6);
    }
    for (const int len : lengths) {
        if (len >= MinFrame && k + len <= n && ModFrame::CheckCRC(block.mid(k, len), len))
            return len;
    }
    return 0;
}
} // namespace

// m_request is declared before m_expected and m_copyIsReply, so both are derived from the moved-in
// request, not from the moved-from argument.
ReplyScanner::ReplyScanner(QByteArray request)
    : m_request(std::move(request)), m_expected(ExpectedLength(m_request)),
      m_copyIsReply(ReplyCopiesRequest(m_request))
{
    m_timing.requestLength = static_cast<int>(m_request.size());
}

int ReplyScanner::ExpectedLength(const QByteArray &request)
{
    if (request.size() < 8)
        return 0;
    switch (byteAt(request, 1)) {
    case ReadHolding: {
        // The register count is big-endian in bytes 4 and 5: 10 registers give 5 + 20 = 25 bytes,
        // while 0 or more than 125 gives 0.
        const int count = byteAt(request, 4) * 256 + byteAt(request, 5);
        return count >= 1 && count <= MaxReadRegisters ? 5 + 2 * count : 0;
    }
    case WriteSingle:
    case WriteMultiple:
        return 8;
    default:
        return 0;
    }
}

bool ReplyScanner::ReplyCopiesRequest(const QByteArray &request)
{
    return request.size() == 8 && byteAt(request, 1) == WriteSingle;
}

ReplyScanner::Rejection ReplyScanner::Misfit(const QByteArray &request, const QByteArray &reply)
{
    const int expected = ExpectedLength(request);
    if (reply.size() < MinFrame || (byteAt(reply, 1) & ExceptionBit))
        return Rejection::None;
    if (reply.size() != expected)
        return Rejection::WrongLength;
    // Only a read reply carries a byte count, and it must be twice the register count, expected -
    // 5.
    if (byteAt(request, 1) == ReadHolding && byteAt(reply, 2) != expected - 5)
        return Rejection::WrongByteCount;
    return Rejection::None;
}

ReplyScanner::Rejection ReplyScanner::Fit(const QByteArray &request, const QByteArray &frame)
{
    // A request of fewer than 2 bytes has no station or function to compare, so any frame fits.
    if (request.size() < 2 || frame.size() < MinFrame)
        return Rejection::None;
    const quint8 station = byteAt(request, 0);
    if (station != 0 && byteAt(frame, 0) != station)
        return Rejection::OtherStation;
    // The exception bit is masked off, so 0x83 compares equal to a request's 0x03.
    if ((byteAt(frame, 1) & ~ExceptionBit) != byteAt(request, 1))
        return Rejection::OtherFunction;
    if (byteAt(frame, 1) & ExceptionBit)
        return frame.size() == ExceptionLength ? Rejection::None : Rejection::WrongLength;
    return Misfit(request, frame);
}

ReplyScanner::Verdict ReplyScanner::Judge(const QByteArray &request, const QByteArray &gathered,
                                          bool lineEchoes)
{
    using Kind = Verdict::Kind;
    Verdict v;
    v.frame = gathered;
    if (!request.isEmpty() && gathered.startsWith(request)) {
        const QByteArray rest = gathered.mid(request.size());
        // A lone copy of a 06 request on a line not known to echo falls through and is judged
        // below as the reply itself.
        if (rest.isEmpty() && (lineEchoes || !ReplyCopiesRequest(request))) {
            v.kind = Kind::EchoOnly;
            v.echo = request;
            v.frame.clear();
            return v;
        }
        // The copy is set aside only when the rest has a good CRC; otherwise the whole gathered
        // block is judged as one frame.
        if (ModFrame::CheckCRC(rest, static_cast<int>(rest.size()))) {
            v.echo = request;
            v.frame = rest;
        }
    }
    if (!ModFrame::CheckCRC(v.frame, static_cast<int>(v.frame.size())))
        return v;
    v.why = Fit(request, v.frame);
    v.kind = v.why == Rejection::None ? Kind::Taken : Kind::Rejected;
    return v;
}

void ReplyScanner::begin(qint64 sentMs, const CtlLine &line)
{
    m_timing.sentUs = sentMs * 1000;
    m_timing.line = line;
    m_buf.clear();
    m_atUs.clear();
    m_received.clear();
    m_pos = 0;
    m_echoSeen = false;
}

void ReplyScanner::append(const QByteArray &bytes, qint64 nowMs)
{
    // The tick is whole milliseconds: the bytes were there by its end.
    const qint64 lastUs = nowMs * 1000 + 999;
    const qint64 charUs = m_timing.line.charsUs(1);
    const int n = static_cast<int>(bytes.size());
    for (int i = 0; i < n; ++i)
        m_atUs.append(lastUs - (n - 1 - i) * charUs);
    m_buf += bytes;
    m_received += bytes;
    // The oldest bytes go together with their times, so m_atUs stays aligned with m_buf, and m_pos
    // moves back by the same count but not below 0.
    const int excess = static_cast<int>(m_buf.size()) - MaxGathered;
    if (excess > 0) {
        m_buf.remove(0, excess);
        m_atUs.remove(0, excess);
        m_pos = qMax(0, m_pos - excess);
    }
    if (m_received.size() > MaxGathered)
        m_received.remove(0, m_received.size() - MaxGathered);
}

bool ReplyScanner::matchesStation(int k) const
{
    // A request to station 0 is answered under the module's own address.
    const quint8 station = byteAt(m_request, 0);
    return station == 0 || byteAt(m_buf, k) == station;
}

bool ReplyScanner::crcOk(int k, int len) const
{
    return ModFrame::CheckCRC(m_buf.mid(k, len), len);
}

void ReplyScanner::setAsideEchoes()
{
    const int n = static_cast<int>(m_request.size());
    int k = m_pos;
    // After a removal k stays put, because the following bytes have moved into its place. A copy
    // in time is left, since it may be a 06 reply, and the search resumes one byte on.
    while ((k = static_cast<int>(m_buf.indexOf(m_request, k))) >= 0) {
        if (inTime(k, n)) {
            ++k;
            continue;
        }
        m_buf.remove(k, n);
        m_atUs.remove(k, n);
        m_echoSeen = true;
    }
}

std::optional<QByteArray> ReplyScanner::takeByLength()
{
    setAsideEchoes();
    const quint8 function = byteAt(m_request, 1);
    const int size = static_cast<int>(m_buf.size());
    // Every start from m_pos is tried, so noise in front of the reply is skipped; m_pos then jumps
    // past the reply, noise included.
    for (int k = m_pos; k + MinFrame <= size; ++k) {
        if (!matchesStation(k))
            continue;
        const quint8 f = byteAt(m_buf, k + 1);
        int len = 0;
        if (f == (function | ExceptionBit))
            len = ExceptionLength;
        else if (f == function)
            len = m_expected;
        // len is 0 when the function is neither the one asked nor its exception form, or when
        // ExpectedLength knew no length.
        if (len == 0 || k + len > size || !crcOk(k, len) || !inTime(k, len))
            continue;
        const QByteArray reply = m_buf.mid(k, len);
        // A copy in time is the answer only to a write answered with a copy of itself.
        if (!m_copyIsReply && reply == m_request)
            continue;
        m_pos = k + len;
        return reply;
    }
    return std::nullopt;
}

std::optional<QByteArray> ReplyScanner::takeBySilence()
{
    setAsideEchoes();
    const quint8 function = byteAt(m_request, 1) & ~ExceptionBit;
    const int size = static_cast<int>(m_buf.size());
    for (int k = m_pos; k + MinFrame <= size; ++k) {
        if (!matchesStation(k) || (byteAt(m_buf, k + 1) & ~ExceptionBit) != function)
            continue;
        // Here the frame must run to the end of the buffer: its length is whatever follows k.
        const int len = size - k;
        // A copy of the request is never taken here, even for a 06 write; only takeByLength
        // accepts that.
        if (crcOk(k, len) && inTime(k, len) && m_buf.mid(k) != m_request) {
            const QByteArray reply = m_buf.mid(k);
            m_pos = size;
            return reply;
        }
    }
    return std::nullopt;
}

ReplyScanner::Rejection ReplyScanner::rejection(QByteArray *frame) const
{
    const int size = static_cast<int>(m_buf.size());
    for (int k = m_pos; k + MinFrame <= size; ++k) {
        // Only the lengths a frame here could have: random noise passes a CRC at some length.
        for (const int len : { ExceptionLength, m_expected, 8, size - k }) {
            if (len < MinFrame || k + len > size || !crcOk(k, len))
                continue;
            const QByteArray f = m_buf.mid(k, len);
            if (f == m_request)
                continue;
            if (frame)
                *frame = f;
            const Rejection why = Fit(m_request, f);
            // Another station or function is reported before timing is looked at. A frame that
            // fits and is in time is passed over whatever its length, and the search goes on.
            if (why == Rejection::OtherStation || why == Rejection::OtherFunction)
                return why;
            if (!inTime(k, len))
                return Rejection::TooEarly;
        }
    }
    return Rejection::None;
}

QList<ReplyScanner::Part> ReplyScanner::Split(const QByteArray &request, const QByteArray &block)
{
    QList<Part> parts;
    const int n = static_cast<int>(block.size());
    int noise = 0;
    for (int k = 0; k < n;) {
        const int len = FrameAt(request, block, k);
        if (len == 0) {
            ++k;
            continue;
        }
        // noise marks where the bytes after the last frame begin: 2 noise bytes followed by an
        // 8-byte frame give a 2-byte part and then a frame part.
        if (k > noise)
            parts.append({ block.mid(noise, k - noise), false });
        parts.append({ block.mid(k, len), true });
        k += len;
        noise = k;
    }
    if (noise < n)
        parts.append({ block.mid(noise), false });
    return parts;
}

bool ReplyScanner::ShowsEcho(const QByteArray &request, const QByteArray &after)
{
    if (after.size() < MinFrame || after == request)
        return false;
    return byteAt(request, 0) == 0 || byteAt(after, 0) == byteAt(request, 0);
}
