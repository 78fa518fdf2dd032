// kx20-sim as a process started by scripts: standard output nobody reads, a reader that goes
// away, SIGTERM and SIGINT in every state, and a flood of bytes no line could carry. Every wait is
// on something observable (a link, an answer, a pipe's fill, the process's end) with a deadline.
#include "PortMap.h"
#include "QtSio.h"
#include "SimProcess.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace {
QByteArray hex(const char *text)
{
    // Spaces are removed before decoding so the constants below can be written one byte per group.
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

QString spaced(const QByteArray &bytes)
{
    // Upper-case hex with a space between bytes, so a failed QCOMPARE shows the bytes in the same
    // form as the constants.
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

const QByteArray ReadTemp1 = hex("01 03 00 28 00 01 04 02");
const QByteArray Temp1Answer = hex("01 03 02 00 EB F8 0B");

// A simulator whose standard streams are pipes of the test's own: the test decides whether and
// when anyone reads them.
class SpawnedSim
{
public:
    explicit SpawnedSim(const QStringList &args)
    {
        m_link = m_dir.filePath(QStringLiteral("kx20-com1"));
        int in[2];
        int out[2];
        int err[2];
        // The pipes are close-on-exec so the test's own ends never reach the child. dup2 in the
        // file actions gives the child its ends as 0, 1 and 2 without that flag. If any pipe
        // fails, m_pid stays -1 and started() reports false.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0
            || ::pipe2(err, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        // The QByteArrays own the text that the char pointers in ptrs point into, so argv must
        // stay alive until posix_spawn returns.
        QList<QByteArray> argv{ QFile::encodeName(SimProcess::program()), "--link",
                                QFile::encodeName(m_link) };
        for (const QString &a : args)
            argv << a.toLocal8Bit();
        QList<char *> ptrs;
        for (QByteArray &a : argv)
            ptrs << a.data();
        ptrs << nullptr;
        // The first element is used as a path, not looked up in PATH. A failed spawn leaves m_pid
        // at -1.
        if (posix_spawn(&m_pid, ptrs.first(), &actions, nullptr, ptrs.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        // Once the child's ends are closed here, the child is the only writer of stdout and
        // stderr, and the only reader of stdin.
        m_stdin = in[1];
        m_stdout = out[0];
        m_stderr = err[0];
    }
    ~SpawnedSim()
    {
        // A child already reaped by exited() is neither killed nor waited for again. Any other
        // child is killed and reaped so it does not outlive the test.
        if (m_pid > 0 && !m_exited) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        // Descriptors already closed by closeStdoutReader are -1 and are skipped.
        for (const int fd : { m_stdin, m_stdout, m_stderr })
            if (fd >= 0)
                ::close(fd);
    }

    QString link() const { return m_link; }
    bool started() const { return m_pid > 0; }

    // The link appears once the port exists; its "ready" line may sit in a pipe nobody reads.
    bool waitForLink(int timeoutMs = 10000)
    {
        QDeadlineTimer deadline(timeoutMs);
        // The test polls the symlink instead of the ready line because standard output may be
        // deliberately unread. It gives up early once the child has ended.
        while (!QFileInfo(m_link).isSymLink()) {
            if (deadline.hasExpired() || exited())
                return false;
            QThread::msleep(2);
        }
        return true;
    }
    // Reads standard output until a line starts with prefix.
    bool readUntil(const QByteArray &prefix, int timeoutMs = 10000)
    {
        QDeadlineTimer deadline(timeoutMs);
        ::fcntl(m_stdout, F_SETFL, O_NONBLOCK);
        while (!deadline.hasExpired()) {
            char buf[4096];
            const ssize_t n = ::read(m_stdout, buf, sizeof buf);
            if (n > 0)
                m_out.append(buf, int(n));
            // m_out keeps everything read so far. The prefix counts only at the very start or
            // right after a newline. For example, "ready " matches "x\nready /tmp/..." but not
            // "not ready ".
            if (m_out.startsWith(prefix) || m_out.contains("\n" + prefix))
                return true;
            // The loop sleeps only when nothing came in, so a backed-up pipe drains without
            // pauses.
            if (n <= 0)
                QThread::msleep(2);
        }
        return false;
    }
    void command(const QByteArray &line)
    {
        const QByteArray text = line + '\n';
        // One write per line. A short or failed write is not retried.
        [[maybe_unused]] const ssize_t n = ::write(m_stdin, text.constData(), size_t(text.size()));
    }
    // Bytes waiting in the standard output pipe.
    int stdoutWaiting() const
    {
        int n = 0;
        ::ioctl(m_stdout, FIONREAD, &n);
        return n;
    }
    void closeStdoutReader()
    {
        ::close(m_stdout);
        m_stdout = -1;
        ::close(m_stderr);
        m_stderr = -1;
    }
    void signal(int sig) { ::kill(m_pid, sig); }
    // True when it has ended within the time; status as waitpid gives it.
    bool waitForExit(int timeoutMs, int *status)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!exited()) {
            if (deadline.hasExpired())
                return false;
            // Each pass calls exited(), which reaps without blocking. status is written only when
            // the child has ended.
            QThread::usleep(500);
        }
        *status = m_status;
        return true;
    }

private:
    bool exited()
    {
        // waitpid is called only until the child is reaped, and m_status keeps the raw status from
        // then on.
        if (!m_exited && ::waitpid(m_pid, &m_status, WNOHANG) == m_pid)
            m_exited = true;
        return m_exited;
    }

    QTemporaryDir m_dir;
    QString m_link;
    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
    int m_stderr = -1;
    bool m_exited = false;
    int m_status = 0;
    QByteArray m_out;
};

// The tool's own serial layer on the simulator's link.
class ToolPort
{
public:
    // The map names only port 1, which is why every call below uses port number 1.
    explicit ToolPort(const QString &link) : m_sio(mapOf(link)) { }
    ~ToolPort() { m_sio.sio_close(1); }
    bool open()
    {
        // The chain stops at the first nonzero result; the write timeout is 2000 ms.
        return m_sio.sio_open(1) == 0 && m_sio.sio_ioctl(1, 12, SioMode::Bit8) == 0
            && m_sio.sio_SetWriteTimeouts(1, 2000) == 0;
    }
    QByteArray transact(const QByteArray &request, int answerBytes, int timeoutMs = 3000)
    {
        // The write result is not checked. Reading stops once answerBytes have arrived or the
        // deadline passes. The result can be shorter on a timeout, or longer if a read brings
        // extra bytes, and callers compare the whole result.
        m_sio.sio_write(1, request.constData(), int(request.size()));
        QByteArray got;
        QDeadlineTimer deadline(timeoutMs);
        while (got.size() < answerBytes && !deadline.hasExpired()) {
            char buf[256];
            const int n = m_sio.sio_read(1, buf, sizeof buf);
            if (n > 0)
                got.append(buf, n);
            else
                QThread::usleep(200);
        }
        return got;
    }

private:
    // A static helper, so the map can be built in the initializer list before m_sio exists.
    static PortMap mapOf(const QString &link)
    {
        PortMap map;
        map.setPath(1, link);
        return map;
    }
    QtSio m_sio;
};

// The number of requests in a row the module answers, up to n.
int answeredInARow(ToolPort &port, int n)
{
    for (int i = 0; i < n; ++i) {
        // The count stops at the first wrong or late answer. If the fourth request fails, the
        // result is 3.
        if (port.transact(ReadTemp1, int(Temp1Answer.size())) != Temp1Answer)
            return i;
    }
    return n;
}

bool linkAndLockGone(const QString &link)
{
    // After a clean exit, both the symlink and its ".lock" sibling must be gone.
    return !QFileInfo(link).isSymLink() && !QFileInfo::exists(link + QStringLiteral(".lock"));
}

// Writes into the slave side as fast as the pty takes it, until stopped.
class Flooder
{
public:
    explicit Flooder(const QString &link)
    {
        // O_NONBLOCK makes a full pty refuse the write instead of blocking, so the stop flag keeps
        // being checked. O_NOCTTY keeps the pty from becoming the test's controlling terminal.
        m_fd = ::open(QFile::encodeName(link).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_fd < 0)
            return;
        termios tio{};
        ::tcgetattr(m_fd, &tio);
        ::cfmakeraw(&tio);
        ::cfsetspeed(&tio, B9600);
        ::tcsetattr(m_fd, TCSANOW, &tio);
        // The thread captures this, so it must be joined before the members go. The destructor
        // does that through stop().
        m_thread = std::thread([this] {
            const QByteArray junk(4096, char(0xA5));
            while (!m_stop) {
                const ssize_t n = ::write(m_fd, junk.constData(), size_t(junk.size()));
                if (n > 0)
                    m_sent += n;
                else
                    std::this_thread::yield();
            }
        });
    }
    ~Flooder()
    {
        // The thread is joined before the descriptor is closed, so it never writes to a closed or
        // reused descriptor.
        stop();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool running() const { return m_fd >= 0; }
    qint64 sent() const { return m_sent; }
    void stop()
    {
        m_stop = true;
        // Repeated calls are harmless, because the thread is no longer joinable after the first
        // join.
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    int m_fd = -1;
    std::atomic<bool> m_stop{ false };
    std::atomic<qint64> m_sent{ 0 };
    std::thread m_thread;
};
} // namespace

class TestSimStreams : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void neverReadStdoutKeepsAnswering();
    void readerGoneKeepsAnswering();
    void endsPromptlyInEveryState_data();
    void endsPromptlyInEveryState();
    void answersAgainSoonAfterAFlood();
};

void TestSimStreams::initTestCase()
{
    QVERIFY2(QFileInfo(SimProcess::program()).isExecutable(), qPrintable(SimProcess::program()));
}

void TestSimStreams::neverReadStdoutKeepsAnswering()
{
    // -v fills the standard error pipe as well, which nobody reads either.
    SpawnedSim sim({ "--no-pacing", "-v" });
    QVERIFY(sim.started());
    QVERIFY(sim.waitForLink());
    // Far more output than a pipe holds: status lines are some 300 bytes each.
    for (int i = 0; i < 2000; ++i)
        sim.command("status");
    QDeadlineTimer full(10000);
    // A pipe holds far less than the output asked for: 2000 lines of some 300 bytes each. The test
    // waits until at least 60000 bytes sit unread, so the pipe is known to be backed up before the
    // port is used.
    while (sim.stdoutWaiting() < 60000 && !full.hasExpired())
        QThread::msleep(2);
    QVERIFY2(sim.stdoutWaiting() >= 60000, qPrintable(QString::number(sim.stdoutWaiting())));

    ToolPort port(sim.link());
    QVERIFY(port.open());
    // All 1000 answers must arrive while standard output stays unread.
    QCOMPARE(answeredInARow(port, 1000), 1000);

    QElapsedTimer stopping;
    stopping.start();
    sim.signal(SIGTERM);
    int status = 0;
    // After SIGTERM the process must end within 1 s, exit with status 0, and remove its link and
    // lock.
    QVERIFY(sim.waitForExit(1000, &status));
    QVERIFY2(stopping.elapsed() < 1000, qPrintable(QString::number(stopping.elapsed())));
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QVERIFY(linkAndLockGone(sim.link()));
}

void TestSimStreams::readerGoneKeepsAnswering()
{
    SpawnedSim sim({ "--no-pacing", "-v" });
    QVERIFY(sim.started());
    // The ready line is read first so the link exists before the reader is closed.
    QVERIFY(sim.readUntil("ready "));
    sim.closeStdoutReader();
    // Output into the vanished reader: each write fails with EPIPE.
    for (int i = 0; i < 20; ++i)
        sim.command("status");
    ToolPort port(sim.link());
    QVERIFY(port.open());
    QCOMPARE(answeredInARow(port, 100), 100);
    for (int i = 0; i < 20; ++i)
        sim.command("status");
    // This second round checks that further output into the closed pipe still leaves the port
    // answering.
    QCOMPARE(answeredInARow(port, 100), 100);

    sim.signal(SIGTERM);
    int status = 0;
    QVERIFY(sim.waitForExit(1000, &status));
    // If the process was killed rather than exiting, the message names the signal that ended it.
    QVERIFY2(
        WIFEXITED(status),
        qPrintable(
            QStringLiteral("ended by signal %1").arg(WIFSIGNALED(status) ? WTERMSIG(status) : 0)));
    QCOMPARE(WEXITSTATUS(status), 0);
    QVERIFY(linkAndLockGone(sim.link()));
}

void TestSimStreams::endsPromptlyInEveryState_data()
{
    QTest::addColumn<int>("sig");
    QTest::addColumn<QString>("state");
    for (const int sig : { SIGTERM, SIGINT }) {
        const char *name = sig == SIGTERM ? "SIGTERM" : "SIGINT";
        // Two signals times five states gives ten rows.
        for (const char *state : { "idle", "stdout full", "reader gone", "flooded", "port open" })
            QTest::addRow("%s, %s", name, state) << sig << QString::fromLatin1(state);
    }
}

void TestSimStreams::endsPromptlyInEveryState()
{
    QFETCH(int, sig);
    QFETCH(QString, state);
    // This run has no --no-pacing, unlike the two tests above.
    SpawnedSim sim({ "-v" });
    QVERIFY(sim.started());
    QVERIFY(sim.readUntil("ready "));
    std::unique_ptr<Flooder> flood;
    std::unique_ptr<ToolPort> port;
    if (state == "stdout full") {
        for (int i = 0; i < 1000; ++i)
            sim.command("status");
        QDeadlineTimer full(10000);
        // Half as many status lines as the first test, with the same 60000-byte threshold.
        while (sim.stdoutWaiting() < 60000 && !full.hasExpired())
            QThread::msleep(2);
        QVERIFY(sim.stdoutWaiting() >= 60000);
    } else if (state == "reader gone") {
        sim.closeStdoutReader();
        sim.command("status");
    } else if (state == "flooded") {
        flood = std::make_unique<Flooder>(sim.link());
        QVERIFY(flood->running());
        QDeadlineTimer flowing(10000);
        // 1 << 20 is 1 MiB that the pty must have accepted before the signal is sent.
        while (flood->sent() < 1 << 20 && !flowing.hasExpired())
            QThread::msleep(2);
        QVERIFY(flood->sent() >= 1 << 20);
    } else if (state == "port open") {
        port = std::make_unique<ToolPort>(sim.link());
        QVERIFY(port->open());
        // One answered request shows the port is open and live when the signal arrives.
        QCOMPARE(answeredInARow(*port, 1), 1);
    }

    sim.signal(sig);
    int status = 0;
    QVERIFY(sim.waitForExit(1000, &status));
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QVERIFY(linkAndLockGone(sim.link()));
}

void TestSimStreams::answersAgainSoonAfterAFlood()
{
    // Paced at 9600 bit/s, where the flood below would take the line hours to carry.
    SpawnedSim sim({});
    QVERIFY(sim.started());
    QVERIFY(sim.readUntil("ready "));
    ToolPort port(sim.link());
    QVERIFY(port.open());
    QCOMPARE(answeredInARow(port, 1), 1);

    Flooder flood(sim.link());
    QVERIFY(flood.running());
    QDeadlineTimer flowing(10000);
    // 8 << 20 is 8 MiB accepted, checked every 5 ms.
    while (flood.sent() < 8 << 20 && !flowing.hasExpired())
        QThread::msleep(5);
    // The flood is stopped first, so the timer below starts at its end.
    flood.stop();
    QVERIFY2(flood.sent() >= 8 << 20, qPrintable(QString::number(flood.sent())));

    // Asked again and again from the flood's end; the first full answer must come within 1 s.
    QElapsedTimer sinceFlood;
    sinceFlood.start();
    QByteArray got;
    while (got != Temp1Answer && sinceFlood.elapsed() < 3000)
        got = port.transact(ReadTemp1, int(Temp1Answer.size()), 100).right(7);
    QCOMPARE(spaced(got), spaced(Temp1Answer));
    // The loop allows 3 s, but the first full answer must have come within 1 s.
    QVERIFY2(sinceFlood.elapsed() < 1000, qPrintable(QString::number(sinceFlood.elapsed())));
}

QTEST_GUILESS_MAIN(TestSimStreams)
#include "tst_simstreams.moc"
