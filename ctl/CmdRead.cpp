// read: one of the module's reads or all of them, as JSON values and as the technician's lines.
#include "Commands.h"
#include "Messages.h"
#include "RunContext.h"
#include "Session.h"
#include "Values.h"

namespace Ctl {

QString CanonicalItem(const QString &what)
{
    // "stop" is the older spelling of stop-bits.
    return what == QLatin1String("stop") ? QStringLiteral("stop-bits") : what;
}

QString ReadChoices()
{
    return (Kx20::ReadNames() << QStringLiteral("all")).join(QLatin1Char('|'));
}

std::optional<QString> ReadArgs(Options &o, QStringList &positional)
{
    o.what = positional.isEmpty() ? QStringLiteral("all") : CanonicalItem(positional.takeFirst());
    if (!(Kx20::ReadNames() << QStringLiteral("all")).contains(o.what))
        return Filled(CtlTexts::BadReadItem, { o.what, ReadChoices() });
    return std::nullopt;
}

namespace {
// The reads asked for from the session's station; what was read before a failure is kept.
std::optional<Failure> ReadItemsOf(RunContext &c, Session &s, Kx20::Reading &reading)
{
    for (const QString &name : Kx20::ReadNames()) {
        if (c.opt.what != QLatin1String("all") && c.opt.what != name)
            continue;
        if (auto failure = ReadOne(s, Kx20::ItemsReadAs(name).constFirst()->read, reading))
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
            return c.out.fail(Fail(Fault::Interrupted));
        s->follow(s->line(), station);
        Kx20::Reading reading;
        std::optional<Failure> failure = ReadItemsOf(c, *s, reading);
        const QJsonObject address{ { QStringLiteral("address"), station } };
        const QString at = QString::number(station);
        for (const QString &line : ReadingLines(reading))
            c.out.line(Filled(CtlTexts::AtStation, { at, line }));
        if (failure) {
            if (!reading.isEmpty())
                failure->extra.insert(QStringLiteral("values"), ReadingJson(reading));
            failure->message = Filled(CtlTexts::AtStation, { at, failure->message });
            exit = c.out.fail(*failure, address);
            if (failure->fault == Fault::PortLost)
                return exit;
            continue;
        }
        QJsonObject j = address;
        j.insert(QStringLiteral("values"), ReadingJson(reading));
        c.out.object(j);
    }
    return exit;
}
} // namespace

int RunRead(RunContext &c, Session *s)
{
    if (!c.opt.stations.isEmpty())
        return ReadStations(c, s, c.opt.stations);
    Kx20::Reading reading;
    std::optional<Failure> failure = ReadItemsOf(c, *s, reading);
    for (const QString &line : ReadingLines(reading))
        c.out.line(line);
    if (failure) {
        // What was read before the failure is not lost.
        if (!reading.isEmpty())
            failure->extra.insert(QStringLiteral("values"), ReadingJson(reading));
        return c.out.fail(*failure);
    }
    c.out.object({ { QStringLiteral("values"), ReadingJson(reading) } });
    return ExitOk;
}

} // namespace Ctl
