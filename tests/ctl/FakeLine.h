// A module on the fake serial library, in fake time: it notes each request when the engine writes
// it, at the line settings of the port's last sio_ioctl, and hands its answer to the port's reads
// character by character at the line rate, after a turnaround silence counted from the request's
// end on the wire. Tests call pump() after moving the clock and after every poll.
#pragma once

#include "FakeSio.h"
#include "FakeTickCounter.h"
#include "LineTiming.h"

#include <QByteArray>
#include <QList>

#include <functional>

// The settings of port's last sio_ioctl on the fake serial library (9600 8N1 before any).
inline CtlLine LastLineOf(const FakeSio &sio, int port)
{
    CtlLine line;
    const QStringList ioctls = sio.callsOf(QStringLiteral("sio_ioctl"));
    const QString prefix = QStringLiteral("sio_ioctl(%1,").arg(port);
    for (auto it = ioctls.crbegin(); it != ioctls.crend(); ++it) {
        if (!it->startsWith(prefix))
            continue;
        const QStringList parts = it->mid(prefix.size()).chopped(1).split(QLatin1Char(','));
        const int mode = parts.at(1).toInt();
        line.baud = SioBaud::rateOf(parts.at(0).toInt());
        line.parity = (mode & SioMode::ParityMask) == SioMode::ParityOdd ? 1
            : (mode & SioMode::ParityMask) == SioMode::ParityEven        ? 2
                                                                         : 0;
        line.twoStopBits = (mode & SioMode::StopMask) == SioMode::Stop2;
        break;
    }
    return line;
}

class FakeLine
{
public:
    // The answer to a request heard at the given settings; empty for none.
    using Answer = std::function<QByteArray(const QByteArray &request, const CtlLine &line)>;

    FakeLine(FakeSio &sio, FakeTickCounter &clock, int port, Answer answer)
        : m_sio(sio), m_clock(clock), m_port(port), m_answer(std::move(answer))
    { }

    qint64 turnaroundUs = 3646; // 3.5 characters at 9600 8N1

    // Notes new writes and queues the characters that are due by now.
    void pump()
    {
        const qint64 nowUs = m_clock.GetTickCount() * 1000;
        while (m_seenWrites < m_sio.writes.size()) {
            const QByteArray request = m_sio.writes.at(m_seenWrites++);
            const CtlLine line = currentLine();
            const QByteArray answer = m_answer(request, line);
            qint64 at = nowUs + line.charsUs(request.size()) + turnaroundUs;
            for (const char c : answer) {
                at += line.charsUs(1);
                m_due.append({ at, c });
            }
        }
        QByteArray ready;
        while (!m_due.isEmpty() && m_due.first().atUs <= nowUs)
            ready += m_due.takeFirst().byte;
        if (!ready.isEmpty())
            m_sio.queueRead(m_port, ready);
    }

    // The tick of the next character, or -1 when none is coming.
    qint64 nextDueMs() const { return m_due.isEmpty() ? -1 : CeilMs(m_due.first().atUs); }

    // The settings of the port's last sio_ioctl (9600 8N1 before any).
    CtlLine currentLine() const { return LastLineOf(m_sio, m_port); }

private:
    struct Due
    {
        qint64 atUs;
        char byte;
    };

    FakeSio &m_sio;
    FakeTickCounter &m_clock;
    int m_port;
    Answer m_answer;
    int m_seenWrites = 0;
    QList<Due> m_due;
};
