// The program's entry procedure: the splash first, which hands over to the main window; the
// program ends when neither is left.
#pragma once

#include "frmMain.h"

#include <QObject>
#include <QPointer>

#include <functional>

class frmSplash;

namespace Module1 {

// The maker's web address, shown on the splash and in the main window's caption.
inline constexpr char MakerWebAddress[] = "www.corvane.example";

// Makes the pictures built into the program available; the windows call it themselves.
void InitResources();

// The program's two windows from start-up to the end. main() holds one; tests hold their own.
class Program : public QObject
{
    Q_OBJECT
public:
    // quit ends the program once no window is left; empty for QCoreApplication::quit.
    explicit Program(const MainWindowDeps &deps, std::function<void()> quit = {});
    // Closes and deletes the windows still open, before the objects they use go away.
    ~Program() override;

    // Shows the splash, which hands over to the main window; returns at once.
    void StartUp();
    // Loads and shows the main window (once; later calls only show it again).
    void ShowMainWindow();
    void CloseAll();

    frmSplash *Splash() const;
    frmMain *MainWindow() const;

private:
    void QuitWhenNoWindowLeft(QObject *gone);

    MainWindowDeps m_deps;
    std::function<void()> m_quit;
    // Untyped guards: they are read while a window is being destroyed, when it is no longer of
    // its own class.
    QPointer<QWidget> m_splash;
    QPointer<QWidget> m_main;
    bool m_mainCreated = false;
};

} // namespace Module1
