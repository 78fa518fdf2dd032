#include "TrendHistory.h"

#include <QtTest>

namespace {

TrendSample Sample(qint64 msecs, qint16 ch1 = 0, qint16 ch2 = 0)
{
    TrendSample s;
    s.msecs = msecs;
    s.tenths[0] = ch1;
    s.tenths[1] = ch2;
    s.flags = TrendSample::Good1 | TrendSample::Good2 | TrendSample::Answered;
    return s;
}

} // namespace

class tst_TrendHistory : public QObject
{
    Q_OBJECT
private slots:
    void keepsNewestInOrder_data();
    void keepsNewestInOrder();
    void lowerBound_data();
    void lowerBound();
    void holdsADayAtOneSecond();
    void clearStartsOver();
    void anEarlierTimeKeepsTheOrderOfTaking();
};

void tst_TrendHistory::keepsNewestInOrder_data()
{
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("appended");
    QTest::newRow("not full") << 5 << 3;
    QTest::newRow("exactly full") << 5 << 5;
    QTest::newRow("one past full") << 5 << 6;
    QTest::newRow("wrapped more than once") << 5 << 17;
    QTest::newRow("capacity one") << 1 << 4;
}

// Sample i carries time i and its index in both channels, so a wrong slot shows in any field.
void tst_TrendHistory::keepsNewestInOrder()
{
    QFETCH(int, capacity);
    QFETCH(int, appended);
    TrendHistory h(capacity);
    for (int i = 0; i < appended; ++i)
        h.append(Sample(i, qint16(i), qint16(-i)));
    const int kept = qMin(capacity, appended);
    QCOMPARE(h.capacity(), capacity);
    QCOMPARE(h.size(), kept);
    for (int k = 0; k < kept; ++k) {
        const int i = appended - kept + k;
        QCOMPARE(h.at(k).msecs, qint64(i));
        QCOMPARE(h.at(k).tenths[0], qint16(i));
        QCOMPARE(h.at(k).tenths[1], qint16(-i));
    }
}

void tst_TrendHistory::lowerBound_data()
{
    QTest::addColumn<int>("capacity");
    QTest::addColumn<QList<qint64>>("times");
    QTest::addColumn<qint64>("msecs");
    QTest::addColumn<int>("expected");

    // Capacity 5 after 8 appends: 40..80 kept, the ring's start in the middle of its storage.
    const QList<qint64> wrapped{ 10, 20, 30, 40, 50, 60, 70, 80 };
    QTest::newRow("wrapped: before all") << 5 << wrapped << qint64(0) << 0;
    QTest::newRow("wrapped: a dropped time") << 5 << wrapped << qint64(30) << 0;
    QTest::newRow("wrapped: oldest kept") << 5 << wrapped << qint64(40) << 0;
    QTest::newRow("wrapped: between, before the storage end") << 5 << wrapped << qint64(45) << 1;
    QTest::newRow("wrapped: exact, across the storage end") << 5 << wrapped << qint64(60) << 2;
    QTest::newRow("wrapped: between, after the storage end") << 5 << wrapped << qint64(65) << 3;
    QTest::newRow("wrapped: newest") << 5 << wrapped << qint64(80) << 4;
    QTest::newRow("wrapped: after all") << 5 << wrapped << qint64(81) << 5;

    // Equal times (non-decreasing): the first of them.
    const QList<qint64> equal{ 10, 20, 20, 20, 30, 30 };
    QTest::newRow("equal times, wrapped") << 4 << equal << qint64(30) << 2;
    QTest::newRow("equal times, first kept") << 4 << equal << qint64(20) << 0;
    QTest::newRow("equal times, not wrapped") << 8 << equal << qint64(20) << 1;

    QTest::newRow("empty") << 4 << QList<qint64>() << qint64(5) << 0;
}

void tst_TrendHistory::lowerBound()
{
    QFETCH(int, capacity);
    QFETCH(QList<qint64>, times);
    QFETCH(qint64, msecs);
    QFETCH(int, expected);
    TrendHistory h(capacity);
    for (qint64 t : times)
        h.append(Sample(t));
    QCOMPARE(h.lowerBound(msecs), expected);
}

// The window keeps a day at 1 s; the default ring must hold it without dropping the first reading,
// and keep its size (no growth) when the day is over.
void tst_TrendHistory::holdsADayAtOneSecond()
{
    TrendHistory h;
    const int day = 86400;
    QVERIFY(h.capacity() >= day);
    for (int i = 0; i < day; ++i)
        h.append(Sample(qint64(i) * 1000, qint16(i % 1000)));
    QCOMPARE(h.size(), day);
    QCOMPARE(h.at(0).msecs, qint64(0));
    QCOMPARE(h.at(day - 1).msecs, qint64(day - 1) * 1000);
    QCOMPARE(h.lowerBound(qint64(43200) * 1000), 43200);

    const int capacity = h.capacity();
    for (int i = 0; i < capacity; ++i)
        h.append(Sample(qint64(day + i) * 1000));
    QCOMPARE(h.capacity(), capacity);
    QCOMPARE(h.size(), capacity);
    QCOMPARE(h.at(0).msecs, qint64(day) * 1000);
}

void tst_TrendHistory::clearStartsOver()
{
    TrendHistory h(3);
    for (int i = 0; i < 5; ++i)
        h.append(Sample(i));
    h.clear();
    QCOMPARE(h.size(), 0);
    QCOMPARE(h.lowerBound(0), 0);
    h.append(Sample(100));
    h.append(Sample(200));
    QCOMPARE(h.size(), 2);
    QCOMPARE(h.at(0).msecs, qint64(100));
    QCOMPARE(h.at(1).msecs, qint64(200));
}

// A sample placed before the newest (a time line out of step) goes in as taken, at the newest's
// time: the order stays that of taking and the search by time stays sound; its wall time is kept.
void tst_TrendHistory::anEarlierTimeKeepsTheOrderOfTaking()
{
    TrendHistory h(4);
    for (const qint64 t : { 1000, 2000, 500, 3000, 2500 }) {
        TrendSample s = Sample(t, qint16(t / 100));
        s.wallMsecs = t;
        h.append(s);
    }
    QCOMPARE(h.size(), 4);
    const qint64 times[] = { 2000, 2000, 3000, 3000 };
    const qint16 values[] = { 20, 5, 30, 25 };
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(h.at(i).msecs, times[i]);
        QCOMPARE(h.at(i).tenths[0], values[i]);
        QCOMPARE(h.at(i).wallMsecs, qint64(values[i]) * 100);
    }
    QCOMPARE(h.lowerBound(2001), 2);
    QCOMPARE(h.lowerBound(3001), 4);
}

QTEST_APPLESS_MAIN(tst_TrendHistory)
#include "tst_trendhistory.moc"
