/*
 * Text forms of both sides' line settings, and the test of whether the module's settings would
 * decode what the master set on the pty.
 */
#include "ModuleLine.h"

QString ModuleLine::describe() const
{
    return Kx20::LineText(baud(), parityPos, stopPos);
}

QString PtyLineState::describe() const
{
    // N/E marks a parity bit the pty cannot show: none and even read alike here.
    const QString parity = parityOdd ? QStringLiteral("O")
        : parityEnabled              ? QStringLiteral("E")
                                     : QStringLiteral("N/E");
    return QStringLiteral("%1 8%2%3")
        .arg(baud)
        .arg(parity, twoStopBits ? QStringLiteral("2") : QStringLiteral("1"));
}

bool moduleHears(const ModuleLine &module, const PtyLineState &master)
{
    if (master.baud != module.baud())
        return false;
    // Every stop position other than one, 1.5 included, counts as two, the closest setting the
    // master can make.
    const bool moduleTwoStop = module.stopPos != Kx20::StopOne;
    if (master.twoStopBits != moduleTwoStop)
        return false;
    const bool moduleOdd = module.parityPos == Kx20::ParityOdd;
    if (master.parityOdd != moduleOdd)
        return false;
    // A pty never shows PARENB; if some kernel does, it settles even against none.
    if (master.parityEnabled && module.parityPos == Kx20::ParityNone)
        return false;
    return true;
}
