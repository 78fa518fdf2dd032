// The trend window end to end against the virtual module: the real window, link and poller against
// kx20-sim's engine in-process, in fake time; and the reading on a pty, the real serial library,
// timers and clocks against a kx20-sim process. Readings arrive; a broken sensor and a silent
// module give gaps.

#include "ModuleRig.h"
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

constexpr std::chrono::milliseconds Deadline{ 10000 };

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

// The window with COM1 open at 9600, station 1, and the trend window open; its poller on the
// rig's time.
TrendWindow *openTrend(WindowOnRig &ui)
{
    frmMain &window = *ui.window;
    if (!ui.openPort())
        return nullptr;
    control<QLineEdit>(&window, QStringLiteral("Slaveaddr"))->setText(QStringLiteral("1"));
    control<QPushButton>(&window, QStringLiteral("cmdTrend"))->click();
    if (window.Trend())
        ui.rig->watch(window.Trend()->Poller().timer());
    return window.Trend();
}

void addRows(bool onPtyToo)
{
    QTest::addColumn<bool>("onPty");
    QTest::newRow("fake time") << false;
    if (onPtyToo)
        QTest::newRow("pty") << true;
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
    void readingsSensorFaultAndSilence_data() { addRows(false); }
    void readingsSensorFaultAndSilence();
    // The reading on the pty: the real poller timer and serial library.
    void readsKeptOutOfTheMonitor_data() { addRows(true); }
    void readsKeptOutOfTheMonitor();
};

void tst_TrendWindowSim::readingsSensorFaultAndSilence()
{
    QFETCH(bool, onPty);
    WindowOnRig ui({ QStringLiteral("--temp1"), QStringLiteral("23.5"), QStringLiteral("--temp2"),
                     QStringLiteral("-12.0") },
                   onPty);
    QVERIFY(ui.rig->ready());
    ModuleRig &sim = *ui.rig;
    TrendWindow *trend = openTrend(ui);
    QVERIFY(trend);
    start(trend, QStringLiteral("0.6"));
    QVERIFY(trend->Poller().running());
    const TrendHistory &h = trend->History();

    QVERIFY(ui.waitFor([&] { return countFrom(h, 0, bothGood) >= 3; }, Deadline));
    for (int i = 0; i < h.size(); ++i) {
        if (!bothGood(h.at(i)))
            continue;
        QCOMPARE(h.at(i).tenths[0], qint16(235));
        QCOMPARE(h.at(i).tenths[1], qint16(-120));
    }

    // The register of a broken sensor: a gap on that channel, the other goes on.
    QVERIFY(sim.command(QStringLiteral("set temp1 -204.8")));
    int mark = h.size();
    QVERIFY(ui.waitFor(
        [&] {
            return countFrom(
                       h, mark,
                       [](const TrendSample &s) { return s.answered() && !s.good(0) && s.good(1); })
                >= 1;
        },
        Deadline));

    // A module that never answers: samples without an answer, counted.
    QVERIFY(sim.command(QStringLiteral("set temp1 23.5")));
    QVERIFY(sim.command(QStringLiteral("fault silent on")));
    mark = h.size();
    QVERIFY(ui.waitFor(
        [&] { return countFrom(h, mark, [](const TrendSample &s) { return !s.answered(); }) >= 2; },
        Deadline));
    QVERIFY(trend->Poller().missed() >= 2);

    // And back.
    QVERIFY(sim.command(QStringLiteral("fault silent off")));
    mark = h.size();
    QVERIFY(ui.waitFor([&] { return countFrom(h, mark, bothGood) >= 2; }, Deadline));
    QVERIFY(trend->Poller().running());
    QVERIFY(ui.boxes.boxes.isEmpty());
    // The statistics count what the chart shows: every failure above is among them.
    const auto [from, to] = trend->Chart().visibleRange();
    QCOMPARE(to - from, h.size());
    QVERIFY(trend->StatText(0, TrendWindow::Failures).toInt() >= 3);
}

void tst_TrendWindowSim::readsKeptOutOfTheMonitor()
{
    QFETCH(bool, onPty);
    WindowOnRig ui({ QStringLiteral("--temp1"), QStringLiteral("23.5") }, onPty);
    QVERIFY(ui.rig->ready());
    TrendWindow *trend = openTrend(ui);
    QVERIFY(trend);
    control<QCheckBox>(trend, QStringLiteral("showInMonitor"))->setChecked(false);
    ui.window->Exchange().ClearMonitor();
    start(trend, QStringLiteral("0.6"));
    QVERIFY(ui.waitFor([&] { return countFrom(trend->History(), 0, bothGood) >= 3; }, Deadline));
    QCOMPARE(ui.window->MonitorText(), QStringLiteral(" "));
}

QTEST_MAIN(tst_TrendWindowSim)
#include "tst_trendwindow_sim.moc"
