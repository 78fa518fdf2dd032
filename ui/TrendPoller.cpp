#include "TrendPoller.h"

#include "ExchangePath.h"
#include "Kx20Protocol.h"
#include "TickCounter.h"
#include "TrendTexts.h"
#include "cComm.h"

#include <QRegularExpression>

#include <cmath>

namespace {
using std::chrono::milliseconds;

// ReadTempAll on the wire: station, function, register, count and CRC out; station, function,
// byte count, two registers and CRC back.
constexpr int RequestChars = 8;
constexpr int ReplyChars = 3 + 4 + 2;

QString Seconds(milliseconds ms)
{
    return QString::number(double(ms.count()) / 1000.0);
}
} // namespace

milliseconds TrendPoller::RoundTrip(const CtlLine &line)
{
    // The link reads the answer at its next poll (up to PollPeriod after the last byte) and sees
    // the frame end at the third poll after that read (cComm); the reply path hands it over
    // ReplyDelay later, and the next poll goes out at this poller's next tick. With the
    // characters both ways and the module's own pause, that is how long one poll holds the path:
    // a shorter interval would only make polls late.
    const qint64 wireMs = CeilMs(line.charsUs(RequestChars + ReplyChars));
    const milliseconds frameEnd = cComm::PollPeriod + cComm::FrameGap + cComm::PollPeriod;
    return milliseconds(wireMs) + ModuleTurnaround + frameEnd + ExchangePath::ReplyDelay
        + TickPeriod;
}

milliseconds TrendPoller::MinimumInterval(const CtlLine &line)
{
    // Whole tenths of a second, as the operator types them.
    const qint64 tenths = (RoundTrip(line).count() + 99) / 100;
    return std::max(MinInterval, milliseconds(tenths * 100));
}

milliseconds TrendPoller::ReplyDeadline(const CtlLine &line)
{
    // As long as a search gives a module to begin its answer, on top of the round trip.
    return RoundTrip(line) + Kx20::SearchTurnaround;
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
    connect(&m_deps.path, &ExchangePath::RequestSent, this, &TrendPoller::RequestSent);
    connect(&m_deps.path, &ExchangePath::ReplyHandled, this, &TrendPoller::ReplyHandled);
}

TrendPoller::~TrendPoller() = default;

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
    m_nextDue = m_deps.clock.GetTickCount();
    if (m_state == State::Stopped)
        SetState(State::Waiting);
    m_timer.start();
    return std::nullopt;
}

void TrendPoller::Stop(StopReason reason)
{
    const bool wasRunning = m_polling;
    m_polling = false;
    m_timer.stop();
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
    if (m_state != State::Stopped)
        Stop(StopReason::PortLost);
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
    if (m_state == State::RunningCommand)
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
    // the module is not to blame.
    if (m_state == State::Requesting && searching)
        SetState(State::PausedForSearch);
    if (m_state == State::Requesting || m_state == State::RunningCommand) {
        if (now < m_deadline)
            return;
        if (m_state == State::Requesting)
            EndPoll({});
        else
            EndCommand({});
    }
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
    if (m_deps.path.HandlingReply() || (m_foreign && now < m_foreignDeadline)) {
        SetState(State::PausedForCommand);
        return;
    }
    m_foreign = false;
    if (m_queued) {
        const auto [code, text] = *m_queued;
        m_queued.reset();
        m_commandCode = code;
        m_deadline = now + ReplyDeadline(*line).count();
        SetState(State::RunningCommand);
        SendOwn(code, text, true);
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
    m_sentAt = m_deps.wallClock();
    m_sentStation = *station;
    m_sentState = m_deps.moduleState ? m_deps.moduleState(*station) : 0;
    m_deadline = now + ReplyDeadline(*line).count();
    m_nextDue += m_interval.count();
    // After a pause the missed polls are not made up: the next one is a whole interval on.
    if (m_nextDue <= now)
        m_nextDue = now + m_interval.count();
    SetState(State::Requesting);
    SendOwn(m_pollCode, Kx20::CommandText(Kx20::Command::ReadTempAll, *station, {}, {}),
            m_showInMonitor);
}

void TrendPoller::SendOwn(int pendingCmd, const QString &text, bool logged)
{
    m_sending = true;
    m_sent = false;
    if (logged)
        m_deps.path.Send(pendingCmd, text);
    else
        m_deps.path.SendUnlogged(pendingCmd, text);
    m_sending = false;
    if (m_sent)
        return;
    // The path did not send (the port went in a box's event loop): nothing is out.
    if (m_state == State::RunningCommand)
        EndCommand({});
    else if (m_state == State::Requesting)
        SetState(State::Waiting);
}

void TrendPoller::RequestSent(int)
{
    if (m_sending) {
        m_sent = true;
        return;
    }
    // Another sender (a button) took the path: what this poller had out gets no answer now.
    m_foreign = true;
    m_foreignDeadline = m_deps.clock.GetTickCount() + Deadline().count();
    if (m_state == State::Requesting)
        SetState(State::PausedForCommand);
    else if (m_state == State::RunningCommand)
        EndCommand({});
}

void TrendPoller::ReplyHandled(const QByteArray &frame, int)
{
    // A late answer to the request before, handed over as this poller's next one went out.
    if (m_sending)
        return;
    if (m_foreign) {
        m_foreign = false;
        return;
    }
    if (m_state == State::Requesting)
        EndPoll(frame);
    else if (m_state == State::RunningCommand)
        EndCommand(frame);
}

void TrendPoller::EndPoll(const QByteArray &frame)
{
    TrendSample s;
    s.msecs = m_sentAt;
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
    if (m_state != State::RunningCommand)
        return;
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

milliseconds TrendPoller::Deadline() const
{
    const std::optional<CtlLine> line = m_deps.openLine();
    return ReplyDeadline(line ? *line : CtlLine{});
}

void TrendPoller::SetState(State s)
{
    if (m_state == s)
        return;
    m_state = s;
    emit StateChanged(s);
}
