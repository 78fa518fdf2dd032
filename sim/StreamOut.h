// Lines to a standard stream that never hold the simulator up. Whoever started it may read its
// output slowly, never, or go away: the module must keep answering and keep reacting to signals
// all the same. What the reader does not take is kept up to a bound and then dropped; once the
// reader is gone (EPIPE, with SIGPIPE ignored) everything is dropped.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>

#include <memory>

class StreamOut : public QObject
{
public:
    // Enough for hundreds of lines while a reader catches up.
    static constexpr qsizetype MaxPending = 64 * 1024;

    // fd stays open; a private non-blocking way to it is opened where the system gives one.
    explicit StreamOut(int fd, QObject *parent = nullptr);
    ~StreamOut() override;
    StreamOut(const StreamOut &) = delete;
    StreamOut &operator=(const StreamOut &) = delete;

    // A whole line (the newline is added), or nothing of it when it does not fit.
    void writeLine(const QByteArray &line);
    // Lines dropped so far.
    qint64 dropped() const { return m_dropped; }

private:
    void flush();
    // Bytes the stream takes now without blocking; -1 when it is gone for good.
    qsizetype writeSome(const char *data, qsizetype size);

    int m_fd = -1;
    bool m_ownFd = false;
    bool m_pollFirst = false; // no private non-blocking way: ask poll() before each write
    bool m_gone = false;
    QByteArray m_pending;
    qint64 m_dropped = 0;
    std::unique_ptr<QSocketNotifier> m_writable;
};
