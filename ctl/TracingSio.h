// --verbose: the serial library as it is, with every frame written and every reply read shown on
// standard error with its time, as the window's traffic monitor shows them. Bytes read in pieces
// are shown as one line once the line has been quiet for a moment or the next request goes out.
#pragma once

#include "Sio.h"

#include <QByteArray>
#include <QMap>
#include <QString>

class TickCounter;

namespace Ctl {

class Clock;
class Writer;

class TracingSio final : public Sio
{
public:
    TracingSio(Sio &inner, Clock &clock, Writer &out);
    ~TracingSio() override;

    int sio_open(int port) override { return m_inner.sio_open(port); }
    int sio_close(int port) override;
    int sio_ioctl(int port, int baud, int mode) override
    {
        return m_inner.sio_ioctl(port, baud, mode);
    }
    int sio_flowctrl(int port, int mode) override { return m_inner.sio_flowctrl(port, mode); }
    int sio_DTR(int port, int mode) override { return m_inner.sio_DTR(port, mode); }
    int sio_RTS(int port, int mode) override { return m_inner.sio_RTS(port, mode); }
    long sio_getbaud(int port) override { return m_inner.sio_getbaud(port); }
    int sio_read(int port, char *buf, int len) override;
    int sio_write(int port, const char *buf, int len) override;
    qint64 sio_droppedBytes(int port) const override { return m_inner.sio_droppedBytes(port); }
    int sio_SetWriteTimeouts(int port, quint32 total) override
    {
        return m_inner.sio_SetWriteTimeouts(port, total);
    }
    int sio_GetWriteTimeouts(int port, quint32 &total) override
    {
        return m_inner.sio_GetWriteTimeouts(port, total);
    }
    SioOpenError sio_openError(int port) const override { return m_inner.sio_openError(port); }
    void sio_refreshPorts() override { m_inner.sio_refreshPorts(); }
    std::optional<QList<int>> sio_presentPorts() const override
    {
        return m_inner.sio_presentPorts();
    }
    SioPortInfo sio_portInfo(int port) const override { return m_inner.sio_portInfo(port); }

private:
    struct Pending
    {
        QByteArray bytes;
        QString stamp; // of the first byte
        qint64 lastMs = 0;
    };
    QString stamp(int port) const;
    void showReceived(int port);

    Sio &m_inner;
    Clock &m_clock;
    Writer &m_out;
    QMap<int, Pending> m_received;
};

} // namespace Ctl
