// The time a byte spends on a serial line, which a pseudo terminal does not have: it hands over
// a whole write at once. Incoming bytes are given their wire time and a request ends after the
// silence of 3.5 characters; outgoing bytes are released one by one at the line rate. Pure
// bookkeeping over a microsecond time that the caller supplies, so it runs under a test clock.
#pragma once

#include "LineTiming.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <chrono>
#include <optional>

class WireSchedule
{
public:
    // Start, data and stop bits of one character on a line without parity.
    static constexpr int BitsPerByte = ModbusLine::PlainBitsPerChar;
    // Without pacing a request still needs a short quiet time to be told from the next one.
    static constexpr std::chrono::microseconds UnpacedGap{ 2000 };
    // A master hands a pty whole frames at once, so incoming bytes may queue up for their wire
    // time, but never for longer than one longest frame takes, nor longer than this: bytes beyond
    // are more than the master's line could have carried, and are dropped.
    static constexpr std::chrono::microseconds MaxBacklog{ 800000 };

    struct Frame
    {
        QByteArray bytes;
        bool heard = true; // false when any part arrived at settings the module cannot decode
        qint64 endUs = 0; // when the end-of-frame silence was over
        qint64 dropped = 0; // bytes of it beyond the line's backlog or the longest frame
    };

    explicit WireSchedule(bool pacing = true) : m_pacing(pacing) { }

    void setPacing(bool on) { m_pacing = on; }
    bool pacing() const { return m_pacing; }
    // The rate the line runs at; the master side decides it. Rates of 0 or less count as 9600.
    void setRate(long baud) { m_rate = baud > 0 ? baud : 9600; }
    long rate() const { return m_rate; }
    // Bits of one character as the line carries it: a parity bit and a second stop bit make every
    // byte slower, and a master that reckons with them must not see the answer come sooner.
    void setBitsPerChar(int bits) { m_bits = bits > 0 ? bits : BitsPerByte; }
    int bitsPerChar() const { return m_bits; }

    // When the last of n bytes, starting at fromUs, has left the wire.
    qint64 wireEndUs(qint64 fromUs, int n) const;
    qint64 silenceUs() const;
    // How far ahead of now incoming bytes may be booked on the wire.
    qint64 backlogUs() const;

    // Bytes that the pty delivered at nowUs. Returns the time each byte is through the wire,
    // which is also when a line adapter would echo it; bytes beyond the backlog get no time and
    // are dropped (only the first times.size() bytes were taken).
    QList<qint64> receive(const QByteArray &bytes, bool heard, qint64 nowUs);
    // The request, once its silence is over.
    std::optional<Frame> takeFrame(qint64 nowUs);
    bool receiving() const { return !m_rx.bytes.isEmpty(); }

    // Bytes at given times (an adapter's echo); kept in time order with the rest.
    void sendAt(const QByteArray &bytes, const QList<qint64> &dueUs);
    // Bytes after everything queued, no earlier than nowUs, one character time apart.
    void send(const QByteArray &bytes, qint64 nowUs);
    // Bytes from another transmitter on the same line, starting at startUs whatever is queued:
    // a character that overlaps one already queued collides with it and the master receives one
    // garbled character (the two ANDed, as the line's idle level loses to either sender's 0 bits).
    void sendOverlapping(const QByteArray &bytes, qint64 startUs);
    // Holds the line quiet: the next send starts no earlier than this much after the queue.
    void pause(std::chrono::microseconds gap, qint64 nowUs);
    QByteArray takeDue(qint64 nowUs);
    bool sending() const { return !m_tx.isEmpty(); }
    // Forgets the bytes still to send (the line they were meant for is gone); how many.
    int dropSending();
    // When the last queued byte is out; nowUs-independent.
    qint64 txFreeUs() const { return m_txFreeUs; }

    // Next moment something is due: a frame's end or a byte to send; nullopt when idle.
    std::optional<qint64> nextEventUs() const;

    // Drops everything in flight, as when the master side goes away.
    void clear();

private:
    struct TxByte
    {
        char byte;
        qint64 dueUs;
    };

    bool m_pacing;
    long m_rate = 9600;
    int m_bits = BitsPerByte;

    Frame m_rx;
    qint64 m_rxWireEndUs = 0;
    qint64 m_rxDueUs = 0;

    QList<TxByte> m_tx;
    qint64 m_txFreeUs = 0;
};
