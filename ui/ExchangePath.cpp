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
    if (!link)
        m_timer1.stop();
}

void ExchangePath::SendHexCommand(const QString &text)
{
    const std::optional<QByteArray> frame = ModFrame::BuildFrame(text);
    if (!frame)
        return;
    if (m_link && m_link->PortOpen()) {
        m_link->SendData(*frame);
        if (AllowMonitor)
            AppendMonitor(QStringLiteral("发送: ") + CrLf + ModFrame::GetHEXString(*frame));
    } else {
        m_messages.show(m_boxParent, UiTexts::PortNotOpen, MessageBox::Icon::Information);
    }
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
    if (!ModFrame::CheckCRC(m_rxFrame, static_cast<int>(m_rxFrame.size())))
        return;

    QPointer<ExchangePath> self(this);
    emit ReplyAccepted(m_rxFrame, m_pendingCmd);
    // Showing the reply may run a message box's event loop, in which the window may go.
    if (!self || !m_link)
        return;
    if (AllowMonitor)
        AppendMonitor(QStringLiteral("接收: ") + CrLf + ModFrame::GetHEXString(m_rxFrame));
}
