// What the KX20 is, in one place for the window, kx20ctl and the simulator: its holding
// registers, the Modbus exception codes it answers with, and the facts of its firmware (the
// factory settings, the reset window, the sensor-error value, the addresses it takes).
#pragma once

#include "Kx20Lists.h"

#include <QtGlobal>

#include <chrono>

// The module's holding registers, numbered as on the wire.
namespace Kx20Regs {
constexpr quint16 StationAddress = 0x0001;
constexpr quint16 Baud = 0x0003; // position in Kx20::BaudRates
constexpr quint16 StopBits = 0x0008; // position of the stop-bit list
constexpr quint16 Parity = 0x0009; // position of the parity list
constexpr quint16 RandomId = 0x0021; // read only
constexpr quint16 Restart = 0x0025; // write only: the restart key
constexpr quint16 Temp1 = 0x0028; // signed tenths; SensorErrorTenths for a broken sensor
constexpr quint16 Temp2 = 0x0029;
constexpr quint16 SensorType = 0x00DC; // position of the sensor list
constexpr quint16 ResetLine = 0x0109; // write only: the reset key, within the reset window
constexpr quint16 Offset1 = 0x01F4; // signed tenths, no error value
constexpr quint16 Offset2 = 0x01F5;
} // namespace Kx20Regs

// The exception codes of Modbus: the second byte of an exception answer is the function with
// ModFrame::ExceptionBit set, the third one of these.
namespace ModbusException {
constexpr quint8 IllegalFunction = 0x01;
constexpr quint8 IllegalDataAddress = 0x02;
constexpr quint8 IllegalDataValue = 0x03;
constexpr quint8 ServerDeviceFailure = 0x04;
constexpr quint8 Acknowledge = 0x05;
constexpr quint8 ServerDeviceBusy = 0x06;
constexpr quint8 MemoryParityError = 0x08;
constexpr quint8 GatewayPathUnavailable = 0x0A;
constexpr quint8 GatewayTargetFailed = 0x0B;
} // namespace ModbusException

namespace Kx20 {

// After power-up the reset register is there this long; later a write to it is refused.
inline constexpr std::chrono::milliseconds ResetWindow{ 2000 };

// The line settings and station address at delivery and after a reset: 9600 8N1, station 1.
inline constexpr quint16 FactoryAddress = 1;
inline constexpr int FactoryParity = ParityNone;
inline constexpr int FactoryStop = StopOne;

// A temperature register holds this when its sensor is broken or missing; offsets have no such
// value (-2048 there is -204.8 degrees).
inline constexpr qint16 SensorErrorTenths = -2048;

// The offsets a channel takes, -12.8 to 12.7 degrees (the range the offset fields show), though
// the register would carry more.
inline constexpr qint16 OffsetMinTenths = -128;
inline constexpr qint16 OffsetMaxTenths = 127;

// The station addresses the module takes for itself (Modbus' unicast range); a request to 0
// reaches every module.
inline constexpr quint16 MinModuleAddress = 1;
inline constexpr quint16 MaxModuleAddress = 247;
inline constexpr quint16 BroadcastAddress = 0;
// What a request frame can carry: one byte for the station, one register for a new address.
inline constexpr int MaxStationAddress = 255;
inline constexpr int MaxNewAddress = 65535;

} // namespace Kx20
