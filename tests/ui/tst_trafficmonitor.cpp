// The traffic monitor's keeping side: saving its text, the continuous log with its time stamps
// and its failures, the bound on the lines shown, and the right-click menu.

#include "FakeSio.h"
#include "FakeTickCounter.h"
#include "UiTestSupport.h"

#include "MonitorEdit.h"
#include "TrafficLog.h"
#include "TrafficMonitor.h"
#include "frmMain.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// A frame entry is two lines joined by CRLF, a header and a line of bytes; the log tests expect
// each of the two lines to get its own time stamp, both with the same value.
const QString SendEntry = QStringLiteral("发送: \r\n01 03 00 28 00 01 04 02");
const QString ReplyEntry = QStringLiteral("接收: \r\n01 03 02 00 EB F8 0B");

// Gives an empty array when the file cannot be opened, so a missing file compares the same as an
// empty one.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A monitor on its own field, with the test's settings and dialogs, and a clock that moves by
// 1.5 s at each look.
struct Fixture
{
    // Empty arguments leave Monitor/MaxLines and Log/File unset, so the monitor takes its
    // defaults. The keys are set and the two seed lines are placed before Load, so Load sees them;
    // the bound tests count these seed lines as the first lines to be dropped.
    explicit Fixture(const QString &maxLines = QString(), const QString &logFile = QString())
    {
        if (!maxLines.isEmpty())
            settings.set(QStringLiteral("Monitor/MaxLines"), maxLines);
        if (!logFile.isEmpty())
            settings.set(QStringLiteral("Log/File"), logFile);
        edit.setTextCrLf(
            QStringLiteral("本软件不支持43000波特率\r\n自动查找功能只能接一个设备\r\n"));
        monitor.Load();
    }

    ScratchSettings settings;
    BoxRecorder boxes;
    MonitorEdit edit;
    // The clock first answers 10:00:00.000, then 10:00:01.500, which are the stamps the log tests
    // expect.
    QDateTime time{ QDate(2026, 12, 13), QTime(9, 59, 58, 500) };
    // Members are built in the order they are declared, so the monitor has to stay after edit,
    // settings, boxes and time, which it refers to. The lambda moves time forward before it
    // returns it, so every look at the clock gives a new stamp 1.5 s later.
    TrafficMonitor monitor{ edit, settings.store(), boxes, [this] {
                               time = time.addMSecs(1500);
                               return time;
                           } };
};

} // namespace

class tst_TrafficMonitor : public QObject
{
    Q_OBJECT

private slots:
    void saveWritesTheMonitorTextAsShown();
    void saveStartsInTheLastFolderUsed();
    void saveThatFailsSaysSo_data();
    void saveThatFailsSaysSo();

    void logLinesCarryTheirTimeStamp_data();
    void logLinesCarryTheirTimeStamp();
    void logSwitchFromTheMenu();
    void logThatCannotBeWrittenStopsWithOneLine_data();
    void logThatCannotBeWrittenStopsWithOneLine();

    void boundDropsOnlyTheOldestLines_data();
    void boundDropsOnlyTheOldestLines();
    void boundHoldsEveryStepOfALongRun();
    void boundFallsBackToTheDefault_data();
    void boundFallsBackToTheDefault();

    void menuSpeaksChinese();
    void windowClearsFromTheMenuAsClrDoes();
};

// The saved file is the seed text plus both entries, every line ending in CRLF, encoded as UTF-8;
// a cleared monitor holds a single space, and a second save writes exactly that.
void tst_TrafficMonitor::saveWritesTheMonitorTextAsShown()
{
    Fixture f;
    f.monitor.Append(SendEntry);
    f.monitor.Append(ReplyEntry);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("记录.txt"));
    QVERIFY(f.monitor.SaveTo(path));
    const QByteArray expected
        = QStringLiteral("本软件不支持43000波特率\r\n自动查找功能只能接一个设备\r\n"
                         "发送: \r\n01 03 00 28 00 01 04 02\r\n"
                         "接收: \r\n01 03 02 00 EB F8 0B\r\n")
              .toUtf8();
    QCOMPARE(readAll(path), expected);

    // Saving again replaces the file with what is shown now.
    f.monitor.Clear();
    QVERIFY(f.monitor.SaveTo(path));
    QCOMPARE(readAll(path), QByteArray(" "));
}

void tst_TrafficMonitor::saveStartsInTheLastFolderUsed()
{
    Fixture f;
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("tickets")));
    const QString first = dir.filePath(QStringLiteral("tickets/a.txt"));
    // Each Save takes the next answer from this queue; the empty string stands for a cancelled
    // dialog.
    f.boxes.savePaths = { first, QString() };
    f.monitor.Save();
    QVERIFY(QFile::exists(first));
    f.monitor.Save(); // cancelled: nothing written, no box
    // The first dialog opens in the home folder and the second in the folder of the previous save;
    // cancelling shows no box.
    QCOMPARE(f.boxes.askedFolders.size(), 2);
    QCOMPARE(f.boxes.askedFolders.at(0), QDir::homePath());
    QCOMPARE(f.boxes.askedFolders.at(1), dir.filePath(QStringLiteral("tickets")));
    QVERIFY(f.boxes.boxes.isEmpty());
}

void tst_TrafficMonitor::saveThatFailsSaysSo_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("reason"); // empty: the system's own text
    QTest::newRow("folder gone") << "gone/a.txt"
                                 << "所在的文件夹不存在";
    QTest::newRow("a folder") << "sub"
                              << "是文件夹, 不是文件";
#ifdef Q_OS_UNIX
    // Saved aside and moved over it, the text would replace the FIFO, never reaching its reader.
    QTest::newRow("FIFO") << "pipe"
                          << "是命名管道 (FIFO), 不是普通文件";
#endif
}

// The subfolder and the FIFO are made for every row, so each place is in the state its row needs.
// Capturing was before the save lets the test check that a failed save leaves the place as it
// found it: a folder stays a folder and a missing path stays missing.
void tst_TrafficMonitor::saveThatFailsSaysSo()
{
    QFETCH(QString, place);
    QFETCH(QString, reason);
    Fixture f;
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
#ifdef Q_OS_UNIX
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe"))).constData(), 0600),
             0);
#endif
    const QString path = dir.filePath(place);
    const QFileInfo was(path);
    f.boxes.savePaths = { path };
    f.monitor.Save();
    QCOMPARE(f.boxes.boxes.size(), 1);
    // The box text is a fixed prefix, the path with native separators, a newline and then the
    // reason.
    QCOMPARE(f.boxes.boxes.at(0).text,
             QStringLiteral("记录未能保存到 ") + QDir::toNativeSeparators(path) + QLatin1Char('\n')
                 + reason);
    // Left as it was.
    const QFileInfo now(path);
    QCOMPARE(now.exists(), was.exists());
    QCOMPARE(now.isFile(), was.isFile());
}

void tst_TrafficMonitor::logLinesCarryTheirTimeStamp_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one line") << QStringList{ QStringLiteral("检测完成!") }
                              << QStringLiteral("2026-12-13T10:00:00.000 检测完成!\r\n");
    QTest::newRow("a frame: both lines, one stamp")
        << QStringList{ SendEntry }
        << QStringLiteral("2026-12-13T10:00:00.000 发送: \r\n"
                          "2026-12-13T10:00:00.000 01 03 00 28 00 01 04 02\r\n");
    QTest::newRow("request and reply, later stamp")
        << QStringList{ SendEntry, ReplyEntry }
        << QStringLiteral("2026-12-13T10:00:00.000 发送: \r\n"
                          "2026-12-13T10:00:00.000 01 03 00 28 00 01 04 02\r\n"
                          "2026-12-13T10:00:01.500 接收: \r\n"
                          "2026-12-13T10:00:01.500 01 03 02 00 EB F8 0B\r\n");
}

// Logging is on from the start because Log/File is set before Load; the file is read while the
// monitor still holds it open.
void tst_TrafficMonitor::logLinesCarryTheirTimeStamp()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kx20.log"));
    Fixture f(QString(), path);
    QVERIFY(f.monitor.Logging());
    for (const QString &entry : entries)
        f.monitor.Append(entry);
    // Flushed per entry: the file holds everything while the log is still open.
    QCOMPARE(QString::fromUtf8(readAll(path)), expected);
}

void tst_TrafficMonitor::logSwitchFromTheMenu()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kx20.log"));
    {
        Fixture f;
        QVERIFY(!f.monitor.Logging());
        f.boxes.savePaths = { path };
        // Switching on asks for a path through the dialog queue and stores it under Log/File;
        // switching off removes the key again.
        f.monitor.SetLogging(true);
        QVERIFY(f.monitor.Logging());
        QCOMPARE(f.settings.value(QStringLiteral("Log/File")), path);
        f.monitor.Append(SendEntry);
        f.monitor.SetLogging(false);
        f.monitor.Append(ReplyEntry); // not logged
        QVERIFY(!f.settings.contains(QStringLiteral("Log/File")));
    }
    const QString logged = QString::fromUtf8(readAll(path));
    // Two CRLFs are the two lines of SendEntry, so nothing was logged after the switch went off.
    QCOMPARE(logged.count(QStringLiteral("\r\n")), 2);
    QVERIFY(logged.contains(QStringLiteral("发送: ")));

    // A log kept in the settings goes on at the next start, appending.
    Fixture again(QString(), path);
    QVERIFY(again.monitor.Logging());
    again.monitor.Append(ReplyEntry);
    // Four lines now, the old two plus the two of ReplyEntry, which shows the restart appended to
    // the file and did not truncate it.
    QCOMPARE(QString::fromUtf8(readAll(path)).count(QStringLiteral("\r\n")), 4);
}

void tst_TrafficMonitor::logThatCannotBeWrittenStopsWithOneLine_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("how"); // menu: picked in the dialog; settings: Log/File at start
    QTest::addColumn<QString>("change"); // what happens once it is on
    // Whether logging is on right after it is switched on, before anything has been written.
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("reason"); // empty: the system's own text
    QTest::newRow("folder gone") << "gone/kx20.log"
                                 << "menu"
                                 << "" << false << "所在的文件夹不存在";
    QTest::newRow("a folder, not a file") << "."
                                          << "menu"
                                          << "" << false << "是文件夹, 不是文件";
#ifdef Q_OS_UNIX
    QTest::newRow("disk full") << "kx20.log"
                               << "menu"
                               << "size limit" << true << "";
    QTest::newRow("device that takes nothing") << "/dev/full"
                                               << "menu"
                                               << "" << false << "是设备, 不是普通文件";
    QTest::newRow("device that swallows all") << "/dev/null"
                                              << "settings"
                                              << "" << false << "是设备, 不是普通文件";
    QTest::newRow("FIFO picked in the dialog") << "pipe"
                                               << "menu"
                                               << "" << false << "是命名管道 (FIFO), 不是普通文件";
    QTest::newRow("FIFO from the settings at start")
        << "pipe"
        << "settings"
        << "" << false << "是命名管道 (FIFO), 不是普通文件";
    QTest::newRow("link to a FIFO from the settings")
        << "to-pipe"
        << "settings"
        << "" << false << "是命名管道 (FIFO), 不是普通文件";
    QTest::newRow("folder removed while it logs")
        << "sub/kx20.log"
        << "menu"
        << "remove folder" << true << "文件或其所在的文件夹已被删除或移走";
#endif
}

void tst_TrafficMonitor::logThatCannotBeWrittenStopsWithOneLine()
{
    QFETCH(QString, place);
    QFETCH(QString, how);
    QFETCH(QString, change);
    QFETCH(bool, opens);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    // Absolute places such as the device paths are used as they are; the others go inside the
    // temporary folder.
    const QString path = place.startsWith(QLatin1Char('/')) ? place : dir.filePath(place);
#ifdef Q_OS_UNIX
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe"))).constData(), 0600),
             0);
    // The relative link target resolves inside the same folder, so to-pipe points at the FIFO made
    // just above.
    QCOMPARE(
        ::symlink("pipe", QFile::encodeName(dir.filePath(QStringLiteral("to-pipe"))).constData()),
        0);
    // A full disk, as the system reports it to a writer: the file may grow no further.
    rlimit limit{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    // Restores the old file size limit and the default SIGXFSZ action when the row ends, so a
    // lowered limit never reaches later rows.
    const auto unlimit = qScopeGuard([limit] {
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::signal(SIGXFSZ, SIG_DFL);
    });
#endif
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    // Whatever the name stands for, the window goes on: nothing waits for a FIFO's reader.
    Fixture f(QString(), how == QLatin1String("settings") ? path : QString());
    // The monitor text must still start with this afterwards, so a failure only adds text and
    // never rewrites what was already shown.
    const QString before = f.monitor.Text();
    if (how == QLatin1String("menu")) {
        f.boxes.savePaths = { path };
        f.monitor.SetLogging(true);
    }
    QCOMPARE(f.monitor.Logging(), opens);
#ifdef Q_OS_UNIX
    if (change == QLatin1String("size limit")) {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit small = limit;
        // The limit is lowered only after the log has opened, so opening works and the first write
        // fails: a time stamp alone is longer than 16 bytes.
        small.rlim_cur = 16;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    }
#endif
    if (change == QLatin1String("remove folder"))
        QVERIFY(QDir(dir.filePath(QStringLiteral("sub"))).removeRecursively());
    f.monitor.Append(SendEntry);
    f.monitor.Append(ReplyEntry);

    // One line says so, and why; the window goes on without the log.
    const QString text = f.monitor.Text();
    // Two entries are appended but only one failure line appears, so nothing more is reported once
    // the log has stopped.
    QCOMPARE(text.count(QStringLiteral("记录文件无法写入, 连续记录已停止: ")), 1);
    QVERIFY(text.contains(QDir::toNativeSeparators(path)));
    QVERIFY2(reason.isEmpty() || text.contains(QStringLiteral(" (%1)").arg(reason)),
             qPrintable(text));
    QVERIFY(text.startsWith(before));
    // The reply still shows as the last entry, so the failure line comes before it and the window
    // keeps going.
    QVERIFY(text.endsWith(ReplyEntry + QStringLiteral("\r\n")));
    QVERIFY(!f.monitor.Logging());
    // The key is removed, so the next start does not try the same file again.
    QVERIFY(!f.settings.contains(QStringLiteral("Log/File")));
    QVERIFY(f.boxes.boxes.isEmpty());
}

void tst_TrafficMonitor::boundDropsOnlyTheOldestLines_data()
{
    QTest::addColumn<int>("maxLines");
    QTest::addColumn<int>("entries");
    QTest::addColumn<QString>("expected");
    const auto entry = [](int i) {
        return QStringLiteral("entry %1").arg(i);
    };
    // Worked through: with a bound of 5, the 2 seed lines plus 3 entries make 5 lines and none are
    // dropped; with a bound of 3 the two seed lines go; with a bound of 2 and 1000 entries only
    // entries 998 and 999 remain.
    QTest::newRow("below the bound: nothing goes")
        << 5 << 3
        << QStringLiteral("本软件不支持43000波特率\r\n自动查找功能只能接一个设备\r\n") + entry(0)
            + "\r\n" + entry(1) + "\r\n" + entry(2) + "\r\n";
    QTest::newRow("at the bound: the two first lines go first")
        << 3 << 3 << entry(0) + "\r\n" + entry(1) + "\r\n" + entry(2) + "\r\n";
    QTest::newRow("far beyond: the newest stay, in order")
        << 2 << 1000 << entry(998) + "\r\n" + entry(999) + "\r\n";
}

void tst_TrafficMonitor::boundDropsOnlyTheOldestLines()
{
    QFETCH(int, maxLines);
    QFETCH(int, entries);
    QFETCH(QString, expected);
    Fixture f(QString::number(maxLines));
    QCOMPARE(f.monitor.MaxLines(), maxLines);
    for (int i = 0; i < entries; ++i)
        f.monitor.Append(QStringLiteral("entry %1").arg(i));
    QCOMPARE(f.monitor.Text(), expected);
}

void tst_TrafficMonitor::boundHoldsEveryStepOfALongRun()
{
    // Once reached, the bound holds at every step: exactly that many lines, the newest, in order.
    constexpr int Bound = 100;
    Fixture f(QString::number(Bound));
    for (int i = 0; i < 1000; ++i) {
        f.monitor.Append(QStringLiteral("entry %1").arg(i));
        // The text ends in CRLF, so splitting it leaves an empty last element; takeLast checks
        // that element and removes it.
        QStringList lines = f.monitor.Text().split(QStringLiteral("\r\n"));
        QCOMPARE(lines.takeLast(), QString());
        QVERIFY2(lines.size() <= Bound, qPrintable(QString::number(i)));
        if (i >= Bound)
            QVERIFY2(lines.size() == Bound, qPrintable(QString::number(i)));
        // first is the number of the oldest entry shown, for example 51 when i is 150 and 100
        // lines are shown. While seed lines are still shown it is negative and the order check is
        // skipped: at i 0 it is 1 - 3 = -2.
        const int first = i + 1 - int(lines.size());
        if (first >= 0) {
            for (int k = 0; k < lines.size(); ++k)
                QCOMPARE(lines.at(k), QStringLiteral("entry %1").arg(first + k));
        }
    }
}

void tst_TrafficMonitor::boundFallsBackToTheDefault_data()
{
    QTest::addColumn<QString>("value");
    // Each of these values, including a fraction, is rejected in favour of DefaultMaxLines.
    QTest::newRow("zero") << "0";
    QTest::newRow("negative") << "-5";
    QTest::newRow("not a number") << "many";
    QTest::newRow("a fraction") << "2.5";
}

void tst_TrafficMonitor::boundFallsBackToTheDefault()
{
    QFETCH(QString, value);
    Fixture f(value);
    QCOMPARE(f.monitor.MaxLines(), TrafficMonitor::DefaultMaxLines);
}

void tst_TrafficMonitor::menuSpeaksChinese()
{
    Fixture f;
    QMenu menu;
    f.monitor.FillMenu(menu);
    QStringList texts;
    // Separators are left out of the text list, but menu.actions() still contains them, so the
    // indexes below only hold while no separator sits before 清除.
    for (const QAction *action : menu.actions()) {
        if (!action->isSeparator())
            texts << action->text();
    }
    QCOMPARE(texts, (QStringList{ "复制", "全选", "清除", "保存记录…", "连续记录到文件" }));
    // Copy only with something selected; the log switch shows the log's state.
    QVERIFY(!menu.actions().at(0)->isEnabled());
    QVERIFY(!menu.actions().last()->isChecked());

    QSignalSpy clear(&f.monitor, &TrafficMonitor::ClearRequested);
    // Triggering clear only emits ClearRequested, once; this test does not look at the text.
    menu.actions().at(2)->trigger();
    QCOMPARE(clear.size(), 1);
}

void tst_TrafficMonitor::windowClearsFromTheMenuAsClrDoes()
{
    ScratchSettings settings;
    BoxRecorder boxes;
    FakeSio sio;
    sio.openablePorts = { 1 };
    FakeTickCounter clock;
    frmMain window(testDeps(sio, clock, settings, boxes));
    window.Form_Load();
    window.AppendMonitor(SendEntry);
    // Emitting the signal directly leaves the window's monitor holding a single space, the same
    // text a cleared monitor saves.
    emit window.Monitor().ClearRequested();
    QCOMPARE(window.MonitorText(), QStringLiteral(" "));
}

QTEST_MAIN(tst_TrafficMonitor)
#include "tst_trafficmonitor.moc"
