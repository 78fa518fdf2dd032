// Frame codec of the link layer: hex command text, Modbus CRC-16, hex display text and the
// signed 16-bit values that replies carry. Stateless free functions.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace ModFrame {

// The Modbus functions the module speaks, the bit that marks an exception answer, and the most
// registers one read may ask for (its answer then fills a 256-byte frame).
constexpr quint8 ReadHolding = 0x03;
constexpr quint8 WriteSingle = 0x06;
constexpr quint8 WriteMultiple = 0x10;
constexpr quint8 ExceptionBit = 0x80;
constexpr int MaxReadRegisters = 125;
// The longest frame Modbus-RTU allows: no request or answer is longer on the line.
constexpr int MaxFrameBytes = 256;

// CRC of the first Nums bytes of Data (never more than Data holds). crcL is the low byte, sent
// first on the line; Nums <= 0 covers nothing and gives FF FF.
void GetCRC(const QByteArray &Data, int Nums, quint8 &crcL, quint8 &crcH);

// Frame followed by the CRC of all its bytes, low byte first: the one place where a frame is
// completed for the line. An empty frame gets FF FF.
QByteArray WithCRC(QByteArray Frame);

// True when the last two of the first Nums bytes are the CRC of the bytes before them, low byte
// first. Fewer than 3 bytes can never be checked and answer false.
bool CheckCRC(const QByteArray &Data, int Nums);

// Two upper-case hex digits per byte, single spaces between them; empty for empty input.
QString GetHEXString(const QByteArray &bData);

// Parses "01 03 00 28 00 01" (tokens of one or more hex digits, 00 to FF, separated by exactly
// one Delimiter; blanks around the whole text are ignored). A text that breaks the format gives
// no bytes at all rather than a partial frame.
std::optional<QByteArray> GetByteArrForHexString(const QString &inHexString,
                                                 const QString &Delimiter);

// The signed 16-bit value whose high byte is a and low byte is B.
void byte_to_Integer(float &Nums, quint8 a, quint8 B);

// The two upper-case hex digits of the low 8 bits of n; a fractional n is first rounded to the
// nearest whole number, a tie going to the even neighbour (2.5 -> 02, 3.5 -> 04).
QString HexByte(double n);

// Convenience for building a complete request: the parsed text followed by its CRC, low byte
// first. Empty optional when the text cannot be parsed.
std::optional<QByteArray> BuildFrame(const QString &inHexString);

} // namespace ModFrame
