// Readings of the trend window over time: a bounded ring that drops the oldest sample once full.
#pragma once

#include <QString>
#include <QtGlobal>

#include <utility>
#include <vector>

struct TrendSample
{
    // Where the reading lies on the window's time line, ms: the wall time when the window began,
    // carried on by the monotonic clock. It orders the history and places the reading on the
    // chart, whatever the wall clock does meanwhile (an NTP step, a clock set by hand).
    qint64 msecs = 0;
    // The wall time when the reading was taken, ms since the epoch, as the clock stood then: what
    // a file says of it. Equal to msecs while the wall clock keeps pace with the monotonic one.
    qint64 wallMsecs = 0;
    qint16 tenths[2] = { 0, 0 };

    // CH1, CH2 in tenths of a degree; meaningful only when good(ch)
    quint8 flags = 0; // Good1 | Good2 | Answered | PortLost
    // The station asked (0 reaches whichever single module answers).
    quint8 station = 0;
    // The module's state when the request went out (ModuleStates::of the station): readings of
    // one station under different states were taken under different settings, an offset written
    // between them.
    quint16 state = 0;
    // PortLost: an interval in which the port was gone, so nothing could be asked (never with
    // Answered).
    enum : quint8 { Good1 = 1, Good2 = 2, Answered = 4, PortLost = 8 };
    bool good(int ch) const { return (flags & (ch == 0 ? Good1 : Good2)) != 0; }
    // false: no answer (a gap on both channels)
    bool answered() const { return (flags & Answered) != 0; }
    bool portLost() const { return (flags & PortLost) != 0; }
};

// The status word of a sample's row in the readings file.
QString ReadingStatus(const TrendSample &s);

// The station and state fit in what was padding; the wall time beside the time line costs 8
// bytes a reading (1.3 MiB for the whole ring).
static_assert(sizeof(TrendSample) == 24, "a sample is 24 bytes");

// One station's readings under one state of the module: what a calibration may average.
struct TrendSeries
{
    quint8 station = 0;
    quint16 state = 0;
    bool holds(const TrendSample &s) const { return s.station == station && s.state == state; }
};

class TrendHistory
{
public:
    // 24 h at the fastest interval (0.5 s).
    static constexpr int DefaultCapacity = 2 * 86400;

    // The whole ring is allocated here, so memory stays flat however long the reading runs.
    explicit TrendHistory(int capacity = DefaultCapacity);

    // Time-line times (msecs) are non-decreasing; once full the oldest sample is dropped.
    void append(const TrendSample &s);
    void clear();
    int size() const { return m_size; }
    int capacity() const { return int(m_ring.size()); }
    // 0 = oldest kept.
    const TrendSample &at(int i) const;
    // First index with a time-line time (msecs) >= the argument; size() when there is none.
    int lowerBound(qint64 msecs) const;

    // Indexes [from, to) as at most two runs in storage order (the second empty unless the range
    // crosses the ring's end), for passes over many samples.
    struct Run
    {
        const TrendSample *data = nullptr;
        int size = 0;
    };
    std::pair<Run, Run> runs(int from, int to) const;

private:
    std::vector<TrendSample> m_ring;
    int m_first = 0; // ring position of index 0
    int m_size = 0;
};
