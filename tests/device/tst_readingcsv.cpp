// The readings file both programs write: rows as a spreadsheet reads them, and a file that is
// continued only when it is the same kind of log.
#include "ReadingCsv.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <optional>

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
};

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

QTEST_GUILESS_MAIN(tst_ReadingCsv)
#include "tst_readingcsv.moc"
