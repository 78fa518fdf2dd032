// Renders the windows into picture files, so the layout can be looked at without a desktop.
#pragma once

#include <QString>

struct MainWindowDeps;

namespace Screenshot {

// Writes splash.png, main.png, trend.png and profile.png into the folder (created when missing) and
// answers the program's exit code. Message boxes are printed instead of shown. A picture's name
// that is no file to keep (a FIFO, a device) ends the run before any is written, with the reason on
// standard error.
int TakeScreenshots(const QString &folder, const MainWindowDeps &deps);

} // namespace Screenshot
