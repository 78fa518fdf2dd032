#include "Kx20Protocol.h"

#include "Kx20Registers.h"
#include "Kx20Texts.h"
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
    quint8 function;
    quint16 reg; // the first register
    quint16 count; // registers read, or written by WriteMultiple; 0 for a single write
    ValueKind value;
    int pendingCode;
};

using namespace ModFrame;
namespace R = Kx20Regs;

// In the order of Command.
constexpr std::array<CommandInfo, 22> commandTable{ {
    { ReadHolding, R::Temp1, 1, ValueKind::None, 2 }, // ReadTemp1
    { ReadHolding, R::Temp2, 1, ValueKind::None, 3 }, // ReadTemp2
    { ReadHolding, R::Temp1, 2, ValueKind::None, 6 }, // ReadTempAll
    { ReadHolding, R::Offset1, 1, ValueKind::None, 31 }, // ReadOffset1
    { ReadHolding, R::Offset2, 1, ValueKind::None, 32 }, // ReadOffset2
    { ReadHolding, R::Offset1, 2, ValueKind::None, 35 }, // ReadOffsetAll
    { WriteSingle, R::Offset1, 0, ValueKind::Offset1, 0 }, // WriteOffset1
    { WriteSingle, R::Offset2, 0, ValueKind::Offset2, 0 }, // WriteOffset2
    { WriteMultiple, R::Offset1, 2, ValueKind::BothOffsets, 0 }, // WriteOffsetAll
    { ReadHolding, R::StationAddress, 1, ValueKind::None, 9 }, // ReadStationAddr
    { WriteSingle, R::StationAddress, 0, ValueKind::NewAddress, 0 }, // WriteStationAddr
    { ReadHolding, R::Baud, 1, ValueKind::None, 10 }, // ReadBaud
    { WriteSingle, R::Baud, 0, ValueKind::Position, 0 }, // WriteBaud
    { ReadHolding, R::Parity, 1, ValueKind::None, 51 }, // ReadParity
    { WriteSingle, R::Parity, 0, ValueKind::Position, 0 }, // WriteParity
    { ReadHolding, R::StopBits, 1, ValueKind::None, 50 }, // ReadStopBits
    { WriteSingle, R::StopBits, 0, ValueKind::Position, 0 }, // WriteStopBits
    { ReadHolding, R::SensorType, 1, ValueKind::None, 20 }, // ReadSensorType
    { WriteSingle, R::SensorType, 0, ValueKind::Position, 0 }, // WriteSensorType
    { ReadHolding, R::RandomId, 1, ValueKind::None, 11 }, // ReadRandomId
    { WriteSingle, R::Restart, 0, ValueKind::RestartKey, 0 }, // RestartModule
    { WriteSingle, R::ResetLine, 0, ValueKind::ResetKey, 7 }, // ResetLineSettings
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

// value x scale rounded half to even, if it lies in lo..hi.
std::optional<int> Rounded(double value, double scale, int lo, int hi)
{
    const double rounded = std::nearbyint(value * scale); // default mode: ties to even
    if (!(rounded >= lo && rounded <= hi))
        return std::nullopt;
    return static_cast<int>(rounded);
}

std::optional<int> ParseRounded(const QString &text, double scale, int lo, int hi)
{
    const std::optional<double> value = ParseDecimal(text);
    if (!value)
        return std::nullopt;
    return Rounded(*value, scale, lo, hi);
}

// Where the low byte of the first register stands in a command's hex text: "01 03 00 dc".
constexpr qsizetype RegisterLowTokenAt = 9;

void AppendWord(QByteArray &bytes, quint16 word)
{
    bytes.append(static_cast<char>(word >> 8));
    bytes.append(static_cast<char>(word & 0xFF));
}

// The request without its CRC, as bytes.
QByteArray RequestBytes(Command cmd, quint8 stationAddr, const CommandValue &value,
                        const CommandKeys &keys)
{
    const CommandInfo &info = Info(cmd);
    QByteArray bytes;
    bytes.append(static_cast<char>(stationAddr));
    bytes.append(static_cast<char>(info.function));
    AppendWord(bytes, info.reg);
    if (info.function == ReadHolding) {
        AppendWord(bytes, info.count);
        return bytes;
    }
    if (info.function == WriteMultiple) {
        AppendWord(bytes, info.count);
        bytes.append(static_cast<char>(info.count * 2));
    }
    switch (info.value) {
    case ValueKind::None:
        break;
    case ValueKind::Position:
        AppendWord(bytes, value.position);
        break;
    case ValueKind::NewAddress:
        AppendWord(bytes, value.newAddress);
        break;
    case ValueKind::Offset1:
        AppendWord(bytes, static_cast<quint16>(value.offset1));
        break;
    case ValueKind::Offset2:
        AppendWord(bytes, static_cast<quint16>(value.offset2));
        break;
    case ValueKind::BothOffsets:
        AppendWord(bytes, static_cast<quint16>(value.offset1));
        AppendWord(bytes, static_cast<quint16>(value.offset2));
        break;
    case ValueKind::RestartKey:
        AppendWord(bytes, keys.restart);
        break;
    case ValueKind::ResetKey:
        AppendWord(bytes, keys.reset);
        break;
    }
    return bytes;
}

} // namespace

int PendingCode(Command cmd)
{
    return Code(cmd);
}

std::optional<qint16> TenthsOf(double degrees)
{
    const auto value = Rounded(degrees, 10.0, -32768, 32767);
    if (!value)
        return std::nullopt;
    return static_cast<qint16>(*value);
}

std::optional<quint8> ParseStationAddress(const QString &text)
{
    const auto value = ParseRounded(text, 1.0, 0, MaxStationAddress);
    if (!value)
        return std::nullopt;
    return static_cast<quint8>(*value);
}

std::optional<quint16> ParseNewAddress(const QString &text)
{
    const auto value = ParseRounded(text, 1.0, 0, MaxNewAddress);
    if (!value)
        return std::nullopt;
    return static_cast<quint16>(*value);
}

std::optional<qint16> ParseOffsetCode(const QString &text)
{
    const std::optional<double> value = ParseDecimal(text);
    return value ? TenthsOf(*value) : std::nullopt;
}

QByteArray RequestFrame(Command cmd, quint8 stationAddr, const CommandValue &value,
                        const CommandKeys &keys)
{
    return WithCRC(RequestBytes(cmd, stationAddr, value, keys));
}

QString CommandText(Command cmd, quint8 stationAddr, const CommandValue &value,
                    const CommandKeys &keys)
{
    QString text = GetHEXString(RequestBytes(cmd, stationAddr, value, keys));
    // The sensor register's commands have always been written "00 dc"; the parser takes either.
    if (Info(cmd).reg == Kx20Regs::SensorType)
        text.replace(RegisterLowTokenAt, 2, QStringLiteral("dc"));
    return text;
}

BuiltCommand BuildCommand(Command cmd, const CommandInputs &inputs, const CommandKeys &keys)
{
    const auto refused = [](InputFault fault) {
        return BuiltCommand{ QString(), fault, QByteArray() };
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
    return { CommandText(cmd, *station, value, keys), std::nullopt,
             RequestFrame(cmd, *station, value, keys) };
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

QString OutputText(const Output &output)
{
    switch (output.target) {
    case Target::Temp1:
    case Target::Temp2:
        return output.sensorFault ? Kx20Texts::SensorFault : TenthText(output.value);
    case Target::Offset1:
    case Target::Offset2:
        return TenthText(output.value);
    case Target::StationAddress:
    case Target::RandomId:
        return QString::number(output.value);
    default:
        return QString();
    }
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
    if (has(1) && (at(1) & ModFrame::ExceptionBit))
        return outputs;

    // Temperatures and offsets: signed tenths in bytes i (high) and i + 1.
    const auto tenthsStep = [&](qsizetype i, Target target, bool hasErrorMarker) {
        if (!has(i + 1))
            return;
        ModFrame::byte_to_Integer(LastValue, at(i), at(i + 1));
        Output out{ target, QString(), -1, static_cast<int>(LastValue) };
        out.sensorFault = hasErrorMarker && out.value == SensorErrorTenths;
        out.text = OutputText(out);
        outputs.append(out);
    };
    // The first register as an unsigned number.
    const auto unsignedStep = [&](Target target) {
        if (!has(4))
            return;
        Output out{ target, QString(), -1, at(3) * 256 + at(4) };
        out.text = OutputText(out);
        outputs.append(out);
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
