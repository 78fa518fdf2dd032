// Where the programs keep what they write on their own (the journal of writes, profile backups,
// calibration records): one folder per user, or, for a copy that travels on a stick, a folder
// beside the programs. Every program asks here, so both agree on one place.
#pragma once

#include <QString>

namespace DataPlaces {

// A file of this name beside the programs keeps everything in PortableFolder beside them.
inline constexpr char PortableMarker[] = "kx20tool.portable";
inline constexpr char PortableFolder[] = "kx20tool-data";

// Whether the marker is beside the running program.
bool Portable();

// The folder for the programs' own files: PortableFolder beside the programs when portable, else
// the user's application-data folder (~/.local/share/kx20tool, %LOCALAPPDATA%\kx20tool). Not
// created here: the writer makes it when it first writes.
QString DataDir();

// The folder offered for documents the technician keeps (certificates): the data folder when
// portable, else a kx20tool folder under the user's documents.
QString DocumentsDir();

// A file or folder under DataDir(): DataFile("journal.csv").
QString DataFile(const QString &name);

// The folder a save or log dialog first opens in: DataDir() when portable (what is saved travels
// with the programs), else the home folder.
QString StartFolder();

// For tests: the folder taken as the programs' own instead of the running program's; empty
// gives the real one back.
void SetProgramDirForTests(const QString &dir);

} // namespace DataPlaces
