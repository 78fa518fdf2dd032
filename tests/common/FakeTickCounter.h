// A tick counter the test moves by hand.
#pragma once

#include "TickCounter.h"

class FakeTickCounter final : public TickCounter
{
public:
    explicit FakeTickCounter(qint64 start = 0) : m_now(start) { }
    qint64 GetTickCount() const override { return m_now; }
    void set(qint64 ms) { m_now = ms; }
    void advance(qint64 ms) { m_now += ms; }

private:
    qint64 m_now;
};
