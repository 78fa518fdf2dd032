#include "Screenshot.h"

#include "FilePaths.h"
#include "MessageSink.h"
#include "Module1.h"
#include "ProfileWindow.h"
#include "TickCounter.h"
#include "TrendPoller.h"
#include "TrendWindow.h"
#include "frmMain.h"
#include "frmSplash.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImageWriter>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTextStream>
#include <QTimer>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <ctime>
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
// trend window reads the module every 0.6 s (KX20_SCREENSHOT_TREND_INTERVAL seconds) for N
// seconds, at most a day, so its picture shows a chart (how the README's picture is made), and
// what the reading did is printed (scripts/soak-trend reads it). Absent or 0: the trend window as
// it first opens, nothing sent.
int TrendSeconds()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("KX20_SCREENSHOT_TREND_SECONDS", &ok);
    return ok && seconds > 0 ? qMin(seconds, 86400) : 0;
}

QString TrendInterval()
{
    const QString interval = qEnvironmentVariable("KX20_SCREENSHOT_TREND_INTERVAL");
    return interval.isEmpty() ? QStringLiteral("0.6") : interval;
}

// Resident memory of this process in bytes; 0 where the system does not say.
qint64 ResidentBytes()
{
#ifdef Q_OS_LINUX
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (statm.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> fields = statm.readAll().simplified().split(' ');
        if (fields.size() > 1)
            return fields.at(1).toLongLong() * ::sysconf(_SC_PAGESIZE);
    }
#endif
    return 0;
}

// What a timed reading did, one line: the intervals its time asked for against the samples
// taken, how those samples lie (neighbours more than half an interval early or late), the
// gaps, the losses of the port, resident memory and CPU.
struct TrendRun
{
    qint64 startMs = 0;
    qint64 startResident = 0;
    // After the first minute, when the run is longer: what grows after it is what a long run
    // would keep growing by.
    qint64 minuteResident = 0;
    std::clock_t startCpu = 0;
    int losses = 0;
    int recoveries = 0;

    QString Summary(TrendWindow &trend, qint64 endMs) const
    {
        const TrendHistory &h = trend.History();
        const TrendPoller &poller = trend.Poller();
        const qint64 interval = poller.interval().count();
        int doubled = 0;
        int missing = 0;
        qint64 longest = 0;
        int readings = 0;
        for (int i = 0; i < h.size(); ++i) {
            readings += h.at(i).answered() ? 1 : 0;
            if (i == 0)
                continue;
            const qint64 apart = h.at(i).msecs - h.at(i - 1).msecs;
            doubled += apart < interval / 2 ? 1 : 0;
            missing += apart > interval + interval / 2 ? int((apart - interval / 2) / interval) : 0;
            longest = std::max(longest, apart);
        }
        const double seconds = double(endMs - startMs) / 1000.0;
        const double cpu = double(std::clock() - startCpu) / CLOCKS_PER_SEC;
        const auto mib = [](qint64 bytes) {
            return QString::number(double(bytes) / 1048576.0, 'f', 1);
        };
        return QStringLiteral(
                   "trend: %1 s at %2 s: %3 intervals expected, %4 samples (%5 readings, "
                   "%6 no answer, %7 port lost), %8 missing, %9 doubled (longest step "
                   "%17 ms); %10 losses, "
                   "%11 recoveries; resident memory %12 -> %13 MiB (%16 after the first "
                   "minute); CPU %14 s (%15 % of one core)")
            .arg(QString::number(seconds, 'f', 1))
            .arg(double(interval) / 1000.0)
            .arg(qint64(seconds * 1000.0) / interval)
            .arg(h.size())
            .arg(readings)
            .arg(poller.missed())
            .arg(poller.lostIntervals())
            .arg(missing)
            .arg(doubled)
            .arg(losses)
            .arg(recoveries)
            .arg(mib(startResident), mib(ResidentBytes()))
            .arg(QString::number(cpu, 'f', 2))
            .arg(QString::number(seconds > 0 ? 100.0 * cpu / seconds : 0.0, 'f', 2))
            .arg(minuteResident > 0 ? mib(minuteResident) : QStringLiteral("-"))
            .arg(longest);
    }
};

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
        trend->findChild<QLineEdit *>(QStringLiteral("interval"))->setText(TrendInterval());
        // The windows painted once before the figures start.
        settle();
        TrendRun run;
        QTimer::singleShot(std::chrono::minutes(1), trend,
                           [&run] { run.minuteResident = ResidentBytes(); });
        QObject::connect(&trend->Poller(), &TrendPoller::PortGone, [&run] { ++run.losses; });
        QObject::connect(&trend->Poller(), &TrendPoller::PortBack,
                         [&run](qint64, int) { ++run.recoveries; });
        run.startMs = deps.clock.GetTickCount();
        run.startResident = ResidentBytes();
        run.startCpu = std::clock();
        trend->StartOrStopReading();
        // The shortest span that holds the whole run.
        int span = 0;
        while (span + 1 < int(std::size(TrendWindow::Spans))
               && TrendWindow::Spans[span] < std::chrono::seconds(seconds))
            ++span;
        trend->findChild<QComboBox *>(QStringLiteral("span"))->setCurrentIndex(span);
        settle(std::chrono::seconds(seconds));
        err << run.Summary(*trend, deps.clock.GetTickCount()) << "\n";
        err.flush();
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
