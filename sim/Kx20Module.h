// The KX20 module as a Modbus-RTU slave: its holding registers, the commands behind the restart
// and reset keys, the settings that wait for the next power-up and the two-second window after
// power-up. No line, no clock of its own: every call carries the time in milliseconds, so the
// whole behaviour runs in-process under a hand-moved clock.
#pragma once

#include "Kx20Keys.h"
#include "Kx20Registers.h"
#include "ModuleLine.h"

#include <QByteArray>
#include <QtGlobal>

#include <array>
#include <chrono>
#include <optional>

struct Kx20ChannelConfig
{
    qint16 readingTenths = 0; // what the sensor measures, before the offset
    bool faulty = false; // sensor broken or missing: the register reads Kx20::SensorErrorTenths
    qint16 offsetTenths = 0;
};

struct Kx20ModuleConfig
{
    quint16 address = Kx20::FactoryAddress;
    ModuleLine line;
    std::array<Kx20ChannelConfig, 2> channels{ { { 235, false, 0 }, { 210, false, 0 } } };
    int sensorPos = Kx20::SensorPt100;
    quint16 randomId = 0x3A5C;
    quint16 restartKey = Kx20Keys::DefaultRestartKey;
    quint16 resetKey = Kx20Keys::DefaultResetKey;
    qint16 driftTenths = 0; // amplitude of the slow swing of both readings; 0 holds them steady
};

class Kx20Module
{
public:
    static constexpr std::chrono::milliseconds DriftPeriod{ 120000 };

    // Powered up at time 0 with the given settings.
    explicit Kx20Module(const Kx20ModuleConfig &config = {});

    // The answer to one received frame, empty when the module stays silent (bad CRC, too short,
    // another station). The reply carries the module's own address, also to requests sent to 0.
    QByteArray handleRequest(const QByteArray &frame, qint64 nowMs);

    // True after an accepted restart until the next power-up: the caller sends the echo first
    // and then powers the module up.
    bool restartRequested() const { return m_restartRequested; }

    // Stored settings come into force; the reset window opens.
    void powerUp(qint64 nowMs);
    qint64 powerUpMs() const { return m_powerUpMs; }
    bool resetWindowOpen(qint64 nowMs) const;

    // In force on the line until the next power-up.
    quint16 address() const { return m_activeAddress; }
    const ModuleLine &line() const { return m_activeLine; }
    // As the registers show them, waiting for the next power-up.
    quint16 storedAddress() const { return m_config.address; }
    const ModuleLine &storedLine() const { return m_config.line; }

    const Kx20ModuleConfig &config() const { return m_config; }
    qint16 temperatureRegister(int channel, qint64 nowMs) const;

    // Changes from the control channel, effective at once. Address and line settings change
    // both the stored and the active values, as if set at the factory.
    void setReading(int channel, qint16 tenths);
    void setFaulty(int channel, bool faulty);
    void setOffset(int channel, qint16 tenths);
    void setSensor(int pos) { m_config.sensorPos = pos; }
    void setRandomId(quint16 id) { m_config.randomId = id; }
    void setDrift(qint16 tenths) { m_config.driftTenths = tenths; }
    void setAddress(quint16 address);
    void setLine(const ModuleLine &line);

private:
    QByteArray readHolding(const QByteArray &frame, qint64 nowMs) const;
    QByteArray writeSingle(const QByteArray &frame, qint64 nowMs);
    QByteArray writeMultiple(const QByteArray &frame, qint64 nowMs);
    QByteArray exceptionReply(quint8 function, quint8 code) const;

    std::optional<quint16> readRegister(quint16 reg, qint64 nowMs) const;
    // 0 when the value may be written, else the exception code.
    quint8 checkWrite(quint16 reg, quint16 value, qint64 nowMs) const;
    void applyWrite(quint16 reg, quint16 value);

    Kx20ModuleConfig m_config;
    quint16 m_activeAddress;
    ModuleLine m_activeLine;
    qint64 m_powerUpMs = 0;
    bool m_restartRequested = false;
};
