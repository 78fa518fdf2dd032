#include "Module1.h"

#include "frmMain.h"
#include "frmSplash.h"

#include <QApplication>
#include <QPointer>

#include <optional>

static void initAppResources()
{
    // Outside any namespace, as the resource macro requires.
    Q_INIT_RESOURCE(kx20app);
}

namespace Module1 {

bool SplashAutoRun = false;

namespace {

struct State
{
    std::optional<MainWindowDeps> deps;
    // Untyped guards: they are read while a window is being destroyed, when it is no longer of
    // its own class.
    QPointer<QWidget> splash;
    QPointer<QWidget> main;
    bool mainCreated = false;
    std::function<void()> quit;
};

State &state()
{
    static State s;
    return s;
}

// The program ends when neither window is left. Message boxes do not count: the "no port" box of
// the main window's load may still be open when the splash closes, and the main window follows.
// `gone` is the window being destroyed: a widget announces that while it still looks alive.
void quitWhenNoWindowLeft(QObject *gone)
{
    State &s = state();
    const bool splashLeft = s.splash && s.splash != gone;
    const bool mainLeft = s.main && s.main != gone;
    if (splashLeft || mainLeft)
        return;
    if (s.quit)
        s.quit();
    else
        QCoreApplication::quit();
}

} // namespace

void InitResources()
{
    static const bool done = (initAppResources(), true);
    Q_UNUSED(done);
}

void StartUp(const MainWindowDeps &deps)
{
    State &s = state();
    s.deps.emplace(deps);
    s.mainCreated = false;
    QGuiApplication::setQuitOnLastWindowClosed(false);

    SplashAutoRun = true;
    auto *splash = new frmSplash(&ShowMainWindow);
    splash->setAttribute(Qt::WA_DeleteOnClose);
    s.splash = splash;
    QObject::connect(splash, &QObject::destroyed, qApp, &quitWhenNoWindowLeft);
    splash->show();
}

void ShowMainWindow()
{
    State &s = state();
    if (s.main) {
        s.main->show();
        s.main->activateWindow();
        return;
    }
    if (s.mainCreated || !s.deps)
        return;
    s.mainCreated = true;

    auto *window = new frmMain(*s.deps);
    window->setAttribute(Qt::WA_DeleteOnClose);
    s.main = window;
    QObject::connect(window, &QObject::destroyed, qApp, &quitWhenNoWindowLeft);
    window->Form_Load();
    // The load's message box may have let the operator close the window already.
    if (!s.main || !window->isLoaded())
        return;
    window->show();
    window->raise();
    window->activateWindow();
}

void CloseAll()
{
    State &s = state();
    delete s.splash.data();
    delete s.main.data();
    s.deps.reset();
}

void setQuitHandler(std::function<void()> handler)
{
    state().quit = std::move(handler);
}

} // namespace Module1
