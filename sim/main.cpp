// kx20-sim: a virtual KX20 module on a pseudo terminal. See --help.
#include "ProgramInfo.h"
#include "PtyPort.h"
#include "SimControl.h"
#include "SimEngine.h"
#include "SimLine.h"
#include "SimOptions.h"
#include "StreamOut.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int signalPipe[2] = { -1, -1 };

void onSignal(int sig)
{
    const char c = char(sig);
    const int saved = errno;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
    errno = saved;
}

// Set while the event loop runs; a slow or vanished reader never holds the module up.
StreamOut *out = nullptr;
StreamOut *err = nullptr;

void printLine(const QString &line)
{
    if (out)
        out->writeLine(line.toLocal8Bit());
}

void logLine(const QString &line)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss.zzz"));
    if (err)
        err->writeLine((stamp + QLatin1Char(' ') + line).toLocal8Bit());
}

// Lines from stdin to the control channel. A closed or unreadable stdin ends the channel but not
// the simulator, so that it also runs detached from a terminal.
class StdinControl : public QObject
{
public:
    StdinControl(SimControl &control, SimLine &line, QObject *parent)
        : QObject(parent), m_control(control), m_line(line),
          m_notifier(STDIN_FILENO, QSocketNotifier::Read)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, &StdinControl::onReadable);
    }

private:
    void onReadable()
    {
        char buf[1024];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                return;
            m_notifier.setEnabled(false);
            return;
        }
        for (const ControlInput::Line &l : m_input.feed(buf, n)) {
            if (l.tooLong) {
                printLine(ControlInput::TooLongReply());
                continue;
            }
            const SimControl::Result r = m_control.execute(l.command, m_line.nowUs());
            printLine(r.reply);
            m_line.service();
            if (r.quit)
                QCoreApplication::quit();
        }
    }

    SimControl &m_control;
    SimLine &m_line;
    QSocketNotifier m_notifier;
    ControlInput m_input;
};
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kx20-sim"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(ProgramInfo::Version));

    QCommandLineParser parser;
    setupSimParser(parser);
    parser.process(app);
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("kx20-sim %s\n%s", ProgramInfo::Version, ProgramInfo::LicenceText);
        return 0;
    }
    QString error;
    const std::optional<SimOptions> options = simOptionsFrom(parser, &error);
    if (!options) {
        std::fprintf(stderr, "kx20-sim: %s\n", qPrintable(error));
        return 2;
    }

    // Signals become bytes on a socket, handled in the event loop like everything else.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        std::perror("kx20-sim: socketpair");
        return 1;
    }
    ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (const int sig : { SIGINT, SIGTERM, SIGHUP, SIGUSR1 })
        ::sigaction(sig, &sa, nullptr);
    // A background job reading its terminal would be stopped; let the read fail instead.
    ::signal(SIGTTIN, SIG_IGN);
    // A reader of our output that went away must not end the module: the write fails instead.
    ::signal(SIGPIPE, SIG_IGN);
    StreamOut stdoutStream(STDOUT_FILENO);
    StreamOut stderrStream(STDERR_FILENO);
    out = &stdoutStream;
    err = &stderrStream;

    PtyPort port;
    if (!port.open(&error)) {
        std::fprintf(stderr, "kx20-sim: %s\n", qPrintable(error));
        return 1;
    }
    if (!options->linkPath.isEmpty() && !port.publish(options->linkPath, &error)) {
        std::fprintf(stderr, "kx20-sim: %s\n", qPrintable(error));
        return 1;
    }

    SimEngine engine(options->module, options->pacing,
                     quint32(QDateTime::currentMSecsSinceEpoch()));
    engine.faults() = options->faults;
    engine.setTurnaround(options->turnaround);
    engine.setStagger(options->stagger);
    for (const Kx20ModuleConfig &more : std::as_const(options->moreModules))
        engine.addModule(more);
    if (options->verbose)
        engine.setLogger(logLine);
    SimLine line(port, engine);
    engine.setPowerUpHandler([&engine]() {
        // With several modules, one line each.
        for (int i = 0; i < engine.moduleCount(); ++i)
            printLine(QStringLiteral("powerup address %1 line %2")
                          .arg(engine.moduleAt(i).address())
                          .arg(engine.moduleAt(i).line().describe()));
    });
    engine.powerUp(line.nowUs());

    SimControl control(engine);
    StdinControl stdinControl(control, line, &app);

    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [&]() {
        char sig = 0;
        if (::read(signalPipe[0], &sig, 1) != 1)
            return;
        if (sig == SIGUSR1) {
            engine.powerUp(line.nowUs());
            line.service();
        } else {
            QCoreApplication::quit();
        }
    });

    printLine(QStringLiteral("ready %1")
                  .arg(options->linkPath.isEmpty() ? port.slavePath() : options->linkPath));
    const int rc = app.exec();
    port.unpublish();
    out = nullptr;
    err = nullptr;
    return rc;
}
