// Finds the reply to one Modbus request in the bytes gathered since the request was written.
// A reply ends when its expected length has arrived (known from the request's function code and
// register count; 5 bytes for an exception reply) with a good CRC, wherever it starts: bytes of
// line noise before it are skipped. An exact leading copy of the request (an RS-485 adapter's
// echo) is set aside. When the bytes stop for the line's end-of-frame silence, a frame with a good
// CRC but another length is taken as the reply too. Nothing is read here; the engines feed it.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

class ReplyScanner
{
public:
    // Gathered bytes beyond this are line noise: the oldest go first.
    static constexpr int MaxGathered = 512;
    static constexpr int ExceptionLength = 5;

    explicit ReplyScanner(QByteArray request);

    // The length of the normal reply to request: 03 five bytes and two per register, 06 and 16
    // eight; 0 when the function is none of these.
    static int ExpectedLength(const QByteArray &request);
    // True when the normal reply is a copy of the request (06), so a copy may be either.
    static bool ReplyCopiesRequest(const QByteArray &request);

    void append(const QByteArray &bytes);
    void clear();
    bool empty() const { return m_buf.isEmpty(); }
    // Bytes gathered and not yet set aside or taken.
    int pending() const { return static_cast<int>(m_buf.size()) - m_pos; }
    bool echoSeen() const { return m_echoSeen; }
    // True when the unconsumed bytes are exactly one copy of the request.
    bool copyAlone() const
    {
        return pending() == m_request.size() && m_buf.mid(m_pos) == m_request;
    }

    // The reply, once its whole expected length is there. copyIsReply says what a copy of a
    // request whose reply copies it is: the reply (true) or an echo to set aside (false).
    std::optional<QByteArray> takeByLength(bool copyIsReply);
    // After the end-of-frame silence: a frame from the station with a good CRC, of any length.
    std::optional<QByteArray> takeBySilence();

private:
    bool matchesStation(int k) const;
    bool crcOk(int k, int len) const;
    void setAsideLeadingCopy(bool copyIsReply);

    QByteArray m_request;
    int m_expected;
    bool m_copyMayBeReply;
    QByteArray m_buf;
    int m_pos = 0; // bytes before it have been set aside
    bool m_echoSeen = false;
};
