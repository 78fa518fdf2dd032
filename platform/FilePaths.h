// The one rule for the files the programs read and write by a path the user gives: the settings
// file, kx20ctl's CSV log, the window's traffic log and its saved monitor text, the trend window's
// CSV and picture, the screenshots. A regular file, or
// a new one in a folder that exists, is taken. Anything else (a folder, a FIFO, a device, a
// socket) is refused with the reason before anything is opened: a FIFO blocks the open until a
// reader comes, a serial device would hear the text as bytes on the line, /dev/null swallows all.
#pragma once

#include <QIODevice>
#include <QString>

class QFile;

namespace FilePaths {

enum class Fault {
    None,
    MissingFolder, // the folder it would be in does not exist
    Folder,
    Fifo,
    Device, // a character or block device (/dev/null, a tty, a disk)
    Socket,
    NotRegular, // any other kind of file
};

// What the path names, following symbolic links; None for a regular file or a new file in an
// existing folder.
Fault Check(const QString &path);

// The reason in the programs' language, to follow the file's name ("设置文件 X 是文件夹, ..."):
// empty for None.
QString FaultText(Fault fault);

// FaultText(Check(path)).
QString Refusal(const QString &path);

// Opens the file for appending, made when missing, by the rule: refused as Check says, and on
// Unix opened without blocking and taken only when what was opened is a regular file (the path
// may have changed since it was checked). mode holds WriteOnly or ReadWrite, Append and any of
// Text and Unbuffered. False with the reason in *error.
bool OpenAppend(QFile &file, const QString &path, QIODevice::OpenMode mode, QString *error);

// Writes bytes as the whole new content of the file, by the rule: refused as Check says before
// anything is made, then written beside the file and moved over it, so that a failed write leaves
// an older file as it was. The move would replace whatever the name stands for by then, so the
// name is checked again just before it. mode may hold Text. False with the reason in *error.
bool WriteWhole(const QString &path, const QByteArray &bytes, QIODevice::OpenMode mode,
                QString *error);

// The system's reason for a failed file operation (errno), in the programs' language with the
// system's own words after it: "磁盘已满 (No space left on device)".
QString ErrorText(int errnum);

// The write a file's bytes go through: bytes written, or -1 with errno set. The system's write(2)
// unless a test gives its own (a full disk, a write cut short).
using WriteCall = qint64 (*)(int fd, const char *data, qint64 size);

// Appends bytes to a file opened by OpenAppend (nothing of it left in QFile's buffer) whole or not
// at all: a write cut short (the disk full in the middle of a row) is taken back, so the file never
// ends in half a row. False with the reason (ErrorText) in *error.
bool AppendWhole(QFile &file, const QByteArray &bytes, QString *error, WriteCall write = nullptr);

// Why the open file no longer is what path reaches (removed, moved, its folder gone: what is
// written is lost), or empty while it is. (A file opened by OpenAppend keeps no name of its own.)
QString Detached(const QFile &file, const QString &path);

} // namespace FilePaths
