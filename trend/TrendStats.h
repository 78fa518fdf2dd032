// Statistics of one channel over a range of the trend history.
#pragma once

#include "TrendHistory.h"

#include <optional>

struct ChannelStats
{
    int readings = 0; // good readings of the channel in the range
    // samples without a good value for the channel (sensor fault, no answer, the port gone)
    int failures = 0;
    // What the newest sample in the range holds for the channel; None for an empty range.
    enum class Newest { None, Reading, SensorFault, NoAnswer, PortLost };
    Newest newest = Newest::None;
    // Degrees. last is the newest sample's value, empty unless that sample is a good reading (a
    // fault or a missing answer is the newest state, not hidden behind an older value); the
    // others are of the good readings, all empty without one.
    // stddev is the POPULATION standard deviation (divided by the number of readings): it describes
    // the readings shown, not an estimate of a wider population. One reading gives 0.
    std::optional<double> last, min, max, mean, stddev;
};

// Indexes [from, to) of h; a range reaching outside the history is cut to it. With a station, only
// that station's samples count (another station's are another series). Mean and stddev are
// accumulated by Welford's method, so a long run of nearly equal readings loses no precision.
ChannelStats StatsOf(const TrendHistory &h, int channel, int from, int to,
                     std::optional<quint8> station = std::nullopt);
