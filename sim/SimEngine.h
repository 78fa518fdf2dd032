// What happens on the virtual line between the pty and the module: requests are given their wire
// time, heard or not heard at the master's settings, answered by the module, and the answers are
// paced, with the faults that tests ask for. No fds and no timers: the caller hands in bytes and
// the time, and asks at the times of nextEventUs() for the bytes to write.
#pragma once

#include "Kx20Module.h"
#include "ModuleLine.h"
#include "WireSchedule.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

struct SimFaults
{
    static constexpr std::chrono::milliseconds DefaultSplitPause{ 250 };

    bool badCrc = false; // both CRC bytes of every answer inverted
    bool silent = false; // the module hears and acts but never answers
    bool split = false; // every answer in two pieces with splitPause between them
    bool echo = false; // the line adapter sends every received byte back
    bool noise = false; // a burst of random bytes after every request, before any answer
    std::chrono::milliseconds splitPause = DefaultSplitPause;
};

class SimEngine
{
public:
    static constexpr int MinNoiseBytes = 3;
    static constexpr int MaxNoiseBytes = 8;

    using Logger = std::function<void(const QString &)>;

    SimEngine(const Kx20ModuleConfig &config, bool pacing, quint32 noiseSeed = 1);

    // The first module on the link; with one module, the module.
    Kx20Module &module() { return m_module; }
    const Kx20Module &module() const { return m_module; }
    // Further modules on the same link, each at its own station address. They share the line
    // and the faults; each has its own readings, settings and ID.
    void addModule(const Kx20ModuleConfig &config);
    int moduleCount() const { return 1 + int(m_others.size()); }
    // 0 is the first module.
    Kx20Module &moduleAt(int index) { return index == 0 ? m_module : m_others.at(index - 1); }
    const Kx20Module &moduleAt(int index) const
    {
        return index == 0 ? m_module : m_others.at(index - 1);
    }
    // The module at this station address in force, or nullptr.
    Kx20Module *moduleAtStation(quint16 address);
    WireSchedule &schedule() { return m_schedule; }
    SimFaults &faults() { return m_faults; }
    const SimFaults &faults() const { return m_faults; }

    // The module's processing time: every answer starts this long after its request has ended.
    void setTurnaround(std::chrono::milliseconds t) { m_turnaround = t; }
    std::chrono::milliseconds turnaround() const { return m_turnaround; }
    // For testing a master against a miswired line: modules may share a station address, and every
    // module that answers a request (all that share the station asked; every module for station
    // 0) answers, each this much after the one before. Answers that overlap on the line collide.
    // Without it (the default) only the first module at an address answers and station 0 on a
    // link with several modules is answered by none.
    void setStagger(std::optional<std::chrono::milliseconds> stagger) { m_stagger = stagger; }
    std::optional<std::chrono::milliseconds> stagger() const { return m_stagger; }
    // Received bytes that the line could not have carried (a flood) and were dropped.
    qint64 droppedBytes() const { return m_droppedBytes; }

    void setLogger(Logger log) { m_log = std::move(log); }
    // Called after every power-up, also the one that follows a restart.
    void setPowerUpHandler(std::function<void()> handler) { m_onPowerUp = std::move(handler); }

    // The master's current settings, as read from the pty.
    void setMasterLine(const PtyLineState &master);
    const PtyLineState &masterLine() const { return m_master; }
    bool moduleHearsMaster() const { return moduleHears(m_module.line(), m_master); }

    void receive(const QByteArray &bytes, qint64 nowUs);
    // Ends due requests, answers them and returns what is to be written now.
    QByteArray poll(qint64 nowUs);
    std::optional<qint64> nextEventUs() const;

    // Power cut and back: whatever was on the line is lost, stored settings come into force.
    void powerUp(qint64 nowUs);
    // The master has closed the port: drop what is in flight, nobody would read it.
    void masterClosed();
    void masterOpened();

private:
    void followLine();
    void answer(const WireSchedule::Frame &frame, qint64 nowUs);
    void broadcast(const WireSchedule::Frame &frame, qint64 nowUs);
    void answerStaggered(const WireSchedule::Frame &frame, qint64 nowUs);
    void log(const QString &text) const;

    Kx20Module m_module;
    std::vector<Kx20Module> m_others;
    WireSchedule m_schedule;
    SimFaults m_faults;
    std::chrono::milliseconds m_turnaround{ 0 };
    std::optional<std::chrono::milliseconds> m_stagger;
    qint64 m_droppedBytes = 0;
    PtyLineState m_master;
    QRandomGenerator m_noise;
    Logger m_log;
    std::function<void()> m_onPowerUp;
};
