// Worst-case duration of a search: 16 ports that open but never answer, so every rate of every
// port runs out its reply wait. The search runs on the fake link and a fake time line; its
// duration is set by the timers alone, so fake time gives the same figure a real line would.
// Beside it stand figures computed from the waits alone, the same way, once the computation has
// matched the measured search: the waits before the turnaround allowance (long enough for the
// link to signal an answer sent right after the probe), and waits of 4.5 probe times alone (at
// least 100 ms), which end before the link can signal an answer at most rates, once with a
// refused rate (56000) ending its port's sequence, as the searcher first did, and once with every
// rate tried.

#include "SearchTimeline.h"
#include "cAutoComm.h"

#include <QCoreApplication>
#include <QList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {
const QByteArray Probe = QByteArray::fromHex("0003000000058418");
constexpr qint64 StartMs = 300;
constexpr qint64 StepMs = 10;
constexpr int RefusedRate = 56000;

constexpr qint64 TargetMs = 75000;

qint64 probeTimesWait(int rate)
{
    const auto ms = static_cast<qint64>(
        std::nearbyint(Probe.size() * ModbusLine::PlainBitsPerChar * 4.5 * 1000.0 / rate));
    return std::max<qint64>(ms, 100);
}

// The wait before the turnaround allowance: until the link could have signalled the end of the
// 15-byte answer sent 3.5 characters after the probe, counted from the open, plus one poll.
qint64 waitBeforeAllowance(int rate)
{
    const double onLineMs
        = (Probe.size() + 3.5 + 15) * ModbusLine::PlainBitsPerChar * 1000.0 / rate;
    const qint64 poll = cComm::PollPeriod.count();
    const auto signalledBy
        = static_cast<qint64>(std::ceil(onLineMs)) + qint64(cComm::FrameEndSeenAfter.count());
    return std::max(probeTimesWait(rate), signalledBy + poll);
}

qint64 waitNow(int rate)
{
    return cAutoComm::ReplyWait(Probe, rate).count();
}

// The searcher's rates, in its order.
QList<int> baudList()
{
    return QList<int>(Kx20::UsableBaudRates.cbegin(), Kx20::UsableBaudRates.cend());
}

// Every attempt ends with its wait (none for a refused rate) and the 10 ms step to the next one.
qint64 computedSearchMs(const std::function<qint64(int)> &wait, bool refusedRateEndsPort,
                        int &attempts)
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
            total += wait(rate) + StepMs;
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

    int nowAttempts = 0;
    if (computedSearchMs(waitNow, false, nowAttempts) != overAt || nowAttempts != attempts) {
        std::fprintf(stderr, "the waits alone do not account for the measured search\n");
        return 1;
    }
    int beforeAttempts = 0;
    const qint64 before = computedSearchMs(waitBeforeAllowance, false, beforeAttempts);
    int portEndingAttempts = 0;
    const qint64 probeTimesPortEnding = computedSearchMs(probeTimesWait, true, portEndingAttempts);
    int allRateAttempts = 0;
    const qint64 probeTimesAllRates = computedSearchMs(probeTimesWait, false, allRateAttempts);

    std::printf(
        "| Worst-case search, 16 ports, no answer, %lld ms turnaround allowance (fake time) "
        "| %lld ms (%d attempts) | under %lld ms | %s |\n",
        static_cast<long long>(cAutoComm::DefaultTurnaround.count()),
        static_cast<long long>(overAt), attempts, static_cast<long long>(TargetMs),
        overAt < TargetMs ? "met" : "missed");
    std::printf("| Worst-case search before the allowance, waits covering an answer right after "
                "the probe (computed) | %lld ms (%d attempts) | - | - |\n",
                static_cast<long long>(before), beforeAttempts);
    std::printf("| Worst-case search at 4.5 probe times (computed) | %lld ms (%d attempts) | - | - "
                "|\n",
                static_cast<long long>(probeTimesPortEnding), portEndingAttempts);

    std::printf("Worst-case search: ports %d to %d present, none answers, %lld-byte probe.\n",
                cAutoComm::FirstPort, cAutoComm::LastPort, static_cast<long long>(Probe.size()));
    std::printf("Measured in fake time: the duration is set by the timers alone.\n\n");
    std::printf("%-10s %12s %12s %22s\n", "rate", "wait (ms)", "before (ms)",
                "4.5 probe times (ms)");
    for (int rate : baudList()) {
        if (rate == RefusedRate) {
            std::printf("%-10d %12s %12s %22s\n", rate, "refused", "refused", "refused");
            continue;
        }
        std::printf("%-10d %12lld %12lld %22lld\n", rate, static_cast<long long>(waitNow(rate)),
                    static_cast<long long>(waitBeforeAllowance(rate)),
                    static_cast<long long>(probeTimesWait(rate)));
    }
    std::printf("\nturnaround allowance %lld ms, every rate tried (measured):  %7lld ms, %d "
                "attempts\n",
                static_cast<long long>(cAutoComm::DefaultTurnaround.count()),
                static_cast<long long>(overAt), attempts);
    std::printf("before it, waits covering the answer (computed):           %7lld ms, %d "
                "attempts\n",
                static_cast<long long>(before), beforeAttempts);
    std::printf(
        "4.5 probe times, refused rate ends its port (computed):    %7lld ms, %d attempts\n",
        static_cast<long long>(probeTimesPortEnding), portEndingAttempts);
    std::printf(
        "4.5 probe times, every rate tried (computed):              %7lld ms, %d attempts\n",
        static_cast<long long>(probeTimesAllRates), allRateAttempts);
    return 0;
}
