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

void SimEngine::addModule(const Kx20ModuleConfig &config)
{
    m_others.emplace_back(config);
    m_others.back().powerUp(m_module.powerUpMs());
}

Kx20Module *SimEngine::moduleAtStation(quint16 address)
{
    for (int i = 0; i < moduleCount(); ++i) {
        if (moduleAt(i).address() == address)
            return &moduleAt(i);
    }
    return nullptr;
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
    // A further module restarts alone: the others on the link go on.
    for (Kx20Module &m : m_others) {
        if (m.restartRequested() && !m_schedule.sending() && nowUs >= m_schedule.txFreeUs()) {
            m.powerUp(toMs(nowUs));
            log(QStringLiteral("power-up after a restart: address %1, line %2")
                    .arg(m.address())
                    .arg(m.line().describe()));
        }
    }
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
    if (m_stagger && !m_others.empty() && !frame.bytes.isEmpty()) {
        answerStaggered(frame, nowUs);
        return;
    }
    // On a link with several modules only the addressed one acts and answers; the first module's
    // hearing is the frame's own, the others' by their own line settings.
    Kx20Module *target = &m_module;
    bool heard = frame.heard;
    if (!m_others.empty() && !frame.bytes.isEmpty()) {
        const quint8 station = quint8(frame.bytes.at(0));
        if (station == 0) {
            broadcast(frame, nowUs);
            return;
        }
        if (Kx20Module *m = moduleAtStation(station); m && m != &m_module) {
            target = m;
            heard = moduleHears(m->line(), m_master);
        }
    }
    if (!heard) {
        log(QStringLiteral("rx %1 (garbled: line %2, module %3)")
                .arg(hex, m_master.describe(), target->line().describe()));
        return;
    }
    log(QStringLiteral("rx %1").arg(hex));

    QByteArray reply = target->handleRequest(frame.bytes, toMs(frame.endUs));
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

// Station 0 on a link with several modules: every module that hears it acts on it (a write
// reaches them all, as on a real bus), but none answers. On a real line their answers would
// start together and collide, so the master could not take any of them; an answer from just
// one would hide that a request to 0 is only good with one module on the line.
void SimEngine::broadcast(const WireSchedule::Frame &frame, qint64 nowUs)
{
    Q_UNUSED(nowUs)
    log(QStringLiteral("rx %1").arg(ModFrame::GetHEXString(frame.bytes)));
    int acted = 0;
    for (int i = 0; i < moduleCount(); ++i) {
        Kx20Module &m = moduleAt(i);
        const bool heard = i == 0 ? frame.heard : moduleHears(m.line(), m_master);
        if (heard && !m.handleRequest(frame.bytes, toMs(frame.endUs)).isEmpty())
            ++acted;
    }
    log(QStringLiteral("station 0 on a link with %1 modules: %2 acted, no answer (answers would "
                       "collide)")
            .arg(moduleCount())
            .arg(acted));
}

// Every module at the station asked (all of them for station 0) acts and answers, one stagger
// after the other, the first after the turnaround: the answers follow one another on the line,
// or collide where they overlap.
void SimEngine::answerStaggered(const WireSchedule::Frame &frame, qint64 nowUs)
{
    const quint8 station = quint8(frame.bytes.at(0));
    log(QStringLiteral("rx %1").arg(ModFrame::GetHEXString(frame.bytes)));
    // The first answer waits for what is on the line already (an adapter's echo).
    qint64 atUs
        = std::max(nowUs + std::chrono::microseconds(m_turnaround).count(), m_schedule.txFreeUs());
    int answered = 0;
    for (int i = 0; i < moduleCount(); ++i) {
        Kx20Module &m = moduleAt(i);
        if (station != 0 && m.address() != station)
            continue;
        const bool heard = i == 0 ? frame.heard : moduleHears(m.line(), m_master);
        if (!heard)
            continue;
        QByteArray reply = m.handleRequest(frame.bytes, toMs(frame.endUs));
        if (reply.isEmpty() || m_faults.silent)
            continue;
        if (m_faults.badCrc) {
            reply[reply.size() - 1] = char(~quint8(reply.at(reply.size() - 1)));
            reply[reply.size() - 2] = char(~quint8(reply.at(reply.size() - 2)));
        }
        if (answered > 0)
            atUs += std::chrono::microseconds(*m_stagger).count();
        m_schedule.sendOverlapping(reply, atUs);
        log(QStringLiteral("tx %1 (module %2 of station %3, %4 ms after the first)")
                .arg(ModFrame::GetHEXString(reply))
                .arg(i + 1)
                .arg(station)
                .arg(answered * m_stagger->count()));
        ++answered;
    }
    if (answered == 0)
        log(QStringLiteral("no answer (CRC, length or station address)"));
}

std::optional<qint64> SimEngine::nextEventUs() const
{
    std::optional<qint64> next = m_schedule.nextEventUs();
    for (int i = 0; i < moduleCount(); ++i) {
        if (moduleAt(i).restartRequested()) {
            const qint64 at = m_schedule.txFreeUs();
            next = next ? std::min(*next, at) : at;
        }
    }
    return next;
}

void SimEngine::powerUp(qint64 nowUs)
{
    m_schedule.clear();
    m_module.powerUp(toMs(nowUs));
    // One supply for the whole link.
    for (Kx20Module &m : m_others)
        m.powerUp(toMs(nowUs));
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
