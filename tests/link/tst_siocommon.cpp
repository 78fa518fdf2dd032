// What both serial libraries share, on every system: when line settings count as taken, and the
// flood rule with its drain, which takes what the driver holds and never waits for more.
#include "SioCommon.h"

#include <QtTest>

#include <cstring>

class TestSioCommon : public QObject
{
    Q_OBJECT
private slots:
    void settingsTakenRules_data();
    void settingsTakenRules();
    void floodRule_data();
    void floodRule();
    void discardWaiting_data();
    void discardWaiting();
};

void TestSioCommon::settingsTakenRules_data()
{
    QTest::addColumn<bool>("pty");
    QTest::addColumn<bool>("wantParity");
    QTest::addColumn<bool>("gotParity");
    QTest::addColumn<int>("wantRate");
    QTest::addColumn<int>("gotRate"); // as the driver reports it
    QTest::addColumn<bool>("taken");
    QTest::newRow("device: as asked") << false << true << true << 9600 << 9600 << true;
    QTest::newRow("device: parity dropped is a refusal")
        << false << true << false << 9600 << 9600 << false;
    QTest::newRow("device: rate not taken") << false << false << false << 9600 << 4800 << false;
    // 9615 against 9600 is about 0.16 % off and counts as taken, while 117647 against 115200,
    // about 2.1 % off, does not, so the tolerance lies between the two.
    QTest::newRow("device: the rate its divisor gives, 0.2 % off")
        << false << false << false << 9600 << 9615 << true;
    QTest::newRow("device: 115200 asked, 117647 set, 2.1 % off")
        << false << false << false << 115200 << 117647 << false;
    QTest::newRow("device: 921600 asked, capped at 460800")
        << false << false << false << 921600 << 460800 << false;
    QTest::newRow("device: 50 asked, 75 set") << false << false << false << 50 << 75 << false;
    QTest::newRow("device: rate read back as 0") << false << false << false << 9600 << 0 << false;
    // On a pty only the parity is excused: the rate must still match, as the next row shows.
    QTest::newRow("pty: parity dropped is fine") << true << true << false << 9600 << 9600 << true;
    QTest::newRow("pty: rate not taken") << true << false << false << 9600 << 4800 << false;
}

void TestSioCommon::settingsTakenRules()
{
    QFETCH(bool, pty);
    QFETCH(bool, wantParity);
    QFETCH(bool, gotParity);
    QFETCH(int, wantRate);
    QFETCH(int, gotRate);
    QFETCH(bool, taken);
    LineSettings wanted;
    wanted.rate = wantRate;
    wanted.parityEnabled = wantParity;
    // actual starts as a copy of wanted, so only rate and parity can differ between them.
    LineSettings actual = wanted;
    actual.rate = gotRate;
    actual.parityEnabled = gotParity;
    QCOMPARE(settingsTaken(wanted, actual, pty), taken);
}

void TestSioCommon::floodRule_data()
{
    QTest::addColumn<QList<qint64>>("waiting"); // what the driver holds at each read
    QTest::addColumn<QList<bool>>("dropped"); // whether that read drops it

    constexpr qint64 B = SioFlood::Backlog;
    QTest::newRow("what a line brings is read")
        << QList<qint64>{ 0, 9, B } << QList<bool>{ false, false, false };
    // One read above Backlog drops its bytes; the read that finds 0 ends the flood, so the 9 bytes
    // after it are read again.
    QTest::newRow("beyond the backlog, then quiet")
        << QList<qint64>{ B + 1, 0, 9 } << QList<bool>{ true, false, false };
    // After 9 then B + 1 come in, the reads of 7 and 1 are dropped too though both are under
    // Backlog, because the flood lasts until a read finds 0; the 7 after that is read.
    QTest::newRow("a flood's tail goes with it until a read finds nothing")
        << QList<qint64>{ 9, B + 1, 7, 1, 0, 7 }
        << QList<bool>{ false, true, true, true, false, false };
}

void TestSioCommon::floodRule()
{
    QFETCH(QList<qint64>, waiting);
    QFETCH(QList<bool>, dropped);
    SioFlood flood;
    QList<bool> got;
    // One SioFlood serves every read in order, since each drops call depends on the ones before
    // it.
    for (const qint64 n : std::as_const(waiting))
        got << flood.drops(n);
    QCOMPARE(got, dropped);
}

void TestSioCommon::discardWaiting_data()
{
    QTest::addColumn<qint64>("held"); // what the driver holds when the read begins
    QTest::addColumn<qint64>("arriving"); // what arrives during each pull
    QTest::addColumn<int>("failAt"); // the pull that fails; 0 for none
    QTest::addColumn<int>("pulls");
    QTest::addColumn<qint64>("result");

    constexpr qint64 C = SioFlood::DiscardChunk;
    constexpr int Max = SioFlood::MaxDiscardRounds;
    // With pulls of DiscardChunk bytes the drain takes C, C, then 100; the short pull ends it
    // after 3 pulls.
    QTest::newRow("what is there, in chunks") << 2 * C + 100 << qint64(0) << 0 << 3 << 2 * C + 100;
    // Here the second pull is full, so a third pull returning 0 is needed to see the end.
    QTest::newRow("whole chunks: one more pull finds the end")
        << 2 * C << qint64(0) << 0 << 3 << 2 * C;
    // The first pull takes C while C / 2 arrives; the second takes those C / 2, comes back short
    // and stops, giving C + C / 2 in 2 pulls.
    QTest::newRow("what comes while it is taken goes too") << C << C / 2 << 0 << 2 << C + C / 2;
    // Every pull is full because C more arrives each time, so the drain stops after
    // MaxDiscardRounds pulls with Max * C taken.
    QTest::newRow("a flood that goes on: bounded, the rest is the next read's")
        << 10 * C << C << 0 << Max << Max * C;
    // The first pull takes C and the second fails, so the result is -1 while dropped() still
    // counts C.
    QTest::newRow("the device fails") << 3 * C << qint64(0) << 2 << 2 << qint64(-1);
}

void TestSioCommon::discardWaiting()
{
    QFETCH(qint64, held);
    QFETCH(qint64, arriving);
    QFETCH(int, failAt);
    QFETCH(int, pulls);
    QFETCH(qint64, result);
    SioFlood flood;
    qint64 left = held;
    qint64 taken = 0;
    int pulled = 0;
    // The stub hands out up to size bytes of what is held, then adds arriving as if it came during
    // the pull; at the pull numbered failAt it returns -1 without taking anything.
    const qint64 answer = flood.discardWaiting([&](char *buffer, qint64 size) -> qint64 {
        ++pulled;
        if (pulled == failAt)
            return -1;
        const qint64 n = qMin(left, size);
        std::memset(buffer, 'x', size_t(n));
        left -= n;
        taken += n;
        left += arriving;
        return n;
    });
    QCOMPARE(pulled, pulls);
    QCOMPARE(answer, result);
    // Everything taken is counted, a failed drain's part too.
    QCOMPARE(flood.dropped(), taken);
}

QTEST_GUILESS_MAIN(TestSioCommon)
#include "tst_siocommon.moc"
