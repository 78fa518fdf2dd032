// The journal of every write the programs make to a module: one line per item written, appended to
// one file in the user's data folder (DataPlaces), by the window and kx20ctl alike, so that what a
// module was before and what it was given can be looked up later (kx20ctl journal).
//
// The file is JSON lines: one object a line, UTF-8, written whole with its line break in one write
// and never rewritten. JSON's escapes carry any value (commas, quotes, line breaks, control
// characters) on its one line; an object missing its line break (a program ended in the middle
// of a line) is closed before the next one is written, and a reader skips it and counts it.
//
//   {"time":"2026-12-14T16:20:38.123+01:00","program":"kx20ctl","port":"COM3","station":1,
//    "random_id":"4660","item":"offset1","before":"-1.5","written":"0.5","result":"ok"}
//
// A journal that cannot be written never stops the write itself: Append says false, and the first
// failure's reason is handed to the caller once (TakeFirstFailure), to be said once.
#pragma once

#include "Kx20Protocol.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace Kx20 {

struct JournalEntry
{
    QDateTime time;
    QString program; // "kx20tool", "kx20ctl"
    QString port; // as the program names it: "COM3", or a device path
    int station = 0; // the station address the request went to
    QString randomId; // the module's random number; empty: not known
    QString item; // the item's name as kx20ctl's set has it ("offset1", "baud"), "restart", "reset"
    QString before; // the value before, as kx20ctl writes it; empty: not known
    QString written; // the value written, the same way
    QString result; // JournalResult...: "ok", "no_answer", "exception:2", ...

    bool operator==(const JournalEntry &o) const;
};

// What became of a write, as the journal's "result" says it. kx20ctl adds its failures' codes
// ("bad_reply", "several_modules", "port_lost", ...); an exception carries its code.
namespace JournalResult {
inline const QString Ok = QStringLiteral("ok"); // answered with the copy a write is answered with
inline const QString NoAnswer = QStringLiteral("no_answer");
// The request was out when the port was opened again, a search took the line or the window
// closed: the module may have taken it.
inline const QString Withdrawn = QStringLiteral("withdrawn");
// Answered, but not with the write's copy.
inline const QString UnexpectedReply = QStringLiteral("unexpected_reply");
QString Exception(int code); // "exception:2"
} // namespace JournalResult

// One item a write request carries, by the journal's names.
struct WrittenItem
{
    QString item;
    QString written;
    std::optional<Target> target; // where a read of the item puts its value; none for the keys
};

// The items a request writes (one, or both offsets for the write of both); empty for a request
// that writes nothing (a read) or is no request of the module's.
QList<WrittenItem> WrittenItems(const QByteArray &request);
// A value as the journal writes it, for an item's target: degrees with their tenth, a list's name
// ("19200", "odd", "1.5", "pt1000"; the position itself beyond the list), the address or number.
QString JournalValue(Target target, int value);
// The result of a write answered by reply (a copy: Ok; an exception: its code; else unexpected).
QString JournalResultOf(const QByteArray &request, const QByteArray &reply);

// What a reader found in a journal.
struct JournalRead
{
    QList<JournalEntry> entries;
    int unreadable = 0; // lines that are no entry (cut off, or damaged)
    QString error; // the file could not be read (empty: read, or not there yet)
};

class WriteJournal
{
public:
    // The per-user journal (or the portable copy's): DataPlaces::DataFile("journal.jsonl").
    static QString DefaultPath();

    explicit WriteJournal(QString path = DefaultPath());

    const QString &path() const { return m_path; }

    // Appends one line, the folder made when missing, and hands it to the system at once. False
    // when it could not be written; the write it records goes on regardless.
    bool Append(const JournalEntry &entry);
    // The reason of the first failed Append, once: empty before a failure and after it was taken.
    // The caller says it once; later failures are not said again.
    QString TakeFirstFailure();
    // Whether any Append failed.
    bool Failed() const { return m_failed; }

    // The line an entry is written as, without its line break, and back.
    static QByteArray Line(const JournalEntry &entry);
    static std::optional<JournalEntry> Parse(const QByteArray &line);
    // Every entry of a journal file, in file order; a missing file has none.
    static JournalRead Read(const QString &path);

private:
    QString m_path;
    bool m_failed = false;
    QString m_firstFailure; // until taken
};

} // namespace Kx20
