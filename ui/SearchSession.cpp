#include "SearchSession.h"

#include "SettingsStore.h"
#include "cAutoComm.h"
#include "cComm.h"

#include <QSettings>

namespace {
const QString KeyTurnaround = QStringLiteral("Search/Turnaround");
// Longer than a module thinks; past it a slip of the keyboard would make a search last hours.
constexpr int MaxTurnaroundMs = 10000;
} // namespace

SearchSession::SearchSession(QTimer &timer1, std::function<void()> pendingEvents,
                             const SettingsStore &settings, const TickCounter &clock,
                             QObject *parent)
    : QObject(parent), m_timer1(timer1), m_pendingEvents(std::move(pendingEvents)),
      m_settings(settings), m_clock(clock)
{ }

SearchSession::~SearchSession() = default;

void SearchSession::Bind(cComm *link)
{
    m_link = link;
    // The searcher goes first, which ends any search: it copes with going away inside its own
    // step, while it lets window events run.
    m_oAC.reset();
    m_running = false;
    if (link)
        m_oAC = std::make_unique<cAutoComm>();
}

void SearchSession::Start(const QByteArray &probe)
{
    if (!m_link || m_running)
        return;
    m_running = true;
    // A fresh searcher for every search. It listens to the link and Timer1 from InitComm on,
    // after the window, so the window's tick handling runs first.
    m_oAC = std::make_unique<cAutoComm>();
    cAutoComm *searcher = m_oAC.get();
    connect(searcher, &cAutoComm::StartDetect, this, &SearchSession::StartDetect);
    connect(searcher, &cAutoComm::EndDetect, this, &SearchSession::EndDetect);
    connect(searcher, &cAutoComm::RecvData, this, &SearchSession::RecvData, Qt::DirectConnection);
    connect(searcher, &cAutoComm::AllOK, this, &SearchSession::Finished);
    if (m_pendingEvents)
        searcher->SetPendingEventsHook(m_pendingEvents);
    searcher->SetClock(m_clock);
    // Read at every search, so that an edited settings file counts from the next one.
    searcher->InitComm(m_link, &m_timer1, probe, Turnaround());
    searcher->StartAutoDetect();
}

std::chrono::milliseconds SearchSession::Turnaround() const
{
    const auto settings = m_settings.open();
    bool ok = false;
    const int ms = settings->value(KeyTurnaround).toString().trimmed().toInt(&ok);
    return ok && ms >= 0 && ms <= MaxTurnaroundMs ? std::chrono::milliseconds(ms)
                                                  : cAutoComm::DefaultTurnaround;
}

void SearchSession::Finished()
{
    // Released from inside its own notification: it is deleted once the notification returns.
    if (m_oAC)
        m_oAC.release()->deleteLater();
    m_running = false;
    emit AllOK();
}
