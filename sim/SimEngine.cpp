#include "SimEngine.h"

#include "Kx20Lists.h"
#include "ModFrame.h"

namespace {
qint64 toMs(qint64 us)
{
    return us / 1000;
}
} // namespace

SimEngine::SimEngine(const Kx20ModuleConfig &config, bool pacing, quint32 noiseSeed)
    : m_module(config), m_schedule(pacing), m_noise(noiseSeed)
{
    m_master.baud = config.line.baud();
    followLine();
}

// The master's rate, and its character length: when the module hears the master both use one
// frame format, which the module's settings tell in full (a pty hides PARENB and even parity).
void SimEngine::followLine()
{
    const ModuleLine &module = m_module.line();
    const bool heard = moduleHears(module, m_master);
    const bool parity = heard ? module.parityPos != Kx20::ParityNone
                              : m_master.parityOdd || m_master.parityEnabled;
    const bool twoStop = heard ? module.stopPos != Kx20::StopOne : m_master.twoStopBits;
    m_schedule.setRate(m_master.baud);
    m_schedule.setBitsPerChar(1 + 8 + (parity ? 1 : 0) + (twoStop ? 2 : 1));
}

void SimEngine::log(const QString &text) const
{
    if (m_log)
        m_log(text);
}

void SimEngine::setMasterLine(const PtyLineState &master)
{
    if (master.baud != m_master.baud || master.parityOdd != m_master.parityOdd
        || master.parityEnabled != m_master.parityEnabled
        || master.twoStopBits != m_master.twoStopBits) {
        log(QStringLiteral("line %1 (module %2%3)")
                .arg(master.describe(), m_module.line().describe(),
                     moduleHears(m_module.line(), master) ? QString()
                                                          : QStringLiteral(", not heard")));
        // On a real line the master would read the rest garbled or not at all: it is not sent.
        if (const int n = m_schedule.dropSending())
            log(QStringLiteral("line changed while sending: %1 bytes not delivered").arg(n));
    }
    m_master = master;
    followLine();
}

void SimEngine::receive(const QByteArray &bytes, qint64 nowUs)
{
    followLine();
    const QList<qint64> times = m_schedule.receive(bytes, moduleHearsMaster(), nowUs);
    // The adapter echoes what went over the wire, which is what the line could carry.
    if (m_faults.echo && !times.isEmpty()) {
        const QByteArray carried = bytes.left(times.size());
        m_schedule.sendAt(carried, times);
        log(QStringLiteral("tx echo %1").arg(ModFrame::GetHEXString(carried)));
    }
}

QByteArray SimEngine::poll(qint64 nowUs)
{
    while (const std::optional<WireSchedule::Frame> frame = m_schedule.takeFrame(nowUs))
        answer(*frame, nowUs);

    const QByteArray out = m_schedule.takeDue(nowUs);
    // The restart acts once its echo is out on the line.
    if (m_module.restartRequested() && !m_schedule.sending() && nowUs >= m_schedule.txFreeUs())
        powerUp(nowUs);
    return out;
}

void SimEngine::answer(const WireSchedule::Frame &frame, qint64 nowUs)
{
    const QString hex = ModFrame::GetHEXString(frame.bytes);
    if (m_faults.noise) {
        const int n = int(m_noise.bounded(MinNoiseBytes, MaxNoiseBytes + 1));
        QByteArray noise(n, '\0');
        for (char &c : noise)
            c = char(m_noise.bounded(256));
        m_schedule.send(noise, nowUs);
        log(QStringLiteral("tx noise %1").arg(ModFrame::GetHEXString(noise)));
    }
    if (frame.dropped > 0) {
        m_droppedBytes += frame.dropped;
        log(QStringLiteral("rx flood: %1 bytes kept, %2 dropped, no answer (first bytes %3)")
                .arg(frame.bytes.size())
                .arg(frame.dropped)
                .arg(ModFrame::GetHEXString(frame.bytes.left(16))));
        return;
    }
    if (!frame.heard) {
        log(QStringLiteral("rx %1 (garbled: line %2, module %3)")
                .arg(hex, m_master.describe(), m_module.line().describe()));
        return;
    }
    log(QStringLiteral("rx %1").arg(hex));

    QByteArray reply = m_module.handleRequest(frame.bytes, toMs(frame.endUs));
    if (reply.isEmpty()) {
        log(QStringLiteral("no answer (CRC, length or station address)"));
        return;
    }
    if (m_faults.silent) {
        log(QStringLiteral("answer withheld: %1").arg(ModFrame::GetHEXString(reply)));
        return;
    }
    // The module thinks before it answers; the line stays quiet meanwhile.
    const qint64 answerUs = nowUs + std::chrono::microseconds(m_turnaround).count();
    QString note = m_turnaround.count() > 0
        ? QStringLiteral(" (after %1 ms)").arg(m_turnaround.count())
        : QString();
    if (m_faults.badCrc) {
        reply[reply.size() - 1] = char(~quint8(reply.at(reply.size() - 1)));
        reply[reply.size() - 2] = char(~quint8(reply.at(reply.size() - 2)));
        note += QStringLiteral(" (bad CRC)");
    }
    if (m_faults.split && reply.size() > 1) {
        const int half = int(reply.size()) / 2;
        m_schedule.send(reply.left(half), answerUs);
        m_schedule.pause(m_faults.splitPause, answerUs);
        m_schedule.send(reply.mid(half), answerUs);
        note += QStringLiteral(" (split after %1 bytes, %2 ms)")
                    .arg(half)
                    .arg(m_faults.splitPause.count());
    } else {
        m_schedule.send(reply, answerUs);
    }
    log(QStringLiteral("tx %1%2").arg(ModFrame::GetHEXString(reply), note));
}

std::optional<qint64> SimEngine::nextEventUs() const
{
    std::optional<qint64> next = m_schedule.nextEventUs();
    if (m_module.restartRequested()) {
        const qint64 at = m_schedule.txFreeUs();
        next = next ? std::min(*next, at) : at;
    }
    return next;
}

void SimEngine::powerUp(qint64 nowUs)
{
    m_schedule.clear();
    m_module.powerUp(toMs(nowUs));
    followLine();
    log(QStringLiteral("power-up: address %1, line %2")
            .arg(m_module.address())
            .arg(m_module.line().describe()));
    if (m_onPowerUp)
        m_onPowerUp();
}

void SimEngine::masterClosed()
{
    const bool busy = m_schedule.sending() || m_schedule.receiving();
    m_schedule.clear();
    log(busy ? QStringLiteral("master closed the port; what was on the line is lost")
             : QStringLiteral("master closed the port"));
}

void SimEngine::masterOpened()
{
    log(QStringLiteral("master opened the port"));
}
