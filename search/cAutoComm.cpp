#include "cAutoComm.h"

#include "Kx20Lists.h"
#include "ModFrame.h"
#include "TickCounter.h"
#include "cComm.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>

namespace {
// The waiting time the rate alone asks for: this many probe transmission times, never less
// than the minimum.
constexpr double ProbeTimesToWait = 4.5;
constexpr std::chrono::milliseconds MinProbeTimesWait{ 100 };
// The searcher's tick comes this long after the poll it relies on, so that a poll running a
// little late still comes first.
constexpr std::chrono::milliseconds PollLateness = cComm::PollPeriod / 2;

// A search's line has no parity and one stop bit.
double lineTimeMs(double bytes, int rate)
{
    return bytes * ModbusLine::PlainBitsPerChar * 1000.0 / rate;
}

} // namespace

cAutoComm::cAutoComm(QObject *parent)
    : QObject(parent), m_clock(&MonotonicTickCounter::instance()), m_pendingEvents([] {
          if (QCoreApplication::instance())
              QCoreApplication::processEvents();
      })
{
    for (const int rate : Kx20::UsableBaudRates)
        m_baudList.append(rate);
}

cAutoComm::~cAutoComm()
{
    // The link and the timer are only borrowed: stop listening, leave port and timer as they are.
    unbind();
}

void cAutoComm::InitComm(cComm *oFrmComm, QTimer *oFrmTimer, const QByteArray &arrSendBuff,
                         std::chrono::milliseconds turnaround)
{
    if (oFrmComm)
        oFrmComm->CloseComm();
    if (oFrmTimer) {
        oFrmTimer->stop();
        oFrmTimer->setInterval(StartDelay);
    }
    bind(oFrmComm, oFrmTimer);
    m_probeFrame = arrSendBuff;
    m_turnaround = std::max(turnaround, std::chrono::milliseconds::zero());
    m_searchState = Bound;
    m_comPort = 0;
    m_baudIdx = -1;
}

void cAutoComm::StartAutoDetect()
{
    m_searchState = AttemptDue;
    m_comPort = 0;
    m_baudIdx = -1;
    if (oTimer)
        oTimer->start();
}

int cAutoComm::Baudrate() const
{
    return m_baudIdx >= 0 && m_baudIdx < m_baudList.size() ? m_baudList.at(m_baudIdx) : 0;
}

std::chrono::milliseconds cAutoComm::ReplyWait(const QByteArray &arrProbe, int Baudrate,
                                               std::chrono::milliseconds turnaround)
{
    if (Baudrate <= 0)
        return MinProbeTimesWait;
    const auto probeTimes = std::chrono::milliseconds(
        static_cast<qint64>(std::nearbyint(double(arrProbe.size()) * ModbusLine::PlainBitsPerChar
                                           * ProbeTimesToWait * 1000.0 / Baudrate)));

    // An attempt must not end while an answer to its probe is on its way, or the bytes would
    // reach the next attempt, at another rate. Waiting here for every answer's frame end, though,
    // would lengthen each silent attempt by the answer's time on the line and the link's polls
    // of gap; so the wait only tells a module that has begun to answer from a silent port, and
    // an answer that has begun is then waited for, within AnswerBound. Counted from the open,
    // which comes right before the probe is written, as the link's polls are: the probe takes
    // its bytes' time on the line, then the module may keep the line silent for the turnaround
    // allowance; the first byte of an answer begun by then is in one character time later, and
    // the first poll after that reads it; the tick comes half a period after that poll. At 9600
    // bit/s with 250 ms: 9.4 + 250 = 259.4 ms, read at the poll of 300 ms, the tick at 325 ms,
    // where the probe times give 38.
    const auto period = cComm::PollPeriod;
    const auto allowance = std::max(turnaround, std::chrono::milliseconds::zero());
    const double firstByteInMs = lineTimeMs(arrProbe.size() + 1, Baudrate) + allowance.count();
    const auto pollsToRead = static_cast<int>(std::floor(firstByteInMs / period.count())) + 1;
    const std::chrono::milliseconds readingPoll = pollsToRead * period;
    return std::max({ probeTimes, MinProbeTimesWait, readingPoll + PollLateness });
}

std::chrono::milliseconds cAutoComm::AnswerBound(int Baudrate)
{
    // The longest frame, begun by the end of the reply wait, is in by then, and the link sees its
    // end within FrameEndSeenAfter.
    const std::chrono::milliseconds onLine(
        static_cast<qint64>(std::ceil(lineTimeMs(ModFrame::MaxFrameBytes, std::max(Baudrate, 1)))));
    return onLine + cComm::FrameEndSeenAfter + PollLateness;
}

void cAutoComm::SetPendingEventsHook(std::function<void()> hook)
{
    m_pendingEvents = std::move(hook);
}

void cAutoComm::SetClock(const TickCounter &clock)
{
    m_clock = &clock;
}

void cAutoComm::bind(cComm *oFrmComm, QTimer *oFrmTimer)
{
    unbind();
    oComm = oFrmComm;
    oTimer = oFrmTimer;
    if (oComm)
        m_commConnection = connect(oComm, &cComm::OnComm, this, &cAutoComm::oComm_OnComm);
    if (oTimer)
        m_timerConnection = connect(oTimer, &QTimer::timeout, this, &cAutoComm::oTimer_Timer);
}

void cAutoComm::unbind()
{
    disconnect(m_commConnection);
    disconnect(m_timerConnection);
    oComm = nullptr;
    oTimer = nullptr;
}

void cAutoComm::rearm(std::chrono::milliseconds interval)
{
    if (!oTimer)
        return;
    oTimer->stop();
    oTimer->setInterval(interval);
    oTimer->start();
}

bool cAutoComm::runPendingEvents()
{
    const QPointer<cAutoComm> self(this);
    const auto pendingEvents = m_pendingEvents; // the events may release the searcher
    if (pendingEvents)
        pendingEvents();
    return self && oComm && oTimer;
}

void cAutoComm::oTimer_Timer()
{
    if (!oTimer || !oComm)
        return;
    oTimer->stop();
    switch (m_searchState) {
    case AttemptDue:
        startAttempt();
        break;
    case AwaitingReply:
        replyWaitOver();
        break;
    case ReplyArrived:
        collectionDue();
        break;
    default:
        break;
    }
}

void cAutoComm::oComm_OnComm()
{
    switch (m_searchState) {
    case AwaitingReply:
        // Bytes left from before this attempt were discarded before its open; a frame end that
        // finds nothing gathered is theirs, not an answer to this probe.
        if (!oComm || oComm->DataLen() == 0)
            return;
        break;
    case ReplyArrived:
        // A further frame of the same answer: collect 300 ms after the last one, as long as the
        // attempt is within its bound; past it the collection already due stands.
        if (m_clock->GetTickCount() >= m_attemptBound) {
            m_gatheredAtFrameEnd = oComm ? oComm->DataLen() : 0;
            return;
        }
        break;
    default:
        // No probe is waiting: the frame belongs to no attempt.
        return;
    }
    m_gatheredAtFrameEnd = oComm ? oComm->DataLen() : 0;
    rearm(CollectDelay);
    m_searchState = ReplyArrived;
}

void cAutoComm::startAttempt()
{
    const QPointer<cAutoComm> self(this);
    const int lastIdx = static_cast<int>(m_baudList.size()) - 1;
    if (m_baudIdx == lastIdx || m_comPort == 0) {
        m_baudIdx = -1;
        ++m_comPort;
        if (m_comPort > LastPort) {
            finish();
            return;
        }
    }
    ++m_baudIdx;
    const int port = m_comPort;
    const int rate = m_baudList.at(m_baudIdx);
    emit StartDetect(port, rate);
    if (!self || !oComm || !oTimer)
        return;

    oComm->CloseComm();
    if (!runPendingEvents())
        return;
    // Whatever the link still holds was gathered before this attempt: no answer to its probe.
    oComm->GetData();
    const int result = oComm->OpenComm(port, rate, 0, 0);
    if (result == cComm::Opened && oComm->PortOpen()) {
        oComm->SendData(m_probeFrame);
        if (!self || !runPendingEvents())
            return;
        m_searchState = AwaitingReply;
        const auto wait = ReplyWait(m_probeFrame, rate, m_turnaround);
        m_attemptBound = m_clock->GetTickCount() + (wait + AnswerBound(rate)).count();
        m_gatheredAtFrameEnd = 0;
        rearm(wait);
        return;
    }

    emit EndDetect(port, rate, false);
    if (!self)
        return;
    // A rate the link has no code for says nothing about the port: only a port that does not
    // open skips its remaining rates.
    if (result != cComm::RateNotSupported)
        m_baudIdx = lastIdx;
    rearm(NextStepDelay);
    m_searchState = AttemptDue;
}

void cAutoComm::replyWaitOver()
{
    // Bytes gathered since the open: an answer began within the allowance. The attempt is not
    // ended before the link ends its frame, within the bound.
    if (oComm->DataLen() > 0 && waitWithinBound())
        return;
    endWithoutAnswer();
}

void cAutoComm::collectionDue()
{
    // More bytes than at the last frame end: a further frame is coming in (an answer behind the
    // adapter's echo of the probe, the second piece of an answer); its end is waited for too.
    if (oComm->DataLen() > m_gatheredAtFrameEnd && waitWithinBound())
        return;
    collectAnswer();
}

bool cAutoComm::waitWithinBound()
{
    const qint64 left = m_attemptBound - m_clock->GetTickCount();
    if (left <= 0)
        return false;
    rearm(std::chrono::milliseconds(left));
    return true;
}

void cAutoComm::endWithoutAnswer()
{
    oComm->CloseComm();
    rearm(NextStepDelay);
    m_searchState = AttemptDue;
    emit EndDetect(m_comPort, Baudrate(), false);
}

void cAutoComm::collectAnswer()
{
    const QPointer<cAutoComm> self(this);
    const int port = m_comPort;
    const int rate = Baudrate();
    m_recvBuf = oComm->GetData();
    m_continueFlag = false;
    oComm->CloseComm();
    if (m_recvBuf.isEmpty()) {
        // Another listener of the link took the bytes: nothing is left to hand out.
        rearm(NextStepDelay);
        m_searchState = AttemptDue;
        emit EndDetect(port, rate, false);
        return;
    }

    // Listeners get copies: one of them may release the searcher while the others still run.
    const QByteArray answer = m_recvBuf;
    bool isContinue = false;
    emit RecvData(answer, isContinue);
    if (!self)
        return;
    m_continueFlag = isContinue;
    emit EndDetect(port, rate, true);
    if (!self)
        return;
    if (m_continueFlag) {
        rearm(NextStepDelay);
        m_searchState = AttemptDue;
        return;
    }
    finish();
}

void cAutoComm::finish()
{
    // The search is over: later ticks of the timer and frames of the link belong to the owner.
    unbind();
    emit AllOK();
}
