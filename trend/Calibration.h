// The offset calibration of one channel: the mean of its last good readings against a reference
// temperature the operator read elsewhere, and the offset that would make the two agree. Pure
// functions; the panel asks the module for the current offset and writes the proposal.
#pragma once

#include "TrendHistory.h"

#include <QString>
#include <QtGlobal>

#include <optional>
#include <variant>

namespace Calibration {

struct Proposal
{
    double mean; // degrees, of the readings used
    int used; // readings in the mean (the N asked for)
    qint16 currentTenths; // the module's offset when the readings were taken
    qint16 proposedTenths; // current + reference - mean, rounded to a tenth
};

// Why no offset is proposed, with the numbers the operator is told; the window words it. A field
// a reason does not name stays 0.
struct Refusal
{
    enum class Reason {
        BadChannel, // a channel other than 0 or 1
        BadCount, // N outside MinReadings to MaxReadings
        BadReference, // the reference outside MinReferenceDegrees to MaxReferenceDegrees
        TooFew, // fewer than N good readings of the channel
        TooFewInSeries, // as TooFew, with good readings of other series left out
        OutOfRange, // the proposal outside the module's offsets
    };
    Reason reason = Reason::BadChannel;
    int channel = 0; // 0 = CH1 (TooFew, TooFewInSeries)
    int wanted = 0; // N (TooFew, TooFewInSeries)
    int good = 0; // the good readings there are (TooFew, TooFewInSeries)
    quint8 station = 0; // the station calibrated (TooFewInSeries)
    int proposedTenths = 0; // OutOfRange: may lie beyond what a register carries
};

bool operator==(const Refusal &a, const Refusal &b);
inline bool operator!=(const Refusal &a, const Refusal &b)
{
    return !(a == b);
}

// A reference thermometer's reading: the span of the module's PT100/PT1000 inputs.
inline constexpr double MinReferenceDegrees = -200.0;
inline constexpr double MaxReferenceDegrees = 850.0;
// How many readings a mean may take: one up to an hour at 1 s.
inline constexpr int MinReadings = 1;
inline constexpr int MaxReadings = 3600;
inline constexpr int DefaultReadings = 10;

// The operator's reference text by the window's number rules, MinReferenceDegrees to
// MaxReferenceDegrees; nothing otherwise. Decimals beyond the tenth are kept.
std::optional<double> ParseReference(const QString &text);
// The operator's N: a whole number from MinReadings to MaxReadings ("10", " 10 ", "10.0"); a
// fraction is no count.
std::optional<int> ParseReadingCount(const QString &text);

// Only readings of one series count: the station calibrated, under the module's state since its
// last write (readings of another station, or taken before an offset changed, would give a
// correction of something else).

// What keeps the readings or the inputs from giving a proposal whatever the current offset is:
// a channel other than 0 or 1, N or the reference out of range, fewer than n good readings of the
// channel in the series. The panel asks before it reads the offset, so nothing is sent in vain.
std::optional<Refusal> CheckReadings(const TrendHistory &h, const TrendSeries &series, int channel,
                                     int n, double referenceDegrees);

// Good readings of the channel in the series among the newest `samples` of h (all of them when it
// holds fewer), and their mean in degrees (empty without any): what the readings after a write
// show.
struct RecentMean
{
    int readings = 0;
    std::optional<double> mean;
};
RecentMean MeanOfNewest(const TrendHistory &h, const TrendSeries &series, int channel, int samples);

// The last n good readings of the channel (0 = CH1) in the series, newest backwards, skipping
// sensor faults, missing answers and other series' samples; their mean; proposed = current +
// reference - mean in tenths, rounded half to even as every offset is (Kx20::TenthsOf). Refused
// with the reason when CheckReadings refuses or the proposal lies outside the module's offsets
// (Kx20::OffsetMinTenths to OffsetMaxTenths).
std::variant<Proposal, Refusal> ProposeOffset(const TrendHistory &h, const TrendSeries &series,
                                              int channel, int n, double referenceDegrees,
                                              qint16 currentOffsetTenths);

} // namespace Calibration
