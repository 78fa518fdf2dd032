#include "CtlApp.h"

#include "Commands.h"
#include "PortMap.h"
#include "ProgramInfo.h"
#include "RunContext.h"
#include "SystemSio.h"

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
    Sio &withMap(const PortMap &map) override
    {
        m_sio = std::make_unique<SystemSio>(map);
        return *m_sio;
    }

private:
    std::unique_ptr<SystemSio> m_sio;
};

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
            Clock &clock, StopToken &stop, bool terminal)
{
    const Parsed parsed = ParseCommandLine(args);
    Writer w(out, err, parsed.options.json, terminal);
    w.setVerbose(parsed.options.verbose);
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
    RunContext c{ parsed.options,
                  SettingsStore(SettingsPath(parsed.options)),
                  {},
                  serial,
                  clock,
                  stop,
                  w,
                  nullptr,
                  nullptr };
    return Dispatch(c);
}

Start StartFor(const QStringList &args, bool consoleOfItsOwn)
{
    if (args.isEmpty() && consoleOfItsOwn)
        return { { QStringLiteral("--help") }, true };
    return { args, false };
}

int Run(const QStringList &args, QTextStream &out, QTextStream &err)
{
    SystemSerial serial;
    SystemClock clock;
    return RunWith(args, out, err, serial, clock, processStop, StderrIsTerminal());
}

bool RequestStop()
{
    return processStop.request();
}

} // namespace Ctl
