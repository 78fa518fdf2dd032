// The calibration certificate: the record on A4 pages in Simplified Chinese, drawn with Qt's own
// PDF writer, each page's footer with the certificate number and "第 n 页 共 m 页"; and the
// record's three files (PDF, JSON, the readings' CSV) saved whole into a folder. Needs a
// QGuiApplication for its fonts (kx20ctl makes one only for this).
#pragma once

#include "CalibrationRecord.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace Certificate {

// Font families that hold the Chinese glyphs, in order of preference: Windows' own, then
// Debian's (fonts-arphic-uming) and other common ones. The first installed is used.
QStringList FontFamilies();
// The family the certificate is drawn in: the first of FontFamilies() installed, else the
// application's default.
QString ChosenFamily();

// The certificate as PDF bytes.
QByteArray Pdf(const CalibrationRecord::Record &record);
// How many pages Pdf() draws.
int PageCount(const CalibrationRecord::Record &record);

// Why the folder cannot take the record's files (missing, no folder, not writable: a file is
// tried in it), or nothing.
std::optional<QString> FolderRefusal(const QString &folder);

// The files written: <folder>/<FileStem>.pdf, .json, .csv.
struct Saved
{
    QString pdf;
    QString json;
    QString csv;
};
// Writes the three files whole (FilePaths::WriteWhole): the folder is checked first, then each
// file by the file rule. Nothing with the reason when a file could not be written (the ones
// before it stay).
std::optional<Saved> Save(const CalibrationRecord::Record &record, const QString &folder,
                          QString *error);

} // namespace Certificate
