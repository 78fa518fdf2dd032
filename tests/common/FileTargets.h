// Every kind of name a save dialog lets one pick, made in a scratch folder, for the tests of each
// writer: a writer must write the regular file and refuse the rest with the file rule's reason,
// return at once, and leave what the name stands for as it was. A FIFO is opened from the other
// end only after a long wait, so that a writer (or a reader) that waits for one comes loose and
// fails instead of hanging the test; a pseudo-terminal (a serial port's stand-in, reached through a
// link as kx20-sim publishes it) tells whether anything was sent onto its line.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

class FileTargets
{
public:
    enum Kind { Regular, NewFile, Fifo, PtyLink, DeviceNode, MissingFolder };

    static constexpr std::chrono::milliseconds Patience{ 10000 };

    struct Row
    {
        const char *name;
        Kind kind;
        QString reason; // the refusal's text; empty: written
    };
    static QList<Row> rows()
    {
        const QString device = QStringLiteral("是设备, 不是普通文件");
        return {
            { "regular file, written over", Regular, QString() },
            { "new file", NewFile, QString() },
            { "FIFO", Fifo, QStringLiteral("是命名管道 (FIFO), 不是普通文件") },
            { "serial port's link (pty)", PtyLink, device },
            { "device node", DeviceNode, device },
            { "missing folder", MissingFolder, QStringLiteral("所在的文件夹不存在") },
        };
    }

    // The columns "kind" (int) and "reason", one row each.
    static void addRows()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("reason");
        for (const Row &row : rows())
            QTest::newRow(row.name) << int(row.kind) << row.reason;
    }

    // A writer cut off by the FIFO's rescue gets an error, not the end of the test program.
    FileTargets()
    {
#ifdef Q_OS_UNIX
        ::signal(SIGPIPE, SIG_IGN);
#endif
    }
    ~FileTargets()
    {
        stopReader();
#ifdef Q_OS_UNIX
        if (m_master >= 0)
            ::close(m_master);
#endif
    }
    FileTargets(const FileTargets &) = delete;
    FileTargets &operator=(const FileTargets &) = delete;

    // Makes the target named name (with its extension) in the scratch folder; empty when this
    // system cannot make it (a device node needs the right to; Windows has none of the three).
    QString make(Kind kind, const QString &name)
    {
        m_kind = kind;
        m_path = m_dir.filePath(name);
        switch (kind) {
        case Regular: {
            QFile f(m_path);
            if (!f.open(QIODevice::WriteOnly) || f.write("older content\n") < 0)
                return QString();
            break;
        }
        case NewFile:
            break;
#ifdef Q_OS_UNIX
        case Fifo:
            if (::mkfifo(QFile::encodeName(m_path).constData(), 0600) != 0)
                return QString();
            m_reader = std::thread([this] { rescue(); });
            break;
        case PtyLink: {
            m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            char slave[128] = {};
            if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0
                || ::ptsname_r(m_master, slave, sizeof slave) != 0
                || ::symlink(slave, QFile::encodeName(m_path).constData()) != 0)
                return QString();
            m_slave = QString::fromLocal8Bit(slave);
            break;
        }
        case DeviceNode:
            // /dev/null's numbers: whatever reaches it is lost, nothing else is touched.
            if (::mknod(QFile::encodeName(m_path).constData(), S_IFCHR | 0600, makedev(1, 3)) != 0)
                return QString();
            break;
#else
        case Fifo:
        case PtyLink:
        case DeviceNode:
            return QString();
#endif
        case MissingFolder:
            m_path = m_dir.filePath(QStringLiteral("gone/") + name);
            break;
        }
        return m_path;
    }

    // After the writer returned: what is wrong with the target for the outcome expected (written
    // or refused), or empty. Written means some content replaced the older one.
    QString check(bool written)
    {
        stopReader();
        if (m_rescued)
            return QStringLiteral("the program waited on the FIFO (%1 bytes went into it)")
                .arg(m_drained.load());
        if (m_kind == Regular || m_kind == NewFile) {
            const QFileInfo file(m_path);
            if (!file.isFile())
                return written ? QStringLiteral("no file written") : QString();
            QFile f(m_path);
            const QByteArray now = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            if (written && (now.isEmpty() || now == "older content\n"))
                return QStringLiteral("the file holds: %1").arg(QString::fromUtf8(now.left(40)));
            if (!written && m_kind == Regular && now != "older content\n")
                return QStringLiteral("a refused file was changed");
            return QString();
        }
        if (m_kind == MissingFolder)
            return QFileInfo::exists(QFileInfo(m_path).absolutePath())
                ? QStringLiteral("the missing folder was made")
                : QString();
#ifdef Q_OS_UNIX
        if (m_master >= 0) {
            char buf[256];
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n > 0)
                return QStringLiteral("bytes went onto the pty's line: %1")
                    .arg(
                        QString::fromLatin1(QByteArray(buf, int(qMin(n, ssize_t(16)))).toHex(' ')));
        }
        struct stat st
        {
        };
        const bool there = ::stat(QFile::encodeName(m_path).constData(), &st) == 0;
        switch (m_kind) {
        case Fifo:
            return there && S_ISFIFO(st.st_mode) ? QString()
                                                 : QStringLiteral("the FIFO was replaced");
        case PtyLink: {
            const QFileInfo link(m_path);
            return link.isSymLink() && link.symLinkTarget() == m_slave && there
                    && S_ISCHR(st.st_mode)
                ? QString()
                : QStringLiteral("the port's link was replaced");
        }
        case DeviceNode:
            return there && S_ISCHR(st.st_mode) ? QString()
                                                : QStringLiteral("the device node was replaced");
        default:
            break;
        }
#endif
        return QString();
    }

    QString folder() const
    {
        return m_dir.path();
    }

private:
    // Waits, then opens the FIFO for both ends and closes it again, over and over, until told to
    // stop: a writer's open or a reader's open that waits gets through, a writer's bytes are
    // read, a reader comes to the end at the close.
    void rescue()
    {
#ifdef Q_OS_UNIX
        const auto until = std::chrono::steady_clock::now() + Patience;
        while (!m_stop && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        while (!m_stop) {
            const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_NONBLOCK);
            if (fd < 0)
                return;
            m_rescued = true;
            char buf[4096];
            for (int i = 0; i < 20 && !m_stop; ++i) {
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n > 0)
                    m_drained += n;
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            ::close(fd);
        }
#endif
    }

    void stopReader()
    {
        m_stop = true;
        if (m_reader.joinable())
            m_reader.join();
    }

    QTemporaryDir m_dir;
    Kind m_kind = Regular;
    QString m_path;
    QString m_slave;
    int m_master = -1;
    std::thread m_reader;
    std::atomic<bool> m_stop{ false };
    std::atomic<bool> m_rescued{ false };
    std::atomic<qint64> m_drained{ 0 };
};
