#include "Search.h"

#include "Global.h"
#include "Kx20Protocol.h"
#include "ModFrame.h"
#include "Sio.h"
#include "TickCounter.h"

#include <algorithm>

namespace {
constexpr int ReadChunk = 256;
constexpr int FlowNone = 0;
constexpr int LineOn = 1;

} // namespace

PortSearch::PortSearch(Sio &sio, const TickCounter &clock, int port, QList<CtlLine> lines,
                       std::chrono::milliseconds turnaround)
    : m_sio(sio), m_clock(clock), m_port(port), m_lines(std::move(lines)), m_turnaround(turnaround),
      m_probe(Probe()), m_scanner(m_probe)
{ }

PortSearch::~PortSearch()
{
    close();
}

QByteArray PortSearch::Probe()
{
    // Station 0 reaches any single module; the reply carries its station address.
    return Kx20::RequestFrame(Kx20::Command::ReadStationAddr, Kx20::BroadcastAddress, {}, {});
}

bool PortSearch::start()
{
    if (m_sio.sio_open(m_port) != 0) {
        m_done = true;
        return false;
    }
    m_opened = true;
    m_sio.sio_flowctrl(m_port, FlowNone);
    m_sio.sio_DTR(m_port, LineOn);
    m_sio.sio_RTS(m_port, LineOn);
    nextAttempt();
    return true;
}

void PortSearch::loseDevice()
{
    m_lost = true;
    m_done = true;
    close();
}

void PortSearch::close()
{
    if (m_opened)
        m_sio.sio_close(m_port);
    m_opened = false;
}

void PortSearch::nextAttempt()
{
    m_candidate.reset();
    m_quietUntilMs = -1;
    while (++m_index < m_lines.size()) {
        const CtlLine &line = m_lines.at(m_index);
        if (m_sio.sio_ioctl(m_port, Global::BaudToSioCode(line.baud),
                            Global::ModeWord(line.parity, line.twoStopBits))
            != 0) {
            m_refused.append({ m_port, line });
            continue;
        }
        ++m_attempts;
        if (writeProbe() || m_lost)
            return;
    }
    m_done = true;
    close();
}

// Sets aside what arrived since the settings changed (or since the first answer), then probes.
bool PortSearch::writeProbe()
{
    const CtlLine &line = m_lines.at(m_index);
    char buf[ReadChunk];
    int n;
    while ((n = m_sio.sio_read(m_port, buf, ReadChunk)) > 0) { }
    if (n == SioPortLost) {
        loseDevice();
        return false;
    }
    m_bytesSeen = false;
    m_silenceChecked = true;
    m_sentMs = m_clock.GetTickCount();
    m_scanner.begin(m_sentMs, line);
    const int len = static_cast<int>(m_probe.size());
    if (m_sio.sio_write(m_port, m_probe.constData(), len) != len)
        return false;
    // The probe's time on the wire, the module's turnaround, its first character.
    m_deadlineMs = m_sentMs
        + CeilMs(line.charsUs(len) + m_turnaround.count() * 1000 + line.charsUs(1)) + MarginMs;
    return true;
}

qint64 PortSearch::nextPollMs() const
{
    if (m_done)
        return m_clock.GetTickCount();
    if (m_quietUntilMs >= 0)
        return m_quietUntilMs;
    qint64 next = m_deadlineMs;
    if (!m_silenceChecked)
        next = std::min(next, m_lastByteMs + CeilMs(m_lines.at(m_index).silenceUs()));
    return next;
}

bool PortSearch::poll()
{
    if (m_done)
        return true;
    const qint64 now = m_clock.GetTickCount();
    const CtlLine &line = m_lines.at(m_index);
    // The line must have been quiet this long before the second probe.
    const qint64 quietMs = CeilMs(line.silenceUs()) + MarginMs;
    bool got = false;
    if (!readAvailable(got)) {
        loseDevice();
        return true;
    }
    if (m_quietUntilMs >= 0) {
        awaitQuiet(now, got, quietMs);
        return m_done;
    }
    if (got)
        noteBytes(now, line);
    std::optional<QByteArray> reply = m_scanner.takeByLength();
    if (!reply && !m_silenceChecked && now - m_lastByteMs >= CeilMs(line.silenceUs())) {
        m_silenceChecked = true;
        reply = m_scanner.takeBySilence();
    }
    if (reply)
        return judge(*reply, now, quietMs);
    if (now >= m_deadlineMs) {
        // An answer the second probe did not repeat was no module's at these settings.
        if (m_scanner.pending() > 0 || m_candidate)
            m_garbled.append({ m_port, line });
        nextAttempt();
    }
    return m_done;
}

bool PortSearch::readAvailable(bool &got)
{
    char buf[ReadChunk];
    int n;
    QByteArray bytes;
    while ((n = m_sio.sio_read(m_port, buf, ReadChunk)) > 0) {
        // While waiting for a quiet line, what comes is set aside.
        if (m_quietUntilMs < 0)
            bytes.append(buf, n);
        got = true;
    }
    // Stamped after the reads: no byte came later than this.
    if (!bytes.isEmpty())
        m_scanner.append(bytes, m_clock.GetTickCount());
    return n != SioPortLost;
}

void PortSearch::awaitQuiet(qint64 now, bool got, qint64 quietMs)
{
    if (got)
        m_quietUntilMs = now + quietMs;
    if (now < m_quietUntilMs)
        return;
    m_quietUntilMs = -1;
    if (!writeProbe() && !m_lost) {
        m_garbled.append({ m_port, m_lines.at(m_index) });
        nextAttempt();
    }
}

void PortSearch::noteBytes(qint64 now, const CtlLine &line)
{
    if (!m_bytesSeen) {
        // An answer has begun: give it the time of a whole reply and a little more.
        const int expected = ReplyScanner::ExpectedLength(m_probe);
        m_deadlineMs = std::max(
            m_deadlineMs, now + CeilMs(line.charsUs(expected + 2) + line.silenceUs()) + MarginMs);
    }
    m_bytesSeen = true;
    m_lastByteMs = now;
    m_silenceChecked = false;
}

// A reply to the first probe makes a candidate; the same station's reply to the second a find.
bool PortSearch::judge(const QByteArray &reply, qint64 now, qint64 quietMs)
{
    SearchFind find;
    find.port = m_port;
    find.line = m_lines.at(m_index);
    find.address = static_cast<quint8>(reply.at(0));
    if (static_cast<quint8>(reply.at(1)) & ModFrame::ExceptionBit)
        find.exceptionCode = static_cast<quint8>(reply.at(2));
    if (!m_candidate) {
        m_candidate = find;
        m_quietUntilMs = now + quietMs;
        return false;
    }
    if (find.address == m_candidate->address) {
        m_find = find;
        m_done = true;
        close();
        return true;
    }
    m_garbled.append({ m_port, find.line });
    nextAttempt();
    return m_done;
}
