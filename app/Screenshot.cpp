#include "Screenshot.h"

#include "MessageSink.h"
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

// Boxes are printed, so that a picture run never waits for anyone.
class PrintedMessages final : public MessageSink
{
public:
    explicit PrintedMessages(QTextStream &err) : m_err(err) { }
    QString AskSaveFile(QWidget *, const QString &, const QString &) override { return {}; }

protected:
    void present(QWidget *, const MessageBox::Box &box) override
    {
        m_err << "message box [" << box.title << "]: " << box.text << "\n";
        m_err.flush();
    }

private:
    QTextStream &m_err;
};
} // namespace

int TakeScreenshots(const QString &folder, const MainWindowDeps &deps)
{
    QTextStream err(stderr);
    PrintedMessages messages(err);
    const MainWindowDeps printed{ deps.sio, deps.clock,    deps.settings,
                                  messages, deps.portPath, deps.searchEvents };

    QDir dir(folder);
    if (!dir.mkpath(QStringLiteral("."))) {
        err << "cannot create " << folder << "\n";
        return 1;
    }

    // The splash's timer stays off: no hand-over while the pictures are taken.
    frmSplash splash(nullptr);
    splash.show();
    frmMain window(printed);
    window.Form_Load();
    window.show();
    settle();

    const QString splashFile = dir.filePath(QStringLiteral("splash.png"));
    const QString mainFile = dir.filePath(QStringLiteral("main.png"));
    const bool ok = splash.grab().save(splashFile) && window.grab().save(mainFile);
    if (!ok) {
        err << "cannot write the pictures into " << dir.absolutePath() << "\n";
        return 1;
    }
    err << "wrote " << splashFile << " and " << mainFile << "\n";
    return 0;
}

} // namespace Screenshot
