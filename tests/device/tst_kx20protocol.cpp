/*
 * Checks the module protocol layer. Each command's pending code is checked, and the command text
 * `BuildCommand` makes from string inputs and keys is turned into CRC-framed bytes with
 * `ModFrame`. The tests cover the input faults that refuse a command, and the order they are
 * checked in. They also cover the parsers for station address, new address and offset, which round
 * half to even, and the tenths formatter. `DecodeReply` is checked for the outputs it gives and
 * for what it leaves in the float passed by reference. Outputs are rendered to short strings so
 * that each decode compares as one list.
 */
#include "Kx20Protocol.h"
#include "ModFrame.h"

#include <QtTest>

using Kx20::Command;
using Kx20::InputFault;
using Kx20::Target;

// Registering these enums lets them be used as table columns and read back with `QFETCH`.
Q_DECLARE_METATYPE(Kx20::Command)
Q_DECLARE_METATYPE(Kx20::InputFault)

namespace {

// `fromHex` skips characters that are not hex digits, so the spaced pairs in the tables, like "01
// 03", become one byte each.
QByteArray Bytes(const char *hex)
{
    return QByteArray::fromHex(hex);
}

// Gives each target a fixed name for `Render`, so a wrong target shows by name in a failed
// comparison.
QString TargetName(Target target)
{
    switch (target) {
    case Target::Temp1:
        return QStringLiteral("Temp1");
    case Target::Temp2:
        return QStringLiteral("Temp2");
    case Target::Offset1:
        return QStringLiteral("Offset1");
    case Target::Offset2:
        return QStringLiteral("Offset2");
    case Target::StationAddress:
        return QStringLiteral("StationAddress");
    case Target::RandomId:
        return QStringLiteral("RandomId");
    case Target::BaudPosition:
        return QStringLiteral("BaudPosition");
    case Target::ParityPosition:
        return QStringLiteral("ParityPosition");
    case Target::StopBitsPosition:
        return QStringLiteral("StopBitsPosition");
    case Target::SensorPosition:
        return QStringLiteral("SensorPosition");
    case Target::ResetConfirmed:
        return QStringLiteral("ResetConfirmed");
    }
    // Reached only for a value outside the listed targets.
    return QStringLiteral("?");
}

// "Temp1=23.5" for texts, "BaudPosition#8" for positions, the bare name for the confirmation, so
// that a whole decode compares as one readable list.
QStringList Render(const QList<Kx20::Output> &outputs)
{
    QStringList lines;
    for (const Kx20::Output &output : outputs) {
        QString line = TargetName(output.target);
        // Empty text adds no '=' part and a negative position adds no '#' part, which leaves
        // `ResetConfirmed` bare.
        if (!output.text.isEmpty())
            line += QLatin1Char('=') + output.text;
        if (output.position >= 0)
            line += QLatin1Char('#') + QString::number(output.position);
        lines << line;
    }
    return lines;
}

} // namespace

class TestKx20Protocol : public QObject
{
    Q_OBJECT

private slots:
    void pendingCodes_data();
    void pendingCodes();
    void commandFrames_data();
    void commandFrames();
    void keysAreParameters();
    void refusedInputs_data();
    void refusedInputs();
    void stationAddress_data();
    void stationAddress();
    void newAddress_data();
    void newAddress();
    void offsetCode_data();
    void offsetCode();
    void tenthText_data();
    void tenthText();
    void decodeReply_data();
    void decodeReply();
    void resetConfirmationUsesGivenKey();
};

// A parsed whole number against the table's expectation, -1 meaning refused.
template<typename T>
static void compareParsed(const std::optional<T> &parsed, int expected)
{
    if (expected < 0) {
        QVERIFY(!parsed);
    } else {
        QVERIFY(parsed);
        // The value is widened to int so that every parser's result type compares with the table's
        // int column.
        QCOMPARE(int(*parsed), expected);
    }
}

void TestKx20Protocol::pendingCodes_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<int>("code");

    // Reads store a code that `DecodeReply` later receives. Writes and `RestartModule` store 0,
    // which `decodeReply` shows decodes nothing. `ResetLineSettings` stores 7 so that its echo can
    // be checked.
    QTest::newRow("ReadTemp1") << Command::ReadTemp1 << 2;
    QTest::newRow("ReadTemp2") << Command::ReadTemp2 << 3;
    QTest::newRow("ReadTempAll") << Command::ReadTempAll << 6;
    QTest::newRow("ReadOffset1") << Command::ReadOffset1 << 31;
    QTest::newRow("ReadOffset2") << Command::ReadOffset2 << 32;
    QTest::newRow("ReadOffsetAll") << Command::ReadOffsetAll << 35;
    QTest::newRow("WriteOffset1") << Command::WriteOffset1 << 0;
    QTest::newRow("WriteOffset2") << Command::WriteOffset2 << 0;
    QTest::newRow("WriteOffsetAll") << Command::WriteOffsetAll << 0;
    QTest::newRow("ReadStationAddr") << Command::ReadStationAddr << 9;
    QTest::newRow("WriteStationAddr") << Command::WriteStationAddr << 0;
    QTest::newRow("ReadBaud") << Command::ReadBaud << 10;
    QTest::newRow("WriteBaud") << Command::WriteBaud << 0;
    QTest::newRow("ReadParity") << Command::ReadParity << 51;
    QTest::newRow("WriteParity") << Command::WriteParity << 0;
    QTest::newRow("ReadStopBits") << Command::ReadStopBits << 50;
    QTest::newRow("WriteStopBits") << Command::WriteStopBits << 0;
    QTest::newRow("ReadSensorType") << Command::ReadSensorType << 20;
    QTest::newRow("WriteSensorType") << Command::WriteSensorType << 0;
    QTest::newRow("ReadRandomId") << Command::ReadRandomId << 11;
    QTest::newRow("RestartModule") << Command::RestartModule << 0;
    QTest::newRow("ResetLineSettings") << Command::ResetLineSettings << 7;
}

void TestKx20Protocol::pendingCodes()
{
    QFETCH(Command, command);
    QFETCH(int, code);
    QCOMPARE(Kx20::PendingCode(command), code);
}

void TestKx20Protocol::commandFrames_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("station");
    QTest::addColumn<QString>("offset1");
    QTest::addColumn<QString>("offset2");
    QTest::addColumn<QString>("newAddress");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("frame");

    // Value fields a command does not use hold text that is no number: they must not matter.
    const QString unused = QStringLiteral("x");
    // Rows made by `read` use station "1", put "x" in every value field and use position -1. A
    // command that wrongly read one of those fields would then be refused, and the row would fail.
    const auto read = [&](const char *name, Command command, const char *text, const char *frame) {
        QTest::newRow(name) << command << QStringLiteral("1") << unused << unused << unused << -1
                            << QString::fromLatin1(text) << QString::fromLatin1(frame);
    };
    // Rows made by `listWrite` carry a list position, which becomes the written value: baud
    // position 5 (9600) is written as 00 05.
    const auto listWrite = [&](const char *name, Command command, int position, const char *text,
                               const char *frame) {
        QTest::newRow(name) << command << QStringLiteral("1") << unused << unused << unused
                            << position << QString::fromLatin1(text) << QString::fromLatin1(frame);
    };

    // The expected text is station, function, register high and low, then count or value high and
    // low. The frame adds the two CRC bytes `ModFrame` computes. For example, `ReadTempAll` reads
    // two registers from 0028.
    read("ReadTemp1", Command::ReadTemp1, "01 03 00 28 00 01", "01 03 00 28 00 01 04 02");
    read("ReadTemp2", Command::ReadTemp2, "01 03 00 29 00 01", "01 03 00 29 00 01 55 C2");
    read("ReadTempAll", Command::ReadTempAll, "01 03 00 28 00 02", "01 03 00 28 00 02 44 03");
    read("ReadOffset1", Command::ReadOffset1, "01 03 01 F4 00 01", "01 03 01 F4 00 01 C4 04");
    read("ReadOffset2", Command::ReadOffset2, "01 03 01 F5 00 01", "01 03 01 F5 00 01 95 C4");
    read("ReadOffsetAll", Command::ReadOffsetAll, "01 03 01 F4 00 02", "01 03 01 F4 00 02 84 05");
    read("ReadStationAddr", Command::ReadStationAddr, "01 03 00 01 00 01",
         "01 03 00 01 00 01 D5 CA");
    read("ReadBaud", Command::ReadBaud, "01 03 00 03 00 01", "01 03 00 03 00 01 74 0A");
    read("ReadParity", Command::ReadParity, "01 03 00 09 00 01", "01 03 00 09 00 01 54 08");
    read("ReadStopBits", Command::ReadStopBits, "01 03 00 08 00 01", "01 03 00 08 00 01 05 C8");
    // `BuildCommand` writes the register as lowercase "dc" while `GetHEXString` prints "DC", so
    // the text and frame columns differ in case here.
    read("ReadSensorType", Command::ReadSensorType, "01 03 00 dc 00 01", "01 03 00 DC 00 01 45 F0");
    read("ReadRandomId", Command::ReadRandomId, "01 03 00 21 00 01", "01 03 00 21 00 01 D4 00");
    // The keys are the built-in defaults here.
    read("RestartModule", Command::RestartModule, "01 06 00 25 55 AA", "01 06 00 25 55 AA 27 2E");
    // The A5 5A in this text is the default reset key, the same value `decodeReply` expects echoed
    // under code 7.
    read("ResetLineSettings", Command::ResetLineSettings, "01 06 01 09 A5 5A",
         "01 06 01 09 A5 5A A3 5F");

    listWrite("WriteBaud 9600", Command::WriteBaud, 5, "01 06 00 03 00 05",
              "01 06 00 03 00 05 B9 C9");
    listWrite("WriteParity EVEN", Command::WriteParity, 2, "01 06 00 09 00 02",
              "01 06 00 09 00 02 D8 09");
    listWrite("WriteStopBits 1.5", Command::WriteStopBits, 1, "01 06 00 08 00 01",
              "01 06 00 08 00 01 C9 C8");
    listWrite("WriteSensorType PT1000", Command::WriteSensorType, 1, "01 06 00 dc 00 01",
              "01 06 00 DC 00 01 89 F0");

    // An offset is sent as tenths in two's complement: 1.5 becomes 15 = 00 0F, and -1.5 becomes
    // -15 = FF F1.
    QTest::newRow("WriteOffset1 1.5") << Command::WriteOffset1 << "1"
                                      << "1.5" << unused << unused << -1 << "01 06 01 F4 00 0F"
                                      << "01 06 01 F4 00 0F 89 C0";
    // 20 becomes code 200 = 00 C8. It is encoded even though the row calls it beyond the hint, so
    // only the qint16 range limits an offset.
    QTest::newRow("WriteOffset1 20, beyond the hint")
        << Command::WriteOffset1 << "1"
        << "20" << unused << unused << -1 << "01 06 01 F4 00 C8"
        << "01 06 01 F4 00 C8 C8 52";
    QTest::newRow("WriteOffset2 -1.5")
        << Command::WriteOffset2 << "1" << unused << "-1.5" << unused << -1 << "01 06 01 F5 FF F1"
        << "01 06 01 F5 FF F1 18 70";
    // `WriteOffsetAll` uses function 10. It sends the start register 01F4, a count of 2 registers,
    // a byte count of 4, then channel 1's code followed by channel 2's.
    QTest::newRow("WriteOffsetAll 1.5 -1.5")
        << Command::WriteOffsetAll << "1"
        << "1.5"
        << "-1.5" << unused << -1 << "01 10 01 F4 00 02 04 00 0F FF F1"
        << "01 10 01 F4 00 02 04 00 0F FF F1 40 FF";
    QTest::newRow("WriteOffsetAll 0 0") << Command::WriteOffsetAll << "1"
                                        << "0"
                                        << "0" << unused << -1 << "01 10 01 F4 00 02 04 00 00 00 00"
                                        << "01 10 01 F4 00 02 04 00 00 00 00 F0 88";
    QTest::newRow("WriteStationAddr 2")
        << Command::WriteStationAddr << "1" << unused << unused << "2" << -1 << "01 06 00 01 00 02"
        << "01 06 00 01 00 02 59 CB";
    // The largest new address fills the register as FF FF.
    QTest::newRow("WriteStationAddr 65535") << Command::WriteStationAddr << "1" << unused << unused
                                            << "65535" << -1 << "01 06 00 01 FF FF"
                                            << "01 06 00 01 FF FF D9 BA";

    // The station address is rounded half to even before it becomes the first byte.
    QTest::newRow("station 0") << Command::ReadTemp1 << "0" << unused << unused << unused << -1
                               << "00 03 00 28 00 01"
                               << "00 03 00 28 00 01 05 D3";
    // 2.5 ties to the even 2, so the frame goes to station 02, not 03.
    QTest::newRow("station 2.5") << Command::ReadTemp1 << "2.5" << unused << unused << unused << -1
                                 << "02 03 00 28 00 01"
                                 << "02 03 00 28 00 01 04 31";
}

void TestKx20Protocol::commandFrames()
{
    QFETCH(Command, command);
    QFETCH(QString, station);
    QFETCH(QString, offset1);
    QFETCH(QString, offset2);
    QFETCH(QString, newAddress);
    QFETCH(int, position);
    QFETCH(QString, text);
    QFETCH(QString, frame);

    // The inputs are given in the order station, new address, offset 1, offset 2, position, which
    // is not the table's column order. Default `CommandKeys` supply the built-in keys.
    const Kx20::BuiltCommand built = Kx20::BuildCommand(
        command, { station, newAddress, offset1, offset2, position }, Kx20::CommandKeys());
    QVERIFY(!built.fault);
    QCOMPARE(built.text, text);
    // `BuildFrame` returns no bytes if it cannot build a frame from the text, and that fails the
    // `QVERIFY`.
    const std::optional<QByteArray> bytes = ModFrame::BuildFrame(built.text);
    QVERIFY(bytes);
    QCOMPARE(ModFrame::GetHEXString(*bytes), frame);
}

void TestKx20Protocol::keysAreParameters()
{
    // The first key goes into the restart frame and the second into the reset frame, as 12 34 and
    // BE EF show.
    const Kx20::CommandKeys keys{ 0x1234, 0xBEEF };
    // These two commands use only the station and the keys, so the other inputs are left empty.
    const Kx20::CommandInputs inputs{ QStringLiteral("1"), {}, {}, {}, -1 };
    QCOMPARE(Kx20::BuildCommand(Command::RestartModule, inputs, keys).text,
             QStringLiteral("01 06 00 25 12 34"));
    QCOMPARE(Kx20::BuildCommand(Command::ResetLineSettings, inputs, keys).text,
             QStringLiteral("01 06 01 09 BE EF"));
}

void TestKx20Protocol::refusedInputs_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("station");
    QTest::addColumn<QString>("offset1");
    QTest::addColumn<QString>("offset2");
    QTest::addColumn<QString>("newAddress");
    QTest::addColumn<int>("position");
    QTest::addColumn<InputFault>("fault");

    // 300 must not address station 44 (2C).
    QTest::newRow("station 300") << Command::ReadTemp1 << "300"
                                 << ""
                                 << ""
                                 << "" << -1 << InputFault::StationAddress;
    // 255.5 ties to the even 256, which no longer fits a station byte.
    QTest::newRow("station 255.5 rounds to 256") << Command::ReadTemp1 << "255.5"
                                                 << ""
                                                 << ""
                                                 << "" << -1 << InputFault::StationAddress;
    QTest::newRow("station -1") << Command::ReadBaud << "-1"
                                << ""
                                << ""
                                << "" << -1 << InputFault::StationAddress;
    QTest::newRow("station empty") << Command::ReadTemp1 << ""
                                   << ""
                                   << ""
                                   << "" << -1 << InputFault::StationAddress;
    // The station address is checked before the value, even when both are wrong.
    QTest::newRow("station before offset") << Command::WriteOffset1 << "abc"
                                           << "abc"
                                           << ""
                                           << "" << -1 << InputFault::StationAddress;
    // 70000 must not become 11 70.
    QTest::newRow("new address 70000") << Command::WriteStationAddr << "1"
                                       << ""
                                       << ""
                                       << "70000" << -1 << InputFault::NewAddress;
    QTest::newRow("new address -1") << Command::WriteStationAddr << "1"
                                    << ""
                                    << ""
                                    << "-1" << -1 << InputFault::NewAddress;
    // A lone space counts as blank, so it is refused like empty text.
    QTest::newRow("new address left blank by a read") << Command::WriteStationAddr << "1"
                                                      << ""
                                                      << ""
                                                      << " " << -1 << InputFault::NewAddress;
    QTest::newRow("offset1 text") << Command::WriteOffset1 << "1"
                                  << "abc"
                                  << "1"
                                  << "" << -1 << InputFault::Offset1;
    // Only '.' is taken as a decimal point, so "1,5" is refused.
    QTest::newRow("offset1 decimal comma") << Command::WriteOffset1 << "1"
                                           << "1,5"
                                           << "1"
                                           << "" << -1 << InputFault::Offset1;
    // 3276.8 times 10 is 32768, one above the qint16 maximum of 32767.
    QTest::newRow("offset2 3276.8 is code 32768") << Command::WriteOffset2 << "1"
                                                  << "1"
                                                  << "3276.8"
                                                  << "" << -1 << InputFault::Offset2;
    QTest::newRow("offset2 -3276.9") << Command::WriteOffset2 << "1"
                                     << "1"
                                     << "-3276.9"
                                     << "" << -1 << InputFault::Offset2;
    // With both offsets blank, `WriteOffsetAll` reports channel 1, because it is checked first.
    QTest::newRow("all: channel 1 first") << Command::WriteOffsetAll << "1"
                                          << " "
                                          << " "
                                          << "" << -1 << InputFault::Offset1;
    // Channel 1 passes here, so the fault comes from channel 2's empty text.
    QTest::newRow("all: channel 2") << Command::WriteOffsetAll << "1"
                                    << "1.5"
                                    << ""
                                    << "" << -1 << InputFault::Offset2;
    // Position -1 means nothing was selected, so a list write is refused before any frame is
    // built.
    QTest::newRow("no selection") << Command::WriteBaud << "1"
                                  << ""
                                  << ""
                                  << "" << -1 << InputFault::Selection;
    // 256 is beyond a byte and is refused as `Selection`, like -1.
    QTest::newRow("position beyond a byte") << Command::WriteSensorType << "1"
                                            << ""
                                            << ""
                                            << "" << 256 << InputFault::Selection;
}

void TestKx20Protocol::refusedInputs()
{
    QFETCH(Command, command);
    QFETCH(QString, station);
    QFETCH(QString, offset1);
    QFETCH(QString, offset2);
    QFETCH(QString, newAddress);
    QFETCH(int, position);
    QFETCH(InputFault, fault);

    const Kx20::BuiltCommand built = Kx20::BuildCommand(
        command, { station, newAddress, offset1, offset2, position }, Kx20::CommandKeys());
    QCOMPARE(built.fault, std::optional<InputFault>(fault));
    // A refused command leaves the text empty, so there is nothing to frame or send.
    QVERIFY(built.text.isEmpty());
}

void TestKx20Protocol::stationAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected"); // -1: refused

    QTest::newRow("0") << "0" << 0;
    QTest::newRow("255") << "255" << 255;
    // Halves round to even: 1.5 gives 2, 2.5 gives 2 and 3.5 gives 4.
    QTest::newRow("1.5 to even") << "1.5" << 2;
    QTest::newRow("2.5 to even") << "2.5" << 2;
    QTest::newRow("3.5 to even") << "3.5" << 4;
    QTest::newRow("255.4") << "255.4" << 255;
    // -0.4 rounds to a negative zero, which is accepted as station 0.
    QTest::newRow("-0.4 rounds to 0") << "-0.4" << 0;
    QTest::newRow("blanks around") << "  7\t" << 7;
    QTest::newRow("plus sign") << "+1" << 1;
    // A point with no digits after it, or with none before it, is accepted. ".6" rounds to 1.
    QTest::newRow("point without fraction") << "7." << 7;
    QTest::newRow("fraction without digits before") << ".6" << 1;
    QTest::newRow("leading zeros") << "007" << 7;
    QTest::newRow("300") << "300" << -1;
    QTest::newRow("256") << "256" << -1;
    QTest::newRow("-1") << "-1" << -1;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("single space") << " " << -1;
    QTest::newRow("letters") << "abc" << -1;
    QTest::newRow("trailing letters") << "12a" << -1;
    QTest::newRow("decimal comma") << "1,5" << -1;
    QTest::newRow("two points") << "1.2.3" << -1;
    QTest::newRow("sign alone") << "-" << -1;
    QTest::newRow("point alone") << "." << -1;
    QTest::newRow("two signs") << "--1" << -1;
    QTest::newRow("blank inside") << "1 2" << -1;
    // Exponents, hex prefixes, inf, nan and full-width digits are all refused. Only ASCII digits
    // with one optional sign and one optional point are read.
    QTest::newRow("exponent") << "1e1" << -1;
    QTest::newRow("hex") << "0x10" << -1;
    QTest::newRow("inf") << "inf" << -1;
    QTest::newRow("nan") << "nan" << -1;
    QTest::newRow("full-width digit") << QStringLiteral("１") << -1;
    // 400 nines must be refused, not overflow into some other address.
    QTest::newRow("huge") << QString(400, QLatin1Char('9')) << -1;
}

void TestKx20Protocol::stationAddress()
{
    QFETCH(QString, text);
    QFETCH(int, expected);

    compareParsed(Kx20::ParseStationAddress(text), expected);
}

void TestKx20Protocol::newAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected"); // -1: refused

    QTest::newRow("0") << "0" << 0;
    QTest::newRow("1234") << "1234" << 1234;
    QTest::newRow("65535") << "65535" << 65535;
    // 65534.5 ties to the even 65534, but 65535.5 ties to 65536, which no longer fits 16 bits.
    QTest::newRow("65534.5 to even") << "65534.5" << 65534;
    QTest::newRow("65535.5 rounds beyond") << "65535.5" << -1;
    QTest::newRow("65536") << "65536" << -1;
    QTest::newRow("70000") << "70000" << -1;
    QTest::newRow("-1") << "-1" << -1;
    QTest::newRow("single space") << " " << -1;
}

void TestKx20Protocol::newAddress()
{
    QFETCH(QString, text);
    QFETCH(int, expected);

    compareParsed(Kx20::ParseNewAddress(text), expected);
}

void TestKx20Protocol::offsetCode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("code");

    QTest::newRow("1.5") << "1.5" << true << 15;
    QTest::newRow("-1.5") << "-1.5" << true << -15;
    QTest::newRow("12.7") << "12.7" << true << 127;
    QTest::newRow("-12.8") << "-12.8" << true << -128;
    // 2.5 ties to 2; 0.35 x 10 is 3.5000000000000004 in double and so goes up to 4.
    QTest::newRow("0.25") << "0.25" << true << 2;
    QTest::newRow("0.35") << "0.35" << true << 4;
    QTest::newRow("0") << "0" << true << 0;
    QTest::newRow("-0") << "-0" << true << 0;
    QTest::newRow("20") << "20" << true << 200;
    QTest::newRow("+1.5") << "+1.5" << true << 15;
    QTest::newRow("-.5") << "-.5" << true << -5;
    // Offsets are qint16 tenths, so 3276.7 and -3276.8 are the two ends of the accepted range.
    QTest::newRow("3276.7") << "3276.7" << true << 32767;
    QTest::newRow("-3276.8") << "-3276.8" << true << -32768;
    // 3276.75 times 10 is 32767.5, which ties to the even 32768, one past the range, so it is
    // refused.
    QTest::newRow("3276.75 rounds to 32768") << "3276.75" << false << 0;
    QTest::newRow("3276.8") << "3276.8" << false << 0;
    QTest::newRow("-3276.9") << "-3276.9" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("single space") << " " << false << 0;
    QTest::newRow("decimal comma") << "1,5" << false << 0;
    QTest::newRow("exponent") << "1e1" << false << 0;
}

void TestKx20Protocol::offsetCode()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(int, code);

    // The result is the signed tenths code that offset writes send.
    const std::optional<qint16> offset = Kx20::ParseOffsetCode(text);
    QCOMPARE(offset.has_value(), accepted);
    if (accepted)
        QCOMPARE(int(*offset), code);
}

void TestKx20Protocol::tenthText_data()
{
    QTest::addColumn<int>("tenths");
    QTest::addColumn<QString>("text");

    // A zero tenths digit is dropped ("23", "-1"), while a value under one keeps its leading zero
    // ("0.5", "-0.5").
    QTest::newRow("235") << 235 << "23.5";
    QTest::newRow("230") << 230 << "23";
    QTest::newRow("-15") << -15 << "-1.5";
    QTest::newRow("5") << 5 << "0.5";
    QTest::newRow("-5") << -5 << "-0.5";
    QTest::newRow("0") << 0 << "0";
    QTest::newRow("-10") << -10 << "-1";
    QTest::newRow("100") << 100 << "10";
    QTest::newRow("32767") << 32767 << "3276.7";
    // The qint16 extremes must come out whole, with no rounding or wrap.
    QTest::newRow("-32768") << -32768 << "-3276.8";
}

void TestKx20Protocol::tenthText()
{
    QFETCH(int, tenths);
    QFETCH(QString, text);
    QCOMPARE(Kx20::TenthText(tenths), text);
}

void TestKx20Protocol::decodeReply_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("pendingCmd");
    QTest::addColumn<QStringList>("outputs");
    // The last column is what `last` must hold after the decode.
    QTest::addColumn<float>("lastValue"); // starts at 7 for every row

    const QStringList none;

    // Temperatures, with the sensor error marker.
    QTest::newRow("2: 23.5") << Bytes("01 03 02 00 EB F8 0B") << 2 << QStringList{ "Temp1=23.5" }
                             << 235.0f;
    // F8 00 is -2048 as a signed 16-bit value. For a temperature it is shown as the error text,
    // yet `last` still takes -2048.
    QTest::newRow("2: -2048 is an error")
        << Bytes("01 03 02 F8 00 FB 84") << 2 << QStringList{ QStringLiteral("Temp1=错误") }
        << -2048.0f;
    QTest::newRow("3: 23") << Bytes("01 03 02 00 E6 39 CE") << 3 << QStringList{ "Temp2=23" }
                           << 230.0f;
    // With both channels, `last` ends at channel 2's value, -15.
    QTest::newRow("6: both channels") << Bytes("01 03 04 00 EB FF F1 0A 73") << 6
                                      << QStringList{ "Temp1=23.5", "Temp2=-1.5" } << -15.0f;
    QTest::newRow("6: error on channel 1")
        << Bytes("01 03 04 F8 00 00 05 0B 50") << 6
        << QStringList{ QStringLiteral("Temp1=错误"), "Temp2=0.5" } << 5.0f;
    // 80 00 is -32768, the lowest temperature, shown as -3276.8.
    QTest::newRow("2: extremes") << Bytes("01 03 02 80 00 D9 84") << 2
                                 << QStringList{ "Temp1=-3276.8" } << -32768.0f;

    // Offsets: no error marker.
    QTest::newRow("31: -2048 is a value")
        << Bytes("01 03 02 F8 00 FB 84") << 31 << QStringList{ "Offset1=-204.8" } << -2048.0f;
    QTest::newRow("32: 0") << Bytes("01 03 02 00 00 B8 44") << 32 << QStringList{ "Offset2=0" }
                           << 0.0f;
    QTest::newRow("35: both channels") << Bytes("01 03 04 00 05 FF FB EA 41") << 35
                                       << QStringList{ "Offset1=0.5", "Offset2=-0.5" } << -5.0f;
    QTest::newRow("35: -2048 on channel 2")
        << Bytes("01 03 04 00 00 F8 00 B9 F3") << 35 << QStringList{ "Offset1=0", "Offset2=-204.8" }
        << -2048.0f;

    // Unsigned numbers leave LastValue alone.
    QTest::newRow("9: 1") << Bytes("01 03 02 00 01 79 84") << 9 << QStringList{ "StationAddress=1" }
                          << 7.0f;
    QTest::newRow("9: 65535 unsigned")
        << Bytes("01 03 02 FF FF B9 F4") << 9 << QStringList{ "StationAddress=65535" } << 7.0f;
    QTest::newRow("11: 4660") << Bytes("01 03 02 12 34 B5 33") << 11
                              << QStringList{ "RandomId=4660" } << 7.0f;
    QTest::newRow("11: 0") << Bytes("01 03 02 00 00 B8 44") << 11 << QStringList{ "RandomId=0" }
                           << 7.0f;

    // Positions: the low byte for the three line settings, the whole register for the sensor.
    QTest::newRow("10: 8") << Bytes("01 03 02 00 08 B9 82") << 10 << QStringList{ "BaudPosition#8" }
                           << 7.0f;
    QTest::newRow("10: high byte ignored")
        << Bytes("01 03 02 01 05 79 D7") << 10 << QStringList{ "BaudPosition#5" } << 7.0f;
    QTest::newRow("51: 3") << Bytes("01 03 02 00 03 F8 45") << 51
                           << QStringList{ "ParityPosition#3" } << 7.0f;
    QTest::newRow("50: 2") << Bytes("01 03 02 00 02 39 85") << 50
                           << QStringList{ "StopBitsPosition#2" } << 7.0f;
    QTest::newRow("20: 1") << Bytes("01 03 02 00 01 79 84") << 20
                           << QStringList{ "SensorPosition#1" } << 7.0f;
    QTest::newRow("20: 256") << Bytes("01 03 02 01 00 B9 D4") << 20
                             << QStringList{ "SensorPosition#256" } << 7.0f;

    // The reset is confirmed only by the echo of the key.
    QTest::newRow("7: echo of the reset")
        << Bytes("01 06 01 09 A5 5A A3 5F") << 7 << QStringList{ "ResetConfirmed" } << 7.0f;
    // A function 06 echo whose value is not the key confirms nothing.
    QTest::newRow("7: other value") << Bytes("01 06 01 09 00 00 58 34") << 7 << none << 7.0f;
    // An exception reply to the reset gives no confirmation.
    QTest::newRow("7: exception") << Bytes("01 86 02 C3 A1") << 7 << none << 7.0f;

    // No decoding: writes, restart, start-up, search, and codes no command stores.
    QTest::newRow("0") << Bytes("01 03 02 00 EB F8 0B") << 0 << none << 7.0f;
    QTest::newRow("-1") << Bytes("01 03 02 00 EB F8 0B") << -1 << none << 7.0f;
    QTest::newRow("unknown code") << Bytes("01 03 02 00 EB F8 0B") << 99 << none << 7.0f;

    // Exception replies carry no values, not even in their CRC.
    QTest::newRow("6: exception") << Bytes("01 83 02 C0 F1") << 6 << none << 7.0f;
    QTest::newRow("2: exception") << Bytes("01 83 02 C0 F1") << 2 << none << 7.0f;
    QTest::newRow("6: exception with data")
        << Bytes("01 83 04 00 EB FF F1 15 B3") << 6 << none << 7.0f;

    // Missing bytes: the step that lacks them is skipped, the next still runs; the CRC is never
    // taken for a value.
    QTest::newRow("6: one register")
        << Bytes("01 03 02 00 EB F8 0B") << 6 << QStringList{ "Temp1=23.5" } << 235.0f;
    // The same holds for `ReadOffsetAll`: only Offset1 comes out, and `last` follows that one
    // value.
    QTest::newRow("35: one register")
        << Bytes("01 03 02 00 EB F8 0B") << 35 << QStringList{ "Offset1=23.5" } << 235.0f;
    // Six bytes cannot hold a full register plus a two-byte CRC, so codes 2, 9 and 20 all give
    // nothing.
    QTest::newRow("2: half a register") << Bytes("01 03 02 00 F0 B8") << 2 << none << 7.0f;
    QTest::newRow("9: half a register") << Bytes("01 03 02 00 F0 B8") << 9 << none << 7.0f;
    QTest::newRow("20: half a register") << Bytes("01 03 02 00 F0 B8") << 20 << none << 7.0f;
    // A reply with only function and CRC bytes has no position to read.
    QTest::newRow("10: no data") << Bytes("01 03 40 21") << 10 << none << 7.0f;
    // This frame is too short to carry the echoed key and its CRC, so no reset is confirmed.
    QTest::newRow("7: no byte 5") << Bytes("01 03 02 00 F0 B8") << 7 << none << 7.0f;
    // Two bytes, or an empty array, must give no outputs rather than reading past the end.
    QTest::newRow("6: two bytes") << Bytes("01 03") << 6 << none << 7.0f;
    QTest::newRow("6: empty") << QByteArray() << 6 << none << 7.0f;
}

void TestKx20Protocol::decodeReply()
{
    QFETCH(QByteArray, frame);
    QFETCH(int, pendingCmd);
    QFETCH(QStringList, outputs);
    QFETCH(float, lastValue);

    // `last` starts at 7 for each row, so rows that must leave it alone can be told apart from
    // rows that set it.
    float last = 7.0f;
    QCOMPARE(Render(Kx20::DecodeReply(frame, pendingCmd, last, Kx20Keys::DefaultResetKey)),
             outputs);
    QCOMPARE(last, lastValue);

    // The same frame again, with no new command in between, decodes the same way.
    QCOMPARE(Render(Kx20::DecodeReply(frame, pendingCmd, last, Kx20Keys::DefaultResetKey)),
             outputs);
}

void TestKx20Protocol::resetConfirmationUsesGivenKey()
{
    // This echo carries 12 34 as its value, so only the key 0x1234 confirms it.
    const QByteArray echo = Bytes("01 06 01 09 12 34 55 43");
    float last = 0;
    QCOMPARE(Render(Kx20::DecodeReply(echo, 7, last, 0x1234)), QStringList{ "ResetConfirmed" });
    // The same echo checked against the default key gives no outputs at all.
    QVERIFY(Kx20::DecodeReply(echo, 7, last, Kx20Keys::DefaultResetKey).isEmpty());
}

QTEST_APPLESS_MAIN(TestKx20Protocol)

#include "tst_kx20protocol.moc"
