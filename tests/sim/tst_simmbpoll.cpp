// Interoperability: mbpoll, a Modbus master we did not write, reads and writes the simulator's
// registers over its pty. Agreement with the values on the simulator's command line shows that
// it speaks standard Modbus-RTU (framing, CRC, timing, exceptions), not just our own codec.
#include "SimProcess.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

namespace {
using Values = QList<int>;

// Runs the external mbpoll tool against a simulator started by SimProcess and checks what it
// prints against the values given on the simulator's command line. Mbpoll wraps one mbpoll call:
// run assembles the command from RTU mode, the line settings, fixed options and the caller's
// arguments, and returns stdout and stderr together. read turns that text into signed 16-bit
// values, and write passes values after "--". Each test starts its own simulator, waits until it
// is ready, then builds an Mbpoll from the simulator's link and line settings that match its
// options.
struct Mbpoll
{
    // Device path handed to mbpoll. read and write place it after the register options and before
    // any values.
    QString link;
    QStringList line; // address and line settings

    // Runs one mbpoll; register numbers are the ones on the wire (-0).
    bool run(const QStringList &args, QString *output) const
    {
        QProcess p;
        // The fixed options sit between the line settings and the caller's arguments, so every
        // call shares the same mode and register numbering.
        p.start(QStandardPaths::findExecutable(QStringLiteral("mbpoll")),
                QStringList{ "-m", "rtu" } + line + QStringList{ "-t", "4", "-0", "-1", "-o", "2" }
                    + args);
        // A hung mbpoll is killed after 15 s and counted as a failure. The second waitForFinished
        // reaps it, and output is left as it was.
        if (!p.waitForFinished(15000)) {
            p.kill();
            p.waitForFinished();
            return false;
        }
        *output = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
        // Both a normal exit and exit code 0 are needed. A crash or a nonzero code fails, but
        // output is filled either way.
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    // Signed 16-bit values of count registers from first.
    std::optional<Values> read(int first, int count, QString *output) const
    {
        // On failure, output still holds mbpoll's text so the test can print it.
        if (!run({ "-r", QString::number(first), "-c", QString::number(count), link }, output))
            return std::nullopt;
        // "[40]: \t235" or "[41]: \t65521 (-15)"
        static const QRegularExpression line(R"(^\[(\d+)\]:\s+(\d+)(?:\s+\((-?\d+)\))?\s*$)",
                                             QRegularExpression::MultilineOption);
        Values values;
        auto it = line.globalMatch(*output);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            // Register numbers must run on from first without gaps: with first 40 the lines must
            // be [40] and then [41]. A missing, repeated or reordered line rejects the whole read.
            if (m.captured(1).toInt() != first + values.size())
                return std::nullopt;
            // quint16 keeps the low 16 bits and qint16 reinterprets them, so 65521 becomes -15 and
            // 235 stays 235.
            values << int(qint16(quint16(m.captured(2).toUInt())));
        }
        // Too few lines also fail, e.g. count 2 with only [40] parsed.
        if (values.size() != count)
            return std::nullopt;
        return values;
    }

    // Values follow "--" after the link, so mbpoll takes them as data and not as options. Negative
    // values are passed as unsigned text.
    bool write(int first, const QStringList &values, QString *output) const
    {
        return run(QStringList{ "-r", QString::number(first), link, "--" } + values, output);
    }
};
} // namespace

// Each slot starts its own simulator, so no state carries from one test to the next.
class TestSimMbpoll : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void readsMatchTheCommandLine_data();
    void readsMatchTheCommandLine();
    void writesReadBack();
    void exceptionReachesMbpoll();
};

void TestSimMbpoll::initTestCase()
{
    // QSKIP in initTestCase skips every test of this class.
    if (QStandardPaths::findExecutable(QStringLiteral("mbpoll")).isEmpty())
        QSKIP("mbpoll is not installed (Debian package mbpoll)");
    // On failure, the message shows the path where the simulator binary was expected.
    QVERIFY2(QFileInfo(SimProcess::program()).isExecutable(), qPrintable(SimProcess::program()));
}

void TestSimMbpoll::readsMatchTheCommandLine_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QStringList>("line");
    QTest::addColumn<Values>("temps");
    QTest::addColumn<Values>("offsets");

    // Readings plus offsets, in tenths: 23.5 + 1.5 = 25.0, -1.5 - 12.8 = -14.3.
    QTest::newRow("9600 8N1, address 1, paced")
        << QStringList{ "--temp1",   "23.5", "--temp2",   "-1.5",
                        "--offset1", "1.5",  "--offset2", "-12.8" }
        << QStringList{ "-a", "1", "-b", "9600", "-P", "none", "-s", "1" } << Values{ 250, -143 }
        << Values{ 15, -128 };
    // Sensor 2 set to err reads -2048 whatever its offset, while the offset 3.3 still reads back
    // as 33 from the offset registers.
    QTest::newRow("19200 8O2, address 7, faulty sensor 2")
        << QStringList{ "--address", "7",           "--baud",    "19200",   "--parity",
                        "odd",       "--stop-bits", "2",         "--temp1", "-40.0",
                        "--temp2",   "err",         "--offset2", "3.3" }
        << QStringList{ "-a", "7", "-b", "19200", "-P", "odd", "-s", "2" } << Values{ -400, -2048 }
        << Values{ 0, 33 };
    // 850.0 becomes 8500 tenths, which still fits a signed 16-bit register.
    QTest::newRow("1200 8N1 without pacing")
        << QStringList{ "--baud", "1200", "--no-pacing", "--temp1", "850.0", "--temp2", "0" }
        << QStringList{ "-a", "1", "-b", "1200", "-P", "none" } << Values{ 8500, 0 }
        << Values{ 0, 0 };
}

void TestSimMbpoll::readsMatchTheCommandLine()
{
    QFETCH(QStringList, simArgs);
    QFETCH(QStringList, line);
    QFETCH(Values, temps);
    QFETCH(Values, offsets);
    // The simulator lives until the end of the function.
    SimProcess sim(simArgs);
    QVERIFY(sim.waitReady());
    const Mbpoll mbpoll{ sim.link(), line };
    QString out;
    // 0x0028 is 40 in decimal, so read expects lines [40] and [41]. These readings already include
    // the offsets.
    const auto t = mbpoll.read(0x0028, 2, &out);
    QVERIFY2(t, qPrintable(out));
    QCOMPARE(*t, temps);
    // 0x01F4 is 500, where the two offsets sit in tenths.
    const auto o = mbpoll.read(0x01F4, 2, &out);
    QVERIFY2(o, qPrintable(out));
    QCOMPARE(*o, offsets);
}

void TestSimMbpoll::writesReadBack()
{
    SimProcess sim({ "--temp1", "20.0", "--temp2", "30.0" });
    QVERIFY(sim.waitReady());
    const Mbpoll mbpoll{ sim.link(), { "-a", "1", "-b", "9600", "-P", "none" } };
    QString out;
    // Two values go out with function 16, one with function 06; -12.8 is 65408 unsigned.
    QVERIFY2(mbpoll.write(0x01F4, { "15", "65408" }, &out), qPrintable(out));
    auto o = mbpoll.read(0x01F4, 2, &out);
    QVERIFY2(o, qPrintable(out));
    // 65408 comes back as -128 through the signed fold in read.
    QCOMPARE(*o, (Values{ 15, -128 }));
    // A single value goes out with function 06 and changes only offset2 to 0.7.
    QVERIFY2(mbpoll.write(0x01F5, { "7" }, &out), qPrintable(out));
    const auto t = mbpoll.read(0x0028, 2, &out);
    QVERIFY2(t, qPrintable(out));
    // 215 = 200 + 15 and 307 = 300 + 7, so the readings reflect the offsets just written.
    QCOMPARE(*t, (Values{ 215, 307 }));
}

void TestSimMbpoll::exceptionReachesMbpoll()
{
    SimProcess sim({});
    QVERIFY(sim.waitReady());
    const Mbpoll mbpoll{ sim.link(), { "-a", "1", "-b", "9600", "-P", "none" } };
    QString out;
    // Register 0x0030 is not served. mbpoll exits nonzero, so read returns nullopt and out keeps
    // the exception text.
    QVERIFY(!mbpoll.read(0x0030, 1, &out));
    QVERIFY2(out.contains("Illegal data address"), qPrintable(out));
    // Register 3 refuses the value 12, and write fails with the illegal data value exception in
    // the output.
    QVERIFY(!mbpoll.write(0x0003, { "12" }, &out));
    QVERIFY2(out.contains("Illegal data value"), qPrintable(out));
}

QTEST_MAIN(TestSimMbpoll)
#include "tst_simmbpoll.moc"
