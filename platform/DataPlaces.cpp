/*
 * Works out where the programs' own files go: Portable looks for the marker file beside the
 * program folder, and DataDir, DocumentsDir, DataFile and StartFolder each follow from that
 * answer. ProgramDir takes the folder a test set through SetProgramDirForTests before the running
 * program's own.
 */
#include "DataPlaces.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace DataPlaces {

namespace {

// A fixed folder name: the programs have different application names but one data folder.
const QString FolderName = QStringLiteral("kx20tool");

QString &ProgramDirForTests()
{
    static QString dir;
    return dir;
}

QString ProgramDir()
{
    // Clearing the test folder falls back to the running program's folder.
    if (!ProgramDirForTests().isEmpty())
        return ProgramDirForTests();
    // With no application object there is no program folder, so Portable then answers false.
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
}

} // namespace

bool Portable()
{
    const QString dir = ProgramDir();
    return !dir.isEmpty() && QFileInfo(QDir(dir).filePath(QLatin1String(PortableMarker))).isFile();
}

QString DataDir()
{
    if (Portable())
        return QDir(ProgramDir()).filePath(QLatin1String(PortableFolder));
    // GenericDataLocation, not AppDataLocation: the latter carries each program's own name.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base).filePath(FolderName);
}

QString DocumentsDir()
{
    if (Portable())
        return DataDir();
    const QString base = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // When the system reports no documents folder, the kx20tool folder goes under the home folder
    // instead.
    return QDir(base.isEmpty() ? QDir::homePath() : base).filePath(FolderName);
}

QString DataFile(const QString &name)
{
    return QDir(DataDir()).filePath(name);
}

QString StartFolder()
{
    return Portable() ? DataDir() : QDir::homePath();
}

void SetProgramDirForTests(const QString &dir)
{
    ProgramDirForTests() = dir;
}

} // namespace DataPlaces
