/*
 * Checks the Modbus frame helpers against fixed byte tables: the CRC over the first Nums bytes, a
 * frame completed with its CRC, the check of a received frame, the hex text that is shown and
 * typed, and the conversion of register bytes and numbers. Each slot pairs a _data table with a
 * body that fetches one row and compares. Several bodies cross-check two helpers, such as a
 * displayed text parsing back to the same bytes, or BuildFrame agreeing with WithCRC. No state is
 * shared between slots, so they can run in any order.
 */
#include "ModFrame.h"

#include <QtTest>

using namespace ModFrame;

// Drops every blank before decoding, so a table row can be written as spaced pairs: "84 18"
// becomes the two bytes 0x84 and 0x18.
static QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

class TestModFrame : public QObject
{
    Q_OBJECT
private slots:
    void crc_data();
    void crc();
    void crcIntoElementsBehindCoveredRange();
    void withCrc_data();
    void withCrc();
    void checkCrc_data();
    void checkCrc();
    void hexString_data();
    void hexString();
    void parse_data();
    void parse();
    void parseRefuses_data();
    void parseRefuses();
    void signedValue_data();
    void signedValue();
    void hexByte_data();
    void hexByte();
};

void TestModFrame::crc_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("nums");
    // The expected CRC is held low byte first, the order a frame carries it.
    QTest::addColumn<QByteArray>("crc");
    QTest::newRow("probe 00 03 00 00 00 05") << hex("00 03 00 00 00 05") << 6 << hex("84 18");
    QTest::newRow("01 03 00 28 00 01") << hex("01 03 00 28 00 01") << 6 << hex("04 02");
    QTest::newRow("01 06 00 03 00 05") << hex("01 06 00 03 00 05") << 6 << hex("B9 C9");
    QTest::newRow("01 03 02 00 EB") << hex("01 03 02 00 EB") << 5 << hex("F8 0B");
    QTest::newRow("01") << hex("01") << 1 << hex("7E 80");
    // The well-known check value 4B37 appears here as 37 4B because the low byte comes first.
    QTest::newRow("ASCII 123456789 (check value 4B37)")
        << QByteArray("123456789") << 9 << hex("37 4B");
    // A Nums of zero or below reads no byte, so the result is what the CRC of nothing gives, FF
    // FF.
    QTest::newRow("Nums 0") << hex("01 02") << 0 << hex("FF FF");
    QTest::newRow("Nums negative") << hex("01 02") << -3 << hex("FF FF");
    QTest::newRow("only the first Nums bytes")
        << hex("01 03 00 28 00 01 AA BB") << 6 << hex("04 02");
    // Only the one byte present is read, so the result matches the "01" row, 7E 80.
    QTest::newRow("Nums beyond the data reads nothing more") << hex("01") << 5 << hex("7E 80");
}

void TestModFrame::crc()
{
    QFETCH(QByteArray, data);
    QFETCH(int, nums);
    QFETCH(QByteArray, crc);
    // Both outputs start at zero, so a row can pass only if GetCRC writes lo and hi itself.
    quint8 lo = 0;
    quint8 hi = 0;
    GetCRC(data, nums, lo, hi);
    // The result is assembled low then high and compared as spaced hex, so a failure prints
    // readable bytes.
    const QByteArray got = QByteArray(1, char(lo)) + char(hi);
    QCOMPARE(got.toHex(' '), crc.toHex(' '));
}

void TestModFrame::crcIntoElementsBehindCoveredRange()
{
    // The request path lengthens the parsed bytes by two and lets the CRC land there.
    QByteArray frame = hex("01 03 00 28 00 01 00 00");
    quint8 lo = 0;
    quint8 hi = 0;
    // The two trailing zero bytes lie beyond Nums 6, so GetCRC ignores them and they can receive
    // the CRC: 04 02, as in the crc table.
    GetCRC(frame, 6, lo, hi);
    frame[6] = char(lo);
    frame[7] = char(hi);
    QCOMPARE(frame, hex("01 03 00 28 00 01 04 02"));
    QCOMPARE(BuildFrame(QStringLiteral("01 03 00 28 00 01")).value(), frame);
    // The double blank leaves an empty token between the two blanks, so BuildFrame returns no
    // value rather than a shorter frame.
    QVERIFY(!BuildFrame(QStringLiteral("01  03")).has_value());
}

void TestModFrame::withCrc_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("whole");
    // With no bytes to cover, the whole result is the CRC of nothing.
    QTest::newRow("empty frame gets FF FF") << QByteArray() << hex("FF FF");
    QTest::newRow("one byte") << hex("01") << hex("01 7E 80");
    QTest::newRow("probe") << hex("00 03 00 00 00 05") << hex("00 03 00 00 00 05 84 18");
    QTest::newRow("read request") << hex("01 03 00 28 00 01") << hex("01 03 00 28 00 01 04 02");
    QTest::newRow("write request") << hex("01 06 00 03 00 05") << hex("01 06 00 03 00 05 B9 C9");
    QTest::newRow("reply with a byte above 7F")
        << hex("01 03 02 00 EB") << hex("01 03 02 00 EB F8 0B");
    QTest::newRow("exception reply") << hex("01 86 02") << hex("01 86 02 C3 A1");
    QTest::newRow("ASCII 123456789 (check value 4B37)")
        << QByteArray("123456789") << QByteArray("123456789") + hex("37 4B");
}

void TestModFrame::withCrc()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, whole);
    const QByteArray got = WithCRC(frame);
    QCOMPARE(got.toHex(' '), whole.toHex(' '));
    // The empty frame's result, FF FF alone, is left out of the CheckCRC step.
    QVERIFY(frame.size() < 1 || CheckCRC(got, int(got.size())));
    // The request path completes a parsed text the same way.
    if (!frame.isEmpty())
        QCOMPARE(BuildFrame(GetHEXString(frame)).value().toHex(' '), whole.toHex(' '));
}

void TestModFrame::checkCrc_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("nums");
    QTest::addColumn<bool>("ok");
    QTest::newRow("probe frame") << hex("00 03 00 00 00 05 84 18") << 8 << true;
    // The same two bytes in high-then-low order must fail, so CheckCRC holds the low-first order.
    QTest::newRow("probe frame, CRC bytes swapped") << hex("00 03 00 00 00 05 18 84") << 8 << false;
    QTest::newRow("reply 01 03 02 00 EB F8 0B") << hex("01 03 02 00 EB F8 0B") << 7 << true;
    QTest::newRow("last byte altered") << hex("01 03 02 00 EB F8 0C") << 7 << false;
    QTest::newRow("3 bytes 01 7E 80") << hex("01 7E 80") << 3 << true;
    // These two bytes are the CRC of 01 without the 01, so they do not check.
    QTest::newRow("2 bytes") << hex("7E 80") << 2 << false;
    QTest::newRow("1 byte") << hex("01") << 1 << false;
    QTest::newRow("empty") << QByteArray() << 0 << false;
    // A Nums past the end gives false rather than a check over bytes that are not there.
    QTest::newRow("Nums beyond the data") << hex("01 7E 80") << 4 << false;
    // The trailing FF lies outside Nums 3 and does not affect the result.
    QTest::newRow("only the first Nums bytes count") << hex("01 7E 80 FF") << 3 << true;
}

void TestModFrame::checkCrc()
{
    QFETCH(QByteArray, data);
    QFETCH(int, nums);
    QFETCH(bool, ok);
    QCOMPARE(CheckCRC(data, nums), ok);
}

void TestModFrame::hexString_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("text");
    QTest::newRow("00 0A FF") << hex("00 0A FF") << QStringLiteral("00 0A FF");
    QTest::newRow("single byte") << hex("05") << QStringLiteral("05");
    QTest::newRow("empty") << QByteArray() << QString();
    // A null array and an empty one both give a null QString.
    QTest::newRow("absent") << QByteArray(nullptr) << QString();
    QTest::newRow("whole frame") << hex("01 03 00 28 00 01 04 02")
                                 << QStringLiteral("01 03 00 28 00 01 04 02");
}

void TestModFrame::hexString()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, text);
    QCOMPARE(GetHEXString(data), text);
    // Empty data skips the round trip, since the parser refuses empty text.
    if (!data.isEmpty()) // a display text is a command text that parses back to the same bytes
        QCOMPARE(GetByteArrForHexString(text, QStringLiteral(" ")).value(), data);
}

void TestModFrame::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("probe text") << QStringLiteral("00 03 00 00 00 05") << hex("00 03 00 00 00 05");
    QTest::newRow("spaces around")
        << QStringLiteral("  00 03 00 00 00 05   ") << hex("00 03 00 00 00 05");
    // Hex digits are read in either case; both rows give the byte DC.
    QTest::newRow("lower-case dc")
        << QStringLiteral("01 06 00 dc 00 01") << hex("01 06 00 DC 00 01");
    QTest::newRow("upper-case DC")
        << QStringLiteral("01 06 00 DC 00 01") << hex("01 06 00 DC 00 01");
    QTest::newRow("one-digit token") << QStringLiteral("5") << hex("05");
    // A token's value counts, not its width: "00FF" is FF and "0" is 00, as long as the value fits
    // in a byte.
    QTest::newRow("leading zeros") << QStringLiteral("00FF 0") << hex("FF 00");
}

void TestModFrame::parse()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    // The separator is passed explicitly as one blank. Leading and trailing blanks are tolerated
    // (see "spaces around"), but blanks between tokens are not.
    const auto parsed = GetByteArrForHexString(text, QStringLiteral(" "));
    QVERIFY(parsed.has_value());
    QCOMPARE(parsed->toHex(' '), bytes.toHex(' '));
}

void TestModFrame::parseRefuses_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("only spaces") << QStringLiteral("   ");
    QTest::newRow("empty token") << QStringLiteral("01  03");
    QTest::newRow("non-hex digit") << QStringLiteral("01 0G");
    QTest::newRow("sign") << QStringLiteral("01 -1");
    QTest::newRow("value above FF") << QStringLiteral("01 100");
    // A tab is not the separator, so the text is one token that is not hex.
    QTest::newRow("tab separator") << QStringLiteral("01\t03");
    // Only ASCII hex digits count; full-width digits are refused.
    QTest::newRow("full-width digit") << QStringLiteral("01 \uFF10\uFF11");
}

void TestModFrame::parseRefuses()
{
    QFETCH(QString, text);
    QVERIFY(!GetByteArrForHexString(text, QStringLiteral(" ")).has_value());
}

void TestModFrame::signedValue_data()
{
    QTest::addColumn<int>("high");
    QTest::addColumn<int>("low");
    QTest::addColumn<float>("value");
    QTest::newRow("00 EB") << 0x00 << 0xEB << 235.0f;
    QTest::newRow("FF F1") << 0xFF << 0xF1 << -15.0f;
    QTest::newRow("80 00") << 0x80 << 0x00 << -32768.0f;
    QTest::newRow("7F FF") << 0x7F << 0xFF << 32767.0f;
    QTest::newRow("F8 00") << 0xF8 << 0x00 << -2048.0f;
    QTest::newRow("00 00") << 0x00 << 0x00 << 0.0f;
}

void TestModFrame::signedValue()
{
    QFETCH(int, high);
    QFETCH(int, low);
    QFETCH(float, value);
    // The output starts at a value no row expects, so a row fails unless byte_to_Integer
    // overwrites it.
    float out = 12345.0f;
    // The two bytes are read as one signed 16-bit value, high byte first: FF F1 is 65521, minus
    // 65536 gives -15; F8 00 is 63488, minus 65536 gives -2048.
    byte_to_Integer(out, quint8(high), quint8(low));
    QCOMPARE(out, value);
}

void TestModFrame::hexByte_data()
{
    QTest::addColumn<double>("n");
    QTest::addColumn<QString>("text");
    QTest::newRow("1") << 1.0 << QStringLiteral("01");
    QTest::newRow("10") << 10.0 << QStringLiteral("0A");
    QTest::newRow("255") << 255.0 << QStringLiteral("FF");
    QTest::newRow("256") << 256.0 << QStringLiteral("00");
    QTest::newRow("500") << 500.0 << QStringLiteral("F4");
    QTest::newRow("-1") << -1.0 << QStringLiteral("FF");
    QTest::newRow("-15") << -15.0 << QStringLiteral("F1");
    QTest::newRow("-256") << -256.0 << QStringLiteral("00");
    // The number is rounded to nearest with ties to even, then the low 8 bits of its
    // two's-complement integer are shown in upper-case hex. For example, 500 is 0x1F4 and gives
    // F4, -2.5 rounds to -2 and gives FE, and 2.6 rounds to 3.
    QTest::newRow("2.5 ties to even") << 2.5 << QStringLiteral("02");
    QTest::newRow("3.5 ties to even") << 3.5 << QStringLiteral("04");
    QTest::newRow("-2.5 ties to even") << -2.5 << QStringLiteral("FE");
    QTest::newRow("2.6") << 2.6 << QStringLiteral("03");
    // 0x7FFFFFFF keeps FF as its low byte, and -2147483648 is 0x80000000, so it gives 00.
    QTest::newRow("int32 max") << 2147483647.0 << QStringLiteral("FF");
    QTest::newRow("int32 min") << -2147483648.0 << QStringLiteral("00");
    // A NaN produces 00 rather than failing.
    QTest::newRow("not a number") << qQNaN() << QStringLiteral("00");
}

void TestModFrame::hexByte()
{
    QFETCH(double, n);
    QFETCH(QString, text);
    QCOMPARE(HexByte(n), text);
}

QTEST_APPLESS_MAIN(TestModFrame)
#include "tst_modframe.moc"
