// The trend window in-process: the main window on a recording fake serial library and a
// hand-moved clock, the trend window opened by its button. Poll ticks, the link's polls and the
// reply timer are direct calls, so every step of a reading happens at a time the test chose.

#include "FakeSio.h"
#include "FakeTickCounter.h"
#include "FileTargets.h"
#include "UiTestSupport.h"

#include "Kx20Messages.h"
#include "Kx20Texts.h"

#include "CalibrationPanel.h"
#include "ConnectionPanel.h"
#include "ExchangePath.h"
#include "Kx20Protocol.h"
#include "ModFrame.h"
#include "ReadingCsv.h"
#include "SearchSession.h"
#include "TrendChart.h"
#include "TrendPoller.h"
#include "TrendTexts.h"
#include "TrendWindow.h"
#include "UiTexts.h"
#include "cComm.h"
#include "frmMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFocusEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

using std::chrono::milliseconds;

// Wall time of the fake clock's zero.
constexpr qint64 WallStart = 1765670400000;

const QByteArray PollFrame = ModFrame::BuildFrame(QStringLiteral("01 03 00 28 00 02")).value();
const QByteArray ReadTemp1Reply = QByteArray::fromHex("01030200EBF80B");
const QByteArray ResetReply = QByteArray::fromHex("01060109A55AA35F");
const int Offset1Code = Kx20::PendingCode(Kx20::Command::ReadOffset1);

QString Word(qint16 v)
{
    const auto u = static_cast<quint16>(v);
    return QStringLiteral("%1 %2")
        .arg(u >> 8, 2, 16, QLatin1Char('0'))
        .arg(u & 0xFF, 2, 16, QLatin1Char('0'));
}

// The module's answer to the poll: both temperature registers.
QByteArray TempsReply(qint16 t1, qint16 t2, quint8 station = 1)
{
    return ModFrame::BuildFrame(QStringLiteral("%1 03 04 ").arg(station, 2, 16, QLatin1Char('0'))
                                + Word(t1) + QLatin1Char(' ') + Word(t2))
        .value();
}

QByteArray PollOf(quint8 station)
{
    return Kx20::RequestFrame(Kx20::Command::ReadTempAll, station, {}, Kx20::CommandKeys{});
}

CtlLine Line(int baud, int parity = 0, bool twoStop = false)
{
    CtlLine line;
    line.baud = baud;
    line.parity = parity;
    line.twoStopBits = twoStop;
    return line;
}

// The main window on a fake serial library with COM1 open, the station address 1, and the
// trend window opened by "趋势".
class Rig
{
public:
    Rig(const ScratchSettings &settings, BoxRecorder &boxes, const QString &rate = "9600",
        int parity = 0, int stop = 0, bool open = true)
    {
        sio.openablePorts = { 1, 2 };
        window = std::make_unique<frmMain>(testDeps(sio, clock, settings, boxes, {}, [] {}));
        window->SetWallClock([this] { return WallStart + clock.GetTickCount() + wallStep; });
        window->Form_Load();
        combo("Combt")->setCurrentIndex(combo("Combt")->findText(rate));
        combo("Parity")->setCurrentIndex(parity);
        combo("StopBit")->setCurrentIndex(stop);
        if (open) {
            button("cmdOpenPort")->click();
            if (!window->oComm()->PortOpen())
                qFatal("COM1 did not open");
        }
        text("Slaveaddr")->setText(QStringLiteral("1"));
        QObject::connect(window->oComm(), &cComm::OnComm,
                         [this] { m_frameEndAt = clock.GetTickCount(); });
        button("cmdTrend")->click();
        trend = window->Trend();
        if (!trend)
            qFatal("no trend window");
        sio.writes.clear();
    }

    template<typename T>
    T *get(const QWidget *w, const char *name) const
    {
        return control<T>(w, QLatin1String(name));
    }
    QComboBox *combo(const char *name) const { return get<QComboBox>(window.get(), name); }
    QPushButton *button(const char *name) const { return get<QPushButton>(window.get(), name); }
    QLineEdit *text(const char *name) const { return get<QLineEdit>(window.get(), name); }
    QPushButton *trendButton(const char *name) const { return get<QPushButton>(trend, name); }
    QCheckBox *trendCheck(const char *name) const { return get<QCheckBox>(trend, name); }
    QLineEdit *trendText(const char *name) const { return get<QLineEdit>(trend, name); }

    TrendPoller &poller() const { return trend->Poller(); }
    // A step of the request path, then of the poller (their timers' ticks).
    void tick() const
    {
        window->Exchange().Tick();
        poller().Tick();
    }

    // "开始" with the interval typed; true when the reading runs.
    bool start(const QString &interval = QStringLiteral("1"))
    {
        trendText("interval")->setText(interval);
        trendButton("startStop")->click();
        return poller().running();
    }

    // The bytes arrive and the link's polls end the frame (150 ms); the reply timer is left.
    void arrive(const QByteArray &bytes)
    {
        sio.queueRead(window->oComm()->ComNo(), bytes);
        window->oComm()->oTimer_Timer();
        for (int i = 0; i < 3; ++i) {
            clock.advance(50);
            window->oComm()->oTimer_Timer();
        }
    }
    // The frame arrives, ends, and the reply timer hands it over.
    void reply(const QByteArray &bytes)
    {
        arrive(bytes);
        window->Exchange().Timer1_Timer();
    }
    int polls() const { return int(sio.writes.count(PollFrame)); }

    // The module on the line: each request written gets its answer from this table, its last
    // byte there 40 ms after the request (request and answer on the wire at 9600 and the
    // module's turnaround).
    QMap<QByteArray, QByteArray> module;
    // One 5 ms step of the line on the fake clock: the module answers, the reply timer fires
    // 300 ms after the last end of frame, the link polls every 50 ms and then the path and the
    // poller step.
    void step()
    {
        const qint64 now = clock.GetTickCount();
        while (m_answered < sio.writes.size()) {
            const QByteArray answer = module.value(sio.writes.at(m_answered++));
            if (!answer.isEmpty())
                m_due.append({ now + 40, answer });
        }
        while (!m_due.isEmpty() && m_due.first().first <= now)
            sio.queueRead(window->oComm()->ComNo(), m_due.takeFirst().second);
        ExchangePath &path = window->Exchange();
        if (path.Timer1().isActive() && now - m_frameEndAt >= ExchangePath::ReplyDelay.count())
            path.Timer1_Timer();
        if (now % 50 == 0) {
            window->oComm()->oTimer_Timer();
            tick();
        }
    }
    // The line runs for ms after the step of the current time.
    void run(qint64 ms)
    {
        for (qint64 t = 0; t < ms; t += 5) {
            clock.advance(5);
            step();
        }
    }
    qsizetype m_answered = 0;
    QList<std::pair<qint64, QByteArray>> m_due;
    qint64 m_frameEndAt = 0;

    // One poll at its due time: sent, answered (or not, for an empty reply), and the clock
    // moved to the next due time.
    void poll(const QByteArray &answer, milliseconds interval = milliseconds(1000))
    {
        const int before = polls();
        tick();
        if (polls() != before + 1)
            qFatal("no poll went out");
        if (answer.isEmpty()) {
            // The deadline at 9600 8N1, then the rest of the interval.
            const qint64 deadline = TrendPoller::ReplyDeadline(Line(9600)).count();
            clock.advance(deadline);
            tick();
            clock.advance(interval.count() - deadline);
            return;
        }
        reply(answer);
        clock.advance(interval.count() - 150);
    }

    // One poll of the station at its due time, answered (or not); false when no poll of that
    // station went out.
    bool pollStation(quint8 station, const QByteArray &answer)
    {
        const int before = int(sio.writes.size());
        tick();
        if (int(sio.writes.size()) != before + 1 || sio.writes.last() != PollOf(station))
            return false;
        if (answer.isEmpty()) {
            const qint64 deadline = TrendPoller::ReplyDeadline(Line(9600)).count();
            clock.advance(deadline);
            tick();
            clock.advance(1000 - deadline);
        } else {
            reply(answer);
            clock.advance(1000 - 150);
        }
        return true;
    }

    // The adapter of COM1 pulled out (the next poll of the link finds it gone) and plugged in
    // again; the system lists the devices present, as the real libraries do.
    void unplug()
    {
        sio.lostPorts.insert(1);
        sio.openablePorts.remove(1);
        listed().remove(1);
    }
    void plugIn()
    {
        sio.lostPorts.remove(1);
        sio.openablePorts.insert(1);
        listed().insert(1);
    }
    QSet<int> &listed()
    {
        if (!sio.presentPorts)
            sio.presentPorts = sio.openablePorts;
        return *sio.presentPorts;
    }
    bool portOpen() const { return window->oComm()->PortOpen(); }

    FakeSio sio;
    FakeTickCounter clock{ 1000 };
    // Added to the wall clock: a step of the system's clock (NTP, the operator).
    qint64 wallStep = 0;
    std::unique_ptr<frmMain> window;
    TrendWindow *trend = nullptr;
};

// Every sample an interval after the one before on the time line: none missing, none doubled.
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

int CountIf(const TrendHistory &h, const std::function<bool(const TrendSample &)> &pred)
{
    int n = 0;
    for (int i = 0; i < h.size(); ++i)
        n += pred(h.at(i)) ? 1 : 0;
    return n;
}

// The file's bytes as they are, line ends included.
QString FileText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

// Text as a text file holds it on this system: CR LF on Windows.
QString OnDisk(QString text)
{
#ifdef Q_OS_WIN
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
#endif
    return text;
}

QString CsvRow(qint64 msecs, std::optional<qint16> t1, std::optional<qint16> t2,
               const QString &status, int station = 1)
{
    return ReadingCsv::StationRow(QDateTime::fromMSecsSinceEpoch(msecs), station, t1, t2, status);
}

} // namespace

class tst_TrendWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void minimumInterval_data();
    void minimumInterval();
    void intervalAccepted_data();
    void intervalAccepted();
    void startRefused_data();
    void startRefused();
    void minimumFollowsTheOpenLine();

    void trendButtonOpensOneWindow();
    void trendButtonInFreeSpace();

    void readingsGoIntoHistoryAndStats();
    void statsFollowTheSpanShown();
    void failuresAreGaps_data();
    void failuresAreGaps();
    void silenceEndsAtTheDeadline();
    void eachReadingKeepsItsStation();
    void newestIsTheLastSample_data();
    void newestIsTheLastSample();

    void pauseWhileButtonCommandIsOut_data();
    void pauseWhileButtonCommandIsOut();
    void buttonDuringPollWaitsItsTurn_data();
    void buttonDuringPollWaitsItsTurn();
    void lateAnswerGluedToPollIsSaid();
    void pauseWhileResetBoxIsOpen();
    void pauseDuringSearch();
    void resumeAfterSearch();

    void stopsWhenPortGoes_data();
    void stopsWhenPortGoes();
    void operatorStop();
    void stationTakenWhenItsEditIsFinished_data();
    void stationTakenWhenItsEditIsFinished();
    void noStationPausesTheReading_data();
    void noStationPausesTheReading();
    void closingTheWindowStopsReading();

    void ridesThroughALostPort_data();
    void ridesThroughALostPort();
    void rideThroughSwitchedOffDuringTheLoss();
    void operatorStopsDuringTheLoss();
    void operatorOpensAnotherLineDuringTheLoss();
    void reopenFailureSaidOnce();
    void silentModuleNeverEndsTheReading();
    void wallClockStep_data();
    void wallClockStep();

    void monitorSwitch_data();
    void monitorSwitch();

    void saveCsvWritesReadingCsvRows();
    void continuousCsvAppendsEachReading();
    void unwritableCsvGivesOneLineAndReadingGoesOn_data();
    void unwritableCsvGivesOneLineAndReadingGoesOn();
    void savePngWritesTheChart();
    void continuousCsvOfTheOtherKindIsLeftAlone_data();
    void continuousCsvOfTheOtherKindIsLeftAlone();
    void savesGoByTheFileRule_data();
    void savesGoByTheFileRule();

    void commandWaitsForThePoll();
    void commandWithoutAnswerEndsEmpty();
    void commandEndsAsThePathSays_data();
    void commandEndsAsThePathSays();
    void commandWhileStopped();
    void calibrationGoesThroughThePoller();
    void calibrationStaysWithItsStation();
    void aButtonsWriteStartsNewReadings();
    void readingsOfAnotherOpeningDoNotCount();
    void calibrationWriteOnACleanPortAfterAnEchoingOne();

private:
    std::unique_ptr<ScratchSettings> m_settings;
    std::unique_ptr<BoxRecorder> m_boxes;
};

void tst_TrendWindow::init()
{
    m_settings = std::make_unique<ScratchSettings>();
    m_boxes = std::make_unique<BoxRecorder>();
}

void tst_TrendWindow::cleanup()
{
    m_boxes.reset();
    m_settings.reset();
}

// ---- Interval ----

void tst_TrendWindow::minimumInterval_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parity");
    QTest::addColumn<bool>("twoStop");
    QTest::addColumn<int>("roundTripMs");
    QTest::addColumn<int>("expectedMs");
    // 17 characters on the wire (ReadTempAll's 8 out, 9 back), 20 ms turnaround, 200 ms until the
    // link has read the answer and seen its end, 300 ms reply delay, 50 ms until the poller's next
    // tick: 570 ms and the wire. No line carries 0.5 s through this path.
    QTest::newRow("115200 8N1") << 115200 << 0 << false << 572 << 600;
    QTest::newRow("19200 8N1") << 19200 << 0 << false << 579 << 600;
    QTest::newRow("9600 8N1") << 9600 << 0 << false << 588 << 600;
    QTest::newRow("9600 8E2") << 9600 << 2 << true << 592 << 600;
    QTest::newRow("4800 8N1") << 4800 << 0 << false << 606 << 700;
    QTest::newRow("2400 8N1") << 2400 << 0 << false << 641 << 700;
    QTest::newRow("1200 8N1") << 1200 << 0 << false << 712 << 800;
    QTest::newRow("1200 8O2") << 1200 << 1 << true << 740 << 800;
    QTest::newRow("600 8N1") << 600 << 0 << false << 854 << 900;
    QTest::newRow("300 8N1") << 300 << 0 << false << 1137 << 1200;
    QTest::newRow("300 8E1") << 300 << 2 << false << 1194 << 1200;
    QTest::newRow("300 8O2") << 300 << 1 << true << 1250 << 1300;
}

void tst_TrendWindow::minimumInterval()
{
    QFETCH(int, baud);
    QFETCH(int, parity);
    QFETCH(bool, twoStop);
    QFETCH(int, roundTripMs);
    QFETCH(int, expectedMs);
    const CtlLine line = Line(baud, parity, twoStop);
    QCOMPARE(TrendPoller::RoundTrip(line).count(), roundTripMs);
    QCOMPARE(TrendPoller::MinimumInterval(line).count(), expectedMs);
    // The minimum covers the round trip, and a poll's deadline leaves room beyond it.
    QVERIFY(TrendPoller::RoundTrip(line) <= TrendPoller::MinimumInterval(line));
    QVERIFY(TrendPoller::ReplyDeadline(line) > TrendPoller::RoundTrip(line));
}

void tst_TrendWindow::intervalAccepted_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expectedMs");
    QTest::newRow("whole seconds") << "1" << 1000;
    QTest::newRow("fastest") << "0.5" << 500;
    QTest::newRow("slowest") << "60" << 60000;
    QTest::newRow("blanks and a sign") << " +2.5 " << 2500;
    QTest::newRow("no leading digit") << ".75" << 750;
    QTest::newRow("trailing point") << "3." << 3000;
    QTest::newRow("rounded to ms") << "0.6004" << 600;
}

void tst_TrendWindow::intervalAccepted()
{
    QFETCH(QString, text);
    QFETCH(int, expectedMs);
    const auto parsed = TrendPoller::ParseInterval(text, milliseconds(500));
    const QString *refusal = std::get_if<QString>(&parsed);
    QVERIFY2(!refusal, refusal ? qPrintable(*refusal) : "");
    QCOMPARE(std::get<milliseconds>(parsed).count(), expectedMs);
}

void tst_TrendWindow::startRefused_data()
{
    QTest::addColumn<QString>("rate");
    QTest::addColumn<bool>("open");
    QTest::addColumn<QString>("station");
    QTest::addColumn<QString>("interval");
    QTest::addColumn<QString>("message");
    const QString below300 = TrendTexts::IntervalBelowMinimum.arg(QStringLiteral("1.2"));
    QTest::newRow("letters") << "9600" << true << "1"
                             << "abc" << TrendTexts::IntervalNotNumber.arg("abc");
    QTest::newRow("empty") << "9600" << true << "1"
                           << "" << TrendTexts::IntervalNotNumber.arg("");
    QTest::newRow("comma") << "9600" << true << "1"
                           << "1,5" << TrendTexts::IntervalNotNumber.arg("1,5");
    QTest::newRow("exponent") << "9600" << true << "1"
                              << "1e1" << TrendTexts::IntervalNotNumber.arg("1e1");
    QTest::newRow("below 0.5 s") << "9600" << true << "1"
                                 << "0.4" << TrendTexts::IntervalOutOfRange;
    QTest::newRow("zero") << "9600" << true << "1"
                          << "0" << TrendTexts::IntervalOutOfRange;
    QTest::newRow("negative") << "9600" << true << "1"
                              << "-1" << TrendTexts::IntervalOutOfRange;
    QTest::newRow("above 60 s") << "9600" << true << "1"
                                << "60.5" << TrendTexts::IntervalOutOfRange;
    QTest::newRow("below the line's minimum") << "300" << true << "1"
                                              << "1.1" << below300;
    QTest::newRow("9600 carries no 0.5 s")
        << "9600" << true << "1"
        << "0.5" << TrendTexts::IntervalBelowMinimum.arg(QStringLiteral("0.6"));
    QTest::newRow("port closed") << "9600" << false << "1"
                                 << "1" << TrendTexts::NoPortOpen;
    QTest::newRow("station not a number") << "9600" << true << "x"
                                          << "1" << TrendTexts::BadStation.arg("x");
    QTest::newRow("station beyond a byte") << "9600" << true << "256"
                                           << "1" << TrendTexts::BadStation.arg("256");
}

void tst_TrendWindow::startRefused()
{
    QFETCH(QString, rate);
    QFETCH(bool, open);
    QFETCH(QString, station);
    QFETCH(QString, interval);
    QFETCH(QString, message);
    Rig r(*m_settings, *m_boxes, rate, 0, 0, open);
    r.text("Slaveaddr")->setText(station);
    QVERIFY(!r.start(interval));
    QCOMPARE(m_boxes->boxes.size(), 1);
    QCOMPARE(m_boxes->boxes.first().text, message);
    QCOMPARE(r.trendButton("startStop")->text(), TrendTexts::Start);
    r.tick();
    r.clock.advance(60000);
    r.tick();
    QVERIFY(r.sio.writes.isEmpty());
    QCOMPARE(r.poller().state(), TrendPoller::State::Stopped);
}

void tst_TrendWindow::minimumFollowsTheOpenLine()
{
    // The rate list stays enabled while the port is open: what counts is the rate it was opened at.
    Rig r(*m_settings, *m_boxes, QStringLiteral("300"), 2, 1);
    auto *hint = r.get<QLabel>(r.trend, "minimumHint");
    QCOMPARE(hint->text(), TrendTexts::MinimumHint.arg(1.3));
    r.combo("Combt")->setCurrentIndex(r.combo("Combt")->findText(QStringLiteral("9600")));
    QVERIFY(!r.start(QStringLiteral("0.6")));
    QCOMPARE(m_boxes->boxes.last().text,
             TrendTexts::IntervalBelowMinimum.arg(QStringLiteral("1.3")));
    r.button("cmdClosePort")->click();
    QCOMPARE(hint->text(), TrendTexts::MinimumUnknown);
    r.combo("Parity")->setCurrentIndex(0);
    r.combo("StopBit")->setCurrentIndex(0);
    r.button("cmdOpenPort")->click();
    QCOMPARE(hint->text(), TrendTexts::MinimumHint.arg(0.6));
    QVERIFY(r.start(QStringLiteral("0.6")));
    r.tick();
    QCOMPARE(r.polls(), 1);
}

// ---- The window and its button ----

void tst_TrendWindow::trendButtonOpensOneWindow()
{
    Rig r(*m_settings, *m_boxes);
    QCOMPARE(r.button("cmdTrend")->text(), QStringLiteral("趋势"));
    QVERIFY(r.trend->isWindow());
    QVERIFY(!r.trend->isModal());
    QCOMPARE(r.trend->windowTitle(), QStringLiteral("趋势"));
    QVERIFY(r.trend->isVisible());
    r.trend->hide();
    r.button("cmdTrend")->click();
    QCOMPARE(r.window->Trend(), r.trend);
    QVERIFY(r.trend->isVisible());
    QCOMPARE(r.window->findChildren<TrendWindow *>().size(), 1);
    // The main window stays usable beside it.
    QVERIFY(r.window->isEnabled());
    r.button("Command8")->click();
    QCOMPARE(r.sio.writes.size(), 1);
    // Its defaults: 1 s, 10 minutes shown, the reads shown in the monitor.
    QCOMPARE(r.trendText("interval")->text(), QStringLiteral("1"));
    QCOMPARE(r.get<QComboBox>(r.trend, "span")->currentText(), QStringLiteral("10 分钟"));
    QCOMPARE(r.trend->Chart().span(), milliseconds(std::chrono::minutes(10)));
    QVERIFY(r.trendCheck("showInMonitor")->isChecked());
    QVERIFY(!r.trendCheck("appendCsv")->isChecked());
}

void tst_TrendWindow::trendButtonInFreeSpace()
{
    Rig r(*m_settings, *m_boxes);
    QPushButton *trend = r.button("cmdTrend");
    QCOMPARE(trend->parentWidget(), r.window.get());
    const QRect g = trend->geometry();
    // The strip right of the sensor group, above the monitor.
    QVERIFY(g.left() > r.window->findChild<QWidget *>("Frame4")->geometry().right());
    QVERIFY(g.top() > r.window->findChild<QWidget *>("Frame23")->geometry().bottom());
    QVERIFY(g.bottom() < r.window->findChild<QWidget *>("txtMonitor")->geometry().top());
    for (QWidget *w : r.window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (w == trend || w->isWindow() || w->objectName().isEmpty())
            continue;
        QVERIFY2(!w->geometry().intersects(g), qPrintable(w->objectName()));
    }
    QCOMPARE(trend->font().pointSizeF(), r.window->font().pointSizeF());
    QCOMPARE(trend->font().family(), QStringLiteral("SimSun"));
}

// ---- Readings ----

void tst_TrendWindow::readingsGoIntoHistoryAndStats()
{
    Rig r(*m_settings, *m_boxes);
    QVERIFY(r.start());
    QVERIFY(r.trend->LogText().contains(TrendTexts::Started.arg(1)));
    QCOMPARE(r.trendButton("startStop")->text(), TrendTexts::Stop);
    const qint64 firstAt = WallStart + r.clock.GetTickCount();
    r.poll(TempsReply(200, -10));
    r.poll(TempsReply(210, -20));
    r.poll(TempsReply(220, -30));

    // Each poll is the one request of station 1 for both channels.
    QCOMPARE(r.sio.writes, QList<QByteArray>({ PollFrame, PollFrame, PollFrame }));
    const TrendHistory &h = r.trend->History();
    QCOMPARE(h.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(h.at(i).msecs, firstAt + 1000 * i);
        QCOMPARE(h.at(i).flags,
                 quint8(TrendSample::Good1 | TrendSample::Good2 | TrendSample::Answered));
        QCOMPARE(h.at(i).tenths[0], qint16(200 + 10 * i));
        QCOMPARE(h.at(i).tenths[1], qint16(-10 - 10 * i));
    }
    // The main window's fields follow the readings too.
    QCOMPARE(r.text("CH1")->text(), QStringLiteral("22"));

    using C = TrendWindow::StatColumn;
    QCOMPARE(r.trend->StatText(0, C::Last), QStringLiteral("22.0"));
    QCOMPARE(r.trend->StatText(0, C::Min), QStringLiteral("20.0"));
    QCOMPARE(r.trend->StatText(0, C::Max), QStringLiteral("22.0"));
    QCOMPARE(r.trend->StatText(0, C::Mean), QStringLiteral("21.00"));
    QCOMPARE(r.trend->StatText(0, C::Stddev), QStringLiteral("0.82"));
    QCOMPARE(r.trend->StatText(0, C::Readings), QStringLiteral("3"));
    QCOMPARE(r.trend->StatText(0, C::Failures), QStringLiteral("0"));
    QCOMPARE(r.trend->StatText(1, C::Last), QStringLiteral("-3.0"));
    QCOMPARE(r.trend->StatText(1, C::Min), QStringLiteral("-3.0"));
    QCOMPARE(r.trend->StatText(1, C::Max), QStringLiteral("-1.0"));
    QCOMPARE(r.trend->StatText(1, C::Mean), QStringLiteral("-2.00"));
}

void tst_TrendWindow::statsFollowTheSpanShown()
{
    // Readings older than the span shown are kept but leave the statistics.
    Rig r(*m_settings, *m_boxes);
    QVERIFY(r.start(QStringLiteral("30")));
    r.poll(TempsReply(100, 0), milliseconds(30000));
    r.poll(TempsReply(300, 0), milliseconds(30000));
    r.poll(TempsReply(500, 0), milliseconds(30000));
    using C = TrendWindow::StatColumn;
    QCOMPARE(r.trend->StatText(0, C::Readings), QStringLiteral("3"));
    auto *span = r.get<QComboBox>(r.trend, "span");
    span->setCurrentIndex(0); // 1 minute, ending now: the last two readings
    QCOMPARE(r.trend->Chart().span(), milliseconds(std::chrono::minutes(1)));
    QCOMPARE(r.trend->StatText(0, C::Readings), QStringLiteral("2"));
    QCOMPARE(r.trend->StatText(0, C::Min), QStringLiteral("30.0"));
    QCOMPARE(r.trend->History().size(), 3);
    span->setCurrentIndex(3);
    QCOMPARE(r.trend->StatText(0, C::Readings), QStringLiteral("3"));
    QCOMPARE(r.trend->StatText(0, C::Min), QStringLiteral("10.0"));
}

void tst_TrendWindow::failuresAreGaps_data()
{
    QTest::addColumn<QByteArray>("answer"); // empty: the module stays silent
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("missed");
    using S = TrendSample;
    QTest::newRow("CH1 sensor fault") << TempsReply(-2048, 215) << int(S::Answered | S::Good2) << 0;
    QTest::newRow("CH2 sensor fault") << TempsReply(235, -2048) << int(S::Answered | S::Good1) << 0;
    QTest::newRow("both sensors") << TempsReply(-2048, -2048) << int(S::Answered) << 0;
    QTest::newRow("exception answer")
        << ModFrame::BuildFrame(QStringLiteral("01 83 02")).value() << int(S::Answered) << 0;
    QTest::newRow("no answer") << QByteArray() << 0 << 1;
    // One tenth above the fault value is a reading.
    QTest::newRow("-204.7 is a reading")
        << TempsReply(-2047, 0) << int(S::Answered | S::Good1 | S::Good2) << 0;
}

void tst_TrendWindow::failuresAreGaps()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, flags);
    QFETCH(int, missed);
    Rig r(*m_settings, *m_boxes);
    QVERIFY(r.start());
    r.poll(TempsReply(250, 260));
    r.poll(answer);
    r.poll(TempsReply(270, 280));

    const TrendHistory &h = r.trend->History();
    QCOMPARE(h.size(), 3);
    QCOMPARE(int(h.at(1).flags), flags);
    QCOMPARE(r.poller().missed(), missed);
    using C = TrendWindow::StatColumn;
    for (int ch = 0; ch < 2; ++ch) {
        const bool good = h.at(1).good(ch);
        QCOMPARE(r.trend->StatText(ch, C::Readings), QString::number(good ? 3 : 2));
        QCOMPARE(r.trend->StatText(ch, C::Failures), QString::number(good ? 0 : 1));
        // A failure is no reading of 0 or -204.8: the two good neighbours bound the range.
        if (!good) {
            QCOMPARE(r.trend->StatText(ch, C::Min), QString::number(25 + ch, 'f', 1));
            QCOMPARE(r.trend->StatText(ch, C::Max), QString::number(27 + ch, 'f', 1));
        }
    }
    // The reading goes on after a failure.
    QCOMPARE(r.polls(), 3);
}

void tst_TrendWindow::silenceEndsAtTheDeadline()
{
    Rig r(*m_settings, *m_boxes);
    QVERIFY(r.start(QStringLiteral("5")));
    r.tick();
    QCOMPARE(r.polls(), 1);
    const milliseconds deadline = TrendPoller::ReplyDeadline(Line(9600));
    r.clock.advance(deadline.count() - 1);
    r.tick();
    QCOMPARE(r.trend->History().size(), 0);
    QCOMPARE(r.poller().state(), TrendPoller::State::Requesting);
    r.clock.advance(1);
    r.tick();
    QCOMPARE(r.trend->History().size(), 1);
    QVERIFY(!r.trend->History().at(0).answered());
    QCOMPARE(r.poller().missed(), 1);
    // The next poll waits for its own time, not for the deadline.
    QCOMPARE(r.polls(), 1);
    QCOMPARE(r.poller().state(), TrendPoller::State::Waiting);
    r.clock.advance(5000 - deadline.count() - 1);
    r.tick();
    QCOMPARE(r.polls(), 1);
    r.clock.advance(1);
    r.tick();
    QCOMPARE(r.polls(), 2);
}

// Station 1, then station 3 (another module on the same line): each reading keeps the station it
// was asked of, the statistics count the station read now and say so, the CSV names the station.
void tst_TrendWindow::eachReadingKeepsItsStation()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("readings.csv"));
    Rig r(*m_settings, *m_boxes);
    QVERIFY(r.start());
    const qint64 t0 = WallStart + r.clock.GetTickCount();
    QVERIFY(r.pollStation(1, TempsReply(235, 200)));
    QVERIFY(r.pollStation(1, TempsReply(237, 200)));
    using C = TrendWindow::StatColumn;
    QCOMPARE(r.trend->StatsStationText(), TrendTexts::StatsOfStation.arg(1));
    QCOMPARE(r.trend->StatText(0, C::Readings), QStringLiteral("2"));
    r.text("Slaveaddr")->setText(QStringLiteral("3"));
    QVERIFY(r.pollStation(3, TempsReply(300, 310, 3)));
    QVERIFY(r.pollStation(3, QByteArray()));

    const TrendHistory &h = r.trend->History();
    QCOMPARE(h.size(), 4);
    const quint8 stations[] = { 1, 1, 3, 3 };
    for (int i = 0; i < 4; ++i)
        QCOMPARE(h.at(i).station, stations[i]);
    QCOMPARE(r.trend->StatsStationText(), TrendTexts::StatsOfStation.arg(3));
    QCOMPARE(r.trend->StatText(0, C::Readings), QStringLiteral("1"));
    QCOMPARE(r.trend->StatText(0, C::Failures), QStringLiteral("1"));
    QCOMPARE(r.trend->StatText(0, C::Min), QStringLiteral("30.0"));
    QCOMPARE(r.trend->StatText(0, C::Mean), QStringLiteral("30.00"));
    QCOMPARE(r.trend->StatText(1, C::Max), QStringLiteral("31.0"));

    m_boxes->savePaths << path;
    r.trendButton("saveCsv")->click();
    const QString expected = ReadingCsv::StationsHeader() + QLatin1Char('\n')
        + CsvRow(t0, 235, 200, ReadingCsv::StatusOk(), 1)
        + CsvRow(t0 + 1000, 237, 200, ReadingCsv::StatusOk(), 1)
        + CsvRow(t0 + 2000, 300, 310, ReadingCsv::StatusOk(), 3)
        + CsvRow(t0 + 3000, std::nullopt, std::nullopt, ReadingCsv::StatusNoAnswer(), 3);
    QCOMPARE(FileText(path), OnDisk(expected));
}

// "最新" is the newest sample as it is: a broken sensor or a silent module shows as such, not as
// the last good value.
void tst_TrendWindow::newestIsTheLastSample_data()
{
    QTest::addColumn<QByteArray>("answer"); // empty: no answer
    QTest::addColumn<QString>("ch1");
    QTest::addColumn<QString>("ch2");
    QTest::newRow("a reading") << TempsReply(241, 199) << "24.1"
                               << "19.9";
    QTest::newRow("CH1 sensor fault")
        << TempsReply(-2048, 199) << TrendTexts::StatLastSensorFault << "19.9";
    QTest::newRow("both sensors") << TempsReply(-2048, -2048) << TrendTexts::StatLastSensorFault
                                  << TrendTexts::StatLastSensorFault;
    QTest::newRow("no answer") << QByteArray() << TrendTexts::StatLastNoAnswer
                               << TrendTexts::StatLastNoAnswer;
}

void tst_TrendWindow::newestIsTheLastSample()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, ch1);
    QFETCH(QString, ch2);
    Rig r(*m_settings, *m_boxes);
    QVERIFY(r.start());
    r.poll(TempsReply(250, 260));
    r.poll(answer);
    using C = TrendWindow::StatColumn;
    QCOMPARE(r.trend->StatText(0, C::Last), ch1);
    QCOMPARE(r.trend->StatText(1, C::Last), ch2);
    // The range still comes from the good readings.
    QCOMPARE(r.trend->StatText(0, C::Max), QStringLiteral("25.0"));
}

// ---- Sharing the request path ----

void tst_TrendWindow::pauseWhileButtonCommandIsOut_data()
{
    QTest::addColumn<bool>("answered");
    QTest::newRow("answered") << true;
    QTest::newRow("no answer") << false;
}

void tst_TrendWindow::pauseWhileButtonCommandIsOut()
{
    QFETCH(bool, answered);
    Rig r(*m_settings, *m_boxes);
    QVERIFY(r.start(QStringLiteral("0.6")));
    r.poll(TempsReply(200, 200), milliseconds(600));
    r.button("Command8")->click();
    QCOMPARE(r.sio.writes.size(), 2);
    r.tick();
    r.clock.advance(500);
    r.tick();
    QCOMPARE(r.polls(), 1);
    QCOMPARE(r.poller().state(), TrendPoller::State::PausedForCommand);
    if (answered) {
        r.reply(ReadTemp1Reply);
        QCOMPARE(r.text("CH1")->text(), QStringLiteral("23.5"));
    } else {
        r.clock.advance(TrendPoller::ReplyDeadline(Line(9600)).count());
    }
    r.tick();
    QCOMPARE(r.polls(), 2);
    // The button's answer is no sample of the trend.
    QCOMPARE(r.trend->History().size(), 1);
    QCOMPARE(r.poller().missed(), 0);
}

void tst_TrendWindow::buttonDuringPollWaitsItsTurn_data()
{
    // When the button is pressed, counted from the poll's request: the module's answer is read at
    // 50 ms, its frame ends at 200 ms, and the reply timer hands it over at 500 ms.
    QTest::addColumn<int>("offset");
    for (const int ms : { 0,   5,   20,  40,  45,  50,  55,  95,  100, 150,
                          195, 200, 205, 250, 300, 350, 400, 450, 495, 500 })
        QTest::addRow("%d ms", ms) << ms;
}

void tst_TrendWindow::buttonDuringPollWaitsItsTurn()
{
    // "读取" CH1 pressed at every moment of a poll's round trip: the button's request waits until
    // the poll's answer has been handled, then goes before the next poll. Each gets its own
    // answer; nothing runs together on the line, nothing is set aside.
    QFETCH(int, offset);
    Rig r(*m_settings, *m_boxes);
    const QByteArray pollAnswer = TempsReply(200, 210);
    const QByteArray readCh1 = Kx20::RequestFrame(Kx20::Command::ReadTemp1, 1, {}, {});
    r.module = { { PollFrame, pollAnswer }, { readCh1, ReadTemp1Reply } };
    QSignalSpy accepted(&r.window->Exchange(), &ExchangePath::ReplyAccepted);
    QVERIFY(r.start());
    r.step(); // the first poll goes
    QCOMPARE(r.polls(), 1);
    r.run(offset);
    r.button("Command8")->click();
    r.run(3000);

    QCOMPARE(r.sio.writes.mid(0, 3), QList<QByteArray>({ PollFrame, readCh1, PollFrame }));
    QVERIFY(accepted.size() >= 3);
    QCOMPARE(accepted.at(0).at(0).toByteArray(), pollAnswer);
    QCOMPARE(accepted.at(1).at(0).toByteArray(), ReadTemp1Reply);
    QCOMPARE(accepted.at(1).at(1).toInt(), Kx20::PendingCode(Kx20::Command::ReadTemp1));
    QCOMPARE(accepted.at(2).at(0).toByteArray(), pollAnswer);
    const TrendHistory &h = r.trend->History();
    QVERIFY(h.size() >= 2);
    QCOMPARE(h.at(0).tenths[0], qint16(200));
    QCOMPARE(h.at(0).tenths[1], qint16(210));
    QVERIFY(h.at(0).good(0) && h.at(0).good(1));
    QCOMPARE(r.poller().missed(), 0);
    QVERIFY2(!r.window->MonitorText().contains(QStringLiteral("未采用")),
             qPrintable(r.window->MonitorText()));
}

void tst_TrendWindow::lateAnswerGluedToPollIsSaid()
{
    // A module answers a poll after its time: the answer runs into the next poll's own. Both
    // are said in the monitor; the later one is the next poll's reading.
    Rig r(*m_settings, *m_boxes);
    QVERIFY(r.start());
    r.tick();
    QCOMPARE(r.polls(), 1);
    r.clock.advance(TrendPoller::ReplyDeadline(Line(9600)).count());
    r.tick();
    QCOMPARE(r.poller().missed(), 1);
    r.clock.advance(1000 - TrendPoller::ReplyDeadline(Line(9600)).count());
    r.tick();
    QCOMPARE(r.polls(), 2);
    r.clock.advance(20);
    r.reply(TempsReply(100, 100) + TempsReply(250, 260));
    QCOMPARE(r.trend->History().size(), 2);
    QCOMPARE(r.trend->History().at(1).tenths[0], qint16(250));
    QVERIFY(r.window->MonitorText().endsWith(
        QStringLiteral("接收: \r\n") + ModFrame::GetHEXString(TempsReply(100, 100))
        + QStringLiteral("\r\n其后另有应答, 未采用\r\n接收: \r\n")
        + ModFrame::GetHEXString(TempsReply(250, 260)) + QStringLiteral("\r\n")));
}

void tst_TrendWindow::pauseWhileResetBoxIsOpen()
{
    // "复位成功" runs its event loop inside the reply's handling: no poll may go out under it,
    // however long it stays open.
    Rig r(*m_settings, *m_boxes);
    QVERIFY(r.start());
    r.poll(TempsReply(200, 200));
    r.button("Command10")->click();
    int pollsInBox = -1;
    TrendPoller::State stateInBox = TrendPoller::State::Stopped;
    m_boxes->onBox = [&](QWidget *, const MessageBox::Box &) {
        r.clock.advance(60000);
        r.tick();
        pollsInBox = r.polls();
        stateInBox = r.poller().state();
    };
    r.reply(ResetReply);
    QCOMPARE(m_boxes->boxes.size(), 1);
    QCOMPARE(pollsInBox, 1);
    QCOMPARE(stateInBox, TrendPoller::State::PausedForCommand);
    r.tick();
    QCOMPARE(r.polls(), 2);
}

void tst_TrendWindow::pauseDuringSearch()
{
    Rig r(*m_settings, *m_boxes);
    QVERIFY(r.start());
    r.poll(TempsReply(200, 200));
    r.window->Command1_Click();
    QVERIFY(r.window->Search().Running());
    for (int i = 0; i < 5; ++i) {
        r.clock.advance(1000);
        r.tick();
    }
    QCOMPARE(r.polls(), 1);
    QCOMPARE(r.poller().state(), TrendPoller::State::PausedForSearch);
    QVERIFY(r.poller().running());
    QCOMPARE(r.trend->LogText().count(TrendTexts::PausedForSearch), 1);
    QCOMPARE(r.trend->History().size(), 1);
}

void tst_TrendWindow::resumeAfterSearch()
{
    // A search that begins while a poll is out takes its answer away: no failure is counted,
    // and the reading resumes once the search is over.
    Rig r(*m_settings, *m_boxes);
    bool searching = false;
    TrendWindow w(TrendWindowDeps{ r.window->Exchange(), r.clock, *m_boxes,
                                   [&r] { return WallStart + r.clock.GetTickCount(); },
                                   [&r] { return r.window->OpenLine(); },
                                   [&searching] { return searching; },
                                   [] {
                                       return QStringLiteral("1");
                                   } });
    QVERIFY(!w.Poller().Start(milliseconds(1000)));
    w.Poller().Tick();
    QCOMPARE(r.polls(), 1);
    searching = true;
    r.clock.advance(5000);
    r.window->Exchange().Tick();
    w.Poller().Tick();
    QCOMPARE(w.Poller().state(), TrendPoller::State::PausedForSearch);
    QCOMPARE(w.History().size(), 0);
    QCOMPARE(w.Poller().missed(), 0);
    searching = false;
    r.window->Exchange().Tick();
    w.Poller().Tick();
    QCOMPARE(r.polls(), 2);
    QCOMPARE(w.Poller().state(), TrendPoller::State::Requesting);
}

void tst_TrendWindow::stopsWhenPortGoes_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("line");
    // The closing ones stop the reading whatever "断开后自动恢复" says; a pulled adapter stops it
    // with the switch off.
    QTest::newRow("closed by the operator") << "close" << TrendTexts::StoppedPortClosed;
    QTest::newRow("adapter pulled, no ride-through") << "lost" << TrendTexts::StoppedPortLost;
    QTest::newRow("main window closed") << "window" << TrendTexts::StoppedPortClosed;
}

void tst_TrendWindow::stopsWhenPortGoes()
{
    QFETCH(QString, how);
    QFETCH(QString, line);
    Rig r(*m_settings, *m_boxes);
    QVERIFY(r.trendCheck("rideThrough")->isChecked());
    if (how == QLatin1String("lost"))
        r.trendCheck("rideThrough")->setChecked(false);
    QVERIFY(r.start());
    r.poll(TempsReply(200, 200));
    // A poll is out when the port goes.
    r.tick();
    QCOMPARE(r.polls(), 2);
    if (how == QLatin1String("close")) {
        r.button("cmdClosePort")->click();
    } else if (how == QLatin1String("lost")) {
        r.sio.lostPorts.insert(1);
        r.window->oComm()->oTimer_Timer();
    } else {
        r.window->close();
        QVERIFY(!r.trend->isVisible());
    }
    QVERIFY(!r.poller().running());
    QCOMPARE(r.poller().state(), TrendPoller::State::Stopped);
    QCOMPARE(r.trend->LogText().count(line), 1);
    QCOMPARE(r.trendButton("startStop")->text(), TrendTexts::Start);
    r.clock.advance(10000);
    r.tick();
    QCOMPARE(r.polls(), 2);
    // The poll that was out ends without a sample.
    QCOMPARE(r.trend->History().size(), 1);
    QVERIFY(m_boxes->boxes.isEmpty());
}

void tst_TrendWindow::operatorStop()
{
    Rig r(*m_settings, *m_boxes);
    QVERIFY(r.start());
    r.poll(TempsReply(200, 200));
    r.trendButton("startStop")->click();
    QVERIFY(!r.poller().running());
    QCOMPARE(r.trend->LogText().count(TrendTexts::StoppedByOperator), 1);
    r.clock.advance(10000);
    r.tick();
    QCOMPARE(r.polls(), 1);
    // And again: the readings so far are kept.
    QVERIFY(r.start());
    r.poll(TempsReply(210, 210));
    QCOMPARE(r.trend->History().size(), 2);
}

void tst_TrendWindow::stationTakenWhenItsEditIsFinished_data()
{
    QTest::addColumn<QString>("finish");
    QTest::newRow("Return") << "return";
    QTest::newRow("the focus leaves the field") << "focus";
}

// The operator retypes the station 5 as 12: while the field is being edited (empty for a moment,
// then "1") the reading stays with 5; the edit finished, it reads 12.
void tst_TrendWindow::stationTakenWhenItsEditIsFinished()
{
    QFETCH(QString, finish);
    Rig r(*m_settings, *m_boxes);
    QLineEdit *field = r.text("Slaveaddr");
    field->setText(QStringLiteral("5"));
    QVERIFY(r.start());
    QVERIFY(r.pollStation(5, TempsReply(200, 200, 5)));
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QCOMPARE(field->text(), QString());
    QVERIFY(r.pollStation(5, TempsReply(201, 200, 5)));
    QTest::keyClicks(field, QStringLiteral("1"));
    QVERIFY(r.pollStation(5, TempsReply(202, 200, 5)));
    QTest::keyClicks(field, QStringLiteral("2"));
    QVERIFY(r.pollStation(5, TempsReply(203, 200, 5)));
    if (finish == QLatin1String("return")) {
        QTest::keyClick(field, Qt::Key_Return);
    } else {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(field, &out);
    }
    QVERIFY(r.pollStation(12, TempsReply(300, 300, 12)));
    QVERIFY(r.poller().running());
    QCOMPARE(r.trend->History().size(), 5);
    QCOMPARE(r.trend->History().at(3).station, quint8(5));
    QCOMPARE(r.trend->History().at(4).station, quint8(12));
    QVERIFY(!r.trend->LogText().contains(TrendTexts::StoppedBadStation));
    QVERIFY(m_boxes->boxes.isEmpty());
}

void tst_TrendWindow::noStationPausesTheReading_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("emptied") << "";
    QTest::newRow("beyond a station") << "256";
    QTest::newRow("not a number") << "1a";
}

// A station field left holding no station pauses the reading with one line, without a box; it
// goes on, with a line, once the field holds a station again.
void tst_TrendWindow::noStationPausesTheReading()
{
    QFETCH(QString, typed);
    Rig r(*m_settings, *m_boxes);
    QLineEdit *field = r.text("Slaveaddr");
    QVERIFY(r.start());
    QVERIFY(r.pollStation(1, TempsReply(200, 200)));
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, typed);
    QTest::keyClick(field, Qt::Key_Return);
    const int sent = int(r.sio.writes.size());
    for (int i = 0; i < 5; ++i) {
        r.tick();
        r.clock.advance(1000);
    }
    QCOMPARE(int(r.sio.writes.size()), sent);
    QVERIFY(r.poller().running());
    QCOMPARE(r.poller().state(), TrendPoller::State::PausedForStation);
    QCOMPARE(r.trend->LogText().count(TrendTexts::PausedBadStation.arg(typed)), 1);
    QCOMPARE(r.trendButton("startStop")->text(), TrendTexts::Stop);
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("2"));
    QTest::keyClick(field, Qt::Key_Return);
    QVERIFY(r.pollStation(2, TempsReply(210, 210, 2)));
    QCOMPARE(r.trend->LogText().count(TrendTexts::ResumedStation.arg(2)), 1);
    QCOMPARE(r.trend->LogText().count(TrendTexts::PausedBadStation.arg(typed)), 1);
    QCOMPARE(r.trend->History().size(), 2);
    QVERIFY(m_boxes->boxes.isEmpty());
}

void tst_TrendWindow::closingTheWindowStopsReading()
{
    Rig r(*m_settings, *m_boxes);
    QVERIFY(r.start());
    r.poll(TempsReply(200, 200));
    r.trend->close();
    QVERIFY(!r.poller().running());
    QCOMPARE(r.trend->LogText().count(TrendTexts::StoppedByOperator), 1);
    r.clock.advance(10000);
    r.tick();
    QCOMPARE(r.polls(), 1);
    // "趋势" brings the same window back with its readings.
    r.button("cmdTrend")->click();
    QCOMPARE(r.window->Trend(), r.trend);
    QVERIFY(r.trend->isVisible());
    QCOMPARE(r.trend->History().size(), 1);
}

// ---- A lost port under the reading ----

void tst_TrendWindow::ridesThroughALostPort_data()
{
    QTest::addColumn<QString>("interval");
    QTest::addColumn<int>("lossMs"); // from the pull to the plug
    QTest::addColumn<bool>("pullDuringPoll");
    QTest::newRow("1 s, 3.2 s gone, pulled between polls") << "1" << 3200 << false;
    QTest::newRow("1 s, 12.7 s gone, pulled while a poll is out") << "1" << 12700 << true;
    // Tries come every 2 s between the polls, not only at each interval.
    QTest::newRow("5 s, 11 s gone") << "5" << 11000 << false;
    QTest::newRow("0.6 s, 0.4 s gone") << "0.6" << 400 << true;
}

// The adapter goes and comes back under the reading: every interval has its sample (the gap a
// port_lost one), the window's log says the loss and the recovery once each, the main window shows
// the loss as it always does and the port open again as "打开" opens it.
void tst_TrendWindow::ridesThroughALostPort()
{
    QFETCH(QString, interval);
    QFETCH(int, lossMs);
    QFETCH(bool, pullDuringPoll);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.csv"));
    Rig r(*m_settings, *m_boxes, QStringLiteral("19200"), 2, 1);
    r.listed();
    r.module[PollFrame] = TempsReply(235, 200);
    m_boxes->savePaths << path;
    r.trendCheck("appendCsv")->setChecked(true);
    QList<qint64> tries;
    QObject::connect(r.trend, &TrendWindow::ReopenRequested,
                     [&] { tries << r.clock.GetTickCount(); });
    QSignalSpy back(&r.poller(), &TrendPoller::PortBack);
    QVERIFY(r.start(interval));
    r.tick();
    const qint64 every = r.poller().interval().count();
    r.run(3 * every + (pullDuringPoll ? 20 : every / 2));
    QCOMPARE(r.poller().state() == TrendPoller::State::Requesting, pullDuringPoll);
    const int readingsBefore = r.trend->History().size();

    r.unplug();
    const qint64 pulledAt = r.clock.GetTickCount();
    r.run(lossMs);
    QVERIFY(r.poller().running());
    QVERIFY(r.poller().portGone());
    QCOMPARE(r.poller().state(), TrendPoller::State::PortLost);
    QCOMPARE(r.trendButton("startStop")->text(), TrendTexts::Stop);
    // The main window as on any loss: its line, the port shown closed, no box.
    QVERIFY(!r.portOpen());
    QVERIFY(r.button("cmdOpenPort")->isEnabled());
    QVERIFY(!r.button("cmdClosePort")->isEnabled());
    QCOMPARE(r.window->MonitorText().count(Kx20Texts::PortLost), 1);
    QCOMPARE(r.trend->LogText().count(TrendTexts::PortLostRiding), 1);
    QVERIFY(!r.trend->LogText().contains(TrendTexts::StoppedPortLost));
    QCOMPARE(r.trend->StatText(0, TrendWindow::Last), TrendTexts::StatLastPortLost);
    // Asked for again at once, then at least every 2 s and at each interval.
    QVERIFY(!tries.isEmpty());
    QVERIFY(tries.first() - pulledAt <= 50);
    for (int i = 1; i < tries.size(); ++i)
        QVERIFY2(
            tries.at(i) - tries.at(i - 1) <= std::min<qint64>(2000, every) + 50,
            qPrintable(QStringLiteral("tries at %1 and %2").arg(tries.at(i - 1)).arg(tries.at(i))));
    QVERIFY(r.clock.GetTickCount() - tries.last() <= std::min<qint64>(2000, every) + 50);

    r.plugIn();
    const qint64 pluggedAt = r.clock.GetTickCount();
    r.run(std::min<qint64>(2000, every) + 60);
    QVERIFY(r.portOpen());
    QVERIFY(!r.poller().portGone());
    // Opened as "打开" opens it: the same port and line, the buttons and the search button as
    // after a press.
    QCOMPARE(r.window->oComm()->ComNo(), 1);
    QCOMPARE(r.window->oComm()->Line().baud, 19200);
    QCOMPARE(r.window->oComm()->Line().parity, 2);
    QVERIFY(r.window->oComm()->Line().twoStopBits);
    QVERIFY(!r.button("cmdOpenPort")->isEnabled());
    QVERIFY(r.button("cmdClosePort")->isEnabled());
    QVERIFY(!r.button("Command1")->isEnabled());
    QCOMPARE(r.window->MonitorText().count(TrendTexts::PortReopened.arg(QStringLiteral("COM1"))),
             1);
    const QString log = r.trend->LogText();
    QCOMPARE(log.count(QStringLiteral("串口已恢复")), 1);
    const int lost = CountIf(r.trend->History(), [](const TrendSample &s) { return s.portLost(); });
    QCOMPARE(back.size(), 1);
    const qint64 gap = back.first().at(0).toLongLong();
    QCOMPARE(back.first().at(1).toInt(), lost);
    QVERIFY(gap >= pluggedAt - pulledAt);
    QVERIFY(gap <= pluggedAt - pulledAt + std::min<qint64>(2000, every) + 50);
    QVERIFY2(
        log.contains(
            TrendTexts::PortRecovered.arg(QString::number(double(gap) / 1000.0, 'f', 1)).arg(lost)),
        qPrintable(log));
    QVERIFY(lost >= 1);

    r.run(3 * every);
    const TrendHistory &h = r.trend->History();
    QVERIFY2(SpacingFault(h, every).isEmpty(), qPrintable(SpacingFault(h, every)));
    // The intervals of the loss are gaps; readings before and after it.
    for (int i = readingsBefore; i < readingsBefore + lost; ++i) {
        QVERIFY(h.at(i).portLost());
        QVERIFY(!h.at(i).answered());
    }
    QVERIFY(h.at(h.size() - 1).answered());
    QCOMPARE(r.poller().lostIntervals(), lost);
    QCOMPARE(r.poller().missed(), 0);
    using C = TrendWindow::StatColumn;
    QCOMPARE(r.trend->StatText(0, C::Failures), QString::number(lost));
    QCOMPARE(r.trend->StatText(0, C::Readings), QString::number(h.size() - lost));
    // The file has a row for each interval, the gaps as port_lost.
    const QString file = FileText(path);
    QCOMPARE(file.count(QStringLiteral(",port_lost")), lost);
    QCOMPARE(file.count(QLatin1Char('\n')), h.size() + 1);
    QVERIFY(m_boxes->boxes.isEmpty());
}

// Unticked while the port is gone: the reading stops as a lost port stops it without the
// switch, and the port is not asked for again.
void tst_TrendWindow::rideThroughSwitchedOffDuringTheLoss()
{
    Rig r(*m_settings, *m_boxes);
    r.listed();
    r.module[PollFrame] = TempsReply(235, 200);
    QVERIFY(r.start());
    r.tick();
    r.run(2500);
    r.unplug();
    r.run(3000);
    QVERIFY(r.poller().portGone());
    r.trendCheck("rideThrough")->setChecked(false);
    QVERIFY(!r.poller().running());
    QCOMPARE(r.trend->LogText().count(TrendTexts::StoppedPortLost), 1);
    QCOMPARE(r.trendButton("startStop")->text(), TrendTexts::Start);
    const int samples = r.trend->History().size();
    r.plugIn();
    r.run(5000);
    QVERIFY(!r.portOpen());
    QCOMPARE(r.trend->History().size(), samples);
    QVERIFY(
        !r.window->MonitorText().contains(TrendTexts::PortReopened.arg(QStringLiteral("COM1"))));
}

void tst_TrendWindow::operatorStopsDuringTheLoss()
{
    Rig r(*m_settings, *m_boxes);
    r.listed();
    r.module[PollFrame] = TempsReply(235, 200);
    QVERIFY(r.start());
    r.tick();
    r.run(2500);
    r.unplug();
    r.run(3000);
    int tries = 0;
    QObject::connect(r.trend, &TrendWindow::ReopenRequested, [&tries] { ++tries; });
    r.trendButton("startStop")->click();
    QVERIFY(!r.poller().running());
    QCOMPARE(r.trend->LogText().count(TrendTexts::StoppedByOperator), 1);
    r.plugIn();
    r.run(5000);
    QCOMPARE(tries, 0);
    QVERIFY(!r.portOpen());
    // Started again on a port the operator opened (the list made again, as opening it does),
    // with nothing of the loss left.
    r.window->Connection().RefreshPortList();
    r.window->Connection().SelectPort(1);
    r.button("cmdOpenPort")->click();
    QVERIFY(r.portOpen());
    QVERIFY(r.start());
    r.tick();
    r.run(2000);
    QCOMPARE(r.poller().lostIntervals(), 0);
    QVERIFY(r.trend->History().at(r.trend->History().size() - 1).answered());
}

// The operator opens the port by hand during the loss (here at another rate): the reading takes
// it as the recovery and goes on, closing it again stops it as always.
void tst_TrendWindow::operatorOpensAnotherLineDuringTheLoss()
{
    Rig r(*m_settings, *m_boxes);
    r.listed();
    r.module[PollFrame] = TempsReply(235, 200);
    QVERIFY(r.start());
    r.tick();
    r.run(1500);
    r.unplug();
    r.run(50);
    r.plugIn();
    r.window->Connection().RefreshPortList();
    r.window->Connection().SelectPort(1);
    r.combo("Combt")->setCurrentIndex(r.combo("Combt")->findText(QStringLiteral("19200")));
    r.button("cmdOpenPort")->click();
    QVERIFY(r.portOpen());
    r.run(1000);
    QVERIFY(!r.poller().portGone());
    QCOMPARE(r.trend->LogText().count(QStringLiteral("串口已恢复")), 1);
    QCOMPARE(r.window->oComm()->Line().baud, 19200);
    // No reopen of the old line over the operator's.
    QVERIFY(
        !r.window->MonitorText().contains(TrendTexts::PortReopened.arg(QStringLiteral("COM1"))));
    r.button("cmdClosePort")->click();
    QVERIFY(!r.poller().running());
    QCOMPARE(r.trend->LogText().count(TrendTexts::StoppedPortClosed), 1);
    QVERIFY(SpacingFault(r.trend->History(), 1000).isEmpty());
}

// The device is back but another program holds it: tried again and again, said once.
void tst_TrendWindow::reopenFailureSaidOnce()
{
    Rig r(*m_settings, *m_boxes);
    r.listed();
    r.module[PollFrame] = TempsReply(235, 200);
    QVERIFY(r.start());
    r.tick();
    r.run(1500);
    r.unplug();
    r.run(1000);
    r.plugIn();
    r.sio.failOpen(1, SioOpenFault::Busy, QStringLiteral("/dev/ttyUSB0"), QString(),
                   QStringLiteral("PID 42 (minicom)"));
    const QString before = r.window->MonitorText();
    r.run(10000);
    QVERIFY(r.sio.callsOf(QStringLiteral("sio_open")).size() >= 5);
    QVERIFY(!r.portOpen());
    const QString added = r.window->MonitorText().mid(before.size());
    QCOMPARE(added.count(QStringLiteral("\r\n")), 1);
    // The main window's own line for the fault (Windows words it without the holder).
    QVERIFY2(added.contains(
                 Kx20Messages::OpenFaultLine(1,
                                             { SioOpenFault::Busy, QStringLiteral("/dev/ttyUSB0"),
                                               QString(), QStringLiteral("PID 42 (minicom)") })),
             qPrintable(added));
    r.sio.failOpen(1, SioOpenFault::None, QString());
    r.run(2100);
    QVERIFY(r.portOpen());
    QVERIFY(r.poller().running());
    QVERIFY(SpacingFault(r.trend->History(), 1000).isEmpty());
    QVERIFY(m_boxes->boxes.isEmpty());
}

// A module that stops answering (its power, a wire) is a missing answer each interval and never
// ends the reading; it answers again and the readings go on.
void tst_TrendWindow::silentModuleNeverEndsTheReading()
{
    Rig r(*m_settings, *m_boxes);
    r.module[PollFrame] = TempsReply(235, 200);
    QVERIFY(r.start());
    r.tick();
    r.run(3000);
    const int before = r.trend->History().size();
    r.module.clear();
    r.run(600 * 1000);
    QVERIFY(r.poller().running());
    QCOMPARE(r.poller().missed(), 600);
    QCOMPARE(r.trend->History().size(), before + 600);
    r.module[PollFrame] = TempsReply(236, 201);
    r.run(3000);
    const TrendHistory &h = r.trend->History();
    QCOMPARE(h.at(h.size() - 1).tenths[0], qint16(236));
    QCOMPARE(CountIf(h, [](const TrendSample &s) { return !s.answered(); }), 600);
    QCOMPARE(CountIf(h, [](const TrendSample &s) { return s.portLost(); }), 0);
    QVERIFY(SpacingFault(h, 1000).isEmpty());
    QCOMPARE(r.trend->StatText(0, TrendWindow::Last), QStringLiteral("23.6"));
}

void tst_TrendWindow::wallClockStep_data()
{
    QTest::addColumn<qint64>("step");
    QTest::newRow("back an hour") << qint64(-3600000);
    QTest::newRow("back 2 s") << qint64(-2000);
    QTest::newRow("forward a day") << qint64(86400000);
}

// The wall clock steps under the reading (NTP, a clock set by hand): the history keeps the order
// of taking, one interval apart on its time line; each reading keeps the wall time it was taken
// at; the chart and the statistics still show the readings before the step; the files list the
// rows in the order of taking, with the times as the clock gave them.
void tst_TrendWindow::wallClockStep()
{
    QFETCH(qint64, step);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.csv"));
    const QString saved = dir.filePath(QStringLiteral("saved.csv"));
    Rig r(*m_settings, *m_boxes);
    m_boxes->savePaths << path;
    r.trendCheck("appendCsv")->setChecked(true);
    QVERIFY(r.start());
    const qint64 t0 = WallStart + r.clock.GetTickCount();
    r.poll(TempsReply(200, 0));
    r.poll(TempsReply(210, 0));
    r.wallStep = step;
    r.poll(TempsReply(220, 0));
    r.poll(TempsReply(230, 0));

    const TrendHistory &h = r.trend->History();
    QCOMPARE(h.size(), 4);
    QVERIFY(SpacingFault(h, 1000).isEmpty());
    const qint64 walls[] = { t0, t0 + 1000, t0 + 2000 + step, t0 + 3000 + step };
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(h.at(i).wallMsecs, walls[i]);
        QCOMPARE(h.at(i).tenths[0], qint16(200 + 10 * i));
    }
    // All four in the 10 minutes shown, the newest last.
    const auto [from, to] = r.trend->Chart().visibleRange();
    QCOMPARE(to - from, 4);
    using C = TrendWindow::StatColumn;
    QCOMPARE(r.trend->StatText(0, C::Readings), QStringLiteral("4"));
    QCOMPARE(r.trend->StatText(0, C::Last), QStringLiteral("23.0"));
    // The time axis reads the clock as it stands now.
    QCOMPARE(r.trend->Chart().plot().wallOffset(), step);

    QString rows;
    for (int i = 0; i < 4; ++i)
        rows += CsvRow(walls[i], qint16(200 + 10 * i), 0, ReadingCsv::StatusOk());
    const QString expected = ReadingCsv::StationsHeader() + QLatin1Char('\n') + rows;
    QCOMPARE(FileText(path), OnDisk(expected));
    m_boxes->savePaths << saved;
    r.trendButton("saveCsv")->click();
    QCOMPARE(FileText(saved), OnDisk(expected));
}

void tst_TrendWindow::monitorSwitch_data()
{
    QTest::addColumn<bool>("shown");
    QTest::newRow("shown") << true;
    QTest::newRow("kept out") << false;
}

void tst_TrendWindow::monitorSwitch()
{
    QFETCH(bool, shown);
    Rig r(*m_settings, *m_boxes);
    r.trendCheck("showInMonitor")->setChecked(shown);
    r.window->Exchange().ClearMonitor();
    QVERIFY(r.start());
    r.poll(TempsReply(200, 200));
    r.poll(QByteArray());
    const QString request = ModFrame::GetHEXString(PollFrame);
    const QString answer = ModFrame::GetHEXString(TempsReply(200, 200));
    const QString monitor = r.window->MonitorText();
    QCOMPARE(monitor.count(request), shown ? 2 : 0);
    QCOMPARE(monitor.count(answer), shown ? 1 : 0);
    if (!shown)
        QCOMPARE(monitor, QStringLiteral(" "));
    QCOMPARE(r.trend->History().size(), 2);
    // A button's command is logged whatever the switch says.
    r.button("Command8")->click();
    r.reply(ReadTemp1Reply);
    QVERIFY(r.window->MonitorText().endsWith(
        QStringLiteral("发送: \r\n01 03 00 28 00 01 04 02\r\n接收: \r\n01 03 02 00 EB F8 0B\r\n")));
}

// ---- Files ----

void tst_TrendWindow::saveCsvWritesReadingCsvRows()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("readings.csv"));
    Rig r(*m_settings, *m_boxes);
    QVERIFY(r.start());
    const qint64 t0 = WallStart + r.clock.GetTickCount();
    r.poll(TempsReply(235, -10));
    r.poll(TempsReply(240, -2048));
    r.poll(QByteArray());
    m_boxes->savePaths << path;
    r.trendButton("saveCsv")->click();
    const QString expected = ReadingCsv::StationsHeader() + QLatin1Char('\n')
        + CsvRow(t0, 235, -10, ReadingCsv::StatusOk())
        + CsvRow(t0 + 1000, 240, std::nullopt, ReadingCsv::StatusSensorError())
        + CsvRow(t0 + 2000, std::nullopt, std::nullopt, ReadingCsv::StatusNoAnswer());
    QCOMPARE(FileText(path), OnDisk(expected));
    QVERIFY(r.trend->LogText().contains(TrendTexts::Saved.arg(QDir::toNativeSeparators(path))));
    // The next question starts in the folder of this file.
    m_boxes->savePaths << QString();
    r.trendButton("saveCsv")->click();
    QCOMPARE(m_boxes->askedFolders.last(), QFileInfo(path).absolutePath());
}

void tst_TrendWindow::continuousCsvAppendsEachReading()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.csv"));
    Rig r(*m_settings, *m_boxes);
    m_boxes->savePaths << path;
    r.trendCheck("appendCsv")->setChecked(true);
    QVERIFY(r.trendCheck("appendCsv")->isChecked());
    QCOMPARE(r.trendText("appendPath")->text(), path);
    QVERIFY(r.start());
    const qint64 t0 = WallStart + r.clock.GetTickCount();
    r.poll(TempsReply(-5, 1234));
    r.poll(QByteArray());
    const QString expected = ReadingCsv::StationsHeader() + QLatin1Char('\n')
        + CsvRow(t0, -5, 1234, ReadingCsv::StatusOk())
        + CsvRow(t0 + 1000, std::nullopt, std::nullopt, ReadingCsv::StatusNoAnswer());
    QCOMPARE(FileText(path), OnDisk(expected));
    // Unticked, the file stays as it is.
    r.trendCheck("appendCsv")->setChecked(false);
    r.poll(TempsReply(1, 1));
    QCOMPARE(FileText(path), OnDisk(expected));
}

void tst_TrendWindow::unwritableCsvGivesOneLineAndReadingGoesOn_data()
{
    QTest::addColumn<bool>("continuous");
    QTest::newRow("continuous") << true;
    QTest::newRow("save") << false;
}

void tst_TrendWindow::unwritableCsvGivesOneLineAndReadingGoesOn()
{
    QFETCH(bool, continuous);
    QTemporaryDir dir;
    // A folder where the file should be.
    const QString path = dir.path();
    Rig r(*m_settings, *m_boxes);
    QVERIFY(r.start());
    r.poll(TempsReply(200, 200));
    const QString before = r.trend->LogText();
    m_boxes->savePaths << path;
    if (continuous) {
        r.trendCheck("appendCsv")->setChecked(true);
        QVERIFY(!r.trendCheck("appendCsv")->isChecked());
    } else {
        r.trendButton("saveCsv")->click();
    }
    const QString added = r.trend->LogText().mid(before.size());
    QCOMPARE(added.count(QLatin1Char('\n')), 1);
    QVERIFY2(added.contains(QDir::toNativeSeparators(path)), qPrintable(added));
    QVERIFY(m_boxes->boxes.isEmpty());
    r.poll(TempsReply(210, 210));
    QVERIFY(r.poller().running());
    QCOMPARE(r.trend->History().size(), 2);
    QCOMPARE(r.trend->LogText(), before + added);
}

void tst_TrendWindow::savePngWritesTheChart()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("chart.png"));
    Rig r(*m_settings, *m_boxes);
    QVERIFY(r.start());
    r.poll(TempsReply(200, 250));
    r.poll(TempsReply(210, 240));
    m_boxes->savePaths << path;
    r.trendButton("savePng")->click();
    const QImage image = QImage(path).convertToFormat(QImage::Format_ARGB32);
    QVERIFY(!image.isNull());
    QCOMPARE(image, r.trend->Chart().render(image.size()).convertToFormat(QImage::Format_ARGB32));
}

// The window's CSV names the station; a log of one module (kx20ctl's, or the window's before) is
// not continued with it, nor is any other file touched.
void tst_TrendWindow::continuousCsvOfTheOtherKindIsLeftAlone_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("continued");
    QTest::newRow("a log of one module")
        << ReadingCsv::Header() + "\n2025-12-14T00:00:00.000Z,20.0,20.0,ok\n"
        << false;
    QTest::newRow("a log of stations")
        << ReadingCsv::StationsHeader() + "\n2025-12-14T00:00:00.000Z,2,20.0,20.0,ok\n"
        << true;
}

void tst_TrendWindow::continuousCsvOfTheOtherKindIsLeftAlone()
{
    QFETCH(QString, before);
    QFETCH(bool, continued);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.csv"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Text));
        f.write(before.toUtf8());
    }
    Rig r(*m_settings, *m_boxes);
    m_boxes->savePaths << path;
    r.trendCheck("appendCsv")->setChecked(true);
    QCOMPARE(r.trendCheck("appendCsv")->isChecked(), continued);
    QVERIFY(r.start());
    const qint64 t0 = WallStart + r.clock.GetTickCount();
    r.poll(TempsReply(215, 216));
    QCOMPARE(FileText(path),
             OnDisk(continued ? before + CsvRow(t0, 215, 216, ReadingCsv::StatusOk()) : before));
}

void tst_TrendWindow::savesGoByTheFileRule_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("reason");
    for (const char *writer : { "saveCsv", "savePng", "appendCsv" }) {
        for (const FileTargets::Row &row : FileTargets::rows()) {
            // The continuous file continues only a readings log; that is its own test.
            if (row.kind == FileTargets::Regular && QByteArray(writer) == "appendCsv")
                continue;
            QTest::addRow("%s, %s", writer, row.name)
                << QString::fromLatin1(writer) << int(row.kind) << row.reason;
        }
    }
}

// Whatever the dialog was given, each writer returns at once: a regular file is written, anything
// else is one line in the log with the rule's reason and stays as it was (a FIFO unread, a serial
// port's line silent, a device node in place); the reading goes on.
void tst_TrendWindow::savesGoByTheFileRule()
{
    QFETCH(QString, writer);
    QFETCH(int, kind);
    QFETCH(QString, reason);
    FileTargets targets;
    const QString path = targets.make(
        FileTargets::Kind(kind), writer == QLatin1String("savePng") ? "chart.png" : "readings.csv");
    if (path.isEmpty())
        QSKIP("this system cannot make the target");
    Rig r(*m_settings, *m_boxes);
    QVERIFY(r.start());
    r.poll(TempsReply(200, 250));
    const QString before = r.trend->LogText();
    m_boxes->savePaths << path;
    if (writer == QLatin1String("appendCsv")) {
        r.trendCheck("appendCsv")->setChecked(true);
        QCOMPARE(r.trendCheck("appendCsv")->isChecked(), reason.isEmpty());
    } else {
        r.trendButton(qPrintable(writer))->click();
    }
    const QString wrong = targets.check(reason.isEmpty());
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    const QString added = r.trend->LogText().mid(before.size());
    const QString shown = QDir::toNativeSeparators(path);
    QCOMPARE(added.count(QLatin1Char('\n')), 1);
    if (reason.isEmpty()) {
        QVERIFY2(added.contains(writer == QLatin1String("appendCsv")
                                    ? TrendTexts::AppendStarted.arg(shown)
                                    : TrendTexts::Saved.arg(shown)),
                 qPrintable(added));
    } else {
        QVERIFY2(added.contains(shown) && added.contains(reason), qPrintable(added));
    }
    QVERIFY(m_boxes->boxes.isEmpty());
    r.poll(TempsReply(210, 240));
    QVERIFY(r.poller().running());
    QCOMPARE(r.trend->History().size(), 2);
}

// ---- The trend window's own commands ----

void tst_TrendWindow::commandWaitsForThePoll()
{
    Rig r(*m_settings, *m_boxes);
    QSignalSpy ended(&r.poller(), &TrendPoller::CommandEnded);
    QVERIFY(r.start());
    r.tick();
    const int code = Kx20::PendingCode(Kx20::Command::ReadOffsetAll);
    r.poller().RunCommand(code, QStringLiteral("01 03 01 F4 00 02"));
    r.tick();
    QCOMPARE(r.sio.writes.size(), 1);
    r.reply(TempsReply(200, 200));
    QCOMPARE(r.trend->History().size(), 1);
    r.tick();
    const QByteArray command = ModFrame::BuildFrame(QStringLiteral("01 03 01 F4 00 02")).value();
    QCOMPARE(r.sio.writes.last(), command);
    QCOMPARE(r.poller().state(), TrendPoller::State::RunningCommand);
    // Its answer has the poll's length and function: it is the command's, not a reading.
    const QByteArray answer = TempsReply(5, -5);
    r.reply(answer);
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.first().at(0).toInt(), code);
    QCOMPARE(ended.first().at(1).toByteArray(), answer);
    QCOMPARE(r.trend->History().size(), 1);
    // The command is logged in the monitor as the operator's.
    QVERIFY(r.window->MonitorText().contains(ModFrame::GetHEXString(command)));
    r.tick();
    QCOMPARE(r.polls(), 1);
    r.clock.advance(1000);
    r.tick();
    QCOMPARE(r.polls(), 2);
}

void tst_TrendWindow::commandWithoutAnswerEndsEmpty()
{
    Rig r(*m_settings, *m_boxes);
    QSignalSpy ended(&r.poller(), &TrendPoller::CommandEnded);
    QVERIFY(r.start());
    r.poller().RunCommand(Offset1Code, QStringLiteral("01 03 01 F4 00 01"));
    r.tick();
    QCOMPARE(r.sio.writes.size(), 1);
    QCOMPARE(r.polls(), 0);
    r.clock.advance(TrendPoller::ReplyDeadline(Line(9600)).count());
    r.tick();
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.first().at(0).toInt(), Offset1Code);
    QVERIFY(ended.first().at(1).toByteArray().isEmpty());
    // No sample: the command's silence is no failure of the readings.
    QCOMPARE(r.trend->History().size(), 0);
    QCOMPARE(r.polls(), 1);
}

void tst_TrendWindow::commandEndsAsThePathSays_data()
{
    QTest::addColumn<bool>("inTime");
    QTest::newRow("frame ended before the time, handed over at it") << true;
    QTest::newRow("frame after the time") << false;
}

void tst_TrendWindow::commandEndsAsThePathSays()
{
    // The calibration's offset read and the monitor tell the same story: an answer whose frame
    // had ended by the request's time is its answer, however the reply delay falls; one that
    // comes after it is said as too late, and the command has ended without it.
    QFETCH(bool, inTime);
    Rig r(*m_settings, *m_boxes);
    QSignalSpy ended(&r.poller(), &TrendPoller::CommandEnded);
    r.poller().RunCommand(Offset1Code, QStringLiteral("01 03 01 F4 00 01"));
    r.tick();
    QCOMPARE(r.sio.writes.size(), 1);
    const qint64 time = ExchangePath::ReplyDeadline(Line(9600), 8, 7).count();
    const QByteArray answer = ModFrame::BuildFrame(QStringLiteral("01 03 02 00 0F")).value();
    const QString received
        = QStringLiteral("接收: \r\n") + ModFrame::GetHEXString(answer) + QStringLiteral("\r\n");
    if (inTime) {
        r.clock.advance(time - 150 - 1);
        r.arrive(answer);
        r.tick();
        QCOMPARE(ended.size(), 0);
        r.clock.advance(1);
        r.tick();
        QCOMPARE(ended.size(), 1);
        QCOMPARE(ended.first().at(1).toByteArray(), answer);
        QVERIFY(r.window->MonitorText().endsWith(received));
    } else {
        r.clock.advance(time);
        r.tick();
        QCOMPARE(ended.size(), 1);
        QVERIFY(ended.first().at(1).toByteArray().isEmpty());
        QSignalSpy accepted(&r.window->Exchange(), &ExchangePath::ReplyAccepted);
        r.reply(answer);
        QCOMPARE(accepted.size(), 0);
        QCOMPARE(ended.size(), 1);
        QVERIFY(r.window->MonitorText().endsWith(received + UiTexts::NotTakenLate
                                                 + QStringLiteral("\r\n")));
    }
}

void tst_TrendWindow::commandWhileStopped()
{
    Rig r(*m_settings, *m_boxes);
    QSignalSpy ended(&r.poller(), &TrendPoller::CommandEnded);
    r.poller().RunCommand(Offset1Code, QStringLiteral("01 03 01 F4 00 01"));
    QVERIFY(r.poller().timer().isActive());
    r.tick();
    QCOMPARE(r.sio.writes.size(), 1);
    const QByteArray answer = QByteArray::fromHex("01030200EBF80B");
    r.reply(answer);
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.first().at(1).toByteArray(), answer);
    QCOMPARE(r.poller().state(), TrendPoller::State::Stopped);
    r.clock.advance(10000);
    r.tick();
    QCOMPARE(r.sio.writes.size(), 1);
    QVERIFY(!r.poller().timer().isActive());
    // With the port closed a command ends at once, without a box.
    r.button("cmdClosePort")->click();
    r.poller().RunCommand(Offset1Code, QStringLiteral("01 03 01 F4 00 01"));
    r.tick();
    QCOMPARE(ended.size(), 2);
    QVERIFY(ended.last().at(1).toByteArray().isEmpty());
    QVERIFY(m_boxes->boxes.isEmpty());
}

void tst_TrendWindow::calibrationGoesThroughThePoller()
{
    Rig r(*m_settings, *m_boxes);
    CalibrationPanel &panel = r.trend->Calibration();
    QCOMPARE(panel.parentWidget(),
             r.trend->findChild<QWidget *>(QStringLiteral("calibrationGroup")));
    QVERIFY(r.start());
    for (int i = 0; i < 10; ++i)
        r.poll(TempsReply(250, 300));
    r.get<QComboBox>(&panel, "channel")->setCurrentIndex(0);
    r.get<QLineEdit>(&panel, "reference")->setText(QStringLiteral("25.3"));
    r.get<QLineEdit>(&panel, "readingCount")->setText(QStringLiteral("10"));
    r.get<QPushButton>(&panel, "calculate")->click();
    // The offset read goes out at the next tick, before the poll that is due.
    r.tick();
    const QByteArray readOffset1
        = Kx20::RequestFrame(Kx20::Command::ReadOffset1, 1, {}, Kx20::CommandKeys{});
    QCOMPARE(r.sio.writes.last(), readOffset1);
    QCOMPARE(r.polls(), 10);
    r.reply(ModFrame::BuildFrame(QStringLiteral("01 03 02 00 02")).value());
    QVERIFY(panel.proposal());
    QCOMPARE(panel.proposal()->currentTenths, qint16(2));
    QCOMPARE(panel.proposal()->proposedTenths, qint16(5));
    QCOMPARE(r.trend->History().size(), 10);
    r.tick();
    QCOMPARE(r.polls(), 11);
}

// The calibration of station 1 through the window: the field is set to station 3 while the write's
// answer is on its way; the read back still asks station 1, and the answer it takes is station 1's.
// "计算" again at once has no readings under the new offset to average.
void tst_TrendWindow::calibrationStaysWithItsStation()
{
    Rig r(*m_settings, *m_boxes);
    CalibrationPanel &panel = r.trend->Calibration();
    QVERIFY(r.start());
    for (int i = 0; i < 10; ++i)
        r.poll(TempsReply(250, 300));
    r.get<QLineEdit>(&panel, "reference")->setText(QStringLiteral("25.3"));
    r.get<QPushButton>(&panel, "calculate")->click();
    r.tick();
    r.reply(ModFrame::BuildFrame(QStringLiteral("01 03 02 00 00")).value());
    QVERIFY(panel.proposal());
    r.get<QPushButton>(&panel, "write")->click();
    r.tick();
    Kx20::CommandValue value;
    value.offset1 = 3;
    const QByteArray write
        = Kx20::RequestFrame(Kx20::Command::WriteOffset1, 1, value, Kx20::CommandKeys{});
    QCOMPARE(r.sio.writes.last(), write);
    r.text("Slaveaddr")->setText(QStringLiteral("3"));
    r.reply(write);
    r.tick();
    QCOMPARE(r.sio.writes.last(),
             Kx20::RequestFrame(Kx20::Command::ReadOffset1, 1, {}, Kx20::CommandKeys{}));
    r.reply(ModFrame::BuildFrame(QStringLiteral("01 03 02 00 03")).value());
    const QString status = r.get<QLabel>(&panel, "status")->text();
    QCOMPARE(status, QStringLiteral("已写入 0.3, 读回 0.3"));
    QVERIFY(r.trend->LogText().contains(status));

    // Back at station 1, "计算" at once: the ten readings were taken under the offset before.
    r.text("Slaveaddr")->setText(QStringLiteral("1"));
    const int sent = int(r.sio.writes.size());
    r.get<QPushButton>(&panel, "calculate")->click();
    QCOMPARE(panel.stage(), CalibrationPanel::Stage::Idle);
    r.tick();
    // Only the poll that was due goes out.
    QCOMPARE(int(r.sio.writes.size()), sent + 1);
    QCOMPARE(r.sio.writes.last(), PollFrame);
    QVERIFY(r.get<QLabel>(&panel, "status")->text().contains(QStringLiteral("现有 0 个")));
    QVERIFY(!panel.proposal());
}

// An offset set with the main window's "设置" while the trend reads: the readings after it are
// another series for the calibration.
void tst_TrendWindow::aButtonsWriteStartsNewReadings()
{
    Rig r(*m_settings, *m_boxes);
    CalibrationPanel &panel = r.trend->Calibration();
    QVERIFY(r.start());
    for (int i = 0; i < 10; ++i)
        r.poll(TempsReply(250, 300));
    r.text("just1")->setText(QStringLiteral("0.5"));
    r.button("Command3")->click();
    Kx20::CommandValue value;
    value.offset1 = 5;
    const QByteArray write
        = Kx20::RequestFrame(Kx20::Command::WriteOffset1, 1, value, Kx20::CommandKeys{});
    QCOMPARE(r.sio.writes.last(), write);
    r.reply(write);
    r.clock.advance(1000);
    r.poll(TempsReply(255, 300));
    const TrendHistory &h = r.trend->History();
    QCOMPARE(h.size(), 11);
    QVERIFY(h.at(10).state != h.at(9).state);
    QCOMPARE(h.at(10).station, h.at(9).station);

    r.get<QLineEdit>(&panel, "reference")->setText(QStringLiteral("25.3"));
    r.get<QPushButton>(&panel, "calculate")->click();
    QVERIFY(r.get<QLabel>(&panel, "status")->text().contains(QStringLiteral("现有 1 个")));
    for (int i = 0; i < 9; ++i)
        r.poll(TempsReply(255, 300));
    r.get<QPushButton>(&panel, "calculate")->click();
    r.tick();
    r.reply(ModFrame::BuildFrame(QStringLiteral("01 03 02 00 05")).value());
    QVERIFY(panel.proposal());
    QCOMPARE(panel.proposal()->mean, 25.5);
    QCOMPARE(panel.proposal()->proposedTenths, qint16(3));
}

// The port closed and opened again (another adapter, another module at the same station): the
// readings before count for nothing with those after.
void tst_TrendWindow::readingsOfAnotherOpeningDoNotCount()
{
    Rig r(*m_settings, *m_boxes);
    CalibrationPanel &panel = r.trend->Calibration();
    QVERIFY(r.start());
    for (int i = 0; i < 10; ++i)
        r.poll(TempsReply(250, 300));
    r.button("cmdClosePort")->click();
    r.tick();
    r.button("cmdOpenPort")->click();
    QVERIFY(r.start());
    r.poll(TempsReply(255, 300));
    const TrendHistory &h = r.trend->History();
    QCOMPARE(h.size(), 11);
    QVERIFY(h.at(10).state != h.at(9).state);
    r.get<QLineEdit>(&panel, "reference")->setText(QStringLiteral("25.3"));
    r.get<QPushButton>(&panel, "calculate")->click();
    QVERIFY(r.get<QLabel>(&panel, "status")->text().contains(QStringLiteral("现有 1 个")));
    QVERIFY(!panel.proposal());
}

void tst_TrendWindow::calibrationWriteOnACleanPortAfterAnEchoingOne()
{
    // COM1's adapter handed back a request; COM2 is a clean line, where the module answers the
    // calibration's write with a copy of it: that is its answer, and the offset is read back.
    Rig r(*m_settings, *m_boxes);
    r.button("Command8")->click();
    r.reply(r.sio.writes.last() + ReadTemp1Reply);
    QVERIFY(r.window->Exchange().LineEchoes());
    r.button("cmdClosePort")->click();
    r.combo("ComboPort")->setCurrentIndex(r.combo("ComboPort")->findText(QStringLiteral("COM2")));
    r.button("cmdOpenPort")->click();
    QCOMPARE(r.window->oComm()->ComNo(), 2);

    CalibrationPanel &panel = r.trend->Calibration();
    QVERIFY(r.start());
    for (int i = 0; i < 10; ++i)
        r.poll(TempsReply(250, 300));
    r.get<QComboBox>(&panel, "channel")->setCurrentIndex(0);
    r.get<QLineEdit>(&panel, "reference")->setText(QStringLiteral("25.3"));
    r.get<QLineEdit>(&panel, "readingCount")->setText(QStringLiteral("10"));
    r.get<QPushButton>(&panel, "calculate")->click();
    r.tick();
    r.reply(ModFrame::BuildFrame(QStringLiteral("01 03 02 00 02")).value());
    QVERIFY(panel.proposal());
    r.get<QPushButton>(&panel, "write")->click();
    r.tick();
    const QByteArray write = ModFrame::BuildFrame(QStringLiteral("01 06 01 F4 00 05")).value();
    QCOMPARE(r.sio.writes.last(), write);
    r.reply(write);
    r.tick();
    QCOMPARE(r.sio.writes.last(),
             Kx20::RequestFrame(Kx20::Command::ReadOffset1, 1, {}, Kx20::CommandKeys{}));
    r.reply(ModFrame::BuildFrame(QStringLiteral("01 03 02 00 05")).value());
    QCOMPARE(r.get<QLabel>(&panel, "status")->text(),
             TrendTexts::CalibrationWritten.arg(QStringLiteral("0.5"), QStringLiteral("0.5")));
    QVERIFY(
        !r.window->MonitorText().contains(UiTexts::NotTakenEcho + ModFrame::GetHEXString(write)));
}

QTEST_MAIN(tst_TrendWindow)
#include "tst_trendwindow.moc"
