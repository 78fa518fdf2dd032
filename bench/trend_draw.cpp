// Drawing cost of the trend chart: one frame of a day of readings at 1 s (86,400 samples per
// channel) against one of an hour (3,600), each over its whole span, into an image the size of the
// trend window's chart. The median of many frames; the chart's cost should follow its width, not
// the history's length. For reference, a full history too: a day at 0.5 s (172,800).
//   trend_draw [frames]      default 300

#include "BenchTable.h"
#include "TrendPlot.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int DefaultFrames = 300;
constexpr double DayTargetMs = 5.0;
constexpr double RatioTarget = 2.0;
const QSize ChartSize(800, 360);

// Readings at the interval: slow drifts with a little noise, a sensor fault on CH2 every 997th
// sample and a missing answer every 1,009th, so the gaps are drawn too.
void Fill(TrendHistory &history, int count, qint64 intervalMs)
{
    const qint64 t0 = QDateTime(QDate(2026, 3, 1), QTime(0, 0)).toMSecsSinceEpoch();
    quint32 noise = 12345;
    for (int i = 0; i < count; ++i) {
        noise = noise * 1103515245u + 12345u;
        const int jitter = int((noise >> 16) % 5) - 2;
        TrendSample s;
        s.msecs = t0 + qint64(i) * intervalMs;
        s.tenths[0] = qint16(215 + std::lround(30 * std::sin(i / 5000.0)) + jitter);
        s.tenths[1] = qint16(650 + std::lround(80 * std::cos(i / 7000.0)) + jitter);
        s.flags = TrendSample::Answered | TrendSample::Good1 | TrendSample::Good2;
        if (i % 997 == 0) {
            s.tenths[1] = -2048;
            s.flags &= quint8(~TrendSample::Good2);
        }
        if (i % 1009 == 0)
            s.flags = 0;
        history.append(s);
    }
}

// Median milliseconds of one frame, as the trend window's chart widget paints it.
double MedianFrameMs(int samples, int frames, qint64 intervalMs = 1000)
{
    TrendHistory history;
    Fill(history, samples, intervalMs);
    TrendPlot chart;
    chart.setHistory(&history);
    chart.setSpan(std::chrono::milliseconds(samples * intervalMs));
    QImage image(ChartSize, QImage::Format_RGB32);
    const auto frame = [&] {
        QPainter p(&image);
        chart.paint(p, image.rect());
    };
    for (int i = 0; i < 10; ++i)
        frame();
    std::vector<double> ms;
    ms.reserve(size_t(frames));
    QElapsedTimer timer;
    for (int i = 0; i < frames; ++i) {
        timer.start();
        frame();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    std::printf("%d samples per channel, %dx%d: median %.3f ms, fastest %.3f ms, slowest %.3f ms "
                "over %d frames\n",
                samples, ChartSize.width(), ChartSize.height(), median, ms.front(), ms.back(),
                frames);
    return median;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : DefaultFrames;

    const double day = MedianFrameMs(86400, frames);
    const double hour = MedianFrameMs(3600, frames);
    const double ratio = day / hour;
    // The whole ring: a day at the fastest interval, 0.5 s, shown as 172,800 samples a channel.
    const double full = MedianFrameMs(TrendHistory::DefaultCapacity, frames, 500);

    const QString size = QStringLiteral("%1x%2").arg(ChartSize.width()).arg(ChartSize.height());
    BenchTable::row(QStringLiteral("Trend chart frame, 86,400 samples per channel, %1").arg(size),
                    BenchTable::ms(day, 2), QStringLiteral("at most %1 ms").arg(DayTargetMs),
                    BenchTable::met(day <= DayTargetMs));
    BenchTable::row(QStringLiteral("Trend chart frame, 3,600 samples per channel, %1").arg(size),
                    BenchTable::ms(hour, 2), QStringLiteral("-"), QStringLiteral("-"));
    BenchTable::row(QStringLiteral("Trend chart frame, 172,800 samples per channel (a full "
                                   "history), %1")
                        .arg(size),
                    BenchTable::ms(full, 2), QStringLiteral("-"), QStringLiteral("-"));
    BenchTable::row(QStringLiteral("Trend chart frame, 86,400 over 3,600 samples"),
                    QStringLiteral("%1x").arg(ratio, 0, 'f', 2),
                    QStringLiteral("at most %1x").arg(RatioTarget),
                    BenchTable::met(ratio <= RatioTarget));
    return 0;
}
