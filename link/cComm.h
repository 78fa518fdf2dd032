// The serial link: opens one numbered port, writes whole frames and cuts the incoming byte stream
// into frames by a silence of more than FrameGap, polling the port on its owner's timer.
#pragma once

#include "LineTiming.h"
#include "PortName.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>

#include <chrono>

class QTimer;
class Sio;
class TickCounter;

class cComm : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds PollPeriod{ 50 };
    // A frame ends at the first poll that finds the line silent for more than this: the third
    // after its last bytes were read. The silence is measured on the clock with half a poll to
    // spare, so a poll that runs a little early or late never moves the end to another poll.
    static constexpr std::chrono::milliseconds FrameGap{ 100 };
    static constexpr std::chrono::milliseconds FrameEndSilence = FrameGap + PollPeriod / 2;
    // From a frame's last byte on the line to OnComm, at the most: the poll that reads the byte
    // comes up to a period later, and the frame ends at the first poll whole periods after that
    // read to find FrameEndSilence.
    static constexpr std::chrono::milliseconds FrameEndSeenAfter = PollPeriod
        + (FrameEndSilence + PollPeriod - std::chrono::milliseconds(1)) / PollPeriod * PollPeriod;
    static constexpr int RxBufSize = 20480;
    static constexpr int RxChunkSize = 1024;
    static constexpr int MaxPortNumber = PortName::MaxNumber;

    enum OpenResult { Opened = 0, OpenFailed = 1, AlreadyOpen = 2, RateNotSupported = 3 };

    cComm(Sio &sio, const TickCounter &clock, QObject *parent = nullptr);
    ~cComm() override;

    // Takes the owner's timer as the poll timer: disabled, 50 ms, precise (a coarse one drifts by
    // up to 5 % a tick). Call once, before anything else.
    void InitObject(QTimer *oFrmTimer);

    // StopBit: 0 one, 1 two. Parity: 0 none, 1 odd, 2 even. Other values keep the previous choice.
    int OpenComm(int ComPort, int Baudrate, int StopBit, int Parity);
    void CloseComm();
    void SendData(const QByteArray &arrData);
    QByteArray GetData();
    // Numbers (ascending) of the ports 1..100 that could be opened; returns their count. Only the
    // ports the system lists are tried where the serial library can tell them.
    int GetComPortList(QList<int> &outComPortList);

    int DataLen() const { return m_dataLen; }
    bool PortOpen() const { return m_portOpen; }
    int ComNo() const { return m_comNo; }
    // The rate and frame format the port was last opened with.
    CtlLine Line() const { return { m_baud, m_parity, m_twoStopBits }; }
    // Bytes that arrived while the frame buffer was full and had to be dropped, and those the
    // serial library dropped of a flood.
    qint64 DroppedBytes() const;

signals:
    void OnComm();
    void OnSend(const QByteArray &SendBytes);
    // The open port's device has gone away; raised once per open. The port stays open until
    // its owner closes it.
    void OnLost();
    // A port opened with its rate and frame: whatever was learnt of the line before is unknown.
    void LineOpened();

public slots:
    // One poll of the port; the timer's tick.
    void oTimer_Timer();

private:
    bool ApplyPortSettings();
    long currentBaud();

    Sio &m_sio;
    const TickCounter &m_clock;
    QPointer<QTimer> oTimer;

    int m_comNo = 1;
    int m_baudCode = 12;
    int m_baud = 9600;
    int m_parity = 0; // position in the module's parity list
    bool m_twoStopBits = false;
    int m_hwFlow = 0;
    int m_swFlow = 0;
    int m_dtrState = 1;
    int m_rtsState = 1;
    qint64 m_lastRxTick = 0;
    bool m_rxIdle = true;
    QByteArray m_rxChunk;
    QByteArray m_rxBuf;
    int m_dataLen = 0;
    bool m_portOpen = false;
    qint64 m_droppedBytes = 0;
    bool m_lostReported = false;
};
