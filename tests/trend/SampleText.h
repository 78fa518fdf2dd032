// Trend histories written out as text for the calibration's tests: one token per sample, oldest
// first, each a second after the one before.
//   "250"   both channels good; the channel asked for at 25.0, the other 50 degrees higher, so a
//           mean taken from the wrong channel shows
//   "E"     a sensor fault on the channel asked for (its register at -2048), the other good
//   "O250"  the channel asked for good at 25.0, a sensor fault on the other
//   "-"     no answer: a gap on both channels
//   "@3"    the samples after it are station 3's (no sample itself)
//   "#2"    the samples after it were taken under the module's state 2 (no sample itself)
// A text goes on with the station and state of the history's newest sample (0 and 0 at first).
#pragma once

#include "Kx20Registers.h"
#include "TrendHistory.h"

#include <QString>
#include <QStringList>

namespace SampleText {

constexpr qint16 OtherChannelOffsetTenths = 500;
constexpr qint64 FirstMsecs = 1'700'000'000'000;

inline TrendSample Parse(const QString &token, int channel, qint64 msecs)
{
    const int other = 1 - channel;
    const quint8 goodFlag[2] = { TrendSample::Good1, TrendSample::Good2 };
    TrendSample s;
    s.msecs = msecs;
    if (token == QLatin1String("-"))
        return s;
    s.flags = TrendSample::Answered;
    if (token == QLatin1String("E")) {
        s.tenths[channel] = Kx20::SensorErrorTenths;
        s.tenths[other] = 250;
        s.flags |= goodFlag[other];
        return s;
    }
    const bool otherFault = token.startsWith(QLatin1Char('O'));
    bool ok = false;
    const int tenths = (otherFault ? token.mid(1) : token).toInt(&ok);
    if (!ok)
        qFatal("bad sample token %s", qPrintable(token));
    s.tenths[channel] = qint16(tenths);
    s.flags |= goodFlag[channel];
    if (otherFault) {
        s.tenths[other] = Kx20::SensorErrorTenths;
    } else {
        s.tenths[other] = qint16(tenths + OtherChannelOffsetTenths);
        s.flags |= goodFlag[other];
    }
    return s;
}

// Appends the samples of text, the first one a second after the history's newest.
inline void Append(TrendHistory &h, const QString &text, int channel)
{
    const TrendSample *newest = h.size() ? &h.at(h.size() - 1) : nullptr;
    qint64 msecs = newest ? newest->msecs + 1000 : FirstMsecs;
    quint8 station = newest ? newest->station : 0;
    quint16 state = newest ? newest->state : 0;
    for (const QString &token : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (token.startsWith(QLatin1Char('@'))) {
            station = quint8(token.mid(1).toUInt());
            continue;
        }
        if (token.startsWith(QLatin1Char('#'))) {
            state = quint16(token.mid(1).toUInt());
            continue;
        }
        TrendSample s = Parse(token, channel, msecs);
        s.station = station;
        s.state = state;
        h.append(s);
        msecs += 1000;
    }
}

// n copies of one token, blank-separated.
inline QString Repeat(const QString &token, int n)
{
    QStringList tokens;
    for (int i = 0; i < n; ++i)
        tokens << token;
    return tokens.join(QLatin1Char(' '));
}

} // namespace SampleText
