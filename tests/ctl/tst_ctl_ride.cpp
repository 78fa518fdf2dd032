// kx20ctl log as a process against kx20-sim on a pseudo-terminal: the simulator stopped and
// started again at the same link while the log runs (rows through the gap, readings again after
// it); a CSV that reaches the file size limit keeps whole rows and says why; a --csv name whose
// bytes are not UTF-8 is refused, never written under another name.
#include "SimProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {

QStringList CsvRows(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList rows = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    // The last piece: a row still being written, or nothing after the last line end.
    rows.removeLast();
    return rows;
}

int CountStatus(const QStringList &rows, const QString &status)
{
    int n = 0;
    for (const QString &row : rows)
        n += row.endsWith(QLatin1Char(',') + status);
    return n;
}

bool WaitUntil(const std::function<bool()> &done, int ms = 15000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}

} // namespace

class TestCtlRide : public QObject
{
    Q_OBJECT

private slots:
    void simulatorStoppedAndStartedAgain();
    void fileSizeLimitKeepsWholeRows();
    void nameThatIsNotUtf8IsRefused();

private:
    QTemporaryDir m_dir;
};

void TestCtlRide::simulatorStoppedAndStartedAgain()
{
    const QString link = m_dir.filePath(QStringLiteral("kx20-ride"));
    const QString csv = m_dir.filePath(QStringLiteral("ride.csv"));
    auto sim = std::make_unique<SimProcess>(QStringList(), link);
    QVERIFY2(sim->waitReady(), qPrintable(sim->lastErrors()));

    QProcess ctl;
    ctl.start(SimProcess::binary(QStringLiteral("kx20ctl")),
              { "--settings", m_dir.filePath("kx20.ini"), "--port", link, "--timeout", "100ms",
                "log", "--interval", "0.2", "--csv", csv });
    QVERIFY(ctl.waitForStarted());
    QByteArray err;
    const auto errSays = [&](const QString &text) {
        err += ctl.readAllStandardError();
        return QString::fromUtf8(err).contains(text);
    };
    QVERIFY(WaitUntil([&] { return CountStatus(CsvRows(csv), "ok") >= 3; }));

    sim.reset(); // the simulator ends; its end of the line is gone
    QVERIFY2(WaitUntil([&] { return CountStatus(CsvRows(csv), "port_lost") >= 3; }),
             qPrintable(CsvRows(csv).join('\n') + QString::fromUtf8(err)));
    QVERIFY(errSays(QStringLiteral("继续记录")));

    sim = std::make_unique<SimProcess>(QStringList(), link);
    QVERIFY2(sim->waitReady(), qPrintable(sim->lastErrors()));
    QVERIFY2(WaitUntil([&] { return errSays(QStringLiteral("串口已恢复")); }),
             qPrintable(QString::fromUtf8(err)));
    const int okBefore = CountStatus(CsvRows(csv), "ok");
    QVERIFY(WaitUntil([&] { return CountStatus(CsvRows(csv), "ok") >= okBefore + 3; }));

    ::kill(pid_t(ctl.processId()), SIGINT);
    QVERIFY(ctl.waitForFinished(5000));
    err += ctl.readAllStandardError();
    QCOMPARE(ctl.exitStatus(), QProcess::NormalExit);
    // A log with a gap did not fully succeed: the first failure's status, the port's.
    QCOMPARE(ctl.exitCode(), 3);
    QVERIFY2(QString::fromUtf8(err).contains(QStringLiteral("串口断开 1 次")), err.constData());

    // Readings, the gap, readings: each row after the one before, none far from its interval.
    const QStringList rows = CsvRows(csv);
    QCOMPARE(rows.first(), QStringLiteral("time,temp1,temp2,status"));
    QStringList order;
    QDateTime last;
    for (int i = 1; i < rows.size(); ++i) {
        const QString status = rows.at(i).section(QLatin1Char(','), -1);
        if (order.isEmpty() || order.last() != status)
            order << status;
        const QDateTime when
            = QDateTime::fromString(rows.at(i).section(QLatin1Char(','), 0, 0), Qt::ISODateWithMs);
        QVERIFY2(when.isValid(), qPrintable(rows.at(i)));
        if (last.isValid()) {
            QVERIFY2(when > last, qPrintable(rows.at(i)));
            // A loaded machine may be late, but no interval is skipped.
            QVERIFY2(last.msecsTo(when) < 400, qPrintable(rows.at(i)));
        }
        last = when;
    }
    QCOMPARE(order, QStringList({ "ok", "port_lost", "ok" }));
}

// Writes beyond the process's file size limit fail as a full disk does, in the middle of a row:
// the file keeps whole rows, the reason is said, the log ends failed with its summary.
void TestCtlRide::fileSizeLimitKeepsWholeRows()
{
    SimProcess sim({});
    QVERIFY2(sim.waitReady(), qPrintable(sim.lastErrors()));
    const QString csv = m_dir.filePath(QStringLiteral("limited.csv"));
    QProcess ctl;
    ctl.setChildProcessModifier([] {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit
        {
        };
        ::getrlimit(RLIMIT_FSIZE, &limit);
        // The header and three rows and a half.
        limit.rlim_cur = 24 + 3 * 42 + 20;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    ctl.start(SimProcess::binary(QStringLiteral("kx20ctl")),
              { "--settings", m_dir.filePath("kx20.ini"), "--port", sim.link(), "--timeout",
                "100ms", "log", "--interval", "0.15", "--count", "6", "--csv", csv });
    QVERIFY(ctl.waitForFinished(20000));
    const QString err = QString::fromUtf8(ctl.readAllStandardError());
    QCOMPARE(ctl.exitCode(), 1);
    QVERIFY2(err.contains(QStringLiteral("文件超过允许的大小")), qPrintable(err));
    QVERIFY2(!err.contains(QStringLiteral("Unknown error")), qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("记录结束: 共 6 次")), qPrintable(err));
    QFile f(csv);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QVERIFY(bytes.endsWith('\n'));
    QCOMPARE(bytes.count('\n'), 4);
}

void TestCtlRide::nameThatIsNotUtf8IsRefused()
{
    // The bytes go through the shell: QProcess would pass the arguments as text.
    QProcess ctl;
    ctl.setWorkingDirectory(m_dir.path());
    ctl.start(QStringLiteral("/bin/sh"),
              { "-c",
                "exec \"$0\" --settings kx20.ini --port /dev/null-port log --interval 1 --csv "
                "\"$(printf 'log\\377.csv')\"",
                SimProcess::binary(QStringLiteral("kx20ctl")) });
    QVERIFY(ctl.waitForFinished(10000));
    const QString err = QString::fromUtf8(ctl.readAllStandardError());
    QCOMPARE(ctl.exitCode(), 1);
    QVERIFY2(err.contains(QStringLiteral("记录文件 log\\xff.csv 的名称含有不是 UTF-8 的字节")),
             qPrintable(err));
    // No file under any name.
    QCOMPARE(QDir(m_dir.path()).entryList({ "log*" }, QDir::Files), QStringList());
}

QTEST_GUILESS_MAIN(TestCtlRide)
#include "tst_ctl_ride.moc"
