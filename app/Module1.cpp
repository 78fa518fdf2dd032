#include "Module1.h"

#include "frmSplash.h"

#include <QApplication>

static void initAppResources()
{
    // Outside any namespace, as the resource macro requires.
    Q_INIT_RESOURCE(kx20app);
}

namespace Module1 {

void InitResources()
{
    static const bool done = (initAppResources(), true);
    Q_UNUSED(done);
}

Program::Program(const MainWindowDeps &deps, std::function<void()> quit)
    : m_deps(deps), m_quit(std::move(quit))
{ }

Program::~Program()
{
    CloseAll();
}

void Program::StartUp()
{
    m_mainCreated = false;
    QGuiApplication::setQuitOnLastWindowClosed(false);

    auto *splash = new frmSplash([this] { ShowMainWindow(); });
    splash->setAttribute(Qt::WA_DeleteOnClose);
    splash->SetAutoRun(true);
    m_splash = splash;
    connect(splash, &QObject::destroyed, this, &Program::QuitWhenNoWindowLeft);
    splash->show();
}

void Program::ShowMainWindow()
{
    if (m_main) {
        m_main->show();
        m_main->activateWindow();
        return;
    }
    if (m_mainCreated)
        return;
    m_mainCreated = true;

    auto *window = new frmMain(m_deps);
    window->setAttribute(Qt::WA_DeleteOnClose);
    m_main = window;
    connect(window, &QObject::destroyed, this, &Program::QuitWhenNoWindowLeft);
    window->Form_Load();
    // The load's message box may have let the operator close the window already.
    if (!m_main || !window->isLoaded())
        return;
    window->show();
    window->raise();
    window->activateWindow();
}

void Program::CloseAll()
{
    // Deleting a window here is not the operator's doing: it must not end the program.
    if (m_splash)
        disconnect(m_splash, nullptr, this, nullptr);
    if (m_main)
        disconnect(m_main, nullptr, this, nullptr);
    delete m_splash.data();
    delete m_main.data();
}

frmSplash *Program::Splash() const
{
    return qobject_cast<frmSplash *>(m_splash.data());
}

frmMain *Program::MainWindow() const
{
    return qobject_cast<frmMain *>(m_main.data());
}

// The program ends when neither window is left. Message boxes do not count: the "no port" box of
// the main window's load may still be open when the splash closes, and the main window follows.
// `gone` is the window being destroyed: a widget announces that while it still looks alive.
void Program::QuitWhenNoWindowLeft(QObject *gone)
{
    const bool splashLeft = m_splash && m_splash != gone;
    const bool mainLeft = m_main && m_main != gone;
    if (splashLeft || mainLeft)
        return;
    if (m_quit)
        m_quit();
    else
        QCoreApplication::quit();
}

} // namespace Module1
