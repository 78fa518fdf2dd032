// The window's one request path and one reply path, and the traffic monitor they write: a request
// goes out through Send; each end of frame the link reports restarts the reply timer Timer1, whose
// tick hands the gathered frame to HandleReply.
//
// The path owns the right to send: one request is out at a time, whoever asks (a button, the trend
// window). A request made while another is out waits its turn, first come first sent, until that
// one's answer has been handled or its time (ReplyDeadline) has passed; RequestEnded says which.
#pragma once

#include "LineTiming.h"
#include "ReplyScanner.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <optional>

class MessageSink;
class TickCounter;
class TrafficMonitor;
class QWidget;
class cComm;

class ExchangePath : public QObject
{
    Q_OBJECT
public:
    // Delay between the end of a frame and its handling, until a search sets another.
    static constexpr std::chrono::milliseconds ReplyDelay{ 300 };
    // What the module may take between a request's end and the start of its answer.
    static constexpr std::chrono::milliseconds ModuleTurnaround{ 20 };
    // The step at which the path looks at the clock for a request's time and the next turn.
    static constexpr std::chrono::milliseconds TickPeriod{ 50 };

    // How a request ended.
    enum class End {
        Answered, // its answer was taken and handled
        NoAnswer, // its time passed first
        Withdrawn, // the port closed, the link went or a search took the path first
    };
    Q_ENUM(End)

    // How long a request of requestLength bytes answered with replyLength bytes holds the path on
    // this line: both frames on the wire, the module's turnaround, the link reading the answer and
    // seeing its end, the reply delay, and the step until the next turn.
    static std::chrono::milliseconds RoundTrip(const CtlLine &line, int requestLength,
                                               int replyLength);
    // When such a request counts as unanswered: the round trip and the time a module is allowed
    // beyond it to begin its answer (Kx20::TurnaroundAllowance).
    static std::chrono::milliseconds ReplyDeadline(const CtlLine &line, int requestLength,
                                                   int replyLength);
    // The same for a request frame as it goes out: the answer counted as long as the reply rule
    // expects for it (ReplyScanner::ExpectedLength), or an exception's when that is longer.
    static std::chrono::milliseconds RoundTrip(const CtlLine &line, const QByteArray &request);
    static std::chrono::milliseconds ReplyDeadline(const CtlLine &line, const QByteArray &request);

    // Boxes are shown over boxParent; clock times the requests. Timer1 is connected here, so the
    // path is its first listener.
    ExchangePath(TrafficMonitor &monitor, MessageSink &messages, const TickCounter &clock,
                 QWidget *boxParent, QObject *parent = nullptr);

    // The link the paths use, from the window's load until its unload; null stops both paths and
    // withdraws every request.
    void Bind(cComm *link);

    // Hex command text without CRC in; the frame with its CRC goes to the port and the monitor,
    // and pendingCmd (Kx20::PendingCmd) names how its reply is decoded. While another request is
    // out it waits its turn. Bytes waiting in the link when it goes go first: a frame to the reply
    // path under the command before, anything else is set aside as not taken. Returns the
    // request's ticket (RequestEnded names it); 0 when nothing is sent (no frame in the text, the
    // port not open).
    quint64 Send(int pendingCmd, const QString &text);
    // The same under the pending command as it is.
    void SendHexCommand(const QString &text);
    // Send, but neither the request nor anything the reply path says of its reply goes to the
    // monitor (a continuous read the operator keeps out of it). The next request logs again.
    quint64 SendUnlogged(int pendingCmd, const QString &text);
    // A request is out, its answer is being handled (a message box's event loop among them) or
    // requests wait their turn: a sender that must not queue waits.
    bool Busy() const;
    // While lent (a search borrows the link and the reply timer) nothing is sent: the request out
    // is withdrawn and those made meanwhile wait until the path is given back.
    void Lend(bool lent);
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
    // The ticket of the request out (during RequestSent, the one just sent); 0 while none is.
    quint64 OutTicket() const { return m_out; }
    QTimer &Timer1() { return m_timer1; }
    // The path's step timer: it runs while a request is out or waits.
    QTimer &TurnTimer() { return m_turnTimer; }
    // The adapter on the open line has shown that it hands back our requests.
    bool LineEchoes() const { return m_lineEchoes; }
    // What the reply path found for the last request sent, read when RequestEnded names it: how
    // many frames in its answer answered it (more than one: several modules at the station
    // asked), and whether bytes came for it that held no answer at all (answers that collided,
    // noise, a frame of another station).
    int LastAnswerCount() const { return m_answerCount; }
    bool LastReplyGarbled() const { return m_replyGarbled; }

    // When true, the request and reply paths log their frames in the monitor.
    bool AllowMonitor = false;

public slots:
    void oComm_OnComm();
    void Timer1_Timer();
    void HandleReply();
    // One step: ends the request out whose time has passed (an answer already gathered is handed
    // over first) and sends the next one waiting.
    void Tick();

signals:
    // A frame with a good CRC arrived for the pending command; emitted before it is logged, so
    // what it shows (a message box, say) comes before the "接收: " entry. The receiver may
    // destroy the path.
    void ReplyAccepted(const QByteArray &frame, int pendingCmd);
    // The request of this ticket is over: its answer handled (the frame) or not (empty).
    void RequestEnded(quint64 ticket, int pendingCmd, const QByteArray &reply,
                      ExchangePath::End end);
    // A request went to the port (any sender: a button, the trend window); LastRequest holds it.
    void RequestSent(int pendingCmd);
    // A port was opened on the link: what was known of the line before is gone.
    void LineChanged();

private:
    struct Request
    {
        quint64 ticket = 0;
        int pendingCmd = 0;
        QByteArray frame;
        bool logged = true;
    };

    quint64 Submit(int pendingCmd, const QString &text, bool logged);
    // Sends at once; false when the port went while earlier bytes were handled.
    bool SendNow(const Request &r);
    void SendWaiting();
    void EndOut(End end, const QByteArray &reply = QByteArray());
    void WithdrawAll();
    // Whether the current request and its reply are logged in the monitor.
    bool Logging() const { return AllowMonitor && m_requestLogged; }
    // What the link holds when a request goes out, and the reply timer that was waiting to hand
    // it over: a frame to the command before, or bytes shown as not taken and dropped.
    void TakeWaitingBytes();
    // gathered judged as the reply to the last request, under the pending command, and logged.
    void TakeReply(const QByteArray &gathered);
    // gathered, which is not one frame, taken apart: every part said in lines and the answer
    // among them returned (empty for none); nothing when it holds no frame at all.
    std::optional<QByteArray> TakeApart(const QByteArray &gathered, QStringList &lines);
    // The monitor line saying why a good frame is no answer to the last request.
    QString Mismatch(const QByteArray &frame, ReplyScanner::Rejection why) const;
    void LineOpened();

    TrafficMonitor &m_monitor;
    MessageSink &m_messages;
    const TickCounter &m_clock;
    QWidget *m_boxParent;
    cComm *m_link = nullptr;
    QTimer m_timer1;
    QTimer m_turnTimer;
    int m_pendingCmd = 0;
    QByteArray m_rxFrame;
    // The last request sent, with its CRC; empty before the first.
    QByteArray m_request;
    // The request out (0: none) and when it counts as unanswered (the clock's ms).
    quint64 m_out = 0;
    qint64 m_outDeadline = 0;
    // The last request's time passed without an answer: a frame for it now comes too late.
    bool m_unanswered = false;
    QList<Request> m_waiting;
    quint64 m_lastTicket = 0;
    bool m_lent = false;
    // The adapter on the open line has handed back a request of ours (see TakeReply); unknown
    // again at every open of a port.
    bool m_lineEchoes = false;
    bool m_requestLogged = true;
    bool m_handlingReply = false;
    int m_answerCount = 0;
    bool m_replyGarbled = false;
};
