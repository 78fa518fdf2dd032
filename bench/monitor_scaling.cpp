// Cost of traffic-monitor entries as the monitor grows: 10,000 and 200,000 entries of a typical
// frame line, each followed by a turn of the event loop as in the running program, so that the
// field's own layout and painting are counted. The cost of one entry must not grow with the
// monitor's length.
//   monitor_scaling [small] [large]      default 10000 200000

#include "BenchTable.h"

#include "FakeSio.h"
#include "FakeTickCounter.h"
#include "SoakSupport.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

constexpr int DefaultSmall = 10000;
constexpr int DefaultLarge = 200000;
constexpr double RatioTarget = 1.5;

// Nanoseconds per entry for count entries appended to a freshly cleared monitor.
double perEntryNs(frmMain &window, int count)
{
    const QString entry = QStringLiteral("发送: \r\n01 03 00 28 00 01 04 02");
    window.Command23_Click();
    QCoreApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < count; ++i) {
        window.AppendMonitor(entry);
        QCoreApplication::processEvents();
    }
    return double(clock.nsecsElapsed()) / count;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int small = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : DefaultSmall;
    const int large = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : DefaultLarge;

    ScratchSettings settings;
    BoxRecorder boxes;
    FakeSio sio;
    sio.openablePorts = { 1 };
    FakeTickCounter clock;
    frmMain window(testDeps(sio, clock, settings, boxes));
    window.Form_Load();
    window.show();

    const qint64 rssBefore = Soak::residentBytes();
    const double smallNs = perEntryNs(window, small);
    const double largeNs = perEntryNs(window, large);
    const qint64 rssAfter = Soak::residentBytes();
    const double ratio = largeNs / smallNs;

    std::printf("AppendMonitor with an event-loop turn after each entry\n");
    std::printf("  %d entries: %.1f ms in all, %.2f us each\n", small, smallNs * small / 1e6,
                smallNs / 1000.0);
    std::printf(
        "  %d entries: %.1f ms in all, %.2f us each; resident memory %.1f MiB -> %.1f MiB\n", large,
        largeNs * large / 1e6, largeNs / 1000.0, double(rssBefore) / 1048576.0,
        double(rssAfter) / 1048576.0);
    BenchTable::row(QStringLiteral("AppendMonitor, %1 entries").arg(small),
                    QStringLiteral("%1 (%2 us each)")
                        .arg(BenchTable::ms(smallNs * small / 1e6))
                        .arg(smallNs / 1000.0, 0, 'f', 2),
                    QStringLiteral("-"), QStringLiteral("-"));
    BenchTable::row(QStringLiteral("AppendMonitor, %1 entries").arg(large),
                    QStringLiteral("%1 (%2 us each)")
                        .arg(BenchTable::ms(largeNs * large / 1e6))
                        .arg(largeNs / 1000.0, 0, 'f', 2),
                    QStringLiteral("-"), QStringLiteral("-"));
    BenchTable::row(
        QStringLiteral("AppendMonitor per-entry cost ratio, %1 / %2").arg(large).arg(small),
        QString::number(ratio, 'f', 2), QStringLiteral("under %1").arg(RatioTarget, 0, 'f', 1),
        BenchTable::met(ratio < RatioTarget));
    return 0;
}
