// Round trip at 9600 bit/s against kx20-sim with line pacing: from the click of "读取" beside CH1
// to the value in CH1, through the real serial library, the link's 50 ms poll and the 300 ms
// reply timer. Prints the median beside the figure the design implies.
//   roundtrip [repetitions]     default 50

#include "BenchSupport.h"
#include "BenchTable.h"

#include "cComm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

constexpr int DefaultRepetitions = 50;
constexpr double Rate = 9600.0;
constexpr double BitsPerByte = 10.0;
constexpr int RequestBytes = 8;
constexpr int ReplyBytes = 7;
constexpr std::chrono::milliseconds PollInterval{ 50 };
// The frame ends at the third poll without bytes after the poll that read the last byte: that poll
// comes on average half an interval after the byte, the end three intervals after it.
constexpr double FrameEndMs = 0.5 * 50.0 + 3 * 50.0;
constexpr double ReplyTimerMs = 300.0;
constexpr double OverheadTargetMs = 10.0;
// Quiet time between repetitions, plus a random part so that clicks fall at every poll phase.
constexpr std::chrono::milliseconds Settle{ 100 };

double lineMs(double bytes)
{
    return bytes * BitsPerByte * 1000.0 / Rate;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    const qsizetype n = v.size();
    return n == 0 ? 0.0 : (n % 2 ? v.at(n / 2) : (v.at(n / 2 - 1) + v.at(n / 2)) / 2.0);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int reps = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : DefaultRepetitions;

    Bench::WindowOnModule bench;
    if (!bench.start())
        return 1;
    frmMain &window = bench.window();
    window.findChild<QLineEdit *>(QStringLiteral("Slaveaddr"))->setText(QStringLiteral("1"));
    auto *ch1 = window.findChild<QLineEdit *>(QStringLiteral("CH1"));
    auto *read = window.findChild<QPushButton *>(QStringLiteral("Command8"));

    QElapsedTimer clock;
    qint64 frameEndNs = -1;
    qint64 valueNs = -1;
    QObject::connect(window.oComm(), &cComm::OnComm, [&] {
        if (frameEndNs < 0)
            frameEndNs = clock.nsecsElapsed();
    });
    QObject::connect(ch1, &QLineEdit::textChanged, [&](const QString &text) {
        if (valueNs < 0 && !text.trimmed().isEmpty())
            valueNs = clock.nsecsElapsed();
    });

    QRandomGenerator rng(1);
    QList<double> total;
    QList<double> toFrameEnd;
    QList<double> afterFrameEnd;
    for (int i = 0; i < reps; ++i) {
        QTest::qWait(int(Settle.count() + rng.bounded(int(PollInterval.count()))));
        frameEndNs = -1;
        valueNs = -1;
        clock.start();
        read->click();
        if (!Soak::waitUntil([&] { return valueNs >= 0; }, Soak::ReplyDeadline)) {
            std::fprintf(stderr, "no value in CH1 after repetition %d\n", i);
            return 1;
        }
        total << double(valueNs) / 1e6;
        toFrameEnd << double(frameEndNs) / 1e6;
        afterFrameEnd << double(valueNs - frameEndNs) / 1e6;
    }

    const double wire = lineMs(RequestBytes) + lineMs(3.5) + lineMs(ReplyBytes);
    const double nominal = wire + FrameEndMs + ReplyTimerMs;
    const double med = median(total);
    std::printf("Round trip at 9600 bit/s, %d repetitions, click of Command8 to the value in CH1\n",
                reps);
    std::printf("  nominal: request %.2f + 3.5 chars %.2f + reply %.2f + frame end %.1f + reply "
                "timer %.0f = %.2f ms\n",
                lineMs(RequestBytes), lineMs(3.5), lineMs(ReplyBytes), FrameEndMs, ReplyTimerMs,
                nominal);
    std::printf("  measured: min %.2f, median %.2f, max %.2f ms\n",
                *std::min_element(total.cbegin(), total.cend()), med,
                *std::max_element(total.cbegin(), total.cend()));
    std::printf("  click to end of frame: median %.2f ms (nominal %.2f; timers are never early "
                "and often 1-2 ms late, which only delays the third silent poll that sees the "
                "frame end's 125 ms)\n",
                median(toFrameEnd), wire + FrameEndMs);
    std::printf("  end of frame to value: median %.2f ms (reply timer %.0f ms)\n",
                median(afterFrameEnd), ReplyTimerMs);
    BenchTable::row(
        QStringLiteral("Round trip at 9600 bit/s, click to value (median of %1)").arg(reps),
        BenchTable::ms(med),
        QStringLiteral("nominal %1 + under %2")
            .arg(BenchTable::ms(nominal), BenchTable::ms(OverheadTargetMs, 0)),
        QStringLiteral("%1 (overhead %2)")
            .arg(BenchTable::met(med - nominal < OverheadTargetMs), BenchTable::ms(med - nominal)));
    const double afterTimer = median(afterFrameEnd) - ReplyTimerMs;
    BenchTable::row(QStringLiteral("Round trip, end of frame to value beyond the 300 ms reply "
                                   "timer (median)"),
                    BenchTable::ms(afterTimer, 2),
                    QStringLiteral("under %1").arg(BenchTable::ms(OverheadTargetMs, 0)),
                    BenchTable::met(afterTimer < OverheadTargetMs));
    return 0;
}
