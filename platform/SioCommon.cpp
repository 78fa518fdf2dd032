/*
 * Turns a sio_ioctl rate code and mode word into line settings, checks the settings a driver reads
 * back against them, and drops a flood's waiting bytes for SioFlood.
 */
#include "SioCommon.h"

#include <QtGlobal>

#include <array>

LineSettings requestedSettings(int baud, int mode)
{
    LineSettings wanted;
    wanted.rate = SioBaud::rateOf(baud);
    // DataMask gives 0 to 3, so 5 to 8 data bits: Bit8 (0x03) gives 8, and ParityEven (0x18) gives
    // even parity.
    wanted.dataBits = 5 + (mode & SioMode::DataMask);
    wanted.twoStopBits = (mode & SioMode::StopMask) == SioMode::Stop2;
    wanted.parityEnabled = (mode & SioMode::ParityMask) != SioMode::ParityNone;
    wanted.parityOdd = (mode & SioMode::ParityMask) == SioMode::ParityOdd;
    return wanted;
}

bool settingsTaken(const LineSettings &requested, const LineSettings &actual, bool isPty)
{
    // Compared in integers, times 100: asking 115200 and reading back 117647 gives 244700, above
    // 230400, so the setting is refused.
    const qint64 rateError = qAbs(qint64(actual.rate) - qint64(requested.rate)) * 100;
    if (actual.rate <= 0 || rateError > qint64(requested.rate) * RateTolerancePercent
        || requested.dataBits != actual.dataBits || requested.twoStopBits != actual.twoStopBits)
        return false;
    if (isPty)
        return true;
    if (requested.parityEnabled != actual.parityEnabled)
        return false;
    return !requested.parityEnabled || requested.parityOdd == actual.parityOdd;
}

qint64 SioFlood::discardWaiting(const std::function<qint64(char *, qint64)> &pull)
{
    std::array<char, DiscardChunk> scratch;
    qint64 total = 0;
    for (int round = 0; round < MaxDiscardRounds; ++round) {
        const qint64 got = pull(scratch.data(), qint64(scratch.size()));
        if (got < 0)
            return -1;
        total += got;
        m_dropped += got;
        // A short pull means the driver is empty for now. Bytes from earlier pulls stay counted
        // even when a later pull fails.
        if (got < qint64(scratch.size()))
            break;
    }
    return total;
}
