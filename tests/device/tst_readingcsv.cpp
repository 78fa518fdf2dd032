// The readings file both programs write: rows as a spreadsheet reads them, and a file that is
// continued only when it is the same kind of log.
#include "ReadingCsv.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <optional>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#endif

using OptTenths = std::optional<qint16>;
Q_DECLARE_METATYPE(OptTenths)

class tst_ReadingCsv : public QObject
{
    Q_OBJECT

private slots:
    void rows_data();
    void rows();
    void stationRowsNameEveryStation();
    void continuesOnlyItsOwnKind_data();
    void continuesOnlyItsOwnKind();
    void writeFailureKeepsRowsWhole_data();
    void writeFailureKeepsRowsWhole();
    void fileSizeLimitTakesTheRowBack();
    void headOfALargeFileIsBounded();
};

namespace {
// The disk as a test has it: bytes taken before the write fails, then the failure's errno; an
// EINTR first when asked (Ctrl-C in the middle of a row).
struct FakeDisk
{
    qint64 room = 0;
    int error = 0;
    bool interruptOnce = false;
} disk;

qint64 FakeWrite(int fd, const char *data, qint64 size)
{
    if (disk.interruptOnce) {
        disk.interruptOnce = false;
        errno = EINTR;
        return -1;
    }
    if (disk.room <= 0) {
        errno = disk.error;
        return -1;
    }
    const qint64 n = qMin(size, disk.room);
    disk.room -= n;
#ifdef Q_OS_UNIX
    return ::write(fd, data, size_t(n));
#else
    Q_UNUSED(fd);
    Q_UNUSED(data);
    return n;
#endif
}

QByteArray Contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// 100 MB without a line break, made as it is read, counting what was read.
class EndlessLine final : public QIODevice
{
public:
    qint64 served = 0;
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = qMin<qint64>(maxSize, 100'000'000 - served);
        std::fill(data, data + n, 'x');
        served += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }
};
} // namespace

void tst_ReadingCsv::rows_data()
{
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<OptTenths>("t1");
    QTest::addColumn<OptTenths>("t2");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("station");
    QTest::addColumn<QString>("row");

    const QDateTime east(QDate(2026, 12, 14), QTime(1, 2, 3, 45), QTimeZone(3600));
    const QDateTime west(QDate(2026, 7, 1), QTime(23, 59, 59, 999), QTimeZone(-4 * 3600));
    QTest::newRow("both channels") << east << OptTenths(235) << OptTenths(-5) << "ok" << 0
                                   << "2026-12-14T01:02:03.045+01:00,23.5,-0.5,ok\n";
    QTest::newRow("zero keeps its tenth") << east << OptTenths(0) << OptTenths(100) << "ok" << 0
                                          << "2026-12-14T01:02:03.045+01:00,0.0,10.0,ok\n";
    // A missing value is an empty cell: a 0 would be read as a real temperature.
    QTest::newRow("sensor fault on CH2")
        << east << OptTenths(215) << OptTenths() << "sensor_error" << 0
        << "2026-12-14T01:02:03.045+01:00,21.5,,sensor_error\n";
    QTest::newRow("no answer") << west << OptTenths() << OptTenths() << "no_answer" << 0
                               << "2026-07-01T23:59:59.999-04:00,,,no_answer\n";
    QTest::newRow("station column") << east << OptTenths(-2000) << OptTenths(8500) << "ok" << 7
                                    << "2026-12-14T01:02:03.045+01:00,7,-200.0,850.0,ok\n";
}

void tst_ReadingCsv::rows()
{
    QFETCH(QDateTime, when);
    QFETCH(OptTenths, t1);
    QFETCH(OptTenths, t2);
    QFETCH(QString, status);
    QFETCH(int, station);
    QFETCH(QString, row);
    QCOMPARE(ReadingCsv::Row(when, t1, t2, status, station), row);
    // Every row has as many cells as its header names.
    const QString header = station ? ReadingCsv::StationsHeader() : ReadingCsv::Header();
    QCOMPARE(row.trimmed().split(QLatin1Char(',')).size(), header.split(QLatin1Char(',')).size());
}

// The trend window's rows name the station whatever it is: 0 (whichever module answers) too.
void tst_ReadingCsv::stationRowsNameEveryStation()
{
    const QDateTime when(QDate(2026, 12, 14), QTime(1, 2, 3, 45), QTimeZone(3600));
    QCOMPARE(ReadingCsv::StationRow(when, 0, 235, std::nullopt, ReadingCsv::StatusSensorError()),
             QStringLiteral("2026-12-14T01:02:03.045+01:00,0,23.5,,sensor_error\n"));
    QCOMPARE(
        ReadingCsv::StationRow(when, 255, std::nullopt, std::nullopt, ReadingCsv::StatusNoAnswer()),
        QStringLiteral("2026-12-14T01:02:03.045+01:00,255,,,no_answer\n"));
    QCOMPARE(ReadingCsv::StationRow(when, 7, 1, 2, ReadingCsv::StatusOk()),
             ReadingCsv::Row(when, 1, 2, ReadingCsv::StatusOk(), 7));
}

void tst_ReadingCsv::continuesOnlyItsOwnKind_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QByteArray>("after");

    const QByteArray row = "2026-12-14T01:02:03.045+01:00,23.5,21.0,ok\n";
    QTest::newRow("new file gets the header")
        << QByteArray() << true << QByteArray("time,temp1,temp2,status\n") + row;
    QTest::newRow("same kind is continued") << QByteArray("time,temp1,temp2,status\nA\n") << true
                                            << QByteArray("time,temp1,temp2,status\nA\n") + row;
    QTest::newRow("a row cut off gets a line end first")
        << QByteArray("time,temp1,temp2,status\nA,2") << true
        << QByteArray("time,temp1,temp2,status\nA,2\n") + row;
    const QByteArray stations = "time,address,temp1,temp2,status\n";
    QTest::newRow("several-module log untouched") << stations << false << stations;
    QTest::newRow("another file untouched")
        << QByteArray("name,value\n") << false << QByteArray("name,value\n");
}

void tst_ReadingCsv::continuesOnlyItsOwnKind()
{
    QFETCH(QByteArray, before);
    QFETCH(bool, taken);
    QFETCH(QByteArray, after);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.csv"));
    if (!before.isEmpty()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    ReadingCsv::Appender log(path, ReadingCsv::Header());
    const std::optional<QString> refused = log.open();
    QCOMPARE(!refused.has_value(), taken);
    QCOMPARE(log.active(), taken);
    if (refused)
        QVERIFY2(refused->contains(path), qPrintable(*refused));
    const QDateTime when(QDate(2026, 12, 14), QTime(1, 2, 3, 45), QTimeZone(3600));
    QCOMPARE(log.append(ReadingCsv::Row(when, 235, 210, ReadingCsv::StatusOk())), taken);

    QFile f(path);
    // Text mode: on Windows the rows end in CR LF, as a spreadsheet there expects.
    QVERIFY(f.open(QIODevice::ReadOnly | QIODevice::Text));
    QCOMPARE(f.readAll(), after);
}

// A write that fails (the disk full in the middle of a row, any other error) leaves the rows
// before it as they were and no part of the row; the reason is the system's, in words.
void tst_ReadingCsv::writeFailureKeepsRowsWhole_data()
{
    QTest::addColumn<qint64>("room");
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("interrupt");
    QTest::addColumn<QString>("reason"); // empty: the row is written

    QTest::newRow("disk full in the middle of a row") << qint64(7) << ENOSPC << false << "磁盘已满";
    QTest::newRow("disk full at the row") << qint64(0) << ENOSPC << false << "磁盘已满";
#ifdef EDQUOT
    QTest::newRow("quota") << qint64(3) << EDQUOT << false << "超出磁盘配额";
#endif
    QTest::newRow("device error") << qint64(0) << EIO << false << "读写设备出错";
    QTest::newRow("Ctrl-C in the write") << qint64(1000) << 0 << true << QString();
}

void tst_ReadingCsv::writeFailureKeepsRowsWhole()
{
    QFETCH(qint64, room);
    QFETCH(int, error);
    QFETCH(bool, interrupt);
    QFETCH(QString, reason);
#ifndef Q_OS_UNIX
    QSKIP("the write seam is the Unix write(2)");
#endif

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.csv"));
    ReadingCsv::Appender log(path, ReadingCsv::Header());
    QVERIFY(!log.open());
    const QDateTime when(QDate(2026, 12, 14), QTime(1, 2, 3, 45), QTimeZone(3600));
    const QString row = ReadingCsv::Row(when, 235, 210, ReadingCsv::StatusOk());
    QVERIFY(log.append(row));
    const QByteArray before = Contents(path);

    disk = FakeDisk{ room, error, interrupt };
    log.setWriteCall(FakeWrite);
    const bool written = log.append(row);
    QCOMPARE(written, reason.isEmpty());
    if (written) {
        QCOMPARE(Contents(path), before + row.toUtf8());
        return;
    }
    QCOMPARE(Contents(path), before);
    QVERIFY2(log.lost().contains(reason), qPrintable(log.lost()));
    QVERIFY2(!log.lost().contains(QLatin1String("Unknown error")), qPrintable(log.lost()));
    QVERIFY(!log.active());
}

// The same with a real limit the system enforces (RLIMIT_FSIZE): the write is cut short by the
// kernel, the part written is taken back.
void tst_ReadingCsv::fileSizeLimitTakesTheRowBack()
{
#ifndef Q_OS_UNIX
    QSKIP("a file size limit of the process is a Unix feature");
#else
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.csv"));
    ReadingCsv::Appender log(path, ReadingCsv::Header());
    QVERIFY(!log.open());
    const QDateTime when(QDate(2026, 12, 14), QTime(1, 2, 3, 45), QTimeZone(3600));
    const QString row = ReadingCsv::Row(when, 235, 210, ReadingCsv::StatusOk());
    const QByteArray before = Contents(path);

    struct rlimit old
    {
    };
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = rlim_t(before.size() + 10);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = log.append(row);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);

    QVERIFY(!written);
    QCOMPARE(Contents(path), before);
    QVERIFY2(log.lost().contains(QStringLiteral("文件超过允许的大小")), qPrintable(log.lost()));
#endif
}

// A file that starts with no line break is told from a log by its first HeadLimit bytes: 100 MB of
// it is neither read nor kept.
void tst_ReadingCsv::headOfALargeFileIsBounded()
{
    EndlessLine endless;
    QVERIFY(endless.open(QIODevice::ReadOnly));
    const QByteArray head = ReadingCsv::FirstLine(endless);
    QCOMPARE(head.size(), ReadingCsv::HeadLimit - 1);
    // QIODevice reads ahead in blocks of its own; far from the whole.
    QVERIFY2(endless.served <= 64 * 1024, qPrintable(QString::number(endless.served)));

    // The same file on disk (sparse: it takes no room) is refused, untouched.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.csv"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(100'000'000));
    }
    ReadingCsv::Appender log(path, ReadingCsv::Header());
    const auto refused = log.open();
    QVERIFY(refused);
    QVERIFY2(refused->contains(QStringLiteral("不是 kx20ctl 的记录文件")), qPrintable(*refused));
    QCOMPARE(QFileInfo(path).size(), qint64(100'000'000));
}

QTEST_GUILESS_MAIN(tst_ReadingCsv)
#include "tst_readingcsv.moc"
