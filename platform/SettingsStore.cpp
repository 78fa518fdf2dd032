#include "SettingsStore.h"

#include "DataPlaces.h"
#include "FilePaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {
QString executableName()
{
    const QString exe = QCoreApplication::applicationFilePath();
    const QString name = QFileInfo(exe).completeBaseName();
    return name.isEmpty() ? QStringLiteral("kx20tool") : name;
}
} // namespace

SettingsStore::SettingsStore() : m_filePath(defaultFilePath()) { }

SettingsStore::SettingsStore(QString filePath) : m_filePath(std::move(filePath)) { }

QString SettingsStore::defaultFilePath()
{
    return FilePathOf(executableName());
}

QString SettingsStore::FilePathOf(const QString &program)
{
    // A portable copy keeps its settings with it, never in the user's profile.
    if (DataPlaces::Portable())
        return DataPlaces::DataFile(program + QStringLiteral(".ini"));
    // QSettings reads its file as it is made, and a FIFO in its place would hold the program up
    // right there: the folder is asked for under a name that is no file, and the real name put
    // into it.
    const QSettings probe(QSettings::IniFormat, QSettings::UserScope,
                          program + QStringLiteral(".no-such-settings-file"));
    return QFileInfo(probe.fileName()).dir().filePath(program + QStringLiteral(".ini"));
}

std::unique_ptr<QSettings> SettingsStore::open() const
{
    // A FIFO would hold the read up until a writer comes, and the save, written aside and moved
    // over the name, would replace it or a device. Such a name is neither read nor written: the
    // view starts empty and its sync fails, as for a file that cannot be written. A missing
    // folder is made by the save, as for the per-user file on a new account.
    const FilePaths::Fault fault = FilePaths::Check(m_filePath);
    const bool usable = fault == FilePaths::Fault::None || fault == FilePaths::Fault::MissingFolder;
    return std::make_unique<QSettings>(usable ? m_filePath : QString(), QSettings::IniFormat);
}

QString SettingsStore::Refusal(const QString &path)
{
    return FilePaths::Refusal(path);
}
