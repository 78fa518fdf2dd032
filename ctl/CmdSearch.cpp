// search: every given port at once, each line setting in turn. What it does is on standard error
// as it goes; each module is reported the moment it is found, with the options that reach it.
#include "Commands.h"
#include "Kx20Lists.h"
#include "Line.h"
#include "Messages.h"
#include "PortMap.h"
#include "PortName.h"
#include "RunContext.h"
#include "Search.h"

#include <QJsonArray>

#include <memory>
#include <vector>

namespace Ctl {

namespace {

struct Searched
{
    PortRef ref;
    std::unique_ptr<PortSearch> search;
    QString shownFormat; // the frame format last announced
    bool done = false;
};

struct SearchRun
{
    RunContext &c;
    QList<CtlLine> lines;
    std::vector<Searched> ports;
    QJsonArray modules, garbled, notOpened, lost;
    qint64 startMs = 0;
};

QList<CtlLine> LinesToTry(const Options &o)
{
    QList<CtlLine> lines;
    const QList<int> parities = o.parityAll
        ? QList<int>(Kx20::SearchParities.cbegin(), Kx20::SearchParities.cend())
        : QList<int>{ o.line.parity };
    const QList<bool> stops
        = o.stopBitsAll ? QList<bool>{ false, true } : QList<bool>{ o.line.twoStopBits };
    for (const bool stop : stops) {
        for (const int parity : parities) {
            // Rates the PC port cannot take are not tried.
            for (const int rate : Kx20::PcBaudRates()) {
                if (o.baudGiven && rate != o.line.baud)
                    continue;
                CtlLine l;
                l.baud = rate;
                l.parity = parity;
                l.twoStopBits = stop;
                lines << l;
            }
        }
    }
    return lines;
}

// "8N1": the frame format of a line, the group its rates are tried in.
QString FrameFormat(const CtlLine &line)
{
    return LineText(line).section(QLatin1Char(' '), 1);
}

void StartPorts(SearchRun &r)
{
    QStringList given = r.c.opt.ports;
    if (given.isEmpty()) {
        for (int n = PortName::FirstNumber; n <= PortName::LastSearched; ++n)
            given << PortName::Of(n);
    }
    const QList<PortRef> refs = ResolvePorts(r.c, given);
    // Without --port, a COMn the system does not list is not tried: on Windows every number names
    // \\.\COMn, so only the system's list tells a port from a number with nothing behind it,
    // and an open of an unlisted one can hang on a Bluetooth port. A device named in the settings
    // by another name (CNCA0) is tried as before.
    const std::optional<QList<int>> present
        = r.c.opt.ports.isEmpty() ? r.c.sio->sio_presentPorts() : std::nullopt;
    for (const PortRef &ref : refs) {
        if (present && !present->contains(ref.number)
            && PortName::NumberOf(PortMap::deviceName(ref.device)))
            continue;
        auto s = std::make_unique<PortSearch>(*r.c.sio, r.c.clock, ref.number, r.lines,
                                              r.c.opt.turnaround);
        if (!ref.device.isEmpty() && s->start()) {
            r.c.out.note(CtlTexts::SearchPort.arg(ref.label));
            r.ports.push_back({ ref, std::move(s), {}, false });
            continue;
        }
        // Numbers that name nothing are not worth a line when the ports were not given.
        if (ref.device.isEmpty() && r.c.opt.ports.isEmpty())
            continue;
        const SioOpenError e = r.c.sio->sio_openError(ref.number);
        r.notOpened.append(QJsonObject{ { QStringLiteral("port"), ref.label },
                                        { QStringLiteral("device"), ref.device },
                                        { QStringLiteral("reason"), OpenFaultCode(ref, e.fault) },
                                        { QStringLiteral("message"), OpenFaultText(ref, e) } });
        r.c.out.note(OpenFaultText(ref, e));
    }
}

QJsonObject FoundJson(const PortRef &ref, const SearchFind &f)
{
    QJsonObject j = LineJson(f.line);
    j.insert(QStringLiteral("port"), ref.label);
    j.insert(QStringLiteral("device"), ref.device);
    j.insert(QStringLiteral("address"), f.address);
    if (f.exceptionCode >= 0)
        j.insert(QStringLiteral("exception"), f.exceptionCode);
    return j;
}

void ReportFind(SearchRun &r, const Searched &p, const SearchFind &f)
{
    r.modules.append(FoundJson(p.ref, f));
    const QString options = LineOptions(p.ref.label, f.line, f.address);
    r.c.out.object(
        { { QStringLiteral("found"), r.modules.last() }, { QStringLiteral("options"), options } });
    r.c.out.line(Filled(CtlTexts::SearchFound,
                        { p.ref.label, LineText(f.line), QString::number(f.address) }));
    r.c.out.line(QStringLiteral("  kx20ctl %1").arg(options));
}

// What a port that has finished found, said once.
void ReportDone(SearchRun &r, Searched &p)
{
    p.done = true;
    const PortSearch &s = *p.search;
    for (const SearchAttempt &g : s.garbled()) {
        QJsonObject j = LineJson(g.line);
        j.insert(QStringLiteral("port"), p.ref.label);
        r.garbled.append(j);
        r.c.out.note(Filled(CtlTexts::SearchGarbled, { p.ref.label, LineText(g.line) }));
    }
    if (s.lost()) {
        r.lost.append(QJsonObject{ { QStringLiteral("port"), p.ref.label },
                                   { QStringLiteral("device"), p.ref.device } });
        r.c.out.note(Filled(CtlTexts::SearchPortLost, { p.ref.label, p.ref.device }));
    } else if (s.find()) {
        r.c.out.note(
            Filled(CtlTexts::SearchPortFound, { p.ref.label, QString::number(s.attempts()) }));
    } else {
        r.c.out.note(
            Filled(CtlTexts::SearchPortNothing, { p.ref.label, QString::number(s.attempts()) }));
    }
}

// Announces a port's next frame format (8N1, 8E1, ...) when several are tried, and on a terminal
// keeps one line with the count of settings tried and what each port tries now.
void ShowProgress(SearchRun &r)
{
    const bool groups = r.c.opt.parityAll || r.c.opt.stopBitsAll;
    int tried = 0;
    QStringList now;
    for (Searched &p : r.ports) {
        const int k = p.search->lineIndex();
        tried += p.done ? int(r.lines.size()) : qMax(k, 0);
        if (p.done || k < 0 || k >= r.lines.size())
            continue;
        const CtlLine &line = r.lines.at(k);
        if (groups && FrameFormat(line) != p.shownFormat) {
            p.shownFormat = FrameFormat(line);
            r.c.out.note(Filled(CtlTexts::SearchFormat, { p.ref.label, p.shownFormat }));
        }
        // A terminal line holds a few ports; the count covers them all.
        if (now.size() < 3)
            now << QStringLiteral("%1 %2").arg(p.ref.label, LineText(line));
        else if (now.size() == 3)
            now << QStringLiteral("…");
    }
    const int total = int(r.lines.size() * r.ports.size());
    r.c.out.status(
        QStringLiteral("[%1/%2] %3").arg(tried).arg(total).arg(now.join(QStringLiteral(", "))));
}

// Polls every port until all are done, Ctrl-C, or with --first a module.
void PollPorts(SearchRun &r)
{
    for (;;) {
        bool all = true;
        qint64 next = std::numeric_limits<qint64>::max();
        for (Searched &p : r.ports) {
            if (p.done)
                continue;
            p.search->poll();
            if (p.search->finished()) {
                if (const auto &f = p.search->find())
                    ReportFind(r, p, *f);
                ReportDone(r, p);
                continue;
            }
            all = false;
            next = std::min(next, p.search->nextPollMs());
        }
        if (all || r.c.stopped() || (r.c.opt.first && !r.modules.isEmpty()))
            return;
        ShowProgress(r);
        const qint64 leftUs = (next - r.c.clock.GetTickCount()) * 1000;
        r.c.clock.sleepUs(qBound<qint64>(100, leftUs, PollStepUs));
    }
}

// "none, even, odd": the parities in the order given.
template<typename Parities>
QString ParityNames(const Parities &parities)
{
    QStringList names;
    for (const int parity : parities)
        names << Kx20::ParityName(parity);
    return names.join(QStringLiteral(", "));
}

// What was tried, said when nothing answered, with the wider search when it was not run.
QString NothingFoundText(const SearchRun &r, const QStringList &ports)
{
    const Options &o = r.c.opt;
    const QString rates = o.baudGiven
        ? QString::number(o.line.baud)
        : CtlTexts::RateRange.arg(r.lines.first().baud).arg(r.lines.last().baud);
    QString text = Filled(
        CtlTexts::SearchNothingFound,
        { ports.join(QStringLiteral(", ")), rates,
          o.parityAll ? ParityNames(Kx20::SearchParities) : Kx20::ParityName(o.line.parity),
          o.stopBitsAll ? QStringLiteral("1, 2") : QString::number(o.line.twoStopBits ? 2 : 1) });
    if (!o.parityAll || !o.stopBitsAll)
        text += CtlTexts::SearchWider;
    return text;
}

int FinishSearch(SearchRun &r, QJsonObject j, const QStringList &searched, qint64 elapsed)
{
    RunContext &c = r.c;
    const QString summary = CtlTexts::SearchSummary.arg(r.modules.size())
                                .arg(searched.size())
                                .arg(elapsed / 1000.0, 0, 'f', 1);
    if (c.stopped())
        return c.out.fail(Interrupted(summary), j);
    c.out.line(Filled(CtlTexts::SearchEnd, { summary }));
    if (!r.modules.isEmpty()) {
        c.out.object(j);
        return ExitOk;
    }
    if (searched.isEmpty())
        return c.out.fail(Fail(Fault::NoPorts), j);
    return c.out.fail({ Fault::NothingFound, NothingFoundText(r, searched), {} }, j);
}

} // namespace

int RunSearch(RunContext &c, Session *)
{
    SearchRun r{ c, LinesToTry(c.opt), {}, {}, {}, {}, {}, c.clock.GetTickCount() };
    StartPorts(r);
    PollPorts(r);
    const qint64 elapsed = c.clock.GetTickCount() - r.startMs;
    QStringList searched;
    for (const Searched &p : r.ports)
        searched << p.ref.label;
    // The ports still searching close here: --first and Ctrl-C leave the rest untried.
    r.ports.clear();
    const QJsonObject j{ { QStringLiteral("modules"), r.modules },
                         { QStringLiteral("garbled"), r.garbled },
                         { QStringLiteral("not_opened"), r.notOpened },
                         { QStringLiteral("lost"), r.lost },
                         { QStringLiteral("ports_searched"), int(searched.size()) },
                         { QStringLiteral("interrupted"), c.stopped() },
                         { QStringLiteral("elapsed_ms"), elapsed } };
    return FinishSearch(r, j, searched, elapsed);
}

} // namespace Ctl
