// Time on the wire for a line's settings, in microseconds: what a frame costs, the
// silence that ends a frame, and the rounding to the millisecond ticks the engines run on.
#pragma once

#include <QtGlobal>

#include <cmath>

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
    // 3.5 characters; above 19200 bit/s a fixed 1750 us, as Modbus RTU fixes it.
    qint64 silenceUs() const { return baud > 19200 ? 1750 : charsUs(3.5); }
};

// Whole milliseconds that cover us: a wait never ends early.
constexpr qint64 CeilMs(qint64 us)
{
    return (us + 999) / 1000;
}
