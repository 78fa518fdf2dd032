// Renders both windows into picture files, so the layout can be looked at without a desktop.
#pragma once

#include <QString>

struct MainWindowDeps;

namespace Screenshot {

// Writes splash.png and main.png into the folder (created when missing) and answers the program's
// exit code. Message boxes are printed instead of shown.
int TakeScreenshots(const QString &folder, const MainWindowDeps &deps);

} // namespace Screenshot
