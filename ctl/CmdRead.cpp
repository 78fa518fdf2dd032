// read: one item or all of them, as JSON values and as the technician's lines.
#include "Commands.h"
#include "RunContext.h"
#include "Session.h"
#include "Values.h"

namespace Ctl {

namespace {
struct ReadItem
{
    const char *what;
    Kx20::Command cmd;
};
// The item names are those of the options and of set; "stop" is the older spelling.
const ReadItem ReadItems[] = {
    { "temps", Kx20::Command::ReadTempAll },       { "offsets", Kx20::Command::ReadOffsetAll },
    { "address", Kx20::Command::ReadStationAddr }, { "baud", Kx20::Command::ReadBaud },
    { "parity", Kx20::Command::ReadParity },       { "stop-bits", Kx20::Command::ReadStopBits },
    { "sensor", Kx20::Command::ReadSensorType },   { "id", Kx20::Command::ReadRandomId },
};
} // namespace

QString CanonicalItem(const QString &what)
{
    return what == QLatin1String("stop") ? QStringLiteral("stop-bits") : what;
}

std::optional<QString> ReadArgs(Options &o, QStringList &positional)
{
    o.what = positional.isEmpty() ? QStringLiteral("all") : CanonicalItem(positional.takeFirst());
    QStringList known;
    for (const ReadItem &item : ReadItems)
        known << QLatin1String(item.what);
    known << QStringLiteral("all");
    if (!known.contains(o.what))
        return QStringLiteral("read 的对象错误: %1 (可选 %2)。")
            .arg(o.what, known.join(QLatin1Char('|')));
    return std::nullopt;
}

namespace {
// The items asked for from the session's station; what was read before a failure is kept.
std::optional<Failure> ReadItemsOf(RunContext &c, Session &s, Values &values)
{
    for (const ReadItem &item : ReadItems) {
        if (c.opt.what != QLatin1String("all") && c.opt.what != QLatin1String(item.what))
            continue;
        if (auto failure = ReadOne(s, item.cmd, values))
            return failure;
    }
    return std::nullopt;
}

// Several stations: one result each, the station in front of every line and in every object. A
// station that fails is reported and the next one asked; the exit tells of the last failure.
int ReadStations(RunContext &c, Session *s, const QList<quint8> &stations)
{
    int exit = ExitOk;
    for (const quint8 station : stations) {
        if (c.stopped())
            return c.out.fail({ Fault::Interrupted, QStringLiteral("已中断。"), {} });
        s->follow(s->line(), station);
        Values values;
        std::optional<Failure> failure = ReadItemsOf(c, *s, values);
        const QJsonObject address{ { QStringLiteral("address"), station } };
        for (const QString &line : std::as_const(values.lines))
            c.out.line(QStringLiteral("站地址 %1: %2").arg(station).arg(line));
        if (failure) {
            if (!values.json.isEmpty())
                failure->extra.insert(QStringLiteral("values"), values.toJson());
            failure->message = QStringLiteral("站地址 %1: %2").arg(station).arg(failure->message);
            exit = c.out.fail(*failure, address);
            if (failure->fault == Fault::PortLost)
                return exit;
            continue;
        }
        QJsonObject j = address;
        j.insert(QStringLiteral("values"), values.toJson());
        c.out.object(j);
    }
    return exit;
}
} // namespace

int RunRead(RunContext &c, Session *s)
{
    if (!c.opt.stations.isEmpty())
        return ReadStations(c, s, c.opt.stations);
    Values values;
    std::optional<Failure> failure = ReadItemsOf(c, *s, values);
    for (const QString &line : std::as_const(values.lines))
        c.out.line(line);
    if (failure) {
        // What was read before the failure is not lost.
        if (!values.json.isEmpty())
            failure->extra.insert(QStringLiteral("values"), values.toJson());
        return c.out.fail(*failure);
    }
    c.out.object({ { QStringLiteral("values"), values.toJson() } });
    return ExitOk;
}

} // namespace Ctl
