// Worst-case duration of a search: 16 ports that open but never answer, so every rate of every
// port runs out its reply wait. The search runs on the fake link and a fake time line; its
// duration is set by the timers alone, so fake time gives the same figure a real line would.
// Beside it stand the figures computed for waits of 4.5 probe times alone (at least 100 ms), which
// end before the link can signal an answer at most rates: once with a refused rate (56000) ending
// its port's sequence, as the searcher first did, and once with every rate tried.

#include "SearchTimeline.h"
#include "cAutoComm.h"

#include <QCoreApplication>
#include <QStringList>

#include <cmath>
#include <cstdio>

namespace {
const QByteArray Probe = QByteArray::fromHex("0003000000058418");
constexpr qint64 StartMs = 300;
constexpr qint64 StepMs = 10;
constexpr int RefusedRate = 56000;

qint64 probeTimesWait(int rate)
{
    const auto ms = static_cast<qint64>(std::nearbyint(Probe.size() * 10 * 4.5 * 1000.0 / rate));
    return std::max<qint64>(ms, 100);
}

QList<int> baudList()
{
    QList<int> rates;
    for (const QString &r : QString::fromLatin1(cAutoComm::BaudListText).split(QLatin1Char(',')))
        rates << r.toInt();
    return rates;
}

// Every attempt ends with its wait (none for a refused rate) and the 10 ms step to the next one.
qint64 computedSearchMs(bool refusedRateEndsPort, int &attempts)
{
    qint64 total = StartMs;
    attempts = 0;
    for (int port = cAutoComm::FirstPort; port <= cAutoComm::LastPort; ++port) {
        for (int rate : baudList()) {
            ++attempts;
            if (rate == RefusedRate) {
                total += StepMs;
                if (refusedRateEndsPort)
                    break;
                continue;
            }
            total += probeTimesWait(rate) + StepMs;
        }
    }
    return total; // the step after port 16's last attempt is the tick that raises AllOK
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);

    FakeSio sio;
    for (int port = cAutoComm::FirstPort; port <= cAutoComm::LastPort; ++port)
        sio.openablePorts.insert(port);
    FakeTickCounter clock;
    QTimer pollTimer;
    QTimer timer1;
    cComm comm(sio, clock);
    comm.InitObject(&pollTimer);
    FakeLine line(sio, clock);
    FakeTimeline timeline(clock);
    timeline.watch(&pollTimer, [&] { line.deliver(); });
    timeline.watch(&timer1);

    cAutoComm ac;
    ac.SetPendingEventsHook([] {});
    int attempts = 0;
    int answers = 0;
    qint64 overAt = -1;
    QObject::connect(&ac, &cAutoComm::StartDetect, &ac, [&](int, int) { ++attempts; });
    QObject::connect(&ac, &cAutoComm::RecvData, &ac,
                     [&](const QByteArray &, bool &) { ++answers; });
    QObject::connect(&ac, &cAutoComm::AllOK, &ac, [&] { overAt = clock.GetTickCount(); });
    ac.InitComm(&comm, &timer1, Probe);
    ac.StartAutoDetect();
    timeline.runUntil([&] { return overAt >= 0; }, 24 * 3600 * 1000);
    if (overAt < 0 || answers != 0) {
        std::fprintf(stderr, "the search did not end as a search without an answer\n");
        return 1;
    }

    int portEndingAttempts = 0;
    const qint64 probeTimesPortEnding = computedSearchMs(true, portEndingAttempts);
    int allRateAttempts = 0;
    const qint64 probeTimesAllRates = computedSearchMs(false, allRateAttempts);

    std::printf("Worst-case search: ports %d to %d present, none answers, %lld-byte probe.\n",
                cAutoComm::FirstPort, cAutoComm::LastPort, static_cast<long long>(Probe.size()));
    std::printf("Measured in fake time: the duration is set by the timers alone.\n\n");
    std::printf("%-10s %12s %22s\n", "rate", "wait (ms)", "4.5 probe times (ms)");
    for (int rate : baudList()) {
        if (rate == RefusedRate) {
            std::printf("%-10d %12s %22s\n", rate, "refused", "refused");
            continue;
        }
        std::printf("%-10d %12lld %22lld\n", rate,
                    static_cast<long long>(cAutoComm::ReplyWait(Probe, rate).count()),
                    static_cast<long long>(probeTimesWait(rate)));
    }
    std::printf(
        "\nwaits covering the answer, every rate tried (measured):   %7lld ms, %d attempts\n",
        static_cast<long long>(overAt), attempts);
    std::printf("4.5 probe times, refused rate ends its port (computed):  %7lld ms, %d attempts\n",
                static_cast<long long>(probeTimesPortEnding), portEndingAttempts);
    std::printf("4.5 probe times, every rate tried (computed):            %7lld ms, %d attempts\n",
                static_cast<long long>(probeTimesAllRates), allRateAttempts);
    return 0;
}
