// scan: every station address in a range asked in turn on one line, and the modules that answer
// listed with their temperatures and ID. Only a whole answer from the station asked counts (the
// reply rule); what else comes (noise, an echo, another station's frame) is noted and left out.
#include "Commands.h"
#include "Line.h"
#include "Messages.h"
#include "RunContext.h"
#include "Session.h"
#include "Values.h"

#include <QJsonArray>

#include <algorithm>

namespace Ctl {

namespace {
// Shorter scans say only their start and end when standard error is no terminal.
constexpr int ProgressLinesFrom = 20;
} // namespace

std::optional<QString> ScanArgs(Options &o, QStringList &)
{
    if (!o.addressGiven) {
        for (int a = Kx20::MinModuleAddress; a <= Kx20::MaxModuleAddress; ++a)
            o.stations << quint8(a);
    }
    // An empty address costs one wait; a retry would double it. Asked for, it is done.
    if (!o.retriesGiven)
        o.retries = 0;
    return std::nullopt;
}

int RunScan(RunContext &c, Session *s)
{
    const QList<quint8> stations = StationsOf(c.opt);
    const QString line = QStringLiteral("%1, %2").arg(s->port().label, LineText(s->line()));
    // As given, or the default range.
    const QString range = c.opt.addressGiven
        ? c.opt.addressText
        : QStringLiteral("%1-%2").arg(Kx20::MinModuleAddress).arg(Kx20::MaxModuleAddress);
    const qint64 startMs = c.clock.GetTickCount();
    c.out.note(Filled(
        CtlTexts::ScanStart,
        { line, range, QString::number(stations.size()), QString::number(c.opt.timeout.count()) }));
    QJsonArray found;
    QJsonArray several;
    // Answers at one address that no frame could be made of: two modules answering at once.
    QJsonArray garbled;
    // The stations each random number answered at, in the order first met.
    QList<std::pair<int, QList<int>>> ids;
    int asked = 0;
    std::optional<Failure> lost;
    for (const quint8 station : stations) {
        if (c.stopped())
            break;
        ++asked;
        const QString progress
            = CtlTexts::ScanProgress.arg(station).arg(asked).arg(stations.size()).arg(found.size());
        // A terminal sees every address; a log file a line at each tenth of a long scan.
        if (c.out.terminal())
            c.out.status(progress);
        else if (stations.size() >= ProgressLinesFrom
                 && asked * 10 / stations.size() != (asked - 1) * 10 / stations.size())
            c.out.note(progress);
        s->follow(s->line(), station);
        Kx20::Reading values;
        std::optional<Failure> f = ReadOne(*s, Kx20::Command::ReadTempAll, values);
        if (!f)
            f = ReadOne(*s, Kx20::Command::ReadRandomId, values);
        if (f) {
            if (f->fault == Fault::PortLost) {
                lost = f;
                break;
            }
            // Silence is the usual answer of an empty address; anything else is worth a line.
            if (f->fault != Fault::NoAnswer && f->fault != Fault::Interrupted)
                c.out.note(Filled(CtlTexts::ScanLeftOut, { QString::number(station), f->message }));
            // Several modules at one address are a fault of the line the scan must not hide.
            if (f->fault == Fault::SeveralModules)
                several.append(station);
            if (f->fault == Fault::BadReply)
                garbled.append(station);
            continue;
        }
        found.append(station);
        if (const auto id = values.at(Kx20::Target::RandomId)) {
            const auto same = std::find_if(ids.begin(), ids.end(),
                                           [&](const auto &e) { return e.first == id->value; });
            if (same == ids.end())
                ids.append({ id->value, { station } });
            else
                same->second.append(station);
        }
        c.out.line(
            Filled(CtlTexts::AtStation,
                   { QString::number(station), ReadingLines(values).join(QStringLiteral(", ")) }));
        c.out.object({ { QStringLiteral("address"), station },
                       { QStringLiteral("values"), ReadingJson(values) } });
    }
    const qint64 elapsed = c.clock.GetTickCount() - startMs;
    QJsonObject summary{ { QStringLiteral("found"), found },
                         { QStringLiteral("asked"), asked },
                         { QStringLiteral("addresses"), range },
                         { QStringLiteral("timeout_ms"), qint64(c.opt.timeout.count()) },
                         { QStringLiteral("interrupted"), c.stopped() },
                         { QStringLiteral("elapsed_ms"), elapsed } };
    if (!several.isEmpty())
        summary.insert(QStringLiteral("several_modules"), several);
    // What makes the list untrustworthy, said whatever the exit: one number at several addresses
    // (a device that answers every address, or modules cloned with one number), and answers that
    // collided at an address.
    QJsonArray sameId;
    for (const auto &[id, at] : std::as_const(ids)) {
        if (at.size() < 2)
            continue;
        QJsonArray addresses;
        QStringList listed;
        for (const int a : at) {
            addresses.append(a);
            listed << QString::number(a);
        }
        sameId.append(QJsonObject{ { QStringLiteral("id"), id },
                                   { QStringLiteral("addresses"), addresses } });
        c.out.note(Filled(CtlTexts::ScanSameId,
                          { QString::number(id), listed.join(QStringLiteral(", ")) }));
    }
    if (!sameId.isEmpty())
        summary.insert(QStringLiteral("same_id"), sameId);
    if (!garbled.isEmpty()) {
        QStringList listed;
        for (const QJsonValue &a : std::as_const(garbled))
            listed << QString::number(a.toInt());
        summary.insert(QStringLiteral("garbled"), garbled);
        c.out.note(Filled(CtlTexts::ScanGarbled, { listed.join(QStringLiteral(", ")) }));
    }
    const QJsonObject j{ { QStringLiteral("summary"), summary } };
    const QString text
        = CtlTexts::ScanSummary.arg(found.size()).arg(asked).arg(elapsed / 1000.0, 0, 'f', 1);
    if (lost)
        return c.out.fail(*lost, j);
    if (c.stopped())
        return c.out.fail(Interrupted(text), j);
    c.out.line(Filled(CtlTexts::ScanEnd, { text }));
    if (!several.isEmpty()) {
        QStringList addresses;
        for (const QJsonValue &a : std::as_const(several))
            addresses << QString::number(a.toInt());
        return c.out.fail(
            { Fault::SeveralModules,
              Filled(CtlTexts::ScanSeveralModules, { addresses.join(QStringLiteral(", ")) }),
              {} },
            j);
    }
    if (found.isEmpty())
        return c.out.fail(Fail(Fault::NothingFound, { line }), j);
    c.out.object(j);
    return ExitOk;
}

} // namespace Ctl
