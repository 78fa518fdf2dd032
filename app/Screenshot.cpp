#include "Screenshot.h"

#include "FilePaths.h"
#include "MessageSink.h"
#include "Module1.h"
#include "ProfileWindow.h"
#include "TrendWindow.h"
#include "frmMain.h"
#include "frmSplash.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QImageWriter>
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

// Made in memory and written by the file rule: the pixmap's own save would open whatever the name
// stands for, and wait for a FIFO's reader.
bool WritePng(const QPixmap &picture, const QString &file, QString *why)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter encoder(&buffer, "PNG");
    if (!encoder.write(picture.toImage())) {
        *why = encoder.errorString();
        return false;
    }
    return FilePaths::WriteWhole(file, png, {}, why);
}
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
    // The profile window as it first opens, beside the others; nothing is sent.
    window.ShowProfileWindow();
    settle();

    const QString splashFile = dir.filePath(QStringLiteral("splash.png"));
    const QString mainFile = dir.filePath(QStringLiteral("main.png"));
    const QString trendFile = dir.filePath(QStringLiteral("trend.png"));
    const QString profileFile = dir.filePath(QStringLiteral("profile.png"));
    const struct
    {
        const QString &file;
        QWidget *window;
    } pictures[] = { { splashFile, &splash },
                     { mainFile, &window },
                     { trendFile, trend },
                     { profileFile, window.Profiles() } };
    // Every name first: a FIFO or a device among them stops the run before any picture is
    // written.
    for (const auto &picture : pictures) {
        if (const QString why = FilePaths::Refusal(picture.file); !why.isEmpty()) {
            err << "kx20tool: " << QDir::toNativeSeparators(picture.file) << " " << why << "\n";
            return 1;
        }
    }
    for (const auto &picture : pictures) {
        QString why;
        if (!picture.window || !WritePng(picture.window->grab(), picture.file, &why)) {
            err << "cannot write the pictures into " << dir.absolutePath() << ": "
                << QDir::toNativeSeparators(picture.file) << " " << why << "\n";
            return 1;
        }
    }
    err << "wrote " << splashFile << ", " << mainFile << ", " << trendFile << " and " << profileFile
        << "\n";
    return 0;
}

} // namespace Screenshot
