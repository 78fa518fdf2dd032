#include "PtyPort.h"

#include "FilePaths.h"
#include "PtyTermios.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {
QString errnoText(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(strerror(errno)));
}
// A lock file that names no process (empty, cut short, written by hand) is held by nobody; the
// lock is taken over. One just being made by another simulator gets its number within a moment:
// it is read again for up to a second before it counts as nobody's.
bool takeOverUnreadableLock(QLockFile &lock)
{
    if (lock.error() != QLockFile::LockFailedError)
        return false;
    QDeadlineTimer patience(1000);
    for (;;) {
        qint64 pid = 0;
        QString host;
        QString app;
        if (lock.getLockInfo(&pid, &host, &app) && pid > 0)
            return false;
        if (patience.hasExpired())
            break;
        ::usleep(20000);
    }
    return lock.removeStaleLockFile() && lock.tryLock(0);
}
} // namespace

PtyPort::~PtyPort()
{
    unpublish();
    if (m_master >= 0)
        ::close(m_master);
}

bool PtyPort::open(QString *error)
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_master < 0) {
        *error = errnoText("posix_openpt");
        return false;
    }
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        *error = errnoText("grantpt/unlockpt");
        return false;
    }
    char name[128] = {};
    if (::ptsname_r(m_master, name, sizeof name) != 0) {
        *error = errnoText("ptsname");
        return false;
    }
    m_slavePath = QString::fromLocal8Bit(name);
    if (!PtyTermios::setBaseline(m_master)) {
        *error = errnoText("line settings");
        return false;
    }
    int on = 1;
    if (::ioctl(m_master, TIOCPKT, &on) != 0) {
        *error = errnoText("packet mode");
        return false;
    }
    return true;
}

bool PtyPort::publish(const QString &linkPath, QString *error)
{
    // A lock left in the way is read to see whose it is, and taken over when nobody's: a FIFO in
    // its place would hold the start up for a writer, a device would be removed.
    const QString lockPath = linkPath + QStringLiteral(".lock");
    if (const FilePaths::Fault fault = FilePaths::Check(lockPath);
        fault != FilePaths::Fault::None) {
        *error = QStringLiteral("cannot lock %1: %2").arg(lockPath, FilePaths::FaultText(fault));
        return false;
    }
    auto lock = std::make_unique<QLockFile>(lockPath);
    // Only a holder that is still running counts; age alone never makes a lock stale.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0) && !takeOverUnreadableLock(*lock)) {
        qint64 pid = 0;
        QString host;
        QString app;
        lock->getLockInfo(&pid, &host, &app);
        *error = lock->error() == QLockFile::LockFailedError
            ? QStringLiteral("%1 is in use by another simulator (pid %2)").arg(linkPath).arg(pid)
            : QStringLiteral("cannot lock %1.lock").arg(linkPath);
        return false;
    }
    const QFileInfo existing(linkPath);
    if (existing.exists() && !existing.isSymLink()) {
        *error = QStringLiteral("%1 exists and is not a symlink").arg(linkPath);
        return false;
    }
    // Made aside and renamed over, so that the path never points at nothing half-way.
    const QByteArray target = QFile::encodeName(m_slavePath);
    const QByteArray path = QFile::encodeName(linkPath);
    const QByteArray temp = path + ".tmp" + QByteArray::number(::getpid());
    ::unlink(temp.constData());
    if (::symlink(target.constData(), temp.constData()) != 0) {
        *error = errnoText("symlink");
        return false;
    }
    if (::rename(temp.constData(), path.constData()) != 0) {
        *error = errnoText("rename");
        ::unlink(temp.constData());
        return false;
    }
    m_linkPath = linkPath;
    m_lock = std::move(lock);
    return true;
}

void PtyPort::unpublish()
{
    if (m_linkPath.isEmpty())
        return;
    // Another instance may have taken the path over since; leave its link alone.
    const QByteArray path = QFile::encodeName(m_linkPath);
    char target[512] = {};
    const ssize_t n = ::readlink(path.constData(), target, sizeof target - 1);
    if (n > 0 && QByteArray(target, n) == QFile::encodeName(m_slavePath))
        ::unlink(path.constData());
    m_linkPath.clear();
    m_lock.reset();
}

PtyLineState PtyPort::lineState() const
{
    PtyLineState state;
    PtyTermios::readState(m_master, state);
    return state;
}

PtyPort::ReadResult PtyPort::readAll()
{
    ReadResult result;
    char buf[4096];
    // A master that floods the line would keep this loop going for ever; the rest waits for the
    // next call, so that signals and the control channel get their turn in between.
    for (int reads = 0; reads < MaxReadsPerCall; ++reads) {
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n > 0) {
            // Packet mode: a status byte first; 0 means data follows, anything else is control.
            if (buf[0] == TIOCPKT_DATA) {
                result.data.append(buf + 1, n - 1);
            } else if (buf[0] & TIOCPKT_IOCTL) {
                result.settingsChanged = true;
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EIO)
            result.hangup = true;
        break;
    }
    if (!result.hangup && !slaveOpen())
        result.hangup = true;
    // Putting EXTPROC back is announced in turn; that packet finds it set and ends there.
    if (result.settingsChanged)
        PtyTermios::restoreExtproc(m_master);
    return result;
}

bool PtyPort::slaveOpen() const
{
    pollfd p{ m_master, POLLIN, 0 };
    if (::poll(&p, 1, 0) < 0)
        return true;
    return (p.revents & POLLHUP) == 0;
}

void PtyPort::flushSlaveInput()
{
    const int fd = ::open(QFile::encodeName(m_slavePath).constData(),
                          O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    ::tcflush(fd, TCIFLUSH);
    ::close(fd);
}

void PtyPort::write(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
}
