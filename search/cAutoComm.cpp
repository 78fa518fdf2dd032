#include "cAutoComm.h"

#include "Kx20Lists.h"
#include "ModFrame.h"
#include "cComm.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>

namespace {
constexpr double BitsPerByte = 10.0; // start bit, 8 data bits, stop bit
// The waiting time the rate alone asks for: this many probe transmission times, never less
// than the minimum.
constexpr double ProbeTimesToWait = 4.5;
constexpr std::chrono::milliseconds MinProbeTimesWait{ 100 };
// The link ends a frame once its poll finds more than this much silence.
constexpr std::chrono::milliseconds LinkFrameGap{ 100 };
// A Modbus slave keeps the line silent for 3.5 characters before it answers.
constexpr double SlaveTurnaroundChars = 3.5;
constexpr quint8 ReadRegistersFunction = 0x03;
constexpr int ReadRequestSize = 8;
constexpr int MaxReadRegisters = 125;
constexpr int ReadAnswerOverhead = 5; // address, function, byte count and the two CRC bytes

// Length of the answer the probe asks for: a register read is answered with two bytes per
// register; any other request is taken to be answered about as long as itself.
int expectedAnswerBytes(const QByteArray &probe)
{
    if (probe.size() == ReadRequestSize
        && static_cast<quint8>(probe.at(1)) == ReadRegistersFunction) {
        const int registers
            = (static_cast<quint8>(probe.at(4)) << 8) | static_cast<quint8>(probe.at(5));
        return ReadAnswerOverhead + 2 * qMin(registers, MaxReadRegisters);
    }
    return static_cast<int>(probe.size());
}

double lineTimeMs(double bytes, int rate)
{
    return bytes * BitsPerByte * 1000.0 / rate;
}

// True when text is exactly the rates: decimal numbers in the same order, separated by commas.
template<std::size_t N>
constexpr bool spellsRates(const char *text, const std::array<int, N> &rates)
{
    std::size_t i = 0;
    for (std::size_t r = 0; r < N; ++r) {
        if (r > 0 && text[i++] != ',')
            return false;
        const std::size_t start = i;
        long value = 0;
        while (text[i] >= '0' && text[i] <= '9')
            value = value * 10 + (text[i++] - '0');
        if (i == start || value != rates[r])
            return false;
    }
    return text[i] == '\0';
}
static_assert(spellsRates(cAutoComm::BaudListText, Kx20::UsableBaudRates),
              "the searcher's rate text must list the module's usable rates");
static_assert(!spellsRates("300,600,1200,2400,4800,9600,19200,38400,43000,56000,57600,115200",
                           Kx20::UsableBaudRates));
} // namespace

cAutoComm::cAutoComm(QObject *parent)
    : QObject(parent), m_pendingEvents([] {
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

void cAutoComm::InitComm(cComm *oFrmComm, QTimer *oFrmTimer, const QByteArray &arrSendBuff)
{
    if (oFrmComm)
        oFrmComm->CloseComm();
    if (oFrmTimer) {
        oFrmTimer->stop();
        oFrmTimer->setInterval(StartDelay);
    }
    bind(oFrmComm, oFrmTimer);
    m_probeFrame = arrSendBuff;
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

std::chrono::milliseconds cAutoComm::ReplyWait(const QByteArray &arrProbe, int Baudrate)
{
    if (Baudrate <= 0)
        return MinProbeTimesWait;
    const auto probeTimes = std::chrono::milliseconds(static_cast<qint64>(
        std::nearbyint(arrProbe.size() * BitsPerByte * ProbeTimesToWait * 1000.0 / Baudrate)));

    // An answer must be signalled within its own attempt, or a later attempt would be credited
    // with it. Counted from the open, which comes right before the probe is written: the probe,
    // the slave's turnaround silence and the answer take their bytes' time on the line; the link
    // reads the last piece at its next poll, at most one period later (its first poll comes one
    // period after the open); it notifies at the first poll that has seen more than the frame
    // gap of silence since that read, (gap / period + 1) periods later; one more period is margin
    // for a late poll. At 9600 bit/s: 28 + 50 + 150 + 50 = 278 ms, where the probe times give 38.
    const auto period = cComm::PollPeriod;
    const double onLineMs = lineTimeMs(
        arrProbe.size() + SlaveTurnaroundChars + expectedAnswerBytes(arrProbe), Baudrate);
    const auto signalledBy = std::chrono::milliseconds(static_cast<qint64>(std::ceil(onLineMs)))
        + period + (LinkFrameGap / period + 1) * period;
    return std::max({ probeTimes, MinProbeTimesWait, signalledBy + period });
}

void cAutoComm::SetPendingEventsHook(std::function<void()> hook)
{
    m_pendingEvents = std::move(hook);
}

void cAutoComm::GetCRC(const QByteArray &Data, int Nums, quint8 &crcL, quint8 &crcH)
{
    ModFrame::GetCRC(Data, Nums, crcL, crcH);
}

bool cAutoComm::CheckCRC(const QByteArray &Data, int Nums)
{
    return ModFrame::CheckCRC(Data, Nums);
}

QString cAutoComm::GetHEXString(const QByteArray &bData)
{
    return ModFrame::GetHEXString(bData);
}

std::optional<QByteArray> cAutoComm::GetByteArrForHexString(const QString &inHexString,
                                                            const QString &Delimiter)
{
    return ModFrame::GetByteArrForHexString(inHexString, Delimiter);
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
        endWithoutAnswer();
        break;
    case ReplyArrived:
        collectAnswer();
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
        // A further frame of the same answer: collect 300 ms after the last one.
        break;
    default:
        // No probe is waiting: the frame belongs to no attempt.
        return;
    }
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
        rearm(ReplyWait(m_probeFrame, rate));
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
