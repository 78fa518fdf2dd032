// The KX20 register commands and the decoding of their replies. Pure functions without widgets or
// settings: the window passes in the field texts and the configured keys, and maps the decoded
// outputs to its fields.
#pragma once

#include "Kx20Keys.h"
#include "Kx20Registers.h"

#include <QByteArray>
#include <QList>
#include <QSettings>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <optional>

namespace Kx20 {

// How long a module is allowed to keep the line silent after a request has left it before its
// answer begins: the margin for a slow module, well above the tens of milliseconds a transmitter
// takes. A search waits as long for its probe's answer unless told otherwise, and the window's
// request path as long beyond a request's round trip before it counts the request unanswered, so
// that a module the search finds is not lost by the commands after it.
inline constexpr std::chrono::milliseconds TurnaroundAllowance{ 250 };

// One entry per button that talks to the module.
enum class Command {
    ReadTemp1,
    ReadTemp2,
    ReadTempAll,
    ReadOffset1,
    ReadOffset2,
    ReadOffsetAll,
    WriteOffset1,
    WriteOffset2,
    WriteOffsetAll,
    ReadStationAddr,
    WriteStationAddr,
    ReadBaud,
    WriteBaud,
    ReadParity,
    WriteParity,
    ReadStopBits,
    WriteStopBits,
    ReadSensorType,
    WriteSensorType,
    ReadRandomId,
    RestartModule,
    ResetLineSettings,
};

// The code stored in PendingCmd before the command is sent: it names the reply decoding. 0 means
// the reply is only shown in the traffic monitor.
int PendingCode(Command cmd);

// The two keys the firmware requires before it restarts or resets. The defaults are the built-in
// ones; the caller overrides them with the configured values.
struct CommandKeys
{
    quint16 restart = Kx20Keys::DefaultRestartKey;
    quint16 reset = Kx20Keys::DefaultResetKey;
};

// A key as a technician writes it in the settings: "0x55AA" or decimal, 0 to 65535.
std::optional<quint16> ParseKey(const QString &text);
// The keys of the settings (Keys/RestartKey, Keys/ResetKey); one that is missing or not a key
// falls back to its default.
CommandKeys ReadKeys(const QSettings &settings);

// Operator input read as numbers. Accepted: optional blanks around the text, an optional sign,
// decimal digits with an optional fractional part after a "." (so "+1.5", "-.5" and "7." are
// numbers). Not numbers: empty or blank text (a read leaves " " in its field), "," as separator,
// exponents ("1e1"), hex ("0x10"), inf and nan. Rounding goes to the nearest whole number, an exact
// half to the even neighbour. A value the frame cannot carry as it is gives no number at all, so
// that nothing is ever sent to a different station or with a wrapped value.

// Station address (Slaveaddr): 0 to 255, the one byte a frame has for it.
std::optional<quint8> ParseStationAddress(const QString &text);
// New station address to write (fhGPRSaddr): 0 to 65535, one register.
std::optional<quint16> ParseNewAddress(const QString &text);
// Offset in degrees (just1, just2), carried as tenths in a signed register: the text times 10 in
// double precision, rounded, -32768 to 32767.
std::optional<qint16> ParseOffsetCode(const QString &text);
// Degrees as the tenths a register carries, by the rounding above: the one rule of every program
// (the window, kx20ctl and the simulator's options); none outside -32768 to 32767 tenths.
std::optional<qint16> TenthsOf(double degrees);

// Already validated values of the writes; each command takes only the members it needs.
struct CommandValue
{
    quint8 position = 0; // WriteBaud, WriteParity, WriteStopBits, WriteSensorType
    quint16 newAddress = 0; // WriteStationAddr
    qint16 offset1 = 0; // WriteOffset1 and channel 1 of WriteOffsetAll, in tenths
    qint16 offset2 = 0; // WriteOffset2 and channel 2 of WriteOffsetAll, in tenths
};

// The request ready for the line, CRC included: the one builder of every command's frame.
QByteArray RequestFrame(Command cmd, quint8 stationAddr, const CommandValue &value,
                        const CommandKeys &keys);

// The hex command text (without CRC) of the same bytes, e.g. "01 03 00 28 00 01" for ReadTemp1 at
// station 1.
QString CommandText(Command cmd, quint8 stationAddr, const CommandValue &value,
                    const CommandKeys &keys);

// The input that kept a command from being built.
enum class InputFault {
    StationAddress, // Slaveaddr is not a number from 0 to 255
    NewAddress, // fhGPRSaddr is not a number from 0 to 65535
    Offset1, // just1 is not a number from -3276.8 to 3276.7
    Offset2, // just2 is not a number from -3276.8 to 3276.7
    Selection, // a list write without a selected position
};

// The window's raw inputs at the moment of the press.
struct CommandInputs
{
    QString stationAddress; // Slaveaddr
    QString newAddress; // fhGPRSaddr
    QString offset1; // just1
    QString offset2; // just2
    int position = -1; // position selected in the command's list, -1 for none
};

struct BuiltCommand
{
    QString text; // empty when fault is set
    std::optional<InputFault> fault; // the first input, in the order above, that was refused
    QByteArray frame; // the complete request with its CRC; empty when fault is set
};

// Reads the inputs the command needs (the station address first, then its value fields; other
// fields are not looked at) and builds the command text, or names the input that was refused.
BuiltCommand BuildCommand(Command cmd, const CommandInputs &inputs, const CommandKeys &keys);

// Where a decoded value goes.
enum class Target {
    Temp1,
    Temp2,
    Offset1,
    Offset2,
    StationAddress,
    RandomId,
    BaudPosition,
    ParityPosition,
    StopBitsPosition,
    SensorPosition,
    ResetConfirmed,
};

struct Output
{
    Target target;
    QString
        text; // OutputText of the value: Temp1, Temp2, Offset1, Offset2, StationAddress, RandomId
    int position = -1; // the four list positions, 0 to 65535 (may lie beyond the list)
    // Temperatures and offsets in signed tenths; the station address and the random number as
    // the unsigned register.
    int value = 0;
    bool sensorFault = false; // a temperature register held SensorErrorTenths
};

// The display text of a decoded value: "23.5", "错误" for a sensor fault, "17"; empty for the
// list positions and the reset confirmation.
QString OutputText(const Output &output);

// Tenths of a degree as text: at most one fractional digit, no trailing zero or point.
// 235 -> "23.5", 230 -> "23", -15 -> "-1.5", 5 -> "0.5", 0 -> "0".
QString TenthText(int tenths);

// Decodes an accepted reply (CRC already checked; its last two bytes are the CRC) under the code
// in PendingCmd. Each step reads fixed register bytes from the data in front of the CRC; a step
// whose bytes are not there gives no output and the next step still runs. An exception reply
// (function code with its top bit set) carries no register values and gives no outputs. LastValue
// receives every temperature or offset decoded. The reset is confirmed when the module echoes
// ResetKey in bytes 4 and 5.
QList<Output> DecodeReply(const QByteArray &RxFrame, int PendingCmd, float &LastValue,
                          quint16 ResetKey);

} // namespace Kx20
