// The program's entry procedure and the windows' shared start-up state.
#pragma once

#include <functional>

struct MainWindowDeps;

namespace Module1 {

// The maker's web address, shown on the splash and in the main window's caption.
inline constexpr char MakerWebAddress[] = "www.corvane.example";

// Whether the splash timer may run when the splash becomes active. Set by StartUp, cleared when
// the splash hands over to the main window.
extern bool SplashAutoRun;

// Shows the splash, which hands over to the main window; returns at once. From then on the
// program lives while the splash or the main window is open.
void StartUp(const MainWindowDeps &deps);

// Loads and shows the main window (once; later calls only show it again).
void ShowMainWindow();

// Closes and deletes the windows still open, before the objects they use go away.
void CloseAll();

// What ends the program once no window is left; tests replace it. Empty restores the default.
void setQuitHandler(std::function<void()> handler);

// Makes the pictures built into the program available; the windows call it themselves.
void InitResources();

} // namespace Module1
