// A serial library that records every call as text ("sio_ioctl(3,12,15)") and answers from what
// the test has set: which ports open, what the settings steps answer, the line rate, and the
// chunks each read returns. A port's open can be made to fail with a scripted reason
// (failOpen), and sio_refreshPorts runs what the test put in onRefresh (a device plugged in). With
// presentPorts set it is a library that lists the system's devices without opening them.
#pragma once

#include "Sio.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>

class FakeSio : public Sio
{
public:
    QStringList calls;
    QSet<int> openablePorts;
    QSet<int> openPorts;
    int ioctlResult = 0;
    int flowResult = 0;
    int dtrResult = 0;
    int rtsResult = 0;
    long baud = 9600;
    quint32 writeTimeout = 0;
    QList<QByteArray> writes;
    QMap<int, QList<QByteArray>> pendingReads; // per port, one chunk per sio_read
    QSet<int> lostPorts; // open ports whose device has gone away
    QMap<int, SioOpenError> openFaults; // ports whose open fails, and why
    QMap<int, SioOpenError> lastOpenErrors;
    std::function<void()> onRefresh;
    QMap<int, SioPortInfo> portInfos;
    std::optional<QSet<int>> presentPorts;

    // The port's open fails for this reason until the fault is cleared (fault None).
    void failOpen(int port, SioOpenFault fault, const QString &device,
                  const QString &detail = QString(), const QString &holder = QString())
    {
        if (fault == SioOpenFault::None)
            openFaults.remove(port);
        else
            openFaults.insert(port, SioOpenError{ fault, device, detail, holder });
    }

    // Queues bytes that the next read of the port returns.
    void queueRead(int port, const QByteArray &bytes) { pendingReads[port].append(bytes); }
    // Only the calls whose text starts with the given operation name.
    QStringList callsOf(const QString &name) const
    {
        QStringList out;
        for (const QString &c : calls) {
            if (c.startsWith(name + QLatin1Char('(')))
                out << c;
        }
        return out;
    }

    int sio_open(int port) override
    {
        calls << QStringLiteral("sio_open(%1)").arg(port);
        if (openFaults.contains(port)) {
            lastOpenErrors.insert(port, openFaults.value(port));
            return -2;
        }
        if (!openablePorts.contains(port)) {
            // A number that names no device.
            lastOpenErrors.insert(port, SioOpenError{ SioOpenFault::NotFound, {}, {}, {} });
            return -2;
        }
        lastOpenErrors.remove(port);
        openPorts.insert(port);
        return 0;
    }
    int sio_close(int port) override
    {
        calls << QStringLiteral("sio_close(%1)").arg(port);
        return openPorts.remove(port) ? 0 : -1;
    }
    int sio_ioctl(int port, int code, int mode) override
    {
        calls << QStringLiteral("sio_ioctl(%1,%2,%3)").arg(port).arg(code).arg(mode);
        if (ioctlResult == 0)
            baud = SioBaud::rateOf(code);
        return ioctlResult;
    }
    int sio_flowctrl(int port, int mode) override
    {
        calls << QStringLiteral("sio_flowctrl(%1,%2)").arg(port).arg(mode);
        return flowResult;
    }
    int sio_DTR(int port, int mode) override
    {
        calls << QStringLiteral("sio_DTR(%1,%2)").arg(port).arg(mode);
        return dtrResult;
    }
    int sio_RTS(int port, int mode) override
    {
        calls << QStringLiteral("sio_RTS(%1,%2)").arg(port).arg(mode);
        return rtsResult;
    }
    long sio_getbaud(int port) override
    {
        calls << QStringLiteral("sio_getbaud(%1)").arg(port);
        return baud;
    }
    int sio_read(int port, char *buf, int len) override
    {
        QList<QByteArray> &queue = pendingReads[port];
        if (openPorts.contains(port) && lostPorts.contains(port))
            return SioPortLost;
        if (!openPorts.contains(port) || queue.isEmpty())
            return 0;
        QByteArray &chunk = queue.first();
        const int n = qMin(len, static_cast<int>(chunk.size()));
        std::memcpy(buf, chunk.constData(), static_cast<size_t>(n));
        chunk.remove(0, n);
        if (chunk.isEmpty())
            queue.removeFirst();
        return n;
    }
    int sio_write(int port, const char *buf, int len) override
    {
        calls << QStringLiteral("sio_write(%1,%2)").arg(port).arg(len);
        writes << QByteArray(buf, len);
        return len;
    }
    int sio_SetWriteTimeouts(int port, quint32 ms) override
    {
        calls << QStringLiteral("sio_SetWriteTimeouts(%1,%2)").arg(port).arg(ms);
        writeTimeout = ms;
        return 0;
    }
    int sio_GetWriteTimeouts(int port, quint32 &ms) override
    {
        calls << QStringLiteral("sio_GetWriteTimeouts(%1)").arg(port);
        ms = writeTimeout;
        return 0;
    }
    SioOpenError sio_openError(int port) const override { return lastOpenErrors.value(port); }
    SioPortInfo sio_portInfo(int port) const override { return portInfos.value(port); }
    std::optional<QList<int>> sio_presentPorts() const override
    {
        if (!presentPorts)
            return std::nullopt;
        QList<int> sorted = presentPorts->values();
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }
    void sio_refreshPorts() override
    {
        calls << QStringLiteral("sio_refreshPorts()");
        if (onRefresh)
            onRefresh();
    }
};
