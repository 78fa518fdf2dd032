// kx20ctl: the KX20 module from the command line.
#include "Console.h"
#include "CtlApp.h"
#include "Fault.h"
#include "Messages.h"
#include "RunningMark.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <memory>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {
extern "C" void onStopSignal(int)
{
    // With nothing to finish the program ends now, whatever call it is in.
    if (!Ctl::RequestStop())
        return;
#ifdef Q_OS_UNIX
    [[maybe_unused]] ssize_t n
        = ::write(STDERR_FILENO, CtlTexts::InterruptedUtf8, sizeof CtlTexts::InterruptedUtf8 - 1);
    n = ::write(STDERR_FILENO, "\n", 1);
#endif
    std::_Exit(Ctl::ExitFailure);
}

void catchStopSignals()
{
#ifdef Q_OS_UNIX
    // Without SA_RESTART: a call the signal lands in returns instead of waiting on.
    struct sigaction action
    {
    };
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#else
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
#endif
}
// calibrate --record draws a certificate, which needs the fonts of a graphical application;
// every other run stays a console program that loads no platform plugin.
bool DrawsCertificate(int argc, char *argv[])
{
    bool calibrate = false;
    bool record = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        calibrate = calibrate || arg == "calibrate";
        record = record || arg == "--record" || arg.startsWith("--record=");
    }
    return calibrate && record;
}

} // namespace

int main(int argc, char *argv[])
{
    std::unique_ptr<QCoreApplication> app;
    if (DrawsCertificate(argc, argv)) {
#ifndef Q_OS_WIN
        // kx20ctl shows no window: drawn offscreen it needs no display (a bench without a
        // screen, a stale DISPLAY over ssh). Windows draws with its own platform, always there.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    // The setup program does not replace the programs while this mark is held.
    const RunningMark::Holder running;
    // Ctrl-C ends a log or a search after the exchange in progress, with everything written.
    catchStopSignals();
    // A console gets the text as wide characters, whatever its code page; a pipe or a file UTF-8.
    ConsoleOutput outDevice(SystemStreamTarget(stdout));
    ConsoleOutput errDevice(SystemStreamTarget(stderr));
    QTextStream out(&outDevice);
    QTextStream err(&errDevice);
    out.setEncoding(QStringConverter::Utf8);
    err.setEncoding(QStringConverter::Utf8);
    const Ctl::Start start = Ctl::StartFor(app->arguments().mid(1), Console::OfItsOwn());
    const int rc = Ctl::Run(start.args, out, err, Ctl::ArgumentsNotAsGiven(argc, argv));
    if (start.waitForKey) {
        out << CtlTexts::PressAnyKey << Qt::endl;
        Console::WaitForKey();
    }
    return rc;
}
