// The per-user settings store, addressed by the executable's name, a section and a key, with
// text values. Kept as an ini file so a technician can read and edit it.
#pragma once

#include <QString>

#include <memory>

class QSettings;

namespace SettingsStore {

// The file used by open(): the per-user file for the executable's name unless overridden.
QString filePath();

// Points the store at another file (the run script's own mapping, tests). Empty restores the
// per-user default.
void setFilePath(const QString &path);

std::unique_ptr<QSettings> open();

} // namespace SettingsStore
