// The one file format for the module's readings, written by kx20ctl's log and by the window's
// trend: a header, then one row per reading with the local time (and, when several stations are
// read, the station), both channels in degrees and a status word. A spreadsheet or a script reads
// either program's file the same way.
#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>

#include "FilePaths.h"

class QFile;
class QIODevice;

namespace ReadingCsv {

// "time,temp1,temp2,status": one module.
QString Header();
// "time,address,temp1,temp2,status": several modules on one bus, the station after the time.
QString StationsHeader();

// The status words of a row; kx20ctl adds its failure codes ("bad_reply", "exception:2", ...).
QString StatusOk();
QString StatusSensorError();
QString StatusNoAnswer();
QString StatusPortLost(); // an interval the port was gone for

// ISO 8601 local time with milliseconds and the UTC offset, so rows from two time zones or either
// side of a clock change still sort and compare: 2026-12-14T01:02:03.456+01:00.
QString TimeText(const QDateTime &when);
// Tenths as degrees with their tenth: 215 -> "21.5", -5 -> "-0.5", 0 -> "0.0".
QString DegreesText(int tenths);

// One row with its line end. A channel without a value has an empty cell, never 0; station 0
// leaves the address column out (the one-module format).
QString Row(const QDateTime &when, std::optional<qint16> temp1, std::optional<qint16> temp2,
            const QString &status, int station = 0);
// One row of the several-station format with the station always named, 0 included (the trend
// window may read station 0, whichever module answers there).
QString StationRow(const QDateTime &when, int station, std::optional<qint16> temp1,
                   std::optional<qint16> temp2, const QString &status);

// The first line of a file, its line break left off: at most HeadLimit bytes are read, so a large
// file without a line break is not read whole to be refused.
inline constexpr qint64 HeadLimit = 256;
QByteArray FirstLine(QIODevice &file);

// A readings file kept open to append to. An existing file with the same header is continued,
// never overwritten; a file of the other kind, or any other file, is left untouched.
class Appender
{
public:
    Appender(QString path, QString header);
    ~Appender();
    Appender(const Appender &) = delete;
    Appender &operator=(const Appender &) = delete;

    // Why the file cannot take rows, in the operator's words; nothing when it is ready.
    std::optional<QString> open();
    // Writes the row whole or not at all; false when the file has gone or is full, and from then
    // on (lost() says why, with the system's reason).
    bool append(const QString &row);
    // The write the rows go through (a test's full disk); the system's by default.
    void setWriteCall(FilePaths::WriteCall write) { m_write = write; }
    bool active() const { return m_file != nullptr; }
    const QString &lost() const { return m_lost; }
    const QString &path() const { return m_path; }

private:
    QString m_path;
    QString m_header;
    std::unique_ptr<QFile> m_file;
    QString m_lost;
    FilePaths::WriteCall m_write = nullptr;
};

} // namespace ReadingCsv
