// The window's side of a search: it creates a fresh searcher for every search, lends it the link,
// the reply timer and the probe, passes its notifications on, and releases it when it is done.
#pragma once

#include <QByteArray>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

class QTimer;
class SettingsStore;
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
    // bounds its attempts on clock, the link's.
    SearchSession(QTimer &timer1, std::function<void()> pendingEvents,
                  const SettingsStore &settings, const TickCounter &clock,
                  QObject *parent = nullptr);
    ~SearchSession() override;

    // From the window's load (an idle searcher is created) until its unload (null: any search
    // ends and the searcher goes, before the link it borrows).
    void Bind(cComm *link);

    // Starts a search with a fresh searcher; the probe is a complete frame with its CRC.
    void Start(const QByteArray &probe);

    // The allowance the next search gives a module to begin its answer: Search/Turnaround, a
    // whole number of ms from 0 to 10000; absent or anything else gives the searcher's default.
    std::chrono::milliseconds Turnaround() const;

    // True from Start until the search has ended.
    bool Running() const { return m_running; }
    // The current searcher: the idle one, the running one, or null after the unload.
    cAutoComm *oAC() const { return m_oAC.get(); }

signals:
    // The searcher's notifications, in its order. RecvData's listener must be direct.
    void StartDetect(int CurCommPort, int CurBaudrate);
    void EndDetect(int CurCommPort, int CurBaudrate, bool isOK);
    void RecvData(const QByteArray &outData, bool &isContinue);
    // The search is over and its searcher released.
    void AllOK();

private:
    void Finished();

    QTimer &m_timer1;
    std::function<void()> m_pendingEvents;
    const SettingsStore &m_settings;
    const TickCounter &m_clock;
    cComm *m_link = nullptr;
    std::unique_ptr<cAutoComm> m_oAC;
    bool m_running = false;
};
