#include "cComm.h"

#include "Global.h"
#include "Sio.h"
#include "TickCounter.h"

#include <QTimer>

#include <cmath>
#include <cstring>

namespace {
// The slowest rate of the table: a line whose rate cannot be asked is assumed to be this slow, so
// the write time-outs come out long enough rather than dividing by zero.
constexpr int SlowestRate = 50;
// A frame of 256 bytes, twice over, must fit into the time-out of one send.
constexpr double SendTimeoutBits = 256.0 * 2.0;
constexpr int MinOpenWriteTimeoutMs = 100;
} // namespace

cComm::cComm(Sio &sio, const TickCounter &clock, QObject *parent)
    : QObject(parent), m_sio(sio), m_clock(clock)
{
    Global::InitSioTables();
    m_rxChunk = QByteArray(RxChunkSize, '\0');
    m_rxBuf = QByteArray(RxBufSize, '\0');
}

cComm::~cComm()
{
    if (oTimer)
        oTimer->stop();
    CloseComm();
}

void cComm::InitObject(QTimer *oFrmTimer)
{
    oTimer = oFrmTimer;
    oTimer->stop();
    oTimer->setInterval(PollPeriod);
    oTimer->setTimerType(Qt::PreciseTimer);
    connect(oTimer, &QTimer::timeout, this, &cComm::oTimer_Timer);
}

int cComm::OpenComm(int ComPort, int Baudrate, int StopBit, int Parity)
{
    if (m_portOpen)
        return AlreadyOpen;

    m_comNo = ComPort;
    m_baudCode = Global::BaudToSioCode(Baudrate);
    m_baud = Baudrate;
    if (StopBit == 0 || StopBit == 1)
        m_twoStopBits = StopBit == 1;
    if (Parity >= 0 && Parity <= 2)
        m_parity = Parity;

    if (m_baudCode == -1)
        return RateNotSupported;

    if (oTimer)
        oTimer->stop();

    if (m_sio.sio_open(m_comNo) != 0) {
        m_sio.sio_close(m_comNo);
        return OpenFailed;
    }
    if (!ApplyPortSettings()) {
        m_sio.sio_close(m_comNo);
        return OpenFailed;
    }
    m_portOpen = true;
    m_lostReported = false;
    if (oTimer)
        oTimer->start();
    emit LineOpened();
    return Opened;
}

bool cComm::ApplyPortSettings()
{
    if (m_sio.sio_ioctl(m_comNo, m_baudCode, Global::ModeWord(m_parity, m_twoStopBits)) != 0)
        return false;
    int flow = 0;
    if (m_hwFlow == 1)
        flow |= SioFlow::Hardware;
    if (m_swFlow == 1)
        flow |= SioFlow::Software;
    if (m_sio.sio_flowctrl(m_comNo, flow) != 0)
        return false;
    if (m_sio.sio_DTR(m_comNo, m_dtrState) != 0)
        return false;
    if (m_hwFlow == 0 && m_sio.sio_RTS(m_comNo, m_rtsState) != 0)
        return false;

    // Three bit times, but never under 100 ms: this is the time-out between sends.
    double bitMs = std::nearbyint(1000.0 / static_cast<double>(currentBaud()));
    if (bitMs < 1)
        bitMs = 1;
    const auto timeout = qMax(static_cast<int>(bitMs) * 3, MinOpenWriteTimeoutMs);
    m_sio.sio_SetWriteTimeouts(m_comNo, static_cast<quint32>(timeout));
    return true;
}

long cComm::currentBaud()
{
    const long baud = m_sio.sio_getbaud(m_comNo);
    return baud > 0 ? baud : SlowestRate;
}

qint64 cComm::DroppedBytes() const
{
    return m_droppedBytes + (m_portOpen ? m_sio.sio_droppedBytes(m_comNo) : 0);
}

void cComm::CloseComm()
{
    // The library forgets its count with the port.
    if (m_portOpen)
        m_droppedBytes += m_sio.sio_droppedBytes(m_comNo);
    m_sio.sio_close(m_comNo);
    m_portOpen = false;
}

void cComm::SendData(const QByteArray &arrData)
{
    quint32 old = 0;
    m_sio.sio_GetWriteTimeouts(m_comNo, old);

    double bitMs = 1000.0 / static_cast<double>(currentBaud());
    if (bitMs < 1)
        bitMs = 1;
    const auto timeout = static_cast<quint32>(std::nearbyint(bitMs * SendTimeoutBits));
    m_sio.sio_SetWriteTimeouts(m_comNo, timeout);
    m_sio.sio_write(m_comNo, arrData.constData(), static_cast<int>(arrData.size()));
    m_sio.sio_SetWriteTimeouts(m_comNo, old);

    emit OnSend(arrData);
}

QByteArray cComm::GetData()
{
    // Nothing gathered gives nothing: a left-over byte of an earlier frame is not data.
    QByteArray data = m_rxBuf.left(m_dataLen);
    m_dataLen = 0;
    return data;
}

int cComm::GetComPortList(QList<int> &outComPortList)
{
    outComPortList = QList<int>(MaxPortNumber, 0);
    // Where the system lists its ports, an absent number is not tried: its open could only fail.
    const std::optional<QList<int>> present = m_sio.sio_presentPorts();
    int count = 0;
    for (int j = 1; j <= MaxPortNumber; ++j) {
        if (present && !present->contains(j))
            continue;
        if (m_sio.sio_open(j) == 0)
            outComPortList[count++] = j;
        m_sio.sio_close(j);
    }
    return count;
}

void cComm::oTimer_Timer()
{
    const int n = m_sio.sio_read(m_comNo, m_rxChunk.data(), RxChunkSize);
    if (n > 0) {
        const int got = qMin(n, RxChunkSize);
        // The frame buffer never grows: what does not fit is dropped and counted.
        const int fits = qMin(got, RxBufSize - m_dataLen);
        std::memcpy(m_rxBuf.data() + m_dataLen, m_rxChunk.constData(), static_cast<size_t>(fits));
        m_dataLen += fits;
        m_droppedBytes += got - fits;
        m_rxIdle = false;
        m_lastRxTick = m_clock.GetTickCount();
    }
    if (!m_rxIdle && m_clock.GetTickCount() - m_lastRxTick >= FrameEndSilence.count()) {
        m_rxIdle = true;
        emit OnComm();
    }
    if (n == SioPortLost && m_portOpen && !m_lostReported) {
        m_lostReported = true;
        emit OnLost();
    }
}
