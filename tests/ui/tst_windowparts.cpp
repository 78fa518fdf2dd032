// The window's parts on their own, without the window: the request and reply paths on a link over
// the fake serial library, the device and connection panels on the window's layout, and the search
// session on a link with no port. Poll and timer ticks are direct calls on a hand-moved clock.

#include "FakeSio.h"
#include "FakeTickCounter.h"
#include "UiTestSupport.h"
#include "ui_frmMain.h"

#include "ConnectionPanel.h"
#include "DevicePanels.h"
#include "ExchangePath.h"
#include "ModFrame.h"
#include "MonitorEdit.h"
#include "SearchSession.h"
#include "TrafficMonitor.h"
#include "cAutoComm.h"
#include "cComm.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

const QByteArray ReadTemp1Reply = QByteArray::fromHex("01030200EBF80B");

// A link over the fake serial library with COM1 open at 9600.
struct Line
{
    Line()
    {
        sio.openablePorts = { 1 };
        link.InitObject(&poll);
        link.OpenComm(1, 9600, 0, 0);
    }
    // The port delivers the bytes; the poll runs until the silence ends the frame.
    void receive(const QByteArray &bytes)
    {
        sio.queueRead(1, bytes);
        link.oTimer_Timer();
        for (int i = 0; i < 3; ++i) {
            clock.advance(50);
            link.oTimer_Timer();
        }
    }

    FakeSio sio;
    FakeTickCounter clock{ 1000 };
    QTimer poll;
    cComm link{ sio, clock };
};

// The window's layout on a plain widget: what the panels work on.
struct Layout
{
    Layout() { ui.setupUi(&host); }
    QWidget host;
    Ui::frmMain ui;
};

} // namespace

class tst_WindowParts : public QObject
{
    Q_OBJECT

private slots:
    void exchangeShowsReplyBeforeLoggingIt();
    void exchangeHandsOnOnlyGoodFramesWhileWaiting_data();
    void exchangeHandsOnOnlyGoodFramesWhileWaiting();
    void exchangeWithoutLinkAsksForThePort();

    void devicePanelsReportTheCommandTheyBuilt_data();
    void devicePanelsReportTheCommandTheyBuilt();
    void devicePanelsShowAReply();

    void connectionPanelSelectsByValue();

    void searchSessionReleasesItsSearcherAtTheEnd();
};

void tst_WindowParts::exchangeShowsReplyBeforeLoggingIt()
{
    Line line;
    MonitorEdit edit;
    ScratchSettings settings;
    BoxRecorder boxes;
    TrafficMonitor monitor(edit, settings.store(), boxes);
    ExchangePath path(monitor, boxes, nullptr);
    path.AllowMonitor = true;
    path.Bind(&line.link);
    QObject::connect(&line.link, &cComm::OnComm, &path, &ExchangePath::oComm_OnComm);

    path.setPendingCmd(2);
    path.SendHexCommand(QStringLiteral("01 03 00 28 00 01"));
    QCOMPARE(line.sio.writes, QList<QByteArray>{ QByteArray::fromHex("0103002800010402") });

    QString monitorWhenShown;
    QSignalSpy accepted(&path, &ExchangePath::ReplyAccepted);
    QObject::connect(&path, &ExchangePath::ReplyAccepted, &path,
                     [&] { monitorWhenShown = path.MonitorText(); });
    line.receive(ReadTemp1Reply);
    QVERIFY(path.Timer1().isActive());
    path.Timer1_Timer();

    QCOMPARE(accepted.size(), 1);
    QCOMPARE(accepted.at(0).at(0).toByteArray(), ReadTemp1Reply);
    QCOMPARE(accepted.at(0).at(1).toInt(), 2);
    QCOMPARE(monitorWhenShown, QStringLiteral("发送: \r\n01 03 00 28 00 01 04 02\r\n"));
    QCOMPARE(path.MonitorText(),
             monitorWhenShown + QStringLiteral("接收: \r\n01 03 02 00 EB F8 0B\r\n"));
}

void tst_WindowParts::exchangeHandsOnOnlyGoodFramesWhileWaiting_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("pendingCmd");
    QTest::addColumn<bool>("handedOn");
    QTest::newRow("good frame, read pending") << ReadTemp1Reply << 2 << true;
    QTest::newRow("good frame, write pending") << ReadTemp1Reply << 0 << true;
    QTest::newRow("good frame, search pending") << ReadTemp1Reply << -1 << false;
    QTest::newRow("bad CRC") << QByteArray::fromHex("01030200EBF80C") << 2 << false;
    QTest::newRow("one byte") << QByteArray::fromHex("01") << 2 << false;
}

void tst_WindowParts::exchangeHandsOnOnlyGoodFramesWhileWaiting()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, pendingCmd);
    QFETCH(bool, handedOn);
    Line line;
    MonitorEdit edit;
    ScratchSettings settings;
    BoxRecorder boxes;
    TrafficMonitor monitor(edit, settings.store(), boxes);
    ExchangePath path(monitor, boxes, nullptr);
    path.Bind(&line.link);
    QObject::connect(&line.link, &cComm::OnComm, &path, &ExchangePath::oComm_OnComm);
    path.setPendingCmd(pendingCmd);
    QSignalSpy accepted(&path, &ExchangePath::ReplyAccepted);

    line.receive(reply);
    path.Timer1_Timer();
    QCOMPARE(accepted.size(), handedOn ? 1 : 0);
    // While a search waits, the bytes stay in the link for the searcher.
    QCOMPARE(line.link.DataLen(), pendingCmd == -1 ? int(reply.size()) : 0);
}

void tst_WindowParts::exchangeWithoutLinkAsksForThePort()
{
    MonitorEdit edit;
    ScratchSettings settings;
    BoxRecorder boxes;
    TrafficMonitor monitor(edit, settings.store(), boxes);
    ExchangePath path(monitor, boxes, nullptr);
    path.AllowMonitor = true;
    path.SendHexCommand(QStringLiteral("01 03 00 28 00 01"));
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.at(0).text, QStringLiteral("串口未打开!"));
    QVERIFY(monitor.Text().isEmpty());
    // A tick or an end of frame after the unbinding finds nothing to do.
    path.oComm_OnComm();
    QVERIFY(!path.Timer1().isActive());
}

void tst_WindowParts::devicePanelsReportTheCommandTheyBuilt_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("pendingCmd");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("boxes");
    QTest::newRow("Command8 channel 1") << "Command8"
                                        << "1" << 2 << "01 03 00 28 00 01" << 0;
    QTest::newRow("Command12 both channels") << "Command12"
                                             << "7" << 6 << "07 03 00 28 00 02" << 0;
    QTest::newRow("Command38 restart") << "Command38"
                                       << "1" << 0 << "01 06 00 25 55 AA" << 0;
    QTest::newRow("address out of range") << "Command8"
                                          << "256" << -99 << QString() << 1;
    QTest::newRow("Command6 nothing picked") << "Command6"
                                             << "1" << -99 << QString() << 1;
}

void tst_WindowParts::devicePanelsReportTheCommandTheyBuilt()
{
    QFETCH(QString, button);
    QFETCH(QString, address);
    QFETCH(int, pendingCmd);
    QFETCH(QString, text);
    QFETCH(int, boxes);
    Layout layout;
    ScratchSettings settings;
    BoxRecorder recorder;
    DevicePanels panels(layout.ui, settings.store(), recorder, &layout.host);
    panels.LoadCommandKeys();
    QSignalSpy issued(&panels, &DevicePanels::CommandIssued);

    layout.ui.Slaveaddr->setText(address);
    control<QPushButton>(&layout.host, button)->click();
    QCOMPARE(recorder.boxes.size(), boxes);
    if (text.isEmpty()) {
        QCOMPARE(issued.size(), 0);
        return;
    }
    QCOMPARE(issued.size(), 1);
    QCOMPARE(issued.at(0).at(0).toInt(), pendingCmd);
    QCOMPARE(issued.at(0).at(1).toString(), text);
}

void tst_WindowParts::devicePanelsShowAReply()
{
    Layout layout;
    ScratchSettings settings;
    BoxRecorder recorder;
    DevicePanels panels(layout.ui, settings.store(), recorder, &layout.host);
    // Both channels at once: 23.5 and the sensor error.
    panels.ShowReply(QByteArray::fromHex("01030400EBF800") + QByteArray(2, '\0'), 6);
    QCOMPARE(layout.ui.CH1->text(), QStringLiteral("23.5"));
    QCOMPARE(layout.ui.CH2->text(), QStringLiteral("错误"));
    // A baud position shows its rate, found by value in the list.
    panels.ShowReply(QByteArray::fromHex("010302000A") + QByteArray(2, '\0'), 10);
    QCOMPARE(layout.ui.bt->currentText(), QStringLiteral("57600"));
}

void tst_WindowParts::connectionPanelSelectsByValue()
{
    Layout layout;
    ScratchSettings settings;
    BoxRecorder recorder;
    Line line;
    line.sio.openablePorts = { 1, 3, 12 };
    line.link.CloseComm();
    ConnectionPanel panel(layout.ui, settings.store(), recorder, {}, &layout.host);
    panel.Bind(&line.link);
    panel.LoadPortList();
    QCOMPARE(layout.ui.ComboPort->count(), 3);

    panel.SelectPort(12);
    QCOMPARE(layout.ui.ComboPort->currentText(), QStringLiteral("COM12"));
    panel.SelectPort(2); // not in the list: the choice stays
    QCOMPARE(layout.ui.ComboPort->currentText(), QStringLiteral("COM12"));
    panel.SelectRate(57600);
    QCOMPARE(layout.ui.Combt->currentText(), QStringLiteral("57600"));
    panel.SelectRate(57601);
    QCOMPARE(layout.ui.Combt->currentText(), QStringLiteral("57600"));

    // "打开" opens the chosen port at the chosen rate and saves both positions.
    layout.ui.cmdOpenPort->click();
    QVERIFY(line.link.PortOpen());
    QCOMPARE(line.link.ComNo(), 12);
    QCOMPARE(settings.value(QStringLiteral("Config/ComPort")), QStringLiteral("2"));
    QCOMPARE(settings.value(QStringLiteral("Config/Baudrate")), QStringLiteral("10"));
    QVERIFY(!layout.ui.Command1->isEnabled());
}

void tst_WindowParts::searchSessionReleasesItsSearcherAtTheEnd()
{
    Line line;
    line.sio.openablePorts.clear();
    line.link.CloseComm();
    QTimer timer1;
    SearchSession session(timer1, [] {});
    session.Bind(&line.link);
    QVERIFY(session.oAC()); // idle from the binding on
    QVERIFY(!session.Running());

    QSignalSpy starts(&session, &SearchSession::StartDetect);
    QSignalSpy done(&session, &SearchSession::AllOK);
    session.Start(ModFrame::BuildFrame(QStringLiteral("00 03 00 00 00 05")).value());
    QVERIFY(session.Running());
    QPointer<cAutoComm> searcher = session.oAC();
    // No port opens: every step moves on at once, and the search ends after port 16.
    for (int step = 0; step < 100 && done.isEmpty(); ++step)
        searcher->oTimer_Timer();
    QCOMPARE(done.size(), 1);
    QCOMPARE(starts.size(), 16); // every port is announced, none opens
    QVERIFY(!session.Running());
    QVERIFY(!session.oAC());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(searcher.isNull());

    // Unbinding ends everything; a search cannot start without a link.
    session.Bind(nullptr);
    session.Start(QByteArray::fromHex("0003000000058418"));
    QVERIFY(!session.Running());
}

QTEST_MAIN(tst_WindowParts)
#include "tst_windowparts.moc"
