#include "WinSio.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace {
constexpr DWORD DefaultWriteTimeoutMs = 100;

// Reads return at once with what the driver holds; a write gives up after its total time-out
// (0 would mean "never": the smallest bound is taken instead).
bool applyTimeouts(HANDLE h, quint32 writeTimeoutMs)
{
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    t.ReadTotalTimeoutMultiplier = 0;
    t.ReadTotalTimeoutConstant = 0;
    t.WriteTotalTimeoutMultiplier = 0;
    t.WriteTotalTimeoutConstant = std::max<DWORD>(writeTimeoutMs, 1);
    return SetCommTimeouts(h, &t) != 0;
}

LineSettings settingsOf(const DCB &dcb)
{
    LineSettings s;
    s.rate = int(dcb.BaudRate);
    s.dataBits = dcb.ByteSize;
    // 1.5 stop bits is no setting of ours; it counts as two, which is what a request for two
    // that came back as 1.5 would mean on the line.
    s.twoStopBits = dcb.StopBits != ONESTOPBIT;
    s.parityEnabled = dcb.Parity != NOPARITY;
    s.parityOdd = dcb.Parity == ODDPARITY;
    return s;
}
} // namespace

struct WinSio::Port
{
    HANDLE handle = INVALID_HANDLE_VALUE;
    // The whole line state as we set it. Each change goes to the driver from this copy, not from
    // what the driver reads back: wine on a pseudo-terminal reads back a parity it then refuses
    // to be given (the kernel keeps PARODD but drops PARENB).
    DCB dcb{};
    // A line that answers no modem-status request (wine's pseudo-terminal): it carries no
    // parity bits either, so a parity the driver reads back otherwise is not a refusal.
    bool noModemLines = false;
    int rate = 0;
    quint32 writeTimeoutMs = DefaultWriteTimeoutMs;
    bool dtr = true;
    bool rts = true;
    int flow = 0;
    SioFlood flood;

    ~Port()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};

WinSio::WinSio(PortMap map) : MappedSio(std::move(map)) { }

WinSio::~WinSio() = default;

WinSio::Port *WinSio::openPort(int port) const
{
    const auto it = m_ports.find(port);
    return it == m_ports.end() ? nullptr : it->second.get();
}

SioOpenFault WinSio::openFault(unsigned long error)
{
    switch (error) {
    // Windows opens a COM port for one program at a time and says "access denied" to the next;
    // it does not tell which program holds it.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return SioOpenFault::Busy;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return SioOpenFault::NotFound;
    default:
        return SioOpenFault::Other;
    }
}

QString WinSio::systemText(unsigned long error)
{
    wchar_t *text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                       | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    QString s;
    if (n > 0 && text)
        s = QString::fromWCharArray(text, int(n)).simplified();
    if (text)
        LocalFree(text);
    // A code the system has no text for is still worth naming.
    return s.isEmpty() ? QStringLiteral("error %1").arg(error) : s;
}

int WinSio::sio_open(int port)
{
    if (openPort(port)) {
        clearOpenError(port);
        return 0;
    }
    const QString path = portMap().path(port);
    if (path.isEmpty()) {
        keepOpenError(port,
                      SioOpenError{ SioOpenFault::NotFound, QString(), QString(), QString() });
        return BadPort;
    }
    const std::wstring name = PortMap::win32DevicePath(path).toStdWString();
    // No sharing: a second program (or a second open of ours) is refused while we hold it.
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        keepOpenError(port, SioOpenError{ openFault(error), path, systemText(error), QString() });
        return OpenFailed;
    }
    auto p = std::make_unique<Port>();
    p->handle = h;
    p->dcb.DCBlength = sizeof p->dcb;
    // A file or another device opens too; only a communications driver knows a line state.
    if (!GetCommState(h, &p->dcb)) {
        const DWORD error = GetLastError();
        keepOpenError(port,
                      SioOpenError{ SioOpenFault::NotSerial, path, systemText(error), QString() });
        return OpenFailed;
    }
    // The line state goes to the driver with the first sio_ioctl, not here: an open alone (the
    // port list's check) changes nothing on the line.
    p->dcb.fBinary = TRUE;
    p->dcb.fNull = FALSE;
    p->dcb.fErrorChar = FALSE;
    p->dcb.fAbortOnError = FALSE;
    if (p->dcb.Parity > SPACEPARITY)
        p->dcb.Parity = NOPARITY;
    if (!applyTimeouts(h, p->writeTimeoutMs)) {
        const DWORD error = GetLastError();
        keepOpenError(port,
                      SioOpenError{ SioOpenFault::Other, path, systemText(error), QString() });
        return OpenFailed;
    }
    DWORD modem = 0;
    p->noModemLines = !GetCommModemStatus(h, &modem) && GetLastError() == ERROR_NOT_SUPPORTED;
    p->rate = int(p->dcb.BaudRate);
    clearOpenError(port);
    m_ports.emplace(port, std::move(p));
    return 0;
}

int WinSio::sio_close(int port)
{
    const auto it = m_ports.find(port);
    if (it == m_ports.end())
        return BadPort;
    m_ports.erase(it);
    return 0;
}

int WinSio::sio_ioctl(int port, int baud, int mode)
{
    Port *p = openPort(port);
    if (!p)
        return NotOpen;
    const LineSettings wanted = requestedSettings(baud, mode);
    if (wanted.rate <= 0)
        return BadParameter;

    // Rate, size, parity and stop bits in one update: a driver refuses the whole or takes it.
    DCB dcb = p->dcb;
    dcb.BaudRate = DWORD(wanted.rate);
    dcb.ByteSize = BYTE(wanted.dataBits);
    dcb.Parity = !wanted.parityEnabled ? NOPARITY : wanted.parityOdd ? ODDPARITY : EVENPARITY;
    dcb.fParity = wanted.parityEnabled ? TRUE : FALSE;
    dcb.StopBits = wanted.twoStopBits ? TWOSTOPBITS : ONESTOPBIT;
    // A line without modem lines (wine's pseudo-terminal) refuses a parity it cannot carry when
    // nothing else changes; what it holds then decides, as for any other driver below.
    if (!SetCommState(p->handle, &dcb) && !p->noModemLines)
        return SettingRefused;
    p->dcb = dcb;
    // What the driver holds now, not what was asked: an adapter may round the rate.
    DCB back{};
    back.DCBlength = sizeof back;
    if (!GetCommState(p->handle, &back))
        return SettingRefused;
    const LineSettings actual = settingsOf(back);
    if (!settingsTaken(wanted, actual, p->noModemLines))
        return SettingRefused;
    p->rate = actual.rate;
    return 0;
}

int WinSio::sio_flowctrl(int port, int mode)
{
    Port *p = openPort(port);
    if (!p)
        return NotOpen;
    DCB dcb = p->dcb;
    const bool hardware = (mode & SioFlow::Hardware) != 0;
    const bool software = !hardware && (mode & SioFlow::Software) != 0;
    dcb.fOutxCtsFlow = hardware ? TRUE : FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    // Without handshaking RTS keeps the level last asked for through sio_RTS.
    dcb.fRtsControl = hardware ? RTS_CONTROL_HANDSHAKE
        : p->rts               ? RTS_CONTROL_ENABLE
                               : RTS_CONTROL_DISABLE;
    dcb.fOutX = software ? TRUE : FALSE;
    dcb.fInX = software ? TRUE : FALSE;
    if (software) {
        dcb.XonChar = 0x11;
        dcb.XoffChar = 0x13;
    }
    // Nothing to change is nothing to send: the same state again is refused by some drivers.
    if (std::memcmp(&dcb, &p->dcb, sizeof dcb) != 0 && !SetCommState(p->handle, &dcb))
        return SettingRefused;
    p->dcb = dcb;
    p->flow = hardware ? SioFlow::Hardware : software ? SioFlow::Software : 0;
    return 0;
}

namespace {
// A line without modem lines answers a change of them with ERROR_NOT_SUPPORTED: there is nothing
// to refuse, as with a pseudo-terminal on Linux.
bool setModemLine(HANDLE h, DWORD function)
{
    return EscapeCommFunction(h, function) || GetLastError() == ERROR_NOT_SUPPORTED;
}
} // namespace

int WinSio::sio_DTR(int port, int mode)
{
    Port *p = openPort(port);
    if (!p)
        return NotOpen;
    if (!setModemLine(p->handle, mode != 0 ? SETDTR : CLRDTR))
        return SettingRefused;
    p->dtr = mode != 0;
    return 0;
}

int WinSio::sio_RTS(int port, int mode)
{
    Port *p = openPort(port);
    if (!p)
        return NotOpen;
    // Under hardware handshaking the driver owns RTS.
    if (p->flow != SioFlow::Hardware && !setModemLine(p->handle, mode != 0 ? SETRTS : CLRRTS))
        return SettingRefused;
    p->rts = mode != 0;
    return 0;
}

long WinSio::sio_getbaud(int port)
{
    const Port *p = openPort(port);
    return p ? p->rate : NotOpen;
}

int WinSio::sio_read(int port, char *buf, int len)
{
    Port *p = openPort(port);
    if (!p || len <= 0)
        return p ? 0 : NotOpen;
    // Every failure of a handle that opened means the device went away: a pulled USB adapter
    // answers ERROR_ACCESS_DENIED, ERROR_BAD_COMMAND, ERROR_OPERATION_ABORTED,
    // ERROR_DEVICE_NOT_CONNECTED, ERROR_GEN_FAILURE or ERROR_FILE_NOT_FOUND, depending on its
    // driver, and nothing will come from it again.
    const auto waiting = [p](DWORD &n) {
        DWORD errors = 0;
        COMSTAT stat{};
        if (!ClearCommError(p->handle, &errors, &stat))
            return false;
        n = stat.cbInQue;
        return true;
    };
    DWORD queued = 0;
    if (!waiting(queued))
        return PortLost;
    // A flood is dropped as it stands: what the driver holds now and what comes while it is
    // taken. A read never waits for more (Windows' timer would make a 2 ms pause 15 ms, and the
    // poll holds the window up meanwhile); the flood lasts until a read finds nothing waiting.
    if (p->flood.drops(qint64(queued))) {
        const qint64 dropped = p->flood.discardWaiting([p](char *scratch, qint64 size) {
            DWORD got = 0;
            return ReadFile(p->handle, scratch, DWORD(size), &got, nullptr) ? qint64(got)
                                                                            : qint64(-1);
        });
        return dropped < 0 ? int(PortLost) : 0;
    }
    // Read even when the queue says empty: a line whose far end is gone may still count nothing
    // waiting, and only the read itself fails.
    DWORD got = 0;
    if (!ReadFile(p->handle, buf, DWORD(len), &got, nullptr))
        return PortLost;
    return int(got);
}

qint64 WinSio::sio_droppedBytes(int port) const
{
    const Port *p = openPort(port);
    return p ? p->flood.dropped() : 0;
}

int WinSio::sio_write(int port, const char *buf, int len)
{
    Port *p = openPort(port);
    if (!p)
        return NotOpen;
    DWORD written = 0;
    if (len < 0 || !WriteFile(p->handle, buf, DWORD(len), &written, nullptr)
        || written != DWORD(len))
        return WriteFailed;
    return len;
}

int WinSio::sio_SetWriteTimeouts(int port, quint32 TotalTimeouts)
{
    Port *p = openPort(port);
    if (!p)
        return NotOpen;
    if (!applyTimeouts(p->handle, TotalTimeouts))
        return SettingRefused;
    p->writeTimeoutMs = TotalTimeouts;
    return 0;
}

int WinSio::sio_GetWriteTimeouts(int port, quint32 &TotalTimeouts)
{
    const Port *p = openPort(port);
    if (!p)
        return NotOpen;
    TotalTimeouts = p->writeTimeoutMs;
    return 0;
}
