#include "ModFrame.h"

#include <QStringList>

#include <cmath>
#include <utility>

namespace ModFrame {

void GetCRC(const QByteArray &Data, int Nums, quint8 &crcL, quint8 &crcH)
{
    // Modbus CRC-16: reflected polynomial A001, initial value FFFF, no final inversion,
    // computed bit by bit.
    const int count = qMin<qsizetype>(qMax(Nums, 0), Data.size());
    quint16 crc = 0xFFFF;
    for (int i = 0; i < count; ++i) {
        crc ^= static_cast<quint8>(Data.at(i));
        for (int bit = 0; bit < 8; ++bit) {
            if (crc & 1)
                crc = static_cast<quint16>((crc >> 1) ^ 0xA001);
            else
                crc = static_cast<quint16>(crc >> 1);
        }
    }
    crcL = static_cast<quint8>(crc & 0xFF);
    crcH = static_cast<quint8>(crc >> 8);
}

QByteArray WithCRC(QByteArray Frame)
{
    quint8 crcL = 0;
    quint8 crcH = 0;
    GetCRC(Frame, static_cast<int>(Frame.size()), crcL, crcH);
    Frame.append(static_cast<char>(crcL));
    Frame.append(static_cast<char>(crcH));
    return Frame;
}

bool CheckCRC(const QByteArray &Data, int Nums)
{
    if (Nums < 3 || Nums > Data.size())
        return false;
    quint8 crcL = 0;
    quint8 crcH = 0;
    GetCRC(Data, Nums - 2, crcL, crcH);
    // The low order byte of the CRC comes first on the line.
    return crcL == static_cast<quint8>(Data.at(Nums - 2))
        && crcH == static_cast<quint8>(Data.at(Nums - 1));
}

QString GetHEXString(const QByteArray &bData)
{
    static const char digits[] = "0123456789ABCDEF";
    if (bData.isEmpty())
        return QString();
    QString text;
    text.reserve(bData.size() * 3 - 1);
    for (qsizetype i = 0; i < bData.size(); ++i) {
        const auto b = static_cast<quint8>(bData.at(i));
        if (i > 0)
            text += QLatin1Char(' ');
        text += QLatin1Char(digits[b >> 4]);
        text += QLatin1Char(digits[b & 0x0F]);
    }
    return text;
}

static int hexDigitValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

std::optional<QByteArray> GetByteArrForHexString(const QString &inHexString,
                                                 const QString &Delimiter)
{
    if (Delimiter.isEmpty())
        return std::nullopt;
    // Only U+0020 is trimmed: a tab or line break is not part of the format.
    qsizetype first = 0;
    qsizetype last = inHexString.size();
    while (first < last && inHexString.at(first) == QLatin1Char(' '))
        ++first;
    while (last > first && inHexString.at(last - 1) == QLatin1Char(' '))
        --last;
    if (first == last)
        return std::nullopt;

    const QStringList pieces
        = inHexString.mid(first, last - first).split(Delimiter, Qt::KeepEmptyParts);
    QByteArray bytes;
    bytes.reserve(pieces.size());
    for (const QString &piece : pieces) {
        if (piece.isEmpty())
            return std::nullopt;
        int value = 0;
        for (QChar c : piece) {
            const int digit = hexDigitValue(c);
            if (digit < 0)
                return std::nullopt;
            value = value * 16 + digit;
            if (value > 0xFF) // leading zeros are fine, a value above FF is not
                return std::nullopt;
        }
        bytes.append(static_cast<char>(value));
    }
    return bytes;
}

void byte_to_Integer(float &Nums, quint8 a, quint8 B)
{
    int v = a * 256 + B;
    if (v > 32767)
        v -= 65536;
    Nums = static_cast<float>(v);
}

QString HexByte(double n)
{
    // std::nearbyint rounds half to even under the default rounding mode.
    // The low 8 bits of the two's complement equal the remainder modulo 256 taken upwards; fmod
    // keeps this defined for any double, however large.
    const double rounded = std::nearbyint(n);
    double rest = std::isfinite(rounded) ? std::fmod(rounded, 256.0) : 0.0;
    if (rest < 0)
        rest += 256.0;
    const auto low = static_cast<unsigned>(rest);
    return QStringLiteral("%1").arg(low, 2, 16, QLatin1Char('0')).toUpper();
}

std::optional<QByteArray> BuildFrame(const QString &inHexString)
{
    auto bytes = GetByteArrForHexString(inHexString, QStringLiteral(" "));
    if (!bytes)
        return std::nullopt;
    return WithCRC(std::move(*bytes));
}

} // namespace ModFrame
