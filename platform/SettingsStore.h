// The per-user settings store, addressed by the executable's name, a section and a key, with
// text values. Kept as an ini file so a technician can read and edit it. The program makes one and
// hands it to whatever reads or writes settings; tests hand over one on a scratch file.
#pragma once

#include <QString>

#include <memory>

class QSettings;

class SettingsStore
{
public:
    // The per-user file named after the executable.
    SettingsStore();
    explicit SettingsStore(QString filePath);

    // The per-user ini file for the executable's name.
    static QString defaultFilePath();
    // The per-user ini file of the program named, found without reading it; for a portable copy
    // (DataPlaces) the file of that name in the folder beside the programs.
    static QString FilePathOf(const QString &program);

    QString filePath() const { return m_filePath; }

    // Why a path cannot hold the settings, by the rule of every file the programs keep
    // (FilePaths: a folder, a FIFO, a device, a socket, a missing folder), or empty when it can.
    static QString Refusal(const QString &path);

    // A fresh view of the file; what is set on it is written when it goes or is synced. A name
    // that stands for no file to keep (Refusal, a missing folder aside) gives an empty view that
    // is never written: its status() after sync() is an error.
    std::unique_ptr<QSettings> open() const;

private:
    QString m_filePath;
};
