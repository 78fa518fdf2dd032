// Trend histories written out as text for the calibration's tests: one token per sample, oldest
// first, each a second after the one before.
//   "250"   both channels good; the channel asked for at 25.0, the other 50 degrees higher, so a
//           mean taken from the wrong channel shows
//   "E"     a sensor fault on the channel asked for (its register at -2048), the other good
//   "O250"  the channel asked for good at 25.0, a sensor fault on the other
//   "-"     no answer: a gap on both channels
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
    qint64 msecs = h.size() ? h.at(h.size() - 1).msecs + 1000 : FirstMsecs;
    for (const QString &token : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        h.append(Parse(token, channel, msecs));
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
