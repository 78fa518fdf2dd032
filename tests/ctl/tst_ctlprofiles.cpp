// kx20ctl's save, diff and apply against kx20-sim's engine in-process, in fake time: a golden
// module's settings copied to a factory-fresh one that moves to another address and rate, is
// restarted and found there; an apply cut short (the module silent after its restart, Ctrl-C
// between writes) saying what it wrote and where the backup is; offsets to three modules of one
// bus; bad profiles refused with nothing sent; two modules at one address refused.
#include "CtlRig.h"
#include "WriteJournal.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <QtTest>

namespace {

QStringList portArgs(int n = 0)
{
    return { QStringLiteral("--port"), CtlRig::path(n) };
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray Profile(const QByteArray &items, int version = 1)
{
    return "{\n  \"format\": \"kx20-profile\",\n  \"version\": " + QByteArray::number(version)
        + ",\n  \"items\": {\n    " + items + "\n  }\n}\n";
}

// The writes a run sent to the port: the function 06 frames.
int WritesSent(const SimSio &sio)
{
    int n = 0;
    for (const QByteArray &w : sio.writes)
        n += w.size() == 8 && w.at(1) == 0x06 ? 1 : 0;
    return n;
}

} // namespace

class TestCtlProfiles : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void goldenModuleCopiedToTheNext();
    void saveKeepsAnExistingFile();
    void silentAfterTheRestart();
    void stoppedBetweenWrites();
    void offsetsToThreeStationsOfABus();
    void badProfilesRefusedWithNothingSent_data();
    void badProfilesRefusedWithNothingSent();
    void severalModulesAtTheStationRefused();
    void newAddressTakenRefused();

private:
    QTemporaryDir m_data;
};

// Backups go to the user's data folder: a scratch one per case.
void TestCtlProfiles::init()
{
    QVERIFY(m_data.isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_data.path()));
}

// Save from a golden module at 5, 19200, then apply to a module at the factory's 1, 9600: the
// differing items written offsets first, the module restarted and found at 5/19200, every item
// read back; the settings it had kept in the backup; diff then says they match.
void TestCtlProfiles::goldenModuleCopiedToTheNext()
{
    // The program numbers the ports it is given from the first: a rig for each module.
    CtlRig goldenRig;
    goldenRig.addSim(0,
                     { "--address", "5", "--baud", "19200", "--offset1", "-1.5", "--sensor",
                       "pt1000", "--random-id", "100" });
    CtlRig rig;
    rig.addSim(0, { "--random-id", "200" });
    const QString golden = rig.dir.filePath("golden.json");
    CtlRun r = goldenRig.run(
        portArgs() + QStringList{ "--address", "5", "--baud", "19200", "save", golden, "--json" });
    QVERIFY2(r.exit == 0, qPrintable(r.describe()));
    QCOMPARE(r.last().value("id"), QJsonValue(100));
    QCOMPARE(r.last().value("items").toObject().value("offset1"), QJsonValue(-1.5));
    QVERIFY(readFile(golden).contains("\"format\": \"kx20-profile\""));

    // Before: two differences from the line settings and address, two from the sensor and offset.
    r = rig.run(portArgs() + QStringList{ "diff", golden });
    QVERIFY2(r.exit == 8, qPrintable(r.describe()));
    QVERIFY2(r.err.contains("4 项不同"), qPrintable(r.describe()));

    // The plan, nothing written.
    const int before = WritesSent(rig.sio);
    r = rig.run(portArgs() + QStringList{ "apply", golden, "--dry-run", "--json" });
    QVERIFY2(r.exit == 0, qPrintable(r.describe()));
    QCOMPARE(r.last().value("plan").toArray(),
             (QJsonArray{ "offset1", "sensor", "address", "baud" }));
    QCOMPARE(r.last().value("restart"), QJsonValue(true));
    QCOMPARE(WritesSent(rig.sio), before);

    r = rig.run(portArgs() + QStringList{ "apply", golden, "--json" });
    QVERIFY2(r.exit == 0, qPrintable(r.describe()));
    const QJsonObject o = r.last();
    QCOMPARE(o.value("command"), QJsonValue("apply"));
    QCOMPARE(o.value("restarted"), QJsonValue(true));
    QCOMPARE(o.value("now").toObject(),
             (QJsonObject{
                 { "baud", 19200 }, { "parity", "none" }, { "stop_bits", 1 }, { "address", 5 } }));
    const QJsonObject items = o.value("items").toObject();
    QCOMPARE(items.size(), 7);
    for (auto it = items.constBegin(); it != items.constEnd(); ++it)
        QVERIFY2(it.value().toObject().value("verified").toBool(), qPrintable(it.key()));
    QCOMPARE(items.value("address").toObject().value("before"), QJsonValue(1));
    QCOMPARE(items.value("address").toObject().value("after"), QJsonValue(5));
    QCOMPARE(items.value("offset2").toObject().value("written"), QJsonValue("not_needed"));
    QStringList order;
    for (const QJsonValue &w : o.value("writes").toArray()) {
        order << w.toObject().value("item").toString();
        QCOMPARE(w.toObject().value("result"), QJsonValue("written"));
    }
    QCOMPARE(order, (QStringList{ "offset1", "sensor", "address", "baud", "restart" }));

    // The journal has each write with the module's number, its value before and its result.
    const Kx20::JournalRead journal = Kx20::WriteJournal::Read(rig.journal.path());
    QStringList journalled;
    for (const Kx20::JournalEntry &e : journal.entries) {
        journalled << e.item + '=' + e.written;
        QCOMPARE(e.program, QStringLiteral("kx20ctl"));
        QCOMPARE(e.randomId, QStringLiteral("200"));
        QCOMPARE(e.result, QStringLiteral("ok"));
    }
    QCOMPARE(journalled,
             (QStringList{ "offset1=-1.5", "sensor=pt1000", "address=5", "baud=19200",
                           journalled.value(4) }));
    QVERIFY2(journalled.value(4).startsWith("restart="), qPrintable(journalled.join(' ')));
    QCOMPARE(journal.entries.value(2).before, QStringLiteral("1"));

    // The backup holds the module as it was, named by its number.
    const QString backup = o.value("backup").toString();
    QVERIFY2(backup.startsWith(m_data.path() + "/kx20tool/backups/200-"), qPrintable(backup));
    const QByteArray kept = readFile(backup);
    QVERIFY2(kept.contains("\"address\": 1,") && kept.contains("\"baud\": 9600,"),
             kept.constData());

    r = rig.run(portArgs() + QStringList{ "--address", "5", "--baud", "19200", "diff", golden });
    QVERIFY2(r.exit == 0, qPrintable(r.describe()));
    QVERIFY(r.out.contains("模块与配置文件一致"));
    // Nothing to do the second time: nothing written, no backup.
    r = rig.run(portArgs()
                + QStringList{ "--address", "5", "--baud", "19200", "apply", golden, "--json" });
    QVERIFY2(r.exit == 0, qPrintable(r.describe()));
    QCOMPARE(r.last().value("writes").toArray().size(), 0);
    QCOMPARE(r.last().value("backup"), QJsonValue(QJsonValue::Null));
}

// An existing file is kept unless --force is given.
void TestCtlProfiles::saveKeepsAnExistingFile()
{
    CtlRig rig;
    rig.addSim(0, {});
    const QString file = rig.dir.filePath("p.json");
    writeFile(file, "mine");
    CtlRun r = rig.run(portArgs() + QStringList{ "save", file, "--json" });
    QCOMPARE(r.exit, 1);
    QCOMPARE(r.last().value("error").toObject().value("code"), QJsonValue("profile_exists"));
    QCOMPARE(readFile(file), QByteArray("mine"));
    QVERIFY(rig.sio.calls.isEmpty());
    r = rig.run(portArgs() + QStringList{ "save", file, "--force" });
    QVERIFY2(r.exit == 0, qPrintable(r.describe()));
    QVERIFY(readFile(file).startsWith("{"));
    // --force belongs to save alone.
    r = rig.run(portArgs() + QStringList{ "diff", file, "--force" });
    QCOMPARE(r.exit, 2);
}

// The module takes the writes and the restart, then stays silent at its new settings: the apply
// says it was not found, what was written and where the backup is.
void TestCtlProfiles::silentAfterTheRestart()
{
    CtlRig rig;
    InProcessSim &sim = rig.addSim(0, {});
    const QString file = rig.dir.filePath("move.json");
    writeFile(file, Profile("\"address\": 5, \"baud\": 19200"));
    // Silent from its power-up after the restart's answer on.
    bool silenced = false;
    rig.watch = [&](const CtlRun &) {
        if (!silenced && sim.countStdout(QStringLiteral("powerup")) > 1) {
            silenced = true;
            sim.command(QStringLiteral("fault silent on"));
        }
    };
    const CtlRun r = rig.run(portArgs() + QStringList{ "apply", file, "--json" });
    QVERIFY2(r.exit == 9, qPrintable(r.describe()));
    const QJsonObject error = r.last().value("error").toObject();
    QCOMPARE(error.value("code"), QJsonValue("not_verified"));
    const QString message = error.value("message").toString();
    QVERIFY2(message.contains("19200 8N1, 站地址 5 没有应答"), qPrintable(message));
    QVERIFY2(message.contains("已写入: 站地址 5, 波特率 19200, 重启"), qPrintable(message));
    QVERIFY2(message.contains(r.last().value("backup").toString()), qPrintable(message));
    QCOMPARE(r.last().value("writes").toArray().size(), 3);
    QVERIFY(QFile::exists(r.last().value("backup").toString()));
}

// Ctrl-C after the first write: the second is not sent, and the run says what was.
void TestCtlProfiles::stoppedBetweenWrites()
{
    CtlRig rig;
    rig.addSim(0, {});
    const QString file = rig.dir.filePath("offsets.json");
    writeFile(file, Profile("\"offset1\": 1.0, \"offset2\": -2.0, \"sensor\": \"pt1000\""));
    rig.watch = [&](const CtlRun &) {
        if (WritesSent(rig.sio) == 1)
            rig.stop.request();
    };
    const CtlRun r = rig.run(portArgs() + QStringList{ "apply", file });
    QVERIFY2(r.exit == 1, qPrintable(r.describe()));
    QCOMPARE(WritesSent(rig.sio), 1);
    QVERIFY2(r.err.contains("已中断。已写入: 通道1偏移值 1.0 ℃。"), qPrintable(r.describe()));
    QVERIFY2(r.err.contains("未写入: 通道2偏移值, 传感器类型。"), qPrintable(r.describe()));
    QVERIFY2(r.err.contains("原有设置已备份在 " + m_data.path()), qPrintable(r.describe()));
    QVERIFY2(r.out.contains("已写入 通道1偏移值: 0.0 ℃ -> 1.0 ℃"), qPrintable(r.describe()));
}

// A profile of offsets goes to several stations of one bus, each read back; one that moves the
// module is refused for several stations before anything is sent.
void TestCtlProfiles::offsetsToThreeStationsOfABus()
{
    CtlRig rig;
    rig.addSim(0, { "--address", "2,5,9", "--random-id", "100" });
    const QString file = rig.dir.filePath("offsets.json");
    writeFile(file, Profile("\"offset1\": 0.5, \"offset2\": -0.3"));
    const QStringList on = portArgs() + QStringList{ "--timeout", "100ms", "--json" };
    CtlRun r = rig.run(on + QStringList{ "apply", file, "--address", "2,5,9" });
    QVERIFY2(r.exit == 0, qPrintable(r.describe()));
    const QList<QJsonObject> objects = r.json();
    QCOMPARE(objects.size(), 3);
    const QList<int> stations{ 2, 5, 9 };
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(objects.at(i).value("address"), QJsonValue(stations.at(i)));
        QCOMPARE(objects.at(i).value("id"), QJsonValue(100 + i));
        QCOMPARE(objects.at(i).value("restarted"), QJsonValue(false));
        const QJsonObject offset
            = objects.at(i).value("items").toObject().value("offset2").toObject();
        QCOMPARE(offset.value("after"), QJsonValue(-0.3));
        QCOMPARE(offset.value("verified"), QJsonValue(true));
    }
    r = rig.run(on + QStringList{ "read", "offsets", "--address", "9" });
    QCOMPARE(r.last().value("values").toObject().value("offset1"), QJsonValue(0.5));
    r = rig.run(on + QStringList{ "diff", file, "--address", "2,5,9" });
    QVERIFY2(r.exit == 0, qPrintable(r.describe()));

    const QString move = rig.dir.filePath("move.json");
    writeFile(move, Profile("\"offset1\": 0.5, \"baud\": 19200"));
    const int calls = rig.sio.calls.size();
    r = rig.run(on + QStringList{ "apply", move, "--address", "2,5" });
    QCOMPARE(r.exit, 2);
    QVERIFY2(r.last().value("error").toObject().value("message").toString().contains("波特率"),
             qPrintable(r.describe()));
    QCOMPARE(rig.sio.calls.size(), calls);
}

// Nothing is sent for a profile that is refused: the reason names the file, the line, the item.
void TestCtlProfiles::badProfilesRefusedWithNothingSent_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::newRow("newer version") << Profile("\"offset1\": 1.0", 2) << "第 3 行: 配置文件版本 2";
    QTest::newRow("truncated") << Profile("\"offset1\": 1.0").left(50) << "文件不完整";
    QTest::newRow("value outside the list")
        << Profile("\"baud\": 14400") << "第 5 行: 波特率的值 14400 不在模块的可选值中";
    QTest::newRow("address 0") << Profile("\"offset1\": 1.0,\n    \"address\": 0")
                               << "第 6 行: 站地址不能为 0";
}

void TestCtlProfiles::badProfilesRefusedWithNothingSent()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    CtlRig rig;
    rig.addSim(0, {});
    const QString file = rig.dir.filePath("bad.json");
    writeFile(file, bytes);
    for (const char *command : { "apply", "diff" }) {
        const CtlRun r = rig.run(portArgs() + QStringList{ command, file, "--json" });
        QCOMPARE(r.exit, 2);
        const QJsonObject e = r.last().value("error").toObject();
        QCOMPARE(e.value("code"), QJsonValue("profile"));
        QCOMPARE(e.value("file"), QJsonValue(file));
        QVERIFY2(e.value("message").toString().contains(message), qPrintable(r.describe()));
        QVERIFY2(rig.sio.calls.isEmpty(), qPrintable(rig.sio.calls.join(' ')));
    }
}

// Two new modules at the factory address: diff and apply refuse, nothing is written.
void TestCtlProfiles::severalModulesAtTheStationRefused()
{
    CtlRig rig;
    rig.addSim(0, { "--address", "1,1", "--stagger", "25" });
    const QString file = rig.dir.filePath("p.json");
    writeFile(file, Profile("\"offset1\": 1.0"));
    for (const char *command : { "diff", "apply" }) {
        const CtlRun r = rig.run(portArgs() + QStringList{ command, file, "--json" });
        QVERIFY2(r.exit == 7, qPrintable(r.describe()));
        QCOMPARE(r.last().value("error").toObject().value("code"), QJsonValue("several_modules"));
    }
    QCOMPARE(WritesSent(rig.sio), 0);
}

// Another module already at the address the profile moves to: refused before any write.
void TestCtlProfiles::newAddressTakenRefused()
{
    CtlRig rig;
    rig.addSim(0, { "--address", "1,5" });
    const QString file = rig.dir.filePath("p.json");
    writeFile(file, Profile("\"address\": 5, \"offset1\": 1.0"));
    const CtlRun r = rig.run(portArgs() + QStringList{ "apply", file, "--json" });
    QVERIFY2(r.exit == 7, qPrintable(r.describe()));
    QCOMPARE(r.last().value("error").toObject().value("code"), QJsonValue("address_taken"));
    QCOMPARE(WritesSent(rig.sio), 0);
}

QTEST_GUILESS_MAIN(TestCtlProfiles)
#include "tst_ctlprofiles.moc"
