// The window's side of the auto-search in fake time: the real window, link and searcher on a
// recording serial library, a fake line that delivers a module's answer at its rate, and the
// window's two timers fired in the order they fall due.
#include "SearchTimeline.h"
#include "UiTestSupport.h"

#include "DevicePanels.h"
#include "ExchangePath.h"
#include "Kx20Lists.h"
#include "ModFrame.h"
#include "SearchSession.h"
#include "cAutoComm.h"
#include "frmMain.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

#include <list>

namespace {

const QByteArray Answer
    = ModFrame::BuildFrame(QStringLiteral("01 03 0A 00 00 00 01 00 00 00 00 00 00")).value();

QString attemptLines(int port, int rate, bool ok)
{
    return QStringLiteral("开始检测: COM-%1, 波特率 = %2\r\n完成检测: COM-%1, 波特率 = %2, %3\r\n")
        .arg(port)
        .arg(rate)
        .arg(ok ? QStringLiteral("通讯正常") : QStringLiteral("通讯超时"));
}

// Every rate of one port that opens but stays silent.
QString silentPortLines(int port)
{
    QString lines;
    for (const int rate : Kx20::UsableBaudRates)
        lines += attemptLines(port, rate, false);
    return lines;
}

struct SearchFixture
{
    ScratchSettings settings;
    BoxRecorder boxes;
    FakeSio sio;
    FakeTickCounter clock;
    FakeLine line{ sio, clock };
    FakeTimeline timeline{ clock };
    std::list<FakeModule> modules;
    std::unique_ptr<frmMain> window;

    explicit SearchFixture(const QSet<int> &freePorts)
    {
        sio.openablePorts = freePorts;
        // Fake time: the searcher's pending-events points run nothing.
        window = std::make_unique<frmMain>(testDeps(sio, clock, settings, boxes, {}, [] {}));
        window->Form_Load();
        timeline.watch(&window->timerPCComm(), [this] { line.deliver(); });
        timeline.watch(&window->Exchange().Timer1());
    }
    void addModule(int port, int rate, const QByteArray &answer = Answer)
    {
        modules.push_back({ port, rate, answer, 3.5 });
        modules.back().attach(*window->oComm(), sio, line, clock);
    }
    // What the line hands back after each probe on the port, at every rate of the search but
    // the module's own (0: none).
    void addLineAnswer(int port, const QByteArray &answer, int moduleRate = 0)
    {
        for (const int rate : Kx20::UsableBaudRates)
            if (rate != moduleRate)
                addModule(port, rate, answer);
    }
    template<typename T>
    T *child(const char *name) const
    {
        return window->findChild<T *>(QLatin1String(name));
    }
    // Clicks the search button and runs fake time until the search has ended.
    void search()
    {
        child<QPushButton>("Command1")->click();
        timeline.runUntil([this] { return !window->Search().Running(); }, timeline.now() + 600000);
    }
};

const QString InitialLines
    = QStringLiteral("本软件不支持43000波特率\r\n自动查找功能只能接一个设备\r\n");

} // namespace

class tst_frmMainSearch : public QObject
{
    Q_OBJECT
private slots:
    void workedExample();
    void findsPortAndRate_data();
    void findsPortAndRate();
    void noAnswer();
    void controlsDuringSearch();
    void clickClearsFieldsWhateverIsFound();
    void secondSearchStartsAgainAtPortOne();
    void bytesAfterSearchWaitForTheNextCommand();
    void lostPortShownClosed();
    void lineFaultsNeverEndASearch_data();
    void lineFaultsNeverEndASearch();
    void moduleBehindEchoingAdapterFoundAtItsRate();
};

void tst_frmMainSearch::workedExample()
{
    // Ports 1 and 2 absent, the module on port 3 at 300 bit/s.
    SearchFixture f({ 3 });
    f.addModule(3, 300);
    f.search();
    const QString expected = InitialLines + attemptLines(1, 300, false)
        + attemptLines(2, 300, false)
        + QStringLiteral("开始检测: COM-3, 波特率 = 300\r\n收到: \r\n    ")
        + ModFrame::GetHEXString(Answer)
        + QStringLiteral("\r\n完成检测: COM-3, 波特率 = 300, 通讯正常\r\n检测完成!\r\n");
    QCOMPARE(f.window->MonitorText(), expected);
    QCOMPARE(f.child<QComboBox>("ComboPort")->currentText(), QStringLiteral("COM3"));
    QCOMPARE(f.child<QComboBox>("Combt")->currentText(), QStringLiteral("300"));
    QVERIFY(f.child<QPushButton>("Command1")->isEnabled());
    QVERIFY(!f.window->oComm()->PortOpen());
    QVERIFY(!f.window->Exchange().Timer1().isActive());
    QCOMPARE(f.window->Exchange().Timer1().interval(), 300);
    QCOMPARE(f.window->Exchange().PendingCmd(), -1);
    QVERIFY(f.boxes.boxes.isEmpty());
    // The searcher goes once its last notification has returned.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(f.window->Search().oAC() == nullptr);
}

void tst_frmMainSearch::findsPortAndRate_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("rate");
    QTest::addColumn<QString>("portShown");
    // The list holds COM3 and COM5; COM3 is silent at every rate.
    QTest::newRow("COM5 at 300") << 5 << 300 << "COM5";
    QTest::newRow("COM5 at 1200") << 5 << 1200 << "COM5";
    QTest::newRow("COM5 at 9600, never reported at 19200") << 5 << 9600 << "COM5";
    QTest::newRow("COM5 at 19200") << 5 << 19200 << "COM5";
    QTest::newRow("COM5 at 57600, after the refused 56000") << 5 << 57600 << "COM5";
    QTest::newRow("COM5 at 115200") << 5 << 115200 << "COM5";
    // Plugged in after the list was made: the port stays as it was, the rate is found.
    QTest::newRow("COM7, not in the list, at 4800") << 7 << 4800 << "COM3";
}

void tst_frmMainSearch::findsPortAndRate()
{
    QFETCH(int, port);
    QFETCH(int, rate);
    QFETCH(QString, portShown);
    SearchFixture f({ 3, 5 });
    f.sio.openablePorts.insert(port);
    f.addModule(port, rate);
    f.search();
    const QString text = f.window->MonitorText();
    QVERIFY(text.startsWith(InitialLines + attemptLines(1, 300, false) + attemptLines(2, 300, false)
                            + silentPortLines(3)));
    QVERIFY2(
        text.endsWith(QStringLiteral("完成检测: COM-%1, 波特率 = %2, 通讯正常\r\n检测完成!\r\n")
                          .arg(port)
                          .arg(rate)),
        qPrintable(text.right(300)));
    QCOMPARE(text.count(QStringLiteral("通讯正常")), 1);
    QCOMPARE(f.child<QComboBox>("ComboPort")->currentText(), portShown);
    QCOMPARE(f.child<QComboBox>("Combt")->currentText(), QString::number(rate));
}

void tst_frmMainSearch::noAnswer()
{
    SearchFixture f({});
    QCOMPARE(f.boxes.boxes.size(), 1); // "未发现串口!" at load
    f.child<QComboBox>("Combt")->setCurrentIndex(5);
    f.search();
    QString expected = InitialLines;
    for (int port = 1; port <= 16; ++port)
        expected += attemptLines(port, 300, false);
    expected += QStringLiteral("检测完成!\r\n");
    QCOMPARE(f.window->MonitorText(), expected);
    QCOMPARE(f.child<QComboBox>("Combt")->currentText(), QStringLiteral("9600"));
    QCOMPARE(f.child<QComboBox>("ComboPort")->count(), 0);
    QVERIFY(f.child<QPushButton>("Command1")->isEnabled());
    QCOMPARE(f.window->Exchange().Timer1().interval(), 10);
    QCOMPARE(f.boxes.boxes.size(), 1);
}

void tst_frmMainSearch::controlsDuringSearch()
{
    SearchFixture f({ 3 });
    const char *deviceControls[]
        = { "Command8",  "Command12", "Command3",  "Command19", "Command21", "Command6",
            "Command60", "Command64", "Command26", "Command36", "Command38", "Command10" };
    f.child<QPushButton>("Command1")->click();
    QVERIFY(f.window->Search().Running());
    QVERIFY(!f.child<QPushButton>("Command1")->isEnabled());
    QVERIFY(!f.child<QPushButton>("cmdOpenPort")->isEnabled());
    for (const char *name : deviceControls)
        QVERIFY2(!f.child<QPushButton>(name)->isEnabled(), name);

    // Half-way through, a click on a disabled button does nothing to the search.
    f.timeline.runUntil([&] { return f.window->MonitorText().contains("COM-3, 波特率 = 1200"); },
                        f.timeline.now() + 60000);
    QTest::mouseClick(f.child<QPushButton>("cmdOpenPort"), Qt::LeftButton);
    QTest::mouseClick(f.child<QPushButton>("Command8"), Qt::LeftButton);
    QCOMPARE(f.window->Exchange().PendingCmd(), -1);

    f.timeline.runUntil([&] { return !f.window->Search().Running(); }, f.timeline.now() + 600000);
    QVERIFY(f.window->MonitorText().endsWith(QStringLiteral("检测完成!\r\n")));
    QVERIFY(f.child<QPushButton>("cmdOpenPort")->isEnabled());
    QVERIFY(!f.child<QPushButton>("cmdClosePort")->isEnabled());
    for (const char *name : deviceControls)
        QVERIFY2(f.child<QPushButton>(name)->isEnabled(), name);
}

void tst_frmMainSearch::clickClearsFieldsWhateverIsFound()
{
    SearchFixture f({ 3 });
    f.addModule(3, 600);
    f.child<QLineEdit>("CH1")->setText("23.5");
    f.child<QLineEdit>("CH2")->setText("21");
    f.child<QLineEdit>("just1")->setText("1.5");
    f.child<QLineEdit>("fhGPRSaddr")->setText("7");
    f.child<QComboBox>("bt")->setCurrentIndex(5);
    f.search();
    QCOMPARE(f.child<QLineEdit>("CH1")->text(), QStringLiteral(" "));
    QCOMPARE(f.child<QLineEdit>("just1")->text(), QStringLiteral(" "));
    QCOMPARE(f.child<QLineEdit>("fhGPRSaddr")->text(), QStringLiteral(" "));
    QCOMPARE(f.child<QComboBox>("bt")->currentText(), QStringLiteral("300"));
    QCOMPARE(f.child<QLineEdit>("CH2")->text(), QStringLiteral("21"));
    QCOMPARE(f.child<QComboBox>("Combt")->currentText(), QStringLiteral("600"));
}

void tst_frmMainSearch::secondSearchStartsAgainAtPortOne()
{
    SearchFixture f({ 3 });
    f.addModule(3, 300);
    f.search();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    f.child<QPushButton>("Command23")->click();
    f.search();
    const QString text = f.window->MonitorText();
    // CLR leaves a single space, which the next entry follows.
    QVERIFY2(text.startsWith(QStringLiteral(" ") + attemptLines(1, 300, false)), qPrintable(text));
    QCOMPARE(text.count(QStringLiteral("通讯正常")), 1);
}

void tst_frmMainSearch::bytesAfterSearchWaitForTheNextCommand()
{
    // After a search PendingCmd stays -1: the window takes nothing from the link until a command
    // stores its own code.
    SearchFixture f({ 3 });
    f.addModule(3, 300);
    f.search();
    f.child<QPushButton>("cmdOpenPort")->click();
    QVERIFY(f.window->oComm()->PortOpen());
    f.sio.queueRead(3, "zz");
    f.timeline.runUntil([] { return false; }, f.timeline.now() + 1000);
    QCOMPARE(f.window->oComm()->DataLen(), 2);
    QVERIFY(!f.window->MonitorText().contains(QStringLiteral("接收")));
}

void tst_frmMainSearch::lostPortShownClosed()
{
    // During a search a vanished port is the searcher's business: it just stays silent.
    SearchFixture f({ 3 });
    f.sio.lostPorts.insert(3);
    f.search();
    QVERIFY(!f.window->MonitorText().contains(QStringLiteral("串口已断开!")));
    QVERIFY(f.window->MonitorText().contains(attemptLines(3, 300, false)));

    // With the operator's port open, the loss closes it and says so in the monitor.
    f.child<QComboBox>("Combt")->setCurrentIndex(5);
    f.child<QPushButton>("cmdOpenPort")->click();
    QVERIFY(f.window->oComm()->PortOpen());
    f.timeline.runUntil([&] { return !f.window->oComm()->PortOpen(); }, f.timeline.now() + 1000);
    QVERIFY(!f.window->oComm()->PortOpen());
    QVERIFY(f.window->MonitorText().endsWith(QStringLiteral("串口已断开!\r\n")));
    QVERIFY(f.child<QPushButton>("cmdOpenPort")->isEnabled());
    QVERIFY(!f.child<QPushButton>("cmdClosePort")->isEnabled());
    QVERIFY(f.child<QPushButton>("Command1")->isEnabled());
    QVERIFY(f.boxes.boxes.isEmpty());
}

const QByteArray Probe = ModFrame::BuildFrame(QStringLiteral("00 03 00 00 00 05")).value();

void tst_frmMainSearch::lineFaultsNeverEndASearch_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QString>("found"); // what each attempt on COM3 says it found
    QByteArray badCrc = Answer;
    badCrc[badCrc.size() - 1] = char(badCrc.at(badCrc.size() - 1) ^ 0x01);
    const QString echoOnly = QStringLiteral("只收到请求的回波");
    const QString bad = QStringLiteral("收到的数据校验错误");
    const QString foreign = QStringLiteral("收到的不是本次查询的应答");
    QTest::newRow("the probe's echo alone") << Probe << echoOnly;
    QTest::newRow("a noise burst") << QByteArray::fromHex("FF00FE55AA1380") << bad;
    QTest::newRow("an answer with a bad CRC") << badCrc << bad;
    QTest::newRow("echo, then noise") << Probe + QByteArray::fromHex("FF00FE") << bad;
    QTest::newRow("another device's write answer")
        << ModFrame::WithCRC(QByteArray::fromHex("0106002555AA")) << foreign;
    QTest::newRow("an answer of two registers, not five")
        << ModFrame::WithCRC(QByteArray::fromHex("0103040000000A")) << foreign;
}

void tst_frmMainSearch::lineFaultsNeverEndASearch()
{
    // COM3 hands back something at every rate, COM5 holds the module at 9600.
    QFETCH(QByteArray, received);
    QFETCH(QString, found);
    SearchFixture f({ 3, 5 });
    f.addLineAnswer(3, received);
    f.addModule(5, 9600);
    f.search();
    const QString text = f.window->MonitorText();
    // Every rate of COM3 was tried and refused in one line; the module was found after it.
    QCOMPARE(text.count(QStringLiteral("不是有效应答, 未采用, 继续查找: ")), 10);
    QVERIFY(text.contains(QStringLiteral("不是有效应答, 未采用, 继续查找: ")
                          + ModFrame::GetHEXString(received)));
    // Each of those attempts says what it found; only the module's own reads 通讯正常.
    QCOMPARE(text.count(QRegularExpression(QStringLiteral("完成检测: COM-3, 波特率 = \\d+, ")
                                           + QRegularExpression::escape(found)
                                           + QStringLiteral("\r\n"))),
             10);
    QCOMPARE(text.count(QStringLiteral("通讯正常")), 1);
    QVERIFY(text.contains(QStringLiteral("完成检测: COM-5, 波特率 = 9600, 通讯正常\r\n")));
    QCOMPARE(text.count(QStringLiteral("收到: ")), 1);
    QVERIFY(text.contains(QStringLiteral("收到: \r\n    ") + ModFrame::GetHEXString(Answer)));
    QCOMPARE(f.child<QComboBox>("ComboPort")->currentText(), QStringLiteral("COM5"));
    QCOMPARE(f.child<QComboBox>("Combt")->currentText(), QStringLiteral("9600"));
}

void tst_frmMainSearch::moduleBehindEchoingAdapterFoundAtItsRate()
{
    // The adapter hands every probe back; at 19200 the module's answer follows the copy.
    SearchFixture f({ 3 });
    f.addLineAnswer(3, Probe, 19200);
    f.addModule(3, 19200, Probe + Answer);
    f.search();
    const QString text = f.window->MonitorText();
    QVERIFY(text.contains(QStringLiteral("收到: \r\n    ") + ModFrame::GetHEXString(Probe + Answer)
                          + QStringLiteral("\r\n完成检测: COM-3, 波特率 = 19200, 通讯正常\r\n")));
    QCOMPARE(text.count(QStringLiteral("收到: ")), 1);
    // Before it, each rate's attempt heard only the adapter.
    QCOMPARE(text.count(QStringLiteral("通讯正常")), 1);
    QVERIFY(text.contains(QStringLiteral("完成检测: COM-3, 波特率 = 9600, 只收到请求的回波\r\n")));
    QCOMPARE(f.child<QComboBox>("ComboPort")->currentText(), QStringLiteral("COM3"));
    QCOMPARE(f.child<QComboBox>("Combt")->currentText(), QStringLiteral("19200"));
}

QTEST_MAIN(tst_frmMainSearch)
#include "tst_frmmain_search.moc"
