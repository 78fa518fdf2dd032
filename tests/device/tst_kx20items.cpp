// The module's item table: names and keys each once, every list name read back to its position,
// and every read's reply decoded into the reading under the items that read gives.
#include "Kx20Items.h"
#include "Kx20Registers.h"
#include "ModFrame.h"

#include <QtTest>

class TestKx20Items : public QObject
{
    Q_OBJECT
private slots:
    void namesAndKeysAreUnique();
    void listNamesRoundTrip_data();
    void listNamesRoundTrip();
    void readRepliesFillTheReading_data();
    void readRepliesFillTheReading();
    void sensorFaultIsNoTenths();
    void writableItemsInSetOrder();
};

void TestKx20Items::namesAndKeysAreUnique()
{
    QSet<QString> names;
    QSet<QString> keys;
    for (const Kx20::Item &item : Kx20::Items()) {
        const QString name = QLatin1String(item.name);
        QVERIFY2(!names.contains(name), item.name);
        QVERIFY2(!keys.contains(QLatin1String(item.key)), item.key);
        // read's names and the items' names are one vocabulary: "all" is read's own.
        QVERIFY(name != QLatin1String("all"));
        names << name;
        keys << QLatin1String(item.key);
        QCOMPARE(Kx20::FindItem(name), &item);
        QVERIFY(item.label && !item.label->isEmpty());
        QCOMPARE(item.kind == Kx20::ItemKind::List, item.list != nullptr);
        QCOMPARE(item.write.has_value(), item.setOrder > 0);
        QVERIFY(Kx20::ItemsReadAs(QLatin1String(item.readAs)).contains(&item));
        // One read's items come from one command.
        for (const Kx20::Item *other : Kx20::ItemsReadAs(QLatin1String(item.readAs)))
            QVERIFY(other->read == item.read);
    }
    QVERIFY(!Kx20::FindItem(QStringLiteral("colour")));
    const QStringList reads = Kx20::ReadNames();
    QCOMPARE(QSet<QString>(reads.cbegin(), reads.cend()).size(), reads.size());
}

void TestKx20Items::listNamesRoundTrip_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("position");
    for (const Kx20::Item &item : Kx20::Items()) {
        if (!item.list)
            continue;
        for (int p = 0; p < item.list->count; ++p)
            QTest::addRow("%s %d", item.name, p) << QString::fromLatin1(item.name) << p;
    }
}

void TestKx20Items::listNamesRoundTrip()
{
    QFETCH(QString, item);
    QFETCH(int, position);
    const Kx20::ItemList &list = *Kx20::FindItem(item)->list;
    const QString name = list.name(position);
    QVERIFY(!name.isEmpty());
    QVERIFY(!list.shown(position).isEmpty());
    QCOMPARE(list.parse(name), std::optional<int>(position));
    if (list.numeric) {
        bool ok = false;
        name.toDouble(&ok);
        QVERIFY2(ok, qPrintable(name));
    }
    // Nothing names a position beyond the list.
    QVERIFY(list.name(list.count).isEmpty());
}

// A reply to each of read's reads, every register holding 0x0102 (258, or list position 2 where
// the position takes the low byte): the reading has a value for each of its items, and only those.
void TestKx20Items::readRepliesFillTheReading_data()
{
    QTest::addColumn<QString>("readAs");
    for (const QString &name : Kx20::ReadNames())
        QTest::newRow(qPrintable(name)) << name;
}

void TestKx20Items::readRepliesFillTheReading()
{
    QFETCH(QString, readAs);
    const QList<const Kx20::Item *> items = Kx20::ItemsReadAs(readAs);
    QVERIFY(!items.isEmpty());
    const Kx20::Command read = items.first()->read;
    const QByteArray request = Kx20::RequestFrame(read, 1, {}, {});
    const int registers = quint8(request.at(4)) * 256 + quint8(request.at(5));
    QByteArray reply{ "\x01\x03" };
    reply.append(char(registers * 2));
    for (int r = 0; r < registers; ++r)
        reply.append("\x01\x02", 2);
    reply = ModFrame::WithCRC(reply);
    float last = 0;
    Kx20::Reading reading;
    reading.add(read, Kx20::DecodeReply(reply, Kx20::PendingCode(read), last, 0));
    QCOMPARE(reading.values().size(), items.size());
    for (int i = 0; i < items.size(); ++i) {
        const Kx20::ItemValue &v = reading.values().at(i);
        QCOMPARE(v.item, items.at(i));
        const bool lowByte = v.item->list && v.item->target != Kx20::Target::SensorPosition;
        QCOMPARE(v.value, lowByte ? 2 : 258);
        QVERIFY(!v.sensorFault);
    }
}

void TestKx20Items::sensorFaultIsNoTenths()
{
    const Kx20::Command read = Kx20::Command::ReadTempAll;
    QByteArray reply{ "\x01\x03\x04" };
    reply.append(char(quint16(Kx20::SensorErrorTenths) >> 8));
    reply.append(char(quint16(Kx20::SensorErrorTenths) & 0xFF));
    reply.append("\xFF\xF1", 2); // -1.5
    reply = ModFrame::WithCRC(reply);
    float last = 0;
    Kx20::Reading reading;
    reading.add(read, Kx20::DecodeReply(reply, Kx20::PendingCode(read), last, 0));
    QVERIFY(reading.sensorFault());
    QVERIFY(reading.at(Kx20::Target::Temp1)->sensorFault);
    QCOMPARE(reading.tenths(Kx20::Target::Temp1), std::nullopt);
    QCOMPARE(reading.tenths(Kx20::Target::Temp2), std::optional<qint16>(-15));
    QCOMPARE(reading.tenths(Kx20::Target::Offset1), std::nullopt); // not read
}

void TestKx20Items::writableItemsInSetOrder()
{
    QStringList names;
    for (const Kx20::Item *item : Kx20::WritableItems())
        names << QLatin1String(item->name);
    // The order set's help and messages have always had.
    QCOMPARE(names.join(QLatin1Char('|')),
             QStringLiteral("address|baud|parity|stop-bits|sensor|offset1|offset2"));
}

QTEST_APPLESS_MAIN(TestKx20Items)
#include "tst_kx20items.moc"
