// The auto-search end to end against the virtual module: COM1 is absent, COM2 a port where nothing
// answers, and the module sits on COM3. Every row runs the real window, link and searcher against
// kx20-sim's engine in-process, at the line's own pace in fake time; one row runs it all for real,
// the serial library and timers against kx20-sim processes on pseudo-terminals.
#include "InProcessSim.h"
#include "SimProcess.h"
#include "UiTestSupport.h"

#include "DevicePanels.h"
#include "ExchangePath.h"
#include "Kx20Lists.h"
#include "ModFrame.h"
#include "QtSio.h"
#include "SearchSession.h"
#include "SearchTimeline.h"
#include "TickCounter.h"
#include "cComm.h"
#include "frmMain.h"

#include <QComboBox>
#include <QPushButton>
#include <QtTest>

#include <chrono>

namespace {

constexpr std::chrono::seconds SearchDeadline{ 90 };

QString attemptLines(int port, int rate, bool ok)
{
    return QStringLiteral("开始检测: COM-%1, 波特率 = %2\r\n完成检测: COM-%1, 波特率 = %2, %3\r\n")
        .arg(port)
        .arg(rate)
        .arg(ok ? QStringLiteral("通讯正常") : QStringLiteral("通讯超时"));
}

QList<int> searchRates()
{
    QList<int> rates;
    for (const int rate : Kx20::UsableBaudRates)
        rates << rate;
    return rates;
}

// The arguments of the module on COM3.
QStringList moduleArgs(int rate, const QString &parity, int turnaround)
{
    return { QStringLiteral("--baud"),       QString::number(rate),
             QStringLiteral("--parity"),     parity,
             QStringLiteral("--turnaround"), QString::number(turnaround) };
}
const QStringList SilentArgs{ QStringLiteral("--fault-silent") };

// The ports as the window lists them before the search.
void checkBefore(frmMain &window)
{
    auto *ports = window.findChild<QComboBox *>(QStringLiteral("ComboPort"));
    auto *rates = window.findChild<QComboBox *>(QStringLiteral("Combt"));
    QCOMPARE(ports->count(), 2);
    QCOMPARE(ports->currentText(), QStringLiteral("COM2"));
    QCOMPARE(rates->currentText(), QStringLiteral("300"));
}

// The whole line sequence of the search and what the window shows after it.
void checkSearch(frmMain &window, const BoxRecorder &boxes, int rate, bool found)
{
    auto *ports = window.findChild<QComboBox *>(QStringLiteral("ComboPort"));
    auto *rates = window.findChild<QComboBox *>(QStringLiteral("Combt"));
    QString expected = QStringLiteral("本软件不支持43000波特率\r\n自动查找功能只能接一个设备\r\n")
        + attemptLines(1, 300, false);
    for (int r : searchRates())
        expected += attemptLines(2, r, false);
    for (int r : searchRates()) {
        if (found && r == rate)
            break;
        expected += attemptLines(3, r, false);
    }
    const QString text = window.MonitorText();
    QVERIFY2(text.startsWith(expected), qPrintable(text));
    const QStringList rest = text.mid(expected.size()).split(QStringLiteral("\r\n"));
    if (found) {
        QCOMPARE(rest.size(), 6);
        QCOMPARE(rest.at(0), QStringLiteral("开始检测: COM-3, 波特率 = %1").arg(rate));
        QCOMPARE(rest.at(1), QStringLiteral("收到: "));
        QVERIFY(rest.at(2).startsWith(QStringLiteral("    01 03 0A ")));
        const auto answer = ModFrame::GetByteArrForHexString(rest.at(2).mid(4), " ");
        QVERIFY(answer && ModFrame::CheckCRC(*answer, int(answer->size())));
        QCOMPARE(rest.at(3), QStringLiteral("完成检测: COM-3, 波特率 = %1, 通讯正常").arg(rate));
        QCOMPARE(rest.at(4), QStringLiteral("检测完成!"));
        QCOMPARE(ports->currentText(), QStringLiteral("COM3"));
        QCOMPARE(rates->currentText(), QString::number(rate));
    } else {
        QVERIFY(!text.contains(QStringLiteral("通讯正常")));
        QVERIFY(text.endsWith(attemptLines(16, 300, false) + QStringLiteral("检测完成!\r\n")));
        QCOMPARE(ports->currentText(), QStringLiteral("COM2"));
        QCOMPARE(rates->currentText(), QStringLiteral("300"));
    }
    QVERIFY(!window.oComm()->PortOpen());
    QVERIFY(boxes.boxes.isEmpty());
}

const QString ChannelOneRead = QStringLiteral("01 03 00 28 00 01");
const QString ChannelOneAnswer = QStringLiteral("接收: \r\n01 03 02 00 EB F8 0B\r\n");

} // namespace

class tst_frmMainSearchSim : public QObject
{
    Q_OBJECT
private slots:
    void findsTheModule_data();
    void findsTheModule();
    void findsTheModuleOnPty_data();
    void findsTheModuleOnPty();
};

void tst_frmMainSearchSim::findsTheModule_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<QString>("parity");
    QTest::addColumn<int>("turnaround"); // the module's processing time before it answers, ms
    QTest::addColumn<bool>("found");
    QTest::newRow("9600") << 9600 << "none" << 0 << true;
    QTest::newRow("300") << 300 << "none" << 0 << true;
    QTest::newRow("1200") << 1200 << "none" << 0 << true;
    QTest::newRow("19200") << 19200 << "none" << 0 << true;
    QTest::newRow("115200") << 115200 << "none" << 0 << true;
    // Real transmitters think before they answer.
    QTest::newRow("9600, 200 ms turnaround") << 9600 << "none" << 200 << true;
    QTest::newRow("19200, 200 ms turnaround") << 19200 << "none" << 200 << true;
    // The search speaks without parity: a module at odd parity never hears it, and no find is
    // claimed.
    QTest::newRow("9600 odd parity") << 9600 << "odd" << 0 << false;
}

// The window's timers and the modules' due bytes in fake time.
void tst_frmMainSearchSim::findsTheModule()
{
    QFETCH(int, rate);
    QFETCH(QString, parity);
    QFETCH(int, turnaround);
    QFETCH(bool, found);

    FakeTickCounter clock;
    SimSio sio;
    InProcessSim silent(SilentArgs, clock);
    InProcessSim module(moduleArgs(rate, parity, turnaround), clock);
    sio.attach(2, silent);
    sio.attach(3, module);
    ScratchSettings settings;
    BoxRecorder boxes;
    // Fake time: the searcher's pending-events points run nothing.
    frmMain window(testDeps(sio, clock, settings, boxes, {}, [] {}));
    window.Form_Load();
    FakeTimeline timeline(clock);
    timeline.watch(&window.timerPCComm());
    timeline.watch(&window.Exchange().Timer1());
    timeline.watch(&silent.dueTimer());
    timeline.watch(&module.dueTimer());
    checkBefore(window);
    if (QTest::currentTestFailed())
        return;

    window.findChild<QPushButton *>(QStringLiteral("Command1"))->click();
    timeline.runUntil([&] { return !window.Search().Running(); },
                      timeline.now() + std::chrono::milliseconds(SearchDeadline).count());
    QVERIFY(!window.Search().Running());
    checkSearch(window, boxes, rate, found);
    if (QTest::currentTestFailed() || !found)
        return;

    // The operator then opens the port found and reads channel 1 as usual.
    window.findChild<QPushButton *>(QStringLiteral("cmdOpenPort"))->click();
    QVERIFY(window.oComm()->PortOpen());
    window.Exchange().Send(2, ChannelOneRead);
    timeline.runUntil([&] { return window.MonitorText().endsWith(ChannelOneAnswer); },
                      timeline.now() + 10000);
    QVERIFY(window.MonitorText().endsWith(ChannelOneAnswer));
}

// The real serial library, timers and pseudo-terminals, and kx20-sim's own pacing: one row.
void tst_frmMainSearchSim::findsTheModuleOnPty_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("turnaround");
    QTest::newRow("19200, 200 ms turnaround") << 19200 << 200;
}

void tst_frmMainSearchSim::findsTheModuleOnPty()
{
    QFETCH(int, rate);
    QFETCH(int, turnaround);

    SimProcess silent(SilentArgs);
    QTemporaryDir dir;
    SimProcess module(moduleArgs(rate, QStringLiteral("none"), turnaround),
                      dir.filePath(QStringLiteral("kx20-com3")));
    QVERIFY(silent.waitReady());
    QVERIFY(module.waitReady());

    ScratchSettings settings;
    settings.set(QStringLiteral("Ports/COM2"), silent.link());
    settings.set(QStringLiteral("Ports/COM3"), module.link());
    settings.set(QStringLiteral("Ports/AutoNumber"), QStringLiteral("false"));
    BoxRecorder boxes;
    QtSio sio(PortMap::fromSettings(*settings.store().open()));
    frmMain window(testDeps(sio, MonotonicTickCounter::instance(), settings, boxes));
    window.Form_Load();
    checkBefore(window);
    if (QTest::currentTestFailed())
        return;

    window.findChild<QPushButton *>(QStringLiteral("Command1"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(!window.Search().Running(),
                             int(std::chrono::milliseconds(SearchDeadline).count()));
    checkSearch(window, boxes, rate, true);
    if (QTest::currentTestFailed())
        return;

    window.findChild<QPushButton *>(QStringLiteral("cmdOpenPort"))->click();
    QVERIFY(window.oComm()->PortOpen());
    window.Exchange().Send(2, ChannelOneRead);
    QTRY_VERIFY_WITH_TIMEOUT(window.MonitorText().endsWith(ChannelOneAnswer), 10000);
}

QTEST_MAIN(tst_frmMainSearchSim)
#include "tst_frmmain_search_sim.moc"
