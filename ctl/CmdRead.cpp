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

int RunRead(RunContext &c, Session *s)
{
    Values values;
    std::optional<Failure> failure;
    for (const ReadItem &item : ReadItems) {
        if (c.opt.what != QLatin1String("all") && c.opt.what != QLatin1String(item.what))
            continue;
        failure = ReadOne(*s, item.cmd, values);
        if (failure)
            break;
    }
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
