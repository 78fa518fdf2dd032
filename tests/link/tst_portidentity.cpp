// Which adapter a lost port is waited for as: by its USB identity where the system knows vendor,
// product and serial number (followed under a new name, never another adapter at the old one),
// else by its name.
#include "PortIdentity.h"

#include <QTest>

Q_DECLARE_METATYPE(AdapterIdentity)
Q_DECLARE_METATYPE(PortIdentity::Whereabouts::Kind)

namespace {
AdapterIdentity Id(const char *serial, quint16 product = 0x6001)
{
    AdapterIdentity id;
    id.hasIds = true;
    id.vendor = 0x0403;
    id.product = product;
    id.serialNumber = QString::fromLatin1(serial);
    return id;
}
} // namespace

class TestPortIdentity : public QObject
{
    Q_OBJECT

private slots:
    void locate_data();
    void locate();
    void identityOfAPath();
};

void TestPortIdentity::locate_data()
{
    using Kind = PortIdentity::Whereabouts::Kind;
    QTest::addColumn<AdapterIdentity>("identity"); // as the port was opened
    QTest::addColumn<QList<ListedPort>>("listed"); // now
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("path");

    const QString usb0 = QStringLiteral("/dev/ttyUSB0");
    const QString usb1 = QStringLiteral("/dev/ttyUSB1");
    const AdapterIdentity ours = Id("A10K3XYZ");
    QTest::newRow("back at its name")
        << ours << QList<ListedPort>{ { usb0, ours } } << Kind::Listed << usb0;
    QTest::newRow("back under a new name")
        << ours << QList<ListedPort>{ { usb1, ours } } << Kind::Renamed << usb1;
    QTest::newRow("another adapter at its name, ours elsewhere")
        << ours << QList<ListedPort>{ { usb0, Id("OTHER") }, { usb1, ours } } << Kind::Renamed
        << usb1;
    QTest::newRow("another adapter at its name only")
        << ours << QList<ListedPort>{ { usb0, Id("OTHER") } } << Kind::Absent << QString();
    QTest::newRow("same serial, another product")
        << ours << QList<ListedPort>{ { usb0, Id("A10K3XYZ", 0x6015) } } << Kind::Absent
        << QString();
    QTest::newRow("not listed") << ours << QList<ListedPort>{} << Kind::Absent << QString();
    // Without a serial number two adapters of one make cannot be told apart: by name only.
    AdapterIdentity noSerial = Id("");
    QTest::newRow("no serial number")
        << noSerial << QList<ListedPort>{ { usb1, noSerial } } << Kind::ByName << usb0;
    QTest::newRow("nothing known (a pty)")
        << AdapterIdentity() << QList<ListedPort>{} << Kind::ByName << usb0;
}

void TestPortIdentity::locate()
{
    QFETCH(AdapterIdentity, identity);
    QFETCH(QList<ListedPort>, listed);
    QFETCH(PortIdentity::Whereabouts::Kind, kind);
    QFETCH(QString, path);
    const auto where = PortIdentity::Locate(listed, QStringLiteral("/dev/ttyUSB0"), identity);
    QCOMPARE(where.kind, kind);
    QCOMPARE(where.path, path);
}

void TestPortIdentity::identityOfAPath()
{
    const QList<ListedPort> listed{ { QStringLiteral("/dev/ttyUSB0"), Id("A") },
                                    { QStringLiteral("/dev/ttyUSB1"), Id("B") } };
    QCOMPARE(PortIdentity::Of(listed, QStringLiteral("/dev/ttyUSB1")), Id("B"));
    QVERIFY(!PortIdentity::Of(listed, QStringLiteral("/dev/ttyS0")).known());
    QCOMPARE(Id("A").text(), QStringLiteral("0403:6001 A"));
}

QTEST_GUILESS_MAIN(TestPortIdentity)
#include "tst_portidentity.moc"
