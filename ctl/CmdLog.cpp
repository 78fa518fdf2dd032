// log: both temperatures at a fixed interval, on screen (or as JSON lines) and in a CSV that is
// continued, never overwritten, until the count is reached or Ctrl-C.
#include "Commands.h"
#include "FilePaths.h"
#include "RunContext.h"
#include "Session.h"
#include "Values.h"

#include <QFile>

#include <memory>

namespace Ctl {

namespace {

const QString CsvHeader = QStringLiteral("time,temp1,temp2,status");
// Several modules in one log: the station after the time; one module keeps the shared format.
const QString StationsCsvHeader = QStringLiteral("time,address,temp1,temp2,status");

Failure CsvFailure(const QString &message)
{
    return { Fault::Csv, message, {} };
}

// The CSV file: opened to continue, rows appended; once a row cannot be written, the file is let
// go and lost() says why.
class CsvLog
{
public:
    CsvLog(QString path, QString header) : m_path(std::move(path)), m_header(std::move(header)) { }

    std::optional<Failure> open();
    // Writes the row; false when the file has gone or is full.
    bool append(const QString &row);
    bool active() const { return m_file != nullptr; }
    const QString &lost() const { return m_lost; }

private:
    QString m_path;
    QString m_header;
    std::unique_ptr<QFile> m_file;
    QString m_lost; // why the file stopped taking rows
};

std::optional<Failure> CsvLog::open()
{
    m_file = std::make_unique<QFile>();
    QString why;
    if (!FilePaths::OpenAppend(*m_file, m_path, QIODevice::ReadWrite | QIODevice::Text, &why))
        return CsvFailure(QStringLiteral("无法写入 %1: %2").arg(m_path, why));
    // An existing log is continued, never overwritten; another file is not touched.
    const qint64 size = m_file->size();
    if (size > 0) {
        m_file->seek(0);
        const QByteArray head = m_file->readLine().trimmed();
        // A log of one module is not continued with several, nor the other way round.
        if (head == CsvHeader.toUtf8() || head == StationsCsvHeader.toUtf8()) {
            if (head != m_header.toUtf8())
                return CsvFailure(QStringLiteral("%1 是 kx20ctl 的另一种记录 (%2), 与本次的 %3 "
                                                 "不同, 未改动。")
                                      .arg(m_path, QString::fromUtf8(head), m_header));
        } else {
            return CsvFailure(
                QStringLiteral("%1 已存在且不是 kx20ctl 的记录文件, 未改动。").arg(m_path));
        }
        // A log cut off in the middle of a row: the next row starts on a line of its own.
        m_file->seek(size - 1);
        const bool ended = m_file->read(1) == "\n";
        m_file->seek(size);
        if (!ended)
            m_file->write("\n");
    } else {
        m_file->write((m_header + QLatin1Char('\n')).toUtf8());
    }
    if (!m_file->flush())
        return CsvFailure(QStringLiteral("无法写入 %1: %2").arg(m_path, m_file->errorString()));
    return std::nullopt;
}

bool CsvLog::append(const QString &row)
{
    if (!m_file)
        return false;
    if (m_file->write(row.toUtf8()) < 0 || !m_file->flush())
        m_lost = m_file->errorString();
    else
        m_lost = FilePaths::Detached(*m_file, m_path);
    if (m_lost.isEmpty())
        return true;
    m_file.reset();
    m_lost = QStringLiteral("记录文件 %1 无法继续写入: %2。").arg(m_path, m_lost);
    return false;
}

QString CsvNumber(const QJsonValue &v)
{
    return v.isDouble() ? DegreesText(qRound(v.toDouble() * 10)) : QString();
}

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

QString StatusOf(const std::optional<Failure> &f, const Values &v)
{
    if (!f)
        return v.sensorFault ? QStringLiteral("sensor_error") : QStringLiteral("ok");
    if (f->fault == Fault::Exception)
        return QStringLiteral("%1:%2").arg(f->code()).arg(
            f->extra.value(QStringLiteral("exception")).toInt());
    return f->code();
}

// One reading's row in the CSV and on the screen (or as a JSON line); station is 0 on a log of
// one module, where neither the rows nor the lines name it.
void Record(RunContext &c, CsvLog &csv, Tally &t, const std::optional<Failure> &f, const Values &v,
            int station = 0)
{
    const QDateTime when = c.clock.wallTime();
    const QString status = StatusOf(f, v);
    const QString time = when.toOffsetFromUtc(when.offsetFromUtc()).toString(Qt::ISODateWithMs);
    const QString at = station ? QStringLiteral("%1,").arg(station) : QString();
    if (!csv.lost().isEmpty())
        ++t.unwritten;
    if (csv.active()
        && !csv.append(QStringLiteral("%1,%2%3,%4,%5\n")
                           .arg(time, at, CsvNumber(v.json.value(QStringLiteral("temp1"))),
                                CsvNumber(v.json.value(QStringLiteral("temp2"))), status))) {
        ++t.unwritten;
        if (!c.out.json())
            c.out.note(csv.lost() + QStringLiteral(" 读数只显示在屏幕上。"));
    }
    QJsonObject j{ { QStringLiteral("time"), time }, { QStringLiteral("status"), status } };
    if (station)
        j.insert(QStringLiteral("address"), station);
    for (auto it = v.json.constBegin(); it != v.json.constEnd(); ++it)
        j.insert(it.key(), it.value());
    if (c.out.json() && f)
        c.out.fail(*f, j);
    else if (c.out.json())
        c.out.object(j);
    else
        c.out.line(QStringLiteral("%1  %2%3")
                       .arg(when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
                            station ? QStringLiteral("站地址 %1: ").arg(station) : QString(),
                            f ? f->message : v.lines.join(QStringLiteral("  "))));
}

int Finish(RunContext &c, const CsvLog &csv, const Tally &t)
{
    if (!c.out.json()) {
        QString end = QStringLiteral("记录结束: 共 %1 次, 失败 %2 次").arg(t.done).arg(t.failed);
        if (!csv.lost().isEmpty())
            end += QStringLiteral(", %1 次未写入记录文件").arg(t.unwritten);
        c.out.note(end + QStringLiteral("。"));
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
        return QStringLiteral("log 需要 --interval (如 500ms 或 2s)。");
    return std::nullopt;
}

int RunLog(RunContext &c, Session *s)
{
    // Several stations: each slot reads them all in turn, a row and a line each; --count counts
    // the slots.
    const QList<quint8> stations = StationsOf(c.opt);
    const bool several = !c.opt.stations.isEmpty();
    CsvLog csv(c.opt.csvFile, several ? StationsCsvHeader : CsvHeader);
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
        for (const quint8 station : stations) {
            if (several)
                s->follow(s->line(), station);
            Values v;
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
