#include "SimLine.h"

SimLine::SimLine(PtyPort &port, SimEngine &engine, QObject *parent)
    : QObject(parent), m_port(port), m_engine(engine)
{
    m_clock.start();
    m_readNotifier = std::make_unique<QSocketNotifier>(port.masterFd(), QSocketNotifier::Read);
    m_packetNotifier
        = std::make_unique<QSocketNotifier>(port.masterFd(), QSocketNotifier::Exception);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, &SimLine::onReadable);
    connect(m_packetNotifier.get(), &QSocketNotifier::activated, this, &SimLine::onReadable);

    m_dueTimer.setSingleShot(true);
    m_dueTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_dueTimer, &QTimer::timeout, this, &SimLine::service);

    m_reopenTimer.setInterval(ReopenCheck);
    connect(&m_reopenTimer, &QTimer::timeout, this, &SimLine::onHangupCheck);

    readSettings();
}

void SimLine::readSettings()
{
    m_engine.setMasterLine(m_port.lineState());
}

void SimLine::setListening(bool on)
{
    m_readNotifier->setEnabled(on);
    m_packetNotifier->setEnabled(on);
}

void SimLine::onReadable()
{
    const PtyPort::ReadResult r = m_port.readAll();
    if (r.settingsChanged)
        readSettings();
    if (!r.data.isEmpty())
        m_engine.receive(r.data, nowUs());
    if (r.hangup) {
        // A closed slave keeps the fd in hangup and would wake us without end; look for a new
        // opener on a slow timer instead. What was in flight is lost, as on an unplugged line.
        setListening(false);
        m_engine.masterClosed();
        m_port.flushSlaveInput();
        m_reopenTimer.start();
    }
    service();
}

void SimLine::onHangupCheck()
{
    if (!m_port.slaveOpen())
        return;
    m_reopenTimer.stop();
    m_engine.masterOpened();
    // The opener has most likely set its line already; read it, then listen again.
    readSettings();
    setListening(true);
    onReadable();
}

void SimLine::service()
{
    const qint64 now = nowUs();
    const QByteArray out = m_engine.poll(now);
    if (!out.isEmpty() && m_port.slaveOpen())
        m_port.write(out);
    const std::optional<qint64> next = m_engine.nextEventUs();
    if (!next) {
        m_dueTimer.stop();
        return;
    }
    // Round up, so that the timer never fires before the byte is due.
    const qint64 waitMs = std::max<qint64>(0, (*next - nowUs() + 999) / 1000);
    m_dueTimer.start(std::chrono::milliseconds(waitMs));
}
