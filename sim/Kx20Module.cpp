/*
 * Simulates a temperature module answering Modbus RTU requests. handleRequest drops frames that
 * are too short, fail the CRC or name another station, then hands each function to its handler,
 * which answers under the active address with a fresh CRC or with an exception reply. A write is
 * first checked by checkWrite and only then stored by applyWrite, and it changes m_config alone.
 * The active address and line keep what powerUp, setAddress or setLine last set, so line settings
 * and addresses written over the bus apply from the next powerUp.
 */
#include "Kx20Module.h"

#include "ModFrame.h"

#include <cmath>

namespace {
constexpr quint8 FnReadHolding = ModFrame::ReadHolding;
constexpr quint8 FnWriteSingle = ModFrame::WriteSingle;
constexpr quint8 FnWriteMultiple = ModFrame::WriteMultiple;
constexpr int MaxReadCount = ModFrame::MaxReadRegisters;
// Upper bound on the count in writeMultiple; at two bytes per register the byte count stays at
// most 246, which fits its one byte.
constexpr int MaxWriteCount = 123;
constexpr double Pi = 3.14159265358979323846;

// Big-endian: bytes 0x01 0x2C at at and at+1 give 300. The caller must make sure both bytes exist.
quint16 word(const QByteArray &frame, int at)
{
    return quint16(quint8(frame.at(at)) << 8 | quint8(frame.at(at + 1)));
}

// High byte first, the order word reads.
void appendWord(QByteArray &out, quint16 value)
{
    out.append(char(value >> 8));
    out.append(char(value & 0xFF));
}

// Registers between the documented ones of the settings block read as 0, so that the block can
// be read in one request (the tool's probe reads 0x0000 to 0x0004).
bool isReserved(quint16 reg)
{
    return reg == 0x0000 || reg == 0x0002 || (reg >= 0x0004 && reg <= 0x0007);
}

// Keeps drift and offset from wrapping: a sum of 32780 becomes 32767, not a negative value.
qint16 clampToInt16(long value)
{
    return qint16(qBound(-32768L, value, 32767L));
}
} // namespace

Kx20Module::Kx20Module(const Kx20ModuleConfig &config)
    : m_config(config), m_activeAddress(config.address), m_activeLine(config.line)
{ }

// Opens the reset window and makes the settings written since the last power-up the active ones.
void Kx20Module::powerUp(qint64 nowMs)
{
    m_powerUpMs = nowMs;
    m_activeAddress = m_config.address;
    m_activeLine = m_config.line;
    m_restartRequested = false;
}

// The window runs from the power-up for ResetWindow. A time before the power-up counts as outside
// it.
bool Kx20Module::resetWindowOpen(qint64 nowMs) const
{
    const qint64 since = nowMs - m_powerUpMs;
    return since >= 0 && since < Kx20::ResetWindow.count();
}

// A faulty channel gives the sensor error code, with no drift or offset added. Otherwise, with
// driftTenths 20 at a quarter of DriftPeriod, channel 0 gets sin(pi/2) = 1, so +20, and channel 1
// gets sin(pi) = 0, so no drift.
qint16 Kx20Module::temperatureRegister(int channel, qint64 nowMs) const
{
    const Kx20ChannelConfig &ch = m_config.channels.at(channel);
    if (ch.faulty)
        return Kx20::SensorErrorTenths;
    long reading = ch.readingTenths;
    if (m_config.driftTenths != 0) {
        // The two channels swing a quarter period apart, so they never move in lockstep.
        const double phase = 2.0 * Pi * double(nowMs) / double(DriftPeriod.count())
            + (channel == 0 ? 0.0 : Pi / 2.0);
        reading += std::lround(m_config.driftTenths * std::sin(phase));
    }
    return clampToInt16(reading + ch.offsetTenths);
}

// Setting a reading also clears the channel's fault.
void Kx20Module::setReading(int channel, qint16 tenths)
{
    m_config.channels.at(channel).readingTenths = tenths;
    m_config.channels.at(channel).faulty = false;
}

void Kx20Module::setFaulty(int channel, bool faulty)
{
    m_config.channels.at(channel).faulty = faulty;
}

void Kx20Module::setOffset(int channel, qint16 tenths)
{
    m_config.channels.at(channel).offsetTenths = tenths;
}

// Unlike a write over the bus, this takes effect at once, without a powerUp.
void Kx20Module::setAddress(quint16 address)
{
    m_config.address = address;
    m_activeAddress = address;
}

void Kx20Module::setLine(const ModuleLine &line)
{
    m_config.line = line;
    m_activeLine = line;
}

// An empty result means the module stays silent. Station 0 is accepted as well as the active
// address.
QByteArray Kx20Module::handleRequest(const QByteArray &frame, qint64 nowMs)
{
    // Shortest frame worth looking at: station, function and the CRC.
    if (frame.size() < 4 || !ModFrame::CheckCRC(frame, int(frame.size())))
        return {};
    const quint8 station = quint8(frame.at(0));
    if (station != 0 && station != m_activeAddress)
        return {};
    switch (quint8(frame.at(1))) {
    case FnReadHolding:
        return readHolding(frame, nowMs);
    case FnWriteSingle:
        return writeSingle(frame, nowMs);
    case FnWriteMultiple:
        return writeMultiple(frame, nowMs);
    default:
        return exceptionReply(quint8(frame.at(1)), ModbusException::IllegalFunction);
    }
}

QByteArray Kx20Module::exceptionReply(quint8 function, quint8 code) const
{
    QByteArray body;
    body.append(char(m_activeAddress));
    body.append(char(function | ModFrame::ExceptionBit));
    body.append(char(code));
    return ModFrame::WithCRC(body);
}

// The frame is exactly station, function, first register, count and CRC. One unreadable register
// fails the whole request.
QByteArray Kx20Module::readHolding(const QByteArray &frame, qint64 nowMs) const
{
    if (frame.size() != 8)
        return exceptionReply(FnReadHolding, ModbusException::IllegalDataValue);
    const quint16 first = word(frame, 2);
    const int count = word(frame, 4);
    if (count < 1 || count > MaxReadCount)
        return exceptionReply(FnReadHolding, ModbusException::IllegalDataValue);

    QByteArray body;
    body.append(char(m_activeAddress));
    body.append(char(FnReadHolding));
    body.append(char(count * 2));
    for (int i = 0; i < count; ++i) {
        // Counted in int so the range cannot wrap: first 0xFFFE with count 3 reaches 0x10000,
        // which becomes IllegalDataAddress.
        const int reg = first + i;
        const std::optional<quint16> value
            = reg <= 0xFFFF ? readRegister(quint16(reg), nowMs) : std::nullopt;
        if (!value)
            return exceptionReply(FnReadHolding, ModbusException::IllegalDataAddress);
        appendWord(body, *value);
    }
    return ModFrame::WithCRC(body);
}

// The check comes before the store, so a rejected value changes nothing.
QByteArray Kx20Module::writeSingle(const QByteArray &frame, qint64 nowMs)
{
    if (frame.size() != 8)
        return exceptionReply(FnWriteSingle, ModbusException::IllegalDataValue);
    const quint16 reg = word(frame, 2);
    const quint16 value = word(frame, 4);
    if (const quint8 code = checkWrite(reg, value, nowMs))
        return exceptionReply(FnWriteSingle, code);
    applyWrite(reg, value);
    // The normal answer is the request itself, under the module's own address.
    QByteArray body = frame.left(6);
    // A write to StationAddress is still echoed under the old address, since the active one only
    // changes at powerUp.
    body[0] = char(m_activeAddress);
    return ModFrame::WithCRC(body);
}

// Layout: station, function, first register, count, byte count, data, then the CRC, so 9 +
// byteCount bytes; count 2 needs byte count 4 and a 13-byte frame.
QByteArray Kx20Module::writeMultiple(const QByteArray &frame, qint64 nowMs)
{
    if (frame.size() < 9)
        return exceptionReply(FnWriteMultiple, ModbusException::IllegalDataValue);
    const quint16 first = word(frame, 2);
    const int count = word(frame, 4);
    const int byteCount = quint8(frame.at(6));
    if (count < 1 || count > MaxWriteCount || byteCount != count * 2
        || frame.size() != 9 + byteCount)
        return exceptionReply(FnWriteMultiple, ModbusException::IllegalDataValue);
    // In int, first 0xFFFF with count 2 ends at 0x10000 and is refused before any register is
    // checked.
    if (first + count - 1 > 0xFFFF)
        return exceptionReply(FnWriteMultiple, ModbusException::IllegalDataAddress);

    // All or nothing: every value is checked before the first is stored.
    for (int i = 0; i < count; ++i) {
        if (const quint8 code = checkWrite(quint16(first + i), word(frame, 7 + 2 * i), nowMs))
            return exceptionReply(FnWriteMultiple, code);
    }
    for (int i = 0; i < count; ++i)
        applyWrite(quint16(first + i), word(frame, 7 + 2 * i));

    // The normal answer repeats the first register and the count.
    QByteArray body;
    body.append(char(m_activeAddress));
    body.append(char(FnWriteMultiple));
    appendWord(body, first);
    appendWord(body, quint16(count));
    return ModFrame::WithCRC(body);
}

// Settings are read from m_config, so a written value reads back at once even while the active one
// differs. Offsets come back as the 16-bit pattern of their signed value.
std::optional<quint16> Kx20Module::readRegister(quint16 reg, qint64 nowMs) const
{
    switch (reg) {
    case Kx20Regs::StationAddress:
        return m_config.address;
    case Kx20Regs::Baud:
        return quint16(m_config.line.baudPos);
    case Kx20Regs::StopBits:
        return quint16(m_config.line.stopPos);
    case Kx20Regs::Parity:
        return quint16(m_config.line.parityPos);
    case Kx20Regs::RandomId:
        return m_config.randomId;
    case Kx20Regs::Temp1:
        return quint16(temperatureRegister(0, nowMs));
    case Kx20Regs::Temp2:
        return quint16(temperatureRegister(1, nowMs));
    case Kx20Regs::SensorType:
        return quint16(m_config.sensorPos);
    case Kx20Regs::Offset1:
        return quint16(m_config.channels[0].offsetTenths);
    case Kx20Regs::Offset2:
        return quint16(m_config.channels[1].offsetTenths);
    default:
        if (isReserved(reg))
            return quint16(0);
        // The key registers are write-only.
        return std::nullopt;
    }
}

// 0 accepts the write; anything else is the exception code for the reply. inRange accepts
// positions 0 to count - 1.
quint8 Kx20Module::checkWrite(quint16 reg, quint16 value, qint64 nowMs) const
{
    const auto inRange = [value](int count) -> quint8 {
        return value < count ? 0 : ModbusException::IllegalDataValue;
    };
    switch (reg) {
    case Kx20Regs::StationAddress:
        if (value < Kx20::MinModuleAddress || value > Kx20::MaxModuleAddress)
            return ModbusException::IllegalDataValue;
        return 0;
    case Kx20Regs::Baud:
        return inRange(int(Kx20::BaudRates.size()));
    case Kx20Regs::StopBits:
        return inRange(Kx20::StopCount);
    case Kx20Regs::Parity:
        return inRange(Kx20::ParityCount);
    case Kx20Regs::SensorType:
        return inRange(Kx20::SensorCount);
    case Kx20Regs::Offset1:
    case Kx20Regs::Offset2:
        return 0;
    case Kx20Regs::Restart:
        // The key must equal the configured restartKey.
        return value == m_config.restartKey ? quint8(0) : ModbusException::IllegalDataValue;
    case Kx20Regs::ResetLine:
        // Outside the window the register is not there at all; inside it the key must match.
        if (!resetWindowOpen(nowMs))
            return ModbusException::IllegalDataAddress;
        return value == m_config.resetKey ? quint8(0) : ModbusException::IllegalDataValue;
    default:
        // Readings, the random number, reserved words and unknown numbers.
        return ModbusException::IllegalDataAddress;
    }
}

// Only called after checkWrite has accepted the same register and value, so unknown registers are
// never reached with a change.
void Kx20Module::applyWrite(quint16 reg, quint16 value)
{
    switch (reg) {
    case Kx20Regs::StationAddress:
        m_config.address = value;
        break;
    case Kx20Regs::Baud:
        m_config.line.baudPos = value;
        break;
    case Kx20Regs::StopBits:
        m_config.line.stopPos = value;
        break;
    case Kx20Regs::Parity:
        m_config.line.parityPos = value;
        break;
    case Kx20Regs::SensorType:
        m_config.sensorPos = value;
        break;
    case Kx20Regs::Offset1:
        // The word is taken as signed: 0xFFF6 stores -10.
        m_config.channels[0].offsetTenths = qint16(value);
        break;
    case Kx20Regs::Offset2:
        m_config.channels[1].offsetTenths = qint16(value);
        break;
    case Kx20Regs::Restart:
        // Only flags the request; nothing here restarts the module.
        m_restartRequested = true;
        break;
    case Kx20Regs::ResetLine:
        // Factory address and default line go to m_config only, like any other write; they become
        // active at the next powerUp.
        m_config.address = Kx20::FactoryAddress;
        m_config.line = ModuleLine{};
        break;
    default:
        break;
    }
}
