// kx20ctl against kx20-sim's engine in-process, in fake time: the simulator with the options a
// kx20-sim process is given, behind a port that shows it what a pseudo-terminal shows (odd
// parity told from none, even not), with its line pacing, turnaround, faults, stagger and
// control channel. Every command, the JSON shapes, the exit codes, a settings write that takes
// effect at the restart, the reset inside the module's 2 s window, the search at several rates
// and parities, and lines that mislead by their timing (an echoing adapter, answers after the
// time-out). What only a process on a pseudo-terminal shows (signals, the line's settings, the
// program's streams and files) stays with tst_ctl_sim.
#include "CtlRig.h"
#include "ReadingCsv.h"
#include "SimRows.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QtTest>

namespace {

// The module tst_ctl_sim starts once for its whole run.
const QStringList Module7{ "--address", "7",    "--temp1",  "25.0",   "--temp2",     "err",
                           "--offset1", "-1.5", "--sensor", "pt1000", "--random-id", "4660" };

QStringList portArgs(int n = 0)
{
    return { QStringLiteral("--port"), CtlRig::path(n) };
}

QString readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void writeFile(const QString &path, const QString &text)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(text.toUtf8());
}

} // namespace

class TestCtlAgainstSim : public QObject
{
    Q_OBJECT

private slots:
    void reads_data();
    void reads();
    void refusedBeforeSending_data();
    void refusedBeforeSending();
    void failuresOnTheLine_data();
    void failuresOnTheLine();
    void faultyLineStillReads_data();
    void faultyLineStillReads();
    void writesAndTheirEffect();
    void restartAndResetWithKeysFromSettings();
    void resetRefusedAfterItsWindowIsReported();
    void resetWithSettingsWaitingForTheRestart();
    void logWritesCleanCsv();
    void searchFindsModulesAtTheirSettings();
    void searchFindsAThinkingModule_data();
    void searchFindsAThinkingModule();
    void echoingAdapter_data();
    void echoingAdapter();
    void lateAnswersAreNeverAnotherRegistersValue();
    void searchNamesOnlyTheModulesRate_data();
    void searchNamesOnlyTheModulesRate();
    void severalModulesOnOneBus();
    void twoModulesAtOneAddressAreSaid();
    void everyWriteIsJournalled_data();
    void everyWriteIsJournalled();
    void resetIsJournalledWithWhatItFound();
    void unwritableJournalIsSaidOnceAndTheWriteGoesOn();
    void scanWarnsOfAnUntrustworthyBus_data();
    void scanWarnsOfAnUntrustworthyBus();
    void journalFilters_data();
    void journalFilters();
};

// Each read's values as JSON and as the technician reads them.
void TestCtlAgainstSim::reads_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QJsonObject>("values");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("temps") << "temps"
                           << QJsonObject{ { "temp1", 23.5 },
                                           { "temp2", QJsonValue::Null },
                                           { "temp2_error", "sensor" } }
                           << QStringList{ "通道1温度: 23.5 ℃",
                                           "通道2温度: 错误 (传感器故障或未接)" };
    // One number format per quantity: degrees always with their tenth.
    QTest::newRow("offsets") << "offsets" << QJsonObject{ { "offset1", -1.5 }, { "offset2", 0 } }
                             << QStringList{ "通道1偏移值: -1.5 ℃", "通道2偏移值: 0.0 ℃" };
    QTest::newRow("address") << "address" << QJsonObject{ { "address", 7 } }
                             << QStringList{ "站地址: 7" };
    // Values by name and as numbers; the list positions only under "raw". Stop bits as the
    // options write them, under either spelling of the item.
    QTest::newRow("baud") << "baud"
                          << QJsonObject{ { "baud", 9600 },
                                          { "raw", QJsonObject{ { "baud", 5 } } } }
                          << QStringList{ "波特率: 9600" };
    QTest::newRow("parity") << "parity"
                            << QJsonObject{ { "parity", "none" },
                                            { "raw", QJsonObject{ { "parity", 0 } } } }
                            << QStringList{ "校验: none" };
    QTest::newRow("stop") << "stop"
                          << QJsonObject{ { "stop_bits", 1 },
                                          { "raw", QJsonObject{ { "stop_bits", 0 } } } }
                          << QStringList{ "停止位: 1" };
    QTest::newRow("stop-bits") << "stop-bits"
                               << QJsonObject{ { "stop_bits", 1 },
                                               { "raw", QJsonObject{ { "stop_bits", 0 } } } }
                               << QStringList{ "停止位: 1" };
    QTest::newRow("sensor") << "sensor"
                            << QJsonObject{ { "sensor", "pt1000" },
                                            { "raw", QJsonObject{ { "sensor", 1 } } } }
                            << QStringList{ "传感器类型: PT1000" };
    QTest::newRow("id") << "id" << QJsonObject{ { "id", 4660 } }
                        << QStringList{ "硬件随机编号: 4660" };
}

void TestCtlAgainstSim::reads()
{
    QFETCH(QString, what);
    QFETCH(QJsonObject, values);
    QFETCH(QStringList, lines);
    CtlRig rig;
    rig.addSim(0, Module7);
    const QStringList args = portArgs() + QStringList{ "--address", "7", "read", what };

    const CtlRun json = rig.run(args + QStringList{ "--json" });
    QVERIFY2(json.exit == 0, qPrintable(json.describe()));
    const QJsonObject o = json.last();
    QCOMPARE(o.value("ok"), QJsonValue(true));
    QCOMPARE(o.value("command"), QJsonValue("read"));
    QCOMPARE(o.value("port"), QJsonValue(CtlRig::path(0)));
    QCOMPARE(o.value("address"), QJsonValue(7));
    QCOMPARE(o.value("line").toObject(),
             (QJsonObject{ { "baud", 9600 }, { "parity", "none" }, { "stop_bits", 1 } }));
    QCOMPARE(o.value("values").toObject(), values);

    const CtlRun human = rig.run(args);
    QVERIFY2(human.exit == 0, qPrintable(human.describe()));
    QCOMPARE(human.out.split('\n', Qt::SkipEmptyParts), lines);

    // "all" holds every single read's values, the four list positions under "raw".
    if (what == QLatin1String("temps")) {
        const CtlRun all = rig.run(portArgs() + QStringList{ "--address", "0", "read", "--json" });
        QVERIFY2(all.exit == 0, qPrintable(all.describe()));
        const QJsonObject v = all.last().value("values").toObject();
        QCOMPARE(v.keys().size(), 12);
        QCOMPARE(v.value("raw").toObject().keys(),
                 (QStringList{ "baud", "parity", "sensor", "stop_bits" }));
    }
}

// Nothing is sent for a wrong command line or value: the window's texts, exit 2.
void TestCtlAgainstSim::refusedBeforeSending_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("no command") << QStringList{} << "缺少命令";
    QTest::newRow("unknown command") << QStringList{ "frobnicate" } << "未知命令";
    QTest::newRow("unknown option") << QStringList{ "--speed", "9600", "read" } << "未知选项";
    QTest::newRow("no port") << QStringList{ "read", "temps" } << "--port";
    QTest::newRow("read what") << QStringList{ "--port", "X", "read", "pressure" }
                               << "read 的对象错误";
    QTest::newRow("station 256") << QStringList{ "--port", "X", "--address", "256", "read" }
                                 << "地址错误!";
    QTest::newRow("station 1.5e1")
        << QStringList{ "--port", "X", "--address", "1.5e1", "read" } << "地址错误!";
    QTest::newRow("new address 65536")
        << QStringList{ "--port", "X", "set", "address", "65536" } << "站地址设置值错误!";
    QTest::newRow("offset 3276.8")
        << QStringList{ "--port", "X", "set", "offset1", "3276.8" } << "通道1偏移值错误!";
    QTest::newRow("offset 1,5") << QStringList{ "--port", "X", "set", "offset2", "1,5" }
                                << "通道2偏移值错误!";
    QTest::newRow("baud not in list")
        << QStringList{ "--port", "X", "set", "baud", "14400" } << "波特率取值错误";
    QTest::newRow("baud 43000") << QStringList{ "--port", "X", "set", "baud", "43000" }
                                << "PC端不支持43000";
    QTest::newRow("baud 56000") << QStringList{ "--port", "X", "set", "baud", "56000" }
                                << "PC端不支持56000";
    QTest::newRow("parity") << QStringList{ "--port", "X", "set", "parity", "mark" }
                            << "校验取值错误";
    QTest::newRow("sensor") << QStringList{ "--port", "X", "set", "sensor", "pt500" }
                            << "传感器类型取值错误";
    QTest::newRow("line baud") << QStringList{ "--port", "X", "--baud", "43000", "read" }
                               << "波特率错误";
    QTest::newRow("log without interval") << QStringList{ "--port", "X", "log" } << "--interval";
    QTest::newRow("interval 0") << QStringList{ "--port", "X", "log", "--interval", "0" }
                                << "--interval 错误";
    QTest::newRow("parity all outside search")
        << QStringList{ "--port", "X", "--parity", "all", "read" } << "all 只用于 search";
    QTest::newRow("two ports outside search")
        << QStringList{ "--port", "X,Y", "read" } << "只有 search";
    QTest::newRow("missing value") << QStringList{ "read", "--port" } << "缺少取值";
}

void TestCtlAgainstSim::refusedBeforeSending()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    CtlRig rig;
    const CtlRun r = rig.run(args);
    QCOMPARE(r.exit, 2);
    QVERIFY2(r.err.contains(message), qPrintable(r.describe()));
    QVERIFY(r.out.isEmpty());

    const CtlRun json = rig.run(args + QStringList{ "--json" });
    QCOMPARE(json.exit, 2);
    QCOMPARE(json.last().value("error").toObject().value("code"), QJsonValue("usage"));
    QVERIFY(json.last().value("error").toObject().value("message").toString().contains(message));
    // Nothing was opened, let alone sent.
    QVERIFY2(rig.sio.calls.isEmpty(), qPrintable(rig.sio.calls.join(' ')));
}

// Each kind of failure on the line has its own exit status and error code. (A device that is
// missing or no serial device is the real serial library's: tst_ctl_sim.)
void TestCtlAgainstSim::failuresOnTheLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("other station")
        << QStringList{ "--address", "9", "--timeout", "50", "read", "temps" } << 4 << "no_answer"
        << "模块无应答";
    QTest::newRow("other rate") << QStringList{ "--address", "7",  "--baud",    "19200",
                                                "--timeout", "50", "--retries", "0",
                                                "read",      "id" }
                                << 4 << "no_answer"
                                << "发送 1 次";
    QTest::newRow("refused value")
        << QStringList{ "--address", "7", "set", "address", "0" } << 5 << "exception"
        << "异常码 03 (非法数据值)";
}

void TestCtlAgainstSim::failuresOnTheLine()
{
    QFETCH(QStringList, args);
    QFETCH(int, exit);
    QFETCH(QString, code);
    QFETCH(QString, message);
    CtlRig rig;
    rig.addSim(0, Module7);
    const QStringList full = portArgs() + args;
    const CtlRun r = rig.run(full);
    QVERIFY2(r.exit == exit, qPrintable(r.describe()));
    QVERIFY2(r.err.contains(message), qPrintable(r.describe()));
    const CtlRun json = rig.run(full + QStringList{ "--json" });
    QCOMPARE(json.exit, exit);
    const QJsonObject e = json.last().value("error").toObject();
    QCOMPARE(json.last().value("ok"), QJsonValue(false));
    QCOMPARE(e.value("code"), QJsonValue(code));
    QCOMPARE(e.value("exit"), QJsonValue(exit));
    if (code == QLatin1String("exception")) {
        QCOMPARE(e.value("exception"), QJsonValue(3));
        QCOMPARE(e.value("meaning"), QJsonValue("illegal data value"));
    }
}

// The simulator's line faults, at its line rate: echo, noise before the reply, a reply in two
// pieces; a wrong CRC is no answer.
void TestCtlAgainstSim::faultyLineStillReads_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("exit");
    QTest::newRow("echo") << "--fault-echo" << 0;
    QTest::newRow("noise") << "--fault-noise" << 0;
    QTest::newRow("split") << "--fault-split" << 0;
    QTest::newRow("crc") << "--fault-crc" << 4;
}

void TestCtlAgainstSim::faultyLineStillReads()
{
    QFETCH(QString, fault);
    QFETCH(int, exit);
    CtlRig rig;
    rig.addSim(0, { fault });
    for (const QStringList &cmd :
         { QStringList{ "read", "temps" }, QStringList{ "set", "sensor", "pt1000" } }) {
        const CtlRun r = rig.run(portArgs() + QStringList{ "--json" } + cmd);
        QVERIFY2(r.exit == exit, qPrintable(r.describe()));
        if (exit == 0 && cmd.first() == QLatin1String("read"))
            QCOMPARE(r.last().value("values").toObject().value("temp1"), QJsonValue(23.5));
        if (exit == 4)
            QCOMPARE(r.last().value("error").toObject().value("code"), QJsonValue("bad_reply"));
    }
}

// Line settings and the station address wait for the restart; the write says so.
void TestCtlAgainstSim::writesAndTheirEffect()
{
    CtlRig rig;
    rig.addSim(0, {});
    const QStringList at9600 = portArgs() + QStringList{ "--timeout", "100" };

    CtlRun r = rig.run(at9600 + QStringList{ "set", "baud", "19200" });
    QVERIFY2(r.exit == 0, qPrintable(r.describe()));
    QVERIFY(r.out.contains("模块下次重启后生效"));
    r = rig.run(at9600 + QStringList{ "set", "offset1", "1.25", "--json" });
    QVERIFY2(r.exit == 0, qPrintable(r.describe()));
    QCOMPARE(r.last().value("effective"), QJsonValue("now"));
    QCOMPARE(r.last().value("value"), QJsonValue(1.2)); // tenths, the half to the even one
    r = rig.run(at9600 + QStringList{ "set", "address", "12", "--json" });
    QCOMPARE(r.last().value("effective"), QJsonValue("next_restart"));

    // Stored, not yet in force.
    r = rig.run(at9600 + QStringList{ "read", "baud", "--json" });
    QCOMPARE(r.last().value("values").toObject().value("baud"), QJsonValue(19200));
    QCOMPARE(rig.run(at9600 + QStringList{ "read", "temps" }).exit, 0);

    r = rig.run(at9600 + QStringList{ "restart", "--json" });
    QVERIFY2(r.exit == 0, qPrintable(r.describe()));
    QCOMPARE(r.last().value("command"), QJsonValue("restart"));
    QCOMPARE(rig.run(at9600 + QStringList{ "read", "temps" }).exit, 4);
    r = rig.run(portArgs()
                + QStringList{ "--baud", "19200", "--address", "12", "read", "offsets", "--json" });
    QVERIFY2(r.exit == 0, qPrintable(r.describe()));
    QCOMPARE(r.last().value("values").toObject().value("offset1"), QJsonValue(1.2));
}

// The keys come from the window's settings; the reset key goes in within 2 s of the restart, and
// the factory settings hold from the next restart.
void TestCtlAgainstSim::restartAndResetWithKeysFromSettings()
{
    CtlRig rig;
    rig.addSim(0,
               { "--baud", "19200", "--parity", "odd", "--address", "33", "--restart-key", "0x1234",
                 "--reset-key", "4660" });
    const QStringList line = portArgs() + QStringList{ "--baud",    "19200", "--parity",  "odd",
                                                       "--address", "33",    "--timeout", "100" };

    // The built-in keys are refused.
    CtlRun r = rig.run(line + QStringList{ "restart" });
    QVERIFY2(r.exit == 5, qPrintable(r.describe()));

    // The rig's settings file is the one the program is given.
    writeFile(rig.dir.filePath("kx20.ini"), "[Keys]\nRestartKey=0x1234\nResetKey=4660\n");
    r = rig.run(line + QStringList{ "reset", "--json" });
    QVERIFY2(r.exit == 0, qPrintable(r.describe()));
    QCOMPARE(r.last().value("command"), QJsonValue("reset"));
    QCOMPARE(r.last().value("effective"), QJsonValue("next_restart"));
    QCOMPARE(r.last().value("factory").toObject(),
             (QJsonObject{
                 { "baud", 9600 }, { "parity", "none" }, { "stop_bits", 1 }, { "address", 1 } }));
    r = rig.run(line + QStringList{ "restart" });
    QVERIFY2(r.exit == 0, qPrintable(r.describe()));
    r = rig.run(portArgs() + QStringList{ "read", "address", "--json" });
    QVERIFY2(r.exit == 0, qPrintable(r.describe()));
    QCOMPARE(r.last().value("values").toObject().value("address"), QJsonValue(1));
}

// A module that takes the restart but not the reset (its window closed, here: another reset key)
// is reported as such, not as success.
void TestCtlAgainstSim::resetRefusedAfterItsWindowIsReported()
{
    CtlRig rig;
    rig.addSim(0, { "--reset-key", "0x1111" });
    const CtlRun r = rig.run(portArgs() + QStringList{ "reset", "--json" });
    QVERIFY2(r.exit != 0, qPrintable(r.describe()));
    QCOMPARE(r.last().value("ok"), QJsonValue(false));
}

// Line settings and an address waiting for the restart: the module restarts into them, and reset
// sends its key there, then verifies the factory settings after one more restart.
void TestCtlAgainstSim::resetWithSettingsWaitingForTheRestart()
{
    CtlRig rig;
    rig.addSim(0, { "--address", "4" });
    const QStringList at4 = portArgs() + QStringList{ "-a", "4", "--timeout", "200ms" };
    for (const QStringList &set :
         { QStringList{ "baud", "19200" }, QStringList{ "address", "8" } }) {
        const CtlRun r = rig.run(at4 + QStringList{ "set" } + set);
        QVERIFY2(r.exit == 0, qPrintable(r.describe()));
    }
    CtlRun r = rig.run(at4 + QStringList{ "reset", "--verify", "--json" });
    QVERIFY2(r.exit == 0, qPrintable(r.describe()));
    QCOMPARE(r.last().value("before").toObject(),
             (QJsonObject{
                 { "baud", 19200 }, { "parity", "none" }, { "stop_bits", 1 }, { "address", 8 } }));
    QCOMPARE(r.last().value("effective"), QJsonValue("now"));
    r = rig.run(portArgs() + QStringList{ "read", "address", "--json" });
    QVERIFY2(r.exit == 0, qPrintable(r.describe()));
    QCOMPARE(r.last().value("values").toObject().value("address"), QJsonValue(1));
}

void TestCtlAgainstSim::logWritesCleanCsv()
{
    CtlRig rig;
    rig.addSim(0, Module7);
    const QString csv = rig.dir.filePath("log.csv");
    const QStringList args
        = portArgs() + QStringList{ "--address", "7", "log",   "--interval", "0.05",
                                    "--count",   "5", "--csv", csv };
    CtlRun r = rig.run(args);
    // Channel 2's sensor is broken: every reading says so, and so does the exit status.
    QVERIFY2(r.exit == 0, qPrintable(r.describe()));
    QStringList rows = readAll(csv).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(rows.size(), 6);
    QCOMPARE(rows.first(), QStringLiteral("time,temp1,temp2,status"));
    const QRegularExpression row(QStringLiteral(
        "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[^,]*,23\\.5,,sensor_error$"));
    for (int i = 1; i < rows.size(); ++i)
        QVERIFY2(row.match(rows.at(i)).hasMatch(), qPrintable(rows.at(i)));

    // A second run continues the file; a file of another kind is left alone.
    r = rig.run(args);
    QVERIFY2(r.exit == 0, qPrintable(r.describe()));
    QCOMPARE(readAll(csv).split('\n', Qt::SkipEmptyParts).size(), 11);
    const QString other = rig.dir.filePath("other.csv");
    writeFile(other, "a,b\n1,2\n");
    r = rig.run(portArgs() + QStringList{ "log", "--interval", "1", "--csv", other });
    QCOMPARE(r.exit, 1);
    QCOMPARE(readAll(other), QStringLiteral("a,b\n1,2\n"));

    // A log whose module does not answer fails.
    r = rig.run(portArgs()
                + QStringList{ "--address", "9", "--timeout", "20", "--retries", "0", "log",
                               "--interval", "0.01", "--count", "2" });
    QCOMPARE(r.exit, 4);
    QVERIFY(r.err.contains("失败 2 次"));
}

// Modules at their own rates and parities, with line pacing, found side by side with a port
// that does not open and one that stays silent. Even parity looks like none on a pty, so a
// module set to even is found at the first of them tried, none.
void TestCtlAgainstSim::searchFindsModulesAtTheirSettings()
{
    CtlRig rig;
    rig.addSim(0, { "--baud", "2400", "--address", "3" });
    rig.addSim(1, { "--baud", "19200", "--parity", "odd", "--address", "4" });
    rig.addSim(2, { "--baud", "115200", "--parity", "odd", "--address", "5" });
    rig.addSim(3, { "--fault-silent" });
    const CtlRun r = rig.run({ "search", "--parity", "all", "--json", "--port",
                               QStringList{ CtlRig::path(0), CtlRig::path(1), CtlRig::path(2),
                                            CtlRig::path(3), "/nonexistent/x" }
                                   .join(',') });
    QVERIFY2(r.exit == 0, qPrintable(r.describe()));
    const QJsonObject o = r.last();
    QCOMPARE(o.value("ports_searched"), QJsonValue(4));
    QJsonArray modules = o.value("modules").toArray();
    QCOMPARE(modules.size(), 3);
    const auto module = [&](int n) {
        for (const QJsonValue &m : modules) {
            if (m.toObject().value("port").toString() == CtlRig::path(n))
                return m.toObject();
        }
        return QJsonObject();
    };
    QCOMPARE(module(0),
             (QJsonObject{ { "port", CtlRig::path(0) },
                           { "device", CtlRig::path(0) },
                           { "baud", 2400 },
                           { "parity", "none" },
                           { "stop_bits", 1 },
                           { "address", 3 } }));
    QCOMPARE(module(1).value("baud"), QJsonValue(19200));
    QCOMPARE(module(1).value("parity"), QJsonValue("odd"));
    QCOMPARE(module(1).value("address"), QJsonValue(4));
    QCOMPARE(module(2).value("baud"), QJsonValue(115200));
    QCOMPARE(module(2).value("parity"), QJsonValue("odd"));
    QCOMPARE(o.value("not_opened").toArray().size(), 1);
    QCOMPARE(o.value("not_opened").toArray().at(0).toObject().value("reason"),
             QJsonValue("not_found"));
    // The silent port ran through all 30 settings alongside the others.
    QVERIFY(o.value("elapsed_ms").toInt() < 10000);

    // Nothing found: no answer. (The program numbers the ports it is given from the first: a rig
    // of its own.)
    CtlRig silent;
    silent.addSim(0, { "--fault-silent" });
    const CtlRun none = silent.run({ "search", "--port", CtlRig::path(0), "--baud", "9600" });
    QCOMPARE(none.exit, 4);
    QVERIFY(none.out.contains("找到 0 个模块"));
}

// A module that thinks 200 ms before it answers is found at its rate beside a port that stays
// silent, also behind an adapter that hands back every request first. (With an allowance of
// exactly 200 ms its answer begins just after the allowance and lands in the next rate's try.)
void TestCtlAgainstSim::searchFindsAThinkingModule_data()
{
    SimRows::ThinkingModule();
}

void TestCtlAgainstSim::searchFindsAThinkingModule()
{
    QFETCH(int, rate);
    QFETCH(bool, echo);
    QStringList args{ "--baud", QString::number(rate), "--turnaround", "200", "--address", "6" };
    if (echo)
        args << "--fault-echo";
    CtlRig rig;
    rig.addSim(0, { "--fault-silent" });
    rig.addSim(1, args);
    // The allowance covers the module's 200 ms and the silence that ends the request.
    const CtlRun r = rig.run({ "search", "--json", "--turnaround", "250", "--port",
                               QStringList{ CtlRig::path(0), CtlRig::path(1) }.join(',') });
    QVERIFY2(r.exit == 0, qPrintable(r.describe()));
    const QJsonArray modules = r.last().value("modules").toArray();
    QCOMPARE(modules.size(), 1);
    const QJsonObject found = modules.at(0).toObject();
    QCOMPARE(found.value("port"), QJsonValue(CtlRig::path(1)));
    QCOMPARE(found.value("baud"), QJsonValue(rate));
    QCOMPARE(found.value("parity"), QJsonValue("none"));
    QCOMPARE(found.value("address"), QJsonValue(6));
    QCOMPARE(r.last().value("ports_searched"), QJsonValue(2));
}

// The module's settings: kx20-sim's options and kx20ctl's command; exit status and the JSON error
// code ("" for success).
void TestCtlAgainstSim::echoingAdapter_data()
{
    SimRows::EchoingAdapter();
}

void TestCtlAgainstSim::echoingAdapter()
{
    QFETCH(QStringList, sim);
    QFETCH(QStringList, command);
    QFETCH(int, exit);
    QFETCH(QString, code);
    // At 1200 bit/s an echo is told from an answer by about 100 ms of line time (the silence and
    // the answer's own characters).
    CtlRig rig;
    rig.addSim(0, sim + QStringList{ "--baud", "1200" });
    const CtlRun r = rig.run(
        portArgs() + QStringList{ "--baud", "1200", "--timeout", "200", "--json" } + command);
    QVERIFY2(r.exit == exit, qPrintable(r.describe()));
    if (code.isEmpty())
        QCOMPARE(r.last().value("ok"), QJsonValue(true));
    else
        QCOMPARE(r.last().value("error").toObject().value("code"), QJsonValue(code));
}

// A module that answers 600 ms after each request, past kx20ctl's 500 ms: every value read is the
// register's own, or the read fails; never a value of another register.
void TestCtlAgainstSim::lateAnswersAreNeverAnotherRegistersValue()
{
    CtlRig rig;
    rig.addSim(0, { "--turnaround", "600", "--offset1", "-1.5", "--offset2", "2.5" });
    const CtlRun r = rig.run(portArgs() + QStringList{ "--json", "read", "all" });
    QVERIFY2(r.exit == 0 || r.exit == 4, qPrintable(r.describe()));
    const QJsonObject o = r.last();
    const QJsonObject values = r.exit == 0 ? o.value("values").toObject()
                                           : o.value("error").toObject().value("values").toObject();
    const QJsonObject module1{ { "temp1", 23.5 }, { "offset1", -1.5 }, { "offset2", 2.5 },
                               { "address", 1 },  { "baud", 9600 },    { "parity", "none" },
                               { "stop_bits", 1 } };
    const QJsonObject raw1{ { "baud", 5 }, { "parity", 0 }, { "stop_bits", 0 } };
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        if (module1.contains(it.key()))
            QVERIFY2(it.value() == module1.value(it.key()), qPrintable(r.describe()));
    }
    const QJsonObject raw = values.value("raw").toObject();
    for (auto it = raw.constBegin(); it != raw.constEnd(); ++it) {
        if (raw1.contains(it.key()))
            QVERIFY2(it.value() == raw1.value(it.key()), qPrintable(r.describe()));
    }
    if (r.exit == 4)
        QCOMPARE(o.value("error").toObject().value("code"), QJsonValue("no_answer"));
}

// A module at 19200 bit/s that answers 200 ms after the probe: the default allowance finds it
// there; a shorter one may miss it, but never names the next rate, where its late answer falls.
void TestCtlAgainstSim::searchNamesOnlyTheModulesRate_data()
{
    QTest::addColumn<QStringList>("allowance");
    QTest::addColumn<bool>("mustFind");
    QTest::newRow("default allowance") << QStringList() << true;
    QTest::newRow("100 ms allowance") << QStringList{ "--turnaround", "100" } << false;
}

void TestCtlAgainstSim::searchNamesOnlyTheModulesRate()
{
    QFETCH(QStringList, allowance);
    QFETCH(bool, mustFind);
    CtlRig rig;
    rig.addSim(0, { "--baud", "19200", "--turnaround", "200", "--address", "6" });
    const CtlRun r = rig.run(QStringList{ "search", "--json" } + portArgs() + allowance);
    QVERIFY2(r.exit == 0 || (!mustFind && r.exit == 4), qPrintable(r.describe()));
    const QJsonArray modules = r.last().value("modules").toArray();
    QVERIFY2(modules.size() <= 1, qPrintable(r.describe()));
    for (const QJsonValue &m : modules) {
        QCOMPARE(m.toObject().value("baud"), QJsonValue(19200));
        QCOMPARE(m.toObject().value("address"), QJsonValue(6));
    }
    if (mustFind)
        QCOMPARE(modules.size(), 1);
}

// Three modules on one link: scan finds exactly them with their own readings and IDs (one changed
// through the control channel), read and log answer per station, the log's rows name the station.
void TestCtlAgainstSim::severalModulesOnOneBus()
{
    CtlRig rig;
    InProcessSim &bus = rig.addSim(0,
                                   { "--address", "2,5,9", "--temp1", "20,30,-1.5", "--temp2",
                                     "err,21,22", "--random-id", "100" });
    QVERIFY(bus.command(QStringLiteral("@5 set temp1 31.5")));
    const QStringList on = portArgs() + QStringList{ "--timeout", "100ms", "--json" };

    const CtlRun scan = rig.run(on + QStringList{ "scan", "--address", "1-12" });
    QVERIFY2(scan.exit == 0, qPrintable(scan.describe()));
    const QList<QJsonObject> found = scan.json();
    QCOMPARE(found.size(), 4);
    const QList<QJsonObject> want{
        { { "temp1", 20 },
          { "temp2", QJsonValue::Null },
          { "temp2_error", "sensor" },
          { "id", 100 } },
        { { "temp1", 31.5 }, { "temp2", 21 }, { "id", 101 } },
        { { "temp1", -1.5 }, { "temp2", 22 }, { "id", 102 } },
    };
    const QList<int> stations{ 2, 5, 9 };
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(found.at(i).value("command"), QJsonValue("scan"));
        QCOMPARE(found.at(i).value("address"), QJsonValue(stations.at(i)));
        QCOMPARE(found.at(i).value("values").toObject(), want.at(i));
    }
    const QJsonObject summary = found.last().value("summary").toObject();
    QCOMPARE(summary.value("found").toArray(), (QJsonArray{ 2, 5, 9 }));
    QCOMPARE(summary.value("asked"), QJsonValue(12));

    const CtlRun read = rig.run(on + QStringList{ "read", "temps", "--address", "9,5" });
    QVERIFY2(read.exit == 0, qPrintable(read.describe()));
    const QList<QJsonObject> reads = read.json();
    QCOMPARE(reads.size(), 2);
    QCOMPARE(reads.at(0).value("address"), QJsonValue(9));
    QCOMPARE(reads.at(0).value("values").toObject().value("temp1"), QJsonValue(-1.5));
    QCOMPARE(reads.at(1).value("address"), QJsonValue(5));
    QCOMPARE(reads.at(1).value("values").toObject().value("temp1"), QJsonValue(31.5));

    // Behind a noisy, echoing adapter the same three, and only them; the noise is said.
    // (The program numbers the ports it is given from the first: a rig of its own.)
    CtlRig noisy;
    noisy.addSim(0, { "--address", "2,5,9", "--fault-noise", "--fault-echo" });
    const CtlRun heard = noisy.run(
        portArgs() + QStringList{ "--timeout", "100ms", "--json", "scan", "--address", "1-12" });
    QVERIFY2(heard.exit == 0, qPrintable(heard.describe()));
    QCOMPARE(heard.last().value("summary").toObject().value("found").toArray(),
             (QJsonArray{ 2, 5, 9 }));
    QVERIFY2(heard.err.contains(QStringLiteral("站地址 1 未计入")), qPrintable(heard.err));

    const QString csv = rig.dir.filePath(QStringLiteral("bus.csv"));
    const CtlRun log = rig.run(on
                               + QStringList{ "log", "--address", "2,5", "--interval", "300ms",
                                              "--count", "2", "--csv", csv });
    QVERIFY2(log.exit == 0, qPrintable(log.describe()));
    const QStringList rows = readAll(csv).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(rows.size(), 5);
    QCOMPARE(rows.at(0), QStringLiteral("time,address,temp1,temp2,status"));
    const QStringList tails{ ",2,20.0,,sensor_error", ",5,31.5,21.0,ok" };
    for (int i = 1; i < 5; ++i)
        QVERIFY2(rows.at(i).endsWith(tails.at((i - 1) % 2)), qPrintable(rows.at(i)));
}

// Two new modules at the factory address, the second answering 25 ms after the first: read gives
// neither's values (each row of answers 0 to 80 ms apart is run by tst_ctlcommands).
void TestCtlAgainstSim::twoModulesAtOneAddressAreSaid()
{
    CtlRig rig;
    rig.addSim(
        0, { "--address", "1,1", "--stagger", "25", "--temp1", "23.5,33.5", "--temp2", "21,31" });
    const CtlRun r = rig.run(portArgs() + QStringList{ "--json", "read" });
    QVERIFY2(r.exit == 7, qPrintable(r.describe()));
    const QJsonObject error = r.last().value("error").toObject();
    QCOMPARE(error.value("code"), QJsonValue("several_modules"));
    QVERIFY2(!r.last().contains("values") && !error.contains("values"), qPrintable(r.describe()));
}

// Each write a command makes is one line of the journal, with what became of it.
void TestCtlAgainstSim::everyWriteIsJournalled_data()
{
    QTest::addColumn<QStringList>("sim");
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("result");
    QTest::newRow("offset") << QStringList{} << QStringList{ "set", "offset1", "-1.25" } << 0
                            << "offset1"
                            << "-1.2"
                            << "ok";
    QTest::newRow("baud") << QStringList{} << QStringList{ "set", "baud", "19200" } << 0 << "baud"
                          << "19200"
                          << "ok";
    QTest::newRow("stop bits") << QStringList{} << QStringList{ "set", "stop-bits", "1.5" } << 0
                               << "stop-bits"
                               << "1.5"
                               << "ok";
    QTest::newRow("sensor") << QStringList{} << QStringList{ "set", "sensor", "pt1000" } << 0
                            << "sensor"
                            << "pt1000"
                            << "ok";
    QTest::newRow("address") << QStringList{} << QStringList{ "set", "address", "12" } << 0
                             << "address"
                             << "12"
                             << "ok";
    QTest::newRow("restart") << QStringList{} << QStringList{ "restart" } << 0 << "restart"
                             << "0x55AA"
                             << "ok";
    QTest::newRow("restart refused")
        << QStringList{ "--restart-key", "0x1234" } << QStringList{ "restart" } << 5 << "restart"
        << "0x55AA"
        << "exception:3";
    QTest::newRow("no answer") << QStringList{ "--fault-silent" }
                               << QStringList{ "set", "parity", "odd" } << 4 << "parity"
                               << "odd"
                               << "no_answer";
    QTest::newRow("garbled answer")
        << QStringList{ "--fault-crc" } << QStringList{ "set", "offset2", "3" } << 4 << "offset2"
        << "3.0"
        << "bad_reply";
}

void TestCtlAgainstSim::everyWriteIsJournalled()
{
    QFETCH(QStringList, sim);
    QFETCH(QStringList, command);
    QFETCH(int, exit);
    QFETCH(QString, item);
    QFETCH(QString, written);
    QFETCH(QString, result);
    CtlRig rig;
    rig.addSim(0, sim + QStringList{ "--random-id", "4660" });
    // Reads write nothing, whatever they meet.
    rig.run(portArgs() + QStringList{ "--timeout", "100", "read" });
    QVERIFY(Kx20::WriteJournal::Read(rig.journal.path()).entries.isEmpty());

    const QDateTime before = rig.clock.wallTime();
    const CtlRun r = rig.run(portArgs() + QStringList{ "--timeout", "100" } + command);
    QVERIFY2(r.exit == exit, qPrintable(r.describe()));
    const Kx20::JournalRead read = Kx20::WriteJournal::Read(rig.journal.path());
    QCOMPARE(read.unreadable, 0);
    QCOMPARE(read.entries.size(), 1);
    const Kx20::JournalEntry &e = read.entries.first();
    QCOMPARE(e.program, QStringLiteral("kx20ctl"));
    QCOMPARE(e.port, CtlRig::path(0));
    QCOMPARE(e.station, 1);
    QCOMPARE(e.item, item);
    QCOMPARE(e.written, written);
    QCOMPARE(e.result, result);
    // kx20ctl set reads nothing before it writes: neither is known.
    QVERIFY(e.randomId.isEmpty() && e.before.isEmpty());
    QVERIFY(e.time >= before && e.time <= rig.clock.wallTime());
    // The texts of the command are as they were: nothing about the journal.
    QVERIFY2(!r.err.contains(QStringLiteral("写入日志")), qPrintable(r.err));
}

// reset: the restart and the reset key, each a line; the reset names the settings it found and
// the factory's it brings back.
void TestCtlAgainstSim::resetIsJournalledWithWhatItFound()
{
    CtlRig rig;
    rig.addSim(0,
               { "--baud", "19200", "--parity", "odd", "--stop-bits", "1.5", "--address", "33" });
    const CtlRun r
        = rig.run(portArgs()
                  + QStringList{ "--baud", "19200", "--parity", "odd", "--stop-bits", "2",
                                 "--address", "33", "--timeout", "100", "reset", "--verify" });
    QVERIFY2(r.exit == 0, qPrintable(r.describe()));
    const QList<Kx20::JournalEntry> entries = Kx20::WriteJournal::Read(rig.journal.path()).entries;
    QStringList got;
    for (const Kx20::JournalEntry &e : entries)
        got << QStringLiteral("%1 %2 [%3] [%4] %5")
                   .arg(e.station)
                   .arg(e.item, e.before, e.written, e.result);
    QCOMPARE(got,
             (QStringList{ "33 restart [] [0x55AA] ok",
                           "33 reset [address=33 baud=19200 parity=odd stop-bits=1.5] "
                           "[address=1 baud=9600 parity=none stop-bits=1] ok",
                           "33 restart [] [0x55AA] ok" }));
}

// A journal that cannot be written (its path a folder) is said once, on standard error, and the
// writes are made and reported as always.
void TestCtlAgainstSim::unwritableJournalIsSaidOnceAndTheWriteGoesOn()
{
    CtlRig rig;
    rig.addSim(0, { "--address", "33" });
    QVERIFY(QDir().mkpath(rig.journal.path()));
    const QStringList at33 = portArgs() + QStringList{ "--address", "33", "--timeout", "100" };
    const CtlRun r = rig.run(at33 + QStringList{ "reset" });
    QVERIFY2(r.exit == 0, qPrintable(r.describe()));
    QCOMPARE(r.err.count(QStringLiteral("写入日志")), 1);
    QVERIFY2(r.err.contains(rig.journal.path()), qPrintable(r.err));
    QVERIFY(r.out.contains(QStringLiteral("复位成功")));

    CtlRig json;
    json.addSim(0, {});
    QVERIFY(QDir().mkpath(json.journal.path()));
    const CtlRun set
        = json.run(portArgs() + QStringList{ "--timeout", "100", "--json", "set", "offset1", "2" });
    QVERIFY2(set.exit == 0, qPrintable(set.describe()));
    QCOMPARE(set.json().size(), 1);
    QCOMPARE(set.last().value("value"), QJsonValue(2));
    QCOMPARE(set.err.count(QStringLiteral("写入日志")), 1);
    const CtlRun read
        = json.run(portArgs() + QStringList{ "--timeout", "100", "--json", "read", "offsets" });
    QCOMPARE(read.last().value("values").toObject().value("offset1"), QJsonValue(2));
}

// One random number at several addresses, and answers colliding at one address: the modules are
// listed as they answered, the summary and standard error say what is wrong with the list, and the
// exit is what it was (several modules answering whole at one address: 7).
void TestCtlAgainstSim::scanWarnsOfAnUntrustworthyBus_data()
{
    QTest::addColumn<QStringList>("sim");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QJsonArray>("found");
    QTest::addColumn<QJsonArray>("sameId");
    QTest::addColumn<QJsonArray>("garbled");
    QTest::addColumn<QJsonArray>("several");
    QTest::addColumn<QStringList>("said");
    QTest::newRow("cloned numbers")
        << QStringList{ "--address", "2,5,9", "--random-id", "100,100,7" } << 0
        << QJsonArray{ 2, 5, 9 }
        << QJsonArray{ QJsonObject{ { "id", 100 }, { "addresses", QJsonArray{ 2, 5 } } } }
        << QJsonArray{} << QJsonArray{}
        << QStringList{ "注意: 硬件随机编号 100 在站地址 2, 5 都有应答" };
    QTest::newRow("all distinct") << QStringList{ "--address", "2,5,9", "--random-id", "100" } << 0
                                  << QJsonArray{ 2, 5, 9 } << QJsonArray{} << QJsonArray{}
                                  << QJsonArray{} << QStringList{};
    // Two new modules at the factory address answering together: their bytes collide.
    QTest::newRow("answers collide")
        << QStringList{ "--address", "1,1,4", "--stagger", "0", "--random-id", "100,200,300" } << 0
        << QJsonArray{ 4 } << QJsonArray{} << QJsonArray{ 1 } << QJsonArray{}
        << QStringList{ "注意: 站地址 1 收到的应答无法识别" };
    QTest::newRow("answers one after the other")
        << QStringList{ "--address", "1,1,4", "--stagger", "30", "--random-id", "100,200,300" } << 7
        << QJsonArray{ 4 } << QJsonArray{} << QJsonArray{} << QJsonArray{ 1 }
        << QStringList{ "站地址 1 有多个模块应答" };
}

void TestCtlAgainstSim::scanWarnsOfAnUntrustworthyBus()
{
    QFETCH(QStringList, sim);
    QFETCH(int, exit);
    QFETCH(QJsonArray, found);
    QFETCH(QJsonArray, sameId);
    QFETCH(QJsonArray, garbled);
    QFETCH(QJsonArray, several);
    QFETCH(QStringList, said);
    CtlRig rig;
    rig.addSim(0, sim);
    const CtlRun r = rig.run(
        portArgs() + QStringList{ "--timeout", "100ms", "--json", "scan", "--address", "1-10" });
    QVERIFY2(r.exit == exit, qPrintable(r.describe()));
    const QJsonObject summary = r.last().value("summary").toObject();
    QCOMPARE(summary.value("found").toArray(), found);
    QCOMPARE(summary.value("same_id").toArray(), sameId);
    QCOMPARE(summary.value("garbled").toArray(), garbled);
    QCOMPARE(summary.value("several_modules").toArray(), several);
    for (const QString &text : said)
        QVERIFY2(r.err.contains(text), qPrintable(r.err));
    if (said.isEmpty())
        QVERIFY2(!r.err.contains(QStringLiteral("注意")), qPrintable(r.err));
}

void TestCtlAgainstSim::journalFilters_data()
{
    QTest::addColumn<QStringList>("filters");
    QTest::addColumn<QStringList>("items"); // the written values shown, in order
    QTest::newRow("all") << QStringList{} << QStringList{ "a", "b", "c", "d", "e" };
    QTest::newRow("since a day") << QStringList{ "--since", "2026-12-14" }
                                 << QStringList{ "c", "d", "e" };
    QTest::newRow("until a day, all of it")
        << QStringList{ "--until", "2026-12-14" } << QStringList{ "a", "b", "c", "d" };
    QTest::newRow("until a minute, all of it")
        << QStringList{ "--until", "2026-12-14 08:30" } << QStringList{ "a", "b", "c", "d" };
    QTest::newRow("until a second")
        << QStringList{ "--until", "2026-12-14T08:30:00" } << QStringList{ "a", "b", "c" };
    // 08:30:30 local, written in another zone.
    const QDateTime local(QDate(2026, 12, 14), QTime(8, 30, 30));
    QTest::newRow("with a zone") << QStringList{
        "--since", ReadingCsv::TimeText(local.toOffsetFromUtc(local.offsetFromUtc() + 3600))
    } << QStringList{ "d", "e" };
    QTest::newRow("one module") << QStringList{ "--id", "4660" } << QStringList{ "a", "d" };
    QTest::newRow("one module in hex")
        << QStringList{ "--id", "0x1234" } << QStringList{ "a", "d" };
    QTest::newRow("module and time")
        << QStringList{ "--id", "4660", "--since", "2026-12-14" } << QStringList{ "d" };
    QTest::newRow("nothing") << QStringList{ "--since", "2027-01-01" } << QStringList{};
}

void TestCtlAgainstSim::journalFilters()
{
    QFETCH(QStringList, filters);
    QFETCH(QStringList, items);
    CtlRig rig;
    const struct
    {
        QDateTime time;
        const char *id;
        const char *written;
    } rows[] = {
        { QDateTime(QDate(2026, 12, 13), QTime(23, 0)), "4660", "a" },
        { QDateTime(QDate(2026, 12, 13), QTime(23, 59, 59, 999)), "", "b" },
        { QDateTime(QDate(2026, 12, 14), QTime(8, 30)), "17", "c" },
        { QDateTime(QDate(2026, 12, 14), QTime(8, 30, 59, 999)), "4660", "d" },
        { QDateTime(QDate(2026, 12, 15), QTime(0, 0)), "17", "e" },
    };
    for (const auto &row : rows) {
        Kx20::JournalEntry e;
        e.time = row.time;
        e.program = QStringLiteral("kx20tool");
        e.port = QStringLiteral("COM3");
        e.station = 1;
        e.randomId = QLatin1String(row.id);
        e.item = QStringLiteral("offset1");
        e.written = QLatin1String(row.written);
        e.result = QStringLiteral("ok");
        QVERIFY(rig.journal.Append(e));
    }
    const CtlRun r = rig.run(QStringList{ "journal", "--json" } + filters);
    QVERIFY2(r.exit == 0, qPrintable(r.describe()));
    QList<QJsonObject> objects = r.json();
    QVERIFY(!objects.isEmpty());
    const QJsonObject summary = objects.takeLast().value("summary").toObject();
    QCOMPARE(summary.value("entries"), QJsonValue(5));
    QCOMPARE(summary.value("shown"), QJsonValue(int(items.size())));
    QStringList got;
    for (const QJsonObject &o : objects) {
        QCOMPARE(o.value("command"), QJsonValue("journal"));
        got << o.value("written").toString();
    }
    QCOMPARE(got, items);

    // For people: one line each, the unknown shown as such.
    const CtlRun lines = rig.run(QStringList{ "journal" } + filters);
    QCOMPARE(lines.out.count('\n'), items.size());
    if (items.contains("b"))
        QVERIFY2(lines.out.contains(QStringLiteral("硬件随机编号 ?  offset1: ? -> b  ok")),
                 qPrintable(lines.out));
}

QTEST_GUILESS_MAIN(TestCtlAgainstSim)
#include "tst_ctlagainstsim.moc"
