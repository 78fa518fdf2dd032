// Shared pieces of the long-running and hostile tests: a kx20-sim process that counts its output
// lines instead of keeping them (a soak of ten thousand exchanges would otherwise grow the test's
// own memory), the main window on the real serial library, and the process's resident memory.
#pragma once

#include "UiTestSupport.h"

#include "QtSio.h"
#include "TickCounter.h"
#include "cComm.h"
#include "frmMain.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStringList>
#include <QTest>

#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>

namespace Soak {

constexpr std::chrono::seconds StartDeadline{ 10 };
constexpr std::chrono::seconds ReplyDeadline{ 10 };

inline QString binary(const QString &name)
{
    const QString dir
        = qEnvironmentVariable("KX20_BIN_DIR", QCoreApplication::applicationDirPath());
    return QDir(dir).filePath(name);
}

// Resident memory of this process in bytes, from /proc/self/statm.
inline qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().simplified().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * ::sysconf(_SC_PAGESIZE) : 0;
}

// Waits on events until done() holds or the deadline passes; the event loop keeps running.
inline bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QTest::qWait(2);
    }
    return true;
}

// The operator's read of channel 1 at station address 1: "读取" beside CH1.
inline void readChannel1(frmMain &window)
{
    window.findChild<QLineEdit *>(QStringLiteral("Slaveaddr"))->setText(QStringLiteral("1"));
    window.findChild<QPushButton *>(QStringLiteral("Command8"))->click();
}

inline QString channel1(frmMain &window)
{
    return window.findChild<QLineEdit *>(QStringLiteral("CH1"))->text();
}

// One kx20-sim on a link path. Output lines are counted, not stored: stdout lines by their whole
// text, -v log lines (stderr, timestamp first) by the words that follow the timestamp.
class SimDriver
{
public:
    SimDriver() = default;
    ~SimDriver() { stop(); }
    SimDriver(const SimDriver &) = delete;
    SimDriver &operator=(const SimDriver &) = delete;

    bool start(const QString &link, const QStringList &extra = {})
    {
        m_stdoutCounts.clear();
        m_logCounts.clear();
        m_out.clear();
        m_err.clear();
        m_process.setProgram(binary(QStringLiteral("kx20-sim")));
        m_process.setArguments(QStringList{ QStringLiteral("--link"), link } + extra);
        m_process.start();
        if (!m_process.waitForStarted(int(std::chrono::milliseconds(StartDeadline).count())))
            return false;
        return waitUntil([&] { return stdoutCount(QStringLiteral("ready ") + link) > 0; },
                         StartDeadline);
    }

    bool running() const { return m_process.state() != QProcess::NotRunning; }
    qint64 pid() const { return m_process.processId(); }

    // One control line; true once the simulator answered "ok <line>".
    bool command(const QString &line)
    {
        const QString ok = QStringLiteral("ok ") + line;
        const int before = stdoutCount(ok);
        m_process.write((line + QLatin1Char('\n')).toUtf8());
        return waitUntil([&] { return stdoutCount(ok) > before; }, ReplyDeadline);
    }

    int stdoutCount(const QString &line)
    {
        pump();
        return m_stdoutCounts.value(line);
    }
    // Log lines whose text after the timestamp starts with word ("rx", "tx", "answer", ...).
    int logCount(const QString &word)
    {
        pump();
        return m_logCounts.value(word);
    }
    QString lastErrors() const { return m_lastErr; }

    void stop()
    {
        if (!running())
            return;
        m_process.write("quit\n");
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // The way a pulled adapter looks to the tool: the far end of the line is simply gone.
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    void terminate()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            kill();
    }

private:
    void pump()
    {
        m_out += m_process.readAllStandardOutput();
        m_err += m_process.readAllStandardError();
        qsizetype eol;
        while ((eol = m_out.indexOf('\n')) >= 0) {
            m_stdoutCounts[QString::fromUtf8(m_out.left(eol))] += 1;
            m_out.remove(0, eol + 1);
        }
        while ((eol = m_err.indexOf('\n')) >= 0) {
            const QList<QByteArray> words = m_err.left(eol).split(' ');
            if (words.size() > 1)
                m_logCounts[QString::fromUtf8(words.at(1))] += 1;
            m_lastErr = QString::fromUtf8(m_err.left(eol));
            m_err.remove(0, eol + 1);
        }
    }

    QProcess m_process;
    QByteArray m_out;
    QByteArray m_err;
    QHash<QString, int> m_stdoutCounts;
    QHash<QString, int> m_logCounts;
    QString m_lastErr;
};

// Maps the link as COM1 and nothing else, so the window's port list holds just that port.
inline void mapOnlyCom1(ScratchSettings &settings, const QString &link)
{
    settings.set(QStringLiteral("Ports/COM1"), link);
    settings.set(QStringLiteral("Ports/AutoNumber"), QStringLiteral("false"));
}

// The window as the program builds it: the real serial library on the port map of the settings
// file, the monotonic clock, message boxes answered at once and recorded.
class WindowUnderTest
{
public:
    // The settings file, with its port map, must be in place before the window is created.
    explicit WindowUnderTest(ScratchSettings &) { }
    ~WindowUnderTest() { destroy(); }
    WindowUnderTest(const WindowUnderTest &) = delete;
    WindowUnderTest &operator=(const WindowUnderTest &) = delete;

    // Builds the port map from the settings file as it is now, then loads and shows the window.
    frmMain &create()
    {
        destroy();
        m_sio = std::make_unique<QtSio>([] {
            const auto s = SettingsStore::open();
            return PortMap::fromSettings(*s);
        }());
        QtSio *sio = m_sio.get();
        m_window = std::make_unique<frmMain>(
            MainWindowDeps{ *sio, MonotonicTickCounter::instance(), [sio](int port) {
                               return sio->portMap().path(port);
                           } });
        m_window->Form_Load();
        m_window->show();
        return *m_window;
    }
    void destroy()
    {
        m_window.reset();
        m_sio.reset();
    }

    // Picks the rate and presses "打开" for the selected port; true when the port is open.
    bool openPort(const QString &rate = QStringLiteral("9600"))
    {
        auto *rates = m_window->findChild<QComboBox *>(QStringLiteral("Combt"));
        rates->setCurrentIndex(rates->findText(rate));
        m_window->findChild<QPushButton *>(QStringLiteral("cmdOpenPort"))->click();
        return m_window->oComm()->PortOpen();
    }

    frmMain &window() { return *m_window; }
    QtSio &sio() { return *m_sio; }
    BoxRecorder &boxes() { return m_boxes; }

private:
    BoxRecorder m_boxes;
    std::unique_ptr<QtSio> m_sio;
    std::unique_ptr<frmMain> m_window;
};

} // namespace Soak
