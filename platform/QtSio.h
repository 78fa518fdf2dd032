// The serial library on QSerialPort. Port numbers are resolved through a PortMap.
#pragma once

#include "MappedSio.h"
#include "Sio.h"

#include <QString>

#include <map>
#include <memory>

class QSerialPort;

// The line settings a device actually took, read back after applying them.
struct LineSettings
{
    int rate = 0;
    int dataBits = 8;
    bool twoStopBits = false;
    bool parityEnabled = false;
    bool parityOdd = false;
};

// Whether a device took the requested settings. A pseudo-terminal carries no parity bits and
// Linux clears PARENB on every pty, so there a dropped parity is not a refusal. The rate counts
// as taken within RateTolerancePercent of the one asked: a driver may report the rate its
// divisor really gives, and a UART at either end copes with that much.
constexpr int RateTolerancePercent = 2;
bool settingsTaken(const LineSettings &requested, const LineSettings &actual, bool isPty);
// The settings a rate code and a mode word of sio_ioctl ask for; rate 0 for a code that names none.
LineSettings requestedSettings(int baud, int mode);

// The line rate the driver of the open descriptor holds (termios2 on Linux), or 0 when it
// cannot say.
int driverRate(int fd);

class QtSio final : public MappedSio
{
public:
    // What the serial library holds of a port's input at most: four times the link's frame buffer.
    static constexpr qint64 ReadBufferSize = 4 * 20480;
    // Waiting input beyond this at a read is a flood, as no serial line brings as much between
    // two polls (921600 bit/s gives 4.6 KB in the link's 50 ms).
    static constexpr qint64 FloodBacklog = 8192;
    // A read drops at most this many pulls of a flood, so that it always returns.
    static constexpr int MaxDiscardRounds = 64;
    // While a flood lasts a read waits this long for more before it calls the line quiet.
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

    // Error answers, as negative numbers like the library's own.
    enum Error {
        BadPort = -1,
        OpenFailed = -2,
        BadParameter = -3,
        SettingRefused = -4,
        NotOpen = -5,
        WriteFailed = -6,
        PortLost = SioPortLost
    };

private:
    struct Port;
    Port *openPort(int port) const;

    std::map<int, std::unique_ptr<Port>> m_ports;
};
