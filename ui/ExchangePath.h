// The window's one request path and one reply path, and the traffic monitor they write: a request
// goes out through SendHexCommand; each end of frame the link reports restarts the reply timer
// Timer1, whose tick hands the gathered frame to HandleReply.
#pragma once

#include "ReplyScanner.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

class MessageSink;
class TrafficMonitor;
class QWidget;
class cComm;

class ExchangePath : public QObject
{
    Q_OBJECT
public:
    // Delay between the end of a frame and its handling, until a search sets another.
    static constexpr std::chrono::milliseconds ReplyDelay{ 300 };

    // Boxes are shown over boxParent. Timer1 is connected here, so the path is its first listener.
    ExchangePath(TrafficMonitor &monitor, MessageSink &messages, QWidget *boxParent,
                 QObject *parent = nullptr);

    // The link the paths use, from the window's load until its unload; null stops both paths.
    void Bind(cComm *link);

    // Hex command text without CRC in; the frame with its CRC goes to the port and the monitor,
    // and pendingCmd (Kx20::PendingCmd) names how its reply is decoded. Bytes waiting in the link
    // go first: a complete frame to the reply path under the command before, anything else is
    // set aside as not taken.
    void Send(int pendingCmd, const QString &text);
    // The same under the pending command as it is.
    void SendHexCommand(const QString &text);
    // Send, but neither the request nor anything the reply path says of its reply goes to the
    // monitor (a continuous read the operator keeps out of it). The next request logs again.
    void SendUnlogged(int pendingCmd, const QString &text);
    // True while the listeners of ReplyAccepted run (a message box's event loop among them): a
    // second request sent then would pull the path from under the reply being shown.
    bool HandlingReply() const { return m_handlingReply; }
    // Appends the text and a line break to the traffic monitor and shows its last line.
    void AppendMonitor(const QString &text);
    // The monitor's whole text, lines ending in CR LF.
    QString MonitorText() const;
    // What "CLR" leaves: a single blank.
    void ClearMonitor();

    int PendingCmd() const { return m_pendingCmd; }
    void setPendingCmd(int code) { m_pendingCmd = code; }
    // The last bytes the reply path took from the link (without an adapter's copy of the request).
    QByteArray RxFrame() const { return m_rxFrame; }
    // The last request sent, with its CRC (during RequestSent, the one just sent); empty before
    // the first.
    const QByteArray &LastRequest() const { return m_request; }
    QTimer &Timer1() { return m_timer1; }

    // When true, the request and reply paths log their frames in the monitor.
    bool AllowMonitor = false;

public slots:
    void oComm_OnComm();
    void Timer1_Timer();
    void HandleReply();

signals:
    // A frame with a good CRC arrived for the pending command; emitted before it is logged, so
    // what it shows (a message box, say) comes before the "接收: " entry. The receiver may
    // destroy the path.
    void ReplyAccepted(const QByteArray &frame, int pendingCmd);
    // The handling of an accepted reply has finished: ReplyAccepted's listeners have returned
    // and the frame is logged.
    void ReplyHandled(const QByteArray &frame, int pendingCmd);
    // A request went to the port (any sender: a button, the trend window).
    void RequestSent(int pendingCmd);

private:
    void SendFrame(int pendingCmd, const QString &text, bool logged);
    // Whether the current request and its reply are logged in the monitor.
    bool Logging() const { return AllowMonitor && m_requestLogged; }
    // What the link holds when a request goes out, and the reply timer that was waiting to hand
    // it over: a frame to the command before, or bytes shown as not taken and dropped.
    void TakeWaitingBytes();
    // gathered judged as the reply to the last request, under the pending command, and logged.
    void TakeReply(const QByteArray &gathered);
    // The monitor line saying why a good frame is no answer to the last request.
    QString Mismatch(const QByteArray &frame, ReplyScanner::Rejection why) const;
    void LogReceived(const QByteArray &echo, const QByteArray &frame);

    TrafficMonitor &m_monitor;
    MessageSink &m_messages;
    QWidget *m_boxParent;
    cComm *m_link = nullptr;
    QTimer m_timer1;
    int m_pendingCmd = 0;
    QByteArray m_rxFrame;
    // The last request sent, with its CRC; empty before the first.
    QByteArray m_request;
    // The adapter on this link has handed back a request of ours (see TakeReply).
    bool m_lineEchoes = false;
    bool m_requestLogged = true;
    bool m_handlingReply = false;
};
