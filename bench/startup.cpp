// Start-up to the main window shown, without the splash's fixed delay: the application object,
// the port map (the settings file and the system's serial devices), the window with its load
// (which tries ports 1 to 100) and its first showing, as the program does them. The first window
// of the process is the figure; later ones show the warm cost.
//   startup [warm repetitions]      default 5

#include "BenchSupport.h"
#include "BenchTable.h"

#include "Module1.h"
#include "UiFonts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QIcon>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int DefaultWarm = 5;

struct Phases
{
    double portMap = 0;
    double construct = 0;
    double load = 0;
    double shown = 0;
};

Phases openWindow(const ScratchSettings &settings, BoxRecorder &boxes)
{
    QElapsedTimer clock;
    clock.start();
    Phases p;
    auto sio = std::make_unique<QtSio>(PortMap::fromSettings(*settings.store().open()));
    p.portMap = double(clock.nsecsElapsed()) / 1e6;
    QtSio *raw = sio.get();
    auto window = std::make_unique<frmMain>(
        testDeps(*raw, MonotonicTickCounter::instance(), settings, boxes,
                 [raw](int port) { return raw->portMap().path(port); }));
    p.construct = double(clock.nsecsElapsed()) / 1e6;
    window->Form_Load();
    p.load = double(clock.nsecsElapsed()) / 1e6;
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        std::fprintf(stderr, "the window was not exposed\n");
    p.shown = double(clock.nsecsElapsed()) / 1e6;
    return p;
}

} // namespace

int main(int argc, char *argv[])
{
    QElapsedTimer sinceMain;
    sinceMain.start();
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("KX20 调试软件"));
    Module1::InitResources();
    UiFonts::InstallSubstitutes();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/kx20tool.png")));
    const double appMs = double(sinceMain.nsecsElapsed()) / 1e6;
    const int warm = argc > 1 ? std::max(0, QByteArray(argv[1]).toInt()) : DefaultWarm;

    // One virtual module mapped as COM1, and the system's own serial devices numbered after it.
    Bench::VirtualModule module;
    if (!module.ready())
        return 1;
    ScratchSettings settings;
    settings.set(QStringLiteral("Ports/COM1"), module.link());
    BoxRecorder boxes;

    const double beforeWindow = double(sinceMain.nsecsElapsed()) / 1e6;
    const Phases first = openWindow(settings, boxes);
    const double coldMs = appMs + first.shown;
    QList<double> warmShown;
    for (int i = 0; i < warm; ++i)
        warmShown << openWindow(settings, boxes).shown;
    std::sort(warmShown.begin(), warmShown.end());

    std::printf("Start-up without the splash delay (simulator start not counted: %.1f ms)\n",
                beforeWindow - appMs);
    std::printf("  application object %.1f ms; port map %.1f ms; window built %.1f ms; loaded "
                "(ports 1-100 tried) %.1f ms; shown %.1f ms (times from the window's start)\n",
                appMs, first.portMap, first.construct, first.load, first.shown);
    if (!warmShown.isEmpty())
        std::printf("  warm windows: median %.1f ms from port map to shown\n",
                    warmShown.at(warmShown.size() / 2));
    BenchTable::row(QStringLiteral("Start-up to the main window shown (no splash delay, port "
                                   "scan included)"),
                    BenchTable::ms(coldMs), QStringLiteral("-"), QStringLiteral("-"));
    return 0;
}
