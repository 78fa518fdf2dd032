#include "StreamOut.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// O_NONBLOCK on the inherited descriptor would also reach the parent sharing it (a shell's
// terminal); opening the same pipe or terminal again through /proc gives a descriptor of our own.
int privateNonBlocking(int fd)
{
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)))
        return -1;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return ::open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

bool isRegularFile(int fd)
{
    struct stat st
    {
    };
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}
} // namespace

StreamOut::StreamOut(int fd, QObject *parent) : QObject(parent)
{
    m_fd = privateNonBlocking(fd);
    m_ownFd = m_fd >= 0;
    if (!m_ownFd) {
        m_fd = fd;
        // A file never makes a writer wait for a reader; anything else (a socket) is asked first.
        m_pollFirst = !isRegularFile(fd);
    }
    m_writable = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Write);
    m_writable->setEnabled(false);
    connect(m_writable.get(), &QSocketNotifier::activated, this, &StreamOut::flush);
}

StreamOut::~StreamOut()
{
    m_writable.reset();
    if (m_ownFd)
        ::close(m_fd);
}

void StreamOut::writeLine(const QByteArray &line)
{
    if (m_gone || m_pending.size() + line.size() + 1 > MaxPending) {
        ++m_dropped;
        return;
    }
    m_pending += line;
    m_pending += '\n';
    flush();
}

qsizetype StreamOut::writeSome(const char *data, qsizetype size)
{
    if (m_pollFirst) {
        pollfd p{ m_fd, POLLOUT, 0 };
        if (::poll(&p, 1, 0) <= 0)
            return 0;
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL))
            return -1;
        // A pipe that polls writable takes PIPE_BUF bytes at once without waiting.
        size = std::min<qsizetype>(size, PIPE_BUF);
    }
    for (;;) {
        const ssize_t n = ::write(m_fd, data, size_t(size));
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        return -1;
    }
}

void StreamOut::flush()
{
    qsizetype done = 0;
    while (done < m_pending.size()) {
        const qsizetype n = writeSome(m_pending.constData() + done, m_pending.size() - done);
        if (n < 0) {
            // The reader is gone: nothing will be read again.
            m_gone = true;
            m_dropped += m_pending.count('\n');
            m_pending.clear();
            m_writable->setEnabled(false);
            return;
        }
        if (n == 0)
            break;
        done += n;
    }
    m_pending.remove(0, done);
    m_writable->setEnabled(!m_pending.isEmpty());
}
