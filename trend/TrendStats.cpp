/*
 * Walks the samples in [from, to) once, skipping other stations' samples when a station is given.
 * A sample without a good value for the channel counts as a failure and clears last. A good value
 * updates the running mean, the squared-distance sum and the extremes. The newest sample that
 * counted sets newest.
 */
#include "TrendStats.h"

#include <algorithm>
#include <cmath>

ChannelStats StatsOf(const TrendHistory &h, int channel, int from, int to,
                     std::optional<quint8> station)
{
    Q_ASSERT(channel == 0 || channel == 1);
    ChannelStats st;
    from = std::max(from, 0);
    to = std::min(to, h.size());
    double mean = 0;
    double m2 = 0; // sum of squared distances from the running mean
    double lo = 0;
    double hi = 0;
    for (int i = from; i < to; ++i) {
        const TrendSample &s = h.at(i);
        if (station && s.station != *station)
            continue;
        if (!s.answered() || !s.good(channel)) {
            ++st.failures;
            st.newest = s.answered() ? ChannelStats::Newest::SensorFault
                : s.portLost()       ? ChannelStats::Newest::PortLost
                                     : ChannelStats::Newest::NoAnswer;
            st.last.reset();
            continue;
        }
        const double v = s.tenths[channel] / 10.0;
        ++st.readings;
        const double delta = v - mean;
        mean += delta / st.readings;
        // Welford's step uses the mean before and after the update: readings 20 then 22 give mean
        // 20 and m2 0, then delta 2, mean 21 and m2 2, so stddev is sqrt(2/2) = 1.
        m2 += delta * (v - mean);
        if (st.readings == 1) {
            lo = hi = v;
        } else {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        st.newest = ChannelStats::Newest::Reading;
        st.last = v;
    }
    if (st.readings > 0) {
        st.min = lo;
        st.max = hi;
        st.mean = mean;
        st.stddev = std::sqrt(std::max(0.0, m2 / st.readings));
    }
    return st;
}
