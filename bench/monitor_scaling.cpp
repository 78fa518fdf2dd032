// Cost of traffic-monitor entries and the monitor's memory under its bound (Monitor/MaxLines,
// default 50,000 lines). Each timed entry is a typical frame entry followed by a turn of the event
// loop, as in the running program, so that the field's own layout and painting are counted:
//   - 10,000 entries on a cleared monitor (well under the bound), and as many on a monitor that is
//     full, where every entry also drops the oldest lines: the cost of one entry must not grow.
//     The two windows take turns, 500 entries at a time, so that a busy machine slows both alike;
//   - 1,000,000 entries (an event-loop turn every 1,000): resident memory must stay bounded.
//   monitor_scaling [entries] [many]      default 10000 1000000

#include "BenchTable.h"

#include "FakeSio.h"
#include "FakeTickCounter.h"
#include "SoakSupport.h"
#include "TrafficMonitor.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int DefaultEntries = 10000;
constexpr int DefaultMany = 1000000;
constexpr double RatioTarget = 1.1;
// Resident memory the bound allows above the empty window: the default bound's lines at about
// 600 bytes each, twice over for the allocator's slack.
constexpr double MemoryTargetMiB = 2.0 * TrafficMonitor::DefaultMaxLines * 600 / 1048576.0;

const QString Entry = QStringLiteral("发送: \r\n01 03 00 28 00 01 04 02");

// Nanoseconds for count entries, each followed by an event-loop turn.
double entriesNs(frmMain &window, int count)
{
    QCoreApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < count; ++i) {
        window.AppendMonitor(Entry);
        QCoreApplication::processEvents();
    }
    return double(clock.nsecsElapsed());
}

// Appends count entries with an event-loop turn every 1,000.
void fill(frmMain &window, int count)
{
    for (int i = 0; i < count; ++i) {
        window.AppendMonitor(Entry);
        if (i % 1000 == 999)
            QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int entries = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : DefaultEntries;
    const int many = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : DefaultMany;

    ScratchSettings settings;
    BoxRecorder boxes;
    FakeSio sio;
    sio.openablePorts = { 1 };
    FakeTickCounter clock;
    frmMain window(testDeps(sio, clock, settings, boxes));
    window.Form_Load();
    window.show();
    frmMain full(testDeps(sio, clock, settings, boxes));
    full.Form_Load();
    full.show();
    const int maxLines = window.Monitor().MaxLines();

    window.Command23_Click();
    // Two lines an entry: this many fill the monitor to its bound.
    full.Command23_Click();
    fill(full, maxLines / 2 + 1);
    constexpr int Batch = 500;
    double emptyTotal = 0;
    double boundTotal = 0;
    for (int done = 0; done < entries; done += Batch) {
        const int n = std::min(Batch, entries - done);
        emptyTotal += entriesNs(window, n);
        boundTotal += entriesNs(full, n);
    }
    const double emptyNs = emptyTotal / entries;
    const double boundNs = boundTotal / entries;
    const double ratio = boundNs / emptyNs;

    window.Command23_Click();
    QCoreApplication::processEvents();
    const qint64 rssBefore = Soak::residentBytes();
    QElapsedTimer manyClock;
    manyClock.start();
    fill(window, many);
    const double manyMs = double(manyClock.nsecsElapsed()) / 1e6;
    const qint64 rssAfter = Soak::residentBytes();
    const double growthMiB = double(rssAfter - rssBefore) / 1048576.0;
    const int lines = window.MonitorText().count(QStringLiteral("\r\n"));

    std::printf("AppendMonitor with an event-loop turn after each entry, bound %d lines\n",
                maxLines);
    std::printf("  %d entries on a cleared monitor: %.2f us each\n", entries, emptyNs / 1000.0);
    std::printf("  %d entries on a full monitor: %.2f us each\n", entries, boundNs / 1000.0);
    std::printf("  %d entries (a turn every 1000): %.0f ms; resident %.1f MiB -> %.1f MiB; the "
                "monitor holds %d lines\n",
                many, manyMs, double(rssBefore) / 1048576.0, double(rssAfter) / 1048576.0, lines);
    BenchTable::row(QStringLiteral("AppendMonitor, %1 entries on a cleared monitor").arg(entries),
                    QStringLiteral("%1 us each").arg(emptyNs / 1000.0, 0, 'f', 2),
                    QStringLiteral("-"), QStringLiteral("-"));
    BenchTable::row(QStringLiteral("AppendMonitor, %1 entries at the bound (%2 lines)")
                        .arg(entries)
                        .arg(maxLines),
                    QStringLiteral("%1 us each").arg(boundNs / 1000.0, 0, 'f', 2),
                    QStringLiteral("-"), QStringLiteral("-"));
    BenchTable::row(QStringLiteral("AppendMonitor per-entry cost ratio, at the bound / cleared"),
                    QString::number(ratio, 'f', 2),
                    QStringLiteral("at most %1").arg(RatioTarget, 0, 'f', 1),
                    BenchTable::met(ratio <= RatioTarget));
    BenchTable::row(QStringLiteral("Resident memory growth over %1 monitor entries").arg(many),
                    QStringLiteral("%1 MiB").arg(growthMiB, 0, 'f', 1),
                    QStringLiteral("under %1 MiB").arg(MemoryTargetMiB, 0, 'f', 0),
                    BenchTable::met(growthMiB < MemoryTargetMiB));
    return 0;
}
