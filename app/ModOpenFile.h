// Opening a file or web address with the desktop's default program.
#pragma once

#include <QString>

namespace ModOpenFile {

// Window show mode of the opened program: shown in its last size and place, not activated.
constexpr int ShowNoActivate = 4;

// Asks the desktop to open the file or address (a bare host name is taken as a web address),
// relative to the folder when one is given. The show mode is a hint the desktop may ignore.
// Whether the desktop managed is not reported.
void ShellOpen(const QString &file, const QString &folder, int showMode);

} // namespace ModOpenFile
