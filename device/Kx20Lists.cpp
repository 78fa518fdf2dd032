/*
 * Maps each position of the module's baud-rate, parity, stop-bit and sensor-type registers to its
 * names, and reads those names back into positions. Each list's index is the register position, so
 * a name's place in its list is the value written to the register. The parsers first tidy the text
 * (trim, and change case where that applies) and look it up in the main names, then in the other
 * accepted form: the parity letters or the stop-bit captions. PcBaudRates keeps only the module
 * rates that Global::BaudToSioCode gives a code for.
 */
#include "Kx20Lists.h"

#include "Global.h"

#include <QStringList>

namespace Kx20 {

namespace {
const QStringList ParityNames{ QStringLiteral("none"), QStringLiteral("odd"),
                               QStringLiteral("even") };
const QStringList ParityLetters{ QStringLiteral("N"), QStringLiteral("O"), QStringLiteral("E") };
const QStringList StopNames{ QStringLiteral("1"), QStringLiteral("1.5"), QStringLiteral("2") };
// The window's stop-bit list writes the whole numbers with their ".0"; both are taken.
const QStringList StopCaptions{ QStringLiteral("1.0"), QStringLiteral("1.5"),
                                QStringLiteral("2.0") };
const QStringList SensorNames{ QStringLiteral("pt100"), QStringLiteral("pt1000") };
const QStringList SensorCaptions{ QStringLiteral("PT100"), QStringLiteral("PT1000") };

// A missing name makes indexOf return -1, which becomes none; any other result is already the
// register position.
std::optional<int> IndexIn(const QStringList &names, const QString &text)
{
    const int i = names.indexOf(text);
    return i < 0 ? std::nullopt : std::optional<int>(i);
}
} // namespace

QString BaudName(int position)
{
    const std::optional<int> rate = BaudRate(position);
    return rate ? QString::number(*rate) : QString();
}

QString ParityName(int position)
{
    // QStringList::value gives an empty string for a position outside the list, such as -1 or 3,
    // so a bad position never throws.
    return ParityNames.value(position);
}

QString StopName(int position)
{
    return StopNames.value(position);
}

QString SensorName(int position)
{
    return SensorNames.value(position);
}

QString SensorCaption(int position)
{
    return SensorCaptions.value(position);
}

std::optional<int> ParityFromText(const QString &text)
{
    const QString t = text.trimmed().toLower();
    if (const auto byName = IndexIn(ParityNames, t))
        return byName;
    // The letters are upper case, so the lowered text is raised again: " e " becomes "e", which is
    // not a name, then "E", which gives position 2.
    return IndexIn(ParityLetters, t.toUpper());
}

std::optional<int> StopFromText(const QString &text)
{
    const QString t = text.trimmed();
    if (const auto byName = IndexIn(StopNames, t))
        return byName;
    return IndexIn(StopCaptions, t);
}

std::optional<int> SensorFromText(const QString &text)
{
    return IndexIn(SensorNames, text.trimmed().toLower());
}

std::optional<int> BaudFromText(const QString &text)
{
    bool ok = false;
    // "9600" gives position 5, and "43000" still gives position 8. Text that is not a base-10
    // number fails toLong and gives none.
    const long rate = text.trimmed().toLong(&ok, 10);
    return ok ? BaudPosition(rate) : std::nullopt;
}

QString LineText(long baud, int parityPosition, int stopPosition)
{
    // LineText(9600, 0, 0) gives "9600 8N1". A parity or stop position beyond its list leaves that
    // part empty.
    return QStringLiteral("%1 8%2%3")
        .arg(baud)
        .arg(ParityLetters.value(parityPosition), StopName(stopPosition));
}

QList<int> PcBaudRates()
{
    QList<int> rates;
    for (const int rate : BaudRates) {
        // A negative code means the serial library cannot set a port to this rate, so the rate is
        // left out.
        if (Global::BaudToSioCode(rate) >= 0)
            rates << rate;
    }
    return rates;
}

} // namespace Kx20
