// A block gathered as one whole and cut into the frames it holds and the bytes between them.
#include "ModFrame.h"
#include "ReplyScanner.h"

#include <QtTest>

namespace {
// Builds a complete frame from hex bytes and unwraps the result with value(), so the hex must be a
// valid frame body; the rows below show the two check bytes it appends, as 01 03 00 28 00 01
// becoming 01 03 00 28 00 01 04 02.
QByteArray Frame(const char *hex)
{
    return ModFrame::BuildFrame(QString::fromLatin1(hex)).value();
}

// The parts as one line: frames as their hex, other bytes as "noise(n)".
QString Describe(const QList<ReplyScanner::Part> &parts)
{
    QStringList out;
    // A part is printed by its bytes only when frame is set, so a piece that is no frame shows
    // just its length.
    for (const ReplyScanner::Part &p : parts)
        out << (p.frame ? ModFrame::GetHEXString(p.bytes)
                        : QStringLiteral("noise(%1)").arg(p.bytes.size()));
    return out.join(QStringLiteral(" | "));
}
} // namespace

class TestReplyScanner : public QObject
{
    Q_OBJECT
private slots:
    void splitCutsABlockIntoFramesAndNoise_data();
    void splitCutsABlockIntoFramesAndNoise();
    void showsEcho_data();
    void showsEcho();
};

void TestReplyScanner::splitCutsABlockIntoFramesAndNoise_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<QString>("parts");
    const QByteArray read = Frame("01 03 00 28 00 01");
    const QByteArray answer = Frame("01 03 02 00 EB");
    const QByteArray write = Frame("01 06 01 F4 00 05");
    // Four bytes that form no frame; every row holding them expects them as one noise(4) part.
    const QByteArray noise = QByteArray::fromHex("8EB4B1A7");
    QTest::newRow("01 03 02 00 EB: the answer alone") << read << answer << "01 03 02 00 EB F8 0B";
    QTest::newRow("noise, then the answer")
        << read << noise + answer << "noise(4) | 01 03 02 00 EB F8 0B";
    QTest::newRow("the answer, then noise")
        << read << answer + noise << "01 03 02 00 EB F8 0B | noise(4)";
    // The request's own copy ahead of the answer is cut out as a frame of its own, not merged into
    // noise.
    QTest::newRow("the echo, then the answer")
        << read << read + answer << "01 03 00 28 00 01 04 02 | 01 03 02 00 EB F8 0B";
    QTest::newRow("two answers run together") << read << answer + Frame("01 03 02 01 2C")
                                              << "01 03 02 00 EB F8 0B | 01 03 02 01 2C B8 09";
    // A write's answer repeats the request, so two copies in a row give two frames.
    QTest::newRow("a write's copy twice")
        << write << write + write << "01 06 01 F4 00 05 09 C7 | 01 06 01 F4 00 05 09 C7";
    QTest::newRow("noise only") << read << noise << "noise(4)";
    // Five bytes of the seven-byte answer lack its check bytes, so the whole piece stays noise.
    QTest::newRow("a cut answer") << read << answer.left(5) << "noise(5)";
}

void TestReplyScanner::splitCutsABlockIntoFramesAndNoise()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, block);
    QFETCH(QString, parts);
    const QList<ReplyScanner::Part> split = ReplyScanner::Split(request, block);
    QCOMPARE(Describe(split), parts);
    // Glueing the parts back must give the block again: Split may neither drop nor repeat a byte,
    // and noise keeps its place between frames.
    QByteArray joined;
    for (const ReplyScanner::Part &p : split)
        joined += p.bytes;
    QCOMPARE(joined, block);
}

void TestReplyScanner::showsEcho_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<bool>("echo");
    const QByteArray write = Frame("01 06 01 F4 00 05");
    QTest::newRow("a read's answer after its copy")
        << Frame("01 03 00 28 00 01") << Frame("01 03 02 00 EB") << true;
    // A second identical copy of a write gives false, as does a frame from station 2 after a
    // request to station 1.
    QTest::newRow("a second copy of a write") << write << write << false;
    QTest::newRow("another station's frame") << write << Frame("02 06 01 F4 00 05") << false;
    // After a request to station 0, a frame from another station still counts as showing the echo.
    QTest::newRow("any station after a copy to station 0")
        << Frame("00 03 00 28 00 01") << Frame("07 03 02 00 EB") << true;
}

void TestReplyScanner::showsEcho()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, after);
    QFETCH(bool, echo);
    QCOMPARE(ReplyScanner::ShowsEcho(request, after), echo);
}

QTEST_GUILESS_MAIN(TestReplyScanner)
#include "tst_replyscanner.moc"
