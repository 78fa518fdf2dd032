// The serial library on the Win32 communications API, for Windows. Everything is polled: a read
// asks the driver what it holds and takes it without waiting, so no event loop and no
// WaitCommEvent are needed (wine cancels the latter at once on a line without modem lines, and
// QSerialPort's reads never see an answer there). Port numbers are resolved through a PortMap:
// port n is \\.\COMn unless a [Ports] entry names another device.
#pragma once

#include "SioCommon.h"

#include <QString>

#include <map>
#include <memory>

class WinSio final : public MappedSio
{
public:
    explicit WinSio(PortMap map = PortMap());
    ~WinSio() override;
    WinSio(const WinSio &) = delete;
    WinSio &operator=(const WinSio &) = delete;

    // How a failed CreateFileW is told to the operator, from its GetLastError().
    static SioOpenFault openFault(unsigned long error);
    // The system's own text for an error code, on one line.
    static QString systemText(unsigned long error);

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

private:
    struct Port;
    Port *openPort(int port) const;

    std::map<int, std::unique_ptr<Port>> m_ports;
};
