// One kx20-sim process for end-to-end tests and benchmarks: started on a link (in a temporary
// folder unless a path is given), driven through its control channel, stopped by its handle.
// Waits are on the simulator's own output ("ready", "ok ...", "powerup", -v log lines), never on
// fixed sleeps.
//
// Output lines are always counted: stdout lines by their whole text, -v log lines (stderr,
// timestamp first) by the word that follows the timestamp. With Lines::Kept the lines themselves
// are kept as well, for tests that look into them; a soak of ten thousand exchanges uses
// Lines::Counted so that its own memory does not grow.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QHash>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>

class SimProcess
{
public:
    enum class Lines { Kept, Counted };

    static constexpr std::chrono::milliseconds StartTimeout{ 10000 };
    static constexpr std::chrono::milliseconds ReplyTimeout{ 5000 };
    // A control command under a long soak or a sanitizer build may take longer than a reply.
    static constexpr std::chrono::milliseconds CommandTimeout{ 10000 };

    // A program of the build: in KX20_BIN_DIR (set by CTest), else beside the test.
    static QString binary(const QString &name)
    {
        const QString dir = qEnvironmentVariable("KX20_BIN_DIR");
        return QDir(dir.isEmpty() ? QCoreApplication::applicationDirPath() : dir).filePath(name);
    }
    static QString program() { return binary(QStringLiteral("kx20-sim")); }

    explicit SimProcess(const QStringList &args, const QString &linkPath = QString(),
                        Lines lines = Lines::Kept)
        : m_link(linkPath.isEmpty() ? m_dir.filePath(QStringLiteral("kx20-com1")) : linkPath),
          m_keepLines(lines == Lines::Kept)
    {
        m_process.setProgram(program());
        m_process.setArguments(QStringList{ QStringLiteral("--link"), m_link } + args);
        m_process.start();
    }

    ~SimProcess() { stop(); }

    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    QString link() const { return m_link; }
    QProcess &process() { return m_process; }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    qint64 pid() const { return m_process.processId(); }

    // True once the simulator announced its port.
    bool waitReady() { return waitForStdout(QStringLiteral("ready ") + m_link, StartTimeout); }

    // Sends one control line and waits for a new "ok" answer to it.
    bool command(const QString &line)
    {
        const QString ok = QStringLiteral("ok ") + line;
        const int before = countStdout(ok);
        m_process.write((line + QLatin1Char('\n')).toUtf8());
        return waitForStdout(ok, CommandTimeout, before + 1);
    }

    // Waits until nth output lines that start with prefix have been seen.
    bool waitForStdout(const QString &prefix, std::chrono::milliseconds timeout, int nth = 1)
    {
        return waitFor([&]() { return countStdout(prefix) >= nth; }, timeout);
    }
    int countStdout(const QString &prefix)
    {
        pump();
        int n = 0;
        for (auto it = m_stdoutCounts.cbegin(); it != m_stdoutCounts.cend(); ++it)
            n += it.key().startsWith(prefix) ? it.value() : 0;
        return n;
    }

    // -v log lines whose text after the timestamp starts with word ("rx", "tx", "answer", ...).
    int countLogWord(const QString &word)
    {
        pump();
        return m_logWordCounts.value(word);
    }

    // The last stderr line: the reason when the simulator did not start.
    QString lastErrors() const { return m_lastErr; }

    // These look into kept lines; with Lines::Counted they find nothing.
    QString lastStdout(const QString &prefix)
    {
        pump();
        for (auto it = m_stdout.crbegin(); it != m_stdout.crend(); ++it) {
            if (it->startsWith(prefix))
                return *it;
        }
        return QString();
    }
    // -v log lines that contain text.
    int countLog(const QString &text)
    {
        pump();
        int n = 0;
        for (const QString &l : std::as_const(m_stderr))
            n += l.contains(text) ? 1 : 0;
        return n;
    }
    bool waitForLog(const QString &text, std::chrono::milliseconds timeout = ReplyTimeout,
                    int nth = 1)
    {
        return waitFor([&]() { return countLog(text) >= nth; }, timeout);
    }
    QStringList logLines()
    {
        pump();
        return m_stderr;
    }

    void stop() { terminate(); }
    // A clean end: the simulator removes its link.
    void terminate()
    {
        if (!running())
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            kill();
    }
    // The way a pulled adapter looks to the tool: the far end of the line is simply gone.
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    template<typename Pred>
    bool waitFor(Pred done, std::chrono::milliseconds timeout)
    {
        QDeadlineTimer deadline(timeout);
        while (!done()) {
            if (deadline.hasExpired() || !running())
                return done();
            QTest::qWait(2);
        }
        return true;
    }

    void pump()
    {
        m_out += m_process.readAllStandardOutput();
        m_err += m_process.readAllStandardError();
        qsizetype eol;
        while ((eol = m_out.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(m_out.left(eol));
            m_stdoutCounts[line] += 1;
            if (m_keepLines)
                m_stdout << line;
            m_out.remove(0, eol + 1);
        }
        while ((eol = m_err.indexOf('\n')) >= 0) {
            const QByteArray line = m_err.left(eol);
            const QList<QByteArray> words = line.split(' ');
            if (words.size() > 1)
                m_logWordCounts[QString::fromUtf8(words.at(1))] += 1;
            m_lastErr = QString::fromUtf8(line);
            if (m_keepLines)
                m_stderr << m_lastErr;
            m_err.remove(0, eol + 1);
        }
    }

    QTemporaryDir m_dir;
    QString m_link;
    bool m_keepLines;
    QProcess m_process;
    QByteArray m_out;
    QByteArray m_err;
    QHash<QString, int> m_stdoutCounts;
    QHash<QString, int> m_logWordCounts;
    QString m_lastErr;
    QStringList m_stdout;
    QStringList m_stderr;
};
