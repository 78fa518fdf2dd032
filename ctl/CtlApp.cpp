/*
 * Runs one kx20ctl command line. RunWith parses the arguments and sets up a Writer with the JSON
 * head. It then answers a usage error, --help or --version itself, or builds a RunContext on the
 * settings store and hands it to Dispatch. Run supplies the system serial library, the monotonic
 * clock and the process-wide stop token, which RequestStop signals. ArgumentsNotAsGiven finds, on
 * Unix, the argv entries whose bytes are lost when read as text, and RunWith stores that map in
 * the options.
 */
#include "CtlApp.h"

#include "Commands.h"
#include "PortMap.h"
#include "ProgramInfo.h"
#include "RunContext.h"
#include "SystemSio.h"
#include "WriteJournal.h"

#include <QFile>
#include <QSettings>
#include <QTextStream>

#include <cstdio>
#include <memory>
#include <thread>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace Ctl {

namespace {

// One token for the whole process, shared by Run and RequestStop, so a stop request reaches
// whichever command Run is running.
StopToken processStop;

class SystemClock final : public Clock
{
public:
    qint64 GetTickCount() const override { return MonotonicTickCounter::instance().GetTickCount(); }
    void sleepUs(qint64 us) override { std::this_thread::sleep_for(std::chrono::microseconds(us)); }
    QDateTime wallTime() const override { return QDateTime::currentDateTime(); }
};

class SystemSerial final : public SerialLibrary
{
public:
    // Each call replaces and destroys the previous SystemSio, so a reference from an earlier call
    // must not be used after the next call.
    Sio &withMap(const PortMap &map) override
    {
        m_sio = std::make_unique<SystemSio>(map);
        return *m_sio;
    }
    const PortList &portList() const override { return m_list; }

private:
    std::unique_ptr<SystemSio> m_sio;
    SystemPortList m_list;
};

// --settings wins; otherwise the store path is derived from the fixed name below.
QString SettingsPath(const Options &opt)
{
    if (!opt.settingsFile.isEmpty())
        return opt.settingsFile;
    // The window's store, not one named after this program.
    return SettingsStore::FilePathOf(QStringLiteral("kx20tool"));
}

bool StderrIsTerminal()
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(stderr)) != 0;
#else
    return ::isatty(STDERR_FILENO) != 0;
#endif
}

} // namespace

int RunWith(const QStringList &args, QTextStream &out, QTextStream &err, SerialLibrary &serial,
            Clock &clock, StopToken &stop, bool terminal, Kx20::WriteJournal *journal,
            const QHash<QString, QByteArray> &notAsGiven)
{
    // The Writer is built before any error is answered, so a usage error is already written in the
    // mode --json asked for.
    Parsed parsed = ParseCommandLine(args);
    parsed.options.notAsGiven = notAsGiven;
    Writer w(out, err, parsed.options.json, terminal);
    w.setVerbose(parsed.options.verbose);
    // command stays empty when no known command was found, e.g. for "kx20ctl bogus".
    w.setHead(
        { { QStringLiteral("ok"), true }, { QStringLiteral("command"), parsed.options.command } });
    if (!parsed.error.isEmpty())
        return w.fail(Usage(parsed.error));
    if (parsed.options.help) {
        w.text(HelpText());
        return ExitOk;
    }
    if (parsed.options.version) {
        w.text(QStringLiteral("kx20ctl %1\n%2")
                   .arg(QString::fromUtf8(ProgramInfo::Version),
                        QString::fromUtf8(ProgramInfo::LicenceText)));
        return ExitOk;
    }
    // The journal member is nullptr here and is set just below, once the local fallback exists.
    RunContext c{ parsed.options,
                  SettingsStore(SettingsPath(parsed.options)),
                  {},
                  serial,
                  clock,
                  stop,
                  w,
                  nullptr,
                  nullptr };
    // The per-user journal lives in this frame; c.journal points at it only while Dispatch runs,
    // and Dispatch returns before it is destroyed.
    Kx20::WriteJournal userJournal;
    c.journal = journal ? journal : &userJournal;
    return Dispatch(c);
}

// For example, no arguments on a console of its own gives {"--help"} with waitForKey true. Any
// arguments, or an empty list on a shared console, are kept as given without waiting.
Start StartFor(const QStringList &args, bool consoleOfItsOwn)
{
    if (args.isEmpty() && consoleOfItsOwn)
        return { { QStringLiteral("--help") }, true };
    return { args, false };
}

int Run(const QStringList &args, QTextStream &out, QTextStream &err,
        const QHash<QString, QByteArray> &notAsGiven)
{
    SystemSerial serial;
    SystemClock clock;
    return RunWith(args, out, err, serial, clock, processStop, StderrIsTerminal(), nullptr,
                   notAsGiven);
}

QHash<QString, QByteArray> ArgumentsNotAsGiven(int argc, char **argv)
{
    QHash<QString, QByteArray> lost;
#ifdef Q_OS_UNIX
    // The program reads its arguments as the locale's text (QCoreApplication::arguments); bytes
    // that are no text there come back as U+FFFD, another name.
    for (int i = 1; i < argc; ++i) {
        // A byte that is no text in the locale decodes to U+FFFD, which encodes back to other
        // bytes. The entry is then stored under its decoded text, with the raw bytes kept.
        const QByteArray raw(argv[i]);
        const QString text = QFile::decodeName(raw);
        if (QFile::encodeName(text) != raw)
            lost.insert(text, raw);
    }
#else
    // Elsewhere the arguments are taken as exact, and the map stays empty.
    Q_UNUSED(argc);
    Q_UNUSED(argv);
#endif
    return lost;
}

bool RequestStop()
{
    return processStop.request();
}

} // namespace Ctl
