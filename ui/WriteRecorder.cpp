/*
 * Turns each write request sent on the exchange path into journal lines, one per written item, and
 * appends them once the request's outcome is known. RequestSent holds the pending write, taking
 * each item's value before from per-station caches. ReplyAccepted either finishes that write with
 * its reply or decodes other replies into those caches. RequestEnded finishes a write that ended
 * otherwise. Finish appends the lines and updates the caches, and Forget empties them when the
 * line changes.
 */
#include "WriteRecorder.h"

#include "ExchangePath.h"
#include "Kx20Texts.h"

WriteRecorder::WriteRecorder(ExchangePath &path, Kx20::WriteJournal &journal,
                             std::function<QDateTime()> now, std::function<QString()> port,
                             QObject *parent)
    : QObject(parent), m_path(path), m_journal(journal), m_now(std::move(now)),
      m_port(std::move(port))
{
    connect(&path, &ExchangePath::RequestSent, this, &WriteRecorder::RequestSent);
    connect(&path, &ExchangePath::ReplyAccepted, this, &WriteRecorder::ReplyAccepted);
    // RequestEnded takes the end as an int, so the lambda drops the unused int argument and
    // converts the end.
    connect(&path, &ExchangePath::RequestEnded, this,
            [this](quint64 ticket, int, const QByteArray &reply, ExchangePath::End end) {
                RequestEnded(ticket, reply, int(end));
            });
    // Another port, or the same at another rate, may reach another module.
    connect(&path, &ExchangePath::LineChanged, this, &WriteRecorder::Forget);
}

void WriteRecorder::RequestSent()
{
    const QByteArray request = m_path.LastRequest();
    const QList<Kx20::WrittenItem> items = Kx20::WrittenItems(request);
    // Requests that write nothing, such as reads, leave any pending write as it is.
    if (items.isEmpty())
        return;
    // The station is the request's first byte, read unsigned so that addresses above 127 stay
    // positive.
    const int station = quint8(request.at(0));
    Write w;
    w.ticket = m_path.OutTicket();
    w.request = request;
    w.items = items;
    for (const Kx20::WrittenItem &item : items) {
        Kx20::JournalEntry e;
        e.time = m_now();
        e.program = QStringLiteral("kx20tool");
        e.port = m_port();
        e.station = station;
        // Empty when no reply from this station has reported its random number since the caches
        // were last emptied.
        e.randomId = m_ids.value(station);
        e.item = item.item;
        if (item.target)
            e.before = m_known.value(station).value(int(*item.target));
        e.written = item.written;
        w.entries << e;
    }
    // Only one write is held: a new one replaces any write still pending, which is then never
    // appended.
    m_out = w;
}

void WriteRecorder::ReplyAccepted(const QByteArray &frame, int pendingCmd)
{
    // The answer to the write out: recorded now, before anything shows it (the reset's box runs an
    // event loop in which the window may be closed and the request withdrawn).
    if (m_out && m_path.OutTicket() == m_out->ticket) {
        Finish(Kx20::JournalResultOf(m_out->request, frame));
        return;
    }
    // A reply to a read: its values feed the caches that later writes take their value before
    // from.
    const QByteArray &request = m_path.LastRequest();
    if (request.isEmpty() || pendingCmd == 0)
        return;
    const int station = quint8(request.at(0));
    float last = 0;
    for (const Kx20::Output &out : Kx20::DecodeReply(frame, pendingCmd, last, 0)) {
        if (out.target == Kx20::Target::RandomId) {
            m_ids.insert(station, QString::number(out.value));
            continue;
        }
        // List items are kept by their position in the list, other items by value.
        const bool list = out.position >= 0;
        m_known[station].insert(int(out.target),
                                Kx20::JournalValue(out.target, list ? out.position : out.value));
    }
}

void WriteRecorder::RequestEnded(quint64 ticket, const QByteArray &reply, int end)
{
    // Ends of other requests are ignored, and so is the end of a write that ReplyAccepted has
    // already finished, since m_out is empty by then.
    if (!m_out || m_out->ticket != ticket)
        return;
    QString result;
    switch (ExchangePath::End(end)) {
    case ExchangePath::End::Answered:
        result = Kx20::JournalResultOf(m_out->request, reply);
        break;
    case ExchangePath::End::NoAnswer:
        result = Kx20::JournalResult::NoAnswer;
        break;
    case ExchangePath::End::Withdrawn:
        result = Kx20::JournalResult::Withdrawn;
        break;
    }
    Finish(result);
}

void WriteRecorder::Finish(const QString &result)
{
    // m_out is emptied before anything is appended or emitted, so a later end for the same ticket
    // finds no write and nothing is recorded twice.
    const Write w = *std::exchange(m_out, std::nullopt);
    const int station = quint8(w.request.at(0));
    for (int i = 0; i < w.entries.size(); ++i) {
        Kx20::JournalEntry e = w.entries.at(i);
        e.result = result;
        // A failed append shows a line only when TakeFirstFailure gives text.
        if (!m_journal.Append(e)) {
            if (const QString why = m_journal.TakeFirstFailure(); !why.isEmpty())
                emit MonitorLine(Kx20Texts::JournalNotWritten.arg(m_journal.path(), why));
        }
        const std::optional<Kx20::Target> target = w.items.at(i).target;
        if (!target) {
            // After a restart or reset the module at this station may be another.
            if (result == Kx20::JournalResult::Ok) {
                m_ids.remove(station);
                m_known.remove(station);
            }
        } else if (result == Kx20::JournalResult::Ok) {
            // The value written becomes the known value only when the module confirmed the write.
            m_known[station].insert(int(*target), e.written);
        } else {
            // What the module holds now is not known.
            m_known[station].remove(int(*target));
        }
    }
}

void WriteRecorder::Forget()
{
    m_ids.clear();
    m_known.clear();
}
