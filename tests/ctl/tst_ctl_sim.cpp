// kx20ctl as a process against kx20-sim on a pseudo-terminal: every command, the JSON shapes, the
// exit codes, a settings write that takes effect at the restart, the reset inside the module's
// 2 s window, the search at several rates and parities, and lines that mislead by their timing (an
// echoing adapter, answers after the time-out). A pseudo-terminal carries no parity bits: odd
// parity is told from none, even is not (Linux clears PARENB on a pty). The modules keep line
// times (no --no-pacing): kx20ctl takes no answer that came faster than a real line could carry it.
//
// With KX20_CTL_WINE=<kx20ctl.exe> the same cases run against the Windows program under wine
// (scripts/wine-run.sh): each module's link is given a COM number in the wine prefix
// (scripts/wine-com.sh) and named by it, file paths are handed over on wine's Z: drive, and the
// program's lines and CSV rows end in CR LF, as on Windows.
#include "SimProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

struct Run
{
    int exit = -1;
    QString out;
    QString err;
    // The last line of out as JSON.
    QJsonObject json() const
    {
        const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return lines.isEmpty() ? QJsonObject()
                               : QJsonDocument::fromJson(lines.last().toUtf8()).object();
    }
    QList<QJsonObject> jsonLines() const
    {
        QList<QJsonObject> all;
        for (const QString &l : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            all << QJsonDocument::fromJson(l.toUtf8()).object();
        return all;
    }
};

// The Windows program to run under wine, or empty for the Linux one.
QString wineCtl()
{
    return qEnvironmentVariable("KX20_CTL_WINE");
}

bool underWine()
{
    return !wineCtl().isEmpty();
}

QString ctl()
{
    return underWine() ? wineCtl() : SimProcess::binary(QStringLiteral("kx20ctl"));
}

QString script(const char *name)
{
    return QStringLiteral(KX20_SOURCE_DIR "/scripts/") + QLatin1String(name);
}

// Starts kx20ctl with args, the Windows one through wine.
void startCtl(QProcess &p, const QStringList &args)
{
    if (underWine())
        p.start(script("wine-run.sh"), QStringList{ wineCtl() } + args);
    else
        p.start(ctl(), args);
}

// A file as the program names it: under wine the Linux root is the Z: drive.
QString hostPath(const QString &path)
{
    return underWine() ? QStringLiteral("Z:") + path : path;
}

Run runCtl(const QStringList &args, int timeoutMs = 60000)
{
    QProcess p;
    startCtl(p, args);
    Run r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("kx20ctl did not end");
        return r;
    }
    r.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    // The Windows program ends its lines as Windows does.
    if (underWine()) {
        r.out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        r.err.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    }
    return r;
}

QString describe(const Run &r)
{
    return QStringLiteral("exit %1\nout: %2\nerr: %3").arg(r.exit).arg(r.out, r.err);
}

} // namespace

class TestCtlSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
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
    void logStopsOnSignal();
    void interruptEndsAWaitingRead();
    void portsListsMapAndReasons();
    void searchFindsModulesAtTheirSettings();
    void searchFindsAThinkingModule_data();
    void searchFindsAThinkingModule();
    void echoingAdapter_data();
    void echoingAdapter();
    void lateAnswersAreNeverAnotherRegistersValue();
    void searchNamesOnlyTheModulesRate_data();
    void searchNamesOnlyTheModulesRate();
    void searchSaysWhatItDoesAndStopsOnSignal();
    void severalModulesOnOneBus();
    void twoModulesAtOneAddressAreSaid();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<SimProcess> m_sim;
    // Under wine: the COM number each module's link was given, and the next free one. Numbers
    // start above wine's own com1 to com4 and are not used twice in a run.
    QHash<QString, int> m_com;
    int m_nextCom = 11;
    QStringList m_mappedByTest;

    // How the program is told a module's port: its link, or under wine the COM number it is given.
    QString portName(const SimProcess &sim)
    {
        if (!underWine())
            return sim.link();
        if (!m_com.contains(sim.link())) {
            const int n = m_nextCom++;
            if (!wineCom({ QStringLiteral("map"), QString::number(n), sim.link() }))
                qWarning("wine-com.sh map %d %s failed", n, qPrintable(sim.link()));
            m_com.insert(sim.link(), n);
            m_mappedByTest << sim.link();
        }
        return QStringLiteral("COM%1").arg(m_com.value(sim.link()));
    }
    void unmap(const QString &link)
    {
        if (m_com.contains(link))
            wineCom({ QStringLiteral("unmap"), QString::number(m_com.take(link)) });
    }
    // A wineserver started by the script keeps its stderr, and prints its object table there when
    // a module's pty hangs up under it: that goes to a file, not into the test's log.
    bool wineCom(const QStringList &args)
    {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(m_dir.filePath(QStringLiteral("wine-com.err")), QIODevice::Append);
        p.start(script("wine-com.sh"), args);
        return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit
            && p.exitCode() == 0;
    }
    QStringList port() { return { QStringLiteral("--port"), portName(*m_sim) }; }
    QString writeSettings(const QString &name, const QString &text)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(text.toUtf8());
        return path;
    }
};

void TestCtlSim::initTestCase()
{
    QVERIFY(QFile::exists(ctl()));
    m_sim = std::make_unique<SimProcess>(QStringList{
        QStringLiteral("--address"), QStringLiteral("7"), QStringLiteral("--temp1"),
        QStringLiteral("25.0"), QStringLiteral("--temp2"), QStringLiteral("err"),
        QStringLiteral("--offset1"), QStringLiteral("-1.5"), QStringLiteral("--sensor"),
        QStringLiteral("pt1000"), QStringLiteral("--random-id"), QStringLiteral("4660") });
    QVERIFY2(m_sim->waitReady(), qPrintable(m_sim->lastErrors()));
    portName(*m_sim);
    m_mappedByTest.clear();
}

void TestCtlSim::cleanupTestCase()
{
    const QStringList links = m_com.keys();
    for (const QString &link : links)
        unmap(link);
}

// The COM numbers of the modules a case started go with them.
void TestCtlSim::cleanup()
{
    for (const QString &link : std::as_const(m_mappedByTest))
        unmap(link);
    m_mappedByTest.clear();
}

// Each read's values as JSON and as the technician reads them.
void TestCtlSim::reads_data()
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

void TestCtlSim::reads()
{
    QFETCH(QString, what);
    QFETCH(QJsonObject, values);
    QFETCH(QStringList, lines);
    const QStringList args = port() + QStringList{ "--address", "7", "read", what };

    const Run json = runCtl(args + QStringList{ "--json" });
    QVERIFY2(json.exit == 0, qPrintable(describe(json)));
    const QJsonObject o = json.json();
    QCOMPARE(o.value("ok"), QJsonValue(true));
    QCOMPARE(o.value("command"), QJsonValue("read"));
    QCOMPARE(o.value("port"), QJsonValue(portName(*m_sim)));
    QCOMPARE(o.value("address"), QJsonValue(7));
    QCOMPARE(o.value("line").toObject(),
             (QJsonObject{ { "baud", 9600 }, { "parity", "none" }, { "stop_bits", 1 } }));
    QCOMPARE(o.value("values").toObject(), values);

    const Run human = runCtl(args);
    QVERIFY2(human.exit == 0, qPrintable(describe(human)));
    QCOMPARE(human.out.split('\n', Qt::SkipEmptyParts), lines);

    // "all" holds every single read's values, the four list positions under "raw".
    if (what == QLatin1String("temps")) {
        const Run all = runCtl(port() + QStringList{ "--address", "0", "read", "--json" });
        QVERIFY2(all.exit == 0, qPrintable(describe(all)));
        const QJsonObject v = all.json().value("values").toObject();
        QCOMPARE(v.keys().size(), 12);
        QCOMPARE(v.value("raw").toObject().keys(),
                 (QStringList{ "baud", "parity", "sensor", "stop_bits" }));
    }
}

// Nothing is sent for a wrong command line or value: the window's texts, exit 2.
void TestCtlSim::refusedBeforeSending_data()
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

void TestCtlSim::refusedBeforeSending()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    const Run r = runCtl(args);
    QCOMPARE(r.exit, 2);
    QVERIFY2(r.err.contains(message), qPrintable(describe(r)));
    QVERIFY(r.out.isEmpty());

    const Run json = runCtl(args + QStringList{ "--json" });
    QCOMPARE(json.exit, 2);
    QCOMPARE(json.json().value("error").toObject().value("code"), QJsonValue("usage"));
    QVERIFY(json.json().value("error").toObject().value("message").toString().contains(message));
}

// Each kind of failure has its own exit status and error code.
void TestCtlSim::failuresOnTheLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing device")
        << QStringList{ "--port", "/nonexistent/tty", "read" } << 3 << "port_not_opened"
        << "设备不存在";
    QTest::newRow("not a serial device")
        << QStringList{ "--port", "/dev/null", "read" } << 3 << "port_not_opened"
        << "无法打开";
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

void TestCtlSim::failuresOnTheLine()
{
    QFETCH(QStringList, args);
    QFETCH(int, exit);
    QFETCH(QString, code);
    QFETCH(QString, message);
    const QStringList full = args.contains("--port") ? args : port() + args;
    const Run r = runCtl(full);
    QVERIFY2(r.exit == exit, qPrintable(describe(r)));
    QVERIFY2(r.err.contains(message), qPrintable(describe(r)));
    const Run json = runCtl(full + QStringList{ "--json" });
    QCOMPARE(json.exit, exit);
    const QJsonObject e = json.json().value("error").toObject();
    QCOMPARE(json.json().value("ok"), QJsonValue(false));
    QCOMPARE(e.value("code"), QJsonValue(code));
    QCOMPARE(e.value("exit"), QJsonValue(exit));
    if (code == QLatin1String("exception")) {
        QCOMPARE(e.value("exception"), QJsonValue(3));
        QCOMPARE(e.value("meaning"), QJsonValue("illegal data value"));
    }
    if (code == QLatin1String("port_not_opened"))
        QVERIFY(!e.value("reason").toString().isEmpty());
}

// The simulator's line faults, at its line rate: echo, noise before the reply, a reply in two
// pieces; a wrong CRC is no answer.
void TestCtlSim::faultyLineStillReads_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("exit");
    QTest::newRow("echo") << "--fault-echo" << 0;
    QTest::newRow("noise") << "--fault-noise" << 0;
    QTest::newRow("split") << "--fault-split" << 0;
    QTest::newRow("crc") << "--fault-crc" << 4;
}

void TestCtlSim::faultyLineStillReads()
{
    QFETCH(QString, fault);
    QFETCH(int, exit);
    SimProcess sim({ fault });
    QVERIFY2(sim.waitReady(), qPrintable(sim.lastErrors()));
    for (const QStringList &cmd :
         { QStringList{ "read", "temps" }, QStringList{ "set", "sensor", "pt1000" } }) {
        const Run r = runCtl(QStringList{ "--port", portName(sim), "--json" } + cmd);
        QVERIFY2(r.exit == exit, qPrintable(describe(r)));
        if (exit == 0 && cmd.first() == QLatin1String("read"))
            QCOMPARE(r.json().value("values").toObject().value("temp1"), QJsonValue(23.5));
        if (exit == 4)
            QCOMPARE(r.json().value("error").toObject().value("code"), QJsonValue("bad_reply"));
    }
}

// Line settings and the station address wait for the restart; the write says so.
void TestCtlSim::writesAndTheirEffect()
{
    SimProcess sim(QStringList{});
    QVERIFY2(sim.waitReady(), qPrintable(sim.lastErrors()));
    const QStringList at9600{ "--port", portName(sim), "--timeout", "100" };

    Run r = runCtl(at9600 + QStringList{ "set", "baud", "19200" });
    QVERIFY2(r.exit == 0, qPrintable(describe(r)));
    QVERIFY(r.out.contains("模块下次重启后生效"));
    r = runCtl(at9600 + QStringList{ "set", "offset1", "1.25", "--json" });
    QVERIFY2(r.exit == 0, qPrintable(describe(r)));
    QCOMPARE(r.json().value("effective"), QJsonValue("now"));
    QCOMPARE(r.json().value("value"), QJsonValue(1.2)); // tenths, the half to the even one
    r = runCtl(at9600 + QStringList{ "set", "address", "12", "--json" });
    QCOMPARE(r.json().value("effective"), QJsonValue("next_restart"));

    // Stored, not yet in force.
    r = runCtl(at9600 + QStringList{ "read", "baud", "--json" });
    QCOMPARE(r.json().value("values").toObject().value("baud"), QJsonValue(19200));
    QCOMPARE(runCtl(at9600 + QStringList{ "read", "temps" }).exit, 0);

    r = runCtl(at9600 + QStringList{ "restart", "--json" });
    QVERIFY2(r.exit == 0, qPrintable(describe(r)));
    QCOMPARE(r.json().value("command"), QJsonValue("restart"));
    QCOMPARE(runCtl(at9600 + QStringList{ "read", "temps" }).exit, 4);
    r = runCtl(QStringList{ "--port", portName(sim), "--baud", "19200", "--address", "12", "read",
                            "offsets", "--json" });
    QVERIFY2(r.exit == 0, qPrintable(describe(r)));
    QCOMPARE(r.json().value("values").toObject().value("offset1"), QJsonValue(1.2));
}

// The keys come from the window's settings; the reset key goes in within 2 s of the restart, and
// the factory settings hold from the next restart.
void TestCtlSim::restartAndResetWithKeysFromSettings()
{
    SimProcess sim({ "--baud", "19200", "--parity", "odd", "--address", "33", "--restart-key",
                     "0x1234", "--reset-key", "4660" });
    QVERIFY2(sim.waitReady(), qPrintable(sim.lastErrors()));
    const QStringList line{ "--port", portName(sim), "--baud", "19200",     "--parity",
                            "odd",    "--address",   "33",     "--timeout", "100" };

    // The built-in keys are refused.
    Run r = runCtl(line + QStringList{ "restart" });
    QVERIFY2(r.exit == 5, qPrintable(describe(r)));

    const QString settings
        = hostPath(writeSettings("keys.ini", "[Keys]\nRestartKey=0x1234\nResetKey=4660\n"));
    r = runCtl(line + QStringList{ "--settings", settings, "reset", "--json" });
    QVERIFY2(r.exit == 0, qPrintable(describe(r)));
    QCOMPARE(r.json().value("command"), QJsonValue("reset"));
    QCOMPARE(r.json().value("effective"), QJsonValue("next_restart"));
    QCOMPARE(r.json().value("factory").toObject(),
             (QJsonObject{
                 { "baud", 9600 }, { "parity", "none" }, { "stop_bits", 1 }, { "address", 1 } }));
    r = runCtl(line + QStringList{ "--settings", settings, "restart" });
    QVERIFY2(r.exit == 0, qPrintable(describe(r)));
    r = runCtl(QStringList{ "--port", portName(sim), "read", "address", "--json" });
    QVERIFY2(r.exit == 0, qPrintable(describe(r)));
    QCOMPARE(r.json().value("values").toObject().value("address"), QJsonValue(1));
}

// Line settings and an address waiting for the restart: the module restarts into them, and reset
// sends its key there, then verifies the factory settings after one more restart.
void TestCtlSim::resetWithSettingsWaitingForTheRestart()
{
    SimProcess sim({ "--address", "4" });
    QVERIFY2(sim.waitReady(), qPrintable(sim.lastErrors()));
    const QStringList at4{ "--port", portName(sim), "-a", "4", "--timeout", "200ms" };
    // (The simulator paces every character at 10 bits, so its answers at 8O2 come sooner than a
    // line could carry them: the parity and stop bits waiting are tried in-process instead.)
    for (const QStringList &set :
         { QStringList{ "baud", "19200" }, QStringList{ "address", "8" } }) {
        const Run r = runCtl(at4 + QStringList{ "set" } + set);
        QVERIFY2(r.exit == 0, qPrintable(describe(r)));
    }
    Run r = runCtl(at4 + QStringList{ "reset", "--verify", "--json" });
    QVERIFY2(r.exit == 0, qPrintable(describe(r)));
    QCOMPARE(r.json().value("before").toObject(),
             (QJsonObject{
                 { "baud", 19200 }, { "parity", "none" }, { "stop_bits", 1 }, { "address", 8 } }));
    QCOMPARE(r.json().value("effective"), QJsonValue("now"));
    r = runCtl({ "--port", portName(sim), "read", "address", "--json" });
    QVERIFY2(r.exit == 0, qPrintable(describe(r)));
    QCOMPARE(r.json().value("values").toObject().value("address"), QJsonValue(1));
}

// A module that takes the restart but not the reset (its window closed, here: another reset key)
// is reported as such, not as success.
void TestCtlSim::resetRefusedAfterItsWindowIsReported()
{
    SimProcess sim({ "--reset-key", "0x1111" });
    QVERIFY2(sim.waitReady(), qPrintable(sim.lastErrors()));
    const Run r = runCtl({ "--port", portName(sim), "reset", "--json" });
    QVERIFY2(r.exit != 0, qPrintable(describe(r)));
    QCOMPARE(r.json().value("ok"), QJsonValue(false));
}

void TestCtlSim::logWritesCleanCsv()
{
    const QString csv = m_dir.filePath("log.csv");
    const QStringList args = port() + QStringList{ "--address", "7", "log",   "--interval", "0.05",
                                                   "--count",   "5", "--csv", hostPath(csv) };
    Run r = runCtl(args);
    // Channel 2's sensor is broken: every reading says so, and so does the exit status.
    QVERIFY2(r.exit == 0, qPrintable(describe(r)));
    QFile f(csv);
    const auto rowsOf = [&f] {
        QString text = QString::fromUtf8(f.readAll());
        if (underWine())
            text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        return text.split('\n', Qt::SkipEmptyParts);
    };
    QVERIFY(f.open(QIODevice::ReadOnly));
    QStringList rows = rowsOf();
    f.close();
    QCOMPARE(rows.size(), 6);
    QCOMPARE(rows.first(), QStringLiteral("time,temp1,temp2,status"));
    const QRegularExpression row(QStringLiteral(
        "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[^,]*,23\\.5,,sensor_error$"));
    for (int i = 1; i < rows.size(); ++i)
        QVERIFY2(row.match(rows.at(i)).hasMatch(), qPrintable(rows.at(i)));

    // A second run continues the file; a file of another kind is left alone.
    r = runCtl(args);
    QVERIFY2(r.exit == 0, qPrintable(describe(r)));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(rowsOf().size(), 11);
    f.close();
    const QString other = writeSettings("other.csv", "a,b\n1,2\n");
    r = runCtl(port() + QStringList{ "log", "--interval", "1", "--csv", hostPath(other) });
    QCOMPARE(r.exit, 1);
    QFile o(other);
    QVERIFY(o.open(QIODevice::ReadOnly));
    QCOMPARE(o.readAll(), QByteArray("a,b\n1,2\n"));

    // A log whose module does not answer fails.
    r = runCtl(port()
               + QStringList{ "--address", "9", "--timeout", "20", "--retries", "0", "log",
                              "--interval", "0.01", "--count", "2" });
    QCOMPARE(r.exit, 4);
    QVERIFY(r.err.contains("失败 2 次"));
}

// Until interrupted: JSON lines as they come, then a clean end.
void TestCtlSim::logStopsOnSignal()
{
    QProcess p;
    startCtl(p, port() + QStringList{ "--address", "7", "--json", "log", "--interval", "0.02" });
    QVERIFY(p.waitForStarted());
    QByteArray out;
    QDeadlineTimer deadline(10000);
    while (out.count('\n') < 3 && !deadline.hasExpired()) {
        p.waitForReadyRead(100);
        out += p.readAllStandardOutput();
    }
    QVERIFY(out.count('\n') >= 3);
    ::kill(pid_t(p.processId()), SIGINT);
    QVERIFY(p.waitForFinished(5000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    out += p.readAllStandardOutput();
    for (const QByteArray &line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject j = QJsonDocument::fromJson(line).object();
        QCOMPARE(j.value("temp1"), QJsonValue(23.5));
        QCOMPARE(j.value("status"), QJsonValue("sensor_error"));
    }
}

// Ctrl-C does not wait out a long time-out, and an interrupted read is no success.
void TestCtlSim::interruptEndsAWaitingRead()
{
    SimProcess silent({ "--fault-silent", "-v" });
    QVERIFY2(silent.waitReady(), qPrintable(silent.lastErrors()));
    QProcess p;
    startCtl(p, { "--port", portName(silent), "--timeout", "60000", "read", "temps", "--json" });
    QVERIFY(p.waitForStarted());
    // The request is on the line once the simulator has heard it.
    QVERIFY(silent.waitForLog(QStringLiteral("answer withheld")));
    ::kill(pid_t(p.processId()), SIGINT);
    QVERIFY(p.waitForFinished(5000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    const QJsonObject o = QJsonDocument::fromJson(p.readAllStandardOutput().trimmed()).object();
    QCOMPARE(o.value("error").toObject().value("code"), QJsonValue("interrupted"));
}

void TestCtlSim::portsListsMapAndReasons()
{
    // Under wine the entry names the module's COM port; a number with no entry is still COMn
    // there, so the one that names nothing is an absent COM port.
    const QString sim = underWine() ? portName(*m_sim) : m_sim->link();
    const QString settings = hostPath(writeSettings(
        "ports.ini",
        QStringLiteral("[Ports]\nCOM1=%1\nCOM4=/nonexistent/ttyUSB9\nAutoNumber=false\n")
            .arg(sim)));
    const Run r = runCtl({ "--settings", settings, "ports", "--json" });
    QVERIFY2(r.exit == 0, qPrintable(describe(r)));
    const QJsonArray ports = r.json().value("ports").toArray();
    const auto entry = [&ports](const QString &name) {
        for (const QJsonValue &p : ports) {
            if (p.toObject().value("port").toString() == name)
                return p.toObject();
        }
        return QJsonObject();
    };
    // Windows lists its own COM ports besides the entries.
    if (!underWine())
        QCOMPARE(ports.size(), 2);
    QCOMPARE(ports.at(0).toObject().value("port"), QJsonValue("COM1"));
    QCOMPARE(entry("COM1").value("device"), QJsonValue(sim));
    QCOMPARE(entry("COM1").value("opens"), QJsonValue(true));
    QCOMPARE(entry("COM4").value("opens"), QJsonValue(false));
    QCOMPARE(entry("COM4").value("reason"), QJsonValue("not_found"));

    // COMn means the window's port.
    Run read = runCtl({ "--settings", settings, "--port", "com1", "--address", "7", "read", "id" });
    QVERIFY2(read.exit == 0, qPrintable(describe(read)));
    read = runCtl(
        { "--settings", settings, "--port", underWine() ? "COM99" : "COM2", "read", "--json" });
    QCOMPARE(read.exit, 3);
    QCOMPARE(read.json().value("error").toObject().value("reason"),
             QJsonValue(underWine() ? "not_found" : "no_device"));
}

// Modules at their own rates and parities, with line pacing, found side by side with a port
// that does not open and one that stays silent. Even parity looks like none on a pty, so a
// module set to even is found at the first of them tried, none.
void TestCtlSim::searchFindsModulesAtTheirSettings()
{
    SimProcess a({ "--baud", "2400", "--address", "3" });
    SimProcess b({ "--baud", "19200", "--parity", "odd", "--address", "4" });
    SimProcess c({ "--baud", "115200", "--parity", "odd", "--address", "5" });
    SimProcess silent({ "--fault-silent" });
    for (SimProcess *s : { &a, &b, &c, &silent })
        QVERIFY2(s->waitReady(), qPrintable(s->lastErrors()));
    const Run r = runCtl(
        { "search", "--parity", "all", "--json", "--port",
          QStringList{ portName(a), portName(b), portName(c), portName(silent), "/nonexistent/x" }
              .join(',') });
    QVERIFY2(r.exit == 0, qPrintable(describe(r)));
    const QJsonObject o = r.json();
    QCOMPARE(o.value("ports_searched"), QJsonValue(4));
    QJsonArray modules = o.value("modules").toArray();
    QCOMPARE(modules.size(), 3);
    const auto module = [&](SimProcess &sim) {
        for (const QJsonValue &m : modules) {
            if (m.toObject().value("port").toString() == portName(sim))
                return m.toObject();
        }
        return QJsonObject();
    };
    QCOMPARE(module(a),
             (QJsonObject{ { "port", portName(a) },
                           { "device", portName(a) },
                           { "baud", 2400 },
                           { "parity", "none" },
                           { "stop_bits", 1 },
                           { "address", 3 } }));
    QCOMPARE(module(b).value("baud"), QJsonValue(19200));
    QCOMPARE(module(b).value("parity"), QJsonValue("odd"));
    QCOMPARE(module(b).value("address"), QJsonValue(4));
    QCOMPARE(module(c).value("baud"), QJsonValue(115200));
    QCOMPARE(module(c).value("parity"), QJsonValue("odd"));
    QCOMPARE(o.value("not_opened").toArray().size(), 1);
    QCOMPARE(o.value("not_opened").toArray().at(0).toObject().value("reason"),
             QJsonValue("not_found"));
    // The silent port ran through all 30 settings alongside the others.
    QVERIFY(o.value("elapsed_ms").toInt() < 10000);

    // Nothing found: no answer.
    const Run none = runCtl({ "search", "--port", portName(silent), "--baud", "9600" });
    QCOMPARE(none.exit, 4);
    QVERIFY(none.out.contains("找到 0 个模块"));
}

// A module that thinks 200 ms before it answers is found at its rate beside a port that stays
// silent, also behind an adapter that hands back every request first. (With an allowance of
// exactly 200 ms its answer begins just after the allowance and lands in the next rate's try.)
void TestCtlSim::searchFindsAThinkingModule_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<bool>("echo");
    QTest::newRow("9600") << 9600 << false;
    QTest::newRow("19200") << 19200 << false;
    QTest::newRow("9600, echo") << 9600 << true;
    QTest::newRow("19200, echo") << 19200 << true;
}

void TestCtlSim::searchFindsAThinkingModule()
{
    QFETCH(int, rate);
    QFETCH(bool, echo);
    QStringList args{ "--baud", QString::number(rate), "--turnaround", "200", "--address", "6" };
    if (echo)
        args << "--fault-echo";
    SimProcess module(args);
    SimProcess silent({ "--fault-silent" });
    for (SimProcess *s : { &module, &silent })
        QVERIFY2(s->waitReady(), qPrintable(s->lastErrors()));
    // The allowance covers the module's 200 ms and the silence that ends the request.
    const Run r = runCtl({ "search", "--json", "--turnaround", "250", "--port",
                           QStringList{ portName(silent), portName(module) }.join(',') });
    QVERIFY2(r.exit == 0, qPrintable(describe(r)));
    const QJsonArray modules = r.json().value("modules").toArray();
    QCOMPARE(modules.size(), 1);
    const QJsonObject found = modules.at(0).toObject();
    QCOMPARE(found.value("port"), QJsonValue(portName(module)));
    QCOMPARE(found.value("baud"), QJsonValue(rate));
    QCOMPARE(found.value("parity"), QJsonValue("none"));
    QCOMPARE(found.value("address"), QJsonValue(6));
    QCOMPARE(r.json().value("ports_searched"), QJsonValue(2));
}

// The module's settings: kx20-sim's options and kx20ctl's command; exit status and the JSON error
// code ("" for success).
void TestCtlSim::echoingAdapter_data()
{
    QTest::addColumn<QStringList>("sim");
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("code");
    const QStringList echoAt2{ "--fault-echo", "--address", "2" };
    QTest::newRow("echo, module at 2, set at 5: no answer")
        << echoAt2 << QStringList{ "--address", "5", "set", "offset1", "5" } << 4 << "no_answer";
    QTest::newRow("echo, module at 2, restart at 5: no answer")
        << echoAt2 << QStringList{ "--address", "5", "restart" } << 4 << "no_answer";
    QTest::newRow("echo, module at 2, read at 5: no answer")
        << echoAt2 << QStringList{ "--address", "5", "read", "temps" } << 4 << "no_answer";
    QTest::newRow("echo, module at 2, set at 2: done")
        << echoAt2 << QStringList{ "--address", "2", "set", "offset1", "5" } << 0 << "";
    QTest::newRow("echo, noise, silent module, set: not done")
        << QStringList{ "--fault-echo", "--fault-noise", "--fault-silent" }
        << QStringList{ "set", "offset1", "5" } << 4 << "bad_reply";
    QTest::newRow("--address 1.4: usage")
        << echoAt2 << QStringList{ "--address", "1.4", "read", "temps" } << 2 << "usage";
}

void TestCtlSim::echoingAdapter()
{
    QFETCH(QStringList, sim);
    QFETCH(QStringList, command);
    QFETCH(int, exit);
    QFETCH(QString, code);
    // At 1200 bit/s an echo is told from an answer by about 100 ms of line time (the silence and
    // the answer's own characters); at 9600 it is 12 ms, which a loaded machine can take from
    // the simulator before its echo goes out.
    SimProcess module(sim + QStringList{ "--baud", "1200" });
    QVERIFY2(module.waitReady(), qPrintable(module.lastErrors()));
    const Run r = runCtl(
        QStringList{ "--port", portName(module), "--baud", "1200", "--timeout", "200", "--json" }
        + command);
    QVERIFY2(r.exit == exit, qPrintable(describe(r)));
    if (code.isEmpty())
        QCOMPARE(r.json().value("ok"), QJsonValue(true));
    else
        QCOMPARE(r.json().value("error").toObject().value("code"), QJsonValue(code));
}

// A module that answers 600 ms after each request, past kx20ctl's 500 ms: every value read is the
// register's own, or the read fails; never a value of another register.
// Two new modules at the factory address, the second answering 25 ms after the first: read gives
// neither's values (each row of answers 0 to 80 ms apart is run in fake time by tst_ctlcommands).
void TestCtlSim::twoModulesAtOneAddressAreSaid()
{
    SimProcess twins(
        { "--address", "1,1", "--stagger", "25", "--temp1", "23.5,33.5", "--temp2", "21,31" },
        m_dir.filePath(QStringLiteral("kx20-twins")));
    QVERIFY2(twins.waitReady(), qPrintable(twins.lastErrors()));
    const Run r = runCtl({ "--port", portName(twins), "--json", "read" });
    QVERIFY2(r.exit == 7, qPrintable(describe(r)));
    const QJsonObject error = r.json().value("error").toObject();
    QCOMPARE(error.value("code"), QJsonValue("several_modules"));
    QVERIFY2(!r.json().contains("values") && !error.contains("values"), qPrintable(describe(r)));
}

void TestCtlSim::lateAnswersAreNeverAnotherRegistersValue()
{
    SimProcess module({ "--turnaround", "600", "--offset1", "-1.5", "--offset2", "2.5" });
    QVERIFY2(module.waitReady(), qPrintable(module.lastErrors()));
    const Run r = runCtl({ "--port", portName(module), "--json", "read", "all" });
    QVERIFY2(r.exit == 0 || r.exit == 4, qPrintable(describe(r)));
    const QJsonObject o = r.json();
    const QJsonObject values = r.exit == 0 ? o.value("values").toObject()
                                           : o.value("error").toObject().value("values").toObject();
    const QJsonObject module1{ { "temp1", 23.5 }, { "offset1", -1.5 }, { "offset2", 2.5 },
                               { "address", 1 },  { "baud", 9600 },    { "parity", "none" },
                               { "stop_bits", 1 } };
    const QJsonObject raw1{ { "baud", 5 }, { "parity", 0 }, { "stop_bits", 0 } };
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        if (module1.contains(it.key()))
            QVERIFY2(it.value() == module1.value(it.key()), qPrintable(describe(r)));
    }
    const QJsonObject raw = values.value("raw").toObject();
    for (auto it = raw.constBegin(); it != raw.constEnd(); ++it) {
        if (raw1.contains(it.key()))
            QVERIFY2(it.value() == raw1.value(it.key()), qPrintable(describe(r)));
    }
    if (r.exit == 4)
        QCOMPARE(o.value("error").toObject().value("code"), QJsonValue("no_answer"));
}

// A module at 19200 bit/s that answers 200 ms after the probe: the default allowance finds it
// there; a shorter one may miss it, but never names the next rate, where its late answer falls.
void TestCtlSim::searchNamesOnlyTheModulesRate_data()
{
    QTest::addColumn<QStringList>("allowance");
    QTest::addColumn<bool>("mustFind");
    QTest::newRow("default allowance") << QStringList() << true;
    QTest::newRow("100 ms allowance") << QStringList{ "--turnaround", "100" } << false;
}

void TestCtlSim::searchNamesOnlyTheModulesRate()
{
    QFETCH(QStringList, allowance);
    QFETCH(bool, mustFind);
    SimProcess module({ "--baud", "19200", "--turnaround", "200", "--address", "6" });
    QVERIFY2(module.waitReady(), qPrintable(module.lastErrors()));
    const Run r = runCtl(QStringList{ "search", "--json", "--port", portName(module) } + allowance);
    QVERIFY2(r.exit == 0 || (!mustFind && r.exit == 4), qPrintable(describe(r)));
    const QJsonArray modules = r.json().value("modules").toArray();
    QVERIFY2(modules.size() <= 1, qPrintable(describe(r)));
    for (const QJsonValue &m : modules) {
        QCOMPARE(m.toObject().value("baud"), QJsonValue(19200));
        QCOMPARE(m.toObject().value("address"), QJsonValue(6));
    }
    if (mustFind)
        QCOMPARE(modules.size(), 1);
}

// A search says on standard error what it does, names a module on standard output the moment it
// is found with the options that reach it, and when interrupted says so with what it found.
void TestCtlSim::searchSaysWhatItDoesAndStopsOnSignal()
{
    SimProcess module({ "--baud", "1200", "--address", "7" });
    SimProcess silent({ "--fault-silent" });
    for (SimProcess *s : { &module, &silent })
        QVERIFY2(s->waitReady(), qPrintable(s->lastErrors()));
    QProcess p;
    startCtl(p,
             { "search", "--parity", "all", "--stop-bits", "all", "--port",
               QStringList{ portName(module), portName(silent) }.join(',') });
    QVERIFY(p.waitForStarted());
    QByteArray out;
    QDeadlineTimer deadline(20000);
    while (!out.contains("--address 7") && !deadline.hasExpired()) {
        p.waitForReadyRead(100);
        out += p.readAllStandardOutput();
    }
    const QString paste
        = QStringLiteral("kx20ctl --port %1 --baud 1200 --parity none --stop-bits 1 "
                         "--address 7")
              .arg(portName(module));
    QVERIFY2(QString::fromUtf8(out).contains(paste), out.constData());
    ::kill(pid_t(p.processId()), SIGINT);
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    QString err = QString::fromUtf8(p.readAllStandardError());
    err.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QVERIFY2(err.contains(QStringLiteral("查找 %1 ...").arg(portName(silent))), qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("已中断。到中断时找到 1 个模块")), qPrintable(err));
}

// Three modules on one link: scan finds exactly them with their own readings and IDs (one changed
// through the control channel), read and log answer per station, the log's rows name the station.
void TestCtlSim::severalModulesOnOneBus()
{
    SimProcess bus({ "--address", "2,5,9", "--temp1", "20,30,-1.5", "--temp2", "err,21,22",
                     "--random-id", "100" });
    QVERIFY2(bus.waitReady(), qPrintable(bus.lastErrors()));
    QVERIFY(bus.command(QStringLiteral("@5 set temp1 31.5")));
    const QStringList on{ "--port", portName(bus), "--timeout", "100ms", "--json" };

    const Run scan = runCtl(on + QStringList{ "scan", "--address", "1-12" });
    QVERIFY2(scan.exit == 0, qPrintable(describe(scan)));
    const QList<QJsonObject> found = scan.jsonLines();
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

    const Run read = runCtl(on + QStringList{ "read", "temps", "--address", "9,5" });
    QVERIFY2(read.exit == 0, qPrintable(describe(read)));
    const QList<QJsonObject> reads = read.jsonLines();
    QCOMPARE(reads.size(), 2);
    QCOMPARE(reads.at(0).value("address"), QJsonValue(9));
    QCOMPARE(reads.at(0).value("values").toObject().value("temp1"), QJsonValue(-1.5));
    QCOMPARE(reads.at(1).value("address"), QJsonValue(5));
    QCOMPARE(reads.at(1).value("values").toObject().value("temp1"), QJsonValue(31.5));

    // Behind a noisy, echoing adapter the same three, and only them; the noise is said.
    SimProcess noisy({ "--address", "2,5,9", "--fault-noise", "--fault-echo" },
                     m_dir.filePath(QStringLiteral("kx20-noisy")));
    QVERIFY2(noisy.waitReady(), qPrintable(noisy.lastErrors()));
    const Run heard = runCtl(QStringList{ "--port", portName(noisy), "--timeout", "100ms", "--json",
                                          "scan", "--address", "1-12" });
    QVERIFY2(heard.exit == 0, qPrintable(describe(heard)));
    QCOMPARE(heard.json().value("summary").toObject().value("found").toArray(),
             (QJsonArray{ 2, 5, 9 }));
    QVERIFY2(heard.err.contains(QStringLiteral("站地址 1 未计入")), qPrintable(heard.err));

    const QString csv = m_dir.filePath(QStringLiteral("bus.csv"));
    const Run log = runCtl(on
                           + QStringList{ "log", "--address", "2,5", "--interval", "300ms",
                                          "--count", "2", "--csv", hostPath(csv) });
    QVERIFY2(log.exit == 0, qPrintable(describe(log)));
    QFile f(csv);
    QVERIFY(f.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList rows = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(rows.size(), 5);
    QCOMPARE(rows.at(0), QStringLiteral("time,address,temp1,temp2,status"));
    const QStringList tails{ ",2,20.0,,sensor_error", ",5,31.5,21.0,ok" };
    for (int i = 1; i < 5; ++i)
        QVERIFY2(rows.at(i).endsWith(tails.at((i - 1) % 2)), qPrintable(rows.at(i)));
}

QTEST_GUILESS_MAIN(TestCtlSim)
#include "tst_ctl_sim.moc"
