#include "ModuleLine.h"

#include <QStringList>

namespace {
const QStringList ParityNames{ QStringLiteral("none"), QStringLiteral("odd"),
                               QStringLiteral("even") };
const QStringList ParityLetters{ QStringLiteral("N"), QStringLiteral("O"), QStringLiteral("E") };
const QStringList StopNames{ QStringLiteral("1"), QStringLiteral("1.5"), QStringLiteral("2") };
const QStringList SensorNames{ QStringLiteral("pt100"), QStringLiteral("pt1000") };
} // namespace

QString ModuleLine::describe() const
{
    return QStringLiteral("%1 8%2%3")
        .arg(baud())
        .arg(ParityLetters.at(parityPos), StopNames.at(stopPos));
}

QString PtyLineState::describe() const
{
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

std::optional<int> parityPosition(const QString &text)
{
    const QString t = text.trimmed().toLower();
    for (int i = 0; i < ParityNames.size(); ++i) {
        if (t == ParityNames.at(i) || t == ParityLetters.at(i).toLower())
            return i;
    }
    return std::nullopt;
}

std::optional<int> stopPosition(const QString &text)
{
    const QString t = text.trimmed();
    if (t == QLatin1String("1") || t == QLatin1String("1.0"))
        return Kx20::StopOne;
    if (t == QLatin1String("1.5"))
        return Kx20::StopOneAndHalf;
    if (t == QLatin1String("2") || t == QLatin1String("2.0"))
        return Kx20::StopTwo;
    return std::nullopt;
}

std::optional<int> sensorPosition(const QString &text)
{
    const int i = SensorNames.indexOf(text.trimmed().toLower());
    if (i < 0)
        return std::nullopt;
    return i;
}

QString parityName(int pos)
{
    return ParityNames.value(pos);
}

QString stopName(int pos)
{
    return StopNames.value(pos);
}

QString sensorName(int pos)
{
    return SensorNames.value(pos);
}
