// Request and reply frames written out by hand from the module's worked examples. The tool's
// builder and the simulator share one register map, so a wrong register there would pass every
// test that lets one side check the other; here both sides are held against literal bytes.
#include "Kx20Module.h"
#include "Kx20Protocol.h"
#include "ModFrame.h"

#include <QtTest>

using Kx20::Command;

namespace {

// How the simulated module is set before the request.
enum Setup {
    Plain, // channel 1 at 23.5, channel 2 at -1.5, station 1, factory line
    Sensor1Broken,
    Pt1000,
    Baud43000,
    Offset1AtErrorValue, // offset 1 at -204.8: an offset has no error marker
    ResetWindowOver,
};

QByteArray Hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// The decoded outputs as "target text" or "target #position", a sensor fault marked "!".
QStringList Shown(const QList<Kx20::Output> &outputs)
{
    static const char *const names[] = { "temp1", "temp2",  "offset1", "offset2", "address", "id",
                                         "baud",  "parity", "stop",    "sensor",  "reset" };
    QStringList shown;
    for (const Kx20::Output &o : outputs) {
        QString line = QLatin1String(names[int(o.target)]);
        if (o.position >= 0)
            line += QStringLiteral(" #%1").arg(o.position);
        else if (!o.text.isEmpty())
            line += QLatin1Char(' ') + o.text;
        if (o.sensorFault)
            line += QLatin1Char('!');
        shown << line;
    }
    return shown;
}

} // namespace

class TestGoldenFrames : public QObject
{
    Q_OBJECT
private slots:
    void exchange_data();
    void exchange();
};

void TestGoldenFrames::exchange_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("offset1");
    QTest::addColumn<QString>("offset2");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("setup");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("shown");

    const auto row = [](Command cmd, int position, const char *offset1, const char *offset2,
                        const char *request, Setup setup, const char *reply,
                        const QStringList &shown) {
        QTest::addRow("%s -> %s", request, reply)
            << int(cmd) << position << QString::fromLatin1(offset1) << QString::fromLatin1(offset2)
            << Hex(request) << int(setup) << Hex(reply) << shown;
    };

    // Reads: the register and count of each request, and the values of each reply.
    row(Command::ReadTemp1, -1, "", "", "01 03 00 28 00 01 04 02", Plain, "01 03 02 00 EB F8 0B",
        { "temp1 23.5" });
    row(Command::ReadTempAll, -1, "", "", "01 03 00 28 00 02 44 03", Plain,
        "01 03 04 00 EB FF F1 0A 73", { "temp1 23.5", "temp2 -1.5" });
    row(Command::ReadTemp1, -1, "", "", "01 03 00 28 00 01 04 02", Sensor1Broken,
        "01 03 02 F8 00 FB 84", { "temp1 错误!" });
    row(Command::ReadOffset1, -1, "", "", "01 03 01 F4 00 01 C4 04", Offset1AtErrorValue,
        "01 03 02 F8 00 FB 84", { "offset1 -204.8" });
    row(Command::ReadSensorType, -1, "", "", "01 03 00 DC 00 01 45 F0", Pt1000,
        "01 03 02 00 01 79 84", { "sensor #1" });
    row(Command::ReadBaud, -1, "", "", "01 03 00 03 00 01 74 0A", Baud43000, "01 03 02 00 08 B9 82",
        { "baud #8" });

    // Writes: the module answers a single write with the request itself.
    row(Command::WriteBaud, 5, "", "", "01 06 00 03 00 05 B9 C9", Plain, "01 06 00 03 00 05 B9 C9",
        {});
    row(Command::WriteOffset1, -1, "20", "", "01 06 01 F4 00 C8 C8 52", Plain,
        "01 06 01 F4 00 C8 C8 52", {});
    row(Command::WriteSensorType, 1, "", "", "01 06 00 DC 00 01 89 F0", Plain,
        "01 06 00 DC 00 01 89 F0", {});
    row(Command::WriteOffsetAll, -1, "1.5", "-1.5", "01 10 01 F4 00 02 04 00 0F FF F1 40 FF", Plain,
        "01 10 01 F4 00 02 01 C6", {});
    row(Command::WriteOffsetAll, -1, "0", "0", "01 10 01 F4 00 02 04 00 00 00 00 F0 88", Plain,
        "01 10 01 F4 00 02 01 C6", {});

    // The reset register: echoed and confirmed within the window after power-up, refused as an
    // address that is not there once the window is over (and then not confirmed).
    row(Command::ResetLineSettings, -1, "", "", "01 06 01 09 A5 5A A3 5F", Plain,
        "01 06 01 09 A5 5A A3 5F", { "reset" });
    row(Command::ResetLineSettings, -1, "", "", "01 06 01 09 A5 5A A3 5F", ResetWindowOver,
        "01 86 02 C3 A1", {});
}

void TestGoldenFrames::exchange()
{
    QFETCH(int, command);
    QFETCH(int, position);
    QFETCH(QString, offset1);
    QFETCH(QString, offset2);
    QFETCH(QByteArray, request);
    QFETCH(int, setup);
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, shown);
    const auto cmd = Command(command);
    const Kx20::CommandKeys keys;

    Kx20::CommandInputs inputs;
    inputs.stationAddress = QStringLiteral("1");
    inputs.position = position;
    inputs.offset1 = offset1;
    inputs.offset2 = offset2;
    const Kx20::BuiltCommand built = Kx20::BuildCommand(cmd, inputs, keys);
    QVERIFY(!built.fault);
    QCOMPARE(built.frame.toHex(' '), request.toHex(' '));
    // The hex text goes the window's way (parsed, then the CRC appended) to the same bytes.
    QCOMPARE(ModFrame::BuildFrame(built.text).value_or(QByteArray()).toHex(' '),
             request.toHex(' '));

    Kx20ModuleConfig config;
    config.channels[0].readingTenths = 235;
    config.channels[1].readingTenths = -15;
    config.channels[0].faulty = setup == Sensor1Broken;
    if (setup == Pt1000)
        config.sensorPos = Kx20::SensorPt1000;
    if (setup == Baud43000)
        config.line.baudPos = 8;
    if (setup == Offset1AtErrorValue)
        config.channels[0].offsetTenths = -2048;
    Kx20Module module(config);
    const qint64 nowMs = setup == ResetWindowOver ? 2000 : 0;
    QCOMPARE(module.handleRequest(request, nowMs).toHex(' '), reply.toHex(' '));

    float lastValue = 0;
    QCOMPARE(Shown(Kx20::DecodeReply(reply, Kx20::PendingCode(cmd), lastValue, keys.reset)), shown);
}

QTEST_APPLESS_MAIN(TestGoldenFrames)
#include "tst_goldenframes.moc"
