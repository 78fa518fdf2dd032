// save, diff and apply: a module's settings against a profile file. The work itself is the
// workflow's (ProfileSteps); here its requests go through the session, its backup to the data
// folder, and its results become the technician's lines and the JSON objects.
#include "Commands.h"
#include "FilePaths.h"
#include "Journal.h"
#include "Line.h"
#include "Messages.h"
#include "Profile.h"
#include "ProfileSteps.h"
#include "ProgramInfo.h"
#include "RunContext.h"
#include "Session.h"
#include "WriteJournal.h"

#include <QFileInfo>
#include <QJsonArray>

#include <functional>

namespace Ctl {

namespace {

namespace T = CtlTexts;
using Kx20::ItemState;
using Kx20::Outcome;
using Kx20::ProfileSteps;
using Kx20::WriteRecord;
using Kx20::WriteResult;

// A value as the technician reads it: "-1.5 ℃", "PT1000", "9600", "5"; "-" when not known.
QString Shown(const Kx20::Item &item, std::optional<int> value)
{
    // The order of the checks matters: an Offset item gets the degree text even if it also has a
    // list, and a list item shows its list text rather than its raw number.
    if (!value)
        return QStringLiteral("-");
    if (item.kind == Kx20::ItemKind::Offset)
        return T::Degrees.arg(Kx20::ProfileValueText(item, *value));
    if (item.list)
        return item.list->shown(*value);
    return QString::number(*value);
}

// An unknown value becomes JSON null, so "before" or "after" can still be told apart from a value
// of 0.
QJsonValue Json(const Kx20::Item &item, std::optional<int> value)
{
    return value ? Kx20::ProfileValueJson(item, *value) : QJsonValue(QJsonValue::Null);
}

QString RandomIdText(std::optional<quint16> id)
{
    return id ? QString::number(*id) : QStringLiteral("-");
}

// "line" is added only when positive and "item" only when non-empty, so a refusal of the whole
// file carries only "file".
Failure ProfileFailure(const Kx20::ProfileRefusal &r)
{
    Failure f{ Fault::ProfileRefused, Kx20::RefusalText(r), {} };
    f.extra.insert(QStringLiteral("file"), r.file);
    if (r.line > 0)
        f.extra.insert(QStringLiteral("line"), r.line);
    if (!r.item.isEmpty())
        f.extra.insert(QStringLiteral("item"), r.item);
    return f;
}

// The profile as the command line names it; the refusal otherwise.
std::variant<Kx20::Profile, Failure> LoadProfile(const RunContext &c)
{
    // The file name comes from ProfileArgs, which refuses a missing or empty name before this
    // runs.
    const Kx20::ProfileParse p = Kx20::ReadProfile(c.opt.profileFile);
    if (!p.profile)
        return ProfileFailure(p.refusal);
    return *p.profile;
}

// What the line failure was, for the steps.
void Tell(ProfileSteps &steps, const Failure &f)
{
    // Converts a session failure into what the steps understand. Every port-level failure,
    // including refused settings, becomes PortLost, and any fault not listed becomes Garbled.
    switch (f.fault) {
    case Fault::NoAnswer:
        steps.noAnswer();
        return;
    case Fault::Exception:
        // The exception code comes from the failure's "exception" field; if that field is absent,
        // toInt gives 0.
        steps.fail(Kx20::LineFault::Exception, f.extra.value(QStringLiteral("exception")).toInt());
        return;
    case Fault::SeveralModules:
        steps.fail(Kx20::LineFault::SeveralModules);
        return;
    case Fault::Interrupted: {
        // Stopped while listening after the answer: the request was answered.
        QString hex = f.extra.value(QStringLiteral("reply")).toString();
        // A reply heard before the stop is passed on, with its spaces removed before decoding, so
        // the steps record the answer to a request that was already sent. Only then are the steps
        // stopped, so a write that was answered is not reported as unsure.
        if (!hex.isEmpty()) {
            steps.reply(QByteArray::fromHex(hex.remove(QLatin1Char(' ')).toLatin1()));
            steps.stop();
            return;
        }
        steps.fail(Kx20::LineFault::Stopped);
        return;
    }
    case Fault::PortLost:
    case Fault::PortNotOpened:
    case Fault::SettingsRefused:
        steps.fail(Kx20::LineFault::PortLost);
        return;
    default:
        steps.fail(Kx20::LineFault::Garbled);
        return;
    }
}

// Keeps the settings as found in the backup folder; the steps learn where, or why not.
void Backup(RunContext &c, ProfileSteps &steps)
{
    // The backup is stamped like a saved profile. If the backup fails nothing is printed here: the
    // steps keep the error, and ApplyFailure reports it under Outcome::BackupFailed.
    Kx20::Profile found = steps.asFound();
    found.source.time = c.clock.wallTime().toString(Qt::ISODate);
    found.source.program = QStringLiteral("kx20ctl");
    found.source.version = QString::fromUtf8(ProgramInfo::Version);
    QString path;
    QString error;
    if (Kx20::WriteBackup(found, Kx20::BackupFolder(), c.clock.wallTime(), &path, &error)) {
        steps.backedUp(path);
        c.out.line(T::BackupDone.arg(path));
    } else {
        steps.backupFailed(error);
    }
}

// Sleeps the pause a restarted module is given, a stop ending it early.
bool Pause(RunContext &c, std::chrono::milliseconds pause)
{
    // Works on millisecond ticks and sleeps at most 10 ms at a time, so a stop is noticed within
    // about 10 ms. For example, a 25 ms pause sleeps 10, 10 and then 5 ms. A zero pause skips the
    // loop and returns true.
    const qint64 until = c.clock.GetTickCount() + pause.count();
    while (c.clock.GetTickCount() < until) {
        if (c.stopped())
            return false;
        c.clock.sleepUs(qMin<qint64>(10000, (until - c.clock.GetTickCount()) * 1000));
    }
    return true;
}

// Refused shows the exception code as two hex digits, so code 2 reads "02". Every result not named
// here is reported as cut short.
QString WriteEnd(const WriteRecord &w)
{
    switch (w.result) {
    case WriteResult::Refused:
        return T::WriteRefused.arg(w.exceptionCode, 2, 16, QLatin1Char('0'));
    case WriteResult::NoAnswer:
        return T::WriteNoAnswer;
    case WriteResult::NotEchoed:
        return T::WriteNotEchoedUnsure;
    default:
        return T::WriteCutShort;
    }
}

// What the journal says of a write, as the steps judged its answer.
QString JournalResultOf(const WriteRecord &w)
{
    // Results without their own journal wording are logged under their WriteResultName.
    switch (w.result) {
    case WriteResult::Written:
        return Kx20::JournalResult::Ok;
    case WriteResult::Refused:
        return Kx20::JournalResult::Exception(w.exceptionCode);
    case WriteResult::NoAnswer:
        return Kx20::JournalResult::NoAnswer;
    case WriteResult::NotEchoed:
        return Kx20::JournalResult::UnexpectedReply;
    default:
        return WriteResultName(w.result);
    }
}

// Each write as it ends: said at once, so that a run cut short has said what it wrote. This is
// the place where every write to the module is known with its outcome.
void Written(RunContext &c, const WriteRecord &w)
{
    // A record without an item is the restart command, not an item write, so it has no before or
    // after value to show.
    if (!w.item) {
        if (w.result == WriteResult::Written)
            c.out.line(T::RestartDone);
        else
            c.out.line(Filled(T::WriteNotDone,
                              { T::RestartItem, QString(), w.writtenText(), WriteEnd(w) }));
        return;
    }
    // Either value may be unknown, in which case Shown prints "-".
    const QString before = Shown(*w.item, w.before);
    const QString written = Shown(*w.item, w.written);
    if (w.result == WriteResult::Written)
        c.out.line(Filled(T::WriteDone, { *w.item->label, before, written }));
    else
        c.out.line(Filled(T::WriteNotDone, { *w.item->label, before, written, WriteEnd(w) }));
}

// Runs the steps on the session to their end. Answers the session's failure of the request that
// ended them, if one did.
std::optional<Failure> Drive(RunContext &c, Session &s, ProfileSteps &steps)
{
    // Ctrl-C takes effect between requests: a write once sent is answered and said. (A second
    // Ctrl-C ends the program at once.)
    s.finishEachExchange(true);
    // Cleared on every reply, so only the failure of the request that ended the steps is returned.
    // For example, a no-answer followed by a good reply leaves nothing to return.
    std::optional<Failure> last;
    // The steps decide what comes next on every turn. A stop or a request that was not sent just
    // loops back and lets them reach Finished.
    while (steps.next() != ProfileSteps::Next::Finished) {
        // The backup is taken before the stop check, so once the steps ask for it, it is never
        // skipped.
        if (steps.next() == ProfileSteps::Next::Backup) {
            Backup(c, steps);
            continue;
        }
        // Ctrl-C: between requests, never in the middle of one.
        if (c.stopped()) {
            // The steps are told to stop rather than the loop breaking, so they can still set
            // their outcome and their Finished state.
            steps.stop();
            continue;
        }
        const Kx20::StepRequest r = steps.request();
        // The session is moved only when the station or line changes, as it does after a restart
        // that moves the module. If the move fails, the request counts as not sent.
        if (r.station != s.station() || r.line.baud != s.line().baud
            || r.line.parity != s.line().parity || r.line.twoStopBits != s.line().twoStopBits) {
            if (auto f = s.follow(r.line, r.station)) {
                last = f;
                steps.notSent();
                continue;
            }
        }
        // The pause before a request is where a restarted module is given time; a stop during the
        // pause ends the steps without sending.
        if (!Pause(c, r.pauseBefore)) {
            steps.stop();
            continue;
        }
        auto result = s.exchange(r.frame);
        if (const auto *reply = std::get_if<QByteArray>(&result)) {
            last.reset();
            steps.reply(*reply);
        } else {
            last = std::get<Failure>(result);
            Tell(steps, *last);
        }
        // The write's record, its outcome known.
        if (r.write && !steps.writes().isEmpty()) {
            const WriteRecord &w = steps.writes().last();
            Written(c, w);
            JournalWrite(s, r.frame, JournalResultOf(w), w.beforeText(),
                         w.randomId ? QString::number(*w.randomId) : QString());
        }
    }
    // Turned off again so that later exchanges on this session behave as before Drive.
    s.finishEachExchange(false);
    return last;
}

QString LineStationText(const CtlLine &line, quint8 station)
{
    return Filled(T::LineStation, { LineText(line), QString::number(station) });
}

// The items, each with what the command knows of it.
QJsonObject ItemsJson(const ProfileSteps &steps, bool applied)
{
    // Keyed by each item's key. Only an apply adds the read-back value, the write result and
    // whether the item was verified.
    QJsonObject items;
    for (const ItemState &st : steps.items()) {
        const Kx20::Item &item = *st.item;
        QJsonObject o{ { QStringLiteral("before"), Json(item, st.before) },
                       { QStringLiteral("profile"), Json(item, st.wanted) },
                       { QStringLiteral("differs"), st.differs() } };
        if (applied) {
            o.insert(QStringLiteral("after"), Json(item, st.after));
            o.insert(QStringLiteral("written"), Kx20::WriteResultName(st.write));
            o.insert(QStringLiteral("verified"), st.verified());
        }
        items.insert(QLatin1String(item.key), o);
    }
    return items;
}

QJsonArray WritesJson(const ProfileSteps &steps)
{
    QJsonArray writes;
    // The restart write has no item, so it gets only its written text as "value". "exception" is
    // added only to refused writes.
    for (const WriteRecord &w : steps.writes()) {
        QJsonObject o{ { QStringLiteral("item"), w.name },
                       { QStringLiteral("address"), w.station },
                       { QStringLiteral("result"), Kx20::WriteResultName(w.result) } };
        if (w.item) {
            o.insert(QStringLiteral("before"), Json(*w.item, w.before));
            o.insert(QStringLiteral("value"), Kx20::ProfileValueJson(*w.item, w.written));
        } else {
            o.insert(QStringLiteral("value"), w.writtenText());
        }
        if (w.result == WriteResult::Refused)
            o.insert(QStringLiteral("exception"), w.exceptionCode);
        writes.append(o);
    }
    return writes;
}

// The labels of items, "通道1偏移值, 站地址".
QString Labels(const QList<const ItemState *> &items)
{
    QStringList labels;
    for (const ItemState *st : items)
        labels << *st->item->label;
    return labels.join(QStringLiteral(", "));
}

// The pointers point into steps.items(), so the list must not outlive the steps.
QList<const ItemState *> Where(const ProfileSteps &steps,
                               const std::function<bool(const ItemState &)> &keep)
{
    QList<const ItemState *> items;
    for (const ItemState &st : steps.items()) {
        if (keep(st))
            items << &st;
    }
    return items;
}

// What an apply that did not finish has done: written, unsure, unsent, and the backup.
QString DoneSoFar(const ProfileSteps &steps)
{
    // Refused writes count neither as written nor as unsure; they are listed with the unsent items
    // instead. For example, writes A (written) and B (not echoed) with item C still planned give
    // written A, unsure B, unsent C, followed by the backup path if there is one.
    QString text;
    QStringList written;
    QStringList unsure;
    for (const WriteRecord &w : steps.writes()) {
        const QString name = w.item ? *w.item->label : T::RestartItem;
        const QString value = w.item ? Shown(*w.item, w.written) : QString();
        const QString entry = value.isEmpty() ? name : Filled(T::ItemWithValue, { name, value });
        if (w.result == WriteResult::Written)
            written << entry;
        else if (w.result != WriteResult::Refused)
            unsure << entry;
    }
    const QList<const ItemState *> unsent = Where(steps, [](const ItemState &st) {
        return st.write == WriteResult::Planned || st.write == WriteResult::Refused;
    });
    if (written.isEmpty() && unsure.isEmpty())
        text += T::NothingWritten;
    if (!written.isEmpty())
        text += T::WrittenItems.arg(written.join(QStringLiteral(", ")));
    if (!unsure.isEmpty())
        text += T::UnsureItems.arg(unsure.join(QStringLiteral(", ")));
    // Unsent items are listed only after something was sent. Otherwise the NothingWritten text
    // already says it all.
    if (!unsent.isEmpty() && (!written.isEmpty() || !unsure.isEmpty()))
        text += T::UnsentItems.arg(Labels(unsent));
    if (!steps.backupPath().isEmpty())
        text += T::BackupAt.arg(steps.backupPath());
    return text;
}

// The module's settings as last read back.
QString ModuleNow(const ProfileSteps &steps)
{
    // Only items that have a read-back value are listed. With none, the result is an empty string,
    // which leaves the message unchanged.
    QStringList values;
    for (const ItemState &st : steps.items()) {
        if (st.after)
            values << Filled(T::ItemWithValue, { *st.item->label, Shown(*st.item, st.after) });
    }
    return values.isEmpty() ? QString() : T::ModuleNow.arg(values.join(QStringLiteral(", ")));
}

// The failure of a read of the settings, the station in front when several are asked.
int FailStation(RunContext &c, Failure f, const QJsonObject &fields, bool several, quint8 station)
{
    // The station is added to the message only when several stations are asked; the caller's
    // fields, with the address, go with the failure in every case.
    if (several)
        f.message = Filled(T::AtStation, { QString::number(station), f.message });
    return c.out.fail(f, fields);
}

int DiffStation(RunContext &c, Session &s, const Kx20::Profile &profile, bool several)
{
    // Compare mode reads the module and compares it with the profile; it writes nothing.
    ProfileSteps steps(Kx20::StepsMode::Compare, s.station(), s.line(), c.keys, profile);
    const std::optional<Failure> failure = Drive(c, s, steps);
    QJsonObject fields{ { QStringLiteral("file"), c.opt.profileFile } };
    if (several)
        fields.insert(QStringLiteral("address"), s.station());
    if (steps.outcome() != Outcome::Done) {
        // A finish that is not Done, with no session failure, defaults to Interrupted. LineFailed
        // without a session failure means the session delivered a reply that the steps could not
        // use, so the last request and that reply are reported instead.
        Failure f = failure.value_or(Fail(Fault::Interrupted));
        if (steps.outcome() == Outcome::LineFailed && !failure)
            f = Unexpected(steps.request().frame, steps.badReply(), T::StepsMisfit);
        return FailStation(c, f, fields, several, s.station());
    }
    fields.insert(QStringLiteral("id"),
                  steps.randomId() ? QJsonValue(*steps.randomId()) : QJsonValue(QJsonValue::Null));
    fields.insert(QStringLiteral("items"), ItemsJson(steps, false));
    fields.insert(QStringLiteral("differences"), steps.differences());
    c.out.line(Filled(
        T::CompareHead,
        { QString::number(s.station()), RandomIdText(steps.randomId()), c.opt.profileFile }));
    for (const ItemState &st : steps.items()) {
        const Kx20::Item &item = *st.item;
        // Items the profile leaves out are still shown with their current value, but they are
        // never marked as differing.
        if (st.wanted)
            c.out.line(Filled(T::CompareLine,
                              { *item.label, Shown(item, st.before), Shown(item, st.wanted),
                                st.differs() ? T::DiffersMark : QString() }));
        else
            c.out.line(Filled(T::NotInProfile, { *item.label, Shown(item, st.before) }));
    }
    // No difference ends in ExitOk with the object. Any difference ends as a Differs failure that
    // gives the count and the labels, e.g. "2" and "item A, item B".
    if (steps.differences() == 0) {
        c.out.line(T::Same);
        c.out.object(fields);
        return ExitOk;
    }
    const QList<const ItemState *> differing
        = Where(steps, [](const ItemState &st) { return st.differs(); });
    Failure f = Fail(Fault::Differs, { QString::number(differing.size()), Labels(differing) });
    return FailStation(c, f, fields, several, s.station());
}

// The words of an apply that did not come to verified settings.
Failure ApplyFailure(const ProfileSteps &steps, const std::optional<Failure> &failure)
{
    // The cases that have their own wording return here. NoAnswer, LineFailed, Running and Done
    // fall through to the session's failure or a generic unexpected reply.
    const QString done = DoneSoFar(steps);
    const QString where = LineStationText(steps.line(), steps.station());
    switch (steps.outcome()) {
    case Outcome::Stopped:
        // The done-so-far text is trimmed so that it follows the Interrupted text directly.
        return { Fault::Interrupted, T::Interrupted + done.trimmed(), {} };
    case Outcome::BackupFailed:
        // A failed backup stops the apply before any write, which is why NothingWritten is added.
        return { Fault::Backup, steps.backupError() + T::NothingWritten, {} };
    case Outcome::AddressTaken:
        return Fail(Fault::AddressTaken,
                    { LineStationText(steps.lineAfter(), steps.stationAfter()) });
    case Outcome::NotFound:
        return { Fault::NotVerified,
                 Filled(T::NotFoundAfterRestart, { where, QString::number(Kx20::FindAgainTries) })
                     + done,
                 {} };
    case Outcome::OtherModule:
        return { Fault::NotVerified,
                 Filled(
                     T::OtherModuleAfterRestart,
                     { where, RandomIdText(steps.randomIdAfter()), RandomIdText(steps.randomId()) })
                     + done,
                 {} };
    case Outcome::NotVerified: {
        const QList<const ItemState *> wrong
            = Where(steps, [](const ItemState &st) { return !st.verified(); });
        // If every item read back as wanted but the outcome is still NotVerified, the text says
        // the settings are not in force instead of naming items.
        QString text = T::NotVerified.arg(wrong.isEmpty() ? T::NotInForce : Labels(wrong));
        return { Fault::NotVerified, text + done + ModuleNow(steps), {} };
    }
    case Outcome::NoAnswer:
    case Outcome::LineFailed:
    case Outcome::Running:
    case Outcome::Done:
        break;
    }
    Failure f = failure.value_or(Fail(Fault::UnexpectedReply, { QString(), QString() }));
    if (steps.outcome() == Outcome::LineFailed && !failure)
        f = Unexpected(steps.request().frame, steps.badReply(), T::StepsMisfit);
    // Once something may have been written, the failure is an apply not verified.
    if (steps.anythingWritten())
        return { Fault::NotVerified, f.message + done + ModuleNow(steps), f.extra };
    return f;
}

void SayPlan(RunContext &c, const ProfileSteps &steps)
{
    // Says nothing more than NothingToWrite only when there are no item writes and no restart. A
    // restart alone still prints the head and the restart line.
    const QList<const ItemState *> plan = steps.plan();
    if (plan.isEmpty() && !steps.restartNeeded()) {
        c.out.line(T::NothingToWrite);
        return;
    }
    c.out.line(T::PlanHead);
    for (const ItemState *st : plan)
        c.out.line(Filled(
            T::PlanLine,
            { *st->item->label, Shown(*st->item, st->before), Shown(*st->item, st->wanted) }));
    if (steps.restartNeeded())
        c.out.line(
            Filled(T::PlanRestart, { LineStationText(steps.lineAfter(), steps.stationAfter()) }));
    else
        c.out.line(T::PlanReadBack);
}

int ApplyStation(RunContext &c, Session &s, const Kx20::Profile &profile, bool several)
{
    // A dry run uses Compare mode, so nothing is sent that writes; the plan and the restart flag
    // are still worked out from the comparison.
    const bool dry = c.opt.dryRun;
    ProfileSteps steps(dry ? Kx20::StepsMode::Compare : Kx20::StepsMode::Apply, s.station(),
                       s.line(), c.keys, profile);
    const std::optional<Failure> failure = Drive(c, s, steps);
    QJsonObject fields{ { QStringLiteral("file"), c.opt.profileFile },
                        { QStringLiteral("id"),
                          steps.randomId() ? QJsonValue(*steps.randomId())
                                           : QJsonValue(QJsonValue::Null) } };
    if (several)
        fields.insert(QStringLiteral("address"), s.station());
    QJsonArray plan;
    for (const ItemState *st : steps.plan())
        plan.append(QLatin1String(st->item->key));
    fields.insert(QStringLiteral("plan"), plan);
    fields.insert(QStringLiteral("restart"), steps.restartNeeded());
    if (dry) {
        fields.insert(QStringLiteral("dry_run"), true);
        // A dry run that did not finish is reported through ApplyFailure. Since nothing was
        // written, it is never turned into NotVerified.
        if (steps.outcome() != Outcome::Done)
            return FailStation(c, ApplyFailure(steps, failure), fields, several, s.station());
        SayPlan(c, steps);
        c.out.line(T::DryRunNothingWritten);
        fields.insert(QStringLiteral("items"), ItemsJson(steps, false));
        c.out.object(fields);
        return ExitOk;
    }
    fields.insert(QStringLiteral("items"), ItemsJson(steps, true));
    fields.insert(QStringLiteral("writes"), WritesJson(steps));
    fields.insert(QStringLiteral("backup"),
                  steps.backupPath().isEmpty() ? QJsonValue(QJsonValue::Null)
                                               : QJsonValue(steps.backupPath()));
    fields.insert(QStringLiteral("restarted"), steps.restarted());
    QJsonObject now = LineJson(steps.line());
    now.insert(QStringLiteral("address"), steps.station());
    fields.insert(QStringLiteral("now"), now);
    // The read-back, item by item, whenever there was one.
    if (steps.readBack()) {
        c.out.line(steps.restarted()
                       ? T::FoundAgain.arg(LineStationText(steps.line(), steps.station()))
                       : T::ReadBackHead);
        for (const ItemState &st : steps.items()) {
            const QString mark = !st.after ? T::ReadBackMissing
                : st.verified()            ? T::ReadBackOk
                                           : T::ReadBackWrong.arg(Shown(*st.item, st.wanted));
            c.out.line(
                Filled(T::ReadBackLine, { *st.item->label, Shown(*st.item, st.after), mark }));
        }
    }
    if (steps.outcome() != Outcome::Done)
        return FailStation(c, ApplyFailure(steps, failure), fields, several, s.station());
    if (steps.writes().isEmpty()) {
        c.out.line(T::NothingToWrite);
    } else {
        // "verified" counts every item that has a profile value, which all passed once the outcome
        // is Done; "written" counts only the items actually written. For example, a 5-item profile
        // with 2 differing items gives 5 and 2.
        const int verified = int(std::count_if(steps.items().cbegin(), steps.items().cend(),
                                               [](const ItemState &st) { return st.wanted; }));
        const int written = int(
            std::count_if(steps.items().cbegin(), steps.items().cend(),
                          [](const ItemState &st) { return st.write == WriteResult::Written; }));
        c.out.line(T::ApplyDone.arg(verified).arg(written));
    }
    c.out.object(fields);
    return ExitOk;
}

// Each station of --address in turn (one without); the exit of the last that failed.
int EachStation(RunContext &c, Session *s,
                const std::function<int(RunContext &, Session &, bool)> &run)
{
    // Without --address the session's own station is used once, with several=false. With stations,
    // a stop or a failed move ends the run at once, as does ExitPort; any other failure is kept
    // while the next station is tried.
    if (c.opt.stations.isEmpty())
        return run(c, *s, false);
    int exit = ExitOk;
    for (const quint8 station : c.opt.stations) {
        if (c.stopped())
            return c.out.fail(Fail(Fault::Interrupted));
        if (auto f = s->follow(s->line(), station))
            return c.out.fail(*f);
        const int e = run(c, *s, true);
        if (e != ExitOk)
            exit = e;
        if (e == ExitPort)
            return exit;
    }
    return exit;
}

} // namespace

std::optional<QString> ProfileArgs(Options &o, QStringList &positional)
{
    // An empty first argument is refused like a missing one, so profileFile is never set to "".
    if (positional.isEmpty() || positional.first().isEmpty())
        return Filled(T::ProfileNeedsFile, { o.command });
    o.profileFile = positional.takeFirst();
    return std::nullopt;
}

std::optional<Failure> SaveCheck(const RunContext &c)
{
    const QString &file = c.opt.profileFile;
    // A refused path is checked before an existing file, so --force cannot get past a path
    // refusal.
    const QString why = FilePaths::Refusal(file);
    if (!why.isEmpty())
        return Failure{ Fault::ProfileFile,
                        Filled(T::ProfileRefusedFile, { file, why }),
                        { { QStringLiteral("file"), file } } };
    if (QFileInfo::exists(file) && !c.opt.force)
        return Failure{ Fault::ProfileExists,
                        Filled(T::ProfileExists, { file }),
                        { { QStringLiteral("file"), file } } };
    return std::nullopt;
}

std::optional<Failure> ProfileCheck(const RunContext &c)
{
    auto loaded = LoadProfile(c);
    if (auto *f = std::get_if<Failure>(&loaded))
        return *f;
    const Kx20::Profile &profile = std::get<Kx20::Profile>(loaded);
    // Every module of a bus at one address and one line would be one module too many.
    if (c.opt.command == QLatin1String("apply") && c.opt.stations.size() > 1
        && profile.holdsRestartItems()) {
        QStringList names;
        for (const Kx20::ItemValue &v : profile.items) {
            if (v.item->atRestart)
                names << *v.item->label;
        }
        Failure f = Usage(Filled(T::ProfileForOneModule,
                                 { c.opt.profileFile, names.join(QStringLiteral(", ")) }));
        f.extra.insert(QStringLiteral("file"), c.opt.profileFile);
        return f;
    }
    return std::nullopt;
}

int RunSave(RunContext &c, Session *s)
{
    // Read mode reads the module's settings into a profile without comparing or writing anything.
    ProfileSteps steps(Kx20::StepsMode::Read, s->station(), s->line(), c.keys);
    const std::optional<Failure> failure = Drive(c, *s, steps);
    if (steps.outcome() != Outcome::Done) {
        Failure f = failure.value_or(Fail(Fault::Interrupted));
        if (steps.outcome() == Outcome::LineFailed && !failure)
            f = Unexpected(steps.request().frame, steps.badReply(), T::StepsMisfit);
        return c.out.fail(f);
    }
    // The profile is stamped with the wall time, program name and version before writing; a write
    // error is returned with the file name in the extra fields.
    Kx20::Profile profile = steps.asFound();
    profile.source.time = c.clock.wallTime().toString(Qt::ISODate);
    profile.source.program = QStringLiteral("kx20ctl");
    profile.source.version = QString::fromUtf8(ProgramInfo::Version);
    QString error;
    if (!Kx20::WriteProfile(c.opt.profileFile, profile, &error))
        return c.out.fail({ Fault::ProfileFile,
                            Filled(T::ProfileNotWritten, { c.opt.profileFile, error }),
                            { { QStringLiteral("file"), c.opt.profileFile } } });
    QJsonObject items;
    for (const Kx20::ItemValue &v : profile.items) {
        items.insert(QLatin1String(v.item->key), Kx20::ProfileValueJson(*v.item, v.value));
        c.out.line(T::ValueLine.arg(*v.item->label, Shown(*v.item, v.value)));
    }
    c.out.line(Filled(T::ProfileSaved,
                      { c.opt.profileFile, QString::number(profile.items.size()),
                        RandomIdText(profile.source.randomId) }));
    c.out.object({ { QStringLiteral("file"), c.opt.profileFile },
                   { QStringLiteral("id"),
                     profile.source.randomId ? QJsonValue(*profile.source.randomId)
                                             : QJsonValue(QJsonValue::Null) },
                   { QStringLiteral("items"), items } });
    return ExitOk;
}

int RunDiff(RunContext &c, Session *s)
{
    auto loaded = LoadProfile(c);
    if (auto *f = std::get_if<Failure>(&loaded))
        return c.out.fail(*f);
    // The profile is copied once and captured by reference; this is only valid because EachStation
    // runs the lambda before RunDiff returns.
    const Kx20::Profile profile = std::get<Kx20::Profile>(loaded);
    return EachStation(c, s, [&profile](RunContext &rc, Session &session, bool several) {
        return DiffStation(rc, session, profile, several);
    });
}

int RunApply(RunContext &c, Session *s)
{
    auto loaded = LoadProfile(c);
    if (auto *f = std::get_if<Failure>(&loaded))
        return c.out.fail(*f);
    // Like RunDiff, one profile is loaded once and shared by every station's apply.
    const Kx20::Profile profile = std::get<Kx20::Profile>(loaded);
    return EachStation(c, s, [&profile](RunContext &rc, Session &session, bool several) {
        return ApplyStation(rc, session, profile, several);
    });
}

} // namespace Ctl
