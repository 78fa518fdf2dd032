// What the serial libraries of both systems share: port numbers resolved through a PortMap, the
// reason of each failed open kept for the monitor, the system's devices looked at without opening
// any, their error answers, the line settings asked and read back, and the flood rule. Each system
// builds only its own library on these: QtSio (QSerialPort) elsewhere, WinSio on Windows.
#pragma once

#include "PortMap.h"
#include "Sio.h"

#include <functional>
#include <map>

// The line settings a rate code and mode word ask for, or that a driver holds when read back.
struct LineSettings
{
    int rate = 0;
    int dataBits = 8;
    bool twoStopBits = false;
    bool parityEnabled = false;
    bool parityOdd = false;
};

// Whether a device took the requested settings. A pseudo-terminal carries no parity bits and
// Linux clears PARENB on every pty (so does wine's COM port on one, a line without modem lines),
// so there a dropped parity is not a refusal. The rate counts as taken within RateTolerancePercent
// of the one asked: a driver may report the rate its divisor really gives, and a UART at either end
// copes with that much.
constexpr int RateTolerancePercent = 2;
bool settingsTaken(const LineSettings &requested, const LineSettings &actual, bool isPty);
// The settings a rate code and a mode word of sio_ioctl ask for; rate 0 for a code that names none.
LineSettings requestedSettings(int baud, int mode);

// No serial line brings Backlog bytes between two polls (921600 bit/s gives 4.6 KB in the
// link's 50 ms). What waits beyond at a read is stale by the time it would be read: dropped, and
// so is what follows until a read finds the line quiet, so the next request's answer is not stuck
// behind it. The dropped bytes are counted for the link.
class SioFlood
{
public:
    static constexpr qint64 Backlog = 8192;
    // A read drops at most this many pulls of a flood, so that it always returns; what is left
    // is the next read's.
    static constexpr int MaxDiscardRounds = 64;
    // The chunk one pull takes.
    static constexpr qint64 DiscardChunk = 4096;

    // Whether a read that finds waiting bytes in the driver drops them rather than passing them
    // on; it goes on dropping until a read finds nothing waiting.
    bool drops(qint64 waiting)
    {
        m_flooded = m_flooded ? waiting > 0 : waiting > Backlog;
        return m_flooded;
    }
    bool flooded() const { return m_flooded; }
    void count(qint64 bytes) { m_dropped += bytes; }
    qint64 dropped() const { return m_dropped; }

    // Drops what a driver holds now, DiscardChunk a pull, without waiting for more: until a pull
    // comes back short or after MaxDiscardRounds pulls (a flood that goes on is the next read's).
    // pull(buffer, size) answers the bytes it took, or a negative number when the device failed.
    // Answers the bytes dropped (counted), or -1 when a pull failed.
    qint64 discardWaiting(const std::function<qint64(char *, qint64)> &pull);

private:
    bool m_flooded = false;
    qint64 m_dropped = 0;
};

// The base of both libraries: a port number names the device its PortMap gives, and a failed
// open keeps its reason.
class MappedSio : public Sio
{
public:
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

    explicit MappedSio(PortMap map) : m_map(std::move(map)) { }

    const PortMap &portMap() const { return m_map; }
    void setPortMap(PortMap map) { m_map = std::move(map); }

    SioOpenError sio_openError(int port) const override
    {
        const auto it = m_openErrors.find(port);
        return it == m_openErrors.end() ? SioOpenError() : it->second;
    }
    void sio_refreshPorts() override { m_map.refresh(PortMap::systemSerialDevices()); }
    std::optional<QList<int>> sio_presentPorts() const override
    {
        return m_map.presentPorts(PortMap::systemSerialDevices());
    }
    SioPortInfo sio_portInfo(int port) const override
    {
        const QString path = m_map.path(port);
        return path.isEmpty() ? SioPortInfo() : PortMap::details(path);
    }

protected:
    void keepOpenError(int port, SioOpenError error) { m_openErrors[port] = std::move(error); }
    void clearOpenError(int port) { m_openErrors.erase(port); }

private:
    PortMap m_map;
    std::map<int, SioOpenError> m_openErrors;
};
