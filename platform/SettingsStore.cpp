#include "SettingsStore.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>

namespace SettingsStore {

static QString &overridePath()
{
    static QString path;
    return path;
}

static QString executableName()
{
    const QString exe = QCoreApplication::applicationFilePath();
    const QString name = QFileInfo(exe).completeBaseName();
    return name.isEmpty() ? QStringLiteral("kx20tool") : name;
}

QString filePath()
{
    if (!overridePath().isEmpty())
        return overridePath();
    const QSettings settings(QSettings::IniFormat, QSettings::UserScope, executableName());
    return settings.fileName();
}

void setFilePath(const QString &path)
{
    overridePath() = path;
}

std::unique_ptr<QSettings> open()
{
    return std::make_unique<QSettings>(filePath(), QSettings::IniFormat);
}

} // namespace SettingsStore
