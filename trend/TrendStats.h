// Statistics of one channel over a range of the trend history.
#pragma once

#include "TrendHistory.h"

#include <optional>

struct ChannelStats
{
    int readings = 0; // good readings of the channel in the range
    int failures = 0; // samples without a good value for the channel (sensor fault or no answer)
    // Degrees; all empty without a good reading. last is the newest good reading.
    // stddev is the POPULATION standard deviation (divided by the number of readings): it describes
    // the readings shown, not an estimate of a wider population. One reading gives 0.
    std::optional<double> last, min, max, mean, stddev;
};

// Indexes [from, to) of h; a range reaching outside the history is cut to it. Mean and stddev are
// accumulated by Welford's method, so a long run of nearly equal readings loses no precision.
ChannelStats StatsOf(const TrendHistory &h, int channel, int from, int to);
