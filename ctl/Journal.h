// kx20ctl's side of the journal of writes: every write a command makes to a module is recorded
// with what became of it, and the journal read back with its filters (kx20ctl journal).
#pragma once

#include "Fault.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace Ctl {

class Session;

// What the journal says of a write that ended in f (none: answered with its copy).
QString JournalResultOf(const QByteArray &request, const std::optional<Failure> &f);

// Records the write of request on the session's port and station, one line per item it writes,
// with the value before where the command knows it. A journal that cannot be written is said once
// on standard error; the command goes on as if it had been.
// written, when given, stands for the value the request carries (the reset's key: the settings it
// brings back).
void JournalWrite(Session &s, const QByteArray &request, const std::optional<Failure> &f,
                  const QString &before = QString(), const QString &written = QString());
// The same for a write whose outcome the caller judged itself (result: a JournalResult word), of
// a module whose random number it knows (empty: not known).
void JournalWrite(Session &s, const QByteArray &request, const QString &result,
                  const QString &before, const QString &randomId);

} // namespace Ctl
