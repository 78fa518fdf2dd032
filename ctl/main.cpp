// kx20ctl: the KX20 module from the command line.
#include "CtlApp.h"

#include <QCoreApplication>
#include <QTextStream>

#include <csignal>
#include <cstdio>

namespace {
extern "C" void onStopSignal(int)
{
    Ctl::RequestStop();
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Ctrl-C ends a log or a search after the exchange in progress, with everything written.
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
    QTextStream out(stdout);
    QTextStream err(stderr);
    return Ctl::Run(app.arguments().mid(1), out, err);
}
