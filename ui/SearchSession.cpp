#include "SearchSession.h"

#include "Kx20Messages.h"
#include "ModFrame.h"
#include "ReplyScanner.h"
#include "SettingsStore.h"
#include "Sio.h"
#include "UiTexts.h"
#include "cAutoComm.h"
#include "cComm.h"

#include <QSettings>

namespace {
const QString KeyTurnaround = QStringLiteral("Search/Turnaround");
// Longer than a module thinks; past it a slip of the keyboard would make a search last hours.
constexpr int MaxTurnaroundMs = 10000;
// Station 0, read five registers from 0000: any module answers it, whatever its own address.
const QString ProbeText = QStringLiteral("00 03 00 00 00 05");
} // namespace

SearchSession::SearchSession(QTimer &timer1, std::function<void()> pendingEvents,
                             const SettingsStore &settings, const TickCounter &clock,
                             const Sio &sio, QObject *parent)
    : QObject(parent), m_timer1(timer1), m_pendingEvents(std::move(pendingEvents)),
      m_settings(settings), m_clock(clock), m_sio(sio),
      m_probe(ModFrame::BuildFrame(ProbeText).value_or(QByteArray()))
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

void SearchSession::Start()
{
    if (!m_link || m_running)
        return;
    m_running = true;
    // A fresh searcher for every search. It listens to the link and Timer1 from InitComm on,
    // after the window, so the window's tick handling runs first.
    m_oAC = std::make_unique<cAutoComm>();
    cAutoComm *searcher = m_oAC.get();
    connect(searcher, &cAutoComm::StartDetect, this, &SearchSession::AttemptStarted);
    connect(searcher, &cAutoComm::EndDetect, this, &SearchSession::AttemptEnded);
    connect(searcher, &cAutoComm::RecvData, this, &SearchSession::Answered, Qt::DirectConnection);
    connect(searcher, &cAutoComm::AllOK, this, &SearchSession::Finished);
    if (m_pendingEvents)
        searcher->SetPendingEventsHook(m_pendingEvents);
    searcher->SetClock(m_clock);
    // Read at every search, so that an edited settings file counts from the next one.
    searcher->InitComm(m_link, &m_timer1, m_probe, Turnaround());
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

void SearchSession::AttemptStarted(int port, int rate)
{
    m_finding.clear();
    emit MonitorLine(UiTexts::SearchAttempt.arg(port).arg(rate));
    emit StartDetect(port, rate);
}

void SearchSession::Answered(const QByteArray &outData, bool &isContinue)
{
    using Kind = ReplyScanner::Verdict::Kind;
    // An echoing adapter hands back the probe itself, a noisy line hands back noise, another
    // device its own frames: none is a module's answer, and the search goes on to the next rate.
    const ReplyScanner::Verdict v = ReplyScanner::Judge(m_probe, outData, false);
    if (v.kind != Kind::Taken) {
        m_finding = v.kind == Kind::EchoOnly ? UiTexts::SearchFoundEchoOnly
            : v.kind == Kind::Rejected       ? UiTexts::SearchFoundForeign
                                             : UiTexts::SearchFoundBadFrame;
        emit MonitorLine(UiTexts::NotTakenSearch + ModFrame::GetHEXString(outData));
        isContinue = true;
        return;
    }
    emit MonitorLine(UiTexts::SearchReceived + ModFrame::GetHEXString(outData));
    isContinue = false;
    if (m_oAC)
        emit Found(m_oAC->ComPort(), m_oAC->Baudrate());
}

void SearchSession::AttemptEnded(int port, int rate, bool isOK)
{
    const QString found = !isOK ? UiTexts::SearchTimedOut
        : m_finding.isEmpty()   ? UiTexts::SearchAnswered
                                : m_finding;
    emit MonitorLine(UiTexts::SearchAttemptEnd.arg(port).arg(rate).arg(found));
    // A timeout and a port that would not open read alike above; for a device that is there but
    // cannot be opened, say why. An attempt whose port opened leaves no reason behind.
    if (!isOK) {
        const SioOpenError error = m_sio.sio_openError(port);
        if (Kx20Messages::ExistsButRefused(error))
            emit MonitorLine(Kx20Messages::OpenFaultLine(port, error));
    }
    emit EndDetect(port, rate, isOK);
}

void SearchSession::Finished()
{
    // Released from inside its own notification: it is deleted once the notification returns.
    if (m_oAC)
        m_oAC.release()->deleteLater();
    m_running = false;
    emit MonitorLine(UiTexts::SearchDone);
    emit AllOK();
}
