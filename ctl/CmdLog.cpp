// log: both temperatures at a fixed interval, on screen (or as JSON lines) and in a CSV that is
// continued, never overwritten, until the count is reached or Ctrl-C.
#include "Commands.h"
#include "Messages.h"
#include "ReadingCsv.h"
#include "RunContext.h"
#include "Session.h"
#include "Values.h"

namespace Ctl {

namespace {

Failure CsvFailure(const QString &message)
{
    return { Fault::Csv, message, {} };
}

// The CSV file: opened to continue, rows appended; once a row cannot be written, the file is let
// go and lost() says why.
class CsvLog
{
public:
    CsvLog(QString path, QString header) : m_file(std::move(path), std::move(header)) { }

    std::optional<Failure> open()
    {
        if (auto why = m_file.open())
            return CsvFailure(*why);
        return std::nullopt;
    }
    bool append(const QString &row) { return m_file.append(row); }
    bool active() const { return m_file.active(); }
    const QString &lost() const { return m_file.lost(); }

private:
    ReadingCsv::Appender m_file;
};

enum class Slot { Due, Missed, Stopped };

// Waits for reading k's time slot; a slot already past by a slow reading is missed.
Slot WaitForSlot(RunContext &c, qint64 dueUs, qint64 intervalUs, bool first)
{
    for (;;) {
        if (c.stopped())
            return Slot::Stopped;
        const qint64 nowUs = c.clock.GetTickCount() * 1000;
        if (nowUs >= dueUs + intervalUs && !first)
            return Slot::Missed;
        if (nowUs >= dueUs)
            return Slot::Due;
        c.clock.sleepUs(qMin<qint64>(dueUs - nowUs, 100000));
    }
}

struct Tally
{
    qint64 done = 0;
    qint64 failed = 0;
    qint64 unwritten = 0;
    std::optional<Failure> first;
};

QString StatusOf(const std::optional<Failure> &f, const Kx20::Reading &v)
{
    if (!f)
        return v.sensorFault() ? ReadingCsv::StatusSensorError() : ReadingCsv::StatusOk();
    if (f->fault == Fault::Exception)
        return QStringLiteral("%1:%2").arg(f->code()).arg(
            f->extra.value(QStringLiteral("exception")).toInt());
    return f->code();
}

// One reading's row in the CSV and on the screen (or as a JSON line); station is 0 on a log of
// one module, where neither the rows nor the lines name it.
void Record(RunContext &c, CsvLog &csv, Tally &t, const std::optional<Failure> &f,
            const Kx20::Reading &v, int station = 0)
{
    const QDateTime when = c.clock.wallTime();
    const QString status = StatusOf(f, v);
    const QString time = ReadingCsv::TimeText(when);
    if (!csv.lost().isEmpty())
        ++t.unwritten;
    if (csv.active()
        && !csv.append(ReadingCsv::Row(when, v.tenths(Kx20::Target::Temp1),
                                       v.tenths(Kx20::Target::Temp2), status, station))) {
        ++t.unwritten;
        if (!c.out.json())
            c.out.note(CtlTexts::CsvScreenOnly.arg(csv.lost()));
    }
    QJsonObject j{ { QStringLiteral("time"), time }, { QStringLiteral("status"), status } };
    if (station)
        j.insert(QStringLiteral("address"), station);
    const QJsonObject values = ReadingJson(v);
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        j.insert(it.key(), it.value());
    if (c.out.json() && f)
        c.out.fail(*f, j);
    else if (c.out.json())
        c.out.object(j);
    else
        c.out.line(QStringLiteral("%1  %2%3")
                       .arg(when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
                            station ? CtlTexts::AtStation.arg(station).arg(QString()) : QString(),
                            f ? f->message : ReadingLines(v).join(QStringLiteral("  "))));
}

int Finish(RunContext &c, const CsvLog &csv, const Tally &t)
{
    if (!c.out.json()) {
        QString end = CtlTexts::LogEnd.arg(t.done).arg(t.failed);
        if (!csv.lost().isEmpty())
            end += CtlTexts::LogUnwritten.arg(t.unwritten);
        c.out.note(end + CtlTexts::SentenceEnd);
    }
    // Rows that never reached the file fail the log, whatever the readings were.
    if (!csv.lost().isEmpty())
        return c.out.fail(CsvFailure(csv.lost()));
    // A log with missed readings did not fully succeed; the rows say which.
    return t.first ? t.first->exit() : ExitOk;
}

} // namespace

std::optional<QString> LogArgs(Options &o, QStringList &)
{
    if (o.interval.count() <= 0)
        return CtlTexts::LogNeedsInterval;
    return std::nullopt;
}

int RunLog(RunContext &c, Session *s)
{
    // Several stations: each slot reads them all in turn, a row and a line each; --count counts
    // the slots.
    const QList<quint8> stations = StationsOf(c.opt);
    const bool several = !c.opt.stations.isEmpty();
    CsvLog csv(c.opt.csvFile, several ? ReadingCsv::StationsHeader() : ReadingCsv::Header());
    if (!c.opt.csvFile.isEmpty()) {
        if (auto f = csv.open())
            return c.out.fail(*f);
    }
    const qint64 intervalUs = qint64(c.opt.interval.count()) * 1000;
    const qint64 startUs = c.clock.GetTickCount() * 1000;
    Tally t;
    qint64 rounds = 0;
    for (qint64 k = 0; c.opt.count == 0 || rounds < c.opt.count; ++k) {
        const Slot slot = WaitForSlot(c, startUs + k * intervalUs, intervalUs, k == 0);
        if (slot == Slot::Stopped)
            break;
        if (slot == Slot::Missed)
            continue;
        // The listening for a second module at an address ends when the next reading is due, so
        // a --timeout longer than the interval does not stretch it.
        s->listenUntil((startUs + (k + 1) * intervalUs) / 1000);
        for (const quint8 station : stations) {
            if (several)
                s->follow(s->line(), station);
            Kx20::Reading v;
            const std::optional<Failure> f = ReadOne(*s, Kx20::Command::ReadTempAll, v);
            // A reading cut short by Ctrl-C is no reading.
            if (f && f->fault == Fault::Interrupted)
                return Finish(c, csv, t);
            ++t.done;
            if (f) {
                ++t.failed;
                if (!t.first)
                    t.first = f;
            }
            Record(c, csv, t, f, v, several ? station : 0);
            if (f && f->exit() == ExitPort)
                return f->exit();
        }
        ++rounds;
    }
    return Finish(c, csv, t);
}

} // namespace Ctl
