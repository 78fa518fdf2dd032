// The link's names for what the serial library and the technician use: port names and the mode
// word of a line.
#include "Global.h"
#include "LineTiming.h"
#include "PortName.h"
#include "Sio.h"

#include <QtTest>

class TestLinkNames : public QObject
{
    Q_OBJECT
private slots:
    void portNumber_data();
    void portNumber();
    void modeWord_data();
    void modeWord();
    void silence_data();
    void silence();
};

void TestLinkNames::portNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("number"); // 0: no port
    QTest::newRow("COM1") << "COM1" << 1;
    // Case is ignored and surrounding blanks are trimmed.
    QTest::newRow("lower case, blanks") << " com12 " << 12;
    QTest::newRow("leading zero") << "COM007" << 7;
    QTest::newRow("the last") << "COM100" << 100;
    // The accepted range is 1 to 100; 0 and 101 both give no port.
    QTest::newRow("beyond the last") << "COM101" << 0;
    QTest::newRow("zero") << "COM0" << 0;
    QTest::newRow("no number") << "COM" << 0;
    // More than three digits are refused, even when the value would be in range, while "COM007"
    // passes.
    QTest::newRow("four digits") << "COM0001" << 0;
    QTest::newRow("a path") << "/dev/ttyUSB0" << 0;
    QTest::newRow("sign") << "COM-1" << 0;
}

void TestLinkNames::portNumber()
{
    QFETCH(QString, text);
    QFETCH(int, number);
    QCOMPARE(PortName::NumberOf(text).value_or(0), number);
    // Each accepted number must survive PortName::Of followed by NumberOf unchanged, so a name the
    // code writes is one it can read back.
    if (number != 0)
        QCOMPARE(PortName::NumberOf(PortName::Of(number)).value_or(0), number);
}

void TestLinkNames::modeWord_data()
{
    QTest::addColumn<int>("parity");
    QTest::addColumn<bool>("twoStopBits");
    QTest::addColumn<int>("word");
    // Every word contains Bit8. Parity 0, 1 and 2 select none, odd and even, and the flag selects
    // Stop2 over Stop1.
    QTest::newRow("8N1") << 0 << false << (SioMode::Bit8 | SioMode::ParityNone | SioMode::Stop1);
    QTest::newRow("8O1") << 1 << false << (SioMode::Bit8 | SioMode::ParityOdd | SioMode::Stop1);
    QTest::newRow("8E2") << 2 << true << (SioMode::Bit8 | SioMode::ParityEven | SioMode::Stop2);
    // Parity codes outside 0 to 2 fall back to none rather than failing.
    QTest::newRow("unknown parity is none")
        << 7 << true << (SioMode::Bit8 | SioMode::ParityNone | SioMode::Stop2);
}

void TestLinkNames::modeWord()
{
    QFETCH(int, parity);
    QFETCH(bool, twoStopBits);
    QFETCH(int, word);
    QCOMPARE(Global::ModeWord(parity, twoStopBits), word);
}

void TestLinkNames::silence_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("bitsPerChar");
    QTest::addColumn<qlonglong>("us");
    // 3.5 characters rounded up to the microsecond.
    QTest::newRow("9600 8N1") << 9600 << 10 << 3646LL;
    // 3.5 characters of 12 bits at 300 baud is 42/300 s, exactly 140000 µs. At 9600 with 10 bits
    // it is 35/9600 s, about 3645.8 µs, rounded up to 3646.
    QTest::newRow("300 8E2, exact") << 300 << 12 << 140000LL;
    QTest::newRow("19200 8N1, still scaled") << 19200 << 10 << 1823LL;
    // From 38400 on, the value is fixed at 1750 µs whatever the bit count. 19200 is still
    // computed: 35/19200 s, about 1822.9 µs, gives 1823.
    QTest::newRow("38400: fixed") << 38400 << 10 << 1750LL;
    QTest::newRow("115200: fixed") << 115200 << 11 << 1750LL;
}

void TestLinkNames::silence()
{
    QFETCH(int, baud);
    QFETCH(int, bitsPerChar);
    QFETCH(qlonglong, us);
    QCOMPARE(ModbusLine::SilenceUs(baud, bitsPerChar), us);
}

QTEST_APPLESS_MAIN(TestLinkNames)
#include "tst_linknames.moc"
