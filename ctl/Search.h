// The search: on every given port at once, tries each line setting in turn with a probe (station
// address 0, read the station address register) and reports every module that answers. Each port
// runs on its own: a silent port never holds up another. An attempt waits for the probe's time on
// the wire, the turnaround allowance and the first character; once bytes come, it waits for the
// whole reply. A reply is judged by ReplyScanner's timing rule, and a hit is reported only when a
// second probe at the same settings, written once the line has been quiet, is answered by the same
// station: a late answer to a probe at other settings, or a stray frame, is never named a module.
// What arrives after the settings change and before the probe is set aside. Never blocks: the
// caller polls (at least by nextPollMs) on an injected clock.
#pragma once

#include "LineTiming.h"
#include "ReplyScanner.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class Sio;
class TickCounter;

struct SearchFind
{
    int port = 0;
    CtlLine line;
    int address = 0; // the station address the module answered under
    int exceptionCode = -1; // the module refused the probe with this exception
};

// Line settings tried at one port, in order.
struct SearchAttempt
{
    int port = 0;
    CtlLine line;
};

class PortSearch
{
public:
    // Waits beyond the computed times, for a late poll.
    static constexpr qint64 MarginMs = 2;

    PortSearch(Sio &sio, const TickCounter &clock, int port, QList<CtlLine> lines,
               std::chrono::milliseconds turnaround);
    ~PortSearch();

    static QByteArray Probe();

    // Opens the port and writes the first probe; false when the port does not open.
    bool start();
    bool poll();
    bool finished() const { return m_done; }
    qint64 nextPollMs() const;

    int port() const { return m_port; }
    bool opened() const { return m_opened; }
    const std::optional<SearchFind> &find() const { return m_find; }
    // Settings at which bytes came that were no reply (a module at other settings, noise).
    const QList<SearchAttempt> &garbled() const { return m_garbled; }
    // Settings the port refused.
    const QList<SearchAttempt> &refused() const { return m_refused; }
    // The device went away during the search (an adapter pulled): its search ended there.
    bool lost() const { return m_lost; }
    int attempts() const { return m_attempts; }
    // The settings being tried now (their place in the list given), -1 before the first.
    int lineIndex() const { return m_index; }
    const QList<CtlLine> &lines() const { return m_lines; }

private:
    void nextAttempt();
    // Reads what has come; false when the device has gone.
    bool readAvailable(bool &got);
    // Before the second probe: the line must stay quiet, then it goes out.
    void awaitQuiet(qint64 now, bool got, qint64 quietMs);
    void noteBytes(qint64 now, const CtlLine &line);
    bool judge(const QByteArray &reply, qint64 now, qint64 quietMs);
    bool writeProbe();
    void loseDevice();
    void close();

    Sio &m_sio;
    const TickCounter &m_clock;
    int m_port;
    QList<CtlLine> m_lines;
    std::chrono::milliseconds m_turnaround;
    QByteArray m_probe;
    ReplyScanner m_scanner;

    bool m_opened = false;
    bool m_done = false;
    bool m_lost = false;
    int m_index = -1;
    int m_attempts = 0;
    qint64 m_sentMs = 0;
    qint64 m_deadlineMs = 0;
    bool m_bytesSeen = false;
    qint64 m_lastByteMs = 0;
    bool m_silenceChecked = true;
    std::optional<SearchFind> m_candidate; // answered the first probe, not yet the second
    qint64 m_quietUntilMs = -1; // while ahead: waiting for a quiet line before the second probe
    std::optional<SearchFind> m_find;
    QList<SearchAttempt> m_garbled;
    QList<SearchAttempt> m_refused;
};
