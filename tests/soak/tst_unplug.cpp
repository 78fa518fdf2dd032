// The port vanishes in the middle of a reply, the way a pulled USB adapter looks to the tool: the
// virtual module goes away while half its answer is on the line. The window must not hang or
// crash, must keep polling, must take nothing more from the lost port, must close it, and must
// open the port again once a module is back on the same path.

#include "SoakSupport.h"

#include "ConnectionPanel.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>

#include <chrono>

namespace {

// The second half of the answer is held back this long: the module goes away before it comes.
constexpr std::chrono::milliseconds HeldBackHalf{ 3000 };
// A send to a lost port returns within its write timeout (512 ms); anything near this is a hang.
constexpr std::chrono::milliseconds SendBound{ 5000 };

const QString ReplyLine = QStringLiteral("接收: \r\n01 03 02 00 EB F8 0B\r\n");

enum class Loss { Terminated, Killed };

} // namespace

Q_DECLARE_METATYPE(Loss)

class tst_Unplug : public QObject
{
    Q_OBJECT
private slots:
    void portVanishesMidReply_data();
    void portVanishesMidReply();
    void openWhileThePortIsGone();
};

void tst_Unplug::portVanishesMidReply_data()
{
    QTest::addColumn<Loss>("loss");
    // A clean exit removes the link; a killed module leaves it dangling, with a stale lock.
    QTest::newRow("module exits") << Loss::Terminated;
    QTest::newRow("module killed") << Loss::Killed;
}

void tst_Unplug::portVanishesMidReply()
{
    QFETCH(Loss, loss);
    if (!QFileInfo::exists(SimProcess::program()))
        QSKIP("kx20-sim is not built");

    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("kx20-com1"));
    auto sim = std::make_unique<SimProcess>(
        QStringList{ QStringLiteral("--no-pacing"), QStringLiteral("--fault-split"),
                     QStringLiteral("--split-pause"),
                     QString::number(std::chrono::milliseconds(HeldBackHalf).count()) },
        link, SimProcess::Lines::Counted);
    QVERIFY2(sim->waitReady(), qPrintable(sim->lastErrors()));

    ScratchSettings settings;
    Soak::mapOnlyCom1(settings, link);
    Soak::WindowUnderTest ui(settings);
    frmMain &window = ui.create();
    auto *open = window.findChild<QPushButton *>(QStringLiteral("cmdOpenPort"));
    auto *close = window.findChild<QPushButton *>(QStringLiteral("cmdClosePort"));
    QVERIFY2(ui.openPort(), qPrintable(ui.sio().lastError(1)));

    // Half of the answer is in the link's buffer when the module goes away.
    window.Command23_Click();
    Soak::readChannel1(window);
    QVERIFY(Soak::waitUntil([&] { return window.oComm()->DataLen() > 0; }, Soak::ReplyDeadline));
    if (loss == Loss::Killed)
        sim->kill();
    else
        sim->terminate();
    QVERIFY(!sim->running());

    // The operator sees the loss in the monitor and the port shown closed, ready to reopen.
    QVERIFY(Soak::waitUntil([&] { return !window.oComm()->PortOpen(); }, Soak::ReplyDeadline));
    QVERIFY(window.MonitorText().endsWith(QStringLiteral("串口已断开!\r\n")));
    QVERIFY(open->isEnabled());
    QVERIFY(!close->isEnabled());
    QVERIFY(window.findChild<QPushButton *>(QStringLiteral("Command1"))->isEnabled());

    // The half frame is handed over and dropped like any frame with a wrong check; the poll
    // keeps running.
    QVERIFY(Soak::waitUntil([&] { return window.oComm()->DataLen() == 0; }, Soak::ReplyDeadline));
    QVERIFY(window.timerPCComm().isActive());
    QVERIFY(!window.MonitorText().contains(QStringLiteral("接收")));
    char buffer[1024];
    QVERIFY(ui.sio().sio_read(1, buffer, int(sizeof buffer)) <= 0);

    // A request now meets a closed port and returns at once.
    QElapsedTimer sendTime;
    sendTime.start();
    Soak::readChannel1(window);
    QVERIFY2(sendTime.elapsed() < std::chrono::milliseconds(SendBound).count(),
             qPrintable(QStringLiteral("send took %1 ms").arg(sendTime.elapsed())));
    QCOMPARE(ui.boxes().boxes.size(), 1);
    QCOMPARE(ui.boxes().boxes.constFirst().text, QStringLiteral("串口未打开!"));
    ui.boxes().boxes.clear();
    const int ticks = [&] {
        int n = 0;
        const auto c = connect(&window.timerPCComm(), &QTimer::timeout, this, [&n] { ++n; });
        Soak::waitUntil([&] { return n >= 5; }, Soak::ReplyDeadline);
        disconnect(c);
        return n;
    }();
    QVERIFY2(ticks >= 5, "the window's poll stopped after the port was lost");
    QCOMPARE(window.oComm()->DataLen(), 0);

    QCOMPARE(window.MonitorText().count(QStringLiteral("串口已断开!")), 1);

    // The module comes back on the same path: the same list entry opens it and it answers.
    sim = std::make_unique<SimProcess>(QStringList{ QStringLiteral("--no-pacing") }, link,
                                       SimProcess::Lines::Counted);
    QVERIFY2(sim->waitReady(), qPrintable(sim->lastErrors()));
    open->click();
    QVERIFY2(window.oComm()->PortOpen(), qPrintable(ui.sio().lastError(1)));
    window.Command23_Click();
    Soak::readChannel1(window);
    QVERIFY(Soak::waitUntil([&] { return window.MonitorText().contains(ReplyLine); },
                            Soak::ReplyDeadline));
    QVERIFY(ui.boxes().boxes.isEmpty());

    close->click();
    window.close();
    QVERIFY(!window.oComm());
}

void tst_Unplug::openWhileThePortIsGone()
{
    if (!QFileInfo::exists(SimProcess::program()))
        QSKIP("kx20-sim is not built");

    // The port was there at start-up, so it is in the list; it is gone by the time "打开" is
    // pressed. The open is refused quietly and the port stays closed.
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("kx20-com1"));
    auto sim = std::make_unique<SimProcess>(QStringList{ QStringLiteral("--no-pacing") }, link,
                                            SimProcess::Lines::Counted);
    QVERIFY2(sim->waitReady(), qPrintable(sim->lastErrors()));

    ScratchSettings settings;
    Soak::mapOnlyCom1(settings, link);
    Soak::WindowUnderTest ui(settings);
    frmMain &window = ui.create();
    auto *ports = window.findChild<QComboBox *>(QStringLiteral("ComboPort"));
    QCOMPARE(ports->count(), 1);
    auto *rates = window.findChild<QComboBox *>(QStringLiteral("Combt"));
    rates->setCurrentIndex(rates->findText(QStringLiteral("9600")));

    sim->kill();
    auto *open = window.findChild<QPushButton *>(QStringLiteral("cmdOpenPort"));
    open->click();
    QVERIFY(!window.oComm()->PortOpen());
    QVERIFY(open->isEnabled());
    Soak::readChannel1(window);
    QCOMPARE(ui.boxes().boxes.size(), 1);
    QCOMPARE(ui.boxes().boxes.constFirst().text, QStringLiteral("串口未打开!"));

    sim = std::make_unique<SimProcess>(QStringList{ QStringLiteral("--no-pacing") }, link,
                                       SimProcess::Lines::Counted);
    QVERIFY2(sim->waitReady(), qPrintable(sim->lastErrors()));
    // The list follows the hardware when the operator opens it (or the window is activated,
    // which may have dropped COM1 while it was gone): it is back, and opens.
    window.Connection().RefreshPortList();
    ports->setCurrentIndex(ports->findText(QStringLiteral("COM1")));
    open->click();
    QVERIFY2(window.oComm()->PortOpen(), qPrintable(ui.sio().lastError(1)));
}

QTEST_MAIN(tst_Unplug)
#include "tst_unplug.moc"
