#include "Kx20Protocol.h"

#include "ModFrame.h"

#include <QLocale>
#include <QRegularExpression>

#include <array>
#include <cmath>
#include <cstddef>

namespace Kx20 {

namespace {

// What follows a command's template.
enum class ValueKind {
    None,
    Position, // one byte; the template supplies the high byte 00
    NewAddress, // high byte, low byte
    Offset1, // offset code of channel 1, high byte first
    Offset2, // offset code of channel 2
    BothOffsets, // channel 1 code, then channel 2 code
    RestartKey, // restart key, high byte first
    ResetKey, // reset key, high byte first
};

struct CommandInfo
{
    const char *templ; // follows the station address byte; begins with a space
    ValueKind value;
    int pendingCode;
};

// In the order of Command. The sensor-type register is written "dc": the parser takes either case.
constexpr std::array<CommandInfo, 22> commandTable{ {
    { " 03 00 28 00 01", ValueKind::None, 2 }, // ReadTemp1
    { " 03 00 29 00 01", ValueKind::None, 3 }, // ReadTemp2
    { " 03 00 28 00 02", ValueKind::None, 6 }, // ReadTempAll
    { " 03 01 F4 00 01", ValueKind::None, 31 }, // ReadOffset1
    { " 03 01 F5 00 01", ValueKind::None, 32 }, // ReadOffset2
    { " 03 01 F4 00 02", ValueKind::None, 35 }, // ReadOffsetAll
    { " 06 01 F4 ", ValueKind::Offset1, 0 }, // WriteOffset1
    { " 06 01 F5 ", ValueKind::Offset2, 0 }, // WriteOffset2
    { " 10 01 F4 00 02 04 ", ValueKind::BothOffsets, 0 }, // WriteOffsetAll
    { " 03 00 01 00 01", ValueKind::None, 9 }, // ReadStationAddr
    { " 06 00 01 ", ValueKind::NewAddress, 0 }, // WriteStationAddr
    { " 03 00 03 00 01", ValueKind::None, 10 }, // ReadBaud
    { " 06 00 03 00 ", ValueKind::Position, 0 }, // WriteBaud
    { " 03 00 09 00 01", ValueKind::None, 51 }, // ReadParity
    { " 06 00 09 00 ", ValueKind::Position, 0 }, // WriteParity
    { " 03 00 08 00 01", ValueKind::None, 50 }, // ReadStopBits
    { " 06 00 08 00 ", ValueKind::Position, 0 }, // WriteStopBits
    { " 03 00 dc 00 01", ValueKind::None, 20 }, // ReadSensorType
    { " 06 00 dc 00 ", ValueKind::Position, 0 }, // WriteSensorType
    { " 03 00 21 00 01", ValueKind::None, 11 }, // ReadRandomId
    { " 06 00 25 ", ValueKind::RestartKey, 0 }, // RestartModule
    { " 06 01 09 ", ValueKind::ResetKey, 7 }, // ResetLineSettings
} };
static_assert(commandTable.size() == static_cast<std::size_t>(Command::ResetLineSettings) + 1,
              "one table row per command");

constexpr const CommandInfo &Info(Command cmd)
{
    return commandTable[static_cast<std::size_t>(cmd)];
}

constexpr int Code(Command cmd)
{
    return Info(cmd).pendingCode;
}

constexpr int SensorErrorTenths = -2048;

// The operator's text as a finite number, or nothing. The pattern keeps out everything that is
// not plain decimal notation before the locale-independent conversion sees it.
std::optional<double> ParseDecimal(const QString &text)
{
    static const QRegularExpression decimal(
        QStringLiteral("^[+-]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)$"));
    const QString trimmed = text.trimmed();
    if (!decimal.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(trimmed, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// text x scale rounded half to even, if it lies in lo..hi.
std::optional<int> ParseRounded(const QString &text, double scale, int lo, int hi)
{
    const std::optional<double> value = ParseDecimal(text);
    if (!value)
        return std::nullopt;
    const double rounded = std::nearbyint(*value * scale); // default mode: ties to even
    if (!(rounded >= lo && rounded <= hi))
        return std::nullopt;
    return static_cast<int>(rounded);
}

// A 16-bit register value as two tokens, high byte first.
QString WordTokens(quint16 word)
{
    return ModFrame::HexByte(word >> 8) + QLatin1Char(' ') + ModFrame::HexByte(word & 0xFF);
}

} // namespace

int PendingCode(Command cmd)
{
    return Code(cmd);
}

std::optional<quint8> ParseStationAddress(const QString &text)
{
    const auto value = ParseRounded(text, 1.0, 0, 255);
    if (!value)
        return std::nullopt;
    return static_cast<quint8>(*value);
}

std::optional<quint16> ParseNewAddress(const QString &text)
{
    const auto value = ParseRounded(text, 1.0, 0, 65535);
    if (!value)
        return std::nullopt;
    return static_cast<quint16>(*value);
}

std::optional<qint16> ParseOffsetCode(const QString &text)
{
    const auto value = ParseRounded(text, 10.0, -32768, 32767);
    if (!value)
        return std::nullopt;
    return static_cast<qint16>(*value);
}

QString CommandText(Command cmd, quint8 stationAddr, const CommandValue &value,
                    const CommandKeys &keys)
{
    const CommandInfo &info = Info(cmd);
    QString text = ModFrame::HexByte(stationAddr) + QLatin1String(info.templ);
    switch (info.value) {
    case ValueKind::None:
        break;
    case ValueKind::Position:
        text += ModFrame::HexByte(value.position);
        break;
    case ValueKind::NewAddress:
        text += WordTokens(value.newAddress);
        break;
    case ValueKind::Offset1:
        text += WordTokens(static_cast<quint16>(value.offset1));
        break;
    case ValueKind::Offset2:
        text += WordTokens(static_cast<quint16>(value.offset2));
        break;
    case ValueKind::BothOffsets:
        text += WordTokens(static_cast<quint16>(value.offset1)) + QLatin1Char(' ')
            + WordTokens(static_cast<quint16>(value.offset2));
        break;
    case ValueKind::RestartKey:
        text += WordTokens(keys.restart);
        break;
    case ValueKind::ResetKey:
        text += WordTokens(keys.reset);
        break;
    }
    return text;
}

BuiltCommand BuildCommand(Command cmd, const CommandInputs &inputs, const CommandKeys &keys)
{
    const auto refused = [](InputFault fault) {
        return BuiltCommand{ QString(), fault };
    };

    const std::optional<quint8> station = ParseStationAddress(inputs.stationAddress);
    if (!station)
        return refused(InputFault::StationAddress);

    CommandValue value;
    const ValueKind kind = Info(cmd).value;
    if (kind == ValueKind::Position) {
        if (inputs.position < 0 || inputs.position > 0xFF)
            return refused(InputFault::Selection);
        value.position = static_cast<quint8>(inputs.position);
    }
    if (kind == ValueKind::NewAddress) {
        const std::optional<quint16> address = ParseNewAddress(inputs.newAddress);
        if (!address)
            return refused(InputFault::NewAddress);
        value.newAddress = *address;
    }
    if (kind == ValueKind::Offset1 || kind == ValueKind::BothOffsets) {
        const std::optional<qint16> code = ParseOffsetCode(inputs.offset1);
        if (!code)
            return refused(InputFault::Offset1);
        value.offset1 = *code;
    }
    if (kind == ValueKind::Offset2 || kind == ValueKind::BothOffsets) {
        const std::optional<qint16> code = ParseOffsetCode(inputs.offset2);
        if (!code)
            return refused(InputFault::Offset2);
        value.offset2 = *code;
    }
    return { CommandText(cmd, *station, value, keys), std::nullopt };
}

QString TenthText(int tenths)
{
    const qint64 magnitude = qAbs(static_cast<qint64>(tenths));
    QString text = QString::number(magnitude / 10);
    if (magnitude % 10 != 0)
        text += QLatin1Char('.') + QString::number(magnitude % 10);
    if (tenths < 0)
        text.prepend(QLatin1Char('-'));
    return text;
}

QList<Output> DecodeReply(const QByteArray &RxFrame, int PendingCmd, float &LastValue,
                          quint16 ResetKey)
{
    // The two CRC bytes close the frame and never carry a register value.
    const qsizetype dataSize = qMax<qsizetype>(RxFrame.size() - 2, 0);
    const auto has = [dataSize](qsizetype i) {
        return i < dataSize;
    };
    const auto at = [&RxFrame](qsizetype i) {
        return static_cast<quint8>(RxFrame.at(i));
    };

    QList<Output> outputs;
    // An exception reply holds an exception code, not register values.
    if (has(1) && (at(1) & 0x80))
        return outputs;

    // Temperatures and offsets: signed tenths in bytes i (high) and i + 1.
    const auto tenthsStep = [&](qsizetype i, Target target, bool hasErrorMarker) {
        if (!has(i + 1))
            return;
        ModFrame::byte_to_Integer(LastValue, at(i), at(i + 1));
        const int tenths = static_cast<int>(LastValue);
        outputs.append({ target,
                         hasErrorMarker && tenths == SensorErrorTenths ? QStringLiteral("错误")
                                                                       : TenthText(tenths) });
    };
    // The first register as an unsigned number.
    const auto unsignedStep = [&](Target target) {
        if (has(4))
            outputs.append({ target, QString::number(at(3) * 256 + at(4)) });
    };
    // A list position carried in the low byte of the first register.
    const auto lowBytePositionStep = [&](Target target) {
        if (has(4))
            outputs.append({ target, QString(), at(4) });
    };

    switch (PendingCmd) {
    case Code(Command::ReadTemp1):
        tenthsStep(3, Target::Temp1, true);
        break;
    case Code(Command::ReadTemp2):
        tenthsStep(3, Target::Temp2, true);
        break;
    case Code(Command::ReadTempAll):
        tenthsStep(3, Target::Temp1, true);
        tenthsStep(5, Target::Temp2, true);
        break;
    case Code(Command::ReadOffset1):
        tenthsStep(3, Target::Offset1, false);
        break;
    case Code(Command::ReadOffset2):
        tenthsStep(3, Target::Offset2, false);
        break;
    case Code(Command::ReadOffsetAll):
        tenthsStep(3, Target::Offset1, false);
        tenthsStep(5, Target::Offset2, false);
        break;
    case Code(Command::ReadStationAddr):
        unsignedStep(Target::StationAddress);
        break;
    case Code(Command::ReadRandomId):
        unsignedStep(Target::RandomId);
        break;
    case Code(Command::ReadBaud):
        lowBytePositionStep(Target::BaudPosition);
        break;
    case Code(Command::ReadParity):
        lowBytePositionStep(Target::ParityPosition);
        break;
    case Code(Command::ReadStopBits):
        lowBytePositionStep(Target::StopBitsPosition);
        break;
    case Code(Command::ReadSensorType):
        // Unlike the other lists, the sensor position takes the whole register.
        if (has(4))
            outputs.append({ Target::SensorPosition, QString(), at(3) * 256 + at(4) });
        break;
    case Code(Command::ResetLineSettings):
        // The module echoes the written register and value; the value must be the reset key.
        if (has(5) && at(4) == (ResetKey >> 8) && at(5) == (ResetKey & 0xFF))
            outputs.append({ Target::ResetConfirmed, QString() });
        break;
    default: // 0 (writes, restart, start-up) and -1 (search): nothing to decode
        break;
    }
    return outputs;
}

std::optional<quint16> ParseKey(const QString &text)
{
    const QString trimmed = text.trimmed();
    const bool hex = trimmed.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    const QString digits = hex ? trimmed.mid(2) : trimmed;
    // toUInt also takes a sign and blanks; a key has neither.
    for (const QChar c : digits) {
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const bool letter = (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
            || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!digit && !(hex && letter))
            return std::nullopt;
    }
    bool ok = false;
    const uint value = digits.toUInt(&ok, hex ? 16 : 10);
    if (!ok || value > 0xFFFF)
        return std::nullopt;
    return static_cast<quint16>(value);
}

CommandKeys ReadKeys(const QSettings &settings)
{
    const auto key = [&settings](const char *name, quint16 fallback) {
        return ParseKey(settings.value(QLatin1String(name)).toString()).value_or(fallback);
    };
    return { key("Keys/RestartKey", Kx20Keys::DefaultRestartKey),
             key("Keys/ResetKey", Kx20Keys::DefaultResetKey) };
}

} // namespace Kx20
