// kx20ctl's commands in-process: the fake serial library with a module of the simulator's own
// (Kx20Module), the simulator's line (SimEngine) or kx20-sim's whole engine from its own options
// (InProcessSim) behind a port, on a clock that moves when the program waits. Ports are given as
// paths (/dev/fakeA, /dev/fakeB, ...), which the program numbers 1001, 1002, ... in that order.
#pragma once

#include "CtlApp.h"
#include "FakeLine.h"
#include "FakeSio.h"
#include "FakeTickCounter.h"
#include "InProcessSim.h"
#include "Kx20Module.h"
#include "LineTiming.h"
#include "PortMap.h"
#include "RunContext.h"
#include "SimEngine.h"
#include "WriteJournal.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class FakeRunClock final : public Ctl::Clock
{
public:
    FakeTickCounter tick{ 1000 };
    std::function<void()> onMove; // after every move
    qint64 wallStepMs = 0; // the wall clock set forwards (or back) by this, as NTP would

    qint64 GetTickCount() const override { return tick.GetTickCount(); }
    void sleepUs(qint64 us) override
    {
        tick.advance(qMax<qint64>(1, CeilMs(us)));
        if (onMove)
            onMove();
    }
    QDateTime wallTime() const override
    {
        return QDateTime(QDate(2026, 12, 13), QTime(8, 0), Qt::UTC)
            .addMSecs(tick.GetTickCount() + wallStepMs);
    }
};

// The system's list of serial devices as a test sets it, counting how often it is asked.
class FakePortList final : public PortList
{
public:
    QList<ListedPort> listed;
    mutable int asked = 0;
    QList<ListedPort> ports() const override
    {
        ++asked;
        return listed;
    }
};

class FakeSerial final : public Ctl::SerialLibrary
{
public:
    explicit FakeSerial(SimSio &sio) : m_sio(sio) { }
    // Every number on the one fake library; the device each number was last given is kept.
    Sio &withMap(const PortMap &map) override
    {
        for (auto it = map.paths().cbegin(); it != map.paths().cend(); ++it)
            devices[it.key()] = it.value();
        return m_sio;
    }
    const PortList &portList() const override { return list; }

    FakePortList list;
    QMap<int, QString> devices;

private:
    SimSio &m_sio;
};

// A module on one port of the fake library: it hears a request written to its port when the
// port's settings are its own line's, and answers after the line's silence, at the line rate.
class ModuleOnPort
{
public:
    ModuleOnPort(FakeSio &sio, FakeTickCounter &clock, int port, const Kx20ModuleConfig &config)
        : module(config), m_sio(sio), m_clock(clock), m_port(port)
    {
        module.powerUp(clock.GetTickCount());
    }

    Kx20Module module;
    // Further modules on the same line (a bus): each answers its own station only.
    std::vector<Kx20Module> others;
    bool silent = false;
    // The adapter sends every request back before any answer.
    bool echo = false;
    QList<qint64> heardAtMs; // the tick of each request written to the port

    void pump()
    {
        const qint64 nowUs = m_clock.GetTickCount() * 1000;
        // Only the calls since the last pump: a long run (a scan) makes many.
        const QString mine = QStringLiteral("sio_write(%1,").arg(m_port);
        for (; m_callsSeen < m_sio.calls.size(); ++m_callsSeen) {
            const QString &call = m_sio.calls.at(m_callsSeen);
            if (!call.startsWith(QLatin1String("sio_write(")))
                continue;
            if (call.startsWith(mine))
                hear(m_sio.writes.at(m_seen), nowUs);
            ++m_seen;
        }
        QByteArray ready;
        while (!m_due.isEmpty() && m_due.first().first <= nowUs)
            ready += m_due.takeFirst().second;
        if (!ready.isEmpty())
            m_sio.queueRead(m_port, ready);
    }

    // Lets go of what has been heard so far, for a run long enough that the records would grow
    // (a day of readings).
    void forget()
    {
        m_sio.calls.remove(0, m_callsSeen);
        m_sio.writes.remove(0, m_seen);
        m_callsSeen = 0;
        m_seen = 0;
        heardAtMs.clear();
        heardAtMs.squeeze();
    }

    // The port's settings by its last sio_ioctl.
    CtlLine portLine() const { return LastLineOf(m_sio, m_port); }

private:
    void hear(const QByteArray &request, qint64 nowUs)
    {
        heardAtMs << nowUs / 1000;
        const CtlLine pc = portLine();
        const ModuleLine &own = module.line();
        qint64 at = nowUs + pc.charsUs(request.size());
        if (echo) {
            for (int i = 0; i < request.size(); ++i)
                m_due.append({ nowUs + pc.charsUs(i + 1), request.at(i) });
        }
        if (silent || pc.baud != own.baud() || pc.parity != own.parityPos
            || pc.twoStopBits != (own.stopPos != Kx20::StopOne))
            return;
        QByteArray answer = module.handleRequest(request, nowUs / 1000);
        if (module.restartRequested())
            module.powerUp(nowUs / 1000);
        for (Kx20Module &other : others) {
            answer += other.handleRequest(request, nowUs / 1000);
            if (other.restartRequested())
                other.powerUp(nowUs / 1000);
        }
        at += pc.silenceUs() + 1000;
        for (const char c : answer) {
            at += pc.charsUs(1);
            m_due.append({ at, c });
        }
    }

    FakeSio &m_sio;
    FakeTickCounter &m_clock;
    int m_port;
    int m_seen = 0; // writes
    int m_callsSeen = 0;
    QList<std::pair<qint64, char>> m_due;
};

// The simulator's own line behind a port (SimEngine, its pure core): requests written to the port
// get their wire time, the modules on it answer with the simulator's pacing, turnaround and
// stagger, and what the line carries by now is handed to the port's reads.
class SimOnPort
{
public:
    SimOnPort(FakeSio &sio, FakeTickCounter &clock, int port, const Kx20ModuleConfig &config)
        : engine(config, true), m_sio(sio), m_clock(clock), m_port(port)
    {
        engine.powerUp(clock.GetTickCount() * 1000);
    }

    SimEngine engine;

    void pump()
    {
        const qint64 nowUs = m_clock.GetTickCount() * 1000;
        const QString mine = QStringLiteral("sio_write(%1,").arg(m_port);
        for (; m_callsSeen < m_sio.calls.size(); ++m_callsSeen) {
            const QString &call = m_sio.calls.at(m_callsSeen);
            if (!call.startsWith(QLatin1String("sio_write(")))
                continue;
            if (call.startsWith(mine)) {
                const CtlLine pc = LastLineOf(m_sio, m_port);
                PtyLineState master;
                master.baud = pc.baud;
                master.parityOdd = pc.parity == 1;
                master.parityEnabled = pc.parity != 0;
                master.twoStopBits = pc.twoStopBits;
                engine.setMasterLine(master);
                engine.receive(m_sio.writes.at(m_seen), nowUs);
            }
            ++m_seen;
        }
        QByteArray ready;
        for (std::optional<qint64> next = engine.nextEventUs(); next && *next <= nowUs;
             next = engine.nextEventUs())
            ready += engine.poll(*next);
        if (!ready.isEmpty())
            m_sio.queueRead(m_port, ready);
    }

private:
    FakeSio &m_sio;
    FakeTickCounter &m_clock;
    int m_port;
    int m_seen = 0; // writes
    int m_callsSeen = 0;
};

struct CtlRun
{
    int exit = -1;
    QString out;
    QString err;
    QList<QJsonObject> json() const
    {
        QList<QJsonObject> all;
        for (const QString &l : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            all << QJsonDocument::fromJson(l.toUtf8()).object();
        return all;
    }
    QJsonObject last() const { return json().isEmpty() ? QJsonObject() : json().last(); }
    QString describe() const
    {
        return QStringLiteral("exit %1\nout: %2\nerr: %3").arg(exit).arg(out, err);
    }
};

class CtlRig
{
public:
    SimSio sio;
    FakeRunClock clock;
    FakeSerial serial{ sio };
    Ctl::StopToken stop;
    QTemporaryDir dir;
    // The journal of writes the runs keep, in the rig's folder.
    Kx20::WriteJournal journal{ dir.filePath(QStringLiteral("journal.jsonl")) };
    std::map<int, std::unique_ptr<ModuleOnPort>> modules;
    std::map<int, std::unique_ptr<SimOnPort>> simLines;
    std::map<int, std::unique_ptr<InProcessSim>> sims;
    // Runs in the clock's moves, after the modules have been pumped.
    std::function<void(const CtlRun &)> watch;
    // What the run writes is dropped as it comes (a day of readings), the CSV holds the rows.
    bool dropOutput = false;

    CtlRig()
    {
        clock.onMove = [this] {
            for (auto &m : modules)
                m.second->pump();
            for (auto &l : simLines)
                l.second->pump();
            for (auto &s : sims)
                s.second->service();
            if (watch)
                watch(m_current);
            if (dropOutput) {
                m_current.out.clear();
                m_current.err.clear();
            }
        };
    }

    // The port of path n (0: /dev/fakeA, 1001).
    static QString path(int n) { return QStringLiteral("/dev/fake%1").arg(QChar(u'A' + n)); }
    static int number(int n) { return 1001 + n; }

    ModuleOnPort &addModule(int n, const Kx20ModuleConfig &config = {})
    {
        sio.openablePorts.insert(number(n));
        auto m = std::make_unique<ModuleOnPort>(sio, clock.tick, number(n), config);
        return *(modules[number(n)] = std::move(m));
    }
    // Another module on the line of port n, which has one already.
    Kx20Module &addToBus(int n, const Kx20ModuleConfig &config)
    {
        ModuleOnPort &bus = *modules.at(number(n));
        bus.others.emplace_back(config);
        bus.others.back().powerUp(clock.GetTickCount());
        return bus.others.back();
    }
    // The simulator's line behind port n, its first module at config.
    SimEngine &addSimLine(int n, const Kx20ModuleConfig &config = {})
    {
        sio.openablePorts.insert(number(n));
        auto l = std::make_unique<SimOnPort>(sio, clock.tick, number(n), config);
        return (simLines[number(n)] = std::move(l))->engine;
    }
    // kx20-sim with these options behind port n, as on its pseudo-terminal.
    InProcessSim &addSim(int n, const QStringList &simArgs)
    {
        auto s = std::make_unique<InProcessSim>(simArgs, clock.tick);
        sio.attach(number(n), *s);
        return *(sims[number(n)] = std::move(s));
    }
    void addSilentPort(int n) { sio.openablePorts.insert(number(n)); }

    CtlRun run(const QStringList &args, bool terminal = false)
    {
        m_current = CtlRun();
        QTextStream out(&m_current.out);
        QTextStream err(&m_current.err);
        m_current.exit = Ctl::RunWith(
            args + QStringList{ QStringLiteral("--settings"), dir.filePath("kx20.ini") }, out, err,
            serial, clock, stop, terminal, &journal);
        out.flush();
        err.flush();
        return m_current;
    }

private:
    CtlRun m_current;
};
