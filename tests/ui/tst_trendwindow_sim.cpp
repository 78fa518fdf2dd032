// The trend window end to end: the real serial library on the pty of the virtual module kx20-sim,
// real timers and clocks. Readings arrive; a broken sensor and a silent module give gaps.

#include "SimProcess.h"
#include "SoakSupport.h"
#include "UiTestSupport.h"

#include "ExchangePath.h"
#include "TrendChart.h"
#include "TrendPoller.h"
#include "TrendWindow.h"
#include "frmMain.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <functional>

namespace {

constexpr int Deadline = 10000;

// The samples from index from on that satisfy pred.
int countFrom(const TrendHistory &h, int from, const std::function<bool(const TrendSample &)> &pred)
{
    int n = 0;
    for (int i = from; i < h.size(); ++i)
        n += pred(h.at(i)) ? 1 : 0;
    return n;
}

bool bothGood(const TrendSample &s)
{
    return s.answered() && s.good(0) && s.good(1);
}

// The window on the module's link with COM1 open at 9600, station 1, and the trend window open.
TrendWindow *openTrend(Soak::WindowUnderTest &ui)
{
    frmMain &window = ui.create();
    if (!ui.openPort())
        return nullptr;
    control<QLineEdit>(&window, QStringLiteral("Slaveaddr"))->setText(QStringLiteral("1"));
    control<QPushButton>(&window, QStringLiteral("cmdTrend"))->click();
    return window.Trend();
}

void start(TrendWindow *trend, const QString &interval)
{
    control<QLineEdit>(trend, QStringLiteral("interval"))->setText(interval);
    control<QPushButton>(trend, QStringLiteral("startStop"))->click();
}

} // namespace

class tst_TrendWindowSim : public QObject
{
    Q_OBJECT
private slots:
    void readingsSensorFaultAndSilence();
    void readsKeptOutOfTheMonitor();
};

void tst_TrendWindowSim::readingsSensorFaultAndSilence()
{
    SimProcess sim({ QStringLiteral("--temp1"), QStringLiteral("23.5"), QStringLiteral("--temp2"),
                     QStringLiteral("-12.0") });
    QVERIFY2(sim.waitReady(), qPrintable(sim.lastErrors()));
    ScratchSettings settings;
    Soak::mapOnlyCom1(settings, sim.link());
    Soak::WindowUnderTest ui(settings);
    TrendWindow *trend = openTrend(ui);
    QVERIFY(trend);
    start(trend, QStringLiteral("0.6"));
    QVERIFY(trend->Poller().running());
    const TrendHistory &h = trend->History();

    QTRY_VERIFY_WITH_TIMEOUT(countFrom(h, 0, bothGood) >= 3, Deadline);
    for (int i = 0; i < h.size(); ++i) {
        if (!bothGood(h.at(i)))
            continue;
        QCOMPARE(h.at(i).tenths[0], qint16(235));
        QCOMPARE(h.at(i).tenths[1], qint16(-120));
    }

    // The register of a broken sensor: a gap on that channel, the other goes on.
    QVERIFY(sim.command(QStringLiteral("set temp1 -204.8")));
    int mark = h.size();
    QTRY_VERIFY_WITH_TIMEOUT(
        countFrom(h, mark,
                  [](const TrendSample &s) { return s.answered() && !s.good(0) && s.good(1); })
            >= 1,
        Deadline);

    // A module that never answers: samples without an answer, counted.
    QVERIFY(sim.command(QStringLiteral("set temp1 23.5")));
    QVERIFY(sim.command(QStringLiteral("fault silent on")));
    mark = h.size();
    QTRY_VERIFY_WITH_TIMEOUT(
        countFrom(h, mark, [](const TrendSample &s) { return !s.answered(); }) >= 2, Deadline);
    QVERIFY(trend->Poller().missed() >= 2);

    // And back.
    QVERIFY(sim.command(QStringLiteral("fault silent off")));
    mark = h.size();
    QTRY_VERIFY_WITH_TIMEOUT(countFrom(h, mark, bothGood) >= 2, Deadline);
    QVERIFY(trend->Poller().running());
    QVERIFY(ui.boxes().boxes.isEmpty());
    // The statistics count what the chart shows: every failure above is among them.
    const auto [from, to] = trend->Chart().visibleRange();
    QCOMPARE(to - from, h.size());
    QVERIFY(trend->StatText(0, TrendWindow::Failures).toInt() >= 3);
}

void tst_TrendWindowSim::readsKeptOutOfTheMonitor()
{
    SimProcess sim({ QStringLiteral("--temp1"), QStringLiteral("23.5") });
    QVERIFY2(sim.waitReady(), qPrintable(sim.lastErrors()));
    ScratchSettings settings;
    Soak::mapOnlyCom1(settings, sim.link());
    Soak::WindowUnderTest ui(settings);
    TrendWindow *trend = openTrend(ui);
    QVERIFY(trend);
    control<QCheckBox>(trend, QStringLiteral("showInMonitor"))->setChecked(false);
    ui.window().Exchange().ClearMonitor();
    start(trend, QStringLiteral("0.6"));
    QTRY_VERIFY_WITH_TIMEOUT(countFrom(trend->History(), 0, bothGood) >= 3, Deadline);
    QCOMPARE(ui.window().MonitorText(), QStringLiteral(" "));
}

QTEST_MAIN(tst_TrendWindowSim)
#include "tst_trendwindow_sim.moc"
