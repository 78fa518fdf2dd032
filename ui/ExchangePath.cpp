#include "ExchangePath.h"

#include "Kx20Protocol.h"
#include "Kx20Texts.h"
#include "MessageSink.h"
#include "ModFrame.h"
#include "ReplyScanner.h"
#include "TickCounter.h"
#include "TrafficMonitor.h"
#include "UiTexts.h"
#include "cComm.h"

#include <QPointer>
#include <QStringList>

#include <algorithm>
#include <utility>

namespace {
using std::chrono::milliseconds;

const QString CrLf = QStringLiteral("\r\n");
// The answer a request's time is counted for: as long as the reply rule expects, or an
// exception's when that is longer.
int AnswerLength(const QByteArray &request)
{
    return std::max(ReplyScanner::ExpectedLength(request), int(ReplyScanner::ExceptionLength));
}

QString Received(const QByteArray &frame)
{
    return Kx20Texts::MonitorReceived + CrLf + ModFrame::GetHEXString(frame);
}

using Part = ReplyScanner::Part;

bool HoldsFrame(const QList<Part> &parts)
{
    return std::any_of(parts.begin(), parts.end(), [](const Part &p) { return p.frame; });
}
} // namespace

milliseconds ExchangePath::RoundTrip(const CtlLine &line, int requestLength, int replyLength)
{
    // The link sees the frame end at the latest FrameEndSeenAfter its last byte (cComm); the reply
    // path hands it over ReplyDelay later, and the next request goes at the next step.
    const qint64 wireMs = CeilMs(line.charsUs(requestLength + replyLength));
    return milliseconds(wireMs) + ModuleTurnaround + cComm::FrameEndSeenAfter + ReplyDelay
        + TickPeriod;
}

milliseconds ExchangePath::ReplyDeadline(const CtlLine &line, int requestLength, int replyLength)
{
    return RoundTrip(line, requestLength, replyLength) + Kx20::TurnaroundAllowance;
}

milliseconds ExchangePath::RoundTrip(const CtlLine &line, const QByteArray &request)
{
    return RoundTrip(line, int(request.size()), AnswerLength(request));
}

milliseconds ExchangePath::ReplyDeadline(const CtlLine &line, const QByteArray &request)
{
    return ReplyDeadline(line, int(request.size()), AnswerLength(request));
}

ExchangePath::ExchangePath(TrafficMonitor &monitor, MessageSink &messages, const TickCounter &clock,
                           QWidget *boxParent, QObject *parent)
    : QObject(parent), m_monitor(monitor), m_messages(messages), m_clock(clock),
      m_boxParent(boxParent)
{
    m_timer1.setInterval(ReplyDelay);
    // The reply delay is part of every round trip; a coarse timer may stretch it by 5 % (15 ms).
    m_timer1.setTimerType(Qt::PreciseTimer);
    // Connected before anyone else can listen: a searcher borrowing the timer must find it
    // stopped by this handler, so that it can re-arm it for its next step.
    connect(&m_timer1, &QTimer::timeout, this, &ExchangePath::Timer1_Timer);
    m_turnTimer.setInterval(TickPeriod);
    m_turnTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_turnTimer, &QTimer::timeout, this, &ExchangePath::Tick);
}

void ExchangePath::Bind(cComm *link)
{
    if (m_link)
        disconnect(m_link, &cComm::LineOpened, this, nullptr);
    WithdrawAll();
    m_link = link;
    m_request.clear();
    m_unanswered = false;
    m_lineEchoes = false;
    if (link) {
        connect(link, &cComm::LineOpened, this, &ExchangePath::LineOpened);
    } else {
        m_timer1.stop();
        m_turnTimer.stop();
    }
}

void ExchangePath::LineOpened()
{
    // Another port, or the same at another rate or frame, may sit behind another adapter.
    m_lineEchoes = false;
    // No answer to a request of the line before can come on this one.
    QPointer<ExchangePath> self(this);
    EndOut(End::Withdrawn);
    if (self)
        emit LineChanged();
}

void ExchangePath::SendHexCommand(const QString &text)
{
    Send(m_pendingCmd, text);
}

quint64 ExchangePath::Send(int pendingCmd, const QString &text)
{
    return Submit(pendingCmd, text, true);
}

quint64 ExchangePath::SendUnlogged(int pendingCmd, const QString &text)
{
    return Submit(pendingCmd, text, false);
}

bool ExchangePath::Busy() const
{
    return m_out != 0 || m_handlingReply || !m_waiting.isEmpty();
}

quint64 ExchangePath::Submit(int pendingCmd, const QString &text, bool logged)
{
    const std::optional<QByteArray> frame = ModFrame::BuildFrame(text);
    if (!frame || !m_link || !m_link->PortOpen()) {
        m_pendingCmd = pendingCmd;
        if (frame)
            m_messages.show(m_boxParent, UiTexts::PortNotOpen, MessageBox::Icon::Information);
        return 0;
    }
    const Request request{ ++m_lastTicket, pendingCmd, *frame, logged };
    // The answer to the request out has come and only waits out the reply delay: it is handed
    // over now, which ends that request.
    if (m_out != 0 && !m_handlingReply && !m_lent && m_timer1.isActive()) {
        QPointer<ExchangePath> self(this);
        m_timer1.stop();
        HandleReply();
        if (!self || !m_link || !m_link->PortOpen())
            return 0;
    }
    if (Busy() || m_lent) {
        m_waiting.append(request);
        m_turnTimer.start();
        return request.ticket;
    }
    return SendNow(request) ? request.ticket : 0;
}

bool ExchangePath::SendNow(const Request &r)
{
    QPointer<ExchangePath> self(this);
    TakeWaitingBytes();
    // Showing an earlier reply may run a message box's event loop, in which the window may go.
    if (!self || !m_link || !m_link->PortOpen())
        return false;
    m_pendingCmd = r.pendingCmd;
    m_request = r.frame;
    m_answerCount = 0;
    m_replyGarbled = false;
    // Set after the waiting bytes were taken: those belong to the request before.
    m_requestLogged = r.logged;
    m_unanswered = false;
    m_out = r.ticket;
    m_outDeadline = m_clock.GetTickCount() + ReplyDeadline(m_link->Line(), r.frame).count();
    m_link->SendData(r.frame);
    if (Logging())
        AppendMonitor(Kx20Texts::MonitorSent + CrLf + ModFrame::GetHEXString(r.frame));
    m_turnTimer.start();
    emit RequestSent(r.pendingCmd);
    return true;
}

void ExchangePath::Tick()
{
    // A reply being shown holds the path however long its box stays open; a search owns it.
    if (m_handlingReply || m_lent)
        return;
    QPointer<ExchangePath> self(this);
    if (!m_link || !m_link->PortOpen()) {
        WithdrawAll();
        if (self)
            m_turnTimer.stop();
        return;
    }
    if (m_out != 0 && m_clock.GetTickCount() >= m_outDeadline) {
        // An answer gathered and waiting for the reply delay is the answer: it came in time.
        if (m_timer1.isActive()) {
            m_timer1.stop();
            HandleReply();
            if (!self || m_handlingReply)
                return;
        }
        if (m_out != 0) {
            m_unanswered = true;
            EndOut(End::NoAnswer);
            if (!self)
                return;
        }
    }
    if (m_out == 0)
        SendWaiting();
    if (self && m_out == 0 && m_waiting.isEmpty())
        m_turnTimer.stop();
}

void ExchangePath::SendWaiting()
{
    QPointer<ExchangePath> self(this);
    while (self && m_out == 0 && !m_waiting.isEmpty() && !m_lent && !m_handlingReply) {
        const Request next = m_waiting.takeFirst();
        if (!SendNow(next) && self)
            emit RequestEnded(next.ticket, next.pendingCmd, QByteArray(), End::Withdrawn);
    }
}

void ExchangePath::EndOut(End end, const QByteArray &reply)
{
    if (m_out == 0)
        return;
    const quint64 ticket = m_out;
    m_out = 0;
    emit RequestEnded(ticket, m_pendingCmd, reply, end);
}

void ExchangePath::WithdrawAll()
{
    QPointer<ExchangePath> self(this);
    EndOut(End::Withdrawn);
    const QList<Request> waiting = std::exchange(m_waiting, {});
    for (const Request &r : waiting) {
        if (!self)
            return;
        emit RequestEnded(r.ticket, r.pendingCmd, QByteArray(), End::Withdrawn);
    }
}

void ExchangePath::Lend(bool lent)
{
    if (lent) {
        EndOut(End::Withdrawn);
        // The search's replies are its own: the window's reply path stays out of them.
        m_pendingCmd = -1;
    }
    m_lent = lent;
    if (!lent && !m_waiting.isEmpty())
        m_turnTimer.start();
}

void ExchangePath::TakeWaitingBytes()
{
    m_timer1.stop();
    const QByteArray waiting = m_link->GetData();
    if (waiting.isEmpty())
        return;
    // A frame complete before the next command goes out answers the command before it, whose
    // reply delay has not run out yet: it is handed to the reply path under that command.
    if (m_pendingCmd != -1
        && (ReplyScanner::Judge(m_request, waiting, m_lineEchoes).kind
                != ReplyScanner::Verdict::Kind::NoFrame
            || HoldsFrame(ReplyScanner::Split(m_request, waiting)))) {
        TakeReply(waiting);
        return;
    }
    if (Logging())
        AppendMonitor(UiTexts::NotTakenEarly + ModFrame::GetHEXString(waiting));
}

void ExchangePath::AppendMonitor(const QString &text)
{
    m_monitor.Append(text);
}

QString ExchangePath::MonitorText() const
{
    return m_monitor.Text();
}

void ExchangePath::ClearMonitor()
{
    m_monitor.Clear();
}

void ExchangePath::oComm_OnComm()
{
    if (m_pendingCmd == -1 || !m_link)
        return;
    // Every end of frame starts the full delay afresh.
    m_timer1.start();
}

void ExchangePath::Timer1_Timer()
{
    m_timer1.stop();
    if (m_pendingCmd != -1)
        HandleReply();
}

void ExchangePath::HandleReply()
{
    if (m_pendingCmd == -1 || !m_link)
        return;
    TakeReply(m_link->GetData());
}

void ExchangePath::TakeReply(const QByteArray &gathered)
{
    using Kind = ReplyScanner::Verdict::Kind;
    m_rxFrame = gathered;
    if (gathered.size() < 2)
        return;
    // Judged by the one reply rule, on copies: a message box shown while the reply is handled
    // lets further ticks in, which must not change what is logged here.
    const ReplyScanner::Verdict v = ReplyScanner::Judge(m_request, gathered, m_lineEchoes);
    QStringList lines;
    QByteArray taken;
    if (v.kind == Kind::NoFrame) {
        const std::optional<QByteArray> answer = TakeApart(gathered, lines);
        if (!answer || answer->isEmpty())
            m_replyGarbled = true;
        if (!answer)
            return;
        taken = *answer;
    } else {
        // The adapter on this link hands back our requests: a lone copy of a write is then its
        // echo, not the module's answer. Learnt only from what no two answers of a module give.
        if (!v.echo.isEmpty() && !v.frame.isEmpty()) {
            if (ReplyScanner::ShowsEcho(m_request, v.frame))
                m_lineEchoes = true;
            m_rxFrame = v.frame;
        }
        if (!v.echo.isEmpty())
            lines << UiTexts::NotTakenEcho + ModFrame::GetHEXString(v.echo);
        if (v.kind != Kind::EchoOnly)
            lines << Received(v.frame);
        if (v.kind == Kind::Rejected) {
            lines << Mismatch(v.frame, v.why);
            m_replyGarbled = true;
        }
        if (v.kind == Kind::Taken) {
            taken = v.frame;
            m_answerCount = std::max(m_answerCount, 1);
            if (m_unanswered)
                lines << UiTexts::NotTakenLate;
        }
    }
    // An answer after its request was reported unanswered is not taken: the sender has moved on.
    if (taken.isEmpty() || m_unanswered) {
        if (Logging()) {
            for (const QString &line : lines)
                AppendMonitor(line);
        }
        return;
    }
    QPointer<ExchangePath> self(this);
    const int pendingCmd = m_pendingCmd;
    const quint64 ticket = m_out;
    // A box's event loop may hand over a further reply, whose end must not end this one.
    const bool outer = m_handlingReply;
    m_handlingReply = true;
    emit ReplyAccepted(taken, pendingCmd);
    // Showing the reply may run a message box's event loop, in which the window may go.
    if (!self)
        return;
    m_handlingReply = outer;
    if (!m_link)
        return;
    if (Logging()) {
        for (const QString &line : lines)
            AppendMonitor(line);
    }
    if (ticket != 0 && ticket == m_out) {
        m_out = 0;
        emit RequestEnded(ticket, pendingCmd, taken, End::Answered);
    }
}

std::optional<QByteArray> ExchangePath::TakeApart(const QByteArray &gathered, QStringList &lines)
{
    // Not one frame: a block holding frames and more (two answers run together, a late answer
    // in front of this one, noise) is taken apart and every part said; bytes holding no
    // frame at all are dropped as before.
    const QList<Part> parts = ReplyScanner::Split(m_request, gathered);
    if (!HoldsFrame(parts))
        return std::nullopt;
    const bool copyIsReply = ReplyScanner::ReplyCopiesRequest(m_request);
    const bool copyFirst = parts.first().frame && parts.first().bytes == m_request;
    int answer = -1;
    int answers = 0;
    bool copySeen = false;
    QList<bool> echo(parts.size(), false);
    for (int i = 0; i < parts.size(); ++i) {
        const Part &p = parts.at(i);
        if (!p.frame)
            continue;
        if (copyFirst && i > 0 && ReplyScanner::ShowsEcho(m_request, p.bytes))
            m_lineEchoes = true;
        if (!m_request.isEmpty() && p.bytes == m_request) {
            // A copy of a read is the adapter's; of a write answered with its copy, the first
            // on a line known to echo.
            echo[i] = !copyIsReply || (m_lineEchoes && !copySeen);
            copySeen = true;
            if (echo[i])
                continue;
        }
        if (ReplyScanner::Fit(m_request, p.bytes) == ReplyScanner::Rejection::None) {
            answer = i;
            ++answers;
        }
    }
    m_answerCount = std::max(m_answerCount, answers);
    for (int i = 0; i < parts.size(); ++i) {
        const Part &p = parts.at(i);
        if (!p.frame) {
            lines << UiTexts::NotTakenNoFrame + ModFrame::GetHEXString(p.bytes);
            continue;
        }
        if (echo.at(i)) {
            lines << UiTexts::NotTakenEcho + ModFrame::GetHEXString(p.bytes);
            continue;
        }
        lines << Received(p.bytes);
        const ReplyScanner::Rejection why = ReplyScanner::Fit(m_request, p.bytes);
        if (why != ReplyScanner::Rejection::None)
            lines << Mismatch(p.bytes, why);
        else if (i < answer)
            lines << UiTexts::NotTakenFollowed;
        else if (m_unanswered)
            lines << UiTexts::NotTakenLate;
    }
    if (answer < 0)
        return QByteArray();
    m_rxFrame = parts.at(answer).bytes;
    return m_rxFrame;
}

QString ExchangePath::Mismatch(const QByteArray &frame, ReplyScanner::Rejection why) const
{
    const auto byte = [](const QByteArray &bytes, int i) {
        return static_cast<quint8>(bytes.at(i));
    };
    switch (why) {
    case ReplyScanner::Rejection::OtherStation:
        return UiTexts::NotTakenStation.arg(ModFrame::HexByte(byte(frame, 0)),
                                            ModFrame::HexByte(byte(m_request, 0)));
    case ReplyScanner::Rejection::OtherFunction:
        return UiTexts::NotTakenFunction.arg(ModFrame::HexByte(byte(frame, 1)),
                                             ModFrame::HexByte(byte(m_request, 1)));
    case ReplyScanner::Rejection::WrongByteCount:
        return UiTexts::NotTakenByteCount.arg(byte(frame, 2))
            .arg(ReplyScanner::ExpectedLength(m_request) - 5);
    default:
        return UiTexts::NotTakenLength.arg(frame.size())
            .arg(byte(frame, 1) & ModFrame::ExceptionBit ? int(ReplyScanner::ExceptionLength)
                                                         : ReplyScanner::ExpectedLength(m_request));
    }
}
