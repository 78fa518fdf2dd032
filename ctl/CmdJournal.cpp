// journal: the journal of writes printed, from a time, up to a time, for one module's random
// number. It reads the file only; no port is touched.
#include "Commands.h"
#include "Messages.h"
#include "ReadingCsv.h"
#include "RunContext.h"
#include "WriteJournal.h"

#include <QJsonDocument>

namespace Ctl {

namespace {

bool Wanted(const Options &o, const Kx20::JournalEntry &e)
{
    if (o.since && e.time < *o.since)
        return false;
    if (o.until && e.time >= *o.until)
        return false;
    if (o.randomId) {
        // The journal writes the number in decimal; an entry without it is not that module's.
        bool ok = false;
        const uint id = e.randomId.toUInt(&ok);
        if (!ok || id != *o.randomId)
            return false;
    }
    return true;
}

QString OrUnknown(const QString &text)
{
    return text.isEmpty() ? CtlTexts::JournalUnknown : text;
}

} // namespace

int RunJournal(RunContext &c, Session *)
{
    const QString path = c.journal ? c.journal->path() : Kx20::WriteJournal::DefaultPath();
    const Kx20::JournalRead read = Kx20::WriteJournal::Read(path);
    if (!read.error.isEmpty()) {
        Failure f = Fail(Fault::Journal, { path, read.error });
        f.extra.insert(QStringLiteral("file"), path);
        return c.out.fail(f);
    }
    int shown = 0;
    for (const Kx20::JournalEntry &e : read.entries) {
        if (!Wanted(c.opt, e))
            continue;
        ++shown;
        // The same keys as the file's lines.
        c.out.object(QJsonDocument::fromJson(Kx20::WriteJournal::Line(e)).object());
        c.out.line(
            Filled(CtlTexts::JournalLine,
                   { ReadingCsv::TimeText(e.time), e.program, e.port, QString::number(e.station),
                     OrUnknown(e.randomId), e.item, OrUnknown(e.before), e.written, e.result }));
    }
    if (read.unreadable > 0)
        c.out.note(Filled(CtlTexts::JournalUnreadable, { path, QString::number(read.unreadable) }));
    if (read.entries.isEmpty())
        c.out.note(Filled(CtlTexts::JournalEmpty, { path }));
    else
        c.out.note(Filled(CtlTexts::JournalSummary,
                          { path, QString::number(read.entries.size()), QString::number(shown) }));
    c.out.object({ { QStringLiteral("summary"),
                     QJsonObject{ { QStringLiteral("file"), path },
                                  { QStringLiteral("entries"), int(read.entries.size()) },
                                  { QStringLiteral("shown"), shown },
                                  { QStringLiteral("unreadable"), read.unreadable } } } });
    return ExitOk;
}

} // namespace Ctl
