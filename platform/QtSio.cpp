#include "QtSio.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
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

namespace {
QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool processAlive(qint64 pid)
{
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

QString processName(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLocal8Bit(comm.readAll()).trimmed();
}

QString describeHolder(qint64 pid)
{
    const QString name = processName(pid);
    return name.isEmpty() ? QStringLiteral("PID %1").arg(pid)
                          : QStringLiteral("PID %1 (%2)").arg(pid).arg(name);
}

// The names other programs give a device's lock file: UUCP style after the device's own name
// (LCK..ttyUSB0), and QSerialPort's after the path it was given, '/' made '_' (LCK..pts_3,
// LCK.._tmp_kx20-com1).
QStringList lockFileNames(const QString &path)
{
    QStringList names;
    QStringList paths{ path };
    const QString resolved = QFileInfo(path).canonicalFilePath();
    if (!resolved.isEmpty() && resolved != path)
        paths << resolved;
    for (const QString &p : std::as_const(paths)) {
        QString qtName = p;
        if (qtName.startsWith(QLatin1String("/dev/")))
            qtName.remove(0, 5);
        qtName.replace(QLatin1Char('/'), QLatin1Char('_'));
        for (const QString &name : { QFileInfo(p).fileName(), qtName }) {
            const QString file = QStringLiteral("LCK..") + name;
            if (!names.contains(file))
                names << file;
        }
    }
    return names;
}

// The process number a lock file holds, in the formats in use: QLockFile's ("pid\nname\nhost\n"),
// UUCP's "pid name user" and plain "%10d\n", or a binary int. 0 when it holds none.
qint64 lockFilePid(const QByteArray &text)
{
    // A binary int of a real process number (below 2^22) has a zero byte; text never has one.
    if (text.size() == static_cast<int>(sizeof(int)) && text.contains('\0')) {
        int raw = 0;
        std::memcpy(&raw, text.constData(), sizeof raw);
        return raw;
    }
    bool ok = false;
    const qint64 pid = text.simplified().split(' ').value(0).toLongLong(&ok);
    return ok ? pid : 0;
}

struct LockHolder
{
    qint64 pid = 0;
    QString file;
};

// The live process a lock file of the device names (pid 0 when none does). Only the files are
// read: QSerialPort's own check would take a lock it cannot read as stale and delete it.
LockHolder lockHolder(const QString &path)
{
    static const char *const dirs[]
        = { "/run/lock",  "/var/lock", "/var/spool/locks", "/var/spool/uucp",
            "/etc/locks", "/tmp",      "/var/tmp",         "/var/lock/lockdev" };
    const QStringList names = lockFileNames(path);
    for (const char *dir : dirs) {
        for (const QString &name : names) {
            const QString file = QLatin1String(dir) + QLatin1Char('/') + name;
            // Somebody's FIFO under a lock's name must not hold the open up.
            const int fd = ::open(QFile::encodeName(file).constData(),
                                  O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd < 0)
                continue;
            struct stat st
            {
            };
            char text[128];
            ssize_t n = -1;
            if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
                n = ::read(fd, text, sizeof text);
            ::close(fd);
            if (n <= 0)
                continue;
            const qint64 pid = lockFilePid(QByteArray(text, static_cast<int>(n)));
            if (processAlive(pid))
                return { pid, file };
        }
    }
    return {};
}

// A process with the device open, found through /proc: as a user that sees only the user's own
// processes, as root every one.
qint64 openedBy(const QString &path)
{
    const QString device = QFileInfo(path).canonicalFilePath();
    if (device.isEmpty())
        return 0;
    const QStringList pids
        = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : pids) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok || pid == QCoreApplication::applicationPid())
            continue;
        const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pid);
        const QStringList fds = QDir(fdDir).entryList(QDir::Files | QDir::System);
        for (const QString &fd : fds) {
            if (QFileInfo(fdDir + QLatin1Char('/') + fd).symLinkTarget() == device)
                return pid;
        }
    }
    return 0;
}
} // namespace

QString QtSio::deviceHolder(const QString &path)
{
    qint64 pid = lockHolder(path).pid;
    if (pid == 0)
        pid = openedBy(path);
    return pid > 0 ? describeHolder(pid) : QString();
}

SioOpenError QtSio::diagnoseOpenFailure(const QString &path, const QString &qtError)
{
    SioOpenError e;
    e.device = path;
    e.detail = qtError;
    const QByteArray native = QFile::encodeName(path);
    struct stat st
    {
    };
    if (::stat(native.constData(), &st) != 0) {
        const int error = errno;
        e.fault = error == EACCES ? SioOpenFault::PermissionDenied : SioOpenFault::NotFound;
        e.detail = systemText(error);
        return e;
    }
    if (!S_ISCHR(st.st_mode)) {
        e.fault = SioOpenFault::NotSerial;
        return e;
    }
    // Another program's lock counts whatever the device itself would allow: QSerialPort refuses
    // a locked device before it opens it, and so would that program.
    if (const LockHolder lock = lockHolder(path); lock.pid != 0) {
        e.fault = SioOpenFault::Busy;
        e.holder = describeHolder(lock.pid);
        e.detail = lock.file;
        return e;
    }
    // Ask the system itself: QSerialPort folds permission and busy into one error code.
    const int fd = ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        e.detail = systemText(error);
        switch (error) {
        case EACCES:
        case EPERM:
            e.fault = SioOpenFault::PermissionDenied;
            break;
        case EBUSY:
            // TIOCEXCL set by the holder.
            e.fault = SioOpenFault::Busy;
            if (const qint64 pid = openedBy(path))
                e.holder = describeHolder(pid);
            break;
        case ENOENT:
        case ENODEV:
        case ENXIO:
            e.fault = SioOpenFault::NotFound;
            break;
        default:
            e.fault = SioOpenFault::Other;
            break;
        }
        return e;
    }
    termios tio{};
    const bool terminal = ::tcgetattr(fd, &tio) == 0;
    const int error = errno;
    ::close(fd);
    if (!terminal) {
        e.fault = error == ENOTTY ? SioOpenFault::NotSerial : SioOpenFault::Other;
        e.detail = systemText(error);
        return e;
    }
    e.fault = SioOpenFault::Other;
    return e;
}

struct QtSio::Port
{
    std::unique_ptr<QSerialPort> serial;
    bool pty = false;
    int rate = 0;
    quint32 writeTimeoutMs = DefaultWriteTimeoutMs;
    SioFlood flood;
};

QtSio::QtSio(PortMap map) : MappedSio(std::move(map)) { }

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
    // Another program's lock first: QSerialPort would delete one it cannot read (a plain PID,
    // another program's name in it) as stale and take the port from under its holder.
    if (const LockHolder lock = lockHolder(path); lock.pid != 0) {
        keepOpenError(
            port, SioOpenError{ SioOpenFault::Busy, path, lock.file, describeHolder(lock.pid) });
        return OpenFailed;
    }
    auto p = std::make_unique<Port>();
    p->serial = std::make_unique<QSerialPort>(path);
    // Without a bound QSerialPort takes all a babbling device sends while the event loop runs.
    p->serial->setReadBufferSize(ReadBufferSize);
    if (!p->serial->open(QIODevice::ReadWrite)) {
        keepOpenError(port, diagnoseOpenFailure(path, p->serial->errorString()));
        return OpenFailed;
    }
    clearOpenError(port);
    p->rate = p->serial->baudRate();
    p->pty = isPseudoTerminal(static_cast<int>(p->serial->handle()));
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
    const LineSettings wanted = requestedSettings(baud, mode);
    if (wanted.rate <= 0)
        return BadParameter;

    // QSerialPort knows the rates that termios has no constant for.
    if (!p->serial->setBaudRate(wanted.rate))
        return SettingRefused;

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
    // Qt's baudRate() is only its own copy of what it asked; the driver may have set another.
    actual.rate = driverRate(fd);
    if (actual.rate <= 0)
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
    // event loop has run since they arrived, and a flood is seen however it came.
    p->serial->clearError();
    // After a flood the driver hands over its tail in pieces; give it a moment to show them.
    int graceMs = p->flood.flooded() ? FloodGraceMs : 0;
    while (p->serial->bytesAvailable() < ReadBufferSize && p->serial->waitForReadyRead(graceMs))
        graceMs = 0;
    const qint64 waiting = p->serial->bytesAvailable();
    qint64 n = 0;
    // A flood is dropped, and what comes while it is taken.
    if (p->flood.drops(waiting)) {
        for (int round = 0; round < SioFlood::MaxDiscardRounds; ++round) {
            p->flood.count(p->serial->skip(p->serial->bytesAvailable()));
            if (!p->serial->waitForReadyRead(FloodGraceMs))
                break;
        }
    } else {
        n = p->serial->read(buf, len);
    }
    if (n > 0)
        return static_cast<int>(n);
    // A removed device reads as an I/O error (EIO on a pty whose other side is gone).
    const QSerialPort::SerialPortError error = p->serial->error();
    if (!p->serial->isOpen() || error == QSerialPort::ResourceError
        || error == QSerialPort::ReadError)
        return PortLost;
    return 0;
}

qint64 QtSio::sio_droppedBytes(int port) const
{
    const Port *p = openPort(port);
    return p ? p->flood.dropped() : 0;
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
