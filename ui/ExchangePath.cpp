#include "ExchangePath.h"

#include "MessageSink.h"
#include "ModFrame.h"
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
    const std::optional<QByteArray> frame = ModFrame::BuildFrame(text);
    if (!frame)
        return;
    if (m_link && m_link->PortOpen()) {
        SetAsideEarlyBytes();
        m_request = *frame;
        m_link->SendData(*frame);
        if (AllowMonitor)
            AppendMonitor(QStringLiteral("发送: ") + CrLf + ModFrame::GetHEXString(*frame));
    } else {
        m_messages.show(m_boxParent, UiTexts::PortNotOpen, MessageBox::Icon::Information);
    }
}

void ExchangePath::SetAsideEarlyBytes()
{
    m_timer1.stop();
    const QByteArray early = m_link->GetData();
    if (!early.isEmpty() && AllowMonitor)
        AppendMonitor(UiTexts::NotTakenEarly + ModFrame::GetHEXString(early));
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
    m_rxFrame = m_link->GetData();
    if (m_rxFrame.size() < 2)
        return;
    // Two-wire adapters that hear their own request deliver it in front of the answer: an exact
    // copy of the request followed by a good frame is that copy, set aside. A frame that only
    // equals the request is a write's answer by the module itself, unless this adapter has been
    // seen to echo: then it is the echo alone, and the module did not answer.
    QByteArray echo;
    if (!m_request.isEmpty() && m_rxFrame.size() > m_request.size()
        && m_rxFrame.startsWith(m_request)) {
        const QByteArray rest = m_rxFrame.mid(m_request.size());
        if (ModFrame::CheckCRC(rest, static_cast<int>(rest.size()))) {
            echo = m_request;
            m_rxFrame = rest;
            m_lineEchoes = true;
        }
    } else if (m_lineEchoes && m_rxFrame == m_request && m_request.size() > 1
               && static_cast<quint8>(m_request.at(1)) == ModFrame::WriteSingle) {
        if (AllowMonitor)
            AppendMonitor(UiTexts::NotTakenEcho + ModFrame::GetHEXString(m_request));
        return;
    }
    // A copy: a message box shown while the reply is handled lets further ticks in, which must
    // not change the frame logged here.
    const QByteArray frame = m_rxFrame;
    if (!ModFrame::CheckCRC(frame, static_cast<int>(frame.size())))
        return;

    const QString mismatch = Mismatch(frame);
    if (!mismatch.isEmpty()) {
        LogReceived(echo, frame);
        if (AllowMonitor)
            AppendMonitor(mismatch);
        return;
    }

    QPointer<ExchangePath> self(this);
    emit ReplyAccepted(frame, m_pendingCmd);
    // Showing the reply may run a message box's event loop, in which the window may go.
    if (!self || !m_link)
        return;
    LogReceived(echo, frame);
}

QString ExchangePath::Mismatch(const QByteArray &frame) const
{
    // Before the first request there is nothing to match: the frame is only logged.
    if (m_request.size() < 2 || frame.size() < 2)
        return {};
    const auto byte = [](const QByteArray &bytes, int i) {
        return static_cast<quint8>(bytes.at(i));
    };
    // On a shared line another station's answer, or another master's traffic, is no answer to
    // this request. A request to station 0 is answered by whichever module is there.
    if (byte(m_request, 0) != 0 && byte(frame, 0) != byte(m_request, 0))
        return UiTexts::NotTakenStation.arg(ModFrame::HexByte(byte(frame, 0)),
                                            ModFrame::HexByte(byte(m_request, 0)));
    // The exception form of the request's function is its answer (it gives no values).
    if ((byte(frame, 1) & ~ModFrame::ExceptionBit) != byte(m_request, 1))
        return UiTexts::NotTakenFunction.arg(ModFrame::HexByte(byte(frame, 1)),
                                             ModFrame::HexByte(byte(m_request, 1)));
    return {};
}

void ExchangePath::LogReceived(const QByteArray &echo, const QByteArray &frame)
{
    if (!AllowMonitor)
        return;
    if (!echo.isEmpty())
        AppendMonitor(UiTexts::NotTakenEcho + ModFrame::GetHEXString(echo));
    AppendMonitor(QStringLiteral("接收: ") + CrLf + ModFrame::GetHEXString(frame));
}
