#include "Screenshot.h"

#include "MessageBox.h"
#include "Module1.h"
#include "frmMain.h"
#include "frmSplash.h"

#include <QDir>
#include <QEventLoop>
#include <QPixmap>
#include <QTextStream>
#include <QTimer>

#include <chrono>

namespace Screenshot {

namespace {
// Long enough for the window system to map and paint both windows.
constexpr std::chrono::milliseconds SettleTime{ 500 };

void settle()
{
    QEventLoop loop;
    QTimer::singleShot(SettleTime, &loop, &QEventLoop::quit);
    loop.exec();
}
} // namespace

int TakeScreenshots(const QString &folder, const MainWindowDeps &deps)
{
    QTextStream err(stderr);
    const MessageBox::Handler previous
        = MessageBox::setHandler([&err](QWidget *, const MessageBox::Box &box) {
              err << "message box [" << box.title << "]: " << box.text << "\n";
              err.flush();
          });

    QDir dir(folder);
    if (!dir.mkpath(QStringLiteral("."))) {
        err << "cannot create " << folder << "\n";
        return 1;
    }

    // The splash's timer stays off: no hand-over while the pictures are taken.
    Module1::SplashAutoRun = false;
    frmSplash splash(nullptr);
    splash.show();
    frmMain window(deps);
    window.Form_Load();
    window.show();
    settle();

    const QString splashFile = dir.filePath(QStringLiteral("splash.png"));
    const QString mainFile = dir.filePath(QStringLiteral("main.png"));
    const bool ok = splash.grab().save(splashFile) && window.grab().save(mainFile);
    MessageBox::setHandler(previous);
    if (!ok) {
        err << "cannot write the pictures into " << dir.absolutePath() << "\n";
        return 1;
    }
    err << "wrote " << splashFile << " and " << mainFile << "\n";
    return 0;
}

} // namespace Screenshot
