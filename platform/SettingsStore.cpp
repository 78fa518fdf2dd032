#include "SettingsStore.h"

#include "FilePaths.h"

#include <QCoreApplication>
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
    const QSettings settings(QSettings::IniFormat, QSettings::UserScope, executableName());
    return settings.fileName();
}

std::unique_ptr<QSettings> SettingsStore::open() const
{
    return std::make_unique<QSettings>(m_filePath, QSettings::IniFormat);
}

QString SettingsStore::Refusal(const QString &path)
{
    return FilePaths::Refusal(path);
}
