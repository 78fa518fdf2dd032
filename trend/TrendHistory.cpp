#include "TrendHistory.h"

#include "ReadingCsv.h"

TrendHistory::TrendHistory(int capacity) : m_ring(size_t(qMax(1, capacity))) { }

void TrendHistory::append(const TrendSample &in)
{
    // The order of taking is the order kept: a time before the newest's (which the window's time
    // line never gives) is held at the newest's, so that the search by time stays sound.
    TrendSample s = in;
    if (m_size > 0 && s.msecs < at(m_size - 1).msecs)
        s.msecs = at(m_size - 1).msecs;
    const int cap = capacity();
    if (m_size < cap) {
        int pos = m_first + m_size;
        if (pos >= cap)
            pos -= cap;
        m_ring[size_t(pos)] = s;
        ++m_size;
        return;
    }
    // Full: the newest takes the oldest's place, and index 0 moves on by one.
    m_ring[size_t(m_first)] = s;
    if (++m_first == cap)
        m_first = 0;
}

void TrendHistory::clear()
{
    m_first = 0;
    m_size = 0;
}

const TrendSample &TrendHistory::at(int i) const
{
    Q_ASSERT(i >= 0 && i < m_size);
    int pos = m_first + i;
    const int cap = capacity();
    if (pos >= cap)
        pos -= cap;
    return m_ring[size_t(pos)];
}

int TrendHistory::lowerBound(qint64 msecs) const
{
    int lo = 0;
    int hi = m_size;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (at(mid).msecs < msecs)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

std::pair<TrendHistory::Run, TrendHistory::Run> TrendHistory::runs(int from, int to) const
{
    from = qMax(from, 0);
    to = qMin(to, m_size);
    if (from >= to)
        return {};
    const int cap = capacity();
    int pos = m_first + from;
    if (pos >= cap)
        pos -= cap;
    const int count = to - from;
    const int first = qMin(count, cap - pos);
    return { Run{ m_ring.data() + pos, first }, Run{ m_ring.data(), count - first } };
}

QString ReadingStatus(const TrendSample &s)
{
    if (s.portLost())
        return ReadingCsv::StatusPortLost();
    if (!s.answered())
        return ReadingCsv::StatusNoAnswer();
    return s.good(0) && s.good(1) ? ReadingCsv::StatusOk() : ReadingCsv::StatusSensorError();
}
