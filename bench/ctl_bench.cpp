// kx20ctl's figures, each as a whole process against kx20-sim:
//  - read temps at 9600 bit/s with line pacing against mbpoll reading the same two registers,
//    pair by pair (the order alternating), medians and their ratio;
//  - a search over 16 ports that open and stay silent, 10 rates, parity all;
//  - a 10,000-read log, its resident memory sampled from /proc as the readings come;
//  - a scan of stations 1 to 247 on a bus of three modules at 9600 bit/s with the shortest safe
//    wait, against mbpoll asked once for each address in a loop at the same wait.
// Usage: ctl_bench [pairs=30] [log reads=10000], or ctl_bench scan for the scan alone
#include "BenchTable.h"
#include "SimProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Looked up anew on each call; every measured run of kx20ctl below starts the program this
// returns.
QString ctl()
{
    return SimProcess::binary(QStringLiteral("kx20ctl"));
}

// Wall time of one whole process, in ms; negative when it failed.
double timedRun(const QString &program, const QStringList &args)
{
    QProcess p;
    // Merged channels let the failure report below carry whatever the program wrote to either
    // stream.
    p.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer t;
    // The timer starts before the process does, so start-up, the whole run and the exit all count
    // in the figure.
    t.start();
    p.start(program, args);
    // A run that outlasts 30 s, crashes or exits non-zero gives -1; every caller treats a negative
    // time as failure.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAll().constData());
        return -1;
    }
    // Nanoseconds to milliseconds as a double, e.g. 12,345,678 ns gives 12.35 ms.
    return t.nsecsElapsed() / 1e6;
}

// Takes the vector by value, so sorting leaves the caller's order alone.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    // Odd count: the middle element; even count: the mean of the two middles, e.g. {3,1,4,2} sorts
    // to {1,2,3,4} and gives (2+3)/2 = 2.5.
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Resident memory of a process in KiB, from /proc; -1 when it is gone.
long residentKiB(qint64 pid)
{
    // Once the process has exited its /proc entry is gone, the open fails and -1 comes back.
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

bool readTempsVersusMbpoll(int pairs)
{
    // One simulator with no extra arguments; both programs below talk to it over its link.
    SimProcess sim({});
    if (!sim.waitReady()) {
        std::fprintf(stderr, "kx20-sim did not start: %s\n", qPrintable(sim.lastErrors()));
        return false;
    }
    const QString mbpoll = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
    // Without mbpoll there is nothing to compare against: a row says so and the function fails,
    // which fails the whole run.
    if (mbpoll.isEmpty()) {
        BenchTable::row(QStringLiteral("kx20ctl read temps vs mbpoll"),
                        QStringLiteral("mbpoll not installed"), QStringLiteral("-"),
                        QStringLiteral("-"));
        return false;
    }
    const QStringList ctlArgs{ QStringLiteral("--port"), sim.link(), QStringLiteral("read"),
                               QStringLiteral("temps") };
    // mbpoll in RTU mode asks station 1 at 9600 bit/s, no parity, register type 4, zero-based
    // references, two registers from 40, and polls once.
    const QStringList mbArgs{ QStringLiteral("-m"),
                              QStringLiteral("rtu"),
                              QStringLiteral("-a"),
                              QStringLiteral("1"),
                              QStringLiteral("-b"),
                              QStringLiteral("9600"),
                              QStringLiteral("-P"),
                              QStringLiteral("none"),
                              QStringLiteral("-t"),
                              QStringLiteral("4"),
                              QStringLiteral("-0"),
                              QStringLiteral("-r"),
                              QStringLiteral("40"),
                              QStringLiteral("-c"),
                              QStringLiteral("2"),
                              QStringLiteral("-1"),
                              sim.link() };
    // One of each first, so that neither pays for a cold cache in the figures.
    timedRun(ctl(), ctlArgs);
    timedRun(mbpoll, mbArgs);
    std::vector<double> ours;
    std::vector<double> theirs;
    std::vector<double> ratios;
    // The order alternates (kx20ctl first on even pairs) so that neither program always runs right
    // after the other.
    for (int i = 0; i < pairs; ++i) {
        double a;
        double b;
        if (i % 2 == 0) {
            a = timedRun(ctl(), ctlArgs);
            b = timedRun(mbpoll, mbArgs);
        } else {
            b = timedRun(mbpoll, mbArgs);
            a = timedRun(ctl(), ctlArgs);
        }
        // One failed run drops the whole comparison rather than reporting figures from fewer
        // pairs.
        if (a < 0 || b < 0)
            return false;
        ours.push_back(a);
        theirs.push_back(b);
        // A ratio per pair lets a change in machine load hit both halves of a pair alike, e.g. 40
        // ms against 50 ms gives 0.80.
        ratios.push_back(a / b);
    }
    const double mo = median(ours);
    const double mt = median(theirs);
    // The median of the ratios is a separate figure from mo / mt and can differ from it.
    const double mr = median(ratios);
    std::printf("read temps, 9600 bit/s with pacing, %d pairs: kx20ctl min %.1f median %.1f max "
                "%.1f ms; mbpoll min %.1f median %.1f max %.1f ms; median of pair ratios %.2f\n",
                pairs, *std::min_element(ours.begin(), ours.end()), mo,
                *std::max_element(ours.begin(), ours.end()),
                *std::min_element(theirs.begin(), theirs.end()), mt,
                *std::max_element(theirs.begin(), theirs.end()), mr);
    BenchTable::row(
        QStringLiteral("kx20ctl read temps, whole process, 9600 bit/s (median of %1)").arg(pairs),
        BenchTable::ms(mo), QStringLiteral("no more than mbpoll"), QStringLiteral("-"));
    BenchTable::row(QStringLiteral("mbpoll, the same two registers, side by side (median)"),
                    BenchTable::ms(mt), QStringLiteral("-"), QStringLiteral("-"));
    // Met only when kx20ctl's median is no more than mbpoll's and the median ratio is at most
    // 1.00.
    BenchTable::row(QStringLiteral("kx20ctl / mbpoll, median of the pairs' ratios"),
                    QString::number(mr, 'f', 2), QStringLiteral("at most 1.00"),
                    BenchTable::met(mo <= mt && mr <= 1.0));
    return true;
}

bool searchSilentPorts()
{
    constexpr int Ports = 16;
    std::vector<std::unique_ptr<SimProcess>> sims;
    QStringList links;
    // An empty link lets each simulator pick its own; all sixteen are started before any is waited
    // for, so they come up side by side.
    for (int i = 0; i < Ports; ++i) {
        sims.push_back(std::make_unique<SimProcess>(QStringList{ QStringLiteral("--fault-silent") },
                                                    QString(), SimProcess::Lines::Counted));
        links << sims.back()->link();
    }
    for (auto &s : sims) {
        if (!s->waitReady()) {
            std::fprintf(stderr, "kx20-sim did not start: %s\n", qPrintable(s->lastErrors()));
            return false;
        }
    }
    QProcess p;
    QElapsedTimer t;
    t.start();
    // All sixteen links go to a single --port, joined by commas.
    p.start(ctl(),
            { QStringLiteral("search"), QStringLiteral("--parity"), QStringLiteral("all"),
              QStringLiteral("--json"), QStringLiteral("--port"), links.join(',') });
    // The result of the wait is not looked at: a run that does not finish leaves no JSON and a
    // wrong exit code, so it fails the check below.
    p.waitForFinished(120000);
    const double wall = t.nsecsElapsed() / 1e6;
    const QList<QByteArray> lines = p.readAllStandardOutput().trimmed().split('\n');
    // Only the last output line is parsed; if it is no JSON object, the lookups below give 0.
    const QJsonObject o = QJsonDocument::fromJson(lines.last()).object();
    const int searched = o.value(QStringLiteral("ports_searched")).toInt();
    std::printf("search, %d silent ports (paced), 10 rates x 3 parities: whole process %.0f ms, "
                "search itself %d ms, %d ports searched, exit %d\n",
                Ports, wall, o.value(QStringLiteral("elapsed_ms")).toInt(), searched, p.exitCode());
    // No module: the search ends with "no answer".
    const bool ran = p.exitCode() == 4 && searched == Ports;
    // The target is the whole process, start-up included, under ten seconds.
    BenchTable::row(QStringLiteral("kx20ctl search, 16 silent ports, 10 rates, parity all, whole "
                                   "process"),
                    ran ? BenchTable::ms(wall, 0) : QStringLiteral("failed"),
                    QStringLiteral("under 10000 ms"), BenchTable::met(ran && wall < 10000));
    return ran;
}

bool longLog(int reads)
{
    // Paced (kx20ctl takes no answer faster than a line could carry it), at the top rate for speed.
    SimProcess sim({ QStringLiteral("--baud"), QStringLiteral("115200") }, QString(),
                   SimProcess::Lines::Counted);
    // Fails without a message, unlike the other measurements.
    if (!sim.waitReady())
        return false;
    // Holds the CSV file, which is removed with the folder when the function returns.
    QTemporaryDir dir;
    QProcess p;
    p.start(ctl(),
            { QStringLiteral("--port"), sim.link(), QStringLiteral("--baud"),
              QStringLiteral("115200"), QStringLiteral("--json"), QStringLiteral("log"),
              QStringLiteral("--interval"), QStringLiteral("0.001"), QStringLiteral("--count"),
              QString::number(reads), QStringLiteral("--csv"),
              dir.filePath(QStringLiteral("log.csv")) });
    if (!p.waitForStarted())
        return false;
    QElapsedTimer t;
    t.start();
    // With 10,000 reads: early is 1,000 and late is 10,000 - 100 = 9,900.
    const int early = reads / 10;
    const int late = reads - reads / 100;
    long rssEarly = -1;
    long rssLate = -1;
    long rssMax = 0;
    int seen = 0;
    QByteArray pending;
    // Keeps going after the process ends until its last output is read, so no reading goes
    // uncounted.
    while (p.state() != QProcess::NotRunning || p.bytesAvailable() > 0) {
        p.waitForReadyRead(50);
        pending += p.readAllStandardOutput();
        // Each complete line is one reading; only the text after the last newline is kept, so a
        // half-received line is counted once, when it is complete.
        seen += int(pending.count('\n'));
        pending = pending.mid(pending.lastIndexOf('\n') + 1);
        // Sampled each time the wait above ends: when output arrives or after at most 50 ms.
        const long rss = residentKiB(p.processId());
        if (rss > 0) {
            rssMax = std::max(rssMax, rss);
            // rssEarly is the first sample taken once 1,000 readings are in; rssLate keeps the
            // latest sample while no more than 9,900 are in, so the last readings and the exit
            // leave it alone.
            if (seen >= early && rssEarly < 0)
                rssEarly = rss;
            if (seen >= early && seen <= late)
                rssLate = rss;
        }
        // Ten minutes at most, however many readings are still due.
        if (t.elapsed() > 600000)
            break;
    }
    p.waitForFinished(5000);
    // Meaningless when either sample is missing (-1), but ran below is then false and the figure
    // is not used.
    const long growth = rssLate - rssEarly;
    std::printf("log, %d reads at --interval 0.001 (no pacing): %d readings seen, %.1f s, "
                "resident %ld KiB after %d, %ld KiB after about %d, peak %ld KiB, exit %d\n",
                reads, seen, t.elapsed() / 1000.0, rssEarly, early, rssLate, late, rssMax,
                p.exitCode());
    const bool ran = seen == reads && p.exitCode() == 0 && rssEarly > 0 && rssLate > 0;
    BenchTable::row(QStringLiteral("kx20ctl log, %1 reads, resident memory after %2 -> after %3")
                        .arg(reads)
                        .arg(early)
                        .arg(late),
                    ran ? QStringLiteral("%1 -> %2 KiB").arg(rssEarly).arg(rssLate)
                        : QStringLiteral("failed"),
                    QStringLiteral("growth under 256 KiB"), BenchTable::met(ran && growth < 256));
    return ran;
}

// The shortest safe wait at 9600 bit/s: the temperature answer (9 bytes, 9.4 ms) after the
// 3.5 characters of silence that end the request (4 ms), with room for the pty's latency.
constexpr int ScanWaitMs = 20;

bool scanVersusMbpollLoop()
{
    // Stations at the first, a middle and the last address of the range, e.g. a scan that misses
    // the upper end misses 247.
    const QStringList bus{ QStringLiteral("1"), QStringLiteral("124"), QStringLiteral("247") };
    SimProcess sim({ QStringLiteral("--address"), bus.join(',') }, QString(),
                   SimProcess::Lines::Counted);
    if (!sim.waitReady()) {
        std::fprintf(stderr, "kx20-sim did not start: %s\n", qPrintable(sim.lastErrors()));
        return false;
    }
    QProcess p;
    QElapsedTimer t;
    t.start();
    // The wait goes to kx20ctl as "20ms".
    p.start(ctl(),
            { QStringLiteral("--port"), sim.link(), QStringLiteral("--timeout"),
              QStringLiteral("%1ms").arg(ScanWaitMs), QStringLiteral("--json"),
              QStringLiteral("scan") });
    p.waitForFinished(120000);
    const double ours = t.nsecsElapsed() / 1e6;
    const QList<QByteArray> lines = p.readAllStandardOutput().trimmed().split('\n');
    const QJsonObject summary = QJsonDocument::fromJson(lines.last())
                                    .object()
                                    .value(QStringLiteral("summary"))
                                    .toObject();
    QStringList found;
    // The found addresses become strings so they can be compared with bus: "1", "124", "247", in
    // that order.
    for (const QJsonValue &a : summary.value(QStringLiteral("found")).toArray())
        found << QString::number(a.toInt());
    const bool ranOurs = p.exitCode() == 0 && found == bus;
    std::printf("scan 1-247 at 9600 bit/s, wait %d ms, modules at %s: whole process %.0f ms, "
                "scan itself %d ms, found %s, exit %d\n",
                ScanWaitMs, qPrintable(bus.join(',')), ours,
                summary.value(QStringLiteral("elapsed_ms")).toInt(), qPrintable(found.join(',')),
                p.exitCode());

    const QString mbpoll = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
    // Stays -1 when mbpoll is missing, which the second row below reports as "mbpoll not
    // installed".
    double theirs = -1;
    QStringList answered;
    if (!mbpoll.isEmpty()) {
        t.restart();
        // One process per address, so mbpoll's figure, like kx20ctl's, includes every start-up:
        // 247 of them.
        for (int a = 1; a <= 247; ++a) {
            QProcess m;
            m.setProcessChannelMode(QProcess::MergedChannels);
            // The same request as in the pairs above; -o takes seconds, here 0.02 for the 20 ms
            // wait.
            m.start(mbpoll,
                    { QStringLiteral("-m"), QStringLiteral("rtu"), QStringLiteral("-a"),
                      QString::number(a), QStringLiteral("-b"), QStringLiteral("9600"),
                      QStringLiteral("-P"), QStringLiteral("none"), QStringLiteral("-t"),
                      QStringLiteral("4"), QStringLiteral("-0"), QStringLiteral("-r"),
                      QStringLiteral("40"), QStringLiteral("-c"), QStringLiteral("2"),
                      QStringLiteral("-1"), QStringLiteral("-o"),
                      QString::number(ScanWaitMs / 1000.0, 'f', 2), sim.link() });
            m.waitForFinished(10000);
            // Only a normal exit with code 0 counts as an answer from that address.
            if (m.exitStatus() == QProcess::NormalExit && m.exitCode() == 0)
                answered << QString::number(a);
        }
        theirs = t.nsecsElapsed() / 1e6;
        std::printf("mbpoll once per address 1-247, time-out %d ms: %.0f ms, answered %s\n",
                    ScanWaitMs, theirs, qPrintable(answered.join(',')));
    }
    BenchTable::row(QStringLiteral("kx20ctl scan 1-247, 9600 bit/s, three modules, %1 ms wait, "
                                   "whole process")
                        .arg(ScanWaitMs),
                    ranOurs ? BenchTable::ms(ours, 0) : QStringLiteral("failed"),
                    QStringLiteral("-"), QStringLiteral("-"));
    // The time is given only when exactly the three modules answered; the function's result
    // depends on kx20ctl alone.
    BenchTable::row(QStringLiteral("mbpoll in a loop over 1-247, same wait"),
                    theirs < 0            ? QStringLiteral("mbpoll not installed")
                        : answered == bus ? BenchTable::ms(theirs, 0)
                                          : QStringLiteral("failed"),
                    QStringLiteral("-"), QStringLiteral("-"));
    return ranOurs;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // "scan" as the first argument runs the scan comparison and nothing else.
    if (argc > 1 && QByteArray(argv[1]) == "scan")
        return scanVersusMbpollLoop() ? 0 : 1;
    // A first argument that is no number reads as 0, and the 30 pairs below are used instead.
    const int pairs = argc > 1 ? QByteArray(argv[1]).toInt() : 30;
    const int reads = argc > 2 ? QByteArray(argv[2]).toInt() : 10000;
    bool ok = readTempsVersusMbpoll(pairs > 0 ? pairs : 30);
    // The measurement is called before && so that it runs even when an earlier one failed; the
    // program still exits 1 at the end.
    ok = searchSilentPorts() && ok;
    ok = longLog(reads > 0 ? reads : 10000) && ok;
    ok = scanVersusMbpollLoop() && ok;
    return ok ? 0 : 1;
}
