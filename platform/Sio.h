// The serial-port library the link drives. Port numbers are the n of COMn (1 to 100); every
// operation answers 0 for success unless it says otherwise. The real ones are QtSio (QSerialPort)
// and WinSio (Win32), on what SioCommon.h holds for both; tests replace it with a recording fake.
#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

// Mode word bits for sio_ioctl, OR-ed together.
namespace SioMode {
constexpr int Bit8 = 0x03;
constexpr int Stop1 = 0x00;
constexpr int Stop2 = 0x04;
constexpr int ParityNone = 0x00;
constexpr int ParityOdd = 0x08;
constexpr int ParityEven = 0x18;
constexpr int ParityMask = 0x18;
constexpr int StopMask = 0x04;
constexpr int DataMask = 0x03;
} // namespace SioMode

// Rate codes of sio_ioctl: code i stands for Rates[i] bit/s.
namespace SioBaud {
constexpr int Count = 20;
constexpr int Rates[Count]
    = { 50,   75,   110,  134,   150,   300,   600,    1200,   1800,   2400,
        4800, 7200, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600 };
// The rate of a code, or 0 for a code the library does not have.
constexpr int rateOf(int code)
{
    return code >= 0 && code < Count ? Rates[code] : 0;
}
} // namespace SioBaud

// Flow-control word bits for sio_flowctrl.
namespace SioFlow {
constexpr int Hardware = 0x03;
constexpr int Software = 0x0C;
} // namespace SioFlow

// sio_read's answer when the device has gone away (a pulled USB adapter, a vanished pty): the
// port stays open in the library until it is closed, but nothing will come from it again.
constexpr int SioPortLost = -7;

// Why a port could not be opened.
enum class SioOpenFault { None, NotFound, PermissionDenied, Busy, NotSerial, Other };
struct SioOpenError
{
    SioOpenFault fault = SioOpenFault::None;
    QString device; // the device path the number names; empty when it names none
    QString detail; // the system's own text (strerror / QSerialPort's error string)
    QString holder; // for Busy: who holds it ("PID 1234 (minicom)") when the system can tell
};

// What the system tells of the device a port number names, so the operator can tell adapters
// apart; empty texts where it tells nothing.
struct SioPortInfo
{
    QString description;
    QString manufacturer;
    QString serialNumber;
    QString byId; // its stable name under /dev/serial/by-id
};

class Sio
{
public:
    virtual ~Sio() = default;

    virtual int sio_open(int port) = 0;
    virtual int sio_close(int port) = 0;
    // Rate code (0..19, see Global) and mode word, applied together.
    virtual int sio_ioctl(int port, int baud, int mode) = 0;
    virtual int sio_flowctrl(int port, int mode) = 0;
    virtual int sio_DTR(int port, int mode) = 0;
    virtual int sio_RTS(int port, int mode) = 0;
    // Current line rate in bit/s; 0 or less when unknown.
    virtual long sio_getbaud(int port) = 0;
    // Never blocks: the number of bytes placed in buf, 0 or less for none (SioPortLost when the
    // device is gone).
    virtual int sio_read(int port, char *buf, int len) = 0;
    // Blocks at most for the write time-out in force.
    virtual int sio_write(int port, const char *buf, int len) = 0;
    // Input the library dropped since the port was opened (a flood it would not hold).
    virtual qint64 sio_droppedBytes(int port) const
    {
        Q_UNUSED(port);
        return 0;
    }
    virtual int sio_SetWriteTimeouts(int port, quint32 TotalTimeouts) = 0;
    virtual int sio_GetWriteTimeouts(int port, quint32 &TotalTimeouts) = 0;

    // The reason of the last failed sio_open of the port; None after a successful open (or none
    // tried). sio_open's own answers do not change: this only keeps what they throw away.
    virtual SioOpenError sio_openError(int port) const
    {
        Q_UNUSED(port);
        return {};
    }
    // Looks again for the system's serial devices: one plugged in since gets the next free
    // number, numbers already given keep their device for the whole run.
    virtual void sio_refreshPorts() { }
    // The numbers whose device the system lists now, found without opening any port (an open can
    // pulse an adapter's DTR/RTS, and on Windows block for seconds on a Bluetooth port); nothing
    // when the library cannot tell without trying.
    virtual std::optional<QList<int>> sio_presentPorts() const { return std::nullopt; }
    virtual SioPortInfo sio_portInfo(int port) const
    {
        Q_UNUSED(port);
        return {};
    }
};
