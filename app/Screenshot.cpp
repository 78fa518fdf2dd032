#include "Screenshot.h"

#include "MessageSink.h"
#include "Module1.h"
#include "TrendWindow.h"
#include "frmMain.h"
#include "frmSplash.h"

#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTextStream>
#include <QTimer>

#include <chrono>
#include <iterator>

namespace Screenshot {

namespace {
// Long enough for the window system to map and paint both windows.
constexpr std::chrono::milliseconds SettleTime{ 500 };

void settle(std::chrono::milliseconds time = SettleTime)
{
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

// KX20_SCREENSHOT_TREND_SECONDS=N: before the pictures, the first listed port is opened and the
// trend window reads the module every 0.5 s for N seconds, so its picture shows a chart (how the
// README's picture is made). Absent or 0: the trend window as it first opens, nothing sent.
int TrendSeconds()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("KX20_SCREENSHOT_TREND_SECONDS", &ok);
    return ok && seconds > 0 ? qMin(seconds, 3600) : 0;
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
    window.ShowTrendWindow();
    TrendWindow *trend = window.Trend();
    if (const int seconds = TrendSeconds(); seconds > 0 && trend) {
        window.findChild<QPushButton *>(QStringLiteral("cmdOpenPort"))->click();
        trend->findChild<QLineEdit *>(QStringLiteral("interval"))->setText(QStringLiteral("0.6"));
        trend->StartOrStopReading();
        // The shortest span that holds the whole run.
        int span = 0;
        while (span + 1 < int(std::size(TrendWindow::Spans))
               && TrendWindow::Spans[span] < std::chrono::seconds(seconds))
            ++span;
        trend->findChild<QComboBox *>(QStringLiteral("span"))->setCurrentIndex(span);
        settle(std::chrono::seconds(seconds));
    }
    settle();

    const QString splashFile = dir.filePath(QStringLiteral("splash.png"));
    const QString mainFile = dir.filePath(QStringLiteral("main.png"));
    const QString trendFile = dir.filePath(QStringLiteral("trend.png"));
    const bool ok = splash.grab().save(splashFile) && window.grab().save(mainFile) && trend
        && trend->grab().save(trendFile);
    if (!ok) {
        err << "cannot write the pictures into " << dir.absolutePath() << "\n";
        return 1;
    }
    err << "wrote " << splashFile << ", " << mainFile << " and " << trendFile << "\n";
    return 0;
}

} // namespace Screenshot
