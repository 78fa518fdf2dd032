// Time on the wire for a line's settings, in microseconds: what a frame costs, the
// silence that ends a frame, and the rounding to the millisecond ticks the engines run on.
#pragma once

#include <QtGlobal>

#include <cmath>

namespace ModbusLine {
// Start bit, 8 data bits and one stop bit: a character on a line without parity.
inline constexpr int PlainBitsPerChar = 10;
// Above this rate Modbus RTU fixes the silence that ends a frame instead of scaling it.
inline constexpr long FixedSilenceAbove = 19200;
inline constexpr qint64 FixedSilenceUs = 1750;

// The silence of 3.5 characters that ends a frame, in whole microseconds rounded up, so that a
// frame is never taken as ended early.
constexpr qint64 SilenceUs(long baud, int bitsPerChar)
{
    if (baud > FixedSilenceAbove)
        return FixedSilenceUs;
    const qint64 bits = qint64(bitsPerChar) * 7 * 1000000;
    return (bits + 2 * baud - 1) / (2 * baud);
}
} // namespace ModbusLine

struct CtlLine
{
    int baud = 9600;
    int parity = 0; // position in the module's parity list: 0 none, 1 odd, 2 even
    bool twoStopBits = false;

    // Start bit, 8 data bits, the parity bit when there is one, the stop bits.
    int bitsPerChar() const { return 1 + 8 + (parity != 0 ? 1 : 0) + (twoStopBits ? 2 : 1); }
    qint64 charsUs(double chars) const
    {
        return static_cast<qint64>(std::ceil(chars * bitsPerChar() * 1e6 / baud));
    }
    qint64 silenceUs() const { return ModbusLine::SilenceUs(baud, bitsPerChar()); }
};

// Whole milliseconds that cover us: a wait never ends early.
constexpr qint64 CeilMs(qint64 us)
{
    return (us + 999) / 1000;
}
