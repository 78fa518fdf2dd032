// The trend window's continuous reading over one hour of fake time: the poller reads both
// channels every second through the window's request path from a module answering in-process,
// each sample going into the history and the chart drawn again after it, as the trend window does
// (into an image of the window's chart size). Process CPU time per simulated hour (its share of one
// core over a real hour) and resident memory after the first minute and at the end. The main
// window is not shown and the clock is moved by hand: painting the window and the real timers'
// wake-ups are not in the figure. The reads go to the traffic monitor as they do by default, or,
// with "hidden", are kept out of it.
//   trend_hour [minutes [hidden]]      default 60, shown

#include "BenchTable.h"
#include "ExchangePath.h"
#include "FakeSio.h"
#include "FakeTickCounter.h"
#include "Kx20Module.h"
#include "SoakSupport.h"
#include "TrendHistory.h"
#include "TrendPlot.h"
#include "TrendPoller.h"
#include "UiTestSupport.h"
#include "frmMain.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

#include <time.h>

#include <cstdio>

namespace {

constexpr int DefaultMinutes = 60;
constexpr double CpuTargetPercent = 2.0;
constexpr double GrowthTargetMiB = 2.0;
constexpr qint64 StepMs = 50; // the link's and the poller's tick
const qint64 WallStart = 1'780'000'000'000;

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double mib(qint64 bytes)
{
    return double(bytes) / 1048576.0;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int minutes = argc > 1 ? std::max(2, QByteArray(argv[1]).toInt()) : DefaultMinutes;
    const bool shown = !(argc > 2 && QByteArray(argv[2]) == "hidden");

    FakeSio sio;
    sio.openablePorts = { 1 };
    FakeTickCounter clock{ 1000 };
    qint64 wall = WallStart;
    ScratchSettings settings;
    BoxRecorder boxes;
    frmMain window(testDeps(sio, clock, settings, boxes));
    window.Form_Load();
    auto *rate = control<QComboBox>(&window, QStringLiteral("Combt"));
    rate->setCurrentIndex(rate->findText(QStringLiteral("9600")));
    control<QPushButton>(&window, QStringLiteral("cmdOpenPort"))->click();
    if (!window.oComm() || !window.oComm()->PortOpen()) {
        std::fprintf(stderr, "COM1 did not open on the fake serial library\n");
        return 1;
    }
    control<QLineEdit>(&window, QStringLiteral("Slaveaddr"))->setText(QStringLiteral("1"));

    Kx20ModuleConfig config;
    config.address = 1;
    config.driftTenths = 30;
    Kx20Module module(config);

    TrendHistory history;
    TrendPoller poller(TrendPoller::Deps{ window.Exchange(), clock, [&wall] { return wall; },
                                          [&window] { return window.OpenLine(); },
                                          [] { return false; },
                                          [] {
                                              return QStringLiteral("1");
                                          } });
    TrendPlot chart;
    chart.setHistory(&history);
    QImage frame(QSize(800, 360), QImage::Format_RGB32);
    int frames = 0;
    QObject::connect(&poller, &TrendPoller::Sampled, &poller, [&](const TrendSample &s) {
        history.append(s);
        chart.setEndTime(s.msecs);
        QPainter p(&frame);
        chart.paint(p, frame.rect());
        ++frames;
    });
    poller.setShowInMonitor(shown);
    if (const auto refused = poller.Start(TrendPoller::DefaultInterval)) {
        std::fprintf(stderr, "the reading did not start: %s\n", qPrintable(*refused));
        return 1;
    }

    QTimer &replyTimer = window.Exchange().Timer1();
    const qint64 replyDelay = window.Exchange().Timer1().interval();
    qint64 replyTimerSince = -1;
    qint64 rssAfterMinute = 0;
    double cpuAfterMinute = 0;
    const qint64 steps = qint64(minutes) * 60 * 1000 / StepMs;
    const double cpuStart = cpuSeconds();
    for (qint64 step = 1; step <= steps; ++step) {
        clock.advance(StepMs);
        wall += StepMs;
        window.oComm()->oTimer_Timer();
        // The reply timer's tick, on the fake clock.
        if (!replyTimer.isActive()) {
            replyTimerSince = -1;
        } else if (replyTimerSince < 0) {
            replyTimerSince = clock.GetTickCount();
        } else if (clock.GetTickCount() - replyTimerSince >= replyDelay) {
            replyTimerSince = -1;
            window.Exchange().Timer1_Timer();
        }
        poller.Tick();
        // The module answers what went out; the fake's records are dropped, they are not the
        // program's memory.
        for (const QByteArray &request : std::as_const(sio.writes)) {
            const QByteArray answer = module.handleRequest(request, clock.GetTickCount());
            if (!answer.isEmpty())
                sio.queueRead(1, answer);
        }
        sio.writes.clear();
        sio.calls.clear();
        if (step == 60 * 1000 / StepMs) {
            rssAfterMinute = Soak::residentBytes();
            cpuAfterMinute = cpuSeconds() - cpuStart;
        }
    }
    const double cpu = cpuSeconds() - cpuStart;
    const qint64 rssEnd = Soak::residentBytes();
    const double simulated = minutes * 60.0;
    const double share = 100.0 * cpu / simulated;
    const double growth = mib(rssEnd - rssAfterMinute);

    std::printf("Traffic monitor %s: %lld characters at the end\n", shown ? "shown" : "hidden",
                qint64(window.MonitorText().size()));
    int good = 0;
    for (int i = 0; i < history.size(); ++i)
        good += history.at(i).good(0) && history.at(i).good(1) ? 1 : 0;
    std::printf("%d min of fake time at %lld ms: %d samples (%d with both channels good), %d "
                "missed; CPU %.2f s (first minute %.2f s), %.3f%% of one core over the simulated "
                "time; resident %.1f MiB after 1 min, %.1f MiB at the end\n",
                minutes, qint64(poller.interval().count()), history.size(), good, poller.missed(),
                cpu, cpuAfterMinute, share, mib(rssAfterMinute), mib(rssEnd));
    const QString mode = shown ? QStringLiteral("reads in the monitor")
                               : QStringLiteral("reads kept out of the monitor");
    BenchTable::row(QStringLiteral("Trend reading at 1 s, %1: CPU over %2 simulated min as a share "
                                   "of one core")
                        .arg(mode)
                        .arg(minutes),
                    QStringLiteral("%1 %").arg(share, 0, 'f', 3),
                    QStringLiteral("under %1 %").arg(CpuTargetPercent, 0, 'f', 0),
                    BenchTable::met(share < CpuTargetPercent));
    BenchTable::row(
        QStringLiteral("Trend reading at 1 s, %1: resident memory growth after minute 1").arg(mode),
        QStringLiteral("%1 MiB").arg(growth, 0, 'f', 2),
        QStringLiteral("under %1 MiB").arg(GrowthTargetMiB, 0, 'f', 0),
        BenchTable::met(growth < GrowthTargetMiB));
    return history.size() > 0 ? 0 : 1;
}
