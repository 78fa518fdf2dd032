#include "TrendStats.h"

#include <QtTest>

#include <cmath>

namespace {

constexpr double Empty = std::numeric_limits<double>::quiet_NaN();

// One token a sample: "N" no answer, "L" an interval without the port, else "<ch1>:<ch2>" with each
// a value in degrees or "F" for a sensor fault. A fault carries the module's fault value and a
// missing answer zeros, so a value counted by mistake moves the figures. "*<n>" repeats the tokens
// before it n times in all.
TrendHistory Readings(const QString &text)
{
    QStringList tokens = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QStringList expanded;
    for (const QString &t : tokens) {
        if (t.startsWith(QLatin1Char('*'))) {
            const QStringList once = expanded;
            for (int k = 1; k < t.mid(1).toInt(); ++k)
                expanded += once;
        } else {
            expanded << t;
        }
    }
    TrendHistory h(expanded.size() + 1);
    qint64 msecs = 1'700'000'000'000;
    for (const QString &t : expanded) {
        TrendSample s;
        s.msecs = msecs;
        msecs += 1000;
        if (t == QLatin1String("L")) {
            s.flags = TrendSample::PortLost;
        } else if (t != QLatin1String("N")) {
            s.flags = TrendSample::Answered;
            const QStringList parts = t.split(QLatin1Char(':'));
            for (int ch = 0; ch < 2; ++ch) {
                if (parts.value(ch) == QLatin1String("F")) {
                    s.tenths[ch] = -2048;
                } else {
                    s.tenths[ch] = qint16(std::lround(parts.value(ch).toDouble() * 10));
                    s.flags |= ch == 0 ? TrendSample::Good1 : TrendSample::Good2;
                }
            }
        }
        h.append(s);
    }
    return h;
}

void CompareOptional(const std::optional<double> &actual, double expected, const char *what)
{
    if (std::isnan(expected)) {
        QVERIFY2(!actual.has_value(), what);
        return;
    }
    QVERIFY2(actual.has_value(), what);
    if (std::abs(*actual - expected) > 1e-9)
        QFAIL(qPrintable(QStringLiteral("%1: %2, expected %3")
                             .arg(QLatin1String(what))
                             .arg(*actual, 0, 'g', 17)
                             .arg(expected, 0, 'g', 17)));
}

} // namespace

class tst_TrendStats : public QObject
{
    Q_OBJECT
private slots:
    void stats_data();
    void stats();
    void newest_data();
    void newest();
    void oneStation();
};

void tst_TrendStats::stats_data()
{
    QTest::addColumn<QString>("readings");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to"); // -1: the whole history
    QTest::addColumn<int>("good");
    QTest::addColumn<int>("failures");
    QTest::addColumn<double>("last");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("mean");
    QTest::addColumn<double>("stddev");

    QTest::newRow("one reading: stddev 0")
        << "21.5:30.0" << 0 << 0 << -1 << 1 << 0 << 21.5 << 21.5 << 21.5 << 21.5 << 0.0;
    // 20, 22, 24: mean 22, squared distances 4 + 0 + 4 over 3 readings.
    QTest::newRow("faults and no answers mixed in, CH1")
        << "20.0:1.0 F:2.0 22.0:3.0 N 24.0:F" << 0 << 0 << -1 << 3 << 2 << 24.0 << 20.0 << 24.0
        << 22.0 << std::sqrt(8.0 / 3.0);
    // 1, 2, 3: mean 2, squared distances 1 + 0 + 1 over 3 readings.
    QTest::newRow("faults and no answers mixed in, CH2")
        << "20.0:1.0 F:2.0 22.0:3.0 N 24.0:F" << 1 << 0 << -1 << 3 << 2 << Empty << 1.0 << 3.0
        << 2.0 << std::sqrt(2.0 / 3.0);
    // A sensor fault or a missing answer is the newest state: no older value stands in for it.
    QTest::newRow("last is the newest sample, not the newest good reading")
        << "21.0:0 22.0:0 F:0 N" << 0 << 0 << -1 << 2 << 2 << Empty << 21.0 << 22.0 << 21.5 << 0.5;
    QTest::newRow("a good reading after a fault is the last")
        << "21.0:0 F:0 23.0:0" << 0 << 0 << -1 << 2 << 1 << 23.0 << 21.0 << 23.0 << 22.0 << 1.0;
    // Intervals without the port are failures of both channels, never values.
    QTest::newRow("the port gone between readings")
        << "20.0:1.0 L L 24.0:3.0" << 0 << 0 << -1 << 2 << 2 << 24.0 << 20.0 << 24.0 << 22.0 << 2.0;
    QTest::newRow("no good reading: all empty")
        << "F:1.0 N F:2.0" << 0 << 0 << -1 << 0 << 3 << Empty << Empty << Empty << Empty << Empty;
    QTest::newRow("below zero: max is not 0")
        << "-10.5:0 -9.5:0" << 0 << 0 << -1 << 2 << 0 << -9.5 << -10.5 << -9.5 << -10.0 << 0.5;
    QTest::newRow("above zero after a fault: min is not 0 nor the fault value")
        << "F:0 30.0:0 35.0:0" << 0 << 0 << -1 << 2 << 1 << 35.0 << 30.0 << 35.0 << 32.5 << 2.5;
    // 20 and 30 of 10, 20, 30, 40: mean 25, distances 5 and 5.
    QTest::newRow("a range inside") << "10.0:0 20.0:0 30.0:0 40.0:0" << 0 << 1 << 3 << 2 << 0
                                    << 30.0 << 20.0 << 30.0 << 25.0 << 5.0;
    QTest::newRow("a range reaching past both ends")
        << "10.0:0 N 30.0:0" << 0 << -5 << 100 << 2 << 1 << 30.0 << 10.0 << 30.0 << 20.0 << 10.0;
    QTest::newRow("an empty range") << "10.0:0 20.0:0 30.0:0" << 0 << 2 << 2 << 0 << 0 << Empty
                                    << Empty << Empty << Empty << Empty;
    // 200,000 readings alternating 850.0 and 850.1: mean 850.05, stddev exactly half the step.
    // Summing squares of values near 850 loses the 0.05 in rounding; a running mean does not.
    QTest::newRow("many readings far from zero")
        << "850.0:0 850.1:0 *100000" << 0 << 0 << -1 << 200000 << 0 << 850.1 << 850.0 << 850.1
        << 850.05 << 0.05;
}

void tst_TrendStats::stats()
{
    QFETCH(QString, readings);
    QFETCH(int, channel);
    QFETCH(int, from);
    QFETCH(int, to);
    const TrendHistory h = Readings(readings);
    const ChannelStats st = StatsOf(h, channel, from, to < 0 ? h.size() : to);

    QTEST(st.readings, "good");
    QTEST(st.failures, "failures");
    QFETCH(double, last);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(double, mean);
    QFETCH(double, stddev);
    CompareOptional(st.last, last, "last");
    CompareOptional(st.min, min, "min");
    CompareOptional(st.max, max, "max");
    CompareOptional(st.mean, mean, "mean");
    CompareOptional(st.stddev, stddev, "stddev");
}

// What "最新" shows: the newest sample of the channel as it is.
void tst_TrendStats::newest_data()
{
    QTest::addColumn<QString>("readings");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("newest");
    using N = ChannelStats::Newest;
    QTest::newRow("a reading") << "F:0 21.0:0" << 0 << int(N::Reading);
    QTest::newRow("a sensor fault after readings")
        << "21.0:0 22.0:0 F:0" << 0 << int(N::SensorFault);
    QTest::newRow("the other channel's fault") << "21.0:0 22.0:F" << 0 << int(N::Reading);
    QTest::newRow("no answer after readings") << "21.0:0 N" << 1 << int(N::NoAnswer);
    QTest::newRow("the port gone after readings") << "21.0:0 N L" << 0 << int(N::PortLost);
    QTest::newRow("an answer after the port came back") << "L L 21.0:0" << 0 << int(N::Reading);
    QTest::newRow("nothing") << "" << 0 << int(N::None);
}

void tst_TrendStats::newest()
{
    QFETCH(QString, readings);
    QFETCH(int, channel);
    QFETCH(int, newest);
    const TrendHistory h = Readings(readings);
    QCOMPARE(int(StatsOf(h, channel, 0, h.size()).newest), newest);
}

// With a station, the samples of any other station are another series: neither readings nor
// failures, nor the newest.
void tst_TrendStats::oneStation()
{
    TrendHistory h(16);
    const auto add = [&h](quint8 station, std::optional<qint16> tenths, bool answered = true) {
        TrendSample s;
        s.msecs = 1'700'000'000'000 + h.size() * 1000;
        s.station = station;
        if (answered)
            s.flags = TrendSample::Answered;
        if (tenths) {
            s.tenths[0] = *tenths;
            s.flags |= TrendSample::Good1;
        }
        h.append(s);
    };
    add(1, 235);
    add(1, 237);
    add(3, 300);
    add(3, std::nullopt, false);
    add(1, std::nullopt);
    add(3, 302);
    const ChannelStats one = StatsOf(h, 0, 0, h.size(), quint8(1));
    QCOMPARE(one.readings, 2);
    QCOMPARE(one.failures, 1);
    QCOMPARE(int(one.newest), int(ChannelStats::Newest::SensorFault));
    CompareOptional(one.mean, 23.6, "mean of station 1");
    CompareOptional(one.max, 23.7, "max of station 1");
    const ChannelStats three = StatsOf(h, 0, 0, h.size(), quint8(3));
    QCOMPARE(three.readings, 2);
    QCOMPARE(three.failures, 1);
    CompareOptional(three.last, 30.2, "last of station 3");
    CompareOptional(three.min, 30.0, "min of station 3");
    // Without a station every sample counts.
    QCOMPARE(StatsOf(h, 0, 0, h.size()).readings, 4);
}

QTEST_APPLESS_MAIN(tst_TrendStats)
#include "tst_trendstats.moc"
