#include "Calibration.h"

#include "Kx20Protocol.h"
#include "Kx20Registers.h"

#include <QLocale>

#include <cmath>

namespace {

// The text as a number when the window's rules take it as one (gate accepts it); the value
// itself with all its decimals, which the gate's rounding would lose.
template<typename Gate>
std::optional<double> DecimalBy(const QString &text, Gate gate)
{
    if (!gate(text))
        return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// A reading of the channel: answered, and no sensor fault.
bool Usable(const TrendSample &s, int channel)
{
    return s.answered() && s.good(channel);
}

bool Usable(const TrendSample &s, const TrendSeries &series, int channel)
{
    return series.holds(s) && Usable(s, channel);
}

} // namespace

namespace Calibration {

bool operator==(const Refusal &a, const Refusal &b)
{
    return a.reason == b.reason && a.channel == b.channel && a.wanted == b.wanted
        && a.good == b.good && a.station == b.station && a.proposedTenths == b.proposedTenths;
}

std::optional<double> ParseReference(const QString &text)
{
    // An offset field takes -3276.8 to 3276.7, more than the reference span.
    const auto value = DecimalBy(text, Kx20::ParseOffsetCode);
    if (!value || *value < MinReferenceDegrees || *value > MaxReferenceDegrees)
        return std::nullopt;
    return value;
}

std::optional<int> ParseReadingCount(const QString &text)
{
    // A new-address field takes whole numbers up to 65535, more than MaxReadings.
    const auto value = DecimalBy(text, Kx20::ParseNewAddress);
    if (!value || std::floor(*value) != *value || *value < MinReadings || *value > MaxReadings)
        return std::nullopt;
    return static_cast<int>(*value);
}

std::optional<Refusal> CheckReadings(const TrendHistory &h, const TrendSeries &series, int channel,
                                     int n, double referenceDegrees)
{
    using Reason = Refusal::Reason;
    if (channel != 0 && channel != 1)
        return Refusal{ Reason::BadChannel };
    if (n < MinReadings || n > MaxReadings)
        return Refusal{ Reason::BadCount };
    if (!(referenceDegrees >= MinReferenceDegrees && referenceDegrees <= MaxReferenceDegrees))
        return Refusal{ Reason::BadReference };
    int good = 0;
    // Good readings the series leaves out: the operator is told why they do not count.
    bool leftOut = false;
    for (int i = h.size() - 1; i >= 0 && good < n; --i) {
        const TrendSample &s = h.at(i);
        if (Usable(s, series, channel))
            ++good;
        else if (Usable(s, channel))
            leftOut = true;
    }
    if (good < n && leftOut)
        return Refusal{ Reason::TooFewInSeries, channel, n, good, series.station };
    if (good < n)
        return Refusal{ Reason::TooFew, channel, n, good };
    return std::nullopt;
}

RecentMean MeanOfNewest(const TrendHistory &h, const TrendSeries &series, int channel, int samples)
{
    RecentMean recent;
    if (channel != 0 && channel != 1)
        return recent;
    qint64 sum = 0;
    for (int i = h.size() - 1; i >= 0 && i >= h.size() - samples; --i) {
        const TrendSample &s = h.at(i);
        if (Usable(s, series, channel)) {
            sum += s.tenths[channel];
            ++recent.readings;
        }
    }
    if (recent.readings > 0)
        recent.mean = double(sum) / recent.readings / 10.0;
    return recent;
}

std::variant<Proposal, Refusal> ProposeOffset(const TrendHistory &h, const TrendSeries &series,
                                              int channel, int n, double referenceDegrees,
                                              qint16 currentOffsetTenths)
{
    if (auto refusal = CheckReadings(h, series, channel, n, referenceDegrees))
        return *refusal;

    // The sum in whole tenths, so a mean that ends in an exact half tenth stays exact and the
    // rounding below sees the tie as a tie.
    qint64 sum = 0;
    int used = 0;
    for (int i = h.size() - 1; used < n; --i) {
        const TrendSample &s = h.at(i);
        if (Usable(s, series, channel)) {
            sum += s.tenths[channel];
            ++used;
        }
    }
    const double meanTenths = double(sum) / n;
    const double correctionTenths = referenceDegrees * 10.0 - meanTenths;
    const std::optional<qint16> correction = Kx20::TenthsOf(correctionTenths / 10.0);
    const int proposed = currentOffsetTenths + (correction ? *correction : 0);
    if (!correction || proposed < Kx20::OffsetMinTenths || proposed > Kx20::OffsetMaxTenths) {
        // Beyond what a register carries the sum is still named, rounded the same way.
        Refusal refusal{ Refusal::Reason::OutOfRange };
        refusal.proposedTenths
            = correction ? proposed : int(std::nearbyint(currentOffsetTenths + correctionTenths));
        return refusal;
    }
    return Proposal{ meanTenths / 10.0, n, currentOffsetTenths, static_cast<qint16>(proposed) };
}

} // namespace Calibration
