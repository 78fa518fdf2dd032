// Idle cost with the port open: the window polls the open port every 50 ms and nothing arrives.
// CPU share of one core (user + system time of this process over wall time) and resident memory.
//   idle_cost [seconds]      default 60

#include "BenchSupport.h"
#include "BenchTable.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace {

constexpr int DefaultSeconds = 60;
constexpr double CpuTargetPercent = 1.0;

// User plus system time of this process, in seconds, from /proc/self/stat.
double cpuSeconds()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The command name may hold spaces; the fields that follow it are counted from its ')'.
    const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of the whole line, 12 and 13 after the name.
    if (f.size() < 13)
        return 0;
    return double(f.at(11).toLongLong() + f.at(12).toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : DefaultSeconds;

    Bench::WindowOnModule bench;
    if (!bench.start())
        return 1;
    // Let start-up work settle before measuring.
    QTest::qWait(1000);

    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(seconds * 1000);
    const double cpu = cpuSeconds() - cpuBefore;
    const double share = 100.0 * cpu / (double(wall.elapsed()) / 1000.0);
    const qint64 rss = Soak::residentBytes();

    std::printf("Idle with the port open for %d s: %.2f s of CPU, %.3f%% of one core, resident "
                "%.1f MiB\n",
                seconds, cpu, share, double(rss) / 1048576.0);
    BenchTable::row(
        QStringLiteral("Idle with the port open, CPU share of one core over %1 s").arg(seconds),
        QStringLiteral("%1 %").arg(share, 0, 'f', 3),
        QStringLiteral("under %1 %").arg(CpuTargetPercent, 0, 'f', 0),
        BenchTable::met(share < CpuTargetPercent));
    BenchTable::row(QStringLiteral("Idle with the port open, resident memory"),
                    QStringLiteral("%1 MiB").arg(double(rss) / 1048576.0, 0, 'f', 1),
                    QStringLiteral("-"), QStringLiteral("-"));
    return 0;
}
