// The window's side of a search: it creates a fresh searcher for every search, lends it the link,
// the reply timer and the probe, judges each answer by the one reply rule, says in the monitor
// what every attempt found, and releases the searcher when it is done.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QTimer;
class SettingsStore;
class Sio;
class TickCounter;
class cAutoComm;
class cComm;

class SearchSession : public QObject
{
    Q_OBJECT
public:
    // timer1 is the window's reply timer, lent to each searcher as its step timer. pendingEvents
    // is what each searcher runs where it lets window events run; empty for its own default.
    // Each search reads its turnaround allowance from settings (Turnaround()), and its searcher
    // bounds its attempts on clock, the link's. sio tells why a port did not open.
    SearchSession(QTimer &timer1, std::function<void()> pendingEvents,
                  const SettingsStore &settings, const TickCounter &clock, const Sio &sio,
                  QObject *parent = nullptr);
    ~SearchSession() override;

    // From the window's load (an idle searcher is created) until its unload (null: any search
    // ends and the searcher goes, before the link it borrows).
    void Bind(cComm *link);

    // Starts a search with a fresh searcher and the probe: station 0, read five registers from
    // 0000, which any module answers whatever its own address.
    void Start();

    // The allowance the next search gives a module to begin its answer: Search/Turnaround, a
    // whole number of ms from 0 to 10000; absent or anything else gives the searcher's default.
    std::chrono::milliseconds Turnaround() const;

    // True from Start until the search has ended.
    bool Running() const { return m_running; }
    // The current searcher: the idle one, the running one, or null after the unload.
    cAutoComm *oAC() const { return m_oAC.get(); }

signals:
    // The searcher's notifications, in its order.
    void StartDetect(int CurCommPort, int CurBaudrate);
    void EndDetect(int CurCommPort, int CurBaudrate, bool isOK);
    // A line for the traffic monitor: an attempt begun or ended and what it found, an answer
    // taken or not, the end of the search.
    void MonitorLine(const QString &line);
    // The module answered on this port at this rate; the search ends.
    void Found(int port, int rate);
    // The search is over and its searcher released.
    void AllOK();

private:
    void AttemptStarted(int port, int rate);
    // Judges an answer: taken ends the search, anything else lets it go on.
    void Answered(const QByteArray &outData, bool &isContinue);
    void AttemptEnded(int port, int rate, bool isOK);
    void Finished();

    QTimer &m_timer1;
    std::function<void()> m_pendingEvents;
    const SettingsStore &m_settings;
    const TickCounter &m_clock;
    const Sio &m_sio;
    cComm *m_link = nullptr;
    std::unique_ptr<cAutoComm> m_oAC;
    QByteArray m_probe;
    // What the current attempt found when its answer was not taken; empty otherwise.
    QString m_finding;
    bool m_running = false;
};
