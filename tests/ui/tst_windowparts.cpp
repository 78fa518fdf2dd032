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

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

const QByteArray ReadTemp1Reply = QByteArray::fromHex("01030200EBF80B");

// A link over the fake serial library with COM1 open at 9600.
struct Line
{
    Line()
    {
        sio.openablePorts = { 1, 2 };
        link.InitObject(&poll);
        link.OpenComm(1, 9600, 0, 0);
    }
    // The open port delivers the bytes; the poll runs until the silence ends the frame.
    void receive(const QByteArray &bytes)
    {
        sio.queueRead(link.ComNo(), bytes);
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

// A path on a line with COM1 open, logging into its monitor.
struct Exchange
{
    Exchange()
    {
        path.AllowMonitor = true;
        path.Bind(&line.link);
        QObject::connect(&line.link, &cComm::OnComm, &path, &ExchangePath::oComm_OnComm);
    }
    // The frame arrives, ends, and the reply timer ticks.
    void reply(const QByteArray &bytes)
    {
        line.receive(bytes);
        path.Timer1_Timer();
    }

    Line line;
    MonitorEdit edit;
    ScratchSettings settings;
    BoxRecorder boxes;
    TrafficMonitor monitor{ edit, settings.store(), boxes };
    ExchangePath path{ monitor, boxes, line.clock, nullptr };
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
    void exchangeTakesOnlyTheAnswerToItsRequest_data();
    void exchangeTakesOnlyTheAnswerToItsRequest();
    void exchangeSetsAsideBytesFromBeforeTheRequest();
    void writeBehindAnEchoingAdapter_data();
    void writeBehindAnEchoingAdapter();
    void whatShowsAnEcho_data();
    void whatShowsAnEcho();
    void echoIsForgottenAtTheNextOpen_data();
    void echoIsForgottenAtTheNextOpen();
    void oneRequestAtATime();
    void lentPathSendsNothing();

    void devicePanelsReportTheCommandTheyBuilt_data();
    void devicePanelsReportTheCommandTheyBuilt();
    void devicePanelsShowAReply();

    void connectionPanelSelectsByValue();
    void connectionPanelSaysOnceWhenChoicesCannotBeSaved();
    void listsAreReadByValueNotByText();

    void searchSessionReleasesItsSearcherAtTheEnd();
};

void tst_WindowParts::exchangeShowsReplyBeforeLoggingIt()
{
    Exchange x;
    ExchangePath &path = x.path;
    Line &line = x.line;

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
    Exchange x;
    ExchangePath &path = x.path;
    Line &line = x.line;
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
    FakeTickCounter clock;
    ExchangePath path(monitor, boxes, clock, nullptr);
    path.AllowMonitor = true;
    path.SendHexCommand(QStringLiteral("01 03 00 28 00 01"));
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.at(0).text, QStringLiteral("串口未打开!"));
    QVERIFY(monitor.Text().isEmpty());
    // A tick or an end of frame after the unbinding finds nothing to do.
    path.oComm_OnComm();
    QVERIFY(!path.Timer1().isActive());
}

QByteArray frame(const char *hex)
{
    return ModFrame::WithCRC(QByteArray::fromHex(hex));
}

void tst_WindowParts::exchangeTakesOnlyTheAnswerToItsRequest_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QByteArray>("taken"); // empty: not taken
    QTest::addColumn<QString>("lines"); // what the monitor adds after the request

    const QString read = QStringLiteral("01 03 00 28 00 01");
    const QByteArray readFrame = frame("010300280001");
    const QByteArray answer = frame("01030200EB");
    QTest::newRow("01 03 02 00 EB: its answer")
        << read << answer << answer << QStringLiteral("接收: \r\n01 03 02 00 EB F8 0B\r\n");
    QTest::newRow("05 03 02 01 00: another station")
        << read << frame("0503020100") << QByteArray()
        << QStringLiteral("接收: \r\n05 03 02 01 00 48 14\r\n站地址不符 (05, 应为 01), 未采用\r\n");
    QTest::newRow("01 04 02 04 00: another function")
        << read << frame("0104020400") << QByteArray()
        << QStringLiteral("接收: \r\n01 04 02 04 00 BB F0\r\n功能码不符 (04, 应为 03), 未采用\r\n");
    QTest::newRow("01 06 ...: a write's answer while reading")
        << read << frame("0106002555AA") << QByteArray()
        << QStringLiteral(
               "接收: \r\n01 06 00 25 55 AA 27 2E\r\n功能码不符 (06, 应为 03), 未采用\r\n");
    QTest::newRow("01 83 02: the exception of its function")
        << read << frame("018302") << frame("018302")
        << QStringLiteral("接收: \r\n01 83 02 C0 F1\r\n");
    QTest::newRow("07 03 ...: station 7 answers a request to station 0")
        << QStringLiteral("00 03 00 28 00 01") << frame("07030200EB") << frame("07030200EB")
        << QStringLiteral("接收: \r\n07 03 02 00 EB 70 0B\r\n");
    QTest::newRow("echo + answer: the copy set aside")
        << read << readFrame + answer << answer
        << QStringLiteral("请求的回波, 未采用: 01 03 00 28 00 01 04 02\r\n"
                          "接收: \r\n01 03 02 00 EB F8 0B\r\n");
    const QString write = QStringLiteral("01 06 00 25 55 AA");
    const QByteArray writeFrame = frame("0106002555AA");
    QTest::newRow("06 echo + the module's 8 bytes")
        << write << writeFrame + writeFrame << writeFrame
        << QStringLiteral("请求的回波, 未采用: 01 06 00 25 55 AA 27 2E\r\n"
                          "接收: \r\n01 06 00 25 55 AA 27 2E\r\n");
    QTest::newRow("06 answer equal to the request: no echo")
        << write << writeFrame << writeFrame
        << QStringLiteral("接收: \r\n01 06 00 25 55 AA 27 2E\r\n");
    QTest::newRow("01 03 04 ...: two registers to a read of one")
        << read << frame("0103040000000A") << QByteArray()
        << QStringLiteral(
               "接收: \r\n01 03 04 00 00 00 0A 7A 34\r\n长度不符 (9 字节, 应为 7), 未采用\r\n");
    QTest::newRow("01 03 02 ... 00: a byte count of 3 in 7 bytes")
        << read << frame("01030300EB") << QByteArray()
        << QStringLiteral("接收: \r\n01 03 03 00 EB A9 CB\r\n字节数不符 (3, 应为 2), 未采用\r\n");
    QTest::newRow("the read's copy alone: the echo, no answer")
        << read << readFrame << QByteArray()
        << QStringLiteral("请求的回波, 未采用: 01 03 00 28 00 01 04 02\r\n");
    QTest::newRow("echo + noise: each said")
        << read << readFrame + QByteArray::fromHex("FF00FF") << QByteArray()
        << QStringLiteral("请求的回波, 未采用: 01 03 00 28 00 01 04 02\r\n"
                          "不是有效帧, 未采用: FF 00 FF\r\n");
    QTest::newRow("two answers run together: the later taken")
        << read << answer + frame("01030200EC") << frame("01030200EC")
        << QStringLiteral("接收: \r\n01 03 02 00 EB F8 0B\r\n其后另有应答, 未采用\r\n"
                          "接收: \r\n01 03 02 00 EC B9 C9\r\n");
    QTest::newRow("an answer with noise behind it: taken, the noise said")
        << read << answer + QByteArray::fromHex("00FF") << answer
        << QStringLiteral("接收: \r\n01 03 02 00 EB F8 0B\r\n不是有效帧, 未采用: 00 FF\r\n");
    QTest::newRow("another station's frame glued in front: said, the answer taken")
        << read << frame("0503020100") + answer << answer
        << QStringLiteral("接收: \r\n05 03 02 01 00 48 14\r\n站地址不符 (05, 应为 01), 未采用\r\n"
                          "接收: \r\n01 03 02 00 EB F8 0B\r\n");
}

void tst_WindowParts::exchangeTakesOnlyTheAnswerToItsRequest()
{
    QFETCH(QString, request);
    QFETCH(QByteArray, received);
    QFETCH(QByteArray, taken);
    QFETCH(QString, lines);
    Exchange x;
    x.path.setPendingCmd(2);
    x.path.SendHexCommand(request);
    const QString sent = x.monitor.Text();
    QSignalSpy accepted(&x.path, &ExchangePath::ReplyAccepted);
    x.reply(received);
    QCOMPARE(accepted.size(), taken.isEmpty() ? 0 : 1);
    if (!taken.isEmpty())
        QCOMPARE(accepted.at(0).at(0).toByteArray(), taken);
    QCOMPARE(x.monitor.Text(), sent + lines);
}

void tst_WindowParts::exchangeSetsAsideBytesFromBeforeTheRequest()
{
    // The answer to channel 1 is gathered (its reply timer running) when the operator reads
    // offset 1: it is taken under channel 1's command, before the offset's request goes out, and
    // never decoded as the offset.
    Exchange x;
    x.path.Send(2, QStringLiteral("01 03 00 28 00 01"));
    x.line.receive(frame("01030200EB"));
    QVERIFY(x.path.Timer1().isActive());
    QSignalSpy accepted(&x.path, &ExchangePath::ReplyAccepted);
    x.path.Send(31, QStringLiteral("01 03 01 F4 00 01"));
    QVERIFY(!x.path.Timer1().isActive());
    QCOMPARE(x.line.link.DataLen(), 0);
    QCOMPARE(accepted.size(), 1);
    QCOMPARE(accepted.at(0).at(1).toInt(), 2);
    QVERIFY(x.monitor.Text().endsWith(QStringLiteral("接收: \r\n01 03 02 00 EB F8 0B\r\n"
                                                     "发送: \r\n01 03 01 F4 00 01 C4 04\r\n")));
    x.path.Timer1_Timer(); // a tick already on its way finds nothing
    QCOMPARE(accepted.size(), 1);

    // Bytes that are no frame answer nothing: set aside when the next request goes out (here
    // before the reply timer handed them over), once the offset's read has had its time.
    x.line.receive(QByteArray::fromHex("0103"));
    x.path.Timer1().stop();
    x.path.Send(2, QStringLiteral("01 03 00 28 00 01"));
    x.line.clock.advance(2000);
    x.path.Tick();
    QCOMPARE(accepted.size(), 1);
    QVERIFY(x.monitor.Text().endsWith(QStringLiteral("发送前收到的数据, 未采用: 01 03\r\n"
                                                     "发送: \r\n01 03 00 28 00 01 04 02\r\n")));

    // The request's own answer is taken.
    x.reply(frame("010302FFF6"));
    QCOMPARE(accepted.size(), 2);
    QCOMPARE(accepted.at(1).at(1).toInt(), 2);
}

// The window cannot time the bytes, so it learns from a read whether the adapter echoes: once it
// has, a lone copy of a write (06) is that echo and the module did not answer.
void tst_WindowParts::writeBehindAnEchoingAdapter_data()
{
    QTest::addColumn<QByteArray>("readAnswer"); // what the line gave the read before the write
    QTest::addColumn<QByteArray>("received"); // what it gives the write
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("lines"); // what the monitor adds after the write
    const QByteArray read = frame("010300280001");
    const QByteArray answer = frame("01030200EB");
    const QByteArray write = frame("0106002555AA");
    QTest::newRow("no read before, a lone copy: the answer (nothing to tell it by)")
        << QByteArray() << write << true << QStringLiteral("接收: \r\n01 06 00 25 55 AA 27 2E\r\n");
    QTest::newRow("the read was answered without echo, a lone copy: the answer")
        << answer << write << true << QStringLiteral("接收: \r\n01 06 00 25 55 AA 27 2E\r\n");
    QTest::newRow("the read was echoed, a lone copy: the echo, no answer")
        << read + answer << write << false
        << QStringLiteral("请求的回波, 未采用: 01 06 00 25 55 AA 27 2E\r\n");
    QTest::newRow("the read was echoed, echo and the module's copy: the answer")
        << read + answer << write + write << true
        << QStringLiteral("请求的回波, 未采用: 01 06 00 25 55 AA 27 2E\r\n"
                          "接收: \r\n01 06 00 25 55 AA 27 2E\r\n");
}

void tst_WindowParts::writeBehindAnEchoingAdapter()
{
    QFETCH(QByteArray, readAnswer);
    QFETCH(QByteArray, received);
    QFETCH(bool, taken);
    QFETCH(QString, lines);
    Exchange x;
    if (!readAnswer.isEmpty()) {
        x.path.setPendingCmd(2);
        x.path.SendHexCommand(QStringLiteral("01 03 00 28 00 01"));
        x.reply(readAnswer);
    }
    x.path.setPendingCmd(0);
    x.path.SendHexCommand(QStringLiteral("01 06 00 25 55 AA"));
    const QString sent = x.monitor.Text();
    QSignalSpy accepted(&x.path, &ExchangePath::ReplyAccepted);
    x.reply(received);
    QCOMPARE(accepted.size(), taken ? 1 : 0);
    QCOMPARE(x.monitor.Text(), sent + lines);
}

// Only what no two answers of a module give shows that the adapter hands back the requests: a copy
// of the request followed by another frame of the station asked.
void tst_WindowParts::whatShowsAnEcho_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<bool>("echoes");
    const QString read = QStringLiteral("01 03 00 28 00 01");
    const QString write = QStringLiteral("01 06 01 F4 00 0F");
    const QByteArray readFrame = frame("010300280001");
    const QByteArray writeFrame = frame("010601F4000F");
    QTest::newRow("read: its copy, then its answer")
        << read << readFrame + frame("01030200EB") << true;
    QTest::newRow("read: its copy, then an exception")
        << read << readFrame + frame("018302") << true;
    QTest::newRow("write: its copy, then an exception")
        << write << writeFrame + frame("018602") << true;
    QTest::newRow("read: its copy, then noise")
        << read << readFrame + QByteArray::fromHex("FF00FF") << false;
    QTest::newRow("read: its copy, then another station's answer")
        << read << readFrame + frame("05030200EB") << false;
    QTest::newRow("write: two copies (two answers of the module)")
        << write << writeFrame + writeFrame << false;
    QTest::newRow("write: a lone copy") << write << writeFrame << false;
    QTest::newRow("read: a lone answer") << read << frame("01030200EB") << false;
}

void tst_WindowParts::whatShowsAnEcho()
{
    QFETCH(QString, request);
    QFETCH(QByteArray, received);
    QFETCH(bool, echoes);
    Exchange x;
    x.path.Send(2, request);
    x.reply(received);
    QCOMPARE(x.path.LineEchoes(), echoes);
}

void tst_WindowParts::echoIsForgottenAtTheNextOpen_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("baud");
    QTest::newRow("another port") << 2 << 9600;
    QTest::newRow("the same port at another rate") << 1 << 4800;
    QTest::newRow("the same port opened again") << 1 << 9600;
}

void tst_WindowParts::echoIsForgottenAtTheNextOpen()
{
    // The adapter of one port echoed; on the next open nothing is known of the line: a write's
    // answer, a copy of it, is the answer.
    QFETCH(int, port);
    QFETCH(int, baud);
    Exchange x;
    x.path.Send(2, QStringLiteral("01 03 00 28 00 01"));
    x.reply(frame("010300280001") + frame("01030200EB"));
    QVERIFY(x.path.LineEchoes());
    x.line.link.CloseComm();
    QCOMPARE(x.line.link.OpenComm(port, baud, 0, 0), int(cComm::Opened));
    QVERIFY(!x.path.LineEchoes());
    x.path.Send(0, QStringLiteral("01 06 01 F4 00 0F"));
    const QString sent = x.monitor.Text();
    QSignalSpy accepted(&x.path, &ExchangePath::ReplyAccepted);
    QSignalSpy ended(&x.path, &ExchangePath::RequestEnded);
    x.reply(frame("010601F4000F"));
    QCOMPARE(accepted.size(), 1);
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.first().at(3).value<ExchangePath::End>(), ExchangePath::End::Answered);
    QCOMPARE(x.monitor.Text(), sent + QStringLiteral("接收: \r\n01 06 01 F4 00 0F 89 C0\r\n"));
}

void tst_WindowParts::oneRequestAtATime()
{
    // Two writes pressed quickly: the second waits until the first's answer has been handled, so
    // their answers never run together, and a line that only answers teaches nothing.
    Exchange x;
    QSignalSpy ended(&x.path, &ExchangePath::RequestEnded);
    const QByteArray write = frame("010601F4000F");
    const quint64 first = x.path.Send(0, QStringLiteral("01 06 01 F4 00 0F"));
    const quint64 second = x.path.Send(0, QStringLiteral("01 06 01 F4 00 0F"));
    QVERIFY(first != 0 && second != 0 && first != second);
    QCOMPARE(x.line.sio.writes.size(), 1);
    QVERIFY(x.path.Busy());
    x.reply(write);
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.at(0).at(0).toULongLong(), first);
    QCOMPARE(x.line.sio.writes.size(), 1);
    x.path.Tick();
    QCOMPARE(x.line.sio.writes.size(), 2);
    x.reply(write);
    QCOMPARE(ended.size(), 2);
    QCOMPARE(ended.at(1).at(0).toULongLong(), second);
    QCOMPARE(ended.at(1).at(2).toByteArray(), write);
    QVERIFY(!x.path.LineEchoes());
    QVERIFY(!x.path.Busy());

    // A third whose answer does not come ends when its time has passed, and the one behind it
    // goes then.
    const quint64 third = x.path.Send(0, QStringLiteral("01 06 01 F4 00 0F"));
    x.path.Send(2, QStringLiteral("01 03 00 28 00 01"));
    const qint64 time = ExchangePath::ReplyDeadline(x.line.link.Line(), 8, 8).count();
    x.line.clock.advance(time - 1);
    x.path.Tick();
    QCOMPARE(ended.size(), 2);
    QCOMPARE(x.line.sio.writes.size(), 3);
    x.line.clock.advance(1);
    x.path.Tick();
    QCOMPARE(ended.size(), 3);
    QCOMPARE(ended.at(2).at(0).toULongLong(), third);
    QCOMPARE(ended.at(2).at(3).value<ExchangePath::End>(), ExchangePath::End::NoAnswer);
    QCOMPARE(x.line.sio.writes.size(), 4);
    QCOMPARE(x.line.sio.writes.last(), frame("010300280001"));
}

void tst_WindowParts::lentPathSendsNothing()
{
    // A search borrows the link and the reply timer: the request out is withdrawn, and one made
    // meanwhile waits until the path is given back.
    Exchange x;
    QSignalSpy ended(&x.path, &ExchangePath::RequestEnded);
    const quint64 out = x.path.Send(2, QStringLiteral("01 03 00 28 00 01"));
    x.path.Lend(true);
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.at(0).at(0).toULongLong(), out);
    QCOMPARE(ended.at(0).at(3).value<ExchangePath::End>(), ExchangePath::End::Withdrawn);
    QCOMPARE(x.path.PendingCmd(), -1);
    x.path.Send(2, QStringLiteral("01 03 00 28 00 01"));
    x.line.clock.advance(10000);
    x.path.Tick();
    QCOMPARE(x.line.sio.writes.size(), 1);
    QVERIFY(x.path.Busy());
    x.path.Lend(false);
    QVERIFY(x.path.TurnTimer().isActive());
    x.path.Tick();
    QCOMPARE(x.line.sio.writes.size(), 2);
    QCOMPARE(x.path.PendingCmd(), 2);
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

    // "打开" opens the chosen port at the chosen rate and saves both positions and the port's
    // name.
    layout.ui.cmdOpenPort->click();
    QVERIFY(line.link.PortOpen());
    QCOMPARE(line.link.ComNo(), 12);
    QCOMPARE(settings.value(QStringLiteral("Config/ComPort")), QStringLiteral("2"));
    QCOMPARE(settings.value(QStringLiteral("Config/ComPortName")), QStringLiteral("COM12"));
    QCOMPARE(settings.value(QStringLiteral("Config/Baudrate")), QStringLiteral("10"));
    QVERIFY(!layout.ui.Command1->isEnabled());
}

// Each list entry carries its value: an entry shown otherwise (a decorated or translated text)
// still opens, writes and selects by that value.
void tst_WindowParts::listsAreReadByValueNotByText()
{
    Layout layout;
    ScratchSettings settings;
    BoxRecorder recorder;
    Line line;
    line.sio.openablePorts = { 1, 3, 12 };
    line.link.CloseComm();
    ConnectionPanel connection(layout.ui, settings.store(), recorder, {}, &layout.host);
    connection.Bind(&line.link);
    connection.LoadPortList();
    DevicePanels panels(layout.ui, settings.store(), recorder, &layout.host);
    panels.LoadCommandKeys();
    QSignalSpy issued(&panels, &DevicePanels::CommandIssued);

    const auto relabel = [](QComboBox *list, int index) {
        list->setItemText(index, QStringLiteral("<%1>").arg(list->itemText(index)));
        list->setCurrentIndex(index);
    };
    relabel(layout.ui.ComboPort, 2); // COM12
    relabel(layout.ui.Combt, 6); // 19200
    relabel(layout.ui.StopBit, 1); // two
    relabel(layout.ui.Parity, 2); // even
    line.sio.calls.clear();
    layout.ui.cmdOpenPort->click();
    QVERIFY(line.link.PortOpen());
    // Port 12, rate code 13 (19200), 8 data bits, two stop bits, even parity.
    QCOMPARE(line.sio.callsOf(QStringLiteral("sio_ioctl")), QStringList{ "sio_ioctl(12,13,31)" });
    QCOMPARE(settings.value(QStringLiteral("Config/ComPortName")), QStringLiteral("COM12"));
    connection.SelectRate(57600);
    QCOMPARE(layout.ui.Combt->currentIndex(), 10);

    // 43000 gives way to 9600 whatever it shows; the rate written is the register position of
    // the rate picked.
    relabel(layout.ui.bt, 8);
    QCOMPARE(layout.ui.bt->currentData().toInt(), 9600);
    relabel(layout.ui.bt, 6); // 19200
    layout.ui.Slaveaddr->setText(QStringLiteral("1"));
    layout.ui.Command6->click();
    relabel(layout.ui.usart_PS, 1); // odd
    layout.ui.Command60->click();
    QCOMPARE(issued.size(), 2);
    QCOMPARE(issued.at(0).at(1).toString(), QStringLiteral("01 06 00 03 00 06"));
    QCOMPARE(issued.at(1).at(1).toString(), QStringLiteral("01 06 00 09 00 01"));
    // A reply selects the entry of its value.
    panels.ShowReply(QByteArray::fromHex("010302000A") + QByteArray(2, '\0'), 10);
    QCOMPARE(layout.ui.bt->currentData().toInt(), 57600);
}

void tst_WindowParts::connectionPanelSaysOnceWhenChoicesCannotBeSaved()
{
    // The settings file's folder cannot be made (a plain file stands in its way): the port opens
    // all the same, and one monitor line says where the choices were not saved. (A read-only
    // file or folder gives the same status; as root the test machine cannot make one.)
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ScratchSettings settings(dir.filePath(QStringLiteral("blocker/kx20tool.ini")));
    Layout layout;
    BoxRecorder recorder;
    Line line;
    line.link.CloseComm();
    ConnectionPanel panel(layout.ui, settings.store(), recorder, {}, &layout.host);
    panel.Bind(&line.link);
    panel.LoadPortList();
    QSignalSpy lines(&panel, &ConnectionPanel::MonitorLine);

    for (int i = 0; i < 2; ++i) {
        layout.ui.cmdOpenPort->click();
        QVERIFY(line.link.PortOpen());
        layout.ui.cmdClosePort->click();
    }
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.at(0).at(0).toString(),
             QStringLiteral("设置未能保存到 ")
                 + QDir::toNativeSeparators(settings.store().filePath()));
    QVERIFY(recorder.boxes.isEmpty());
}

void tst_WindowParts::searchSessionReleasesItsSearcherAtTheEnd()
{
    Line line;
    line.sio.openablePorts.clear();
    line.link.CloseComm();
    QTimer timer1;
    ScratchSettings settings;
    SearchSession session(
        timer1, [] {}, settings.store(), line.clock, line.sio);
    session.Bind(&line.link);
    QVERIFY(session.oAC()); // idle from the binding on
    QVERIFY(!session.Running());

    QSignalSpy starts(&session, &SearchSession::StartDetect);
    QSignalSpy done(&session, &SearchSession::AllOK);
    session.Start();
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
    session.Start();
    QVERIFY(!session.Running());
}

QTEST_MAIN(tst_WindowParts)
#include "tst_windowparts.moc"
