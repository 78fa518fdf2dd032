// The rule every file the programs read or write by a given path goes by: what it takes, what it
// refuses and why, the opens that never wait, and a log whose file goes away under it.
#include "FilePaths.h"
#include "FileTargets.h"
#include "SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using Fault = FilePaths::Fault;

class TestFilePaths : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void rule_data();
    void rule();
    void openAppendTakesOnlyARegularFile_data();
    void openAppendTakesOnlyARegularFile();
    void openedFileWhoseNameGoes_data();
    void openedFileWhoseNameGoes();
    void writeWholeTakesOnlyARegularFile_data();
    void writeWholeTakesOnlyARegularFile();
    void writeWholeThroughALink();
    void settingsStoreKeepsOnlyAFile_data();
    void settingsStoreKeepsOnlyAFile();

private:
    // A scratch folder holding one of each kind: a file, a folder, a FIFO, a socket, links.
    QString place(const QString &entry) const
    {
        return entry.startsWith(QLatin1Char('/')) ? entry : m_dir->filePath(entry);
    }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestFilePaths::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QFile file(m_dir->filePath(QStringLiteral("kx20.ini")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[Ports]\n");
    file.close();
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("folder")));
    QCOMPARE(::mkfifo(QFile::encodeName(place(QStringLiteral("pipe"))).constData(), 0600), 0);
    QCOMPARE(::symlink("pipe", QFile::encodeName(place(QStringLiteral("to-pipe"))).constData()), 0);
    QCOMPARE(::symlink("kx20.ini", QFile::encodeName(place(QStringLiteral("to-file"))).constData()),
             0);
    // A socket stays in the folder after its own descriptor is closed.
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(sock >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(place(QStringLiteral("socket")));
    QVERIFY(size_t(name.size()) < sizeof address.sun_path);
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int bound = ::bind(sock, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    ::close(sock);
    QCOMPARE(bound, 0);
}

void TestFilePaths::rule_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("reason");
    QTest::newRow("regular file") << "kx20.ini" << Fault::None << "";
    QTest::newRow("link to a regular file") << "to-file" << Fault::None << "";
    QTest::newRow("new file in an existing folder") << "folder/new.csv" << Fault::None << "";
    QTest::newRow("new file in a missing folder")
        << "gone/new.csv" << Fault::MissingFolder << "所在的文件夹不存在";
    QTest::newRow("below a file") << "kx20.ini/new.csv" << Fault::MissingFolder
                                  << "所在的文件夹不存在";
    QTest::newRow("folder") << "folder" << Fault::Folder << "是文件夹, 不是文件";
    QTest::newRow("FIFO") << "pipe" << Fault::Fifo << "是命名管道 (FIFO), 不是普通文件";
    QTest::newRow("link to a FIFO")
        << "to-pipe" << Fault::Fifo << "是命名管道 (FIFO), 不是普通文件";
    QTest::newRow("socket") << "socket" << Fault::Socket << "是套接字 (socket), 不是普通文件";
    QTest::newRow("/dev/null") << "/dev/null" << Fault::Device << "是设备, 不是普通文件";
    QTest::newRow("/dev/full") << "/dev/full" << Fault::Device << "是设备, 不是普通文件";
    QTest::newRow("/dev/ptmx") << "/dev/ptmx" << Fault::Device << "是设备, 不是普通文件";
}

void TestFilePaths::rule()
{
    QFETCH(QString, entry);
    QFETCH(Fault, fault);
    QFETCH(QString, reason);
    const QString path = place(entry);
    QCOMPARE(FilePaths::Check(path), fault);
    QCOMPARE(FilePaths::Refusal(path), reason);
    // Looking makes nothing.
    if (entry.contains(QLatin1String("new.csv")))
        QVERIFY(!QFileInfo::exists(path));
}

void TestFilePaths::openAppendTakesOnlyARegularFile_data()
{
    rule_data();
}

// An open by the rule returns at once, whatever the name stands for, and appends to a file that
// is there without touching what it holds.
void TestFilePaths::openAppendTakesOnlyARegularFile()
{
    QFETCH(QString, entry);
    QFETCH(Fault, fault);
    QFETCH(QString, reason);
    const QString path = place(entry);
    QFile file;
    QString error;
    const bool opened = FilePaths::OpenAppend(file, path, QIODevice::WriteOnly, &error);
    QCOMPARE(opened, fault == Fault::None);
    if (!opened) {
        QCOMPARE(error, reason);
        QVERIFY(!file.isOpen());
        return;
    }
    QVERIFY(file.write("COM1=/dev/ttyUSB0\n") > 0);
    file.close();
    QFile back(path);
    QVERIFY(back.open(QIODevice::ReadOnly));
    const QByteArray text = back.readAll();
    QCOMPARE(text,
             entry.startsWith(QLatin1String("folder/"))
                 ? QByteArray("COM1=/dev/ttyUSB0\n")
                 : QByteArray("[Ports]\nCOM1=/dev/ttyUSB0\n"));
}

void TestFilePaths::openedFileWhoseNameGoes_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("still there") << "";
    QTest::newRow("file removed") << "remove file";
    QTest::newRow("folder removed") << "remove folder";
    QTest::newRow("file moved") << "move file";
    QTest::newRow("another file put in its place") << "replace file";
}

// Writes into a file whose name went keep succeeding and are lost: the log must be told.
void TestFilePaths::openedFileWhoseNameGoes()
{
    QFETCH(QString, change);
    const QString folder = place(QStringLiteral("folder"));
    const QString path = folder + QStringLiteral("/log.csv");
    QFile file;
    QString error;
    QVERIFY(FilePaths::OpenAppend(file, path, QIODevice::WriteOnly, &error));
    QVERIFY(file.write("time,temp1,temp2,status\n") > 0 && file.flush());
    QCOMPARE(FilePaths::Detached(file, path), QString());
    if (change == QLatin1String("remove file"))
        QVERIFY(QFile::remove(path));
    else if (change == QLatin1String("remove folder"))
        QVERIFY(QDir(folder).removeRecursively());
    else if (change == QLatin1String("move file"))
        QVERIFY(QFile::rename(path, folder + QStringLiteral("/old.csv")));
    else if (change == QLatin1String("replace file"))
        QVERIFY(QFile::remove(path) && QFile(path).open(QIODevice::WriteOnly));
    QVERIFY(file.write("1,2,3,ok\n") > 0 && file.flush());
    QCOMPARE(FilePaths::Detached(file, path).isEmpty(), change.isEmpty());
}

QTEST_GUILESS_MAIN(TestFilePaths)
#include "tst_filepaths.moc"

void TestFilePaths::writeWholeTakesOnlyARegularFile_data()
{
    FileTargets::addRows();
}

// A whole-file save returns at once whatever the name stands for: it replaces a regular file's
// content, and refuses anything else with the reason, leaving it as it was.
void TestFilePaths::writeWholeTakesOnlyARegularFile()
{
    QFETCH(int, kind);
    QFETCH(QString, reason);
    FileTargets targets;
    const QString path = targets.make(FileTargets::Kind(kind), QStringLiteral("readings.csv"));
    if (path.isEmpty())
        QSKIP("this system cannot make the target");
    QString error;
    const bool written = FilePaths::WriteWhole(path, "time,temp1,temp2,status\n", {}, &error);
    const QString wrong = targets.check(reason.isEmpty());
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QCOMPARE(written, reason.isEmpty());
    QCOMPARE(error, reason);
    // Nothing is left beside it.
    const QStringList left
        = QDir(targets.folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    QCOMPARE(left.size(), kind == FileTargets::MissingFolder ? 0 : 1);
}

// A link to a file, as a technician may keep the settings: the file is written, the link stays.
void TestFilePaths::writeWholeThroughALink()
{
    const QString link = place(QStringLiteral("to-file"));
    QString error;
    QVERIFY2(FilePaths::WriteWhole(link, "[Config]\n", {}, &error), qPrintable(error));
    QVERIFY(QFileInfo(link).isSymLink());
    QFile file(place(QStringLiteral("kx20.ini")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("[Config]\n"));
}

void TestFilePaths::settingsStoreKeepsOnlyAFile_data()
{
    FileTargets::addRows();
}

// The settings are read and written only where a file can be kept: the view of anything else
// starts empty, never waits for a FIFO's writer or reader, and its save fails without replacing
// the name. A missing folder is made by the save, as for the per-user file on a new account.
void TestFilePaths::settingsStoreKeepsOnlyAFile()
{
    QFETCH(int, kind);
    QFETCH(QString, reason);
    const bool keeps = reason.isEmpty() || kind == FileTargets::MissingFolder;
    FileTargets targets;
    const QString path = targets.make(FileTargets::Kind(kind), QStringLiteral("kx20tool.ini"));
    if (path.isEmpty())
        QSKIP("this system cannot make the target");
    QSettings::Status status = QSettings::NoError;
    {
        const SettingsStore store(path);
        const auto settings = store.open();
        if (!keeps)
            QVERIFY(settings->allKeys().isEmpty());
        settings->setValue(QStringLiteral("Config/ComPort"), QStringLiteral("2"));
        settings->sync();
        status = settings->status();
    }
    if (kind == FileTargets::MissingFolder) {
        QVERIFY(QFileInfo(path).isFile());
        return;
    }
    const QString wrong = targets.check(keeps);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    // (The regular file's older content is no ini text: a format error, not an access error.)
    QCOMPARE(status != QSettings::AccessError, keeps);
    if (keeps)
        QCOMPARE(SettingsStore(path).open()->value(QStringLiteral("Config/ComPort")).toString(),
                 QStringLiteral("2"));
}
