// Where the programs keep their files: per user, or, with the marker beside the programs, in the
// folder beside them (a copy on a USB stick takes its settings along and leaves the user's profile
// alone). The program folder comes through the test seam, so no marker lands beside the real test
// programs. Also the running mark the setup program looks for (Windows; nothing elsewhere).
#include "DataPlaces.h"
#include "RunningMark.h"
#include "SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

class TestDataPlaces : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void settingsFollowTheMarker_data();
    void settingsFollowTheMarker();
    void portableSaveLeavesTheProfileAlone();
    void runningMarkHeldWhileAlive();

private:
    QTemporaryDir m_profile; // the user's own folders, as the system gives them
};

void TestDataPlaces::initTestCase()
{
    QVERIFY(m_profile.isValid());
    // Before the first QSettings: the per-user file is looked for here, not in the real profile.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_profile.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_profile.filePath(QStringLiteral("data"))));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       m_profile.filePath(QStringLiteral("config")));
}

void TestDataPlaces::cleanup()
{
    DataPlaces::SetProgramDirForTests(QString());
}

void TestDataPlaces::settingsFollowTheMarker_data()
{
    QTest::addColumn<QString>("marker"); // "file", "folder" or "none"
    QTest::addColumn<bool>("portable");
    QTest::newRow("no marker: the user's profile") << "none" << false;
    QTest::newRow("marker file: beside the programs") << "file" << true;
    // Only a file counts: a folder of that name is no marker.
    QTest::newRow("folder of the marker's name") << "folder" << false;
}

void TestDataPlaces::settingsFollowTheMarker()
{
    QFETCH(QString, marker);
    QFETCH(bool, portable);
    QTemporaryDir programs;
    QVERIFY(programs.isValid());
    const QString markerPath = programs.filePath(QLatin1String(DataPlaces::PortableMarker));
    if (marker == QLatin1String("file")) {
        QFile f(markerPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (marker == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(markerPath));
    }
    DataPlaces::SetProgramDirForTests(programs.path());

    QCOMPARE(DataPlaces::Portable(), portable);
    const QString data = programs.filePath(QLatin1String(DataPlaces::PortableFolder));
    // kx20ctl reads the window's file by the window's name; the window its own.
    const QString windowFile = SettingsStore::FilePathOf(QStringLiteral("kx20tool"));
    if (portable) {
        QCOMPARE(DataPlaces::DataDir(), data);
        QCOMPARE(windowFile, QDir(data).filePath(QStringLiteral("kx20tool.ini")));
        QCOMPARE(QFileInfo(SettingsStore::defaultFilePath()).absolutePath(), data);
        QCOMPARE(DataPlaces::StartFolder(), data);
        QCOMPARE(QFileInfo(DataPlaces::DataFile(QStringLiteral("journal.csv"))).absolutePath(),
                 data);
    } else {
        QVERIFY2(!windowFile.startsWith(programs.path()), qPrintable(windowFile));
        QVERIFY(windowFile.startsWith(m_profile.path()));
        QVERIFY(windowFile.endsWith(QStringLiteral("/kx20tool.ini")));
        QVERIFY(!DataPlaces::DataDir().startsWith(programs.path()));
        QCOMPARE(DataPlaces::StartFolder(), QDir::homePath());
    }
}

void TestDataPlaces::portableSaveLeavesTheProfileAlone()
{
    QTemporaryDir programs;
    QVERIFY(programs.isValid());
    QFile f(programs.filePath(QLatin1String(DataPlaces::PortableMarker)));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    DataPlaces::SetProgramDirForTests(programs.path());

    // The data folder is not there yet: the first save makes it.
    const SettingsStore store;
    {
        const auto s = store.open();
        s->setValue(QStringLiteral("Config/ComPortName"), QStringLiteral("COM3"));
        s->sync();
        QCOMPARE(s->status(), QSettings::NoError);
    }
    const QString saved = QDir(programs.filePath(QLatin1String(DataPlaces::PortableFolder)))
                              .filePath(QFileInfo(store.filePath()).fileName());
    QCOMPARE(store.filePath(), saved);
    QSettings back(saved, QSettings::IniFormat);
    QCOMPARE(back.value(QStringLiteral("Config/ComPortName")).toString(), QStringLiteral("COM3"));
    // Nothing in the user's profile.
    const QStringList left
        = QDir(m_profile.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));
}

void TestDataPlaces::runningMarkHeldWhileAlive()
{
#ifndef Q_OS_WIN
    // Elsewhere the mark is nothing, and nothing is found.
    const RunningMark::Holder mark;
    QVERIFY(mark.heldName().isEmpty());
    QVERIFY(!RunningMark::HeldByAnyone());
#else
    // The installer's check: the exact names, Global\ where the session allows it.
    QCOMPARE(QString::fromLatin1(RunningMark::GlobalName),
             QStringLiteral("Global\\KX20Tool.Running"));
    QCOMPARE(QString::fromLatin1(RunningMark::LocalName),
             QStringLiteral("Local\\KX20Tool.Running"));
    QVERIFY(!RunningMark::HeldByAnyone());
    {
        const RunningMark::Holder mark;
        QCOMPARE(mark.heldName(), QString::fromLatin1(RunningMark::GlobalName));
        QVERIFY(RunningMark::HeldByAnyone());
        {
            // A second copy of a program holds it too; the first one's end does not free it.
            const RunningMark::Holder second;
            QCOMPARE(second.heldName(), mark.heldName());
        }
        QVERIFY(RunningMark::HeldByAnyone());
    }
    QVERIFY(!RunningMark::HeldByAnyone());
#endif
}

QTEST_GUILESS_MAIN(TestDataPlaces)
#include "tst_dataplaces.moc"
