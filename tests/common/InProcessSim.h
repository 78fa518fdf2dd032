// kx20-sim's engine in-process, in fake time: a module (or a link of several) behind one port of
// the fake serial library, with the simulator's own options, faults, control channel and output
// lines. The port shows the engine what a pty shows kx20-sim of the program's settings (rate,
// odd parity, two stop bits; never PARENB), the program's writes reach the engine when they are
// made, and the engine's bytes reach the port's reads when the engine gives them out. Bytes that
// come while the port is closed are lost, as on the pty. The engine's next event is a timer that
// a FakeTimeline fires; nothing sleeps and no process is started.
//
// Needs kx20_simcore.
#pragma once

#include "FakeSio.h"
#include "FakeTickCounter.h"
#include "SimControl.h"
#include "SimEngine.h"
#include "SimOptions.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <optional>

class InProcessSim
{
public:
    // With Lines::Counted the output lines are only counted, as SimProcess does for a long soak.
    enum class Lines { Kept, Counted };

    // args as kx20-sim takes them ("--baud", "19200", "--fault-echo", ...); --link is not needed.
    InProcessSim(const QStringList &args, const FakeTickCounter &clock, Lines lines = Lines::Kept)
        : m_clock(clock), m_keepLines(lines == Lines::Kept)
    {
        QString error;
        const std::optional<SimOptions> options
            = parseSimOptions(QStringList{ QStringLiteral("kx20-sim") } + args, &error);
        if (!options)
            qFatal("kx20-sim options refused: %s", qPrintable(error));
        // A fixed seed: the noise fault repeats from run to run.
        m_engine = std::make_unique<SimEngine>(options->module, options->pacing, 1);
        m_engine->faults() = options->faults;
        m_engine->setTurnaround(options->turnaround);
        m_engine->setStagger(options->stagger);
        for (const Kx20ModuleConfig &more : options->moreModules)
            m_engine->addModule(more);
        if (options->verbose)
            m_engine->setLogger([this](const QString &line) { logLine(line); });
        m_engine->setPowerUpHandler([this] {
            for (int i = 0; i < m_engine->moduleCount(); ++i)
                printLine(QStringLiteral("powerup address %1 line %2")
                              .arg(m_engine->moduleAt(i).address())
                              .arg(m_engine->moduleAt(i).line().describe()));
        });
        m_engine->powerUp(nowUs());
        m_control = std::make_unique<SimControl>(*m_engine);
        m_due.setSingleShot(true);
        QObject::connect(&m_due, &QTimer::timeout, [this] { service(); });
    }

    SimEngine &engine() { return *m_engine; }
    // Fires when the engine's next byte or frame end is due; a FakeTimeline watches it.
    QTimer &dueTimer() { return m_due; }

    // A line of the control channel; true on its "ok" answer, which is kept as kx20-sim prints
    // it.
    bool command(const QString &line)
    {
        const SimControl::Result r = m_control->execute(line, nowUs());
        printLine(r.reply);
        service();
        return r.reply == QStringLiteral("ok ") + line;
    }

    // The module's status line, as the control channel's "status" gives it.
    QString status() { return m_control->execute(QStringLiteral("status"), nowUs()).reply; }

    // Output lines as kx20-sim prints them, counted as SimProcess counts them: stdout lines that
    // start with prefix, -v log lines that start with word; with Lines::Kept also -v log lines
    // that contain text.
    int countStdout(const QString &prefix) const
    {
        int n = 0;
        for (auto it = m_stdoutCounts.cbegin(); it != m_stdoutCounts.cend(); ++it)
            n += it.key().startsWith(prefix) ? it.value() : 0;
        return n;
    }
    int countLogWord(const QString &word) const { return m_logWordCounts.value(word); }
    int countLog(const QString &text) const
    {
        return int(std::count_if(m_log.cbegin(), m_log.cend(),
                                 [&](const QString &l) { return l.contains(text); }));
    }
    const QStringList &logLines() const { return m_log; }

    // The port's side, called by SimSio.
    void attach(FakeSio &sio, int port)
    {
        m_sio = &sio;
        m_port = port;
    }
    void portOpened()
    {
        m_open = true;
        m_engine->masterOpened();
        service();
    }
    void portClosed()
    {
        m_open = false;
        m_engine->masterClosed();
        m_sio->pendingReads.remove(m_port);
        service();
    }
    void portSettings(int code, int mode)
    {
        PtyLineState state;
        state.baud = SioBaud::rateOf(code);
        state.parityOdd = (mode & SioMode::ParityMask) == SioMode::ParityOdd;
        state.twoStopBits = (mode & SioMode::StopMask) == SioMode::Stop2;
        m_engine->setMasterLine(state);
        service();
    }
    void written(const QByteArray &bytes)
    {
        m_engine->receive(bytes, nowUs());
        service();
    }

    // Hands out what is due now and sets the timer for the next event.
    void service()
    {
        const QByteArray out = m_engine->poll(nowUs());
        if (!out.isEmpty() && m_open && m_sio) {
            // A pty's read returns everything that has come: one chunk until it is read.
            QList<QByteArray> &pending = m_sio->pendingReads[m_port];
            if (pending.isEmpty())
                pending.append(out);
            else
                pending.last() += out;
        }
        m_due.stop();
        if (const std::optional<qint64> next = m_engine->nextEventUs()) {
            // Rounded up, so that the timer never fires before the byte is due.
            m_due.start(int(std::max<qint64>(1, (*next - nowUs() + 999) / 1000)));
        }
    }

private:
    qint64 nowUs() const { return m_clock.GetTickCount() * 1000; }
    void printLine(const QString &line) { m_stdoutCounts[line] += 1; }
    void logLine(const QString &line)
    {
        m_logWordCounts[line.section(QLatin1Char(' '), 0, 0)] += 1;
        if (m_keepLines)
            m_log << line;
    }

    const FakeTickCounter &m_clock;
    bool m_keepLines;
    std::unique_ptr<SimEngine> m_engine;
    std::unique_ptr<SimControl> m_control;
    QTimer m_due;
    QHash<QString, int> m_stdoutCounts;
    QHash<QString, int> m_logWordCounts;
    QStringList m_log;
    FakeSio *m_sio = nullptr;
    int m_port = 0;
    bool m_open = false;
};

// The fake serial library with in-process modules behind some of its ports.
class SimSio : public FakeSio
{
public:
    void attach(int port, InProcessSim &sim)
    {
        openablePorts.insert(port);
        m_sims.insert(port, &sim);
        sim.attach(*this, port);
    }

    int sio_open(int port) override
    {
        const int r = FakeSio::sio_open(port);
        if (r == 0 && m_sims.contains(port))
            m_sims.value(port)->portOpened();
        return r;
    }
    int sio_close(int port) override
    {
        const bool wasOpen = openPorts.contains(port);
        const int r = FakeSio::sio_close(port);
        if (wasOpen && m_sims.contains(port))
            m_sims.value(port)->portClosed();
        return r;
    }
    int sio_ioctl(int port, int code, int mode) override
    {
        const int r = FakeSio::sio_ioctl(port, code, mode);
        if (r == 0 && m_sims.contains(port))
            m_sims.value(port)->portSettings(code, mode);
        return r;
    }
    int sio_write(int port, const char *buf, int len) override
    {
        const int n = FakeSio::sio_write(port, buf, len);
        if (m_sims.contains(port) && openPorts.contains(port))
            m_sims.value(port)->written(QByteArray(buf, n));
        return n;
    }

private:
    QMap<int, InProcessSim *> m_sims;
};
