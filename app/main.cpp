// kx20tool: configuration and test tool for the KX20 temperature transmitter.

#include "Module1.h"
#include "QtTranslations.h"
#include "Screenshot.h"
#include "frmMain.h"

#include "MessageSink.h"
#include "QtSio.h"
#include "SettingsStore.h"
#include "TickCounter.h"
#include "UiFonts.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QIcon>
#include <QSettings>
#include <QTranslator>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(KX20_PROGRAM_VERSION));
    // The title of message boxes without one of their own. It is the main window's whole caption,
    // so that window managers that append the application's name leave that caption alone.
    QApplication::setApplicationDisplayName(
        QStringLiteral("KX20 调试软件 ") + QString::fromLatin1(Module1::MakerWebAddress).toUpper());
    Module1::InitResources();
    // Once for the whole program, before any window lays out its Chinese texts.
    UiFonts::InstallSubstitutes();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/kx20tool.png")));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("KX20 configuration and test tool"));
    parser.addHelpOption();
    parser.addVersionOption();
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
    parser.process(app);

    // After the command line: --help stays in the English of the options' own descriptions.
    QTranslator qtTexts;
    if (QtTranslations::load(qtTexts))
        QCoreApplication::installTranslator(&qtTexts);
    else
        qWarning("kx20tool: Qt's Chinese translations (qtbase_zh_CN.qm) not found; Qt's own "
                 "texts stay English");

    const SettingsStore settings = parser.isSet(settingsOption)
        ? SettingsStore(QFileInfo(parser.value(settingsOption)).absoluteFilePath())
        : SettingsStore();
    QtSio sio([&settings] {
        const auto store = settings.open();
        return PortMap::fromSettings(*store);
    }());
    DialogMessageSink messages;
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
