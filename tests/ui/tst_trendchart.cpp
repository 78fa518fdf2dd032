// The trend chart as the window shows it: the widget paints the plot with the window's words and
// its own font, and the picture saved is the one on screen.
#include "TrendChart.h"
#include "TrendTexts.h"

#include <QtTest>

namespace {

const QSize ChartSize(800, 360);
const qint64 T0 = QDateTime(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc()).toMSecsSinceEpoch();

// Two minutes at 1 s, station 1 for the first and station 3 for the second.
void FillTwoStations(TrendHistory &history)
{
    for (int i = 0; i < 120; ++i) {
        TrendSample s;
        s.msecs = T0 + i * 1000;
        s.tenths[0] = qint16(i < 60 ? 210 : 300);
        s.tenths[1] = qint16(i < 60 ? 250 : 350);
        s.flags = TrendSample::Good1 | TrendSample::Good2 | TrendSample::Answered;
        s.station = i < 60 ? 1 : 3;
        history.append(s);
    }
}

QImage Rgb(const QImage &image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

} // namespace

class tst_TrendChart : public QObject
{
    Q_OBJECT
private slots:
    void drawsWithTheWindowsWords_data();
    void drawsWithTheWindowsWords();
    void followsTheWidgetsFont();
};

void tst_TrendChart::drawsWithTheWindowsWords_data()
{
    QTest::addColumn<bool>("readings"); // false: an empty chart, "无数据" across it
    QTest::newRow("no readings") << false;
    QTest::newRow("a change of station") << true;
}

// What the widget shows, its saved picture and the plot worded from the catalogue are one image;
// the bare plot (no words) is another, so the words are there.
void tst_TrendChart::drawsWithTheWindowsWords()
{
    QFETCH(bool, readings);
    TrendHistory history;
    if (readings)
        FillTwoStations(history);
    TrendChart chart;
    chart.resize(ChartSize);
    chart.setHistory(&history);
    chart.setSpan(std::chrono::minutes(2));
    chart.setEndTime(T0 + 119 * 1000);
    const QImage shown = Rgb(chart.grab().toImage());
    QCOMPARE(shown.size(), ChartSize);
    QCOMPARE(Rgb(chart.render(ChartSize)), shown);

    TrendPlot plot;
    plot.setFont(chart.font());
    plot.setHistory(&history);
    plot.setSpan(std::chrono::minutes(2));
    plot.setEndTime(T0 + 119 * 1000);
    QVERIFY(Rgb(plot.render(ChartSize)) != shown);
    plot.setLabels({ TrendTexts::ChartNoData, TrendTexts::ChartStation });
    QCOMPARE(Rgb(plot.render(ChartSize)), shown);
}

// A font set on the window reaches the plot: the labels take more room, and the picture saved
// matches the screen.
void tst_TrendChart::followsTheWidgetsFont()
{
    TrendHistory history;
    FillTwoStations(history);
    TrendChart chart;
    chart.resize(ChartSize);
    chart.setHistory(&history);
    const QRect area(QPoint(), ChartSize);
    const int before = chart.plot().layoutFor(area).plot.left();
    QFont large = chart.font();
    large.setPointSizeF(large.pointSizeF() * 2);
    chart.setFont(large);
    QCOMPARE(chart.plot().font(), large);
    QVERIFY2(chart.plot().layoutFor(area).plot.left() > before,
             qPrintable(QString::number(before)));
    QCOMPARE(Rgb(chart.render(ChartSize)), Rgb(chart.grab().toImage()));
}

QTEST_MAIN(tst_TrendChart)
#include "tst_trendchart.moc"
