// The main window end to end: the real serial library on the pty of the virtual module kx20-sim,
// real poll and reply timers. Also the program's picture-taking mode.

#include "FileTargets.h"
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

struct Run
{
    bool ended = false;
    int exitCode = -1;
    QString err;
};

// kx20tool taking its pictures into shots with the settings file ini (none: the per-user file,
// under configHome when given). A run that does not end in time is killed.
Run TakeShots(const QString &shots, const QString &ini, const QString &configHome = QString())
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (!configHome.isEmpty())
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    tool.setProcessEnvironment(env);
    QStringList args{ QStringLiteral("--screenshot-dir"), shots };
    if (!ini.isEmpty())
        args << QStringLiteral("--settings") << ini;
    tool.start(SimProcess::binary(QStringLiteral("kx20tool")), args);
    Run run;
    run.ended = tool.waitForFinished(60000);
    if (!run.ended) {
        tool.kill();
        tool.waitForFinished(5000);
    }
    run.exitCode = tool.exitCode();
    run.err = QString::fromUtf8(tool.readAllStandardError());
    return run;
}

QString PortlessSettings(const QTemporaryDir &dir)
{
    const QString ini = dir.filePath(QStringLiteral("shot.ini"));
    QSettings s(ini, QSettings::IniFormat);
    s.setValue(QStringLiteral("Ports/AutoNumber"), QStringLiteral("false"));
    return ini;
}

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
    void screenshotNamesGoByTheFileRule_data();
    void screenshotNamesGoByTheFileRule();
    void perUserSettingsThatIsNoFile_data();
    void perUserSettingsThatIsNoFile();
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

void tst_frmMainSim::screenshotNamesGoByTheFileRule_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("reason");
    for (const char *picture : { "splash.png", "main.png", "trend.png" }) {
        for (const FileTargets::Row &row : FileTargets::rows()) {
            // The folder itself is made when missing.
            if (row.kind == FileTargets::MissingFolder || row.kind == FileTargets::NewFile)
                continue;
            QTest::addRow("%s, %s", picture, row.name)
                << QString::fromLatin1(picture) << int(row.kind) << row.reason;
        }
    }
}

// A picture's name that stands for a FIFO or a device ends the run at once with the name and the
// reason, before any picture is written, and leaves it as it was; a regular file is written over.
void tst_frmMainSim::screenshotNamesGoByTheFileRule()
{
    QFETCH(QString, picture);
    QFETCH(int, kind);
    QFETCH(QString, reason);
    if (!QFileInfo::exists(SimProcess::binary(QStringLiteral("kx20tool"))))
        QSKIP("kx20tool is not built");
    FileTargets targets;
    const QString path = targets.make(FileTargets::Kind(kind), picture);
    if (path.isEmpty())
        QSKIP("this system cannot make the target");
    QTemporaryDir dir;
    const Run run = TakeShots(targets.folder(), PortlessSettings(dir));
    const QString wrong = targets.check(reason.isEmpty());
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QVERIFY2(run.ended, "kx20tool did not end");
    QCOMPARE(run.exitCode, reason.isEmpty() ? 0 : 1);
    if (reason.isEmpty()) {
        QVERIFY(!QImage(path).isNull());
        return;
    }
    QVERIFY2(run.err.contains(QStringLiteral("kx20tool: ") + path + QLatin1Char(' ') + reason),
             qPrintable(run.err));
    QStringList written
        = QDir(targets.folder()).entryList({ QStringLiteral("*.png") }, QDir::Files);
    written.removeOne(picture);
    QVERIFY2(written.isEmpty(), qPrintable(written.join(QLatin1Char(' '))));
}

void tst_frmMainSim::perUserSettingsThatIsNoFile_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("reason");
    // A missing folder is made for the per-user file.
    for (const FileTargets::Row &row : FileTargets::rows()) {
        if (row.kind != FileTargets::MissingFolder)
            QTest::newRow(row.name) << int(row.kind) << row.reason;
    }
}

// The per-user settings file as the program finds it: anything but a file to keep is neither
// read (a FIFO would hold the start up before any window) nor written over; one line on stderr
// says so, and the program goes on.
void tst_frmMainSim::perUserSettingsThatIsNoFile()
{
    QFETCH(int, kind);
    QFETCH(QString, reason);
    if (!QFileInfo::exists(SimProcess::binary(QStringLiteral("kx20tool"))))
        QSKIP("kx20tool is not built");
    FileTargets targets;
    const QString path = targets.make(FileTargets::Kind(kind), QStringLiteral("kx20tool.ini"));
    if (path.isEmpty())
        QSKIP("this system cannot make the target");
    QTemporaryDir shots;
    const Run run = TakeShots(shots.path(), QString(), targets.folder());
    // A regular file is read and kept; its older content is no ini text and stays as it was.
    const QString wrong = targets.check(false);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QVERIFY2(run.ended, "kx20tool did not end");
    QCOMPARE(run.exitCode, 0);
    const QString line = QStringLiteral("kx20tool: 设置文件 ") + path + QLatin1Char(' ') + reason
        + QStringLiteral(", 未读取, 也不会保存。");
    QCOMPARE(run.err.contains(line), !reason.isEmpty());
    QVERIFY(QFileInfo::exists(shots.filePath(QStringLiteral("main.png"))));
}

QTEST_MAIN(tst_frmMainSim)
#include "tst_frmmain_sim.moc"
