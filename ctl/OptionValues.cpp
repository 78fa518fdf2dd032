/*
 * Reads option text into typed values: moments, bounded whole numbers, durations in milliseconds
 * and station lists. Each function returns nullopt on any text it does not fully accept, never a
 * partial value. ParseStationList reads each end of a range with WholeNumber, so both ends share
 * its digit and range rules.
 */
#include "OptionValues.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace Ctl {

std::optional<QDateTime> ParseMoment(const QString &text, bool endOfDay)
{
    QString t = text.trimmed();
    // A space between date and time becomes 'T', so the ISO forms below accept both separators.
    if (t.size() > 10 && t.at(10) == QLatin1Char(' '))
        t[10] = QLatin1Char('T');
    if (t.size() == 10) {
        const QDate date = QDate::fromString(t, Qt::ISODate);
        if (!date.isValid())
            return std::nullopt;
        // A date alone is ten characters; with endOfDay it gives the next day's midnight, so the
        // end is exclusive.
        return date.startOfDay().addDays(endOfDay ? 1 : 0);
    }
    // Group 1 holds the seconds and group 2 the milliseconds; which of them is present decides how
    // far an end is moved.
    static const QRegularExpression form(QStringLiteral(
        "^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}(:\\d{2}(\\.\\d{1,3})?)?(Z|[+-]\\d{2}:\\d{2})?$"));
    const QRegularExpressionMatch m = form.match(t);
    if (!m.hasMatch())
        return std::nullopt;
    const QDateTime moment = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!moment.isValid())
        return std::nullopt;
    if (!endOfDay)
        return moment;
    // The end given to the minute, second or millisecond includes all of it.
    if (m.captured(1).isEmpty())
        return moment.addSecs(60);
    // For ends, "08:30" gives 08:31, "08:30:15" gives 08:30:16 and "08:30:15.5" gives one
    // millisecond past it.
    return m.captured(2).isEmpty() ? moment.addSecs(1) : moment.addMSecs(1);
}

std::optional<qint64> WholeNumber(const QString &text, qint64 lo, qint64 hi)
{
    // At most twelve digits keeps toLongLong far from overflow; an empty text, a sign or a decimal
    // point fails here.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,12}$"));
    const QString t = text.trimmed();
    if (!digits.match(t).hasMatch())
        return std::nullopt;
    const qint64 v = t.toLongLong();
    if (v < lo || v > hi)
        return std::nullopt;
    return v;
}

std::optional<std::chrono::milliseconds> ParseDuration(const QString &text,
                                                       std::chrono::milliseconds bareUnit)
{
    static const QRegularExpression form(
        QStringLiteral("^([0-9]+\\.?[0-9]*|\\.[0-9]+)\\s*(ms|s)?$"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = form.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const QString unit = m.captured(2).toLower();
    const double perUnit = unit == QLatin1String("ms") ? 1
        : unit == QLatin1String("s")                   ? 1000
                                                       : double(bareUnit.count());
    // Trailing "ms" counts 1 and "s" counts 1000; with no unit, "2" and a bareUnit of 1000 ms give
    // 2000.
    const double ms = m.captured(1).toDouble() * perUnit;
    // Whole milliseconds; "0.3s" is 300 ms though 0.3 has no exact double.
    const double whole = std::round(ms);
    // A value above 1e12 ms is refused, which keeps the qint64 conversion in range; "1.5ms" is 0.5
    // from whole and is refused.
    if (ms > 1e12 || std::abs(ms - whole) > 1e-6)
        return std::nullopt;
    return std::chrono::milliseconds(qint64(whole));
}

std::optional<QList<quint8>> ParseStationList(const QString &text, int highest)
{
    QList<quint8> stations;
    for (const QString &part : text.split(QLatin1Char(','))) {
        // "5" gives one part, so first and last are the same and it is read as the range 5-5;
        // "1-2-3" has three ends.
        const QStringList ends = part.split(QLatin1Char('-'));
        if (ends.size() > 2)
            return std::nullopt;
        const auto from = WholeNumber(ends.first(), 1, highest);
        const auto to = WholeNumber(ends.last(), 1, highest);
        // An empty part, as in "1,,3", fails WholeNumber; a reversed range such as "5-3" is
        // refused.
        if (!from || !to || *to < *from)
            return std::nullopt;
        for (qint64 a = *from; a <= *to; ++a) {
            // A station named twice, even across parts as in "1-3,2", refuses the whole list.
            if (stations.contains(quint8(a)))
                return std::nullopt;
            stations << quint8(a);
        }
    }
    return stations;
}

} // namespace Ctl
