// The module's answers, frame by frame, without a line: requests and answers are whole frames
// with their CRC, and the time is handed in by the test.
#include "Kx20Module.h"

#include <QtTest>

namespace {
// Checks a simulated temperature module one frame at a time. Each test builds a Kx20Module,
// sometimes from a Kx20ModuleConfig, hands handleRequest a whole request frame with its CRC and a
// time in milliseconds, and compares the frame it returns; an empty return means the module stays
// silent. Writes to the address and line settings, and the factory reset, change only the stored
// values until powerUp copies them into the live ones, so several tests check address() and line()
// apart from the stored values. The reset key is taken only within a window after the last
// power-up, so the tests set both the power-up time and the request time.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Both sides of each QCOMPARE are turned into upper-case spaced hex, so a failing comparison
// prints two frames that can be read byte by byte.
QString spaced(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}
} // namespace

// Each _data slot fills rows that QTest feeds, through QFETCH, to the slot of the same name
// without the suffix.
class TestKx20Module : public QObject
{
    Q_OBJECT
private slots:
    void answers_data();
    void answers();
    void faultySensorAndOffset_data();
    void faultySensorAndOffset();
    void offsetWritesChangeTheReading();
    void multipleWriteIsAllOrNothing();
    void lineSettingsWaitForPowerUp();
    void restartKey();
    void resetWindow_data();
    void resetWindow();
    void resetWaitsForPowerUpToo();
    void keysFromConfig();
    void driftStaysNearTheReading();
};

void TestKx20Module::answers_data()
{
    // The frames follow Modbus RTU: station, function, data, then a two-byte CRC. An error answer
    // sets the function's top bit (03 becomes 83) and carries one code: 01 illegal function, 02
    // illegal address, 03 illegal value.
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("answer");

    // Default module: address 1, 9600 8N1, 23.5 and 21.0 C, offsets 0, PT100, random 0x3A5C.
    QTest::newRow("read temp1 23.5")
        << hex("01 03 00 28 00 01 04 02") << hex("01 03 02 00 EB F8 0B");
    // 0x0028 holds temp1 and 0x0029 holds temp2, in tenths of a degree: 0x00EB is 235, read as
    // 23.5, and 0x00D2 is 210, read as 21.0.
    QTest::newRow("read temp2 21.0")
        << hex("01 03 00 29 00 01 55 C2") << hex("01 03 02 00 D2 38 19");
    // A read of two registers gets byte count 04 and both values in register order, temp1 first.
    QTest::newRow("read both temps")
        << hex("01 03 00 28 00 02 44 03") << hex("01 03 04 00 EB 00 D2 0A 5A");
    // Five registers from 0x0000 give byte count 0x0A and ten data bytes: register 1 holds the
    // address 1 and register 3 holds the baud position 5. With 3 header bytes and 2 CRC bytes that
    // makes 15, and the station byte is 01 although the request went to 00.
    QTest::newRow("search probe to address 0: 15 bytes under the own address")
        << hex("00 03 00 00 00 05 84 18") << hex("01 03 0A 00 00 00 01 00 00 00 05 00 00 24 77");
    QTest::newRow("address 0 reads like the own address")
        << hex("00 03 00 28 00 01 05 D3") << hex("01 03 02 00 EB F8 0B");
    QTest::newRow("read station address")
        << hex("01 03 00 01 00 01 D5 CA") << hex("01 03 02 00 01 79 84");
    // Baud is kept as a position in the module's rate list, not as a rate; on the default 9600
    // line the position is 5.
    QTest::newRow("read baud position 5")
        << hex("01 03 00 03 00 01 74 0A") << hex("01 03 02 00 05 78 47");
    QTest::newRow("read stop bits")
        << hex("01 03 00 08 00 01 05 C8") << hex("01 03 02 00 00 B8 44");
    QTest::newRow("read parity") << hex("01 03 00 09 00 01 54 08") << hex("01 03 02 00 00 B8 44");
    QTest::newRow("read random number")
        << hex("01 03 00 21 00 01 D4 00") << hex("01 03 02 3A 5C AA DD");
    QTest::newRow("read sensor type")
        << hex("01 03 00 DC 00 01 45 F0") << hex("01 03 02 00 00 B8 44");
    // One signed offset per channel, in tenths, at 0x01F4 and 0x01F5; both are 0 by default.
    QTest::newRow("read both offsets")
        << hex("01 03 01 F4 00 02 84 05") << hex("01 03 04 00 00 00 00 FA 33");

    // A frame for another station gets no answer at all, not even an error frame.
    QTest::newRow("other station: silent") << hex("02 03 00 28 00 01 04 31") << QByteArray();
    // The temp1 read from the first row with its last CRC byte changed from 02 to 03.
    QTest::newRow("bad CRC: silent") << hex("01 03 00 28 00 01 04 03") << QByteArray();
    QTest::newRow("too short: silent") << hex("01 03 00") << QByteArray();
    QTest::newRow("nothing: silent") << QByteArray() << QByteArray();

    // Function 04 is refused as a function, even on a register that function 03 reads.
    QTest::newRow("read input registers: illegal function")
        << hex("01 04 00 28 00 01 B1 C2") << hex("01 84 01 82 C0");
    QTest::newRow("unknown register: illegal address")
        << hex("01 03 00 30 00 01 84 05") << hex("01 83 02 C0 F1");
    // Three registers from 0x0028 would run past temp2 at 0x0029, so the whole read is refused
    // rather than cut short.
    QTest::newRow("read past temp2: illegal address")
        << hex("01 03 00 28 00 03 85 C3") << hex("01 83 02 C0 F1");
    // 0x0025 takes the restart key by write, but a read of it gets illegal address.
    QTest::newRow("restart register is write-only")
        << hex("01 03 00 25 00 01 95 C1") << hex("01 83 02 C0 F1");
    QTest::newRow("count 0: illegal value")
        << hex("01 03 00 28 00 00 C5 C2") << hex("01 83 03 01 31");
    // 126 (0x7E) is one more than the 125 registers a Modbus read may ask for.
    QTest::newRow("count 126: illegal value")
        << hex("01 03 00 28 00 7E 45 E2") << hex("01 83 03 01 31");
    // A read frame of nine bytes instead of eight gets illegal value; it is answered, not ignored.
    QTest::newRow("read with a stray byte: illegal value")
        << hex("01 03 00 28 00 01 00 03 C3") << hex("01 83 03 01 31");

    // A single-register write (06) is acknowledged by echoing the request; 0x000F is 15, so
    // offset1 becomes 1.5.
    QTest::newRow("write offset1 1.5: echo")
        << hex("01 06 01 F4 00 0F 89 C0") << hex("01 06 01 F4 00 0F 89 C0");
    // Function 10 carries a byte count of 04 and two values: 0x000F is 15 and 0xFFF1 is -15 as a
    // signed 16-bit value. The reply repeats only the start register and the count.
    QTest::newRow("write both offsets 1.5 and -1.5")
        << hex("01 10 01 F4 00 02 04 00 0F FF F1 40 FF") << hex("01 10 01 F4 00 02 01 C6");
    // The byte count is 03 where two registers need four bytes.
    QTest::newRow("write multiple, byte count short: illegal value")
        << hex("01 10 01 F4 00 02 03 00 0F FF A4 35") << hex("01 90 03 0C 01");
    // The temperatures are read-only, so a multiple write that starts on them gets illegal address
    // under function 90.
    QTest::newRow("write multiple onto temperatures: illegal address")
        << hex("01 10 00 28 00 02 04 00 0F FF F1 40 66") << hex("01 90 02 CD C1");
    QTest::newRow("write baud position 5: echo")
        << hex("01 06 00 03 00 05 B9 C9") << hex("01 06 00 03 00 05 B9 C9");
    // Each list setting takes only its known positions: baud 12, parity 3, stop bits 3 and sensor
    // 2 are refused here, while baud 5 and sensor 1 are echoed.
    QTest::newRow("baud position 12: illegal value")
        << hex("01 06 00 03 00 0C 79 CF") << hex("01 86 03 02 61");
    QTest::newRow("parity position 3: illegal value")
        << hex("01 06 00 09 00 03 19 C9") << hex("01 86 03 02 61");
    QTest::newRow("stop-bit position 3: illegal value")
        << hex("01 06 00 08 00 03 48 09") << hex("01 86 03 02 61");
    QTest::newRow("sensor position 1: echo")
        << hex("01 06 00 DC 00 01 89 F0") << hex("01 06 00 DC 00 01 89 F0");
    QTest::newRow("sensor position 2: illegal value")
        << hex("01 06 00 DC 00 02 C9 F1") << hex("01 86 03 02 61");
    // Neither 0, which every module answers as its own address, nor 248 can be stored as the
    // station address.
    QTest::newRow("station address 0: illegal value")
        << hex("01 06 00 01 00 00 D8 0A") << hex("01 86 03 02 61");
    QTest::newRow("station address 248: illegal value")
        << hex("01 06 00 01 00 F8 D9 88") << hex("01 86 03 02 61");
    // A write to a read-only register gets illegal address (86 02); a value outside a setting's
    // range gets illegal value (86 03).
    QTest::newRow("write a temperature: illegal address")
        << hex("01 06 00 28 00 01 C8 02") << hex("01 86 02 C3 A1");
    QTest::newRow("write the random number: illegal address")
        << hex("01 06 00 21 00 01 18 00") << hex("01 86 02 C3 A1");
    // Only the restart key (0x55AA by default) is taken at 0x0025; any other value gets illegal
    // value.
    QTest::newRow("restart with a wrong key: illegal value")
        << hex("01 06 00 25 12 34 95 76") << hex("01 86 03 02 61");
    QTest::newRow("restart key: echo")
        << hex("01 06 00 25 55 AA 27 2E") << hex("01 06 00 25 55 AA 27 2E");
    // The reset key 0xA55A at 0x0109 is taken here because answers() asks at 1500 ms, 500 ms after
    // the power-up at 1000 ms.
    QTest::newRow("reset key within the window: echo")
        << hex("01 06 01 09 A5 5A A3 5F") << hex("01 06 01 09 A5 5A A3 5F");
    QTest::newRow("reset with a wrong key within the window: illegal value")
        << hex("01 06 01 09 12 34 55 43") << hex("01 86 03 02 61");
}

void TestKx20Module::answers()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);
    Kx20Module module;
    // The power-up time also sets where the reset window starts; the request below falls inside
    // it.
    module.powerUp(1000);
    QCOMPARE(spaced(module.handleRequest(request, 1500)), spaced(answer));
}

void TestKx20Module::faultySensorAndOffset_data()
{
    QTest::addColumn<bool>("faulty");
    QTest::addColumn<qint16>("offset");
    QTest::addColumn<QByteArray>("answer");
    // 0xF800 is -2048 as a signed 16-bit value, the register's reading for a faulty sensor.
    QTest::newRow("faulty sensor reads -2048") << true << qint16(0) << hex("01 03 02 F8 00 FB 84");
    QTest::newRow("the offset does not hide a fault")
        << true << qint16(15) << hex("01 03 02 F8 00 FB 84");
    // The register holds the reading plus the offset: 235 - 15 = 220 = 0x00DC, and 235 + 15 = 250
    // = 0x00FA.
    QTest::newRow("23.5 with offset -1.5 reads 22.0")
        << false << qint16(-15) << hex("01 03 02 00 DC B9 DD");
    QTest::newRow("23.5 with offset 1.5 reads 25.0")
        << false << qint16(15) << hex("01 03 02 00 FA 38 07");
}

void TestKx20Module::faultySensorAndOffset()
{
    QFETCH(bool, faulty);
    QFETCH(qint16, offset);
    QFETCH(QByteArray, answer);
    Kx20ModuleConfig config;
    // The fields in order: reading in tenths, faulty flag, offset in tenths.
    config.channels[0] = { 235, faulty, offset };
    Kx20Module module(config);
    // The module answers this read at time 0 with no powerUp call.
    QCOMPARE(spaced(module.handleRequest(hex("01 03 00 28 00 01 04 02"), 0)), spaced(answer));
}

void TestKx20Module::offsetWritesChangeTheReading()
{
    Kx20Module module;
    // The reply is not checked here; only what the write changes in the later reads.
    module.handleRequest(hex("01 10 01 F4 00 02 04 00 0F FF F1 40 FF"), 0);
    // 23.5 + 1.5 = 25.0 and 21.0 - 1.5 = 19.5
    QCOMPARE(spaced(module.handleRequest(hex("01 03 00 28 00 02 44 03"), 0)),
             QStringLiteral("01 03 04 00 FA 00 C3 9A 53"));
    // The offsets read back just as written: 0x000F and 0xFFF1. The temperatures above are 0x00FA
    // = 250 and 0x00C3 = 195.
    QCOMPARE(spaced(module.handleRequest(hex("01 03 01 F4 00 02 84 05"), 0)),
             QStringLiteral("01 03 04 00 0F FF F1 4A 44"));
}

void TestKx20Module::multipleWriteIsAllOrNothing()
{
    Kx20Module module;
    // Offset 2 is fine, the register after it is not: neither is stored.
    const QByteArray request = hex("01 10 01 F5 00 02 04 00 0F 00 0F 41 43");
    QCOMPARE(spaced(module.handleRequest(request, 0)), QStringLiteral("01 90 02 CD C1"));
    // Offset2 stays 0, so the module checks every register of the range before it stores any of
    // them.
    QCOMPARE(module.config().channels[1].offsetTenths, qint16(0));
}

void TestKx20Module::lineSettingsWaitForPowerUp()
{
    Kx20Module module;
    // Address 5, 19200 baud, odd parity, 2 stop bits; each answered under the old address.
    for (const char *frame : { "01 06 00 01 00 05 18 09", "01 06 00 03 00 06 F9 C8",
                               "01 06 00 09 00 01 98 08", "01 06 00 08 00 02 89 C9" }) {
        const QByteArray request = hex(frame);
        QCOMPARE(spaced(module.handleRequest(request, 100)), spaced(request));
    }
    // The registers show the new values, the line still runs the old ones.
    QCOMPARE(spaced(module.handleRequest(hex("01 03 00 01 00 01 D5 CA"), 200)),
             QStringLiteral("01 03 02 00 05 78 47"));
    // address() and line() report what the module runs now; the register read above and
    // storedLine() report what powerUp will apply.
    QCOMPARE(module.address(), quint16(1));
    QCOMPARE(module.line().describe(), QStringLiteral("9600 8N1"));
    QCOMPARE(module.storedLine().describe(), QStringLiteral("19200 8O2"));
    // The live address is still 1, so a frame for station 5 gets no answer.
    QVERIFY(module.handleRequest(hex("05 03 00 01 00 01 D4 4E"), 200).isEmpty());

    // powerUp moves the stored address and line into the live ones.
    module.powerUp(300);
    QCOMPARE(module.address(), quint16(5));
    QCOMPARE(module.line().describe(), QStringLiteral("19200 8O2"));
    // After the power-up the old address 1 gets no answer and station 5 is answered.
    QVERIFY(module.handleRequest(hex("01 03 00 01 00 01 D5 CA"), 400).isEmpty());
    QCOMPARE(spaced(module.handleRequest(hex("05 03 00 01 00 01 D4 4E"), 400)),
             QStringLiteral("05 03 02 00 05 89 87"));
}

void TestKx20Module::restartKey()
{
    Kx20Module module;
    QVERIFY(!module.restartRequested());
    // A wrong restart key leaves the flag unset.
    module.handleRequest(hex("01 06 00 25 12 34 95 76"), 0);
    QVERIFY(!module.restartRequested());
    module.handleRequest(hex("01 06 00 25 55 AA 27 2E"), 0);
    QVERIFY(module.restartRequested());
    // powerUp clears the restart request and records its own time, which powerUpMs returns.
    module.powerUp(50);
    QVERIFY(!module.restartRequested());
    QCOMPARE(module.powerUpMs(), qint64(50));
}

void TestKx20Module::resetWindow_data()
{
    QTest::addColumn<qint64>("powerUpMs");
    QTest::addColumn<qint64>("nowMs");
    QTest::addColumn<QByteArray>("answer");
    const QByteArray echo = hex("01 06 01 09 A5 5A A3 5F");
    // Outside the window the reset register gets illegal address, not the illegal value that a
    // wrong key gets inside it.
    const QByteArray refused = hex("01 86 02 C3 A1");
    QTest::newRow("at power-up") << qint64(0) << qint64(0) << echo;
    QTest::newRow("1999 ms after") << qint64(0) << qint64(1999) << echo;
    // The window covers nowMs - powerUpMs from 0 to 1999; it is closed from 2000 on.
    QTest::newRow("2000 ms after: closed") << qint64(0) << qint64(2000) << refused;
    QTest::newRow("long after") << qint64(0) << qint64(60000) << refused;
    // 61500 - 60000 = 1500 is less than 2000, so the window counts from the last power-up, not
    // from the first.
    QTest::newRow("a later power-up opens it again") << qint64(60000) << qint64(61500) << echo;
}

void TestKx20Module::resetWindow()
{
    QFETCH(qint64, powerUpMs);
    QFETCH(qint64, nowMs);
    QFETCH(QByteArray, answer);
    Kx20Module module;
    module.powerUp(powerUpMs);
    QCOMPARE(spaced(module.handleRequest(hex("01 06 01 09 A5 5A A3 5F"), nowMs)), spaced(answer));
}

void TestKx20Module::resetWaitsForPowerUpToo()
{
    Kx20ModuleConfig config;
    config.address = 7;
    // Baud position 0 with even parity and two stop bits, which describe() shows below as 300 8E2.
    config.line = ModuleLine{ 0, Kx20::ParityEven, Kx20::StopTwo };
    Kx20Module module(config);
    // At 10 ms the window is open, and the echo goes out under the live station 07.
    QCOMPARE(spaced(module.handleRequest(hex("07 06 01 09 A5 5A A3 39"), 10)),
             QStringLiteral("07 06 01 09 A5 5A A3 39"));
    // The reset changes only the stored address and line, to 1 and 9600 8N1; the live ones stay
    // until powerUp.
    QCOMPARE(module.storedAddress(), quint16(1));
    QCOMPARE(module.storedLine().describe(), QStringLiteral("9600 8N1"));
    QCOMPARE(module.address(), quint16(7));
    QCOMPARE(module.line().describe(), QStringLiteral("300 8E2"));
    module.powerUp(20);
    QCOMPARE(module.address(), quint16(1));
    QCOMPARE(module.line().describe(), QStringLiteral("9600 8N1"));
}

void TestKx20Module::keysFromConfig()
{
    Kx20ModuleConfig config;
    config.restartKey = 0x1234;
    config.resetKey = 0x1234;
    Kx20Module module(config);
    // When the config sets the keys, the default restart key 0x55AA is refused.
    QCOMPARE(spaced(module.handleRequest(hex("01 06 00 25 55 AA 27 2E"), 0)),
             QStringLiteral("01 86 03 02 61"));
    // Taken at 0 ms with no powerUp call, so a new module's reset window is already open at time
    // 0.
    QCOMPARE(spaced(module.handleRequest(hex("01 06 01 09 12 34 55 43"), 0)),
             QStringLiteral("01 06 01 09 12 34 55 43"));
    QCOMPARE(spaced(module.handleRequest(hex("01 06 00 25 12 34 95 76"), 0)),
             QStringLiteral("01 06 00 25 12 34 95 76"));
    QVERIFY(module.restartRequested());
}

void TestKx20Module::driftStaysNearTheReading()
{
    Kx20ModuleConfig config;
    config.driftTenths = 5;
    Kx20Module module(config);
    QSet<qint16> seen;
    // One sample per second over one DriftPeriod; every sample must stay within the reading plus
    // or minus the drift, 230 to 240.
    for (qint64 t = 0; t < Kx20Module::DriftPeriod.count(); t += 1000) {
        const qint16 v = module.temperatureRegister(0, t);
        QVERIFY2(v >= 230 && v <= 240, qPrintable(QString::number(v)));
        seen.insert(v);
    }
    // At the start of the period the drift adds nothing.
    QCOMPARE(module.temperatureRegister(0, 0), qint16(235));
    // At a quarter of the period the value peaks at 235 + 5 = 240.
    QCOMPARE(module.temperatureRegister(0, Kx20Module::DriftPeriod.count() / 4), qint16(240));
    // More than five distinct values, so the reading really moves rather than jumping between two
    // ends.
    QVERIFY(seen.size() > 5);
    // Slow: one second never moves it by more than a tenth.
    for (qint64 t = 0; t < Kx20Module::DriftPeriod.count(); t += 1000)
        QVERIFY(qAbs(module.temperatureRegister(0, t + 1000) - module.temperatureRegister(0, t))
                <= 1);
}

// QTEST_APPLESS_MAIN runs the slots without creating an application object; the moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_APPLESS_MAIN(TestKx20Module)
#include "tst_kx20module.moc"
