#include "QtSio.h"

#include <QDeadlineTimer>
#include <QSerialPort>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/stat.h>
#include <termios.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/sysmacros.h>
#endif

namespace {
constexpr quint32 DefaultWriteTimeoutMs = 100;

#ifdef Q_OS_LINUX
// Unix98 pseudo-terminal slaves have the majors 136 to 143.
bool isPseudoTerminal(int fd)
{
    struct stat st
    {
    };
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const unsigned int major = ::major(st.st_rdev);
    return major >= 136 && major <= 143;
}
#else
bool isPseudoTerminal(int)
{
    return false;
}
#endif
} // namespace

bool settingsTaken(const LineSettings &requested, const LineSettings &actual, bool isPty)
{
    if (requested.rate != actual.rate || requested.dataBits != actual.dataBits
        || requested.twoStopBits != actual.twoStopBits)
        return false;
    if (isPty)
        return true;
    if (requested.parityEnabled != actual.parityEnabled)
        return false;
    return !requested.parityEnabled || requested.parityOdd == actual.parityOdd;
}

struct QtSio::Port
{
    std::unique_ptr<QSerialPort> serial;
    bool pty = false;
    int rate = 0;
    quint32 writeTimeoutMs = DefaultWriteTimeoutMs;
};

QtSio::QtSio(PortMap map) : m_map(std::move(map)) { }

QtSio::~QtSio() = default;

QtSio::Port *QtSio::openPort(int port) const
{
    const auto it = m_ports.find(port);
    return it == m_ports.end() ? nullptr : it->second.get();
}

QString QtSio::lastError(int port) const
{
    const Port *p = openPort(port);
    return p ? p->serial->errorString() : QString();
}

int QtSio::sio_open(int port)
{
    if (openPort(port))
        return 0;
    const QString path = m_map.path(port);
    if (path.isEmpty())
        return BadPort;
    auto p = std::make_unique<Port>();
    p->serial = std::make_unique<QSerialPort>(path);
    if (!p->serial->open(QIODevice::ReadWrite))
        return OpenFailed;
    p->rate = p->serial->baudRate();
#ifdef Q_OS_UNIX
    p->pty = isPseudoTerminal(static_cast<int>(p->serial->handle()));
#endif
    m_ports.emplace(port, std::move(p));
    return 0;
}

int QtSio::sio_close(int port)
{
    const auto it = m_ports.find(port);
    if (it == m_ports.end())
        return BadPort;
    it->second->serial->close();
    m_ports.erase(it);
    return 0;
}

int QtSio::sio_ioctl(int port, int baud, int mode)
{
    Port *p = openPort(port);
    if (!p)
        return NotOpen;
    LineSettings wanted;
    wanted.rate = SioBaud::rateOf(baud);
    if (wanted.rate <= 0)
        return BadParameter;
    wanted.dataBits = 5 + (mode & SioMode::DataMask);
    wanted.twoStopBits = (mode & SioMode::StopMask) == SioMode::Stop2;
    wanted.parityEnabled = (mode & SioMode::ParityMask) != SioMode::ParityNone;
    wanted.parityOdd = (mode & SioMode::ParityMask) == SioMode::ParityOdd;

    // QSerialPort knows the rates that termios has no constant for.
    if (!p->serial->setBaudRate(wanted.rate))
        return SettingRefused;

#ifdef Q_OS_UNIX
    // Size, stop bits and parity in one termios update, so that a pty's refusal of PARENB does
    // not leave the other settings half applied.
    const int fd = static_cast<int>(p->serial->handle());
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return SettingRefused;
    static constexpr tcflag_t sizes[] = { CS5, CS6, CS7, CS8 };
    tio.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD);
    tio.c_cflag |= sizes[wanted.dataBits - 5];
    if (wanted.twoStopBits)
        tio.c_cflag |= CSTOPB;
    if (wanted.parityEnabled)
        tio.c_cflag |= PARENB | (wanted.parityOdd ? PARODD : 0);
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        if (!p->pty || errno != EINVAL)
            return SettingRefused;
        tio.c_cflag &= ~PARENB;
        if (tcsetattr(fd, TCSANOW, &tio) != 0)
            return SettingRefused;
    }
    termios back{};
    if (tcgetattr(fd, &back) != 0)
        return SettingRefused;
    LineSettings actual;
    actual.rate = p->serial->baudRate();
    switch (back.c_cflag & CSIZE) {
    case CS5:
        actual.dataBits = 5;
        break;
    case CS6:
        actual.dataBits = 6;
        break;
    case CS7:
        actual.dataBits = 7;
        break;
    default:
        actual.dataBits = 8;
        break;
    }
    actual.twoStopBits = (back.c_cflag & CSTOPB) != 0;
    actual.parityEnabled = (back.c_cflag & PARENB) != 0;
    actual.parityOdd = (back.c_cflag & PARODD) != 0;
    if (!settingsTaken(wanted, actual, p->pty))
        return SettingRefused;
#else
    static constexpr QSerialPort::DataBits sizes[]
        = { QSerialPort::Data5, QSerialPort::Data6, QSerialPort::Data7, QSerialPort::Data8 };
    const QSerialPort::Parity parity = !wanted.parityEnabled ? QSerialPort::NoParity
        : wanted.parityOdd                                   ? QSerialPort::OddParity
                                                             : QSerialPort::EvenParity;
    if (!p->serial->setDataBits(sizes[wanted.dataBits - 5])
        || !p->serial->setStopBits(wanted.twoStopBits ? QSerialPort::TwoStop : QSerialPort::OneStop)
        || !p->serial->setParity(parity))
        return SettingRefused;
#endif
    p->rate = wanted.rate;
    return 0;
}

int QtSio::sio_flowctrl(int port, int mode)
{
    Port *p = openPort(port);
    if (!p)
        return NotOpen;
    QSerialPort::FlowControl flow = QSerialPort::NoFlowControl;
    if (mode & SioFlow::Hardware)
        flow = QSerialPort::HardwareControl;
    else if (mode & SioFlow::Software)
        flow = QSerialPort::SoftwareControl;
    return p->serial->setFlowControl(flow) ? 0 : SettingRefused;
}

int QtSio::sio_DTR(int port, int mode)
{
    Port *p = openPort(port);
    if (!p)
        return NotOpen;
    // A pty has no modem lines; there is nothing to refuse.
    if (p->pty)
        return 0;
    return p->serial->setDataTerminalReady(mode != 0) ? 0 : SettingRefused;
}

int QtSio::sio_RTS(int port, int mode)
{
    Port *p = openPort(port);
    if (!p)
        return NotOpen;
    if (p->pty)
        return 0;
    return p->serial->setRequestToSend(mode != 0) ? 0 : SettingRefused;
}

long QtSio::sio_getbaud(int port)
{
    const Port *p = openPort(port);
    return p ? p->rate : NotOpen;
}

int QtSio::sio_read(int port, char *buf, int len)
{
    Port *p = openPort(port);
    if (!p || len <= 0)
        return p ? 0 : NotOpen;
    // Pull what the driver holds now, without waiting, so a poll sees bytes whether or not the
    // event loop has run since they arrived.
    p->serial->clearError();
    if (p->serial->bytesAvailable() < len)
        p->serial->waitForReadyRead(0);
    const qint64 n = p->serial->read(buf, len);
    if (n > 0)
        return static_cast<int>(n);
    // A removed device reads as an I/O error (EIO on a pty whose other side is gone).
    const QSerialPort::SerialPortError error = p->serial->error();
    if (!p->serial->isOpen() || error == QSerialPort::ResourceError
        || error == QSerialPort::ReadError)
        return PortLost;
    return 0;
}

int QtSio::sio_write(int port, const char *buf, int len)
{
    Port *p = openPort(port);
    if (!p)
        return NotOpen;
    if (p->serial->write(buf, len) != len)
        return WriteFailed;
    const QDeadlineTimer deadline(static_cast<qint64>(p->writeTimeoutMs));
    while (p->serial->bytesToWrite() > 0) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0 || !p->serial->waitForBytesWritten(static_cast<int>(left)))
            break;
    }
    return p->serial->bytesToWrite() > 0 ? WriteFailed : len;
}

int QtSio::sio_SetWriteTimeouts(int port, quint32 TotalTimeouts)
{
    Port *p = openPort(port);
    if (!p)
        return NotOpen;
    p->writeTimeoutMs = TotalTimeouts;
    return 0;
}

int QtSio::sio_GetWriteTimeouts(int port, quint32 &TotalTimeouts)
{
    const Port *p = openPort(port);
    if (!p)
        return NotOpen;
    TotalTimeouts = p->writeTimeoutMs;
    return 0;
}
