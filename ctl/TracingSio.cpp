#include "TracingSio.h"

#include "RunContext.h"
#include "Writer.h"

namespace Ctl {

namespace {
// Quiet this long after the last byte read: the piece is shown.
constexpr qint64 QuietMs = 5;
} // namespace

TracingSio::TracingSio(Sio &inner, Clock &clock, Writer &out)
    : m_inner(inner), m_clock(clock), m_out(out)
{ }

TracingSio::~TracingSio()
{
    for (const int port : m_received.keys())
        showReceived(port);
}

QString TracingSio::stamp(int port) const
{
    // Several ports at once (a search) are told apart by their number.
    const QString time = m_clock.wallTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    return m_received.size() > 1 ? QStringLiteral("%1 [%2]").arg(time).arg(port) : time;
}

void TracingSio::showReceived(int port)
{
    auto it = m_received.find(port);
    if (it == m_received.end() || it->bytes.isEmpty())
        return;
    m_out.frame(false, it->bytes, it->stamp);
    it->bytes.clear();
}

int TracingSio::sio_close(int port)
{
    showReceived(port);
    return m_inner.sio_close(port);
}

int TracingSio::sio_read(int port, char *buf, int len)
{
    const int n = m_inner.sio_read(port, buf, len);
    const qint64 now = m_clock.GetTickCount();
    Pending &p = m_received[port];
    if (n > 0) {
        if (p.bytes.isEmpty())
            p.stamp = stamp(port);
        p.bytes.append(buf, n);
        p.lastMs = now;
    } else if (!p.bytes.isEmpty() && now - p.lastMs >= QuietMs) {
        showReceived(port);
    }
    return n;
}

int TracingSio::sio_write(int port, const char *buf, int len)
{
    showReceived(port);
    m_received[port]; // a port written to counts among those told apart
    m_out.frame(true, QByteArray(buf, len), stamp(port));
    return m_inner.sio_write(port, buf, len);
}

} // namespace Ctl
