/*
 * Turns the outcome of a write into a journal result word and appends one journal entry per item
 * the request writes. Both JournalWrite overloads go through Append. The first derives its result
 * from the failure, if any; the second takes a result the caller already judged, together with a
 * random id.
 */
#include "Journal.h"

#include "Kx20Texts.h"
#include "Messages.h"
#include "RunContext.h"
#include "Session.h"
#include "WriteJournal.h"

namespace Ctl {

QString JournalResultOf(const QByteArray &request, const std::optional<Failure> &f)
{
    // No failure means the write was answered with its copy.
    if (!f)
        return Kx20::JournalResult::Ok;
    if (f->fault == Fault::Exception)
        return Kx20::JournalResult::Exception(f->extra.value(QStringLiteral("exception")).toInt());
    // Ctrl-C while listening after the answer: the write itself was answered.
    const QString reply = f->extra.value(QStringLiteral("reply")).toString();
    // The reply is carried in extra as hex text. It is decoded back to bytes and judged as the
    // answer to the request.
    if (f->fault == Fault::Interrupted && !reply.isEmpty())
        return Kx20::JournalResultOf(request, QByteArray::fromHex(reply.toLatin1()));
    // Anything else is recorded by the fault's script code, for example "no_answer".
    return f->code();
}

namespace {

void Append(Session &s, const QByteArray &request, const QString &result, const QString &before,
            const QString &written, const QString &randomId)
{
    RunContext &c = s.context();
    // Without a journal in the run context, nothing is recorded and nothing is said.
    if (!c.journal)
        return;
    // One entry per written item; a request that writes no items adds nothing.
    for (const Kx20::WrittenItem &item : Kx20::WrittenItems(request)) {
        Kx20::JournalEntry e;
        e.time = c.clock.wallTime();
        e.program = QStringLiteral("kx20ctl");
        e.port = s.port().label;
        // The station is taken from the request's first byte.
        e.station = quint8(request.at(0));
        e.randomId = randomId;
        e.item = item.item;
        e.before = before;
        // An explicit written value replaces every item's own value.
        e.written = written.isEmpty() ? item.written : written;
        e.result = result;
        if (c.journal->Append(e))
            continue;
        // The note goes out only when the journal hands back a reason, so a run of failures is not
        // repeated. The loop still goes on to the remaining items.
        if (const QString why = c.journal->TakeFirstFailure(); !why.isEmpty())
            c.out.note(Filled(Kx20Texts::JournalNotWritten, { c.journal->path(), why }));
    }
}

} // namespace

void JournalWrite(Session &s, const QByteArray &request, const std::optional<Failure> &f,
                  const QString &before, const QString &written)
{
    Append(s, request, JournalResultOf(request, f), before, written, QString());
}

void JournalWrite(Session &s, const QByteArray &request, const QString &result,
                  const QString &before, const QString &randomId)
{
    Append(s, request, result, before, QString(), randomId);
}

} // namespace Ctl
