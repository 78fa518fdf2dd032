// The trend window end to end against the virtual module: the real window, link and poller against
// kx20-sim's engine in-process, in fake time; and the reading on a pty, the real serial library,
// timers and clocks against a kx20-sim process. Readings arrive; a broken sensor and a silent
// module give gaps; a day of reading rides through pulled adapters and silent spells, and the
// reading on the pty rides through the simulator's stop and start at the same link.

#include "ModuleRig.h"
#include "UiTestSupport.h"

#include "ExchangePath.h"
#include "Kx20Texts.h"
#include "TrendChart.h"
#include "TrendPoller.h"
#include "TrendTexts.h"
#include "TrendWindow.h"
#include "frmMain.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <functional>

namespace {

using std::chrono::milliseconds;

// An upper bound only: a loaded machine (the sanitizers) may take its time, never the test's.
constexpr std::chrono::milliseconds Deadline{ 30000 };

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

// Where two neighbours on the time line are not an interval apart; empty when none.
QString SpacingFault(const TrendHistory &h, qint64 interval)
{
    for (int i = 1; i < h.size(); ++i) {
        if (h.at(i).msecs - h.at(i - 1).msecs != interval)
            return QStringLiteral("samples %1 and %2 lie %3 ms apart")
                .arg(i - 1)
                .arg(i)
                .arg(h.at(i).msecs - h.at(i - 1).msecs);
    }
    return QString();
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
    // A day at 1 s in fake time: ten pulled adapters of various lengths and two silent spells.
    void dayWithTenLosses();
    // The simulator stopped and started again at the same link while the trend reads.
    void ridesThroughASimulatorRestart();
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

void tst_TrendWindowSim::dayWithTenLosses()
{
    WindowOnRig ui({ QStringLiteral("--temp1"), QStringLiteral("23.5"), QStringLiteral("--temp2"),
                     QStringLiteral("-12.0") },
                   false);
    ModuleRig &rig = *ui.rig;
    // The fake serial library lists the devices present, as the real ones do.
    auto &sio = dynamic_cast<FakeSio &>(rig.sio());
    sio.presentPorts = QSet<int>{ 1 };
    TrendWindow *trend = openTrend(ui);
    QVERIFY(trend);
    control<QCheckBox>(trend, QStringLiteral("showInMonitor"))->setChecked(false);
    start(trend, QStringLiteral("1"));
    QVERIFY(trend->Poller().running());
    const TrendHistory &h = trend->History();
    const qint64 startedAt = rig.nowMs();
    const auto runFor = [&](qint64 ms) {
        ui.waitFor([] { return false; }, milliseconds(ms));
    };
    const auto runTo = [&](qint64 at) {
        runFor(startedAt + at - rig.nowMs());
    };

    // Losses from a third of a second to an hour, none on an interval's edge.
    const qint64 lengths[]
        = { 300, 1000, 1900, 2500, 7000, 30000, 90000, 300000, 1200000, 3600000 };
    const qint64 hour = 3600000;
    int lostBefore = 0;
    for (int k = 0; k < 10; ++k) {
        runTo((k + 1) * hour + 123 * (k + 1));
        sio.lostPorts.insert(1);
        sio.openablePorts.remove(1);
        sio.presentPorts->remove(1);
        runFor(lengths[k]);
        QVERIFY(trend->Poller().running());
        QVERIFY(!ui.window->oComm()->PortOpen());
        sio.lostPorts.remove(1);
        sio.openablePorts.insert(1);
        sio.presentPorts->insert(1);
        QVERIFY(ui.waitFor([&] { return ui.window->oComm()->PortOpen(); }, milliseconds(2100)));
        QVERIFY(!trend->Poller().portGone());
        // The gap: about one sample an interval of the loss.
        const int lost = trend->Poller().lostIntervals() - lostBefore;
        QVERIFY2(std::abs(lost - lengths[k] / 1000) <= 3,
                 qPrintable(QStringLiteral("loss %1: %2 gaps").arg(k).arg(lost)));
        lostBefore += lost;
        rig.dropRecords();
    }
    // The module falls silent twice (its power, a wire): a missing answer each interval.
    for (const qint64 silence : { qint64(600000), qint64(45000) }) {
        runFor(hour);
        const int missed = trend->Poller().missed();
        QVERIFY(rig.command(QStringLiteral("fault silent on")));
        runFor(silence);
        QVERIFY(rig.command(QStringLiteral("fault silent off")));
        QVERIFY(std::abs(trend->Poller().missed() - missed - silence / 1000) <= 2);
        rig.dropRecords();
    }
    runTo(24 * hour);
    QVERIFY(trend->Poller().running());

    // One sample an interval, none missing, none doubled, for the whole day.
    QVERIFY2(SpacingFault(h, 1000).isEmpty(), qPrintable(SpacingFault(h, 1000)));
    QCOMPARE(h.at(h.size() - 1).msecs - h.at(0).msecs, 24 * hour - 1000);
    QCOMPARE(h.size(), 86400);
    int lostSamples = 0;
    int silent = 0;
    for (int i = 0; i < h.size(); ++i) {
        lostSamples += h.at(i).portLost() ? 1 : 0;
        silent += !h.at(i).answered() && !h.at(i).portLost() ? 1 : 0;
        // Times in the order of taking, the wall times too (the clock did not step).
        QCOMPARE(h.at(i).wallMsecs, h.at(i).msecs);
    }
    QCOMPARE(lostSamples, trend->Poller().lostIntervals());
    QCOMPARE(silent, trend->Poller().missed());
    QVERIFY(h.at(h.size() - 1).answered());
    // Bounded: the ring as made, the window's log two lines a loss, the monitor a line or two.
    QCOMPARE(h.capacity(), TrendHistory::DefaultCapacity);
    const QString log = trend->LogText();
    QCOMPARE(log.count(TrendTexts::PortLostRiding), 10);
    QCOMPARE(log.count(QStringLiteral("串口已恢复")), 10);
    QCOMPARE(log.count(QLatin1Char('\n')), 20);
    const QString monitor = ui.window->MonitorText();
    QCOMPARE(monitor.count(Kx20Texts::PortLost), 10);
    QCOMPARE(monitor.count(TrendTexts::PortReopened.arg(QStringLiteral("COM1"))), 10);
    QVERIFY(monitor.count(QStringLiteral("\r\n")) <= 25);
    QVERIFY(ui.boxes.boxes.isEmpty());
}

void tst_TrendWindowSim::ridesThroughASimulatorRestart()
{
    const QStringList args{ QStringLiteral("--temp1"), QStringLiteral("23.5") };
    WindowOnRig ui(args, true);
    QVERIFY(ui.rig->ready());
    auto &pty = dynamic_cast<PtyRig &>(*ui.rig);
    TrendWindow *trend = openTrend(ui);
    QVERIFY(trend);
    start(trend, QStringLiteral("0.6"));
    const TrendHistory &h = trend->History();
    QVERIFY(ui.waitFor([&] { return countFrom(h, 0, bothGood) >= 2; }, Deadline));

    // The module goes away: the reading goes on, a gap each interval.
    const QString link = pty.sim().link();
    pty.sim().kill();
    QVERIFY(ui.waitFor([&] { return trend->Poller().portGone(); }, Deadline));
    const int mark = h.size();
    QVERIFY(ui.waitFor(
        [&] { return countFrom(h, mark, [](const TrendSample &s) { return s.portLost(); }) >= 3; },
        Deadline));
    QVERIFY(!ui.window->oComm()->PortOpen());

    // And back at the same link, reading another temperature.
    SimProcess again({ QStringLiteral("--temp1"), QStringLiteral("24.5") }, link,
                     SimProcess::Lines::Counted);
    QVERIFY2(again.waitReady(), qPrintable(again.lastErrors()));
    QVERIFY(ui.waitFor(
        [&] {
            return countFrom(
                       h, mark,
                       [](const TrendSample &s) { return s.answered() && s.tenths[0] == 245; })
                >= 2;
        },
        Deadline));
    QVERIFY(trend->Poller().running());
    QVERIFY(ui.window->oComm()->PortOpen());
    QVERIFY(
        ui.window->MonitorText().contains(TrendTexts::PortReopened.arg(QStringLiteral("COM1"))));
    const QString log = trend->LogText();
    QCOMPARE(log.count(TrendTexts::PortLostRiding), 1);
    QCOMPARE(log.count(QStringLiteral("串口已恢复")), 1);
    QVERIFY(ui.boxes.boxes.isEmpty());
    // The samples kept the order of taking, about an interval apart whatever the timers did.
    for (int i = 1; i < h.size(); ++i)
        QVERIFY(h.at(i).msecs > h.at(i - 1).msecs);
    control<QPushButton>(trend, QStringLiteral("startStop"))->click();
    QVERIFY(!trend->Poller().running());
}

QTEST_MAIN(tst_TrendWindowSim)
#include "tst_trendwindow_sim.moc"
