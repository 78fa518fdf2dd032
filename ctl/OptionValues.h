// Option values that are more than a name: whole numbers in a range, times with their unit and
// lists of station addresses. Pure readings of text; the option table decides what each means.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <optional>

namespace Ctl {

// Digits only, lo to hi: "1.4" or "+3" would pass unnoticed through a number conversion.
std::optional<qint64> WholeNumber(const QString &text, qint64 lo, qint64 hi);

// A time as "500ms", "0.5s" or "2s"; a bare number counts in bareUnit (the option's old unit).
std::optional<std::chrono::milliseconds> ParseDuration(const QString &text,
                                                       std::chrono::milliseconds bareUnit);

// "1,3,7", "1-247" or both ("1-3,9"): stations 1 to highest, each once, in the order given.
std::optional<QList<quint8>> ParseStationList(const QString &text, int highest);

// A moment as "2026-12-14", "2026-12-14T08:30", "2026-12-14 08:30:15" (local time) or with a zone
// ("...Z", "...+08:00"). A date alone is its first moment, or with endOfDay the first of the next
// day; a time without seconds counts to the end of its minute likewise, so an end is exclusive.
std::optional<QDateTime> ParseMoment(const QString &text, bool endOfDay);

} // namespace Ctl
