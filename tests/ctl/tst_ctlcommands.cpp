// kx20ctl's commands in-process on the fake serial library, a module of the simulator's own and
// a clock that moves when the program waits: the registry behind the parser and --help, the JSON
// shapes (values by name and number, one failure shape, command and ok in every object), reset
// with line settings waiting for the restart, the search's progress and its reports as it goes,
// and the frames --verbose shows.
#include "CtlApp.h"
#include "CtlOptions.h"
#include "CtlRig.h"
#include "Kx20Lists.h"
#include "Messages.h"
#include "ProgramInfo.h"

#include <QJsonArray>
#include <QtTest>

namespace {
Kx20ModuleConfig moduleAt(int baud, int parity, int stop, quint16 address)
{
    Kx20ModuleConfig c;
    c.line.baudPos = *Kx20::BaudPosition(baud);
    c.line.parityPos = parity;
    c.line.stopPos = stop;
    c.address = address;
    return c;
}

QStringList portArgs(int n = 0)
{
    return { QStringLiteral("--port"), CtlRig::path(n) };
}
} // namespace

class TestCtlCommands : public QObject
{
    Q_OBJECT

private slots:
    void helpListsEveryCommandAndOption();
    void shortOptionsAreTheLongOnes_data();
    void shortOptionsAreTheLongOnes();
    void textsTakeEachValueOnce();
    void usageErrorsGiveOneHint_data();
    void usageErrorsGiveOneHint();
    void shortestTimeoutAtEachLine_data();
    void shortestTimeoutAtEachLine();
    void startedAloneShowsHelpAndWaits_data();
    void startedAloneShowsHelpAndWaits();
    void readGivesNamesAndNumbers_data();
    void readGivesNamesAndNumbers();
    void setValuesAreNumbersOrNames_data();
    void setValuesAreNumbersOrNames();
    void setAtStationZeroIsAnsweredUnderTheModulesAddress();
    void interruptWhileListeningSaysTheModuleAnswered();
    void everyJsonObjectHasCommandAndOk();
    void resetFollowsSettingsWaitingForTheRestart_data();
    void resetFollowsSettingsWaitingForTheRestart();
    void searchReportsEachModuleAsItIsFound();
    void searchFirstStopsAtTheFirstModule();
    void searchWithNothingFoundSaysWhatItTried();
    void searchInterruptedSaysSo();
    void searchCounterOnlyOnATerminal();
    void searchTriesOnlyListedComPorts();
    void verboseShowsEveryFrame();
    void logIntervalInEitherUnit_data();
    void logIntervalInEitherUnit();
    void scanListsTheModulesThatAnswer_data();
    void scanListsTheModulesThatAnswer();
    void scanAsksEveryAddressOnceByDefault_data();
    void scanAsksEveryAddressOnceByDefault();
    void scanWithNothingFound();
    void scanInterruptedKeepsWhatItFound();
    void readAndLogTakeSeveralStations_data();
    void readAndLogTakeSeveralStations();
    void logOfOneModuleIsNotContinuedWithSeveral_data();
    void logOfOneModuleIsNotContinuedWithSeveral();
    void twoModulesAtOneAddressGiveNoValue_data();
    void twoModulesAtOneAddressGiveNoValue();
};

// The registry drives --help: every command, every option with its short form, --version.
void TestCtlCommands::helpListsEveryCommandAndOption()
{
    CtlRig rig;
    const CtlRun r = rig.run({ "--help" });
    QCOMPARE(r.exit, 0);
    for (const char *command :
         { "ports", "read", "set", "restart", "reset", "log", "search", "scan" })
        QVERIFY2(r.out.contains(
                     QRegularExpression(QStringLiteral("\n  %1[ \n]").arg(QLatin1String(command)))),
                 command);
    for (const char *option : { "-p, --port", "-b, --baud", "-a, --address", "-h, --help",
                                "-V, --version", "-v, --verbose", "--parity", "--stop-bits",
                                "--first", "--verify", "--interval", "--timeout" })
        QVERIFY2(r.out.contains(QLatin1String(option)), option);
    QCOMPARE(rig.run({ "-h" }).out, r.out);
    const CtlRun v = rig.run({ "-V" });
    QCOMPARE(v.exit, 0);
    QVERIFY(v.out.startsWith(QStringLiteral("kx20ctl %1\n").arg(ProgramInfo::Version)));
}

void TestCtlCommands::shortOptionsAreTheLongOnes_data()
{
    QTest::addColumn<QStringList>("shortForm");
    QTest::addColumn<QStringList>("longForm");
    QTest::newRow("-p -b -a") << QStringList{
        "-p", CtlRig::path(0), "-b", "19200", "-a", "7", "read", "address", "--json"
    } << QStringList{ "--port", CtlRig::path(0), "--baud",  "19200", "--address",
                      "7",      "read",          "address", "--json" };
    QTest::newRow("--name=value") << QStringList{
        "--port=" + CtlRig::path(0), "--baud=19200", "--address=7", "read", "address", "--json"
    } << QStringList{ "--port", CtlRig::path(0), "--baud",  "19200", "--address",
                      "7",      "read",          "address", "--json" };
}

void TestCtlCommands::shortOptionsAreTheLongOnes()
{
    QFETCH(QStringList, shortForm);
    QFETCH(QStringList, longForm);
    CtlRig rig;
    rig.addModule(0, moduleAt(19200, Kx20::ParityNone, Kx20::StopOne, 7));
    const CtlRun s = rig.run(shortForm);
    QVERIFY2(s.exit == 0, qPrintable(s.describe()));
    const CtlRun l = rig.run(longForm);
    QCOMPARE(s.out, l.out);
    QCOMPARE(s.last().value("values").toObject().value("address"), QJsonValue(7));
}

// One message and one hint line; as JSON the one failure shape, with the command when known.
// A value holding "%2" (a device path, a reply's words) is not filled in again.
void TestCtlCommands::textsTakeEachValueOnce()
{
    QCOMPARE(Ctl::Filled(QStringLiteral("%1 (%2)"), { "/dev/x%2", "y" }),
             QStringLiteral("/dev/x%2 (y)"));
    QCOMPARE(Ctl::Filled(QStringLiteral("%1: %2 %3"), { "a" }), QStringLiteral("a: %2 %3"));
    QCOMPARE(Ctl::CommandList({ "search" }), QStringLiteral("search"));
    QCOMPARE(Ctl::CommandList({ "read", "log", "scan" }), QStringLiteral("read, log 和 scan"));
}

void TestCtlCommands::usageErrorsGiveOneHint_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("message");
    QTest::newRow("no command") << QStringList{} << ""
                                << "缺少命令";
    QTest::newRow("unknown command") << QStringList{ "frobnicate" } << ""
                                     << "未知命令";
    QTest::newRow("unknown short option") << QStringList{ "-x", "read" } << "read"
                                          << "未知选项";
    QTest::newRow("set stop-bits 4")
        << (portArgs() + QStringList{ "set", "stop-bits", "4" }) << "set"
        << "停止位取值错误";
    QTest::newRow("--first outside search")
        << (portArgs() + QStringList{ "--first", "read" }) << "read"
        << "--first 只用于 search";
    QTest::newRow("several addresses for set")
        << (portArgs() + QStringList{ "-a", "1,3", "set", "sensor", "pt100" }) << "set"
        << "只有 read, log, scan, diff 和 apply 可以给多个站地址";
    QTest::newRow("a range the wrong way round")
        << (portArgs() + QStringList{ "read", "-a", "7-3" }) << "read"
        << "--address 错误";
    QTest::newRow("a station twice")
        << (portArgs() + QStringList{ "read", "-a", "1-3,2" }) << "read"
        << "--address 错误";
    QTest::newRow("station 0 in a list")
        << (portArgs() + QStringList{ "read", "-a", "0,1" }) << "read"
        << "--address 错误";
    QTest::newRow("scan of station 0") << (portArgs() + QStringList{ "-a", "0", "scan" }) << "scan"
                                       << "scan 不问站地址 0";
    // Station 0 however written: every module on the line would answer it at once.
    QTest::newRow("scan of station 00")
        << (portArgs() + QStringList{ "-a", "00", "scan" }) << "scan"
        << "scan 不问站地址 0";
    QTest::newRow("--interval in an unknown unit")
        << (portArgs() + QStringList{ "log", "--interval", "2min" }) << "log"
        << "--interval 错误";
    // Shorter than any answer can take on the line: refused with the minimum, never blamed on
    // the module.
    QTest::newRow("--timeout 2 at 9600")
        << (portArgs() + QStringList{ "--timeout", "2", "read", "temps" }) << "read"
        << "--timeout 错误: 2ms 短于 9600 8N1 下模块应答在线上所需的时间 (至少 14ms)";
    QTest::newRow("--timeout 100ms at 1200")
        << (portArgs() + QStringList{ "-b", "1200", "--timeout", "100ms", "scan" }) << "scan"
        << "--timeout 错误: 100ms 短于 1200 8N1 下模块应答在线上所需的时间 (至少 105ms)";
}

void TestCtlCommands::usageErrorsGiveOneHint()
{
    QFETCH(QStringList, args);
    QFETCH(QString, command);
    QFETCH(QString, message);
    CtlRig rig;
    const CtlRun r = rig.run(args);
    QCOMPARE(r.exit, 2);
    const QStringList lines = r.err.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(0).contains(message), qPrintable(r.describe()));
    QCOMPARE(lines.at(1), QStringLiteral("kx20ctl --help 显示用法。"));
    QVERIFY(rig.sio.writes.isEmpty());

    const CtlRun j = rig.run(args + QStringList{ "--json" });
    QCOMPARE(j.json().size(), 1);
    QCOMPARE(j.last().value("ok"), QJsonValue(false));
    QCOMPARE(j.last().value("command"), QJsonValue(command));
    const QJsonObject e = j.last().value("error").toObject();
    QCOMPARE(e.value("code"), QJsonValue("usage"));
    QCOMPARE(e.value("exit"), QJsonValue(2));
    QVERIFY(e.value("message").toString().contains(message));
}

// Counted from the request's end: the module's 3.5 characters of silence and the longest answer
// (two registers, 9 bytes) on the wire, rounded up to whole milliseconds.
void TestCtlCommands::shortestTimeoutAtEachLine_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parity");
    QTest::addColumn<bool>("twoStop");
    QTest::addColumn<int>("ms");
    QTest::newRow("9600 8N1: 4.01 + 9.38 ms") << 9600 << 0 << false << 14;
    QTest::newRow("9600 8E2: 4.38 + 11.25 ms") << 9600 << 2 << true << 16;
    QTest::newRow("1200 8N1: 29.17 + 75 ms") << 1200 << 0 << false << 105;
    QTest::newRow("115200 8N1: fixed 1.75 + 0.78 ms") << 115200 << 0 << false << 3;
}

void TestCtlCommands::shortestTimeoutAtEachLine()
{
    QFETCH(int, baud);
    QFETCH(int, parity);
    QFETCH(bool, twoStop);
    QFETCH(int, ms);
    const CtlLine line{ baud, parity, twoStop };
    QCOMPARE(Ctl::ShortestTimeout(line).count(), ms);
    // The shortest itself is taken; one less is a usage error.
    const QStringList at{ "-b",          QString::number(baud),
                          "--parity",    Kx20::ParityName(parity),
                          "--stop-bits", twoStop ? "2" : "1",
                          "--timeout" };
    QVERIFY(Ctl::ParseCommandLine(portArgs() + at + QStringList{ QString::number(ms), "restart" })
                .error.isEmpty());
    QVERIFY(
        !Ctl::ParseCommandLine(portArgs() + at + QStringList{ QString::number(ms - 1), "restart" })
             .error.isEmpty());
    // A search waits by --turnaround, and ports sends nothing: neither is refused.
    QVERIFY(Ctl::ParseCommandLine({ "--timeout", "1", "search" }).error.isEmpty());
    QVERIFY(Ctl::ParseCommandLine({ "--timeout", "1", "ports" }).error.isEmpty());
}

// kx20ctl.exe double-clicked in Explorer: a console of its own that closes when it ends. Without
// a command it shows its help and waits; from a shell, or with a command, it runs as given.
void TestCtlCommands::startedAloneShowsHelpAndWaits_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("alone");
    QTest::addColumn<bool>("help");
    QTest::newRow("double-click") << QStringList{} << true << true;
    QTest::newRow("shell, no command") << QStringList{} << false << false;
    QTest::newRow("own console with a command") << QStringList{ "ports" } << true << false;
}

void TestCtlCommands::startedAloneShowsHelpAndWaits()
{
    QFETCH(QStringList, args);
    QFETCH(bool, alone);
    QFETCH(bool, help);
    const Ctl::Start start = Ctl::StartFor(args, alone);
    QCOMPARE(start.waitForKey, help);
    CtlRig rig;
    const CtlRun r = rig.run(start.args);
    if (help) {
        QCOMPARE(r.exit, 0);
        QVERIFY2(r.out.contains(QStringLiteral("用法: kx20ctl")), qPrintable(r.describe()));
    } else {
        QCOMPARE(start.args, args);
    }
}

// Values by name and as numbers, list positions only under raw; degrees with their tenth; a
// broken sensor is null, an offset of -204.8 (the sensor-error tenths) is a value.
void TestCtlCommands::readGivesNamesAndNumbers_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QJsonObject>("values");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("temps") << "temps"
                           << QJsonObject{ { "temp1", 21 },
                                           { "temp2", QJsonValue::Null },
                                           { "temp2_error", "sensor" } }
                           << QStringList{ "通道1温度: 21.0 ℃",
                                           "通道2温度: 错误 (传感器故障或未接)" };
    QTest::newRow("offsets") << "offsets" << QJsonObject{ { "offset1", -204.8 }, { "offset2", 0 } }
                             << QStringList{ "通道1偏移值: -204.8 ℃", "通道2偏移值: 0.0 ℃" };
    QTest::newRow("stop-bits 1.5")
        << "stop-bits"
        << QJsonObject{ { "stop_bits", 1.5 }, { "raw", QJsonObject{ { "stop_bits", 1 } } } }
        << QStringList{ "停止位: 1.5" };
    QTest::newRow("sensor") << "sensor"
                            << QJsonObject{ { "sensor", "pt1000" },
                                            { "raw", QJsonObject{ { "sensor", 1 } } } }
                            << QStringList{ "传感器类型: PT1000" };
    QTest::newRow("parity") << "parity"
                            << QJsonObject{ { "parity", "odd" },
                                            { "raw", QJsonObject{ { "parity", 1 } } } }
                            << QStringList{ "校验: odd" };
}

void TestCtlCommands::readGivesNamesAndNumbers()
{
    QFETCH(QString, what);
    QFETCH(QJsonObject, values);
    QFETCH(QStringList, lines);
    CtlRig rig;
    Kx20ModuleConfig config = moduleAt(9600, Kx20::ParityOdd, Kx20::StopOneAndHalf, 7);
    // The offset adds to the reading: 225.8 - 204.8 = 21.0.
    config.channels[0] = { 2258, false, -2048 };
    config.channels[1] = { 0, true, 0 };
    config.sensorPos = Kx20::SensorPt1000;
    rig.addModule(0, config);
    const QStringList args = portArgs()
        + QStringList{ "--parity", "odd", "--stop-bits", "2", "-a", "7", "read", what };
    const CtlRun j = rig.run(args + QStringList{ "--json" });
    QVERIFY2(j.exit == 0, qPrintable(j.describe()));
    QCOMPARE(j.last().value("values").toObject(), values);
    QCOMPARE(j.last().value("line").toObject(),
             (QJsonObject{ { "baud", 9600 }, { "parity", "odd" }, { "stop_bits", 2 } }));
    const CtlRun h = rig.run(args);
    QCOMPARE(h.out.split('\n', Qt::SkipEmptyParts), lines);
}

// Both spellings of an item; the value in JSON as a number or a name, never a list position.
void TestCtlCommands::setValuesAreNumbersOrNames_data()
{
    QTest::addColumn<QStringList>("set");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QJsonValue>("value");
    QTest::newRow("baud") << QStringList{ "baud", "19200" } << "baud" << QJsonValue(19200);
    QTest::newRow("stop-bits 1.5")
        << QStringList{ "stop-bits", "1.5" } << "stop-bits" << QJsonValue(1.5);
    QTest::newRow("stop 2") << QStringList{ "stop", "2" } << "stop-bits" << QJsonValue(2);
    QTest::newRow("parity") << QStringList{ "parity", "ODD" } << "parity" << QJsonValue("odd");
    QTest::newRow("sensor") << QStringList{ "sensor", "PT1000" } << "sensor"
                            << QJsonValue("pt1000");
    QTest::newRow("offset") << QStringList{ "offset1", "1.25" } << "offset1" << QJsonValue(1.2);
    QTest::newRow("address") << QStringList{ "address", "12" } << "address" << QJsonValue(12);
}

void TestCtlCommands::setValuesAreNumbersOrNames()
{
    QFETCH(QStringList, set);
    QFETCH(QString, item);
    QFETCH(QJsonValue, value);
    CtlRig rig;
    ModuleOnPort &m = rig.addModule(0);
    const CtlRun r = rig.run(portArgs() + QStringList{ "set" } + set + QStringList{ "--json" });
    QVERIFY2(r.exit == 0, qPrintable(r.describe()));
    QCOMPARE(r.last().value("command"), QJsonValue("set"));
    QCOMPARE(r.last().value("item"), QJsonValue(item));
    QCOMPARE(r.last().value("value"), value);
    if (item == QLatin1String("stop-bits"))
        QCOMPARE(Kx20::StopName(m.module.storedLine().stopPos), set.at(1));
}

// Whatever the command and outcome: "command" and "ok" in every object, and a failure always
// with its error object.
// A module asked at station 0 answers its copy under its own address (and CRC): the write is done.
void TestCtlCommands::setAtStationZeroIsAnsweredUnderTheModulesAddress()
{
    CtlRig rig;
    Kx20ModuleConfig seven;
    seven.address = 7;
    ModuleOnPort &m = rig.addModule(0, seven);
    const CtlRun r = rig.run(portArgs() + QStringList{ "-a", "0", "set", "offset1", "1.5" });
    QVERIFY2(r.exit == 0, qPrintable(r.describe()));
    QCOMPARE(m.module.config().channels[0].offsetTenths, qint16(15));
}

// Ctrl-C in the wait after a write's answer (for a second module at the address): the write is
// said to be answered, not only interrupted.
void TestCtlCommands::interruptWhileListeningSaysTheModuleAnswered()
{
    CtlRig rig;
    ModuleOnPort &m = rig.addModule(0);
    rig.watch = [&](const CtlRun &) {
        if (!m.heardAtMs.isEmpty() && rig.clock.GetTickCount() >= m.heardAtMs.first() + 100)
            rig.stop.request();
    };
    const CtlRun r = rig.run(portArgs() + QStringList{ "set", "offset1", "1.5", "--json" }, false);
    QCOMPARE(r.exit, 1);
    const QJsonObject error = r.last().value("error").toObject();
    QCOMPARE(error.value("code"), QJsonValue("interrupted"));
    QCOMPARE(error.value("reply"), QJsonValue("01 06 01 F4 00 0F 89 C0"));
    QVERIFY2(error.value("message").toString().contains(QStringLiteral("模块已应答")),
             qPrintable(r.describe()));
    QCOMPARE(m.module.config().channels[0].offsetTenths, qint16(15));
}

void TestCtlCommands::everyJsonObjectHasCommandAndOk()
{
    CtlRig rig;
    rig.addModule(0, moduleAt(9600, Kx20::ParityNone, Kx20::StopOne, 3));
    rig.addSilentPort(1);
    const QList<QStringList> runs{
        portArgs() + QStringList{ "-a", "3", "read" },
        portArgs() + QStringList{ "-a", "4", "--timeout", "50ms", "read", "temps" },
        portArgs() + QStringList{ "-a", "3", "log", "--interval", "100ms", "--count", "2" },
        portArgs(1)
            + QStringList{ "--timeout", "50", "log", "--interval", "100ms", "--count", "2" },
        portArgs(2) + QStringList{ "restart" },
        QStringList{ "search", "--port", CtlRig::path(1), "--baud", "9600" },
        QStringList{ "search", "--port", CtlRig::path(0), "--baud", "9600" },
    };
    for (const QStringList &args : runs) {
        const CtlRun r = rig.run(args + QStringList{ "--json" });
        QVERIFY2(!r.json().isEmpty(), qPrintable(r.describe()));
        for (const QJsonObject &o : r.json()) {
            QVERIFY2(o.value("command")
                         == QJsonValue(args.contains("search")     ? "search"
                                           : args.contains("log")  ? "log"
                                           : args.contains("read") ? "read"
                                                                   : "restart"),
                     qPrintable(r.describe()));
            QVERIFY2(o.value("ok").isBool(), qPrintable(r.describe()));
            if (!o.value("ok").toBool()) {
                const QJsonObject e = o.value("error").toObject();
                QVERIFY2(!e.value("code").toString().isEmpty() && e.value("exit").toInt() > 0
                             && !e.value("message").toString().isEmpty(),
                         qPrintable(r.describe()));
            }
        }
        QCOMPARE(r.last().value("ok").toBool(), r.exit == 0);
    }
}

// Settings that wait for the restart: reset reads them, follows the module into them after the
// restart and sends the key there; --verify restarts once more and reads the factory settings.
void TestCtlCommands::resetFollowsSettingsWaitingForTheRestart_data()
{
    QTest::addColumn<QList<QStringList>>("pending");
    QTest::addColumn<bool>("verify");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("nothing waiting") << QList<QStringList>{} << false << QStringList{};
    QTest::newRow("parity odd, stop 1.5 waiting")
        << QList<QStringList>{ { "parity", "odd" }, { "stop", "1.5" } } << false << QStringList{};
    QTest::newRow("rate, parity and address waiting, verified")
        << QList<QStringList>{ { "baud", "19200" }, { "parity", "even" }, { "address", "9" } }
        << true << QStringList{};
    // The listening for a second module after the restart's answer must leave the module's 2 s
    // for the key, whatever the response time-out.
    QTest::newRow("a time-out longer than the reset window, verified")
        << QList<QStringList>{ { "parity", "odd" } } << true << QStringList{ "--timeout", "3s" };
}

void TestCtlCommands::resetFollowsSettingsWaitingForTheRestart()
{
    QFETCH(QList<QStringList>, pending);
    QFETCH(bool, verify);
    QFETCH(QStringList, options);
    CtlRig rig;
    ModuleOnPort &m = rig.addModule(0, moduleAt(9600, Kx20::ParityNone, Kx20::StopOne, 5));
    const QStringList at5 = portArgs() + QStringList{ "-a", "5" } + options;
    for (const QStringList &set : pending)
        QCOMPARE(rig.run(at5 + QStringList{ "set" } + set).exit, 0);

    const CtlRun r = rig.run(at5 + QStringList{ "reset", "--json" }
                             + (verify ? QStringList{ "--verify" } : QStringList{}));
    QVERIFY2(r.exit == 0, qPrintable(r.describe()));
    QCOMPARE(r.last().value("command"), QJsonValue("reset"));
    QCOMPARE(r.last().value("factory").toObject(),
             (QJsonObject{
                 { "baud", 9600 }, { "parity", "none" }, { "stop_bits", 1 }, { "address", 1 } }));
    QCOMPARE(m.module.storedLine(), ModuleLine());
    QCOMPARE(m.module.storedAddress(), quint16(1));
    if (verify) {
        QCOMPARE(r.last().value("effective"), QJsonValue("now"));
        QCOMPARE(m.module.line(), ModuleLine());
        QCOMPARE(m.module.address(), quint16(1));
        QCOMPARE(r.last().value("verified").toObject().value("baud"), QJsonValue(9600));
    }
}

// A module found on one port is on standard output the moment it is found, with the options
// that reach it, while a silent port is still being searched; each port says when it is done.
void TestCtlCommands::searchReportsEachModuleAsItIsFound()
{
    CtlRig rig;
    rig.addModule(0, moduleAt(2400, Kx20::ParityNone, Kx20::StopOne, 7));
    rig.addSilentPort(1);
    qint64 foundAt = -1;
    rig.watch = [&](const CtlRun &now) {
        if (foundAt < 0 && now.out.contains(QStringLiteral("找到模块")))
            foundAt = rig.clock.GetTickCount();
    };
    const qint64 start = rig.clock.GetTickCount();
    const CtlRun r
        = rig.run({ "search", "--port", CtlRig::path(0) + QLatin1Char(',') + CtlRig::path(1) });
    QVERIFY2(r.exit == 0, qPrintable(r.describe()));
    const qint64 end = rig.clock.GetTickCount();
    QVERIFY2(foundAt > start && foundAt < start + (end - start) / 2, qPrintable(r.describe()));
    QVERIFY(r.out.contains(QStringLiteral("kx20ctl --port %1 --baud 2400 --parity none "
                                          "--stop-bits 1 --address 7")
                               .arg(CtlRig::path(0))));
    QVERIFY(r.err.contains(QStringLiteral("查找 %1 ...").arg(CtlRig::path(1))));
    QVERIFY(r.err.contains(QStringLiteral("%1: 查找完毕").arg(CtlRig::path(1))));
    QVERIFY(r.out.contains(QStringLiteral("找到 1 个模块")));

    const CtlRun j = rig.run(
        { "search", "--json", "--port", CtlRig::path(0) + QLatin1Char(',') + CtlRig::path(1) });
    QCOMPARE(j.json().size(), 2);
    QCOMPARE(j.json().first().value("found").toObject().value("baud"), QJsonValue(2400));
    QVERIFY(j.json().first().value("options").toString().endsWith(QStringLiteral("--address 7")));
}

void TestCtlCommands::searchFirstStopsAtTheFirstModule()
{
    CtlRig rig;
    rig.addModule(0, moduleAt(1200, Kx20::ParityNone, Kx20::StopOne, 7));
    rig.addSilentPort(1);
    const CtlRun r = rig.run({ "search", "--first", "--json", "--port",
                               CtlRig::path(0) + QLatin1Char(',') + CtlRig::path(1) });
    QVERIFY2(r.exit == 0, qPrintable(r.describe()));
    QCOMPARE(r.last().value("modules").toArray().size(), 1);
    QCOMPARE(r.last().value("ports_searched"), QJsonValue(2));
    // The silent port was left after the rates up to 1200 (and one more, the probe in flight).
    const int silentProbes = rig.sio.callsOf(QStringLiteral("sio_write")).filter("(1002,").size();
    QVERIFY2(silentProbes <= 4, qPrintable(QString::number(silentProbes)));
    QVERIFY(rig.sio.openPorts.isEmpty() || !rig.sio.openPorts.contains(1002));
}

// Nothing found: what was tried, the wider search suggested, the one failure shape (exit 4);
// the wider search then finds the module at 8O2.
void TestCtlCommands::searchWithNothingFoundSaysWhatItTried()
{
    CtlRig rig;
    rig.addModule(0, moduleAt(19200, Kx20::ParityOdd, Kx20::StopTwo, 7));
    const CtlRun r = rig.run({ "search", "--port", CtlRig::path(0) });
    QCOMPARE(r.exit, 4);
    QVERIFY(r.out.contains(QStringLiteral("找到 0 个模块")));
    QVERIFY2(r.err.contains(QStringLiteral("--parity all --stop-bits all")),
             qPrintable(r.describe()));
    QVERIFY(r.err.contains(QStringLiteral("300 到 115200")));
    const CtlRun j = rig.run({ "search", "--json", "--port", CtlRig::path(0) });
    QCOMPARE(j.last().value("ok"), QJsonValue(false));
    QCOMPARE(j.last().value("error").toObject().value("code"), QJsonValue("not_found"));
    QCOMPARE(j.last().value("error").toObject().value("exit"), QJsonValue(4));

    const CtlRun wide = rig.run(
        { "search", "--json", "--parity", "all", "--stop-bits", "all", "--port", CtlRig::path(0) });
    QVERIFY2(wide.exit == 0, qPrintable(wide.describe()));
    QCOMPARE(wide.last().value("modules").toArray().at(0).toObject().value("parity"),
             QJsonValue("odd"));
    QCOMPARE(wide.last().value("modules").toArray().at(0).toObject().value("stop_bits"),
             QJsonValue(2));
}

// Ctrl-C after a module was found: interrupted, with what was found so far.
void TestCtlCommands::searchInterruptedSaysSo()
{
    CtlRig rig;
    rig.addModule(0, moduleAt(600, Kx20::ParityNone, Kx20::StopOne, 7));
    rig.addSilentPort(1);
    rig.watch = [&](const CtlRun &now) {
        if (now.out.contains(QStringLiteral("\"found\"")))
            rig.stop.request();
    };
    const CtlRun r = rig.run(
        { "search", "--json", "--port", CtlRig::path(0) + QLatin1Char(',') + CtlRig::path(1) });
    QCOMPARE(r.exit, 1);
    QCOMPARE(r.last().value("interrupted"), QJsonValue(true));
    QCOMPARE(r.last().value("modules").toArray().size(), 1);
    QCOMPARE(r.last().value("error").toObject().value("code"), QJsonValue("interrupted"));
    QVERIFY(r.last().value("error").toObject().value("message").toString().contains("已中断"));
}

void TestCtlCommands::searchCounterOnlyOnATerminal()
{
    for (const bool terminal : { false, true }) {
        CtlRig rig;
        rig.addSilentPort(0);
        const CtlRun r
            = rig.run({ "search", "--port", CtlRig::path(0), "--parity", "all" }, terminal);
        QCOMPARE(r.exit, 4);
        QCOMPARE(r.err.contains(QStringLiteral("\r[")), terminal);
        // Each frame format is announced as it begins, terminal or not.
        QVERIFY2(r.err.contains(QStringLiteral("%1: 查找 8O1 ...").arg(CtlRig::path(0))),
                 qPrintable(r.describe()));
    }
}

// -v: every frame sent and received, stamped, on standard error; nothing without it.
// Every number is a COMn on Windows: without --port the search tries those the system lists and
// the devices the settings name otherwise, and says nothing of the numbers with nothing behind.
void TestCtlCommands::searchTriesOnlyListedComPorts()
{
    CtlRig rig;
    QFile ini(rig.dir.filePath("kx20.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Ports]\nCOM1=COM1\nCOM2=COM2\nCOM3=\\\\.\\CNCA0\nCOM4=COM4\n"
              "AutoNumber=false\n");
    ini.close();
    rig.sio.presentPorts = QSet<int>{ 2 };
    rig.sio.openablePorts.insert(2); // listed, no module
    rig.sio.failOpen(3, SioOpenFault::NotFound, QStringLiteral("\\\\.\\CNCA0"));
    const CtlRun r = rig.run({ "search" });
    const QString opened = rig.sio.calls.filter(QStringLiteral("sio_open(")).join(QLatin1Char(' '));
    QVERIFY2(opened.contains(QStringLiteral("sio_open(2)")), qPrintable(opened));
    QVERIFY2(opened.contains(QStringLiteral("sio_open(3)")), qPrintable(opened));
    QVERIFY2(!opened.contains(QStringLiteral("sio_open(1)")), qPrintable(opened));
    QVERIFY2(!opened.contains(QStringLiteral("sio_open(4)")), qPrintable(opened));
    QVERIFY2(!r.err.contains(QStringLiteral("COM1")) && !r.err.contains(QStringLiteral("COM4")),
             qPrintable(r.describe()));
    // The named device that is not there is said, as before.
    QVERIFY2(r.err.contains(QStringLiteral("COM3 (\\\\.\\CNCA0) 无法打开")),
             qPrintable(r.describe()));
    QVERIFY2(r.err.contains(QStringLiteral("查找 COM2 ...")), qPrintable(r.describe()));

    // Given by name, an unlisted COMn is tried and its reason said.
    rig.sio.calls.clear();
    const CtlRun given = rig.run({ "search", "-p", "COM4" });
    QVERIFY(rig.sio.calls.join(QLatin1Char(' ')).contains(QStringLiteral("sio_open(4)")));
    QVERIFY2(given.err.contains(QStringLiteral("COM4")), qPrintable(given.describe()));
}

void TestCtlCommands::verboseShowsEveryFrame()
{
    CtlRig rig;
    rig.addModule(0, moduleAt(9600, Kx20::ParityNone, Kx20::StopOne, 7));
    const CtlRun quiet = rig.run(portArgs() + QStringList{ "-a", "7", "read", "address" });
    QVERIFY(quiet.err.isEmpty());
    const CtlRun r = rig.run(portArgs() + QStringList{ "-a", "7", "-v", "read", "address" });
    QVERIFY2(r.exit == 0, qPrintable(r.describe()));
    const QStringList lines = r.err.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    const QRegularExpression sent(QStringLiteral("^08:00:\\d\\d\\.\\d{3} 发送: 07 03 00 01 00 01 "
                                                 "[0-9A-F]{2} [0-9A-F]{2}$"));
    const QRegularExpression got(
        QStringLiteral("^08:00:\\d\\d\\.\\d{3} 接收: 07 03 02 00 07 [0-9A-F]{2} [0-9A-F]{2}$"));
    QVERIFY2(sent.match(lines.at(0)).hasMatch(), qPrintable(lines.at(0)));
    QVERIFY2(got.match(lines.at(1)).hasMatch(), qPrintable(lines.at(1)));
    QCOMPARE(r.out, quiet.out);
}

// --interval with a unit, or a bare number of seconds as it always was.
void TestCtlCommands::logIntervalInEitherUnit_data()
{
    QTest::addColumn<QString>("interval");
    QTest::newRow("250ms") << "250ms";
    QTest::newRow("0.25s") << "0.25s";
    QTest::newRow("0.25 (seconds)") << "0.25";
    QTest::newRow("0.3s") << "0.3s";
}

void TestCtlCommands::logIntervalInEitherUnit()
{
    QFETCH(QString, interval);
    CtlRig rig;
    ModuleOnPort &m = rig.addModule(0);
    // Each reading listens for a second module at the address until the next is due, not to the
    // end of the default 500 ms --timeout: every slot is kept.
    const CtlRun r = rig.run(
        portArgs() + QStringList{ "--json", "log", "--interval", interval, "--count", "3" });
    QVERIFY2(r.exit == 0, qPrintable(r.describe()));
    QCOMPARE(r.json().size(), 3);
    for (const QJsonObject &o : r.json()) {
        QCOMPARE(o.value("command"), QJsonValue("log"));
        QCOMPARE(o.value("ok"), QJsonValue(true));
        QCOMPARE(o.value("temp1"), QJsonValue(23.5));
    }
    QCOMPARE(m.heardAtMs.size(), 3);
    const qint64 ms = interval.startsWith(QLatin1String("0.3")) ? 300 : 250;
    QCOMPARE(m.heardAtMs.at(2) - m.heardAtMs.at(0), 2 * ms);
}

namespace {
// Modules at 2 (23.5/21.0, ID 0x3A5C), 5 (30.0/err, ID 0x1111) and 9 (-1.5/20.0, ID 9) on the
// line of port 0, 9600 8N1.
ModuleOnPort &addBus(CtlRig &rig)
{
    ModuleOnPort &bus = rig.addModule(0, moduleAt(9600, Kx20::ParityNone, Kx20::StopOne, 2));
    Kx20ModuleConfig five = moduleAt(9600, Kx20::ParityNone, Kx20::StopOne, 5);
    five.channels[0] = { 300, false, 0 };
    five.channels[1] = { 0, true, 0 };
    five.randomId = 0x1111;
    rig.addToBus(0, five);
    Kx20ModuleConfig nine = moduleAt(9600, Kx20::ParityNone, Kx20::StopOne, 9);
    nine.channels[0] = { -15, false, 0 };
    nine.channels[1] = { 200, false, 0 };
    nine.randomId = 9;
    rig.addToBus(0, nine);
    return bus;
}

// The station of every temperature read written, in order.
QList<int> temperatureReadsTo(const FakeSio &sio)
{
    QList<int> stations;
    for (const QByteArray &w : sio.writes) {
        if (w.size() == 8 && w.at(1) == 0x03 && w.at(3) == 0x28)
            stations << quint8(w.at(0));
    }
    return stations;
}

const QJsonObject Values2{ { "temp1", 23.5 }, { "temp2", 21 }, { "id", 0x3A5C } };
const QJsonObject Values5{
    { "temp1", 30 }, { "temp2", QJsonValue::Null }, { "temp2_error", "sensor" }, { "id", 0x1111 }
};
const QJsonObject Values9{ { "temp1", -1.5 }, { "temp2", 20 }, { "id", 9 } };
} // namespace

// Only the stations that answer whole count, also behind an adapter that echoes every request;
// each station is asked once (no retry unless asked for) and in the order given.
void TestCtlCommands::scanListsTheModulesThatAnswer_data()
{
    QTest::addColumn<QString>("addresses");
    QTest::addColumn<bool>("echo");
    QTest::addColumn<QList<int>>("asked");
    QTest::addColumn<QList<int>>("found");

    QList<int> oneToTen;
    for (int a = 1; a <= 10; ++a)
        oneToTen << a;
    QTest::newRow("a range") << "1-10" << false << oneToTen << QList<int>{ 2, 5, 9 };
    QTest::newRow("a range, echoing adapter")
        << "1-10" << true << oneToTen << QList<int>{ 2, 5, 9 };
    QTest::newRow("a list and a range")
        << "9,4-5" << false << QList<int>{ 9, 4, 5 } << QList<int>{ 9, 5 };
}

void TestCtlCommands::scanListsTheModulesThatAnswer()
{
    QFETCH(QString, addresses);
    QFETCH(bool, echo);
    QFETCH(QList<int>, asked);
    QFETCH(QList<int>, found);
    CtlRig rig;
    addBus(rig).echo = echo;
    const QStringList args
        = portArgs() + QStringList{ "scan", "--address", addresses, "--timeout", "30ms" };
    const CtlRun j = rig.run(args + QStringList{ "--json" });
    QVERIFY2(j.exit == 0, qPrintable(j.describe()));
    QCOMPARE(temperatureReadsTo(rig.sio), asked);
    const QMap<int, QJsonObject> values{ { 2, Values2 }, { 5, Values5 }, { 9, Values9 } };
    const QList<QJsonObject> objects = j.json();
    QCOMPARE(objects.size(), found.size() + 1);
    for (int i = 0; i < found.size(); ++i) {
        const QJsonObject &o = objects.at(i);
        QCOMPARE(o.value("command"), QJsonValue("scan"));
        QCOMPARE(o.value("ok"), QJsonValue(true));
        QCOMPARE(o.value("port"), QJsonValue(CtlRig::path(0)));
        QCOMPARE(o.value("address"), QJsonValue(found.at(i)));
        QCOMPARE(o.value("values").toObject(), values.value(found.at(i)));
    }
    const QJsonObject summary = objects.last().value("summary").toObject();
    QCOMPARE(objects.last().value("ok"), QJsonValue(true));
    QCOMPARE(summary.value("asked"), QJsonValue(int(asked.size())));
    QCOMPARE(summary.value("found").toArray(), QJsonArray::fromVariantList([&] {
                 QVariantList l;
                 for (int a : found)
                     l << a;
                 return l;
             }()));
    QCOMPARE(summary.value("addresses"), QJsonValue(addresses));

    const CtlRun h = rig.run(args);
    QVERIFY2(h.exit == 0, qPrintable(h.describe()));
    QVERIFY2(h.out.contains(QStringLiteral("站地址 5: 通道1温度: 30.0 ℃, 通道2温度: 错误 "
                                           "(传感器故障或未接), 硬件随机编号: 4369\n")),
             qPrintable(h.out));
    QVERIFY(h.out.contains(QStringLiteral("扫描结束: 找到 %1 个模块, 问了 %2 个站地址")
                               .arg(found.size())
                               .arg(asked.size())));
    QVERIFY2(h.err.startsWith(
                 QStringLiteral("扫描 %1, 9600 8N1: 站地址 %2 (%3 个), 每个等待 30 ms ...\n")
                     .arg(CtlRig::path(0), addresses)
                     .arg(asked.size())),
             qPrintable(h.err));
}

// 1 to 247 without --address; each empty address costs the wait and the quiet after it, never a
// retry; progress on a terminal.
void TestCtlCommands::scanAsksEveryAddressOnceByDefault_data()
{
    QTest::addColumn<bool>("terminal");
    QTest::newRow("terminal") << true;
    QTest::newRow("log file") << false;
}

void TestCtlCommands::scanAsksEveryAddressOnceByDefault()
{
    QFETCH(bool, terminal);
    CtlRig rig;
    addBus(rig);
    const qint64 start = rig.clock.GetTickCount();
    const CtlRun r
        = rig.run(portArgs() + QStringList{ "scan", "--timeout", "20ms", "--json" }, terminal);
    QVERIFY2(r.exit == 0, qPrintable(r.describe()));
    QList<int> all;
    for (int a = 1; a <= 247; ++a)
        all << a;
    QCOMPARE(temperatureReadsTo(rig.sio), all);
    QCOMPARE(r.json().size(), 4);
    QCOMPARE(r.last().value("summary").toObject().value("addresses"), QJsonValue("1-247"));
    const qint64 elapsed = rig.clock.GetTickCount() - start;
    // 244 silent stations at 20 ms and as long again of quiet; three that answer at once.
    QVERIFY2(elapsed >= 244 * 40 && elapsed < 244 * 60, qPrintable(QString::number(elapsed)));
    QVERIFY(r.err.contains(QStringLiteral("扫描 站地址 247 (247/247), 已找到 3 个")));
    // Without a terminal: the start, then a line at each tenth.
    if (!terminal) {
        const QStringList lines = r.err.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 11);
        QCOMPARE(lines.at(1), QStringLiteral("扫描 站地址 25 (25/247), 已找到 3 个"));
        QVERIFY(!r.err.contains('\r'));
    }
}

void TestCtlCommands::scanWithNothingFound()
{
    CtlRig rig;
    addBus(rig);
    const CtlRun r = rig.run(
        portArgs()
        + QStringList{ "scan", "-a", "10-12", "--timeout", "20ms", "--retries", "1", "--json" });
    QCOMPARE(r.exit, 4);
    // --retries given: every station twice.
    QCOMPARE(temperatureReadsTo(rig.sio), (QList<int>{ 10, 10, 11, 11, 12, 12 }));
    QCOMPARE(r.json().size(), 1);
    QCOMPARE(r.last().value("ok"), QJsonValue(false));
    QCOMPARE(r.last().value("error").toObject().value("code"), QJsonValue("not_found"));
    QCOMPARE(r.last().value("summary").toObject().value("asked"), QJsonValue(3));
}

// Ctrl-C after the module at 5 is out: what was found stays, the summary says how far it came.
void TestCtlCommands::scanInterruptedKeepsWhatItFound()
{
    CtlRig rig;
    addBus(rig);
    rig.watch = [&](const CtlRun &now) {
        if (now.out.contains(QStringLiteral("\"address\":5")))
            rig.stop.request();
    };
    const CtlRun r
        = rig.run(portArgs() + QStringList{ "scan", "-a", "1-20", "--timeout", "20ms", "--json" });
    QCOMPARE(r.exit, 1);
    QCOMPARE(r.json().size(), 3);
    QCOMPARE(r.json().at(1).value("address"), QJsonValue(5));
    const QJsonObject summary = r.last().value("summary").toObject();
    QCOMPARE(summary.value("found").toArray(), (QJsonArray{ 2, 5 }));
    // Station 6 was asked when Ctrl-C came; its wait was cut short, nothing further asked.
    QCOMPARE(summary.value("asked"), QJsonValue(6));
    QCOMPARE(summary.value("interrupted"), QJsonValue(true));
    QCOMPARE(r.last().value("error").toObject().value("code"), QJsonValue("interrupted"));
    QCOMPARE(temperatureReadsTo(rig.sio), (QList<int>{ 1, 2, 3, 4, 5, 6 }));
}

// One result per station and reading, the station in each; a silent station fails alone.
void TestCtlCommands::readAndLogTakeSeveralStations_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QList<int>>("stations"); // of the objects, in order
    QTest::addColumn<QList<bool>>("ok");
    QTest::addColumn<int>("exit");

    QTest::newRow("read id") << QStringList{ "read", "id", "-a", "9,2" } << QList<int>{ 9, 2 }
                             << QList<bool>{ true, true } << 0;
    QTest::newRow("read temps, one silent")
        << QStringList{ "read", "temps", "-a", "4-5", "--timeout", "30ms", "--retries", "0" }
        << QList<int>{ 4, 5 } << QList<bool>{ false, true } << 4;
    QTest::newRow("log twice") << QStringList{ "log", "-a",      "5,2", "--interval",
                                               "1s",  "--count", "2" }
                               << QList<int>{ 5, 2, 5, 2 } << QList<bool>{ true, true, true, true }
                               << 0;
}

void TestCtlCommands::readAndLogTakeSeveralStations()
{
    QFETCH(QStringList, args);
    QFETCH(QList<int>, stations);
    QFETCH(QList<bool>, ok);
    QFETCH(int, exit);
    CtlRig rig;
    addBus(rig);
    const QMap<int, QJsonObject> values{ { 2, Values2 }, { 5, Values5 }, { 9, Values9 } };
    const CtlRun j = rig.run(portArgs() + args + QStringList{ "--json" });
    QCOMPARE(j.exit, exit);
    QCOMPARE(j.json().size(), stations.size());
    const QList<QJsonObject> objects = j.json();
    for (int i = 0; i < stations.size(); ++i) {
        const QJsonObject &o = objects.at(i);
        QCOMPARE(o.value("command"), QJsonValue(args.first()));
        QCOMPARE(o.value("address"), QJsonValue(stations.at(i)));
        QCOMPARE(o.value("ok"), QJsonValue(ok.at(i)));
        if (!ok.at(i)) {
            QCOMPARE(o.value("error").toObject().value("code"), QJsonValue("no_answer"));
            continue;
        }
        // What was read is what that station holds.
        const QJsonObject got
            = args.first() == QLatin1String("log") ? o : o.value("values").toObject();
        const QJsonObject want = values.value(stations.at(i));
        for (const QString &key : got.keys()) {
            if (want.contains(key))
                QCOMPARE(got.value(key), want.value(key));
        }
        QVERIFY(got.contains(args.at(1) == QLatin1String("id") ? "id" : "temp1"));
    }
    const CtlRun h = rig.run(portArgs() + args);
    for (const int station : stations) {
        if (ok.at(stations.indexOf(station)))
            QVERIFY2(h.out.contains(QStringLiteral("站地址 %1: ").arg(station)),
                     qPrintable(h.describe()));
    }
}

// The CSV's columns follow the number of stations; a log is only continued with its own kind.
void TestCtlCommands::logOfOneModuleIsNotContinuedWithSeveral_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("then");
    QTest::addColumn<QString>("header");
    QTest::newRow("one, then several") << "2"
                                       << "2,5"
                                       << "time,temp1,temp2,status";
    QTest::newRow("several, then one") << "2,5"
                                       << "5"
                                       << "time,address,temp1,temp2,status";
}

void TestCtlCommands::logOfOneModuleIsNotContinuedWithSeveral()
{
    QFETCH(QString, first);
    QFETCH(QString, then);
    QFETCH(QString, header);
    CtlRig rig;
    addBus(rig);
    const QString csv = rig.dir.filePath("log.csv");
    const QStringList log{ "log", "--interval", "1s", "--count", "1", "--csv", csv };
    const CtlRun a = rig.run(portArgs() + log + QStringList{ "-a", first });
    QVERIFY2(a.exit == 0, qPrintable(a.describe()));
    QFile f(csv);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    QVERIFY(before.startsWith((header + '\n').toUtf8()));
    const int writes = int(rig.sio.writes.size());
    const CtlRun b = rig.run(portArgs() + log + QStringList{ "-a", then });
    QCOMPARE(b.exit, 1);
    QVERIFY2(b.err.contains(QStringLiteral("是 kx20ctl 的另一种记录 (%1)").arg(header)),
             qPrintable(b.err));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
    QCOMPARE(int(rig.sio.writes.size()), writes);
}

QTEST_GUILESS_MAIN(TestCtlCommands)
// Two new modules at the factory address 1 on one line (23.5/21.0 and 33.5/31.0, IDs 100 and
// 101) on the simulator's line, the second answering stagger ms after the first. No command takes
// one module's answer for the other's or for another request's: a second answer in the reply's
// window is "several modules" (exit 7), at every command. Answers given together (0 ms) collide:
// what differs arrives garbled (no answer), and what both send alike is one clean answer, true of
// both.
void TestCtlCommands::twoModulesAtOneAddressGiveNoValue_data()
{
    QTest::addColumn<int>("stagger");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("code"); // of the last failure; empty for success
    const QList<std::pair<const char *, QStringList>> commands{
        { "read", { "read" } },
        { "read temps", { "read", "temps" } },
        { "read offsets", { "read", "offsets" } },
        { "set offset1", { "set", "offset1", "1.5" } },
        { "set at station 0", { "-a", "0", "set", "offset1", "1.5" } },
        { "reset", { "reset" } },
        { "log", { "log", "--interval", "1s", "--count", "2" } },
        { "scan", { "scan", "--address", "1-3", "--timeout", "200ms" } },
    };
    for (const int stagger : { 10, 25, 40, 80 }) {
        for (const auto &[name, args] : commands)
            QTest::addRow("%d ms: %s", stagger, name)
                << stagger << args << 7 << QStringLiteral("several_modules");
    }
    const auto collide = [](const char *name, const QStringList &args, int exit, const char *code) {
        QTest::addRow("0 ms: %s", name) << 0 << args << exit << QString::fromLatin1(code);
    };
    collide("read", { "read" }, 4, "bad_reply");
    collide("read offsets, alike in both", { "read", "offsets" }, 0, "");
    collide("set offset1, the same copy from both", { "set", "offset1", "1.5" }, 0, "");
    collide("log", { "log", "--interval", "1s", "--count", "2" }, 4, "bad_reply");
    collide("scan", { "scan", "--address", "1-3", "--timeout", "200ms" }, 4, "not_found");
}

void TestCtlCommands::twoModulesAtOneAddressGiveNoValue()
{
    QFETCH(int, stagger);
    QFETCH(QStringList, args);
    QFETCH(int, exit);
    QFETCH(QString, code);
    CtlRig rig;
    Kx20ModuleConfig first;
    first.randomId = 100;
    SimEngine &line = rig.addSimLine(0, first);
    Kx20ModuleConfig second = first;
    second.channels[0].readingTenths = 335;
    second.channels[1].readingTenths = 310;
    second.randomId = 101;
    line.addModule(second);
    line.setStagger(std::chrono::milliseconds(stagger));
    // Modules take time to answer: a write's copy then cannot be an adapter's echo held up.
    line.setTurnaround(std::chrono::milliseconds(20));
    const CtlRun r = rig.run(portArgs() + args + QStringList{ "--json" });
    QVERIFY2(r.exit == exit, qPrintable(r.describe()));
    const QJsonObject last = r.last();
    QCOMPARE(last.value("error").toObject().value("code").toString(), code);
    // Whatever was read was read alike from both: the second module's readings and ID, the
    // first's ID, are never given as a value.
    for (const QJsonObject &o : r.json()) {
        const QJsonObject v = o.contains("values") ? o.value("values").toObject() : o;
        QVERIFY2(!v.contains("temp1") && !v.contains("id"), qPrintable(r.describe()));
    }
    if (exit == 7) {
        // Both answers for scripts; a scan names the address in its summary.
        if (args.first() == QLatin1String("scan"))
            QCOMPARE(last.value("summary").toObject().value("several_modules"),
                     QJsonValue(QJsonArray{ 1 }));
        else
            QCOMPARE(last.value("error").toObject().value("replies").toArray().size(), 2);
        const CtlRun h = rig.run(portArgs() + args);
        QCOMPARE(h.exit, 7);
        QVERIFY2((h.out + h.err)
                     .contains(QStringLiteral("站地址 %1 %2多个模块")
                                   .arg(args.contains("0") ? 0 : 1)
                                   .arg(args.contains("0") ? QStringLiteral("收到")
                                                           : QStringLiteral("有"))),
                 qPrintable(h.describe()));
    }
    if (args.contains("set") && exit == 0) {
        for (int i = 0; i < line.moduleCount(); ++i)
            QCOMPARE(line.moduleAt(i).config().channels[0].offsetTenths, qint16(15));
    }
}

#include "tst_ctlcommands.moc"
