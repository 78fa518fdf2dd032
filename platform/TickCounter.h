// Monotonic millisecond time for measuring line silence. 64 bits wide, so it never wraps in the
// life of a process; tests inject a counter they move by hand.
#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

class TickCounter
{
public:
    virtual ~TickCounter() = default;
    virtual qint64 GetTickCount() const = 0;
};

class MonotonicTickCounter final : public TickCounter
{
public:
    MonotonicTickCounter() { m_timer.start(); }
    qint64 GetTickCount() const override { return m_timer.elapsed(); }

    static MonotonicTickCounter &instance()
    {
        static MonotonicTickCounter counter;
        return counter;
    }

private:
    QElapsedTimer m_timer; // QElapsedTimer picks the system's monotonic clock
};
