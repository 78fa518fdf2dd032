#include "TrendPoller.h"

#include "ExchangePath.h"
#include "Kx20Protocol.h"
#include "TickCounter.h"
#include "TrendTexts.h"

#include <QRegularExpression>

#include <cmath>

namespace {
using std::chrono::milliseconds;

// A poll as it goes on the line; its station does not change its length or its answer's.
const QByteArray &PollFrame()
{
    static const QByteArray frame = Kx20::RequestFrame(Kx20::Command::ReadTempAll, 1,
                                                       Kx20::CommandValue{}, Kx20::CommandKeys{});
    return frame;
}

QString Seconds(milliseconds ms)
{
    return QString::number(double(ms.count()) / 1000.0);
}
} // namespace

milliseconds TrendPoller::RoundTrip(const CtlLine &line)
{
    // How long one poll holds the path: a shorter interval would only make polls late.
    return ExchangePath::RoundTrip(line, PollFrame());
}

milliseconds TrendPoller::MinimumInterval(const CtlLine &line)
{
    // Whole tenths of a second, as the operator types them.
    const qint64 tenths = (RoundTrip(line).count() + 99) / 100;
    return std::max(MinInterval, milliseconds(tenths * 100));
}

milliseconds TrendPoller::ReplyDeadline(const CtlLine &line)
{
    return ExchangePath::ReplyDeadline(line, PollFrame());
}

std::variant<milliseconds, QString> TrendPoller::ParseInterval(const QString &text,
                                                               std::optional<milliseconds> minimum)
{
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)$"));
    const QString t = text.trimmed();
    if (!number.match(t).hasMatch())
        return TrendTexts::IntervalNotNumber.arg(text);
    const double seconds = t.toDouble();
    const milliseconds ms(std::llround(seconds * 1000.0));
    if (ms < MinInterval || ms > MaxInterval || !std::isfinite(seconds))
        return TrendTexts::IntervalOutOfRange;
    if (minimum && ms < *minimum)
        return TrendTexts::IntervalBelowMinimum.arg(Seconds(*minimum));
    return ms;
}

TrendPoller::TrendPoller(Deps deps, QObject *parent) : QObject(parent), m_deps(std::move(deps))
{
    m_pollCode = Kx20::PendingCode(Kx20::Command::ReadTempAll);
    m_timer.setInterval(TickPeriod);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &TrendPoller::Tick);
    connect(&m_deps.path, &ExchangePath::RequestEnded, this, &TrendPoller::RequestEnded);
    m_timelineBase = m_deps.wallClock() - m_deps.clock.GetTickCount();
}

TrendPoller::~TrendPoller() = default;

qint64 TrendPoller::timelineNow() const
{
    return m_timelineBase + m_deps.clock.GetTickCount();
}

void TrendPoller::setRideThrough(bool on)
{
    m_rideThrough = on;
    // Switched off while the port is gone: what a lost port does without the switch.
    if (!on && m_portGone)
        Stop(StopReason::PortLost);
}

std::optional<QString> TrendPoller::Start(milliseconds interval)
{
    const std::optional<CtlLine> line = m_deps.openLine();
    if (!line)
        return TrendTexts::NoPortOpen;
    const QString station = m_deps.stationText();
    if (!Kx20::ParseStationAddress(station))
        return TrendTexts::BadStation.arg(station);
    const milliseconds minimum = MinimumInterval(*line);
    if (interval < minimum)
        return TrendTexts::IntervalBelowMinimum.arg(Seconds(minimum));
    m_interval = interval;
    m_polling = true;
    m_missed = 0;
    m_lostIntervals = 0;
    m_portGone = false;
    m_nextDue = m_deps.clock.GetTickCount();
    m_beatSet = false;
    if (m_state == State::Stopped)
        SetState(State::Waiting);
    m_timer.start();
    return std::nullopt;
}

void TrendPoller::Stop(StopReason reason)
{
    const bool wasRunning = m_polling;
    m_polling = false;
    m_portGone = false;
    m_timer.stop();
    // What is out stays with the path until its end; it is no sample and no command's answer.
    m_pollTicket = 0;
    if (m_commandTicket != 0)
        EndCommand({});
    DropQueued();
    SetState(State::Stopped);
    if (!wasRunning)
        return;
    switch (reason) {
    case StopReason::Operator:
        emit Stopped(reason, TrendTexts::StoppedByOperator);
        break;
    case StopReason::PortClosed:
        emit Stopped(reason, TrendTexts::StoppedPortClosed);
        break;
    case StopReason::PortLost:
        emit Stopped(reason, TrendTexts::StoppedPortLost);
        break;
    case StopReason::BadStation:
        emit Stopped(reason, TrendTexts::StoppedBadStation);
        break;
    }
}

void TrendPoller::PortLost()
{
    if (m_state == State::Stopped || m_portGone)
        return;
    if (!m_polling || !m_rideThrough) {
        Stop(StopReason::PortLost);
        return;
    }
    // The reading goes on without the port. The poll out had its interval, and no answer can
    // come now: its gap is that interval's sample. A command of the window's own ends without an
    // answer, as it would with the port closed.
    const bool pollOut = m_pollTicket != 0;
    m_pollTicket = 0;
    if (m_commandTicket != 0)
        EndCommand({});
    DropQueued();
    m_portGone = true;
    m_goneAt = m_deps.clock.GetTickCount();
    m_nextReopen = m_goneAt;
    m_goneIntervals = 0;
    SetState(State::PortLost);
    emit PortGone();
    if (pollOut) {
        TrendSample s;
        s.msecs = m_sentAt;
        s.wallMsecs = m_sentWall;
        s.station = m_sentStation;
        s.state = m_sentState;
        s.flags = TrendSample::PortLost;
        ++m_lostIntervals;
        ++m_goneIntervals;
        emit Sampled(s);
    }
}

void TrendPoller::ScheduleNext(qint64 now)
{
    // The first sample of a reading sets the beat, at the first step after the start: the
    // samples lie an interval apart from the first on.
    if (!m_beatSet) {
        m_nextDue = now;
        m_beatSet = true;
    }
    m_nextDue += m_interval.count();
    // After a pause the missed polls are not made up: the next one is a whole interval on.
    if (m_nextDue <= now)
        m_nextDue = now + m_interval.count();
}

void TrendPoller::EmitLostInterval()
{
    TrendSample s;
    s.msecs = timelineNow();
    s.wallMsecs = m_deps.wallClock();
    // The station the reading asks: the field's, or the last asked while it holds none.
    s.station = Kx20::ParseStationAddress(m_deps.stationText()).value_or(m_sentStation);
    s.state = m_deps.moduleState ? m_deps.moduleState(s.station) : 0;
    s.flags = TrendSample::PortLost;
    ++m_lostIntervals;
    ++m_goneIntervals;
    emit Sampled(s);
}

bool TrendPoller::RideThrough(qint64 now)
{
    bool open = m_deps.openLine().has_value();
    if (!open && (now >= m_nextReopen || now >= m_nextDue)) {
        m_nextReopen = now + ReopenPeriod.count();
        emit ReopenRequested();
        // The receiver may have stopped the reading (the main window closing, say).
        if (!m_polling || !m_portGone)
            return false;
        open = m_deps.openLine().has_value();
    }
    if (open) {
        // Opened again, by the request or by the operator's "打开": the reading goes on at its
        // next due time, which keeps one sample an interval.
        m_portGone = false;
        const int intervals = m_goneIntervals;
        emit PortBack(now - m_goneAt, intervals);
        return true;
    }
    // A command of the window's own has no port to go to: it ends without an answer.
    DropQueued();
    if (now >= m_nextDue) {
        EmitLostInterval();
        ScheduleNext(now);
    }
    SetState(State::PortLost);
    return false;
}

void TrendPoller::PortClosed()
{
    if (m_state != State::Stopped)
        Stop(StopReason::PortClosed);
}

void TrendPoller::RunCommand(int pendingCmd, const QString &text)
{
    // One at a time: a panel waits for CommandEnded before it asks again; a second request
    // replaces a first that has not gone out.
    if (m_commandTicket != 0)
        EndCommand({});
    m_queued = std::make_pair(pendingCmd, text);
    if (m_state == State::Stopped)
        SetState(State::Waiting);
    m_timer.start();
}

void TrendPoller::Tick()
{
    const qint64 now = m_deps.clock.GetTickCount();
    const bool searching = m_deps.searchRunning && m_deps.searchRunning();
    // A search took the link and the reply timer from under the poll: no answer can come, and
    // the module is not to blame. The path withdraws it; the reading goes on after the search.
    if (m_pollTicket != 0 && searching)
        m_pollTicket = 0;
    // The path ends what this poller has out.
    if (m_pollTicket != 0 || m_commandTicket != 0)
        return;
    if (!m_polling && !m_queued) {
        m_timer.stop();
        SetState(State::Stopped);
        return;
    }
    // A search borrows the link and may close and open ports: wait for it before looking at the
    // port.
    if (searching) {
        SetState(State::PausedForSearch);
        return;
    }
    if (m_portGone && !RideThrough(now))
        return;
    const std::optional<CtlLine> line = m_deps.openLine();
    if (!line) {
        if (m_polling) {
            Stop(StopReason::PortClosed);
        } else {
            m_timer.stop();
            SetState(State::Stopped);
            DropQueued();
        }
        return;
    }
    // Another sender's request is out, its reply is being shown, or a button's command waits
    // its turn at the path: it goes first.
    if (m_deps.path.Busy()) {
        SetState(State::PausedForCommand);
        return;
    }
    if (m_queued) {
        const auto [code, text] = *m_queued;
        m_queued.reset();
        m_commandCode = code;
        SetState(State::RunningCommand);
        m_commandTicket = m_deps.path.Send(code, text);
        // The path did not send (the port went in a box's event loop): nothing is out.
        if (m_commandTicket == 0)
            EndCommand({});
        return;
    }
    if (!m_polling) {
        m_timer.stop();
        SetState(State::Stopped);
        return;
    }
    if (now < m_nextDue) {
        SetState(State::Waiting);
        return;
    }
    const std::optional<quint8> station = Kx20::ParseStationAddress(m_deps.stationText());
    if (!station) {
        // The field is being retyped or was left wrong: the reading waits for a station.
        SetState(State::PausedForStation);
        return;
    }
    m_sentAt = timelineNow();
    m_sentWall = m_deps.wallClock();
    m_sentStation = *station;
    m_sentState = m_deps.moduleState ? m_deps.moduleState(*station) : 0;
    ScheduleNext(now);
    SetState(State::Requesting);
    const QString text = Kx20::CommandText(Kx20::Command::ReadTempAll, *station, {}, {});
    m_pollTicket = m_showInMonitor ? m_deps.path.Send(m_pollCode, text)
                                   : m_deps.path.SendUnlogged(m_pollCode, text);
    if (m_pollTicket == 0)
        SetState(State::Waiting);
}

void TrendPoller::RequestEnded(quint64 ticket, int, const QByteArray &reply, ExchangePath::End end)
{
    if (ticket == 0)
        return;
    if (ticket == m_commandTicket) {
        EndCommand(reply);
        return;
    }
    if (ticket != m_pollTicket)
        return;
    m_pollTicket = 0;
    const bool searching = m_deps.searchRunning && m_deps.searchRunning();
    // Taken away (the port closed, a search): no answer could come, and no failure is counted.
    if (end == ExchangePath::End::Withdrawn || (reply.isEmpty() && searching)) {
        SetState(m_polling ? State::Waiting : State::Stopped);
        return;
    }
    EndPoll(reply);
}

void TrendPoller::EndPoll(const QByteArray &frame)
{
    TrendSample s;
    s.msecs = m_sentAt;
    s.wallMsecs = m_sentWall;
    s.station = m_sentStation;
    s.state = m_sentState;
    if (frame.isEmpty()) {
        ++m_missed;
    } else {
        s.flags = TrendSample::Answered;
        float last = 0;
        for (const Kx20::Output &out : Kx20::DecodeReply(frame, m_pollCode, last, 0)) {
            const int ch = out.target == Kx20::Target::Temp1 ? 0
                : out.target == Kx20::Target::Temp2          ? 1
                                                             : -1;
            // A broken sensor gives its channel no value: a gap, never a reading of -204.8.
            if (ch < 0 || out.sensorFault)
                continue;
            s.tenths[ch] = static_cast<qint16>(out.value);
            s.flags |= ch == 0 ? TrendSample::Good1 : TrendSample::Good2;
        }
    }
    SetState(m_polling ? State::Waiting : State::Stopped);
    emit Sampled(s);
}

void TrendPoller::EndCommand(const QByteArray &reply)
{
    if (m_commandTicket == 0 && m_state != State::RunningCommand)
        return;
    m_commandTicket = 0;
    const int code = m_commandCode;
    SetState(m_polling || m_queued ? State::Waiting : State::Stopped);
    emit CommandEnded(code, reply);
}

void TrendPoller::DropQueued()
{
    if (!m_queued)
        return;
    const int code = m_queued->first;
    m_queued.reset();
    emit CommandEnded(code, {});
}

void TrendPoller::SetState(State s)
{
    if (m_state == s)
        return;
    m_state = s;
    emit StateChanged(s);
}
