// Runs a SimEngine on a PtyPort inside the Qt event loop: notifiers on the master fd for data
// and for settings packets, one precise timer for the next due byte or frame end, and a slow
// check for the slave side coming back after it was closed.
#pragma once

#include "PtyPort.h"
#include "SimEngine.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <memory>

class SimLine : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds ReopenCheck{ 10 };

    SimLine(PtyPort &port, SimEngine &engine, QObject *parent = nullptr);

    // Microseconds since the line started; the engine's and the module's time.
    qint64 nowUs() const { return m_clock.nsecsElapsed() / 1000; }
    // Runs due work now and re-arms the timer; call after changing the engine from outside.
    void service();

private:
    void onReadable();
    void onHangupCheck();
    void setListening(bool on);
    void readSettings();

    PtyPort &m_port;
    SimEngine &m_engine;
    QElapsedTimer m_clock;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_packetNotifier;
    QTimer m_dueTimer;
    QTimer m_reopenTimer;
};
