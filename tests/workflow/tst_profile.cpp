// The profile file: what it takes, what it refuses and where it says the fault is, and that what
// the programs write reads back the same. Backups never overwrite an earlier one.
#include "Kx20Items.h"
#include "Kx20Lists.h"
#include "Profile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace Kx20;

namespace {

// Lets the rows name items by plain string literals; the name goes to FindItem as a QLatin1String,
// so either spelling the table knows is found.
const Item *ItemOf(const char *name)
{
    return FindItem(QLatin1String(name));
}

QByteArray WithItems(const QByteArray &items, int version = 1)
{
    return QByteArray("{\n  \"format\": \"kx20-profile\",\n  \"version\": ")
        + QByteArray::number(version) + ",\n  \"items\": {\n" + items + "\n  }\n}\n";
}

} // namespace

// Each slot parses bytes with ParseProfile or a file with ReadProfile, then checks either the
// profile it gives or its refusal: the fault, the line, the item and the text built by
// RefusalText.
class TestProfile : public QObject
{
    Q_OBJECT

private slots:
    // takes and refuses are data-driven: each row their _data slot adds runs the slot once.
    void takes_data();
    void takes();
    void refuses_data();
    void refuses();
    void refusalSaysFileLineAndItem();
    void writtenProfileReadsBack();
    void readRefusesWhatIsNoFile();
    void backupNeverOverwrites();
};

// Each item by either of its names, with the values as read --json writes them.
void TestProfile::takes_data()
{
    // items is the text put inside "items", item the name looked up to read the value back, and
    // value the int the profile stores for it.
    QTest::addColumn<QByteArray>("items");
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("value");
    QTest::newRow("address") << QByteArray("\"address\": 247") << "address" << 247;
    // Baud is stored as its position in the rate list, not as the rate, so the expected value
    // comes from BaudPosition. The next row gives the rate as a string and must land on the same
    // kind of position.
    QTest::newRow("baud number") << QByteArray("\"baud\": 19200") << "baud" << *BaudPosition(19200);
    QTest::newRow("baud text") << QByteArray("\"baud\": \"115200\"") << "baud"
                               << *BaudPosition(115200);
    QTest::newRow("parity") << QByteArray("\"parity\": \"odd\"") << "parity" << ParityOdd;
    // The underscore spelling from read --json and the hyphen spelling from set are one item,
    // looked up here as "stop-bits".
    QTest::newRow("stop bits 1.5")
        << QByteArray("\"stop_bits\": 1.5") << "stop-bits" << StopOneAndHalf;
    QTest::newRow("stop-bits as set writes it")
        << QByteArray("\"stop-bits\": 2") << "stop-bits" << StopTwo;
    // Names are matched without regard to case: "PT1000" gives SensorPt1000.
    QTest::newRow("sensor any case")
        << QByteArray("\"sensor\": \"PT1000\"") << "sensor" << SensorPt1000;
    // Offsets are kept in tenths: -12.8 becomes -128, 12.7 becomes 127, and a whole 3 becomes 30.
    // These two rows are the ends of the range that refuses_data pushes one tenth past.
    QTest::newRow("offset lowest") << QByteArray("\"offset1\": -12.8") << "offset1" << -128;
    QTest::newRow("offset highest") << QByteArray("\"offset2\": 12.7") << "offset2" << 127;
    QTest::newRow("offset whole") << QByteArray("\"offset2\": 3") << "offset2" << 30;
}

void TestProfile::takes()
{
    QFETCH(QByteArray, items);
    QFETCH(QString, item);
    QFETCH(int, value);
    // The file name only shows in the refusal text; a parse of bytes needs no file.
    const ProfileParse p = ParseProfile(WithItems(items), QStringLiteral("p.json"));
    QVERIFY2(p.profile, qPrintable(RefusalText(p.refusal)));
    // The profile holds only the items the file names, so each row gives exactly one.
    QCOMPARE(p.profile->items.size(), 1);
    QCOMPARE(p.profile->value(FindItem(item)), std::optional<int>(value));
}

// Every way a file can be wrong: the fault, the line it is said on (0: none) and the item.
void TestProfile::refuses_data()
{
    // The fault travels as an int and is compared as one.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("item");
    // An empty item, the default, tells refuses() not to check the item for that row.
    const auto row = [](const char *name, const QByteArray &bytes, ProfileFault fault, int line,
                        const QString &item = QString()) {
        QTest::newRow(name) << bytes << int(fault) << line << item;
    };
    // Items start on line 5 of WithItems.
    row("newer version", WithItems("\"offset1\": 1", 2), ProfileFault::NewerVersion, 3);
    row("version 0", WithItems("\"offset1\": 1", 0), ProfileFault::BadVersion, 3);
    // With no version field there is no line to point at, so the line is 0.
    row("version missing", "{\"format\": \"kx20-profile\", \"items\": {\"offset1\": 1}}",
        ProfileFault::BadVersion, 0);
    row("other format", "{\"format\": \"modbus\", \"version\": 1, \"items\": {\"offset1\": 1}}",
        ProfileFault::WrongFormat, 1);
    row("truncated", WithItems("\"offset1\": 1").left(60), ProfileFault::Truncated, 5);
    row("empty file", "", ProfileFault::Truncated, 1);
    row("cut in a string", "{\"format\": \"kx20-pro", ProfileFault::Truncated, 1);
    row("malformed", WithItems("\"offset1\": 1,, \"offset2\": 2"), ProfileFault::Malformed, 5);
    row("not an object", "[1, 2]", ProfileFault::NotAnObject, 0);
    // A 0xFF byte inside a string makes the bytes invalid UTF-8; no line is given for this.
    row("not utf-8", "{\"format\": \"kx20-profile\xff\"}", ProfileFault::NotUtf8, 0);
    // An empty items object is refused at the line of "items" itself.
    row("no items", WithItems(""), ProfileFault::NoItems, 4);
    row("items not an object", "{\"format\": \"kx20-profile\", \"version\": 1,\n\"items\": [1]}",
        ProfileFault::NotAnObjectField, 2, "items");
    row("unknown field", "{\"format\": \"kx20-profile\", \"version\": 1,\n\"item\": {}}",
        ProfileFault::UnknownField, 2, "item");
    row("unknown item", WithItems("\"offset1\": 1,\n\"pressure\": 3"), ProfileFault::UnknownItem, 6,
        "pressure");
    // Readings and the random number are items, but not settings a profile may carry.
    row("a reading", WithItems("\"temp1\": 23.5"), ProfileFault::NotASetting, 5, "temp1");
    row("the random number", WithItems("\"id\": 4660"), ProfileFault::NotASetting, 5, "id");
    row("item twice", WithItems("\"baud\": 9600,\n\"baud\": 19200"), ProfileFault::Duplicate, 6,
        "baud");
    row("both spellings", WithItems("\"stop_bits\": 1,\n\"stop-bits\": 2"), ProfileFault::Duplicate,
        6, "stop-bits");
    row("address 0", WithItems("\"offset1\": 1,\n\n\"address\": 0"), ProfileFault::AddressZero, 7,
        "address");
    row("address 248", WithItems("\"address\": 248"), ProfileFault::OutOfRange, 5, "address");
    row("address 1.5", WithItems("\"address\": 1.5"), ProfileFault::OutOfRange, 5, "address");
    // A number given as a string is NotANumber for number items, while baud takes its rate as text
    // (takes_data).
    row("address as text", WithItems("\"address\": \"5\""), ProfileFault::NotANumber, 5, "address");
    // 14400 is not a rate in the list, while 43000 gets its own fault, RateNotOnPc.
    row("baud off the list", WithItems("\"baud\": 14400"), ProfileFault::NotInList, 5, "baud");
    row("baud off the PC", WithItems("\"baud\": 43000"), ProfileFault::RateNotOnPc, 5, "baud");
    row("parity off the list", WithItems("\"parity\": \"mark\""), ProfileFault::NotInList, 5,
        "parity");
    // List items other than baud want a name: a number for parity is NotAName.
    row("parity as a number", WithItems("\"parity\": 0"), ProfileFault::NotAName, 5, "parity");
    // The refusal names the item by the spelling the file used: "stop_bits" here, "stop-bits" in
    // the duplicate row.
    row("stop bits 3", WithItems("\"stop_bits\": 3"), ProfileFault::NotInList, 5, "stop_bits");
    row("sensor pt500", WithItems("\"sensor\": \"pt500\""), ProfileFault::NotInList, 5, "sensor");
    // Offsets run from -12.8 to 12.7 in steps of a tenth: 12.8 and -12.9 are out of range, and
    // 1.25 is no whole tenth.
    row("offset 12.8", WithItems("\"offset1\": 12.8"), ProfileFault::OutOfRange, 5, "offset1");
    row("offset -12.9", WithItems("\"offset2\": -12.9"), ProfileFault::OutOfRange, 5, "offset2");
    row("offset 1.25", WithItems("\"offset1\": 1.25"), ProfileFault::NotTenths, 5, "offset1");
    row("offset as text", WithItems("\"offset1\": \"1.5\""), ProfileFault::NotANumber, 5,
        "offset1");
    row("offset null", WithItems("\"offset1\": null"), ProfileFault::NotANumber, 5, "offset1");
    row("source id too large",
        "{\"format\": \"kx20-profile\", \"version\": 1, \"items\": {\"offset1\": 1},\n"
        "\"source\": {\n\"id\": 65536}}",
        ProfileFault::BadSource, 3, "id");
    // One byte over ProfileMaxBytes is refused as TooLarge with no line, although the content is
    // only spaces.
    row("too large", QByteArray(ProfileMaxBytes + 1, ' '), ProfileFault::TooLarge, 0);
}

void TestProfile::refuses()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, fault);
    QFETCH(int, line);
    QFETCH(QString, item);
    const ProfileParse p = ParseProfile(bytes, QStringLiteral("p.json"));
    QVERIFY(!p.profile);
    QCOMPARE(int(p.refusal.fault), fault);
    QCOMPARE(p.refusal.line, line);
    // Rows without an item leave it unchecked.
    if (!item.isEmpty())
        QCOMPARE(p.refusal.item, item);
    // Every refusal is said, with the file's name.
    QVERIFY(RefusalText(p.refusal).startsWith(QStringLiteral("配置文件 p.json")));
}

// The words the technician reads: the file, the line and the item with its value and choices.
void TestProfile::refusalSaysFileLineAndItem()
{
    ProfileParse p = ParseProfile(WithItems("\"offset1\": 1,\n\"baud\": 14400"),
                                  QStringLiteral("/tmp/golden.json"));
    QString text = RefusalText(p.refusal);
    QVERIFY2(text.startsWith(QStringLiteral("配置文件 /tmp/golden.json 第 6 行: 波特率的值 14400")),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("9600")) && !text.contains(QStringLiteral("43000")),
             qPrintable(text));
    // Address 0 and an unknown version have wordings of their own, which the text must carry.
    p = ParseProfile(WithItems("\"address\": 0"), QStringLiteral("a.json"));
    QVERIFY2(RefusalText(p.refusal).contains(QStringLiteral("站地址不能为 0")),
             qPrintable(RefusalText(p.refusal)));
    p = ParseProfile(WithItems("\"offset1\": 1", 7), QStringLiteral("a.json"));
    QVERIFY2(RefusalText(p.refusal).contains(QStringLiteral("版本 7")),
             qPrintable(RefusalText(p.refusal)));
}

// What the programs write is a profile they read back the same, items in the table's order; a
// file with a byte-order mark in front (Windows' editor) reads too.
void TestProfile::writtenProfileReadsBack()
{
    // The items are set in an order other than the table's. ProfileBytes must write them as
    // offset1, offset2, address, baud, parity, stop_bits, sensor, with four-space indents, offsets
    // in tenths with one decimal (-15 as -1.5, 0 as 0.0), and stop bits by its underscore
    // spelling.
    Profile p;
    p.set(ItemOf("sensor"), SensorPt1000);
    p.set(ItemOf("offset1"), -15);
    p.set(ItemOf("address"), 5);
    p.set(ItemOf("baud"), *BaudPosition(19200));
    p.set(ItemOf("stop-bits"), StopOneAndHalf);
    p.set(ItemOf("parity"), ParityEven);
    p.set(ItemOf("offset2"), 0);
    // The source fields come out after the items, in the order id, time, program, version.
    p.source = { quint16(4660), QStringLiteral("2026-12-13T08:00:00Z"), QStringLiteral("kx20ctl"),
                 QStringLiteral("1.0") };
    const QByteArray bytes = ProfileBytes(p);
    const QByteArray expected = "{\n"
                                "    \"format\": \"kx20-profile\",\n"
                                "    \"version\": 1,\n"
                                "    \"items\": {\n"
                                "        \"offset1\": -1.5,\n"
                                "        \"offset2\": 0.0,\n"
                                "        \"address\": 5,\n"
                                "        \"baud\": 19200,\n"
                                "        \"parity\": \"even\",\n"
                                "        \"stop_bits\": 1.5,\n"
                                "        \"sensor\": \"pt1000\"\n"
                                "    },\n"
                                "    \"source\": {\n"
                                "        \"id\": 4660,\n"
                                "        \"time\": \"2026-12-13T08:00:00Z\",\n"
                                "        \"program\": \"kx20ctl\",\n"
                                "        \"version\": \"1.0\"\n"
                                "    }\n"
                                "}\n";
    QCOMPARE(bytes, expected);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("golden.json"));
    QString error;
    // WriteProfile writes the file and ReadProfile reads it back; the items must return in the
    // same order with the same values.
    QVERIFY2(WriteProfile(path, p, &error), qPrintable(error));
    const ProfileParse back = ReadProfile(path);
    QVERIFY2(back.profile, qPrintable(RefusalText(back.refusal)));
    QCOMPARE(back.profile->items.size(), p.items.size());
    for (int i = 0; i < p.items.size(); ++i) {
        QCOMPARE(back.profile->items.at(i).item, p.items.at(i).item);
        QCOMPARE(back.profile->items.at(i).value, p.items.at(i).value);
    }
    QCOMPARE(back.profile->source.randomId, std::optional<quint16>(4660));
    QCOMPARE(back.profile->source.program, QStringLiteral("kx20ctl"));

    // A UTF-8 byte-order mark in front of the same bytes is taken.
    const ProfileParse bom = ParseProfile(QByteArray("\xEF\xBB\xBF") + bytes, path);
    QVERIFY(bom.profile);
}

// A folder, a FIFO or a missing file is said, not read.
void TestProfile::readRefusesWhatIsNoFile()
{
    QTemporaryDir dir;
    // The folder and a name that does not exist are always tried. On Unix a FIFO is tried too:
    // opening one to read would wait for a writer, so ReadProfile must refuse it as Unreadable.
    QStringList paths{ dir.path(), dir.filePath(QStringLiteral("missing.json")) };
#ifdef Q_OS_UNIX
    const QString fifo = dir.filePath(QStringLiteral("fifo.json"));
    // mkfifo answers 0 when the FIFO was made with read and write for the owner only.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    paths << fifo;
#endif
    for (const QString &path : paths) {
        const ProfileParse p = ReadProfile(path);
        QVERIFY(!p.profile);
        QCOMPARE(p.refusal.fault, ProfileFault::Unreadable);
        // Each refusal names the path it could not read.
        QVERIFY2(RefusalText(p.refusal).contains(path), qPrintable(RefusalText(p.refusal)));
    }
}

// Named by the random number and the time; a second backup in the same second is kept beside the
// first, and a folder that cannot be made is said.
void TestProfile::backupNeverOverwrites()
{
    // The folder "data/backups" does not exist yet, and WriteBackup must make it. The file is
    // named by the random number, then the UTC time to the second and a Z.
    QTemporaryDir dir;
    Profile p;
    p.set(ItemOf("offset1"), 10);
    p.source.randomId = 4660;
    const QDateTime when(QDate(2026, 12, 13), QTime(8, 0, 5), Qt::UTC);
    const QString folder = dir.filePath(QStringLiteral("data/backups"));
    QString first, second, error;
    QVERIFY2(WriteBackup(p, folder, when, &first, &error), qPrintable(error));
    QCOMPARE(first, folder + QStringLiteral("/4660-20261213T080005Z.json"));
    p.set(ItemOf("offset1"), 20);
    // Same profile number and same second: the second backup gets a "-2" suffix.
    QVERIFY2(WriteBackup(p, folder, when, &second, &error), qPrintable(error));
    QCOMPARE(second, folder + QStringLiteral("/4660-20261213T080005Z-2.json"));
    // Both files keep their own values, so the first was not overwritten.
    QCOMPARE(ReadProfile(first).profile->value(ItemOf("offset1")), std::optional<int>(10));
    QCOMPARE(ReadProfile(second).profile->value(ItemOf("offset1")), std::optional<int>(20));

    // A file where the folder should be.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    // A plain file named "file" stands where the folder "file/backups" would have to be made.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString path;
    // WriteBackup returns false, leaves the path empty and puts its "cannot back up" wording in
    // the error.
    QVERIFY(!WriteBackup(p, dir.filePath(QStringLiteral("file/backups")), when, &path, &error));
    QVERIFY(path.isEmpty());
    QVERIFY2(error.contains(QStringLiteral("无法备份")), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestProfile)
#include "tst_profile.moc"
