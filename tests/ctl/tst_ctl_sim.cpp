// kx20ctl as a process against kx20-sim on a pseudo-terminal, one case for each way through the
// system: a read over the pty at the module's line times, the program's streams and exit status,
// ports the serial library refuses, the port map, a CSV file, a search finding odd parity (a
// pseudo-terminal carries no parity bits: odd parity is told from none, even is not, as Linux
// clears PARENB on a pty), and Ctrl-C during a log, a read and a search. The modules keep line
// times (no --no-pacing): kx20ctl takes no answer that came faster than a real line could carry it.
// Every command's logic, its JSON shapes and exit codes against the simulator's own engine run in
// fake time in tst_ctlagainstsim.
//
// With KX20_CTL_WINE=<kx20ctl.exe> the same cases, and those of the module's timing that only the
// Windows program's serial layer needs to meet on a line (writes read back after a restart, the
// reset inside its 2 s window, a thinking module found behind a silent port and an echoing
// adapter, requests at other stations behind an echoing adapter, answers after the time-out), run
// against the Windows program under wine (scripts/wine-run.sh): each module's link
// is given a COM number in the wine prefix (scripts/wine-com.sh) and named by it, file paths are
// handed over on wine's Z: drive, and the program's lines and CSV rows end in CR LF, as on Windows.
#include "SimProcess.h"
#include "SimRows.h"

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
    void readOverThePty();
    void refusedBeforeSending();
    void portsThatDoNotOpen_data();
    void portsThatDoNotOpen();
    void logWritesCleanCsv();
    void logStopsOnSignal();
    void interruptEndsAWaitingRead();
    void portsListsMapAndReasons();
    void searchFindsAModuleAtOddParity();
    void searchSaysWhatItDoesAndStopsOnSignal();
    void writesAndTheirEffect();
    void restartAndResetWithKeysFromSettings();
    void searchFindsAThinkingModule_data();
    void searchFindsAThinkingModule();
    void echoingAdapter_data();
    void echoingAdapter();
    void lateAnswersAreNeverAnotherRegistersValue();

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

// A read's values as JSON and as the technician reads them, over the pty at the module's line
// times (every read item is run in fake time by tst_ctlagainstsim).
void TestCtlSim::readOverThePty()
{
    const QStringList args = port() + QStringList{ "--address", "7", "read", "temps" };

    const Run json = runCtl(args + QStringList{ "--json" });
    QVERIFY2(json.exit == 0, qPrintable(describe(json)));
    const QJsonObject o = json.json();
    QCOMPARE(o.value("ok"), QJsonValue(true));
    QCOMPARE(o.value("command"), QJsonValue("read"));
    QCOMPARE(o.value("port"), QJsonValue(portName(*m_sim)));
    QCOMPARE(o.value("address"), QJsonValue(7));
    QCOMPARE(o.value("line").toObject(),
             (QJsonObject{ { "baud", 9600 }, { "parity", "none" }, { "stop_bits", 1 } }));
    QCOMPARE(o.value("values").toObject(),
             (QJsonObject{
                 { "temp1", 23.5 }, { "temp2", QJsonValue::Null }, { "temp2_error", "sensor" } }));

    const Run human = runCtl(args);
    QVERIFY2(human.exit == 0, qPrintable(describe(human)));
    QCOMPARE(human.out.split('\n', Qt::SkipEmptyParts),
             (QStringList{ "通道1温度: 23.5 ℃", "通道2温度: 错误 (传感器故障或未接)" }));
}

// Nothing is sent for a wrong command line: the window's text on standard error, nothing on
// standard output, exit 2 (each refusal is run in fake time by tst_ctlagainstsim).
void TestCtlSim::refusedBeforeSending()
{
    const Run r = runCtl({});
    QCOMPARE(r.exit, 2);
    QVERIFY2(r.err.contains("缺少命令"), qPrintable(describe(r)));
    QVERIFY(r.out.isEmpty());

    const Run json = runCtl({ "--json" });
    QCOMPARE(json.exit, 2);
    QCOMPARE(json.json().value("error").toObject().value("code"), QJsonValue("usage"));
    QVERIFY(json.json().value("error").toObject().value("message").toString().contains("缺少命令"));
}

// A port the serial library cannot open has its own exit status and error code (the failures on
// a module's line are run in fake time by tst_ctlagainstsim).
void TestCtlSim::portsThatDoNotOpen_data()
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
}

void TestCtlSim::portsThatDoNotOpen()
{
    QFETCH(QStringList, args);
    QFETCH(int, exit);
    QFETCH(QString, code);
    QFETCH(QString, message);
    const Run r = runCtl(args);
    QVERIFY2(r.exit == exit, qPrintable(describe(r)));
    QVERIFY2(r.err.contains(message), qPrintable(describe(r)));
    const Run json = runCtl(args + QStringList{ "--json" });
    QCOMPARE(json.exit, exit);
    const QJsonObject e = json.json().value("error").toObject();
    QCOMPARE(json.json().value("ok"), QJsonValue(false));
    QCOMPARE(e.value("code"), QJsonValue(code));
    QCOMPARE(e.value("exit"), QJsonValue(exit));
    if (code == QLatin1String("port_not_opened"))
        QVERIFY(!e.value("reason").toString().isEmpty());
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

// A module at odd parity, with line pacing, is found at it over the pty beside a port that does
// not open, and named with the options that reach it. (Modules at several rates and parities with a
// silent port are searched in fake time by tst_ctlagainstsim.)
void TestCtlSim::searchFindsAModuleAtOddParity()
{
    SimProcess b({ "--baud", "19200", "--parity", "odd", "--address", "4" });
    QVERIFY2(b.waitReady(), qPrintable(b.lastErrors()));
    // At its rate the module is tried at none first, which the pty tells from odd.
    const Run r = runCtl({ "search", "--baud", "19200", "--parity", "all", "--json", "--port",
                           QStringList{ portName(b), "/nonexistent/x" }.join(',') });
    QVERIFY2(r.exit == 0, qPrintable(describe(r)));
    const QJsonObject o = r.json();
    QCOMPARE(o.value("ports_searched"), QJsonValue(1));
    const QJsonArray modules = o.value("modules").toArray();
    QCOMPARE(modules.size(), 1);
    QCOMPARE(modules.at(0).toObject(),
             (QJsonObject{ { "port", portName(b) },
                           { "device", portName(b) },
                           { "baud", 19200 },
                           { "parity", "odd" },
                           { "stop_bits", 1 },
                           { "address", 4 } }));
    QCOMPARE(o.value("not_opened").toArray().size(), 1);
    QCOMPARE(o.value("not_opened").toArray().at(0).toObject().value("reason"),
             QJsonValue("not_found"));
}

// The Windows program's serial layer only meets the module's timing here: under wine these run
// against kx20ctl.exe; on Linux their logic runs in fake time in tst_ctlagainstsim.
// Line settings and the station address wait for the restart; the write says so.
void TestCtlSim::writesAndTheirEffect()
{
    if (!underWine())
        QSKIP("run in fake time by tst_ctlagainstsim; here for the Windows program's serial layer");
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
    if (!underWine())
        QSKIP("run in fake time by tst_ctlagainstsim; here for the Windows program's serial layer");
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

// A module that thinks 200 ms before it answers is found at its rate beside a port that stays
// silent, also behind an adapter that hands back every request first. (With an allowance of
// exactly 200 ms its answer begins just after the allowance and lands in the next rate's try.)
void TestCtlSim::searchFindsAThinkingModule_data()
{
    SimRows::ThinkingModule();
}

void TestCtlSim::searchFindsAThinkingModule()
{
    if (!underWine())
        QSKIP("run in fake time by tst_ctlagainstsim; here for the Windows program's serial layer");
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
    SimRows::EchoingAdapter();
}

void TestCtlSim::echoingAdapter()
{
    if (!underWine())
        QSKIP("run in fake time by tst_ctlagainstsim; here for the Windows program's serial layer");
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
void TestCtlSim::lateAnswersAreNeverAnotherRegistersValue()
{
    if (!underWine())
        QSKIP("run in fake time by tst_ctlagainstsim; here for the Windows program's serial layer");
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

QTEST_GUILESS_MAIN(TestCtlSim)
#include "tst_ctl_sim.moc"
