// The main window end to end: the real serial library on the pty of the virtual module kx20-sim,
// real poll and reply timers. Also the program's picture-taking mode.

#include "SimProcess.h"
#include "SoakSupport.h"
#include "UiTestSupport.h"

#include "DevicePanels.h"
#include "ExchangePath.h"
#include "QtSio.h"
#include "SearchSession.h"
#include "TickCounter.h"
#include "TrafficMonitor.h"
#include "cComm.h"
#include "frmMain.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <chrono>
#include <memory>

namespace {

constexpr std::chrono::seconds ReplyDeadline{ 10 };

} // namespace

class tst_frmMainSim : public QObject
{
    Q_OBJECT
private slots:
    void readChannel1ThroughVirtualModule();
    void screenshotModeWritesEveryWindow();
    void logKeepsEveryEntryOfRealExchanges();
    void settingsPathThatIsNoFileIsRefused();
    void logFileThatIsAFifoDoesNotHoldTheWindow();
};

void tst_frmMainSim::readChannel1ThroughVirtualModule()
{
    if (!QFileInfo::exists(SimProcess::program()))
        QSKIP("kx20-sim is not built");

    SimProcess sim({ QStringLiteral("--temp1"), QStringLiteral("23.5") });
    QVERIFY(sim.waitReady());
    const QString link = sim.link();

    // The run script's mapping: the module as COM1 and nothing else.
    ScratchSettings settings;
    settings.set(QStringLiteral("Ports/COM1"), link);
    settings.set(QStringLiteral("Ports/AutoNumber"), QStringLiteral("false"));
    BoxRecorder boxes;

    QtSio sio(PortMap::fromSettings(*settings.store().open()));
    auto window = std::make_unique<frmMain>(
        testDeps(sio, MonotonicTickCounter::instance(), settings, boxes,
                 [&sio](int port) { return sio.portMap().path(port); }));
    window->Form_Load();
    window->show();

    auto *ports = window->findChild<QComboBox *>(QStringLiteral("ComboPort"));
    QCOMPARE(ports->count(), 1);
    QCOMPARE(ports->itemText(0), QStringLiteral("COM1"));
    QCOMPARE(ports->itemData(0, Qt::ToolTipRole).toString(), link);
    auto *rates = window->findChild<QComboBox *>(QStringLiteral("Combt"));
    rates->setCurrentIndex(rates->findText(QStringLiteral("9600")));
    window->findChild<QPushButton *>(QStringLiteral("cmdOpenPort"))->click();
    QVERIFY2(window->oComm()->PortOpen(), qPrintable(sio.lastError(1)));

    window->findChild<QPushButton *>(QStringLiteral("Command23"))->click();
    window->Exchange().Send(2, QStringLiteral("01 03 00 28 00 01"));
    QTRY_VERIFY_WITH_TIMEOUT(window->MonitorText().contains(QStringLiteral("接收: ")),
                             int(std::chrono::milliseconds(ReplyDeadline).count()));
    QCOMPARE(window->MonitorText(),
             QStringLiteral(" 发送: \r\n01 03 00 28 00 01 04 02\r\n"
                            "接收: \r\n01 03 02 00 EB F8 0B\r\n"));
    QVERIFY(boxes.boxes.isEmpty());

    window->close();
    QVERIFY(!window->oComm());
}

void tst_frmMainSim::logKeepsEveryEntryOfRealExchanges()
{
    SimProcess sim({ QStringLiteral("--temp1"), QStringLiteral("23.5") });
    QVERIFY(sim.waitReady());
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("kx20.log"));
    ScratchSettings settings;
    Soak::mapOnlyCom1(settings, sim.link());
    settings.set(QStringLiteral("Log/File"), log);
    Soak::WindowUnderTest ui(settings);
    frmMain &window = ui.create();
    QVERIFY(window.Monitor().Logging());
    QVERIFY(ui.openPort());
    for (int i = 1; i <= 3; ++i) {
        Soak::readChannel1(window);
        QTRY_COMPARE_WITH_TIMEOUT(window.MonitorText().count(QStringLiteral("接收: ")), i,
                                  int(std::chrono::milliseconds(ReplyDeadline).count()));
    }
    const QStringList shown = window.MonitorText().split(QStringLiteral("\r\n"));
    ui.destroy();

    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QStringList logged = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
    // Every line the monitor showed after its two first ones, in order, each behind a stamp.
    static const QRegularExpression stamped(
        QStringLiteral("^(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}) (.*)$"));
    QStringList texts;
    QList<QDateTime> stamps;
    for (const QString &line : logged) {
        if (line.isEmpty())
            continue;
        const QRegularExpressionMatch m = stamped.match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        stamps << QDateTime::fromString(m.captured(1), Qt::ISODateWithMs);
        texts << m.captured(2);
    }
    QCOMPARE(texts, shown.mid(2, shown.size() - 3));
    QCOMPARE(texts.count(QStringLiteral("发送: ")), 3);
    QCOMPARE(texts.count(QStringLiteral("接收: ")), 3);
    // Time goes forward: each reply's stamp is later than its request's (300 ms of reply timer).
    for (int i = 1; i < stamps.size(); ++i)
        QVERIFY(stamps.at(i) >= stamps.at(i - 1));
    for (int i = 0; i < texts.size(); ++i) {
        if (texts.at(i) == QStringLiteral("接收: "))
            QVERIFY(stamps.at(i) > stamps.at(i - 2));
    }
}

void tst_frmMainSim::settingsPathThatIsNoFileIsRefused()
{
    // A FIFO would block the first read of the settings before any window appears: the program
    // says so and goes on with the per-user file.
    const QString program = SimProcess::binary(QStringLiteral("kx20tool"));
    if (!QFileInfo::exists(program))
        QSKIP("kx20tool is not built");
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("settings.fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The per-user file it falls back on lands in the test's folder.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    tool.setProcessEnvironment(env);
    tool.start(program,
               { QStringLiteral("--settings"), fifo, QStringLiteral("--screenshot-dir"),
                 dir.filePath(QStringLiteral("shots")) });
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 0);
    const QString err = QString::fromUtf8(tool.readAllStandardError());
    QVERIFY2(err.contains(QStringLiteral("--settings ") + fifo
                          + QStringLiteral(" 是命名管道 (FIFO), 不是普通文件, 改用 "))
                 && err.contains(dir.filePath(QStringLiteral("config"))),
             qPrintable(err));
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("shots/main.png"))));
}

void tst_frmMainSim::logFileThatIsAFifoDoesNotHoldTheWindow()
{
    // Opening a FIFO for writing waits for a reader: the window would never appear.
    const QString program = SimProcess::binary(QStringLiteral("kx20tool"));
    if (!QFileInfo::exists(program))
        QSKIP("kx20tool is not built");
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("traffic.fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString ini = dir.filePath(QStringLiteral("kx20.ini"));
    {
        QSettings s(ini, QSettings::IniFormat);
        s.setValue(QStringLiteral("Ports/AutoNumber"), QStringLiteral("false"));
        s.setValue(QStringLiteral("Log/File"), fifo);
    }
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    tool.setProcessEnvironment(env);
    tool.start(program,
               { QStringLiteral("--settings"), ini, QStringLiteral("--screenshot-dir"),
                 dir.filePath(QStringLiteral("shots")) });
    const bool ended = tool.waitForFinished(60000);
    if (!ended)
        tool.kill();
    QVERIFY2(ended, "kx20tool did not come up with a FIFO as its log");
    QCOMPARE(tool.exitCode(), 0);
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("shots/main.png"))));
    // The log is off and stays off: the next start does not trip over it again.
    QSettings s(ini, QSettings::IniFormat);
    QVERIFY(!s.contains(QStringLiteral("Log/File")));
}

void tst_frmMainSim::screenshotModeWritesEveryWindow()
{
    const QString program = SimProcess::binary(QStringLiteral("kx20tool"));
    if (!QFileInfo::exists(program))
        QSKIP("kx20tool is not built");
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("shot.ini"));
    {
        QSettings s(ini, QSettings::IniFormat);
        s.setValue(QStringLiteral("Ports/AutoNumber"), QStringLiteral("false"));
    }
    QProcess tool;
    tool.start(program,
               { QStringLiteral("--settings"), ini, QStringLiteral("--screenshot-dir"),
                 dir.filePath(QStringLiteral("shots")) });
    QVERIFY(tool.waitForFinished(30000));
    QCOMPARE(tool.exitCode(), 0);
    // No port in the map: the warning is printed rather than shown.
    QVERIFY(tool.readAllStandardError().contains("未发现串口!"));
    QCOMPARE(QImage(dir.filePath(QStringLiteral("shots/splash.png"))).size(), QSize(801, 712));
    QCOMPARE(QImage(dir.filePath(QStringLiteral("shots/main.png"))).size(), QSize(686, 540));
    // The trend window beside it, as "趋势" opens it.
    QVERIFY(!QImage(dir.filePath(QStringLiteral("shots/trend.png"))).isNull());
}

QTEST_MAIN(tst_frmMainSim)
#include "tst_frmmain_sim.moc"
