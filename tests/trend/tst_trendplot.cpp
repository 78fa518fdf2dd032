#include "TrendPlot.h"

#include <QtTest>

#include <cmath>

namespace {

const qint64 T0 = QDateTime(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc()).toMSecsSinceEpoch();
const QSize WindowSize(800, 360);

TrendSample Good(qint64 msecs, double ch1, double ch2)
{
    TrendSample s;
    s.msecs = msecs;
    s.tenths[0] = qint16(std::lround(ch1 * 10));
    s.tenths[1] = qint16(std::lround(ch2 * 10));
    s.flags = TrendSample::Good1 | TrendSample::Good2 | TrendSample::Answered;
    return s;
}

enum class Gap { SensorFaultCh1, SensorFaultCh2, NoAnswer };

// The sample as the poller records it: a sensor fault keeps the module's fault value, a missing
// answer zeros.
TrendSample Failed(TrendSample s, Gap gap)
{
    switch (gap) {
    case Gap::SensorFaultCh1:
        s.tenths[0] = -2048;
        s.flags = TrendSample::Good2 | TrendSample::Answered;
        break;
    case Gap::SensorFaultCh2:
        s.tenths[1] = -2048;
        s.flags = TrendSample::Good1 | TrendSample::Answered;
        break;
    case Gap::NoAnswer:
        s.tenths[0] = s.tenths[1] = 0;
        s.flags = 0;
        break;
    }
    return s;
}

bool ColumnHas(const QImage &image, const QRect &plot, int x, int channel)
{
    const QRgb colour = TrendPlot::ChannelColor(channel).rgb();
    for (int y = plot.top(); y <= plot.bottom(); ++y) {
        if (image.pixel(x, y) == colour)
            return true;
    }
    return false;
}

} // namespace

Q_DECLARE_METATYPE(Gap)

class tst_TrendPlot : public QObject
{
    Q_OBJECT
private slots:
    void gapBreaksTheLine_data();
    void gapBreaksTheLine();
    void silenceBreaksTheLine_data();
    void silenceBreaksTheLine();
    void stationChangeStartsANewSeries();
    void spikeAmongADayReachesItsRow();
    void legendNamesBothChannels();
    void noValueDrawsNoLine_data();
    void noValueDrawsNoLine();
    void niceTicks_data();
    void niceTicks();
    void timeStep_data();
    void timeStep();
    void timeTicks_data();
    void timeTicks();
    void visibleRange_data();
    void visibleRange();
};

void tst_TrendPlot::gapBreaksTheLine_data()
{
    QTest::addColumn<int>("count"); // samples at 1 s
    QTest::addColumn<int>("spanSecs"); // the chart shows the newest spanSecs
    QTest::addColumn<Gap>("gap");
    QTest::addColumn<double>("ch1"); // CH1 alternates ch1 - 0.5 and ch1 + 0.5
    QTest::addColumn<double>("ch2"); // CH2 is flat

    QTest::newRow("10 min, sensor fault CH1") << 600 << 600 << Gap::SensorFaultCh1 << 21.0 << 25.0;
    QTest::newRow("10 min, sensor fault CH2") << 600 << 600 << Gap::SensorFaultCh2 << 21.0 << 25.0;
    QTest::newRow("10 min, no answer") << 600 << 600 << Gap::NoAnswer << 21.0 << 25.0;
    // CH1 crosses 0 in every pair of samples: a gap drawn at 0 would land on the line's own rows.
    QTest::newRow("10 min around 0, sensor fault CH1")
        << 600 << 600 << Gap::SensorFaultCh1 << 0.0 << 3.0;
    QTest::newRow("10 min around 0, no answer") << 600 << 600 << Gap::NoAnswer << 0.0 << 3.0;
    QTest::newRow("24 h, sensor fault CH1")
        << 86400 << 86400 << Gap::SensorFaultCh1 << 21.0 << 25.0;
    QTest::newRow("24 h, sensor fault CH2")
        << 86400 << 86400 << Gap::SensorFaultCh2 << 21.0 << 25.0;
    QTest::newRow("24 h, no answer") << 86400 << 86400 << Gap::NoAnswer << 0.0 << 3.0;
}

// A missing value leaves its pixel column empty for that channel: no line through it and nothing
// at 0 °C; the columns of the samples next to it and the other channel are still drawn, and the
// degree axis is not stretched towards 0 or the fault value.
void tst_TrendPlot::gapBreaksTheLine()
{
    QFETCH(int, count);
    QFETCH(int, spanSecs);
    QFETCH(Gap, gap);
    QFETCH(double, ch1);
    QFETCH(double, ch2);

    TrendHistory history;
    const int failed = count / 2;
    for (int i = 0; i < count; ++i) {
        const TrendSample s = Good(T0 + qint64(i) * 1000, ch1 + (i % 2 ? 0.5 : -0.5), ch2);
        history.append(i == failed ? Failed(s, gap) : s);
    }
    TrendPlot chart;
    chart.setHistory(&history);
    chart.setSpan(std::chrono::seconds(spanSecs));
    const QImage image = chart.render(WindowSize);
    const TrendPlot::Layout lay = chart.layoutFor(QRect(QPoint(), WindowSize));
    const int x = lay.columnOf(T0 + qint64(failed) * 1000);
    const int before = lay.columnOf(T0 + qint64(failed - 1) * 1000);
    const int after = lay.columnOf(T0 + qint64(failed + 1) * 1000);

    const double lowest = std::min(ch1 - 0.5, ch2);
    const double highest = std::max(ch1 + 0.5, ch2);
    QVERIFY(lay.value.lo <= lowest);
    QVERIFY(lay.value.hi >= highest);
    QVERIFY2(lay.value.lo > lowest - (highest - lowest), "the axis reaches far below the readings");

    for (int ch = 0; ch < 2; ++ch) {
        const bool missing = gap == Gap::NoAnswer || (ch == 0 && gap == Gap::SensorFaultCh1)
            || (ch == 1 && gap == Gap::SensorFaultCh2);
        QCOMPARE(ColumnHas(image, lay.plot, x, ch), !missing);
        if (missing && before != x)
            QVERIFY(ColumnHas(image, lay.plot, before, ch));
        if (missing && after != x)
            QVERIFY(ColumnHas(image, lay.plot, after, ch));
    }
}

void tst_TrendPlot::silenceBreaksTheLine_data()
{
    QTest::addColumn<int>("before"); // interval before the pause, ms
    QTest::addColumn<int>("pause"); // time from the last sample before to the first after
    QTest::addColumn<int>("after"); // interval after the pause; 0: the first after is the newest
    QTest::addColumn<bool>("joined");
    QTest::newRow("stopped for 2 min at 1 s") << 1000 << 120000 << 1000 << false;
    QTest::newRow("stopped for 1 min at 10 s") << 10000 << 60000 << 10000 << false;
    QTest::newRow("stopped, the newest sample after the pause") << 1000 << 120000 << 0 << false;
    QTest::newRow("interval changed from 1 s to 10 s") << 1000 << 10000 << 10000 << true;
    QTest::newRow("interval changed from 1 s to 60 s") << 1000 << 60000 << 60000 << true;
    QTest::newRow("one poll late at 1 s") << 1000 << 2500 << 1000 << true;
}

// Reading stopped and started again leaves no line across the time without readings; a longer
// interval chosen on the way is still one line.
void tst_TrendPlot::silenceBreaksTheLine()
{
    QFETCH(int, before);
    QFETCH(int, pause);
    QFETCH(int, after);
    QFETCH(bool, joined);
    TrendHistory history;
    qint64 t = T0;
    for (; t < T0 + 300000; t += before)
        history.append(Good(t, 21.0, 25.0));
    const qint64 last = t - before;
    t = last + pause;
    history.append(Good(t, 21.0, 25.0));
    for (t += after; after > 0 && t < last + pause + 300000; t += after)
        history.append(Good(t, 21.0, 25.0));
    TrendPlot chart;
    chart.setHistory(&history);
    chart.setSpan(std::chrono::minutes(12));
    const QImage image = chart.render(WindowSize);
    const TrendPlot::Layout lay = chart.layoutFor(QRect(QPoint(), WindowSize));
    const int x = lay.columnOf(last + pause / 2);
    QVERIFY(x > lay.columnOf(last) && x < lay.columnOf(last + pause));
    QCOMPARE(image.pixel(x, lay.rowOf(21.0)) == TrendPlot::ChannelColor(0).rgb(), joined);
    QCOMPARE(image.pixel(x, lay.rowOf(25.0)) == TrendPlot::ChannelColor(1).rgb(), joined);
    // The readings on both sides are drawn.
    QCOMPARE(image.pixel(lay.columnOf(last), lay.rowOf(21.0)), TrendPlot::ChannelColor(0).rgb());
    QCOMPARE(image.pixel(lay.columnOf(last + pause), lay.rowOf(21.0)),
             TrendPlot::ChannelColor(0).rgb());
}

// Station 1 read for a minute, then station 3 (another module, other temperatures): the line does
// not run from one module's readings to the other's, and the change is marked where it happened,
// with the station each part belongs to.
void tst_TrendPlot::stationChangeStartsANewSeries()
{
    TrendHistory history;
    for (int i = 0; i < 120; ++i) {
        TrendSample s = i < 60 ? Good(T0 + i * 1000, 21.0, 25.0) : Good(T0 + i * 1000, 30.0, 35.0);
        s.station = i < 60 ? 1 : 3;
        history.append(s);
    }
    TrendPlot chart;
    chart.setHistory(&history);
    chart.setSpan(std::chrono::minutes(2));
    const QImage image = chart.render(WindowSize);
    const TrendPlot::Layout lay = chart.layoutFor(QRect(QPoint(), WindowSize));
    QCOMPARE(lay.firstStation, quint8(1));
    QCOMPARE(lay.stationMarks.size(), 1);
    const int last1 = lay.columnOf(T0 + 59 * 1000);
    const int first3 = lay.columnOf(T0 + 60 * 1000);
    QCOMPARE(lay.stationMarks.first().x, first3);
    QCOMPARE(lay.stationMarks.first().station, quint8(3));
    QVERIFY(first3 - last1 >= 3);
    // Between the two stations' readings neither channel is drawn.
    for (int x = last1 + 1; x < first3; ++x) {
        QVERIFY2(!ColumnHas(image, lay.plot, x, 0), qPrintable(QString::number(x)));
        QVERIFY2(!ColumnHas(image, lay.plot, x, 1), qPrintable(QString::number(x)));
    }
    // Each side is drawn, and the change is marked with a line down the plot.
    QCOMPARE(image.pixel(last1, lay.rowOf(21.0)), TrendPlot::ChannelColor(0).rgb());
    QCOMPARE(image.pixel(first3, lay.rowOf(30.0)), TrendPlot::ChannelColor(0).rgb());
    int marked = 0;
    for (int y = lay.plot.top(); y <= lay.plot.bottom(); ++y)
        marked += image.pixel(first3, y) == TrendPlot::StationMarkColor().rgb() ? 1 : 0;
    QVERIFY2(marked > lay.plot.height() / 4, qPrintable(QString::number(marked)));
    // One station all along: nothing marked.
    TrendHistory one;
    for (int i = 0; i < 120; ++i)
        one.append(Good(T0 + i * 1000, 21.0, 25.0));
    chart.setHistory(&one);
    QVERIFY(chart.layoutFor(QRect(QPoint(), WindowSize)).stationMarks.isEmpty());
}

// 86,400 flat samples and one spike up on CH1 and one down on CH2 in the middle: each pixel column
// holds over a hundred samples, and only its lowest and highest keep the spikes.
void tst_TrendPlot::spikeAmongADayReachesItsRow()
{
    TrendHistory history;
    const int day = 86400;
    const int spike = 43210;
    for (int i = 0; i < day; ++i)
        history.append(
            Good(T0 + qint64(i) * 1000, i == spike ? 30.0 : 21.0, i == spike ? 10.0 : 20.0));
    TrendPlot chart;
    chart.setHistory(&history);
    chart.setSpan(std::chrono::hours(24));
    const QImage image = chart.render(WindowSize);
    const TrendPlot::Layout lay = chart.layoutFor(QRect(QPoint(), WindowSize));
    QVERIFY(lay.value.hi >= 30.0);
    QVERIFY(lay.value.lo <= 10.0);
    const int x = lay.columnOf(T0 + qint64(spike) * 1000);
    QCOMPARE(image.pixel(x, lay.rowOf(30.0)), TrendPlot::ChannelColor(0).rgb());
    QCOMPARE(image.pixel(x, lay.rowOf(10.0)), TrendPlot::ChannelColor(1).rgb());
    // The flat line goes on either side.
    QCOMPARE(image.pixel(x - 5, lay.rowOf(21.0)), TrendPlot::ChannelColor(0).rgb());
    QCOMPARE(image.pixel(x + 5, lay.rowOf(20.0)), TrendPlot::ChannelColor(1).rgb());
    QVERIFY(image.pixel(x - 5, lay.rowOf(30.0)) != TrendPlot::ChannelColor(0).rgb());
}

// Above the plot, a swatch of each channel's colour; the two colours differ and differ from the
// background.
void tst_TrendPlot::legendNamesBothChannels()
{
    TrendPlot chart;
    const QImage image = chart.render(WindowSize);
    const TrendPlot::Layout lay = chart.layoutFor(QRect(QPoint(), WindowSize));
    QVERIFY(TrendPlot::ChannelColor(0) != TrendPlot::ChannelColor(1));
    QCOMPARE(image.pixel(0, 0), QColor(Qt::white).rgb());
    for (int ch = 0; ch < 2; ++ch) {
        const QRgb colour = TrendPlot::ChannelColor(ch).rgb();
        QVERIFY(colour != QColor(Qt::white).rgb());
        int swatch = 0;
        for (int y = 0; y < lay.plot.top() - 1; ++y) {
            for (int x = 0; x < WindowSize.width(); ++x)
                swatch += image.pixel(x, y) == colour ? 1 : 0;
        }
        QVERIFY2(swatch >= 10, qPrintable(QString::number(swatch)));
    }
}

void tst_TrendPlot::noValueDrawsNoLine_data()
{
    QTest::addColumn<QList<Gap>>("samples"); // empty: no history at all
    QTest::addColumn<bool>("attach");
    QTest::newRow("no history") << QList<Gap>() << false;
    QTest::newRow("empty history") << QList<Gap>() << true;
    QTest::newRow("only missing answers") << QList<Gap>(60, Gap::NoAnswer) << true;
    QTest::newRow("only sensor faults on CH1, CH2 faulted too")
        << QList<Gap>{ Gap::SensorFaultCh1, Gap::SensorFaultCh2, Gap::SensorFaultCh1,
                       Gap::NoAnswer }
        << true;
}

// Nothing to show: no channel colour in the plot (no line at 0 °C), and the axes still drawn.
void tst_TrendPlot::noValueDrawsNoLine()
{
    QFETCH(QList<Gap>, samples);
    QFETCH(bool, attach);
    TrendHistory history(100);
    for (int i = 0; i < samples.size(); ++i) {
        // A fault on one channel in one sample and on the other in the next: neither has a run.
        TrendSample s = Failed(Good(T0 + i * 1000, 21.0, 22.0), samples[i]);
        if (samples[i] != Gap::NoAnswer)
            s.flags = TrendSample::Answered;
        history.append(s);
    }
    TrendPlot chart;
    if (attach)
        chart.setHistory(&history);
    chart.setSpan(std::chrono::minutes(1));
    const QImage image = chart.render(WindowSize);
    QCOMPARE(image.size(), WindowSize);
    const TrendPlot::Layout lay = chart.layoutFor(QRect(QPoint(), WindowSize));
    QVERIFY(!lay.hasValues);
    // A degree axis with ticks all the same.
    QVERIFY(lay.value.step > 0);
    QVERIFY(lay.value.hi - lay.value.lo >= 2 * lay.value.step);
    QVERIFY(lay.plot.width() > WindowSize.width() / 2);
    for (int x = lay.plot.left(); x <= lay.plot.right(); ++x) {
        QVERIFY(!ColumnHas(image, lay.plot, x, 0));
        QVERIFY(!ColumnHas(image, lay.plot, x, 1));
    }
    // The frame of the plot is drawn.
    QVERIFY(image.pixel(lay.plot.left() - 1, lay.plot.center().y()) != QColor(Qt::white).rgb());
}

void tst_TrendPlot::niceTicks_data()
{
    QTest::addColumn<double>("lo");
    QTest::addColumn<double>("hi");
    QTest::addColumn<int>("maxTicks");
    QTest::addColumn<double>("tickLo");
    QTest::addColumn<double>("tickHi");
    QTest::addColumn<double>("step");

    QTest::newRow("step 2") << 0.0 << 10.0 << 5 << 0.0 << 10.0 << 2.0;
    QTest::newRow("step 1") << 0.0 << 10.0 << 10 << 0.0 << 10.0 << 1.0;
    QTest::newRow("step 5 across 0") << -3.7 << 12.2 << 5 << -5.0 << 15.0 << 5.0;
    QTest::newRow("tenths: a flat line at 21 with its margin")
        << 20.45 << 21.55 << 7 << 20.4 << 21.6 << 0.2;
    // 0.5..8.5 fits 4 steps of 2, but widened to 0..10 it takes 5: the next step.
    QTest::newRow("widening moves to the next step") << 0.5 << 8.5 << 4 << 0.0 << 10.0 << 5.0;
    QTest::newRow("the PT1000 span") << -200.0 << 850.0 << 10 << -200.0 << 1000.0 << 200.0;
    QTest::newRow("hundredths") << 0.01 << 0.04 << 3 << 0.01 << 0.04 << 0.01;
    QTest::newRow("one value still gets a range") << 21.0 << 21.0 << 5 << 20.5 << 21.5 << 0.5;
    QTest::newRow("reversed bounds") << 10.0 << 0.0 << 5 << 0.0 << 10.0 << 2.0;
}

void tst_TrendPlot::niceTicks()
{
    QFETCH(double, lo);
    QFETCH(double, hi);
    QFETCH(int, maxTicks);
    QFETCH(double, tickLo);
    QFETCH(double, tickHi);
    QFETCH(double, step);
    const TrendPlot::Ticks t = TrendPlot::NiceTicks(lo, hi, maxTicks);
    const double eps = step * 1e-9;
    QVERIFY2(std::abs(t.step - step) < eps, qPrintable(QString::number(t.step)));
    QVERIFY2(std::abs(t.lo - tickLo) < eps, qPrintable(QString::number(t.lo)));
    QVERIFY2(std::abs(t.hi - tickHi) < eps, qPrintable(QString::number(t.hi)));
}

void tst_TrendPlot::timeStep_data()
{
    QTest::addColumn<qint64>("spanMsecs");
    QTest::addColumn<int>("maxTicks");
    QTest::addColumn<qint64>("step");
    QTest::newRow("5 s") << qint64(5000) << 10 << qint64(1000);
    QTest::newRow("1 min") << qint64(60000) << 6 << qint64(10000);
    QTest::newRow("10 min, 10 ticks") << qint64(600000) << 10 << qint64(60000);
    QTest::newRow("10 min, 9 ticks") << qint64(600000) << 9 << qint64(120000);
    QTest::newRow("1 h") << qint64(3600000) << 8 << qint64(600000);
    QTest::newRow("24 h, 9 ticks") << qint64(86400000) << 9 << qint64(10800000);
    QTest::newRow("24 h, 4 ticks") << qint64(86400000) << 4 << qint64(21600000);
}

void tst_TrendPlot::timeStep()
{
    QFETCH(qint64, spanMsecs);
    QFETCH(int, maxTicks);
    QTEST(TrendPlot::TimeStep(spanMsecs, maxTicks), "step");
}

void tst_TrendPlot::timeTicks_data()
{
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("end");
    QTest::addColumn<qint64>("step");
    QTest::addColumn<int>("offsetSecs");
    QTest::addColumn<QList<qint64>>("ticks");
    const qint64 s = 1000;
    const qint64 m = 60 * s;
    const qint64 h = 60 * m;
    // T0 is 12:00 UTC.
    QTest::newRow("minutes, UTC") << T0 + 20 * s << T0 + 200 * s << m << 0
                                  << QList<qint64>{ T0 + m, T0 + 2 * m, T0 + 3 * m };
    QTest::newRow("a tick on the start and on the end")
        << T0 << T0 + 10 * s << 5 * s << 0 << QList<qint64>{ T0, T0 + 5 * s, T0 + 10 * s };
    // 17:45 local: whole local hours are a quarter past in UTC.
    QTest::newRow("hours at +5:45")
        << T0 << T0 + 3 * h << h << (5 * 3600 + 45 * 60)
        << QList<qint64>{ T0 + 15 * m, T0 + h + 15 * m, T0 + 2 * h + 15 * m };
    // 20:00 local: 21:00, 00:00, 03:00, 06:00.
    QTest::newRow("3 hours at +8 across midnight")
        << T0 << T0 + 10 * h << 3 * h << 8 * 3600
        << QList<qint64>{ T0 + h, T0 + 4 * h, T0 + 7 * h, T0 + 10 * h };
    // 08:40 local: 09:00 and 09:30.
    QTest::newRow("half hours at -3:30")
        << T0 + 10 * m << T0 + 70 * m << 30 * m << -(3 * 3600 + 1800)
        << QList<qint64>{ T0 + 30 * m, T0 + 60 * m };
    QTest::newRow("before 1970") << -25 * s << 0 * s << 10 * s << 0
                                 << QList<qint64>{ -20 * s, -10 * s, 0 };
    QTest::newRow("no whole step inside") << T0 + s << T0 + 59 * s << m << 0 << QList<qint64>();
}

void tst_TrendPlot::timeTicks()
{
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    QFETCH(qint64, step);
    QFETCH(int, offsetSecs);
    QTEST(TrendPlot::TimeTicks(start, end, step, offsetSecs), "ticks");
}

void tst_TrendPlot::visibleRange_data()
{
    QTest::addColumn<int>("spanSecs");
    QTest::addColumn<qint64>("endTime"); // -1: none set (the newest sample)
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    // 600 samples at T0 + i s.
    QTest::newRow("1 min at the newest") << 60 << qint64(-1) << 539 << 600;
    QTest::newRow("longer than the history") << 3600 << qint64(-1) << 0 << 600;
    QTest::newRow("the shortest span") << 1 << qint64(-1) << 598 << 600;
    QTest::newRow("1 min to a set end") << 60 << T0 + 300500 << 241 << 301;
    QTest::newRow("an end after the newest") << 60 << T0 + 630000 << 570 << 600;
    QTest::newRow("an end before the oldest") << 60 << T0 - 1000 << 0 << 0;
}

void tst_TrendPlot::visibleRange()
{
    QFETCH(int, spanSecs);
    QFETCH(qint64, endTime);
    TrendHistory history;
    for (int i = 0; i < 600; ++i)
        history.append(Good(T0 + i * 1000, 21.0, 22.0));
    TrendPlot chart;
    QCOMPARE(chart.visibleRange(), std::make_pair(0, 0));
    chart.setHistory(&history);
    chart.setSpan(std::chrono::seconds(spanSecs));
    if (endTime >= 0)
        chart.setEndTime(endTime);
    const std::pair<int, int> range = chart.visibleRange();
    QTEST(range.first, "from");
    QTEST(range.second, "to");
}

QTEST_MAIN(tst_TrendPlot)
#include "tst_trendplot.moc"
