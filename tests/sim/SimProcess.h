// One kx20-sim process for end-to-end tests: started on a link in a temporary folder, driven
// through its control channel, stopped by its handle. Waits are on the simulator's own output
// ("ready", "ok ...", "powerup", -v log lines), never on fixed sleeps.
#pragma once

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>

class SimProcess
{
public:
    static constexpr std::chrono::milliseconds StartTimeout{ 10000 };
    static constexpr std::chrono::milliseconds ReplyTimeout{ 5000 };

    static QString program()
    {
        const QString dir = qEnvironmentVariable("KX20_BIN_DIR");
        return QDir(dir.isEmpty() ? QCoreApplication::applicationDirPath() : dir)
            .filePath(QStringLiteral("kx20-sim"));
    }

    // The link goes into a fresh temporary folder unless linkPath names one.
    explicit SimProcess(const QStringList &args, const QString &linkPath = QString())
        : m_link(linkPath.isEmpty() ? m_dir.filePath(QStringLiteral("kx20-com1")) : linkPath)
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

    // True once the simulator announced its port.
    bool waitReady() { return waitForStdout(QStringLiteral("ready ") + m_link, StartTimeout); }

    // Sends one control line and waits for its "ok" answer.
    bool command(const QString &line)
    {
        m_process.write((line + QLatin1Char('\n')).toUtf8());
        return waitForStdout(QStringLiteral("ok ") + line, ReplyTimeout);
    }

    // Waits for an output line that starts with prefix, counting from the nth such line seen.
    bool waitForStdout(const QString &prefix, std::chrono::milliseconds timeout, int nth = 1)
    {
        return waitFor([&]() { return countStdout(prefix) >= nth; }, timeout);
    }
    int countStdout(const QString &prefix)
    {
        pump();
        int n = 0;
        for (const QString &l : std::as_const(m_stdout))
            n += l.startsWith(prefix) ? 1 : 0;
        return n;
    }

    QString lastStdout(const QString &prefix)
    {
        pump();
        for (auto it = m_stdout.crbegin(); it != m_stdout.crend(); ++it) {
            if (it->startsWith(prefix))
                return *it;
        }
        return QString();
    }

    // -v log lines (timestamp stripped) that contain text.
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

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

private:
    template<typename Pred>
    bool waitFor(Pred done, std::chrono::milliseconds timeout)
    {
        QDeadlineTimer deadline(timeout);
        while (!done()) {
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return done();
            QTest::qWait(5);
        }
        return true;
    }

    void pump()
    {
        m_outPending += m_process.readAllStandardOutput();
        m_errPending += m_process.readAllStandardError();
        split(m_outPending, m_stdout);
        split(m_errPending, m_stderr);
    }

    static void split(QByteArray &pending, QStringList &lines)
    {
        qsizetype eol;
        while ((eol = pending.indexOf('\n')) >= 0) {
            lines << QString::fromUtf8(pending.left(eol));
            pending.remove(0, eol + 1);
        }
    }

    QTemporaryDir m_dir;
    QString m_link;
    QProcess m_process;
    QByteArray m_outPending;
    QByteArray m_errPending;
    QStringList m_stdout;
    QStringList m_stderr;
};
