// log: both temperatures at a fixed interval, on screen (or as JSON lines) and in a CSV that is
// continued, never overwritten, until the count is reached or Ctrl-C.
#include "Commands.h"
#include "Line.h"
#include "Messages.h"
#include "PortIdentity.h"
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

// Waits for reading k's time slot; a slot already past by a slow reading is missed. between runs
// while it waits (the lost port's tries).
template<typename Between>
Slot WaitForSlot(RunContext &c, qint64 dueUs, qint64 intervalUs, bool first, Between between)
{
    for (;;) {
        if (c.stopped())
            return Slot::Stopped;
        const qint64 nowUs = c.clock.GetTickCount() * 1000;
        if (nowUs >= dueUs + intervalUs && !first)
            return Slot::Missed;
        if (nowUs >= dueUs)
            return Slot::Due;
        between();
        const qint64 restUs = dueUs - c.clock.GetTickCount() * 1000;
        if (restUs > 0)
            c.clock.sleepUs(qMin<qint64>(restUs, 100000));
    }
}

// The port of a log that rides through its loss: closed when lost, opened again at the same line
// settings as soon as the same adapter is back (at each reading and every ReconnectMs between),
// under another name when the system knows the adapter and lists it there; never another adapter.
class PortKeeper
{
public:
    static constexpr qint64 ReconnectMs = 2000;

    PortKeeper(RunContext &c, Session &s)
        : m_c(c), m_s(s), m_ref(s.port()),
          m_identity(c.opt.noReconnect
                         ? AdapterIdentity()
                         : PortIdentity::Of(c.serial.portList().ports(), m_ref.device))
    { }

    bool lost() const { return m_lost; }
    qint64 losses() const { return m_losses; }
    // The time without the port, the gap still open included.
    qint64 lostMs() const { return m_lostMs + (m_lost ? m_c.clock.GetTickCount() - m_sinceMs : 0); }

    void lose()
    {
        m_c.sio->sio_close(m_ref.number);
        m_lost = true;
        ++m_losses;
        m_gapRows = 0;
        m_sinceMs = m_c.clock.GetTickCount();
        m_nextTryMs = m_sinceMs + ReconnectMs;
        m_c.out.note(Filled(
            CtlTexts::LogPortLost,
            { Where(), m_c.clock.wallTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) }));
    }
    // A slot without the port: one more row of the gap.
    void gapRow() { ++m_gapRows; }

    // Tries now when a try is due (every ReconnectMs), or at once with due; true once back.
    bool tryBack(bool due)
    {
        if (!m_lost)
            return true;
        const qint64 now = m_c.clock.GetTickCount();
        if (!due && now < m_nextTryMs)
            return false;
        m_nextTryMs = now + ReconnectMs;
        // The system's list is asked only for an adapter it can tell apart (the asking is slow).
        const auto where = PortIdentity::Locate(m_identity.known() ? m_c.serial.portList().ports()
                                                                   : QList<ListedPort>(),
                                                m_ref.device, m_identity);
        using Kind = PortIdentity::Whereabouts::Kind;
        if (where.kind == Kind::Absent)
            return false;
        PortRef ref = m_ref;
        ref.device = where.path;
        // The library's number follows the name tried (back to the old one after a new name
        // that did not open).
        if (where.path != m_mapped) {
            MovePort(m_c, ref, where.path);
            m_mapped = where.path;
        }
        if (m_s.reopen(ref)) {
            m_c.sio->sio_close(ref.number);
            return false;
        }
        if (where.kind == Kind::Renamed)
            m_c.out.note(
                Filled(CtlTexts::AdapterRenamed, { ref.device, m_ref.device, m_identity.text() }));
        m_ref = ref;
        const qint64 gapMs = m_c.clock.GetTickCount() - m_sinceMs;
        m_lostMs += gapMs;
        m_lost = false;
        m_c.out.note(Filled(
            CtlTexts::LogPortBack,
            { Where(), QString::number(gapMs / 1000.0, 'f', 1), QString::number(m_gapRows) }));
        return true;
    }

private:
    QString Where() const
    {
        return m_ref.label == m_ref.device || m_ref.device.isEmpty()
            ? m_ref.label
            : QStringLiteral("%1 (%2)").arg(m_ref.label, m_ref.device);
    }

    RunContext &m_c;
    Session &m_s;
    PortRef m_ref;
    const AdapterIdentity m_identity;
    QString m_mapped = m_ref.device; // the device the serial library has for the number
    bool m_lost = false;
    qint64 m_losses = 0;
    qint64 m_sinceMs = 0;
    qint64 m_lostMs = 0;
    qint64 m_nextTryMs = 0;
    qint64 m_gapRows = 0;
};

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

// One reading's row in the CSV, stamped with the wall time it was taken at (the request), so
// the rows of a slow failure and of the slots it overran keep their intervals and on the screen (or
// as a JSON line); station is 0 on a log of one module, where neither the rows nor the lines name
// it.
void Record(RunContext &c, CsvLog &csv, Tally &t, const QDateTime &when,
            const std::optional<Failure> &f, const Kx20::Reading &v, int station = 0)
{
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

// The summary, then the exit: that of the CSV that could not be written, else of exit given, else
// of the first failed reading.
int Finish(RunContext &c, const CsvLog &csv, const Tally &t, const PortKeeper &port,
           std::optional<int> exit = std::nullopt)
{
    if (!c.out.json()) {
        QString end = CtlTexts::LogEnd.arg(t.done).arg(t.failed);
        if (port.losses() > 0)
            end += CtlTexts::LogPortGaps.arg(port.losses())
                       .arg(QString::number(port.lostMs() / 1000.0, 'f', 1));
        if (!csv.lost().isEmpty())
            end += CtlTexts::LogUnwritten.arg(t.unwritten);
        c.out.note(end + CtlTexts::SentenceEnd);
    }
    // Rows that never reached the file fail the log, whatever the readings were.
    if (!csv.lost().isEmpty())
        return c.out.fail(CsvFailure(csv.lost()));
    if (exit)
        return *exit;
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
    PortKeeper port(c, *s);
    // The failure of the last reading of the last slot, while it lasts: a slot missed because that
    // reading was still waiting is a row of the same failure, not left out.
    std::optional<Failure> overrun;
    const auto between = [&] {
        if (port.lost())
            port.tryBack(false);
    };
    const auto portLost = [&] {
        return Fail(Fault::PortLost, { s->port().label },
                    { { QStringLiteral("port"), s->port().label } });
    };
    // A slot without a reading is stamped with the wall time at its start.
    const auto recordEach = [&](const Failure &f, qint64 dueUs) {
        const QDateTime when
            = c.clock.wallTime().addMSecs(-qMax<qint64>(0, c.clock.GetTickCount() - dueUs / 1000));
        for (const quint8 station : stations) {
            ++t.done;
            ++t.failed;
            if (!t.first)
                t.first = f;
            Record(c, csv, t, when, f, Kx20::Reading(), several ? station : 0);
        }
    };
    qint64 rounds = 0;
    for (qint64 k = 0; c.opt.count == 0 || rounds < c.opt.count; ++k) {
        const qint64 dueUs = startUs + k * intervalUs;
        const Slot slot = WaitForSlot(c, dueUs, intervalUs, k == 0, between);
        if (slot == Slot::Stopped)
            break;
        if (slot == Slot::Missed && !port.lost()) {
            if (overrun) {
                recordEach(*overrun, dueUs);
                ++rounds;
            }
            continue;
        }
        overrun.reset();
        // The lost port is tried at each reading; a slot without it is a row of the gap.
        if (port.lost() && (slot == Slot::Missed || !port.tryBack(true))) {
            port.gapRow();
            recordEach(portLost(), dueUs);
            ++rounds;
            continue;
        }
        // The listening for a second module at an address ends when the next reading is due, so
        // a --timeout longer than the interval does not stretch it.
        s->listenUntil((startUs + (k + 1) * intervalUs) / 1000);
        for (const quint8 station : stations) {
            if (several)
                s->follow(s->line(), station);
            Kx20::Reading v;
            const QDateTime when = c.clock.wallTime();
            std::optional<Failure> f;
            if (port.lost())
                f = portLost();
            else
                f = ReadOne(*s, Kx20::Command::ReadTempAll, v);
            // A reading cut short by Ctrl-C is no reading.
            if (f && f->fault == Fault::Interrupted)
                return Finish(c, csv, t, port);
            ++t.done;
            if (f) {
                ++t.failed;
                if (!t.first)
                    t.first = f;
            }
            Record(c, csv, t, when, f, v, several ? station : 0);
            overrun = f;
            if (f && f->fault == Fault::PortLost && !port.lost()) {
                if (c.opt.noReconnect)
                    return Finish(c, csv, t, port, f->exit());
                port.lose();
            }
        }
        if (port.lost())
            port.gapRow();
        ++rounds;
    }
    return Finish(c, csv, t, port);
}

} // namespace Ctl
