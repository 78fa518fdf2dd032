// The virtual module behind COM1 for the window's end-to-end tests, in one of two forms: kx20-sim's
// engine in-process behind the fake serial library, in fake time (FakeTimeRig); or a kx20-sim
// process on a pty behind the real serial library, in real time (PtyRig). A test written against
// ModuleRig runs on either: the window takes its serial library and clock from the rig, its timers
// run on the rig's time once watched, and the simulator's control channel and output lines are
// the rig's. Needs kx20_simcore.
#pragma once

#include "InProcessSim.h"
#include "SearchTimeline.h"
#include "SimProcess.h"
#include "UiTestSupport.h"

#include "ExchangePath.h"
#include "QtSio.h"
#include "TickCounter.h"
#include "frmMain.h"

#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

class ModuleRig
{
public:
    virtual ~ModuleRig() = default;
    // The module is there (kx20-sim announced its port).
    virtual bool ready() const = 0;
    virtual bool command(const QString &line) = 0;
    virtual int countStdout(const QString &prefix) = 0;
    virtual int countLog(const QString &text) = 0;
    virtual int countLogWord(const QString &word) = 0;
    // The module's status line from the control channel; empty when none came.
    virtual QString status() = 0;
    // Lets time pass until done() holds, at most for timeout; done()'s value.
    virtual bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds timeout) = 0;
    virtual qint64 nowMs() const = 0;
    virtual Sio &sio() = 0;
    virtual const TickCounter &clock() = 0;
    // The timer runs on the rig's time (real timers need nothing).
    virtual void watch(QTimer &) { }
    // Forgets what a fake serial library records of the calls: a long run's records are not the
    // window's memory.
    virtual void dropRecords() { }

    // The window's poll, reply and turn timers, and its wall clock on the rig's time.
    void watch(frmMain &window)
    {
        watch(window.timerPCComm());
        watch(window.Exchange().Timer1());
        watch(window.Exchange().TurnTimer());
        if (const auto wall = wallClock())
            window.SetWallClock(wall);
    }

protected:
    // The window's wall clock; empty for the real one.
    virtual std::function<qint64()> wallClock() const { return {}; }
};

class FakeTimeRig final : public ModuleRig
{
public:
    explicit FakeTimeRig(const QStringList &args,
                         InProcessSim::Lines lines = InProcessSim::Lines::Kept)
        : m_sim(args, m_clock, lines)
    {
        m_sio.attach(1, m_sim);
        m_timeline.watch(&m_sim.dueTimer());
    }
    bool ready() const override { return true; }
    bool command(const QString &line) override { return m_sim.command(line); }
    int countStdout(const QString &prefix) override { return m_sim.countStdout(prefix); }
    int countLog(const QString &text) override { return m_sim.countLog(text); }
    int countLogWord(const QString &word) override { return m_sim.countLogWord(word); }
    QString status() override { return m_sim.status(); }
    bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds timeout) override
    {
        const qint64 until = m_timeline.now() + timeout.count();
        m_timeline.runUntil(done, until);
        if (!done() && m_clock.GetTickCount() < until)
            m_clock.set(until);
        return done();
    }
    qint64 nowMs() const override { return m_clock.GetTickCount(); }
    Sio &sio() override { return m_sio; }
    const TickCounter &clock() override { return m_clock; }
    void watch(QTimer &timer) override { m_timeline.watch(&timer); }
    using ModuleRig::watch;
    void dropRecords() override
    {
        m_sio.calls.clear();
        m_sio.writes.clear();
    }
    InProcessSim &sim() { return m_sim; }

protected:
    std::function<qint64()> wallClock() const override
    {
        // 2026-12-13 08:00 UTC at the rig's start.
        constexpr qint64 WallStart = 1797148800000;
        return [this] {
            return WallStart + m_clock.GetTickCount();
        };
    }

private:
    FakeTickCounter m_clock{ 1000 };
    SimSio m_sio;
    InProcessSim m_sim;
    FakeTimeline m_timeline{ m_clock };
};

class PtyRig final : public ModuleRig
{
public:
    // Maps the module's link as COM1 and nothing else in settings.
    PtyRig(const QStringList &args, ScratchSettings &settings,
           SimProcess::Lines lines = SimProcess::Lines::Kept)
        : m_sim(args, QString(), lines)
    {
        m_ready = m_sim.waitReady();
        settings.set(QStringLiteral("Ports/COM1"), m_sim.link());
        settings.set(QStringLiteral("Ports/AutoNumber"), QStringLiteral("false"));
        m_sio = std::make_unique<QtSio>(PortMap::fromSettings(*settings.store().open()));
    }
    bool ready() const override { return m_ready; }
    bool command(const QString &line) override { return m_sim.command(line); }
    int countStdout(const QString &prefix) override { return m_sim.countStdout(prefix); }
    int countLog(const QString &text) override { return m_sim.countLog(text); }
    int countLogWord(const QString &word) override { return m_sim.countLogWord(word); }
    QString status() override
    {
        const int asked = m_sim.countStdout(QStringLiteral("status "));
        m_sim.process().write("status\n");
        if (!m_sim.waitForStdout(QStringLiteral("status "), SimProcess::ReplyTimeout, asked + 1))
            return QString();
        return m_sim.lastStdout(QStringLiteral("status "));
    }
    bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds timeout) override
    {
        return QTest::qWaitFor(done, int(timeout.count()));
    }
    qint64 nowMs() const override { return MonotonicTickCounter::instance().GetTickCount(); }
    Sio &sio() override { return *m_sio; }
    const TickCounter &clock() override { return MonotonicTickCounter::instance(); }
    SimProcess &sim() { return m_sim; }

private:
    SimProcess m_sim;
    bool m_ready = false;
    std::unique_ptr<QtSio> m_sio;
};

// The window on the rig's serial library and clock, with the module behind COM1: in fake time, or
// on a pty with onPty.
class WindowOnRig
{
public:
    WindowOnRig(const QStringList &simArgs, bool onPty)
    {
        if (onPty)
            rig = std::make_unique<PtyRig>(simArgs, settings);
        else
            rig = std::make_unique<FakeTimeRig>(simArgs);
        window = std::make_unique<frmMain>(testDeps(rig->sio(), rig->clock(), settings, boxes));
        rig->watch(*window);
        window->Form_Load();
        window->show();
    }

    // Picks the rate and presses "打开" for COM1; true when the port is open.
    bool openPort(const QString &rate = QStringLiteral("9600"))
    {
        auto *rates = control<QComboBox>(window.get(), QStringLiteral("Combt"));
        rates->setCurrentIndex(rates->findText(rate));
        control<QPushButton>(window.get(), QStringLiteral("cmdOpenPort"))->click();
        return window->oComm()->PortOpen();
    }

    bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds timeout)
    {
        return rig->waitFor(done, timeout);
    }

    ScratchSettings settings;
    BoxRecorder boxes;
    std::unique_ptr<ModuleRig> rig;
    std::unique_ptr<frmMain> window;
};
