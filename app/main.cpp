// kx20tool: configuration and test tool for the KX20 temperature transmitter.

#include "CommandLineText.h"
#include "Module1.h"
#include "ProgramInfo.h"
#include "QtTranslations.h"
#include "QuitOnSignal.h"
#include "Screenshot.h"
#include "frmMain.h"

#include "FilePaths.h"
#include "MessageSink.h"
#include "RunningMark.h"
#include "SettingsStore.h"
#include "SystemSio.h"
#include "TickCounter.h"
#include "UiFonts.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QIcon>
#include <QSettings>
#include <QTranslator>

#include <cstdio>
#include <cstring>

namespace {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
// Neither a platform chosen (QT_QPA_PLATFORM, -platform) nor a display to show a window on (ssh,
// a service, a container): Qt's xcb plugin would abort the program with its own advice.
bool NoDisplay(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return false;
    }
    return qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}
#else
bool NoDisplay(int, char **)
{
    return false;
}
#endif
} // namespace

int main(int argc, char **argv)
{
    // Before anything prints: --help and --version go to the console the program was started
    // from, not into a message box.
    CommandLineText::UseParentConsole();
    // Without a display the program still answers --help and --version, takes its pictures and
    // says why it shows no window: on the offscreen platform, which needs none. The choice is
    // not handed down to programs started from here.
    const bool noDisplay = NoDisplay(argc, argv);
    if (noDisplay)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (noDisplay)
        qunsetenv("QT_QPA_PLATFORM");
    // The setup program does not replace the programs while this mark is held.
    const RunningMark::Holder running;
    QApplication::setApplicationVersion(QString::fromLatin1(ProgramInfo::Version));
    // The title of message boxes without one of their own: the main window's whole caption. It is
    // not made the application's display name, which Qt appends to every window title on X11 and
    // would turn the "警告" box's caption into "警告 — KX20 调试软件 ...".
    const QString appTitle = QStringLiteral("KX20 调试软件 ")
        + QString::fromLatin1(Module1::MakerWebAddress).toUpper();
    Module1::InitResources();
    // Once for the whole program, before any window lays out its Chinese texts.
    UiFonts::InstallSubstitutes();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/kx20tool.png")));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("KX20 configuration and test tool"));
    const QCommandLineOption helpOption = parser.addHelpOption();
    // Qt's own version option would print the version line alone; ours adds the licence.
    const QCommandLineOption versionOption({ QStringLiteral("v"), QStringLiteral("version") },
                                           QStringLiteral("Displays version information."));
    parser.addOption(versionOption);
    const QCommandLineOption settingsOption(
        QStringLiteral("settings"),
        QStringLiteral("Keep the saved choices and the port map (section Ports, COM1=/dev/...) "
                       "in this ini file instead of the per-user one."),
        QStringLiteral("ini file"));
    const QCommandLineOption screenshotOption(
        QStringLiteral("screenshot-dir"),
        QStringLiteral("Render the splash and the main window into PNG files in this folder "
                       "and exit."),
        QStringLiteral("folder"));
    parser.addOption(settingsOption);
    parser.addOption(screenshotOption);
    // A wrong option and --help-all are Qt's to report. --help and --version are printed by us:
    // Qt would put them into a message box under Windows when the output goes to a pipe.
    if (!parser.parse(QCoreApplication::arguments()) || parser.isSet(QStringLiteral("help-all")))
        parser.process(app);
    if (parser.isSet(helpOption)) {
        CommandLineText::Show(parser.helpText());
        return 0;
    }
    if (parser.isSet(versionOption)) {
        CommandLineText::Show(QStringLiteral("kx20tool %1\n%2")
                                  .arg(QString::fromLatin1(ProgramInfo::Version),
                                       QString::fromLatin1(ProgramInfo::LicenceText)));
        return 0;
    }
    if (noDisplay && !parser.isSet(screenshotOption)) {
        std::fputs("kx20tool: 没有图形显示 (DISPLAY 与 WAYLAND_DISPLAY 都未设置), 窗口无法打开; "
                   "请在桌面上启动, 或用 xvfb-run kx20tool, 或 kx20tool --screenshot-dir DIR "
                   "只出图片。\n",
                   stderr);
        return 1;
    }
    // From here SIGTERM, SIGINT and SIGHUP end the program as the closed window does: the port is
    // closed and its lock file removed.
    QuitOnSignal::Install();

    // After the command line: --help stays in the English of the options' own descriptions.
    QTranslator qtTexts;
    if (QtTranslations::load(qtTexts))
        QCoreApplication::installTranslator(&qtTexts);
    else
        qWarning("kx20tool: Qt's Chinese translations (qtbase_zh_CN.qm) not found; Qt's own "
                 "texts stay English");

    QString settingsPath;
    if (parser.isSet(settingsOption)) {
        settingsPath = QFileInfo(parser.value(settingsOption)).absoluteFilePath();
        // A FIFO or a device would hang the first read of the settings before any window shows.
        const QString refusal = SettingsStore::Refusal(settingsPath);
        if (!refusal.isEmpty()) {
            qWarning("%s",
                     qPrintable(QStringLiteral("kx20tool: --settings %1 %2, 改用 %3。")
                                    .arg(settingsPath, refusal, SettingsStore::defaultFilePath())));
            settingsPath.clear();
        }
    }
    const SettingsStore settings
        = settingsPath.isEmpty() ? SettingsStore() : SettingsStore(settingsPath);
    // The per-user file the same: the store neither reads nor writes a name that is no file to
    // keep (a missing folder is made when the settings are first saved).
    if (const FilePaths::Fault fault = FilePaths::Check(settings.filePath());
        fault != FilePaths::Fault::None && fault != FilePaths::Fault::MissingFolder) {
        qWarning("%s",
                 qPrintable(QStringLiteral("kx20tool: 设置文件 %1 %2, 未读取, 也不会保存。")
                                .arg(settings.filePath(), FilePaths::FaultText(fault))));
    }
    // A [Ports] path with "," or ";" as a technician typed it would not survive the first save of
    // the chosen port: QSettings writes it again quoted before anything else.
    {
        const auto store = settings.open();
        PortMap::protectEntries(*store);
    }
    SystemSio sio([&settings] {
        const auto store = settings.open();
        return PortMap::fromSettings(*store);
    }());
    DialogMessageSink messages(appTitle);
    const MainWindowDeps deps{ sio,
                               MonotonicTickCounter::instance(),
                               settings,
                               messages,
                               [&sio](int port) { return sio.portMap().path(port); },
                               {} };

    if (parser.isSet(screenshotOption))
        return Screenshot::TakeScreenshots(parser.value(screenshotOption), deps);

    int rc = 0;
    {
        Module1::Program program(deps);
        program.StartUp();
        rc = QApplication::exec();
        // The windows go with the program, before the serial library they use.
    }
    return rc;
}
