#include "ExchangePath.h"

#include "Kx20Texts.h"
#include "MessageSink.h"
#include "ModFrame.h"
#include "ReplyScanner.h"
#include "TrafficMonitor.h"
#include "UiTexts.h"
#include "cComm.h"

#include <QPointer>

namespace {
const QString CrLf = QStringLiteral("\r\n");
} // namespace

ExchangePath::ExchangePath(TrafficMonitor &monitor, MessageSink &messages, QWidget *boxParent,
                           QObject *parent)
    : QObject(parent), m_monitor(monitor), m_messages(messages), m_boxParent(boxParent)
{
    m_timer1.setInterval(ReplyDelay);
    // The reply delay is part of every round trip; a coarse timer may stretch it by 5 % (15 ms).
    m_timer1.setTimerType(Qt::PreciseTimer);
    // Connected before anyone else can listen: a searcher borrowing the timer must find it
    // stopped by this handler, so that it can re-arm it for its next step.
    connect(&m_timer1, &QTimer::timeout, this, &ExchangePath::Timer1_Timer);
}

void ExchangePath::Bind(cComm *link)
{
    m_link = link;
    m_request.clear();
    m_lineEchoes = false;
    if (!link)
        m_timer1.stop();
}

void ExchangePath::SendHexCommand(const QString &text)
{
    Send(m_pendingCmd, text);
}

void ExchangePath::Send(int pendingCmd, const QString &text)
{
    SendFrame(pendingCmd, text, true);
}

void ExchangePath::SendUnlogged(int pendingCmd, const QString &text)
{
    SendFrame(pendingCmd, text, false);
}

void ExchangePath::SendFrame(int pendingCmd, const QString &text, bool logged)
{
    const std::optional<QByteArray> frame = ModFrame::BuildFrame(text);
    if (!frame || !m_link || !m_link->PortOpen()) {
        m_pendingCmd = pendingCmd;
        if (frame)
            m_messages.show(m_boxParent, UiTexts::PortNotOpen, MessageBox::Icon::Information);
        return;
    }
    QPointer<ExchangePath> self(this);
    TakeWaitingBytes();
    // Showing an earlier reply may run a message box's event loop, in which the window may go.
    if (!self || !m_link || !m_link->PortOpen())
        return;
    m_pendingCmd = pendingCmd;
    m_request = *frame;
    // Set after the waiting bytes were taken: those belong to the request before.
    m_requestLogged = logged;
    m_link->SendData(*frame);
    if (Logging())
        AppendMonitor(Kx20Texts::MonitorSent + CrLf + ModFrame::GetHEXString(*frame));
    emit RequestSent(pendingCmd);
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
        && ReplyScanner::Judge(m_request, waiting, m_lineEchoes).kind
            != ReplyScanner::Verdict::Kind::NoFrame) {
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
    // The adapter on this link hands back our requests: a lone copy of a write is then its echo,
    // not the module's answer. Learnt per link, as the window cannot time the bytes.
    if (!v.echo.isEmpty() && !v.frame.isEmpty()) {
        m_lineEchoes = true;
        m_rxFrame = v.frame;
    }
    switch (v.kind) {
    case Kind::NoFrame:
        return;
    case Kind::EchoOnly:
        if (Logging())
            AppendMonitor(UiTexts::NotTakenEcho + ModFrame::GetHEXString(v.echo));
        return;
    case Kind::Rejected:
        LogReceived(v.echo, v.frame);
        if (Logging())
            AppendMonitor(Mismatch(v.frame, v.why));
        return;
    case Kind::Taken:
        break;
    }
    QPointer<ExchangePath> self(this);
    const int pendingCmd = m_pendingCmd;
    // A box's event loop may hand over a further reply, whose end must not end this one.
    const bool outer = m_handlingReply;
    m_handlingReply = true;
    emit ReplyAccepted(v.frame, pendingCmd);
    // Showing the reply may run a message box's event loop, in which the window may go.
    if (!self)
        return;
    m_handlingReply = outer;
    if (!m_link)
        return;
    LogReceived(v.echo, v.frame);
    emit ReplyHandled(v.frame, pendingCmd);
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

void ExchangePath::LogReceived(const QByteArray &echo, const QByteArray &frame)
{
    if (!Logging())
        return;
    if (!echo.isEmpty())
        AppendMonitor(UiTexts::NotTakenEcho + ModFrame::GetHEXString(echo));
    AppendMonitor(Kx20Texts::MonitorReceived + CrLf + ModFrame::GetHEXString(frame));
}
