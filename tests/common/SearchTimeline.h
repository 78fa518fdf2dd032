// A fake time line for the link and the searcher: the lent timers fire in fake time, in the
// order in which they fall due, and a fake serial line hands a module's answer to the port byte
// by byte at the rate it was sent. No event loop runs and nothing sleeps.
#pragma once

#include "FakeSio.h"
#include "FakeTickCounter.h"
#include "cComm.h"

#include <QMap>
#include <QMetaObject>
#include <QProperty>
#include <QTimer>

#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

// Fires watched timers in fake time. A timer is due one interval after it was started (or its
// interval changed while it ran) and one interval after each of its ticks; the earliest due
// timer fires next, the one watched first on a tie. Starts are seen through the timer's
// bindable "active" property, so a stop and start at the same interval counts as a restart.
class FakeTimeline
{
public:
    explicit FakeTimeline(FakeTickCounter &clock) : m_clock(clock) { }

    // beforeTick runs at the tick's time, right before the tick is delivered to the listeners.
    void watch(QTimer *timer, std::function<void()> beforeTick = {})
    {
        auto w = std::make_unique<Watched>();
        Watched *raw = w.get();
        raw->timer = timer;
        raw->beforeTick = std::move(beforeTick);
        auto restart = [this, raw] {
            if (raw->timer->isActive())
                raw->due = m_clock.GetTickCount() + raw->timer->interval();
        };
        raw->activeNotifier = timer->bindableActive().addNotifier(restart);
        raw->intervalNotifier = timer->bindableInterval().addNotifier(restart);
        restart();
        m_timers.push_back(std::move(w));
    }

    qint64 now() const { return m_clock.GetTickCount(); }

    // Fires the next due timer if it falls due by limitMs; false when none does.
    bool step(qint64 limitMs)
    {
        Watched *next = nullptr;
        for (const auto &w : m_timers) {
            if (w->timer->isActive() && (!next || w->due < next->due))
                next = w.get();
        }
        if (!next || next->due > limitMs)
            return false;
        m_clock.set(next->due);
        next->due += next->timer->interval();
        if (next->beforeTick)
            next->beforeTick();
        QMetaObject::invokeMethod(next->timer, "timeout", Qt::DirectConnection);
        return true;
    }

    // Fires timers until done() holds, no timer is active, or the next tick lies past limitMs.
    void runUntil(const std::function<bool()> &done, qint64 limitMs)
    {
        while (!done() && step(limitMs)) { }
    }

private:
    struct Watched
    {
        QTimer *timer = nullptr;
        std::function<void()> beforeTick;
        qint64 due = 0;
        QPropertyNotifier activeNotifier;
        QPropertyNotifier intervalNotifier;
    };
    FakeTickCounter &m_clock;
    std::vector<std::unique_ptr<Watched>> m_timers;
};

// Bytes on their way to a port. Each byte arrives when its last bit has been sent, 10 bits per
// byte at the rate it was sent at; the port's driver gets it at the first deliver() from then on
// while the port is open. Bytes that arrive while the port is closed are lost.
class FakeLine
{
public:
    static double byteTimeMs(int rate) { return 10.0 * 1000.0 / rate; }

    FakeLine(FakeSio &sio, const FakeTickCounter &clock) : m_sio(sio), m_clock(clock) { }

    void send(int port, const QByteArray &bytes, double startMs, int rate)
    {
        for (qsizetype i = 0; i < bytes.size(); ++i)
            m_pending.push_back({ port, startMs + double(i + 1) * byteTimeMs(rate), bytes.at(i) });
    }

    void deliver()
    {
        const auto now = double(m_clock.GetTickCount());
        QMap<int, QByteArray> arrived;
        while (!m_pending.empty() && m_pending.front().at <= now) {
            const Byte b = m_pending.front();
            m_pending.pop_front();
            if (m_sio.openPorts.contains(b.port))
                arrived[b.port].append(b.value);
        }
        for (auto it = arrived.cbegin(); it != arrived.cend(); ++it)
            m_sio.queueRead(it.key(), it.value());
    }

    bool idle() const { return m_pending.empty(); }

private:
    struct Byte
    {
        int port;
        double at;
        char value;
    };
    FakeSio &m_sio;
    const FakeTickCounter &m_clock;
    std::deque<Byte> m_pending; // in order of arrival: one sender at a time
};

// A module on one port that answers every frame written to that port at its own rate, after the
// frame has gone out and the module has kept the line silent for turnaroundChars characters.
struct FakeModule
{
    int port = 0;
    int rate = 0;
    QByteArray answer;
    double turnaroundChars = 0;

    void attach(cComm &comm, const FakeSio &sio, FakeLine &line, const FakeTickCounter &clock)
    {
        QObject::connect(&comm, &cComm::OnSend, &comm,
                         [this, &comm, &sio, &line, &clock](const QByteArray &frame) {
                             if (comm.ComNo() != port || sio.baud != rate)
                                 return;
                             const double start = double(clock.GetTickCount())
                                 + (double(frame.size()) + turnaroundChars)
                                     * FakeLine::byteTimeMs(rate);
                             line.send(port, answer, start, rate);
                         });
    }
};
