// The serial library on QSerialPort, for Linux and other Unix systems (Windows has WinSio). Port
// numbers are resolved through a PortMap.
#pragma once

#include "SioCommon.h"

#include <QString>

#include <map>
#include <memory>

class QSerialPort;

// The line rate the driver of the open descriptor holds (termios2 on Linux), or 0 when it
// cannot say.
int driverRate(int fd);

class QtSio final : public MappedSio
{
public:
    // What the serial library holds of a port's input at most: four times the link's frame buffer.
    static constexpr qint64 ReadBufferSize = 4 * 20480;
    // While a flood lasts (SioFlood) a read waits this long for more before it calls the line
    // quiet: QSerialPort hands over what the driver holds only in its own read.
    static constexpr int FloodGraceMs = 2;

    explicit QtSio(PortMap map = PortMap());
    ~QtSio() override;

    // The last error text of a port, for diagnostics.
    QString lastError(int port) const;

    int sio_open(int port) override;
    int sio_close(int port) override;
    int sio_ioctl(int port, int baud, int mode) override;
    int sio_flowctrl(int port, int mode) override;
    int sio_DTR(int port, int mode) override;
    int sio_RTS(int port, int mode) override;
    long sio_getbaud(int port) override;
    int sio_read(int port, char *buf, int len) override;
    int sio_write(int port, const char *buf, int len) override;
    qint64 sio_droppedBytes(int port) const override;
    int sio_SetWriteTimeouts(int port, quint32 TotalTimeouts) override;
    int sio_GetWriteTimeouts(int port, quint32 &TotalTimeouts) override;

    // Why the device at path cannot be opened, once QSerialPort has failed with qtError: the
    // system's own answer to an open, the lock files of other programs, and /proc for the holder.
    static SioOpenError diagnoseOpenFailure(const QString &path, const QString &qtError);
    // The program holding a device, "PID 1234 (minicom)", from a live lock file naming it or, where
    // /proc lets us look, a process with it open; empty when the system cannot tell.
    static QString deviceHolder(const QString &path);

private:
    struct Port;
    Port *openPort(int port) const;

    std::map<int, std::unique_ptr<Port>> m_ports;
};
