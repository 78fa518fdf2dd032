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
} // namespace

ReplyScanner::ReplyScanner(QByteArray request)
    : m_request(std::move(request)), m_expected(ExpectedLength(m_request)),
      m_copyMayBeReply(ReplyCopiesRequest(m_request))
{ }

int ReplyScanner::ExpectedLength(const QByteArray &request)
{
    if (request.size() < 8)
        return 0;
    switch (byteAt(request, 1)) {
    case ReadHolding: {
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

void ReplyScanner::append(const QByteArray &bytes)
{
    m_buf += bytes;
    const int excess = static_cast<int>(m_buf.size()) - MaxGathered;
    if (excess > 0) {
        m_buf.remove(0, excess);
        m_pos = qMax(0, m_pos - excess);
    }
}

void ReplyScanner::clear()
{
    m_buf.clear();
    m_pos = 0;
    m_echoSeen = false;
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

void ReplyScanner::setAsideLeadingCopy(bool copyIsReply)
{
    const int n = static_cast<int>(m_request.size());
    while (pending() >= n && m_buf.mid(m_pos, n) == m_request) {
        // A copy of a write that the module answers with a copy is only an echo when more
        // follows it or when it came too early to be the module's answer.
        if (m_copyMayBeReply && (copyIsReply || m_echoSeen) && pending() == n)
            return;
        m_pos += n;
        m_echoSeen = true;
    }
}

std::optional<QByteArray> ReplyScanner::takeByLength(bool copyIsReply)
{
    setAsideLeadingCopy(copyIsReply);
    // The adapter echoes once: a copy after an echo is the module's.
    copyIsReply = copyIsReply || m_echoSeen;
    const quint8 function = byteAt(m_request, 1);
    const int size = static_cast<int>(m_buf.size());
    for (int k = m_pos; k + MinFrame <= size; ++k) {
        if (!matchesStation(k))
            continue;
        const quint8 f = byteAt(m_buf, k + 1);
        int len = 0;
        if (f == (function | ExceptionBit))
            len = ExceptionLength;
        else if (f == function)
            len = m_expected;
        if (len == 0 || k + len > size || !crcOk(k, len))
            continue;
        // A copy of the request left in place by setAsideLeadingCopy is the reply only when
        // nothing follows it; further on, a copy among noise is an echo too.
        if (m_copyMayBeReply && m_buf.mid(k, len) == m_request && (!copyIsReply || k + len < size))
            continue;
        const QByteArray reply = m_buf.mid(k, len);
        m_pos = k + len;
        return reply;
    }
    return std::nullopt;
}

std::optional<QByteArray> ReplyScanner::takeBySilence()
{
    const quint8 function = byteAt(m_request, 1) & ~ExceptionBit;
    const int size = static_cast<int>(m_buf.size());
    for (int k = m_pos; k + MinFrame <= size; ++k) {
        if (!matchesStation(k) || (byteAt(m_buf, k + 1) & ~ExceptionBit) != function)
            continue;
        if (crcOk(k, size - k)) {
            const QByteArray reply = m_buf.mid(k);
            m_pos = size;
            return reply;
        }
    }
    return std::nullopt;
}
