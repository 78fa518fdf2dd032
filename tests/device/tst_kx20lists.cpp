/*
 * Checks the module's list lookups: baud rate to register position and back, the usable-rate list
 * that leaves out the one unusable rate, the joined rate texts, and parsing of parity, stop-bit
 * and sensor-type names. Each `_data` slot fills a table whose rows the matching slot fetches and
 * checks. Out-of-range input is expected to yield an empty optional, which the slots turn into -1
 * or 0 with `value_or`.
 */
#include "Kx20Lists.h"

#include <QtTest>

#include <climits>

class TestKx20Lists : public QObject
{
    Q_OBJECT
private slots:
    void baudPosition_data();
    void baudPosition();
    void baudRate_data();
    void baudRate();
    void usableRates();
    void rateTexts();
    void names_data();
    void names();
};

void TestKx20Lists::baudPosition_data()
{
    QTest::addColumn<qlonglong>("rate");
    QTest::addColumn<int>("position"); // -1: not a rate of the module
    // A rate's index in this array is the register position expected for it, so the array order is
    // the register order: 9600 is position 5 and 43000 is position 8.
    const int rates[]
        = { 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 43000, 56000, 57600, 115200 };
    for (int i = 0; i < int(std::size(rates)); ++i)
        QTest::addRow("%d", rates[i]) << qlonglong(rates[i]) << i;
    // Rejected rates expect -1, the value `value_or(-1)` gives when `BaudPosition` returns no
    // position.
    QTest::newRow("0") << 0LL << -1;
    QTest::newRow("negative") << -9600LL << -1;
    QTest::newRow("between two rates") << 9601LL << -1;
    QTest::newRow("a PC rate the module lacks") << 14400LL << -1;
    QTest::newRow("above the list") << 230400LL << -1;
    // `LONG_MAX` is far above any rate in the list and must be refused, not reduced to a listed
    // rate.
    QTest::newRow("largest long") << qlonglong(LONG_MAX) << -1;
}

void TestKx20Lists::baudPosition()
{
    QFETCH(qlonglong, rate);
    QFETCH(int, position);
    // The column is `qlonglong` and is narrowed to `long` for the call.
    QCOMPARE(Kx20::BaudPosition(long(rate)).value_or(-1), position);
}

void TestKx20Lists::baudRate_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("rate"); // 0: no position of the register
    QTest::newRow("first") << 0 << 300;
    QTest::newRow("factory rate") << 5 << 9600;
    QTest::newRow("the unusable rate") << 8 << 43000;
    QTest::newRow("last") << 11 << 115200;
    // Positions 12, -1 and `INT_MAX` lie outside 0..11, so `BaudRate` gives no rate and
    // `value_or(0)` yields the column's 0.
    QTest::newRow("one beyond") << 12 << 0;
    QTest::newRow("negative") << -1 << 0;
    QTest::newRow("largest int") << INT_MAX << 0;
}

void TestKx20Lists::baudRate()
{
    QFETCH(int, position);
    QFETCH(int, rate);
    QCOMPARE(Kx20::BaudRate(position).value_or(0), rate);
    // Only real rates are checked both ways: 5 gives 9600, and 9600 must give 5 again.
    if (rate != 0)
        QCOMPARE(Kx20::BaudPosition(rate).value_or(-1), position);
}

void TestKx20Lists::usableRates()
{
    // Every rate of the register except the unusable one, in register order.
    QList<int> expected;
    // Expected list: `BaudRates` with 43000 dropped, keeping the register order, so any reordering
    // in `UsableBaudRates` fails the comparison.
    for (const int rate : Kx20::BaudRates) {
        if (rate != 43000)
            expected << rate;
    }
    const QList<int> usable(Kx20::UsableBaudRates.cbegin(), Kx20::UsableBaudRates.cend());
    QCOMPARE(usable, expected);
    QCOMPARE(Kx20::UnusableBaud, 43000);
    QVERIFY(!usable.contains(Kx20::UnusableBaud));
    QCOMPARE(Kx20::StandInBaud, 9600);
    QVERIFY(usable.contains(Kx20::StandInBaud));
    // `value()` throws if either lookup is empty, which fails the test rather than comparing a
    // default.
    QCOMPARE(Kx20::BaudRate(Kx20::BaudPosition(Kx20::FactoryBaud).value()).value(), 9600);
}

void TestKx20Lists::rateTexts()
{
    // `fromLatin1` reads the text up to its terminating NUL, so `UsableBaudRatesCsv` must end with
    // one.
    QCOMPARE(QString::fromLatin1(Kx20::UsableBaudRatesCsv.data()),
             QStringLiteral("300,600,1200,2400,4800,9600,19200,38400,56000,57600,115200"));
    // A PC port has no 43000 and no 56000.
    QCOMPARE(Kx20::RatesText(Kx20::PcBaudRates(), QStringLiteral(" ")),
             QStringLiteral("300 600 1200 2400 4800 9600 19200 38400 57600 115200"));
}

void TestKx20Lists::names_data()
{
    // list: p parity, s stop bits, t sensor type; position -1: not a name of the list.
    QTest::addColumn<char>("list");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("position");
    // Parity names are matched ignoring case and surrounding blanks ("ODD", " e "). A name outside
    // the list, such as "mark" or empty text, gives -1.
    QTest::newRow("none") << 'p' << "none" << Kx20::ParityNone;
    QTest::newRow("ODD") << 'p' << "ODD" << Kx20::ParityOdd;
    QTest::newRow("e, blanks") << 'p' << " e " << Kx20::ParityEven;
    QTest::newRow("mark") << 'p' << "mark" << -1;
    QTest::newRow("empty parity") << 'p' << "" << -1;
    QTest::newRow("1") << 's' << "1" << Kx20::StopOne;
    // "1" and "1.0" both give `StopOne`. A decimal comma, or a value with no stop-bit setting such
    // as 3, is refused.
    QTest::newRow("1.0") << 's' << "1.0" << Kx20::StopOne;
    QTest::newRow("1.5") << 's' << "1.5" << Kx20::StopOneAndHalf;
    QTest::newRow("2.0") << 's' << "2.0" << Kx20::StopTwo;
    QTest::newRow("1,5") << 's' << "1,5" << -1;
    QTest::newRow("3") << 's' << "3" << -1;
    QTest::newRow("PT100") << 't' << "PT100" << Kx20::SensorPt100;
    QTest::newRow("pt1000") << 't' << "pt1000" << Kx20::SensorPt1000;
    QTest::newRow("pt500") << 't' << "pt500" << -1;
}

void TestKx20Lists::names()
{
    QFETCH(char, list);
    QFETCH(QString, text);
    QFETCH(int, position);
    // The list column picks the parser: 'p' parity, 's' stop bits, any other char the sensor type.
    // All three functions must share one signature, or the conditional cannot yield a single
    // function pointer.
    const auto parse = list == 'p' ? Kx20::ParityFromText
        : list == 's'              ? Kx20::StopFromText
                                   : Kx20::SensorFromText;
    // The name function is chosen the same way, so parse and name always come from the same list.
    const auto name = list == 'p' ? Kx20::ParityName
        : list == 's'             ? Kx20::StopName
                                  : Kx20::SensorName;
    QCOMPARE(parse(text).value_or(-1), position);
    // Every position's name reads back as that position.
    if (position >= 0)
        QCOMPARE(parse(name(position)).value_or(-1), position);
}

QTEST_APPLESS_MAIN(TestKx20Lists)
#include "tst_kx20lists.moc"
