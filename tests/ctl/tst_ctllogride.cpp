// kx20ctl log through lost ports and silent modules, in fake time on the fake serial library: a
// row for every interval (port_lost while the adapter is gone, no_answer while the module is
// silent), the port opened again as soon as the same adapter is back, under another name when the
// system knows the adapter, never another adapter; a day with ten losses; a wall clock that steps.
#include "CtlRig.h"
#include "Messages.h"
#include "Sanitizers.h"

#include <QFile>
#include <QtTest>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

QStringList portArgs()
{
    return { QStringLiteral("--port"), CtlRig::path(0) };
}

struct Row
{
    QDateTime time;
    QString status;
};

QList<Row> ReadRows(const QString &path)
{
    QList<Row> rows;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return rows;
    f.readLine(); // the header
    while (!f.atEnd()) {
        const QList<QByteArray> cells = f.readLine().trimmed().split(',');
        rows.append({ QDateTime::fromString(QString::fromLatin1(cells.first()), Qt::ISODateWithMs),
                      QString::fromLatin1(cells.last()) });
    }
    return rows;
}

bool IsReading(const QString &status)
{
    return status == QLatin1String("ok") || status == QLatin1String("sensor_error");
}

AdapterIdentity Adapter(const char *serial)
{
    AdapterIdentity id;
    id.hasIds = true;
    id.vendor = 0x0403;
    id.product = 0x6001;
    id.serialNumber = QString::fromLatin1(serial);
    return id;
}

// The adapter behind port 0 pulled out (the open port reads as lost, the device does not open)
// or plugged in again.
void Pull(CtlRig &rig)
{
    rig.sio.lostPorts.insert(CtlRig::number(0));
    rig.sio.openablePorts.remove(CtlRig::number(0));
}
void Plug(CtlRig &rig)
{
    rig.sio.lostPorts.remove(CtlRig::number(0));
    rig.sio.openablePorts.insert(CtlRig::number(0));
}

qint64 HeapInUse()
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
    return qint64(mallinfo2().uordblks);
#else
    return -1;
#endif
}

} // namespace

class TestCtlLogRide : public QObject
{
    Q_OBJECT

private slots:
    void dayWithTenLosses();
    void followsTheAdapterUnderANewName();
    void anotherAdapterIsNotTaken();
    void unknownAdapterIsWaitedForByName();
    void noReconnectEndsAtTheLoss();
    void silentModuleIsNoAnswerEachInterval();
    void wallClockStepKeepsTheOrderOfTaking();
};

// 24 hours at 1 s with ten losses of 0.3 s to an hour and a module silent for 100 s: one row per
// interval, each within its own second, none missing or doubled, the times rising; every loss and
// recovery said once; the heap as it was after the first hour.
void TestCtlLogRide::dayWithTenLosses()
{
    CtlRig rig;
    ModuleOnPort &module = rig.addModule(0);
    rig.dropOutput = true;
    const QString csv = rig.dir.filePath("day.csv");
    // Start and length of each loss, in ms from the start.
    const QList<std::pair<qint64, qint64>> losses{
        { 600'050, 300 },          { 1'800'200, 1'000 },    { 3'700'000, 2'000 },
        { 7'200'700, 3'500 },      { 10'000'000, 7'000 },   { 20'000'400, 15'000 },
        { 30'000'000, 60'000 },    { 40'000'900, 333'000 }, { 50'000'000, 1'200'000 },
        { 70'000'000, 3'600'000 },
    };
    const qint64 silentFrom = 60'000'000;
    const qint64 silentMs = 100'000;
    const qint64 base = rig.clock.GetTickCount();
    int lossNotes = 0;
    int backNotes = 0;
    qint64 heapAfterHour = -1;
    qint64 heapAtEnd = -1;
    qint64 moves = 0;
    rig.watch = [&](const CtlRun &r) {
        lossNotes += int(r.err.count(QStringLiteral("继续记录")));
        backNotes += int(r.err.count(QStringLiteral("串口已恢复")));
        const qint64 t = rig.clock.GetTickCount() - base;
        bool gone = false;
        for (const auto &[from, length] : losses)
            gone = gone || (t >= from && t < from + length);
        const bool pulled = rig.sio.lostPorts.contains(CtlRig::number(0));
        if (gone != pulled)
            gone ? Pull(rig) : Plug(rig);
        module.silent = t >= silentFrom && t < silentFrom + silentMs;
        if (++moves % 4096 == 0)
            module.forget();
        if (heapAfterHour < 0 && t >= 3'600'000) {
            module.forget();
            heapAfterHour = HeapInUse();
        }
        if (t >= 86'399'000 && heapAtEnd < 0) {
            module.forget();
            heapAtEnd = HeapInUse();
        }
    };
    const CtlRun r = rig.run(portArgs()
                             + QStringList{ "--timeout", "100ms", "log", "--interval", "1s",
                                            "--count", "86400", "--csv", csv });
    QCOMPARE(r.exit, int(Ctl::ExitPort));

    const QList<Row> rows = ReadRows(csv);
    QCOMPARE(rows.size(), 86400);
    const QDateTime start = QDateTime(QDate(2026, 12, 13), QTime(8, 0), Qt::UTC).addMSecs(base);
    qint64 lostRows = 0;
    qint64 silentRows = 0;
    for (int i = 0; i < rows.size(); ++i) {
        const qint64 at = start.msecsTo(rows.at(i).time);
        // Each row in its own interval: none missing, none doubled.
        if (at < i * 1000LL || at > (i + 1) * 1000LL)
            QFAIL(qPrintable(
                QStringLiteral("row %1 at %2 ms (%3)").arg(i).arg(at).arg(rows.at(i).status)));
        if (i > 0 && rows.at(i).time <= rows.at(i - 1).time)
            QFAIL(qPrintable(QStringLiteral("row %1 not after the one before").arg(i)));
        const QString &status = rows.at(i).status;
        lostRows += status == QLatin1String("port_lost");
        silentRows += status == QLatin1String("no_answer");
        if (status != QLatin1String("port_lost") && status != QLatin1String("no_answer")
            && !IsReading(status))
            QFAIL(qPrintable(QStringLiteral("row %1: %2").arg(i).arg(status)));
    }
    qint64 lostMs = 0;
    for (const auto &loss : losses)
        lostMs += loss.second;
    // A loss costs the intervals it covers, and at most the one it began in and the one the port
    // came back in besides.
    QVERIFY2(lostRows >= lostMs / 1000 && lostRows <= lostMs / 1000 + 2 * losses.size(),
             qPrintable(QString::number(lostRows)));
    QVERIFY2(silentRows >= silentMs / 1000 - 1 && silentRows <= silentMs / 1000 + 1,
             qPrintable(QString::number(silentRows)));
    QCOMPARE(lossNotes, 10);
    QCOMPARE(backNotes, 10);

    // Nothing the log keeps grows with its length.
    qInfo("heap in use after the first hour %lld bytes, at the end %lld", heapAfterHour, heapAtEnd);
    if (ResidentMemoryIsMeaningful && heapAfterHour >= 0) {
        QVERIFY(heapAtEnd >= 0);
        QVERIFY2(heapAtEnd - heapAfterHour < 256 * 1024,
                 qPrintable(QStringLiteral("heap %1 -> %2").arg(heapAfterHour).arg(heapAtEnd)));
    }
}

// The adapter comes back as /dev/fakeB while another adapter holds its old name: the log follows
// its own adapter there and says so.
void TestCtlLogRide::followsTheAdapterUnderANewName()
{
    CtlRig rig;
    rig.addModule(0);
    const AdapterIdentity ours = Adapter("A10K3XYZ");
    rig.serial.list.listed = { { CtlRig::path(0), ours } };
    const QString csv = rig.dir.filePath("log.csv");
    const qint64 base = rig.clock.GetTickCount();
    int opensWhileAway = 0;
    qsizetype opens = 0;
    rig.watch = [&](const CtlRun &) {
        const qint64 t = rig.clock.GetTickCount() - base;
        const QString device = rig.serial.devices.value(CtlRig::number(0));
        // Every open after the loss is of the adapter's new name.
        const qsizetype opensNow = rig.sio.callsOf("sio_open").size();
        if (t >= 3'500 && opensNow > opens && device != CtlRig::path(1))
            ++opensWhileAway;
        opens = opensNow;
        if (t >= 3'700 && t < 3'800 && !rig.sio.lostPorts.contains(CtlRig::number(0))) {
            Pull(rig);
            rig.serial.list.listed.clear();
        }
        if (t >= 6'000 && t < 6'100) {
            rig.serial.list.listed
                = { { CtlRig::path(0), Adapter("OTHER123") }, { CtlRig::path(1), ours } };
        }
        // The fake library has one port 1001: it is the adapter only when opened by its new name.
        if (t >= 6'000 && device == CtlRig::path(1))
            Plug(rig);
    };
    const CtlRun r = rig.run(
        portArgs() + QStringList{ "log", "--interval", "1s", "--count", "12", "--csv", csv });
    QCOMPARE(r.exit, int(Ctl::ExitPort));
    QVERIFY2(r.err.contains(QStringLiteral("适配器以新名称出现: %1").arg(CtlRig::path(1))),
             qPrintable(r.describe()));
    QCOMPARE(rig.serial.devices.value(CtlRig::number(0)), CtlRig::path(1));
    QCOMPARE(opensWhileAway, 0);
    const QList<Row> rows = ReadRows(csv);
    QCOMPARE(rows.size(), 12);
    QVERIFY(IsReading(rows.first().status));
    QCOMPARE(rows.at(4).status, QStringLiteral("port_lost"));
    QVERIFY2(IsReading(rows.last().status), qPrintable(rows.last().status));
    QVERIFY2(r.err.contains(QStringLiteral("串口断开 1 次")), qPrintable(r.err));
}

// Another adapter plugged in under the lost one's name (its module even answering) is not taken:
// the log waits for its own adapter to the end.
void TestCtlLogRide::anotherAdapterIsNotTaken()
{
    CtlRig rig;
    rig.addModule(0);
    rig.serial.list.listed = { { CtlRig::path(0), Adapter("A10K3XYZ") } };
    const QString csv = rig.dir.filePath("log.csv");
    const qint64 base = rig.clock.GetTickCount();
    int opensBefore = -1;
    rig.watch = [&](const CtlRun &) {
        const qint64 t = rig.clock.GetTickCount() - base;
        if (t >= 2'700 && opensBefore < 0) {
            Pull(rig);
            rig.serial.list.listed.clear();
            opensBefore = int(rig.sio.callsOf("sio_open").size());
        }
        if (t >= 4'000 && rig.serial.list.listed.isEmpty()) {
            rig.serial.list.listed = { { CtlRig::path(0), Adapter("OTHER123") } };
            Plug(rig);
        }
    };
    const CtlRun r = rig.run(
        portArgs() + QStringList{ "log", "--interval", "1s", "--count", "10", "--csv", csv });
    QCOMPARE(r.exit, int(Ctl::ExitPort));
    QCOMPARE(int(rig.sio.callsOf("sio_open").size()), opensBefore);
    QVERIFY(rig.serial.list.asked >= 7);
    const QList<Row> rows = ReadRows(csv);
    QCOMPARE(rows.size(), 10);
    for (int i = 3; i < rows.size(); ++i)
        QCOMPARE(rows.at(i).status, QStringLiteral("port_lost"));
    QVERIFY(!r.err.contains(QStringLiteral("串口已恢复")));
    QVERIFY2(r.err.contains(QStringLiteral("记录结束: 共 10 次, 失败 7 次, 串口断开 1 次")),
             qPrintable(r.err));
}

// A port whose adapter the system cannot name (a pty, a built-in port) is tried by its name at
// every reading and every 2 s between, and taken as soon as it opens.
void TestCtlLogRide::unknownAdapterIsWaitedForByName()
{
    CtlRig rig;
    rig.addModule(0);
    const qint64 base = rig.clock.GetTickCount();
    int opensAtLoss = -1;
    int opensAtReturn = -1;
    rig.watch = [&](const CtlRun &) {
        const qint64 t = rig.clock.GetTickCount() - base;
        if (t >= 1'000 && opensAtLoss < 0) {
            Pull(rig);
            opensAtLoss = int(rig.sio.callsOf("sio_open").size());
        }
        if (t >= 31'000 && opensAtReturn < 0) {
            opensAtReturn = int(rig.sio.callsOf("sio_open").size());
            Plug(rig);
        }
    };
    const CtlRun r = rig.run(portArgs() + QStringList{ "log", "--interval", "5s", "--count", "9" });
    QCOMPARE(r.exit, int(Ctl::ExitPort));
    // 30 s without it: a try every 2 s at least.
    QVERIFY2(opensAtReturn - opensAtLoss >= 15,
             qPrintable(QString::number(opensAtReturn - opensAtLoss)));
    // The system's list is not asked for a port it cannot name.
    QCOMPARE(rig.serial.list.asked, 1);
    QVERIFY2(r.err.contains(QStringLiteral("串口已恢复")), qPrintable(r.err));
    // Back within 2 s of its return: the reading at 35 s is taken.
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 9);
    QVERIFY2(!lines.at(7).contains(Kx20Texts::PortLost), qPrintable(lines.at(7)));
    QVERIFY2(lines.at(6).contains(Kx20Texts::PortLost), qPrintable(lines.at(6)));
}

// --no-reconnect: the first loss ends the log with exit 3 as before, now with its summary.
void TestCtlLogRide::noReconnectEndsAtTheLoss()
{
    CtlRig rig;
    rig.addModule(0);
    const QString csv = rig.dir.filePath("log.csv");
    const qint64 base = rig.clock.GetTickCount();
    rig.watch = [&](const CtlRun &) {
        if (rig.clock.GetTickCount() - base >= 2'700)
            Pull(rig);
    };
    const CtlRun r = rig.run(portArgs()
                             + QStringList{ "log", "--interval", "1s", "--count", "10", "--csv",
                                            csv, "--no-reconnect" });
    QCOMPARE(r.exit, int(Ctl::ExitPort));
    const QList<Row> rows = ReadRows(csv);
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows.last().status, QStringLiteral("port_lost"));
    QVERIFY2(r.err.contains(QStringLiteral("记录结束: 共 4 次, 失败 1 次。")), qPrintable(r.err));
    QVERIFY(!r.err.contains(QStringLiteral("继续记录")));
    // Only log takes it.
    const CtlRun read = rig.run(portArgs() + QStringList{ "read", "--no-reconnect" });
    QCOMPARE(read.exit, int(Ctl::ExitUsage));
    QVERIFY2(read.err.contains(QStringLiteral("--no-reconnect 只用于 log")), qPrintable(read.err));
}

// A module that goes silent at the default time-out (longer in its retry than the interval) is
// no_answer in every interval, and read again when it answers.
void TestCtlLogRide::silentModuleIsNoAnswerEachInterval()
{
    CtlRig rig;
    ModuleOnPort &module = rig.addModule(0);
    const QString csv = rig.dir.filePath("log.csv");
    const qint64 base = rig.clock.GetTickCount();
    rig.watch = [&](const CtlRun &) {
        const qint64 t = rig.clock.GetTickCount() - base;
        module.silent = t >= 4'500 && t < 12'500;
    };
    const CtlRun r = rig.run(
        portArgs() + QStringList{ "log", "--interval", "1s", "--count", "20", "--csv", csv });
    QCOMPARE(r.exit, int(Ctl::ExitNoAnswer));
    const QList<Row> rows = ReadRows(csv);
    QCOMPARE(rows.size(), 20);
    const QDateTime start = QDateTime(QDate(2026, 12, 13), QTime(8, 0), Qt::UTC).addMSecs(base);
    int silent = 0;
    for (int i = 0; i < rows.size(); ++i) {
        const qint64 at = start.msecsTo(rows.at(i).time);
        QVERIFY2(at >= i * 1000LL && at <= (i + 1) * 1000LL,
                 qPrintable(QStringLiteral("row %1 at %2").arg(i).arg(at)));
        silent += rows.at(i).status == QLatin1String("no_answer");
    }
    QVERIFY2(silent >= 7 && silent <= 8, qPrintable(QString::number(silent)));
    QVERIFY(IsReading(rows.last().status));
}

// The wall clock set back an hour, then forward two: the rows stay in the order they were taken,
// each with the time the clock showed, the interval kept by the tick.
void TestCtlLogRide::wallClockStepKeepsTheOrderOfTaking()
{
    CtlRig rig;
    rig.addModule(0);
    const QString csv = rig.dir.filePath("log.csv");
    const qint64 base = rig.clock.GetTickCount();
    rig.watch = [&](const CtlRun &) {
        const qint64 t = rig.clock.GetTickCount() - base;
        rig.clock.wallStepMs = t >= 7'000 ? 3'600'000 : t >= 4'000 ? -3'600'000 : 0;
    };
    const CtlRun r = rig.run(
        portArgs() + QStringList{ "log", "--interval", "1s", "--count", "10", "--csv", csv });
    QCOMPARE(r.exit, 0);
    const QList<Row> rows = ReadRows(csv);
    QCOMPARE(rows.size(), 10);
    const QDateTime start = QDateTime(QDate(2026, 12, 13), QTime(8, 0), Qt::UTC).addMSecs(base);
    for (int i = 0; i < rows.size(); ++i) {
        const qint64 step = i >= 7 ? 3'600'000 : i >= 4 ? -3'600'000 : 0;
        const qint64 at = start.msecsTo(rows.at(i).time) - step;
        QVERIFY2(at >= i * 1000LL && at <= (i + 1) * 1000LL,
                 qPrintable(QStringLiteral("row %1 at %2").arg(i).arg(at)));
    }
    QVERIFY(rows.at(4).time < rows.at(3).time);
}

QTEST_GUILESS_MAIN(TestCtlLogRide)
#include "tst_ctllogride.moc"
