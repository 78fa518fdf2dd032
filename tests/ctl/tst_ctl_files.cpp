// kx20ctl as a process with the files it is given: a settings file or CSV log that is no file to
// keep is refused at once with the reason, before any port is touched (a FIFO would hold the open
// for good, a serial device would hear the CSV on its line); a CSV log is continued on a line of
// its own; a log whose file goes away while it runs ends failed and says so.
#include "FileTargets.h"
#include "SimProcess.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Longer than any of these runs needs; a run that takes it is a hang.
constexpr int HangMs = 15000;

struct Run
{
    bool ended = false;
    int exit = -1;
    QString out;
    QString err;
};

Run runCtl(const QStringList &args,
           const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(SimProcess::binary(QStringLiteral("kx20ctl")), args);
    Run r;
    r.ended = p.waitForFinished(HangMs);
    if (!r.ended) {
        p.kill();
        p.waitForFinished();
    }
    r.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QString describe(const Run &r)
{
    return QStringLiteral("ended %1, exit %2\nout: %3\nerr: %4")
        .arg(r.ended)
        .arg(r.exit)
        .arg(r.out, r.err);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestCtlFiles : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void refusedBeforeAnyPort_data();
    void refusedBeforeAnyPort();
    void csvIsContinuedOnALineOfItsOwn_data();
    void csvIsContinuedOnALineOfItsOwn();
    void csvWhoseFolderGoesFailsTheLog();
    void perUserSettingsThatIsNoFile_data();
    void perUserSettingsThatIsNoFile();

private:
    QString place(const QString &entry) const
    {
        return entry.startsWith(QLatin1Char('/')) ? entry : m_dir->filePath(entry);
    }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestCtlFiles::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QCOMPARE(::mkfifo(QFile::encodeName(place(QStringLiteral("pipe"))).constData(), 0600), 0);
    QCOMPARE(::symlink("pipe", QFile::encodeName(place(QStringLiteral("to-pipe"))).constData()), 0);
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("folder")));
}

void TestCtlFiles::refusedBeforeAnyPort_data()
{
    QTest::addColumn<QString>("option"); // --settings or --csv
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("reason");
    const QString fifo = QStringLiteral("是命名管道 (FIFO), 不是普通文件");
    const QString device = QStringLiteral("是设备, 不是普通文件");
    QTest::newRow("settings: FIFO") << "--settings"
                                    << "pipe" << fifo;
    QTest::newRow("settings: link to a FIFO") << "--settings"
                                              << "to-pipe" << fifo;
    QTest::newRow("settings: folder") << "--settings"
                                      << "folder"
                                      << "是文件夹, 不是文件";
    QTest::newRow("settings: in a missing folder") << "--settings"
                                                   << "gone/kx20.ini"
                                                   << "所在的文件夹不存在";
    QTest::newRow("settings: /dev/null") << "--settings"
                                         << "/dev/null" << device;
    QTest::newRow("settings: /dev/full") << "--settings"
                                         << "/dev/full" << device;
    QTest::newRow("settings: /dev/ptmx") << "--settings"
                                         << "/dev/ptmx" << device;
    QTest::newRow("csv: FIFO") << "--csv"
                               << "pipe" << fifo;
    QTest::newRow("csv: link to a FIFO") << "--csv"
                                         << "to-pipe" << fifo;
    QTest::newRow("csv: serial device") << "--csv"
                                        << "/dev/ptmx" << device;
    QTest::newRow("csv: /dev/null") << "--csv"
                                    << "/dev/null" << device;
    QTest::newRow("csv: folder") << "--csv"
                                 << "folder"
                                 << "是文件夹, 不是文件";
}

// Refused at once with exit 1 (a file), not 3: no port was opened. The port named does not even
// exist, so a check made after the open would show as "port not opened".
void TestCtlFiles::refusedBeforeAnyPort()
{
    QFETCH(QString, option);
    QFETCH(QString, entry);
    QFETCH(QString, reason);
    const QString path = place(entry);
    const QString what = option == QLatin1String("--csv") ? QStringLiteral("记录文件")
                                                          : QStringLiteral("设置文件");
    QStringList args{ "--port", place("no-such-port"), option, path, "log", "--interval", "1" };
    if (option == QLatin1String("--settings"))
        args << "--csv" << place("folder/log.csv");

    Run r = runCtl(args);
    QVERIFY2(r.ended, qPrintable(describe(r)));
    QVERIFY2(r.exit == 1, qPrintable(describe(r)));
    QVERIFY2(r.err.contains(QStringLiteral("%1 %2 %3").arg(what, path, reason)),
             qPrintable(describe(r)));
    QVERIFY(!QFileInfo::exists(place("folder/log.csv")));

    r = runCtl(args << "--json");
    QVERIFY2(r.ended && r.exit == 1, qPrintable(describe(r)));
    const QJsonObject error
        = QJsonDocument::fromJson(r.out.trimmed().toUtf8()).object().value("error").toObject();
    QCOMPARE(error.value("code").toString(),
             option == QLatin1String("--csv") ? QStringLiteral("csv")
                                              : QStringLiteral("settings_file"));
    QCOMPARE(error.value("file").toString(), path);
    QCOMPARE(error.value("exit").toInt(), 1);
}

void TestCtlFiles::csvIsContinuedOnALineOfItsOwn_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<int>("rowsBefore"); // lines before the new rows, header included
    const QByteArray header = "time,temp1,temp2,status";
    const QByteArray row = "2026-12-13T09:00:00.000+08:00,23.5,,sensor_error";
    QTest::newRow("ends with a line break") << header + '\n' + row + '\n' << 2;
    QTest::newRow("last row cut short") << header + '\n' + row.left(30) << 2;
    QTest::newRow("last row without its line break") << header + '\n' + row << 2;
    QTest::newRow("header without its line break") << header << 1;
    QTest::newRow("new file") << QByteArray() << 1;
}

void TestCtlFiles::csvIsContinuedOnALineOfItsOwn()
{
    QFETCH(QByteArray, before);
    QFETCH(int, rowsBefore);
    SimProcess sim({});
    QVERIFY2(sim.waitReady(), qPrintable(sim.lastErrors()));
    const QString csv = place("log.csv");
    if (!before.isEmpty()) {
        QFile f(csv);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    const Run r = runCtl(
        { "--port", sim.link(), "log", "--interval", "0.02", "--count", "2", "--csv", csv });
    QVERIFY2(r.ended && r.exit == 0, qPrintable(describe(r)));

    const QByteArray after = readAll(csv);
    // What was there stays byte for byte; every line after it is a whole row.
    QVERIFY(after.startsWith(before));
    QVERIFY(after.endsWith('\n'));
    const QList<QByteArray> lines = after.split('\n');
    QCOMPARE(lines.size(), rowsBefore + 2 + 1);
    QCOMPARE(lines.first(), QByteArray("time,temp1,temp2,status"));
    const QRegularExpression row(QStringLiteral(
        "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[^,]*,23\\.5,21\\.0,ok$"));
    for (int i = rowsBefore; i < rowsBefore + 2; ++i)
        QVERIFY2(row.match(QString::fromUtf8(lines.at(i))).hasMatch(), lines.at(i).constData());
}

// Rows written after the file's folder was removed reach no file: the technician is told at once,
// the readings go on on the screen, and the log ends failed.
void TestCtlFiles::csvWhoseFolderGoesFailsTheLog()
{
    SimProcess sim({});
    QVERIFY2(sim.waitReady(), qPrintable(sim.lastErrors()));
    const QString folder = place("folder");
    QProcess p;
    p.start(SimProcess::binary(QStringLiteral("kx20ctl")),
            { "--port", sim.link(), "log", "--interval", "0.02", "--csv", folder + "/log.csv" });
    QVERIFY(p.waitForStarted());
    const auto stop = qScopeGuard([&p] {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished();
        }
    });
    QByteArray out;
    QByteArray err;
    QDeadlineTimer deadline(HangMs);
    while (out.count('\n') < 2 && !deadline.hasExpired()) {
        p.waitForReadyRead(100);
        out += p.readAllStandardOutput();
    }
    QVERIFY(out.count('\n') >= 2);
    QCOMPARE(readAll(folder + "/log.csv").count('\n'), out.count('\n') + 1);
    QVERIFY(QDir(folder).removeRecursively());
    const QByteArray lost
        = QStringLiteral("记录文件 %1/log.csv 无法继续写入: ").arg(folder).toUtf8();
    while (!err.contains(lost) && !deadline.hasExpired()) {
        p.waitForReadyRead(100);
        err += p.readAllStandardError();
        out += p.readAllStandardOutput();
    }
    QVERIFY2(err.contains(lost), err.constData());
    const int linesAtLoss = out.count('\n');
    // The readings go on.
    while (out.count('\n') < linesAtLoss + 2 && !deadline.hasExpired()) {
        p.waitForReadyRead(100);
        out += p.readAllStandardOutput();
    }
    QVERIFY(out.count('\n') >= linesAtLoss + 2);
    ::kill(pid_t(p.processId()), SIGINT);
    QVERIFY(p.waitForFinished(HangMs));
    err += p.readAllStandardError();
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    const QString text = QString::fromUtf8(err);
    static const QRegularExpression summary(
        QStringLiteral("记录结束: 共 \\d+ 次, 失败 0 次, [1-9]\\d* 次未写入记录文件。"));
    QVERIFY2(summary.match(text).hasMatch(), qPrintable(text));
    QVERIFY2(text.trimmed().endsWith(QStringLiteral("文件或其所在的文件夹已被删除或移走。")),
             qPrintable(text));
}

void TestCtlFiles::perUserSettingsThatIsNoFile_data()
{
    FileTargets::addRows();
}

// The window's per-user settings, which kx20ctl reads when no --settings is given, by the same
// rule: anything but a file to keep is refused at once with the reason (a FIFO would hold the
// program before its first line), and left as it was. A regular one, or none in a missing
// folder, is read, and the run goes on to the port (which does not exist: exit 3).
void TestCtlFiles::perUserSettingsThatIsNoFile()
{
    QFETCH(int, kind);
    QFETCH(QString, reason);
    FileTargets targets;
    const QString path = targets.make(FileTargets::Kind(kind), QStringLiteral("kx20tool.ini"));
    if (path.isEmpty())
        QSKIP("this system cannot make the target");
    const bool refused = !reason.isEmpty() && kind != FileTargets::MissingFolder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QFileInfo(path).absolutePath());
    const Run r = runCtl({ "--port", place("no-such-port"), "read" }, env);
    const QString wrong = targets.check(false);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QVERIFY2(r.ended, qPrintable(describe(r)));
    QVERIFY2(r.exit == (refused ? 1 : 3), qPrintable(describe(r)));
    QCOMPARE(r.err.contains(QStringLiteral("设置文件 %1 %2, 未读取。").arg(path, reason)), refused);
}

QTEST_GUILESS_MAIN(TestCtlFiles)
#include "tst_ctl_files.moc"
