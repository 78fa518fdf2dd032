// The trend window's continuous reading: one ReadTempAll at a time through the window's request
// path, at the interval the operator chose, each ending as a sample (a reading, a sensor fault or
// no answer). The calibration's commands go through it too. The path decides whose turn it is: the
// poller sends only while the path is free, so a button's command waiting there goes first, and
// the path says when each request of the poller's has ended (its answer, or its time passed).
#pragma once

#include "ExchangePath.h"
#include "LineTiming.h"
#include "TrendHistory.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>
#include <variant>

class TickCounter;

class TrendPoller : public QObject
{
    Q_OBJECT
public:
    enum class State {
        Stopped,
        Waiting, // for the next due time
        Requesting, // a poll is out, until the path ends it
        RunningCommand, // a command of the trend window's own is out
        PausedForCommand, // another sender's request, its reply or one waiting holds the path
        PausedForSearch,
        PausedForStation, // the station field holds no station; the reading goes on with one
        PortLost, // the port went away: each interval is a gap until it is open again
    };

    // Why the reading ended.
    enum class StopReason { Operator, PortClosed, PortLost, BadStation };

    // What the poller asks of its window at each step.
    struct Deps
    {
        ExchangePath &path;
        // Monotonic ms: interval and deadlines (the window's clock; tests move a fake one).
        const TickCounter &clock;
        // Wall time of a sample, ms since the epoch.
        std::function<qint64()> wallClock;
        // The open line's settings; empty while no port is open.
        std::function<std::optional<CtlLine>()> openLine;
        // True while a search borrows the link and the reply timer.
        std::function<bool()> searchRunning;
        // The station address field at the moment of a request (its last finished edit).
        std::function<QString()> stationText;
        // The module's state at a station as a poll goes out (ModuleStates::of), stamped on its
        // sample; empty: 0.
        std::function<quint16(quint8)> moduleState = {};
    };

    // The fastest and slowest interval the operator may choose, and the default.
    static constexpr std::chrono::milliseconds MinInterval{ 500 };
    static constexpr std::chrono::milliseconds MaxInterval{ 60000 };
    static constexpr std::chrono::milliseconds DefaultInterval{ 1000 };
    // The step the timer checks the clock at.
    static constexpr std::chrono::milliseconds TickPeriod{ 50 };
    // While the port is gone under a reading that rides through, it is asked for again at least
    // this often, and at each interval.
    static constexpr std::chrono::milliseconds ReopenPeriod{ 2000 };

    // One poll's round trip through the window's path on this line (ExchangePath::RoundTrip).
    static std::chrono::milliseconds RoundTrip(const CtlLine &line);
    // The shortest interval this line carries: the round trip rounded up to 0.1 s, at least
    // MinInterval.
    static std::chrono::milliseconds MinimumInterval(const CtlLine &line);
    // How long a poll waits for its answer before it counts as missing: the path's time for it.
    static std::chrono::milliseconds ReplyDeadline(const CtlLine &line);

    // The operator's interval text in seconds ("1", "0.5", " 2.5 "), to whole ms; or the reason
    // (Chinese) it cannot be used: not a number, outside 0.5..60 s, below the line's minimum.
    static std::variant<std::chrono::milliseconds, QString>
    ParseInterval(const QString &text, std::optional<std::chrono::milliseconds> minimum);

    TrendPoller(Deps deps, QObject *parent = nullptr);
    ~TrendPoller() override;

    // Starts reading at the interval; the first poll goes at the next tick. Returns the reason
    // (Chinese) it cannot start: no open port, a bad station address, an interval below the
    // line's minimum. Nothing is sent then.
    std::optional<QString> Start(std::chrono::milliseconds interval);
    void Stop(StopReason reason = StopReason::Operator);

    State state() const { return m_state; }
    // The operator's reading is on (it may be paused).
    bool running() const { return m_polling; }
    std::chrono::milliseconds interval() const { return m_interval; }
    // Polls that ended without an accepted answer since Start.
    int missed() const { return m_missed; }
    // Intervals without a poll since Start because the port was gone.
    int lostIntervals() const { return m_lostIntervals; }
    // A lost port does not end the reading: the reading waits for the port, a gap each interval,
    // and asks for it to be opened again (ReopenRequested). On by default. Switched off while the
    // port is gone, the reading stops as a lost port stops it.
    void setRideThrough(bool on);
    bool rideThrough() const { return m_rideThrough; }
    // The port is gone and the reading waits for it.
    bool portGone() const { return m_portGone; }
    // Now on the time line the samples are placed on (TrendSample::msecs): the wall time when the
    // poller was made, carried on by the monotonic clock.
    qint64 timelineNow() const;
    // The poll sends without logging in the monitor while false.
    void setShowInMonitor(bool show) { m_showInMonitor = show; }
    bool showInMonitor() const { return m_showInMonitor; }
    QTimer &timer() { return m_timer; }

public slots:
    // One step: pauses while the path is held, sends the queued command or, when due, the next
    // poll.
    void Tick();
    // Sends a command of the trend window's own (the calibration's) through ExchangePath as soon
    // as the path is free; the poll waits for it. Each ends with CommandEnded: the accepted reply
    // frame, or empty when the path's time for it passed first.
    void RunCommand(int pendingCmd, const QString &text);
    // The port went away under the reading, or the operator closed it.
    void PortLost();
    void PortClosed();

signals:
    void CommandEnded(int pendingCmd, const QByteArray &reply);
    // After each poll: a reading, a sensor fault or a missing answer, timed when the request went
    // out (so the samples lie an interval apart whatever the answer took).
    void Sampled(const TrendSample &s);
    void StateChanged(TrendPoller::State state);
    // The reading stopped by itself or by the operator, with the line to show.
    void Stopped(TrendPoller::StopReason reason, const QString &line);
    // A reading that rides through: the port went away, and the reading waits for it.
    void PortGone();
    // Please open the lost port again, as it was (the window's owner does what "打开" does).
    // The receiver opens it before it returns, or leaves it closed.
    void ReopenRequested();
    // The port is open again after gapMs (monotonic) and intervals without a poll.
    void PortBack(qint64 gapMs, int intervals);

private:
    // The path ended a request: the poll's, the command's, or another sender's.
    void RequestEnded(quint64 ticket, int pendingCmd, const QByteArray &reply,
                      ExchangePath::End end);
    void SetState(State s);
    // The poll out ends: with its accepted reply, or empty for none (a gap, counted).
    void EndPoll(const QByteArray &frame);
    // The command out ends with its reply, or empty for none.
    void EndCommand(const QByteArray &reply);
    // A command not sent yet ends without a reply.
    void DropQueued();
    // An interval without a poll, the port being gone: a gap sample for the station the reading
    // asks, taken now.
    void EmitLostInterval();
    // The sample due now was taken (or its gap given): the next one is due an interval on.
    void ScheduleNext(qint64 now);
    // While the port is gone: asks for it when a try is due, and gives the interval due its gap.
    // True when the port is open again and the reading goes on at this step.
    bool RideThrough(qint64 now);

    Deps m_deps;
    QTimer m_timer;
    State m_state = State::Stopped;
    std::chrono::milliseconds m_interval = DefaultInterval;
    bool m_showInMonitor = true;
    bool m_polling = false;
    int m_missed = 0;
    int m_lostIntervals = 0;
    bool m_rideThrough = true;
    bool m_portGone = false;
    // Monotonic times the port went away, and the next try to have it opened again.
    qint64 m_goneAt = 0;
    qint64 m_nextReopen = 0;
    int m_goneIntervals = 0;
    // The time line's start: wall time minus monotonic time when the poller was made.
    qint64 m_timelineBase = 0;
    // Monotonic time the next poll is due; the beat is set by the first sample after Start.
    qint64 m_nextDue = 0;
    bool m_beatSet = false;
    // Time-line and wall time the poll went out, the station it asked and the module's state
    // then: its sample's.
    qint64 m_sentAt = 0;
    qint64 m_sentWall = 0;
    quint8 m_sentStation = 0;
    quint16 m_sentState = 0;
    int m_pollCode = 0;
    // A command of the trend window's own, waiting or out.
    std::optional<std::pair<int, QString>> m_queued;
    int m_commandCode = 0;
    // The path's tickets of the poll and the command out; 0 for none.
    quint64 m_pollTicket = 0;
    quint64 m_commandTicket = 0;
};
