// The searcher: finds the serial port (1 to 16) and the line rate at which a module answers a
// probe frame. It runs on a link and a timer lent by its owner, one step per timer tick, and
// reports every attempt and the first answer through its notifications.
#pragma once

#include "Kx20Protocol.h"
#include "PortName.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>

class QTimer;
class TickCounter;
class cComm;

class cAutoComm : public QObject
{
    Q_OBJECT
public:
    static constexpr int FirstPort = PortName::FirstNumber;
    static constexpr int LastPort = PortName::LastSearched;
    // Rates tried on every port, slowest first: Kx20::UsableBaudRates as text.
    static constexpr const char *BaudListText = Kx20::UsableBaudRatesCsv.data();

    static constexpr std::chrono::milliseconds StartDelay{ 300 };
    // How long a module may keep the line silent after the probe has left it before it answers.
    static constexpr std::chrono::milliseconds DefaultTurnaround = Kx20::TurnaroundAllowance;
    // An answer is collected this long after the link's last end-of-frame notification.
    static constexpr std::chrono::milliseconds CollectDelay{ 300 };
    static constexpr std::chrono::milliseconds NextStepDelay{ 10 };

    enum State { Bound = 0, AttemptDue = 1, AwaitingReply = 2, ReplyArrived = 3 };

    explicit cAutoComm(QObject *parent = nullptr);
    ~cAutoComm() override;

    // Borrows the link and the timer (neither is owned) and keeps a copy of the probe, a complete
    // frame with its CRC. Closes the link, stops the timer and sets it to 300 ms. Call before
    // StartAutoDetect; the searcher starts listening to both here, after any listener the owner
    // connected earlier, so the owner's tick handling always runs before the searcher's.
    // turnaround is the module's allowance (see ReplyWait); a negative one counts as none.
    void InitComm(cComm *oFrmComm, QTimer *oFrmTimer, const QByteArray &arrSendBuff,
                  std::chrono::milliseconds turnaround = DefaultTurnaround);
    // Starts the timer; the first attempt begins at its next tick. One search per searcher: once
    // AllOK has been raised the searcher has let go of the link and the timer.
    void StartAutoDetect();

    // Port of the current attempt: 0 before the first, 17 after the search passed port 16.
    int ComPort() const { return m_comPort; }
    // Rate of the current attempt in bit/s; 0 while no rate of the current port has been tried
    // (before the first attempt and after the search passed port 16).
    int Baudrate() const;
    // One of State: what the next tick of the timer does.
    int SearchState() const { return m_searchState; }

    // The allowance given by InitComm.
    std::chrono::milliseconds Turnaround() const { return m_turnaround; }

    // How long an attempt at Baudrate waits, once the probe is written, to see whether an answer
    // to arrProbe has begun: the whole wait of a port that stays silent.
    static std::chrono::milliseconds ReplyWait(const QByteArray &arrProbe, int Baudrate,
                                               std::chrono::milliseconds turnaround
                                               = DefaultTurnaround);
    // How much longer an attempt at Baudrate waits at most, after its ReplyWait, for the link to
    // end the frames of an answer that has begun. Past it, a frame end no longer postpones the
    // collection, so a line that never falls silent cannot hold the search.
    static std::chrono::milliseconds AnswerBound(int Baudrate);

    // Runs the pending window events at the two points of each attempt where the searcher lets
    // them run. Defaults to QCoreApplication::processEvents(); tests put their own code there.
    void SetPendingEventsHook(std::function<void()> hook);
    // The clock that bounds an attempt; the monotonic one unless the owner gives its own (the
    // link's, in tests a fake one). It must outlive the searcher.
    void SetClock(const TickCounter &clock);

signals:
    // An answer arrived: outData holds every byte the link gathered in this attempt. A listener
    // sets isContinue to true to have the search go on; it is false on entry. Because of the
    // reference parameter, connect listeners directly (Qt::DirectConnection or AutoConnection on
    // the searcher's thread); a queued listener would never be called.
    void RecvData(const QByteArray &outData, bool &isContinue);
    void StartDetect(int CurCommPort, int CurBaudrate);
    void EndDetect(int CurCommPort, int CurBaudrate, bool isOK);
    // The search is over. A listener may release the searcher here (deleteLater, or even delete):
    // the searcher touches nothing of itself after raising it.
    void AllOK();

public slots:
    // One step of the search: the lent timer's tick.
    void oTimer_Timer();

private slots:
    void oComm_OnComm();

private:
    void bind(cComm *oFrmComm, QTimer *oFrmTimer);
    void unbind();
    void rearm(std::chrono::milliseconds interval);
    // Lets pending window events run; false when the searcher, the link or the timer did not
    // survive them, and the step must end without touching anything.
    [[nodiscard]] bool runPendingEvents();
    void startAttempt();
    void replyWaitOver();
    void endWithoutAnswer();
    void collectionDue();
    void collectAnswer();
    // Re-arms the timer for what is left of the attempt's bound; false when nothing is left.
    [[nodiscard]] bool waitWithinBound();
    // Raises AllOK after letting go of the link and the timer. Nothing may follow it.
    void finish();

    QList<int> m_baudList;
    int m_comPort = 0;
    int m_baudIdx = -1;
    int m_searchState = Bound;
    QByteArray m_probeFrame;
    QByteArray m_recvBuf;
    bool m_continueFlag = false;
    std::chrono::milliseconds m_turnaround = DefaultTurnaround;
    const TickCounter *m_clock;
    // The clock's time by which the current attempt stops waiting for frames.
    qint64 m_attemptBound = 0;
    // What the link held at its last frame end in this attempt: more means a frame is coming in.
    int m_gatheredAtFrameEnd = 0;
    QPointer<cComm> oComm;
    QPointer<QTimer> oTimer;
    QMetaObject::Connection m_timerConnection;
    QMetaObject::Connection m_commConnection;
    std::function<void()> m_pendingEvents;
};
