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

#include <algorithm>
#include <cmath>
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

// Bytes on their way to a port, 10 bits per byte (start bit, 8 data bits from the lowest, stop
// bit) at the rate they were sent at. A port set to that rate gets each byte when its last bit
// has been sent; a port set to another rate gets what its receiver makes of the levels on the
// line: it waits for a falling edge, samples the middle of each of its own 10 bit times, takes
// a high start sample for a false start, and reads a byte whose stop sample is low as 00
// (a framing error, as a Linux driver does without IGNPAR or PARMRK), handed over one of its
// byte times after the edge. The driver gets the bytes at the first deliver() from then on
// while the port is open; bytes that arrive while the port is closed are lost.
class FakeLine
{
public:
    static double byteTimeMs(int rate) { return 10.0 * 1000.0 / rate; }

    FakeLine(FakeSio &sio, const FakeTickCounter &clock) : m_sio(sio), m_clock(clock) { }

    void send(int port, const QByteArray &bytes, double startMs, int rate)
    {
        const auto now = double(m_clock.GetTickCount());
        m_bursts.push_back({ port, rate, startMs, bytes, now, startMs, 0 });
    }

    void deliver()
    {
        const auto now = double(m_clock.GetTickCount());
        QMap<int, QByteArray> arrived;
        for (Burst &b : m_bursts) {
            if (!m_sio.openPorts.contains(b.port)) {
                b.rxRate = 0;
                b.hunt = now;
            } else if (m_sio.baud == b.rate) {
                arrived[b.port] += b.sameRate(now);
            } else {
                arrived[b.port] += b.otherRate(int(m_sio.baud), now);
            }
            b.seen = now;
        }
        // Gone once the slowest receiver would have had its last byte.
        m_bursts.erase(std::remove_if(m_bursts.begin(), m_bursts.end(),
                                      [now](const Burst &b) { return b.endMs() + 1000.0 < now; }),
                       m_bursts.end());
        for (auto it = arrived.cbegin(); it != arrived.cend(); ++it) {
            if (!it.value().isEmpty())
                m_sio.queueRead(it.key(), it.value());
        }
    }

    bool idle() const { return m_bursts.empty(); }

private:
    struct Burst
    {
        int port;
        int rate;
        double start;
        QByteArray bytes;
        double seen; // everything that ended by then has been delivered or lost
        double hunt; // where the receiver at another rate looks for the next start edge
        int rxRate; // the rate hunt belongs to; 0 while the port is closed

        double bitMs() const { return 1000.0 / rate; }
        double endMs() const { return start + double(bytes.size()) * byteTimeMs(rate); }

        QByteArray sameRate(double now) const
        {
            QByteArray out;
            for (qsizetype i = 0; i < bytes.size(); ++i) {
                const double at = start + double(i + 1) * byteTimeMs(rate);
                if (at > seen && at <= now)
                    out.append(bytes.at(i));
            }
            return out;
        }

        // Level of bit k of the burst, counted from the first start bit; idle (high) outside.
        bool bit(qint64 k) const
        {
            if (k < 0 || k >= 10 * bytes.size())
                return true;
            const auto b = int(k % 10);
            if (b == 0 || b == 9)
                return b == 9;
            return (quint8(bytes.at(k / 10)) >> (b - 1)) & 1;
        }
        bool levelAt(double t) const
        {
            return t < start || bit(static_cast<qint64>(std::floor((t - start) / bitMs())));
        }

        QByteArray otherRate(int rx, double now)
        {
            if (rxRate != rx) {
                rxRate = rx;
                hunt = std::max(hunt, seen);
            }
            const double rxBit = 1000.0 / rx;
            QByteArray out;
            auto k = std::max<qint64>(0, static_cast<qint64>(std::ceil((hunt - start) / bitMs())));
            for (; k < 10 * bytes.size(); ++k) {
                if (bit(k) || !bit(k - 1))
                    continue;
                const double edge = start + double(k) * bitMs();
                if (edge + 10 * rxBit > now)
                    break; // not complete yet: looked at again next time
                hunt = edge;
                if (levelAt(edge + 0.5 * rxBit))
                    continue; // false start
                quint8 value = 0;
                for (int i = 0; i < 8; ++i)
                    value |= quint8(levelAt(edge + (1.5 + i) * rxBit)) << i;
                out.append(char(levelAt(edge + 9.5 * rxBit) ? value : 0));
                hunt = edge + 9.5 * rxBit;
                k = static_cast<qint64>(std::ceil((hunt - start) / bitMs())) - 1;
            }
            if (k >= 10 * bytes.size())
                hunt = std::max(hunt, endMs());
            return out;
        }
    };
    FakeSio &m_sio;
    const FakeTickCounter &m_clock;
    std::vector<Burst> m_bursts; // in order of sending: one sender at a time
};

// A module on one port that answers every frame written to that port at its own rate, after the
// frame has gone out and the module has kept the line silent for turnaroundChars characters and
// then turnaroundMs.
struct FakeModule
{
    int port = 0;
    int rate = 0;
    QByteArray answer;
    double turnaroundChars = 0;
    double turnaroundMs = 0;

    void attach(cComm &comm, const FakeSio &sio, FakeLine &line, const FakeTickCounter &clock)
    {
        QObject::connect(&comm, &cComm::OnSend, &comm,
                         [this, &comm, &sio, &line, &clock](const QByteArray &frame) {
                             if (comm.ComNo() != port || sio.baud != rate)
                                 return;
                             const double start = double(clock.GetTickCount())
                                 + (double(frame.size()) + turnaroundChars)
                                     * FakeLine::byteTimeMs(rate)
                                 + turnaroundMs;
                             line.send(port, answer, start, rate);
                         });
    }
};

// A two-wire adapter that hears its own sending: every frame written to the port comes back as
// it goes out, at the rate the port is set to.
struct FakeEchoingAdapter
{
    int port = 0;

    void attach(cComm &comm, const FakeSio &sio, FakeLine &line, const FakeTickCounter &clock)
    {
        QObject::connect(&comm, &cComm::OnSend, &comm,
                         [this, &comm, &sio, &line, &clock](const QByteArray &frame) {
                             if (comm.ComNo() == port)
                                 line.send(port, frame, double(clock.GetTickCount()),
                                           int(sio.baud));
                         });
    }
};
