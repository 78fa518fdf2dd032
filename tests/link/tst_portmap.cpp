// The port map's own rules, on every system: how a [Ports] value is read, which numbers count as
// there without an open, and Windows' names of a device.
#include "PortMap.h"

#include <QFile>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using PortPaths = QMap<int, QString>;

// Runs PortMap's path rules as tables: each slot ending in _data adds rows, and QtTest runs the
// slot of the same name once per row, fetching each column by name.
class TestPortMap : public QObject
{
    Q_OBJECT
private slots:
    void valuesAsWritten_data();
    void valuesAsWritten();
    void handWrittenDevicesSurviveTheToolsSaves_data();
    void handWrittenDevicesSurviveTheToolsSaves();
    void presentWithoutOpening_data();
    void presentWithoutOpening();
    void windowsDeviceNames_data();
    void windowsDeviceNames();
};

void TestPortMap::valuesAsWritten_data()
{
    QTest::addColumn<QString>("value"); // the text after "COM3=" in the file
    QTest::addColumn<QString>("path"); // empty: no path

    // By hand, as the path itself.
    QTest::newRow("virtual port") << R"(\\.\CNCA0)"
                                  << R"(\\.\CNCA0)";
    QTest::newRow("COM above 9") << R"(\\.\COM10)"
                                 << R"(\\.\COM10)";
    QTest::newRow("other device prefix") << R"(//./CNCA0)"
                                         << R"(//./CNCA0)";
    QTest::newRow("virtual port, quoted") << R"("\\.\CNCB0")"
                                          << R"(\\.\CNCB0)";
    QTest::newRow("share") << R"(\\server\com1)"
                           << R"(\\server\com1)";
    QTest::newRow("Windows path") << R"(C:\dev\x)"
                                  << R"(C:\dev\x)";
    QTest::newRow("Windows path, doubled once") << R"(C:\\dev\x)"
                                                << R"(C:\\dev\x)";
    QTest::newRow("trailing backslash") << R"(C:\dev\)"
                                        << R"(C:\dev\)";
    QTest::newRow("single backslash before a quote") << R"(/tmp/a\"b\c)"
                                                     << R"(/tmp/a\"b\c)";
    // As QSettings writes them: every backslash doubled, one before a quote.
    QTest::newRow("virtual port, as saved") << R"(\\\\.\\CNCA0)"
                                            << R"(\\.\CNCA0)";
    QTest::newRow("virtual port, as saved, quoted") << R"("\\\\.\\CNCA0")"
                                                    << R"(\\.\CNCA0)";
    QTest::newRow("escaped quote and backslash") << R"(/tmp/a\"b\\c)"
                                                 << R"(/tmp/a"b\c)";
    QTest::newRow("one escaped backslash") << R"(\\)"
                                           << R"(\)";
    QTest::newRow("no backslash") << "/dev/ttyUSB3"
                                  << "/dev/ttyUSB3";
    // A value of blanks reads as no path, and so does the next row's quote that is opened and
    // never closed.
    QTest::newRow("blank") << "  "
                           << "";
    QTest::newRow("quote never closed") << R"("\\.\CNCA0)"
                                        << "";
}

// The bare value and the same value inside a whole file must give one path, so portPath and
// portEntries keep the same rules.
void TestPortMap::valuesAsWritten()
{
    QFETCH(QString, value);
    QFETCH(QString, path);
    QCOMPARE(PortMap::portPath(value), path);
    // The same through the file's own text.
    const QByteArray text = "[Ports]\nCOM3=" + value.toUtf8() + "\nAutoNumber=false\n";
    // No place for the AutoNumber text is passed; entry 3 is looked up in the returned
    // number-to-path map.
    QCOMPARE(PortMap::portEntries(text, nullptr).value(3), path);
}

// The saved form is a row of its own, so a value QSettings already escaped must come through
// protectEntries and a later save without being unescaped a second time.
void TestPortMap::handWrittenDevicesSurviveTheToolsSaves_data()
{
    QTest::addColumn<QByteArray>("written"); // the value as a technician typed it
    QTest::addColumn<QString>("path");
    QTest::newRow("virtual port") << QByteArray(R"(\\.\CNCA0)") << R"(\\.\CNCA0)";
    QTest::newRow("COM above 9") << QByteArray(R"(\\.\COM10)") << R"(\\.\COM10)";
    QTest::newRow("virtual port, as saved") << QByteArray(R"(\\\\.\\CNCA0)") << R"(\\.\CNCA0)";
}

void TestPortMap::handWrittenDevicesSurviveTheToolsSaves()
{
    // The program's start protects the entries, then the tool saves its choices through
    // QSettings, which writes the whole file again: the device stays the one written.
    QFETCH(QByteArray, written);
    QFETCH(QString, path);
    QTemporaryDir dir;
    const QString name = dir.filePath("kx20tool.ini");
    {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Ports]\nCOM3=" + written + "\nAutoNumber=false\n");
    }
    {
        // Each QSettings lives in its own block, so its changes reach the file when it is
        // destroyed, before the next one reads the file.
        QSettings settings(name, QSettings::IniFormat);
        QCOMPARE(PortMap::fromSettings(settings).path(3), path);
        PortMap::protectEntries(settings);
    }
    {
        QSettings settings(name, QSettings::IniFormat);
        settings.setValue("Config/ComPort", 4);
    }
    QSettings settings(name, QSettings::IniFormat);
    QCOMPARE(PortMap::fromSettings(settings).path(3), path);
    // Both readers must agree afterwards, PortMap's own parse and QSettings' value, so the entry
    // is stored in a form QSettings reads back to the same path.
    QCOMPARE(settings.value("Ports/COM3").toString(), path);
}

// Rows pair the map's entries with the system's listing and with what the existence check finds.
// In the first row entry 5, //./cncb0, counts because CNCB0 is listed, so neither the prefix's
// slashes nor the letter case decide; entry 6 is not listed there and the check finds nothing, so
// it does not count.
void TestPortMap::presentWithoutOpening_data()
{
    QTest::addColumn<PortPaths>("entries");
    QTest::addColumn<QStringList>("system"); // as the system lists its ports
    QTest::addColumn<QStringList>("existing"); // what the existence check finds
    QTest::addColumn<QList<int>>("present");

    // Windows lists a port by its name; an entry names it with the device prefix, or bare.
    const PortPaths virtualPorts{
        { 3, R"(\\.\CNCA0)" }, { 4, "CNCA1" }, { 5, R"(//./cncb0)" }, { 6, R"(\\.\CNCB1)" }
    };
    QTest::newRow("listed by name") << virtualPorts << QStringList{ "CNCA0", "CNCA1", "CNCB0" }
                                    << QStringList{} << QList<int>{ 3, 4, 5 };
    QTest::newRow("listed with the prefix")
        << virtualPorts << QStringList{ R"(\\.\CNCA1)", R"(\\.\CNCB1)" } << QStringList{}
        << QList<int>{ 4, 6 };
    QTest::newRow("not listed, but the device name exists")
        << virtualPorts << QStringList{} << QStringList{ R"(\\.\CNCB1)" } << QList<int>{ 6 };
    QTest::newRow("nothing listed or existing")
        << virtualPorts << QStringList{} << QStringList{} << QList<int>{};
    // A COM name counts only when listed: whether a file or device of that name exists is not
    // asked.
    QTest::newRow("COM name, listed")
        << PortPaths{ { 7, R"(\\.\COM17)" }, { 8, "COM18" } } << QStringList{ "COM17", "COM18" }
        << QStringList{} << QList<int>{ 7, 8 };
    QTest::newRow("COM name, not listed")
        << PortPaths{ { 7, R"(\\.\COM17)" }, { 8, "COM18" } } << QStringList{}
        << QStringList{ R"(\\.\COM17)", "COM18" } << QList<int>{};
    // Unix paths follow the same rules: 1 is listed, 2 exists as a file, 9 is neither and is left
    // out.
    QTest::newRow("device paths") << PortPaths{ { 1, "/dev/ttyUSB0" },
                                                { 2, "/tmp/kx20-com2" },
                                                { 9, "/tmp/gone" } }
                                  << QStringList{ "/dev/ttyUSB0" }
                                  << QStringList{ "/tmp/kx20-com2" } << QList<int>{ 1, 2 };
}

// asked records every path handed to the existence callback, so the end of the test can see which
// entries were checked at all.
void TestPortMap::presentWithoutOpening()
{
    QFETCH(PortPaths, entries);
    QFETCH(QStringList, system);
    QFETCH(QStringList, existing);
    QFETCH(QList<int>, present);
    // Automatic numbering off and an empty system list give a map holding only the row's entries.
    const PortMap map = PortMap::build(entries, false, {});
    QStringList asked;
    const auto exists = [&](const QString &path) {
        asked << path;
        return existing.contains(path);
    };
    QList<int> expected = present;
#ifdef Q_OS_WIN
    // There every number without an entry is COMn, there when listed.
    for (const QString &device : std::as_const(system)) {
        // Traced: a listed \\.\COM17 gives deviceName COM17 and number 17; in the COM rows entry 7
        // already holds 17, so nothing is added, and a name such as CNCA0 gives 0 and is skipped.
        const QString name = PortMap::deviceName(device);
        const int n = name.startsWith(QLatin1String("COM")) ? name.mid(3).toInt() : 0;
        if (n > 0 && !entries.contains(n))
            expected << n;
    }
    // Numbers appended here may be out of order while the rows' own lists are ascending, so the
    // whole list is sorted before comparing.
    std::sort(expected.begin(), expected.end());
#endif
    QCOMPARE(map.presentPorts(system, exists), expected);
    // No existence check may be asked about a COM name; this is why the row with COM names that
    // exist but are not listed expects nothing.
    for (const QString &path : std::as_const(asked))
        QVERIFY2(!PortMap::deviceName(path).startsWith(QLatin1String("COM")), qPrintable(path));
}

// Rows give, per path, the device name, whether it names a device, and the path handed to the
// Windows open. Traced: COM12 is a device named COM12 and opened as \\.\COM12; //./COM12 has the
// same name but is opened unchanged; a file path or /dev/ttyUSB0 is no device and passes through
// as written.
void TestPortMap::windowsDeviceNames_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("device");
    QTest::addColumn<QString>("opened"); // what CreateFileW is given

    QTest::newRow("COM") << "COM3"
                         << "COM3" << true << R"(\\.\COM3)";
    QTest::newRow("COM above 9") << "COM12"
                                 << "COM12" << true << R"(\\.\COM12)";
    QTest::newRow("bare virtual port") << "CNCA0"
                                       << "CNCA0" << true << R"(\\.\CNCA0)";
    QTest::newRow("prefixed") << R"(\\.\CNCA0)"
                              << "CNCA0" << true << R"(\\.\CNCA0)";
    QTest::newRow("prefixed with slashes") << "//./COM12"
                                           << "COM12" << true << "//./COM12";
    QTest::newRow("file") << R"(Z:\nonexistent\ttyUSB9)"
                          << R"(Z:\nonexistent\ttyUSB9)" << false << R"(Z:\nonexistent\ttyUSB9)";
    QTest::newRow("relative file") << R"(dev\x)"
                                   << R"(dev\x)" << false << R"(dev\x)";
    QTest::newRow("Unix path") << "/dev/ttyUSB0"
                               << "/dev/ttyUSB0" << false << "/dev/ttyUSB0";
}

void TestPortMap::windowsDeviceNames()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QFETCH(bool, device);
    QFETCH(QString, opened);
    QCOMPARE(PortMap::deviceName(path), name);
    QCOMPARE(PortMap::isDeviceName(path), device);
    QCOMPARE(PortMap::win32DevicePath(path), opened);
}

QTEST_GUILESS_MAIN(TestPortMap)
#include "tst_portmap.moc"
