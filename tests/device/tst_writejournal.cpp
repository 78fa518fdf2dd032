// The journal of writes: any value comes back as it went in on its one line, lines already there
// are never changed, a line cut off by a crash does not take the next entry with it, a journal
// that cannot be written says so once, and the items a request writes are named as kx20ctl's set
// names them.
#include "Kx20Protocol.h"
#include "ModFrame.h"
#include "WriteJournal.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using Kx20::JournalEntry;
using Kx20::WriteJournal;

namespace {

// Builds one fixed entry in which only item and written vary, so a test can compare a whole entry
// read back against a fresh call with ==; the time carries milliseconds and a +01:00 offset, both
// of which have to survive the round trip for that comparison to hold.
JournalEntry Entry(const QString &item = QStringLiteral("offset1"),
                   const QString &written = QStringLiteral("0.5"))
{
    JournalEntry e;
    e.time = QDateTime(QDate(2026, 12, 14), QTime(16, 20, 38, 123), QTimeZone(3600));
    e.program = QStringLiteral("kx20ctl");
    e.port = QStringLiteral("COM3");
    e.station = 7;
    e.randomId = QStringLiteral("4660");
    e.item = item;
    e.before = QStringLiteral("-1.5");
    e.written = written;
    e.result = QStringLiteral("ok");
    return e;
}

// A file that cannot be opened reads as an empty array, so a missing file and an empty one look
// the same here.
QByteArray ReadBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// WriteOnly truncates, so the file holds exactly these bytes; a failed QVERIFY inside this helper
// returns only from the helper, not from the calling test.
void WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

class tst_WriteJournal : public QObject
{
    Q_OBJECT

private slots:
    void hostileValuesComeBack_data();
    void hostileValuesComeBack();
    void existingLinesAreNeverChanged();
    void cutOffLineDoesNotEatTheNext();
    void damagedLinesAreCountedNotTaken();
    void folderIsMade();
    void unwritableIsSaidOnce();
    void writtenItems_data();
    void writtenItems();
    void resultOfAReply_data();
    void resultOfAReply();
};

// Each row is a value that would split or break a line-based, quoted record if it were written out
// raw.
void tst_WriteJournal::hostileValuesComeBack_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("comma and quotes") << QStringLiteral("a,\"b\",'c'");
    QTest::newRow("line breaks") << QStringLiteral("one\ntwo\r\nthree\rfour");
    QTest::newRow("a whole line's worth") << QStringLiteral("\"}\n{\"item\":\"x\"}\n");
    QTest::newRow("control characters and NUL")
        << QString(QChar(u'\0')) + QString::fromUtf16(u"\u0001\t\u001b[31m");
    QTest::newRow("backslashes") << QStringLiteral("C:\\x\\\"\\n");
    // U+2028, U+2029 and U+0085 end lines for some readers; the byte check below only looks for LF
    // and CR, but the value must still read back unchanged.
    QTest::newRow("line and paragraph separators") << QString::fromUtf16(u"a\u2028b\u2029c\u0085");
    QTest::newRow("Chinese and beyond the BMP") << QString::fromUtf16(u"通道1偏移值 \U0001F321");
    QTest::newRow("empty") << QString();
    QTest::newRow("long") << QString(5000, QLatin1Char('x'));
}

// Every field, whatever it holds, is one line and reads back as it was.
void tst_WriteJournal::hostileValuesComeBack()
{
    QFETCH(QString, value);
    JournalEntry e = Entry();
    // The chained assignment puts the same value into every string field, while time and station
    // keep the values from Entry().
    e.program = e.port = e.randomId = e.item = e.before = e.written = e.result = value;
    const QByteArray line = WriteJournal::Line(e);
    // Whatever escaping Line uses, no raw CR or LF may reach the bytes, so one entry stays one
    // line.
    QVERIFY(!line.contains('\n') && !line.contains('\r'));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.jsonl"));
    WriteJournal journal(path);
    // Plain entries on both sides show the odd one neither swallows a neighbour nor splits into
    // extra lines: three entries and no unreadable line.
    QVERIFY(journal.Append(Entry()));
    QVERIFY(journal.Append(e));
    QVERIFY(journal.Append(Entry()));
    const Kx20::JournalRead read = WriteJournal::Read(path);
    QCOMPARE(read.unreadable, 0);
    QCOMPARE(read.entries.size(), 3);
    QCOMPARE(read.entries.at(1).port, value);
    QCOMPARE(read.entries.at(1).written, value);
    // == compares every field, so all seven overwritten fields are checked, not only port and
    // written.
    QVERIFY(read.entries.at(1) == e);
    QVERIFY(read.entries.at(2) == Entry());
}

// Appending adds bytes after those there and touches none of them, even a file that is not a
// journal's.
void tst_WriteJournal::existingLinesAreNeverChanged()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.jsonl"));
    // Two lines before any append: a comment line that is not JSON, and one real entry.
    const QByteArray before
        = "# kept as it is\n" + WriteJournal::Line(Entry("baud", "19200")) + '\n';
    WriteBytes(path, before);
    WriteJournal journal(path);
    for (int i = 0; i < 3; ++i) {
        QVERIFY(journal.Append(Entry("offset2", QString::number(i))));
        const QByteArray now = ReadBytes(path);
        QVERIFY(now.startsWith(before));
        QVERIFY(now.endsWith('\n'));
        // After the i-th append, counting from 0, there are the 2 original line breaks plus i + 1
        // new ones; for example, i = 2 gives 5.
        QCOMPARE(now.count('\n'), 2 + i + 1);
    }
    const Kx20::JournalRead read = WriteJournal::Read(path);
    // Only the comment line is unreadable; the entries are baud plus the three appended, the last
    // of which wrote "2".
    QCOMPARE(read.unreadable, 1);
    QCOMPARE(read.entries.size(), 4);
    QCOMPARE(read.entries.first().item, QStringLiteral("baud"));
    QCOMPARE(read.entries.last().written, QStringLiteral("2"));
}

// A program that ended in the middle of a line leaves no line break: the next entry starts on a
// line of its own, and only the cut-off one is lost.
void tst_WriteJournal::cutOffLineDoesNotEatTheNext()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.jsonl"));
    const QByteArray whole = WriteJournal::Line(Entry("baud", "19200")) + '\n';
    // left(40) cuts the line partway through and leaves no line break, as a crash mid-write would.
    const QByteArray cut = WriteJournal::Line(Entry("parity", "odd")).left(40);
    WriteBytes(path, whole + cut);
    WriteJournal journal(path);
    QVERIFY(journal.Append(Entry("sensor", "pt1000")));
    // Append puts a line break after the cut bytes before its own line, so the cut piece ends up
    // alone on its line.
    QVERIFY(ReadBytes(path).startsWith(whole + cut + '\n'));
    const Kx20::JournalRead read = WriteJournal::Read(path);
    // The cut piece is the one line lost; the entries before and after it both read.
    QCOMPARE(read.unreadable, 1);
    QCOMPARE(read.entries.size(), 2);
    QCOMPARE(read.entries.at(0).item, QStringLiteral("baud"));
    QCOMPARE(read.entries.at(1).item, QStringLiteral("sensor"));
    QCOMPARE(read.entries.at(1).written, QStringLiteral("pt1000"));
}

// Lines that are JSON but no entry (no time, no item, a station that is no number) are counted.
void tst_WriteJournal::damagedLinesAreCountedNotTaken()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.jsonl"));
    // The lines are a bad time, a missing item, a station given as a string, a JSON array, invalid
    // UTF-8 bytes and an empty line, followed by one good entry that must still be taken.
    WriteBytes(path,
               "{\"time\":\"yesterday\",\"item\":\"baud\",\"station\":1}\n"
               "{\"time\":\"2026-12-14T16:20:38.123+01:00\",\"station\":1}\n"
               "{\"time\":\"2026-12-14T16:20:38.123+01:00\",\"item\":\"baud\",\"station\":\"1\"}\n"
               "[1,2]\n\xff\xfe\n\n"
                   + WriteJournal::Line(Entry()) + "\n");
    const Kx20::JournalRead read = WriteJournal::Read(path);
    QCOMPARE(read.unreadable, 5);
    QCOMPARE(read.entries.size(), 1);
    QVERIFY(read.entries.first() == Entry());
    // A journal not there yet is empty, not an error.
    const Kx20::JournalRead none = WriteJournal::Read(dir.filePath(QStringLiteral("none.jsonl")));
    QVERIFY(none.entries.isEmpty() && none.error.isEmpty());
}

void tst_WriteJournal::folderIsMade()
{
    QTemporaryDir dir;
    // Three levels of folders are missing, and Append has to make them all.
    const QString path = dir.filePath(QStringLiteral("a/b/kx20tool/journal.jsonl"));
    WriteJournal journal(path);
    QVERIFY(journal.Append(Entry()));
    QCOMPARE(WriteJournal::Read(path).entries.size(), 1);
    // Nothing failed, so there is no reason waiting to be taken.
    QVERIFY(journal.TakeFirstFailure().isEmpty());
}

// The path is a folder, or the folder cannot be made: every Append says false, the reason is
// handed over once, and a journal that works again takes entries again.
void tst_WriteJournal::unwritableIsSaidOnce()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.jsonl"));
    // A directory sits at the journal's own path, so it cannot be opened as a file.
    QVERIFY(QDir().mkpath(path));
    WriteJournal journal(path);
    QVERIFY(!journal.Append(Entry()));
    QVERIFY(journal.Failed());
    const QString why = journal.TakeFirstFailure();
    QVERIFY2(why.contains(QStringLiteral("文件夹")), qPrintable(why));
    // The journal still refuses the entry, but its reason has already been handed over, so none
    // comes back this time.
    QVERIFY(!journal.Append(Entry()));
    QVERIFY(journal.TakeFirstFailure().isEmpty());

    // A plain file stands where a parent folder would have to be, so the folder cannot be made.
    WriteBytes(dir.filePath(QStringLiteral("file")), "x");
    WriteJournal underFile(dir.filePath(QStringLiteral("file/journal.jsonl")));
    QVERIFY(!underFile.Append(Entry()));
    QVERIFY(!underFile.TakeFirstFailure().isEmpty());

    // Once the directory is gone, the same journal object writes again: the failed state does not
    // stick.
    QVERIFY(QDir(path).removeRecursively());
    QVERIFY(journal.Append(Entry()));
    QCOMPARE(WriteJournal::Read(path).entries.size(), 1);
}

void tst_WriteJournal::writtenItems_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QStringList>("items"); // item=written
    // Decodes the hex and appends the CRC, so each row only spells out station, function and data.
    const auto frame = [](const char *hex) {
        return ModFrame::WithCRC(QByteArray::fromHex(hex));
    };
    // Station 7, function 06, register 0x01F4, value 0xFFF1; read as a signed 16-bit number that
    // is -15 tenths, so -1.5.
    QTest::newRow("offset1 -1.5") << frame("070601F4FFF1") << QStringList{ "offset1=-1.5" };
    QTest::newRow("offset2 0") << frame("070601F50000") << QStringList{ "offset2=0.0" };
    // Function 0x10 from 0x01F4, two registers, 4 data bytes: 0x0005 gives 0.5 for offset1 and
    // 0x0064 = 100 gives 10.0 for offset2.
    QTest::newRow("both offsets") << frame("071001F400020400050064")
                                  << QStringList{ "offset1=0.5", "offset2=10.0" };
    QTest::newRow("address") << frame("010600010011") << QStringList{ "address=17" };
    QTest::newRow("baud 19200") << frame("010600030006") << QStringList{ "baud=19200" };
    // A code with no baud on the list is journalled as the raw number, 0x63 = 99.
    QTest::newRow("baud off the list") << frame("010600030063") << QStringList{ "baud=99" };
    QTest::newRow("parity odd") << frame("010600090001") << QStringList{ "parity=odd" };
    QTest::newRow("stop bits 1.5") << frame("010600080001") << QStringList{ "stop-bits=1.5" };
    QTest::newRow("sensor") << frame("010600DC0001") << QStringList{ "sensor=pt1000" };
    QTest::newRow("restart") << frame("0106002555AA") << QStringList{ "restart=0x55AA" };
    QTest::newRow("reset") << frame("01060109A55A") << QStringList{ "reset=0xA55A" };
    // A read (function 03) writes nothing, so it names no items.
    QTest::newRow("a read") << frame("010300280002") << QStringList{};
    // The last two bytes are 0000 instead of the CRC, so the frame is rejected as a whole.
    QTest::newRow("bad CRC") << QByteArray::fromHex("0106002555AA0000") << QStringList{};
    QTest::newRow("unknown register") << frame("010600770001") << QStringList{};
    // The byte count is 3 where two registers need 4, so no item is taken from the frame, not even
    // the first.
    QTest::newRow("byte count wrong") << frame("071001F400020300050064") << QStringList{};
}

void tst_WriteJournal::writtenItems()
{
    QFETCH(QByteArray, request);
    QFETCH(QStringList, items);
    QStringList got;
    // Items are joined as item=written in the order WrittenItems returns them, so the order is
    // compared too.
    for (const Kx20::WrittenItem &i : Kx20::WrittenItems(request))
        got << i.item + QLatin1Char('=') + i.written;
    QCOMPARE(got, items);
}

void tst_WriteJournal::resultOfAReply_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("result");
    const QByteArray write = ModFrame::WithCRC(QByteArray::fromHex("010600030006"));
    // A single-register write that succeeds is answered with an exact copy of the request.
    QTest::newRow("copy") << write << write << "ok";
    // 0x86 is function 06 with the high bit set, an exception reply; its code 02 shows up in the
    // result.
    QTest::newRow("exception") << write << ModFrame::WithCRC(QByteArray::fromHex("018602"))
                               << "exception:2";
    // The same register comes back with a different value, so the write is not confirmed.
    QTest::newRow("other value") << write << ModFrame::WithCRC(QByteArray::fromHex("010600030005"))
                                 << "unexpected_reply";
    const QByteArray both = ModFrame::WithCRC(QByteArray::fromHex("071001F400020400050064"));
    // A multi-register write is confirmed by echoing the start register and the count, 0x0002
    // here.
    QTest::newRow("both offsets") << both << ModFrame::WithCRC(QByteArray::fromHex("071001F40002"))
                                  << "ok";
    QTest::newRow("both offsets, other count")
        << both << ModFrame::WithCRC(QByteArray::fromHex("071001F40001")) << "unexpected_reply";
    // A reply from station 2 to a request sent to station 1 is not taken as the answer.
    QTest::newRow("other station")
        << write << ModFrame::WithCRC(QByteArray::fromHex("020600030006")) << "unexpected_reply";
    // Station 0: the module answers under its own address.
    QTest::newRow("station 0") << ModFrame::WithCRC(QByteArray::fromHex("000600030006"))
                               << ModFrame::WithCRC(QByteArray::fromHex("050600030006")) << "ok";
}

void tst_WriteJournal::resultOfAReply()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(QString, result);
    // The result string is worked out from the request and reply bytes alone.
    QCOMPARE(Kx20::JournalResultOf(request, reply), result);
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(tst_WriteJournal)
#include "tst_writejournal.moc"
