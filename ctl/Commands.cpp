/*
 * Holds the table of commands and drives one run from it. Dispatch finds the command and refuses
 * unusable settings or CSV file names before anything opens them. It then reads the keys from the
 * settings store and either runs the command with no session or passes it to RunOnLine. RunOnLine
 * checks the stations and the command's own check, fills the output head, opens the line, runs the
 * command in a session at the first station and closes the port. HelpText and CommandsTaking read
 * the same table, so their output follows its rows and order.
 */
#include "Commands.h"

#include "FilePaths.h"
#include "Kx20Lists.h"
#include "Kx20Registers.h"
#include "Line.h"
#include "Messages.h"
#include "RunContext.h"
#include "Session.h"

namespace Ctl {

namespace {

// Head for commands that use no line: it adds no fields to the output head.
QJsonObject PlainHead(const RunContext &, const PortRef &)
{
    return {};
}

// A command on the line: where it went. With several stations each object names its own.
QJsonObject LineHead(const RunContext &c, const PortRef &ref)
{
    QJsonObject head{ { QStringLiteral("port"), ref.label },
                      { QStringLiteral("device"), ref.device },
                      { QStringLiteral("line"), LineJson(c.opt.line) } };
    // The address goes in only when no station list was set; a text that is not a number becomes 0
    // through toInt.
    if (c.opt.stations.isEmpty())
        head.insert(QStringLiteral("address"), c.opt.addressText.trimmed().toInt());
    return head;
}

namespace T = CtlTexts;

// Each row gives the name, argument text with %1 for the choices function's output, help text,
// Takes flags, positional argument handler, head builder, pre-run check, whether it runs on an
// open line, and the run function; help lists the rows in this order.
const CommandDef Registry[] = {
    { "ports", "", nullptr, &T::CmdPorts, TakesNoPort, nullptr, PlainHead, nullptr, false,
      RunPorts },
    { "read", "[%1]", ReadChoices, &T::CmdRead, TakesStations, ReadArgs, LineHead, nullptr, true,
      RunRead },
    { "set", "%1 VALUE", SetChoices, &T::CmdSet, 0, SetArgs, LineHead, SetCheck, true, RunSet },
    { "restart", "", nullptr, &T::CmdRestart, 0, nullptr, LineHead, nullptr, true, RunRestart },
    { "reset", "[--verify]", nullptr, &T::CmdReset, TakesVerify, nullptr, LineHead, nullptr, true,
      RunReset },
    { "log", "--interval T [--count N] [--csv FILE]", nullptr, &T::CmdLog,
      TakesStations | TakesLogOptions, LogArgs, LineHead, nullptr, true, RunLog },
    { "scan", "[--address 1-247] [--timeout T]", nullptr, &T::CmdScan,
      TakesStations | RefusesStationZero, ScanArgs, LineHead, nullptr, true, RunScan },
    { "search", "[--first]", nullptr, &T::CmdSearch,
      TakesNoPort | TakesSeveralPorts | TakesAll | TakesFirst, nullptr, PlainHead, nullptr, false,
      RunSearch },
    { "save", "FILE [--force]", nullptr, &T::CmdSave, TakesForce, ProfileArgs, LineHead, SaveCheck,
      true, RunSave },
    { "diff", "FILE", nullptr, &T::CmdDiff, TakesStations | RefusesStationZero, ProfileArgs,
      LineHead, ProfileCheck, true, RunDiff },
    { "apply", "FILE [--dry-run]", nullptr, &T::CmdApply,
      TakesStations | TakesDryRun | RefusesStationZero, ProfileArgs, LineHead, ProfileCheck, true,
      RunApply },
    { "journal", "[--since TIME] [--until TIME] [--id N]", nullptr, &T::CmdJournal,
      TakesNoPort | TakesJournalOptions, nullptr, PlainHead, nullptr, false, RunJournal },
    { "calibrate",
      "--reference T [--channel 1|2] [--readings N] [--tolerance T] [--write] "
      "[--record DIR]",
      nullptr, &T::CmdCalibrate, TakesCalibrateOptions, nullptr, LineHead, CalibrateCheck, true,
      RunCalibrate },
};

// A name's bytes as a person can read them: text where they are UTF-8, \xNN where not.
QString BytesShown(const QByteArray &bytes)
{
    QString shown;
    // Steps one UTF-8 sequence at a time, its length read from the lead byte; a stray continuation
    // byte (0x80 to 0xBF) gives length 0.
    for (qsizetype i = 0; i < bytes.size();) {
        const uchar lead = uchar(bytes.at(i));
        const int length = lead < 0x80 ? 1
            : lead >= 0xF0             ? 4
            : lead >= 0xE0             ? 3
            : lead >= 0xC0             ? 2
                                       : 0;
        const QByteArray piece = bytes.mid(i, qMax(length, 1));
        const QString text = QString::fromUtf8(piece);
        // Text is kept only when the sequence is whole and encodes back to the same bytes; for
        // bytes 41 FF the result is A then \xff, since FF asks for 4 bytes and only one is left.
        if (length > 0 && piece.size() == length && text.toUtf8() == piece
            && !text.contains(QChar::ReplacementCharacter)) {
            shown += text;
            i += length;
        } else {
            // Lower-case two-digit hex of the lead byte alone; scanning resumes at the next byte,
            // which may start a valid sequence.
            shown += QStringLiteral("\\x%1").arg(lead, 2, 16, QLatin1Char('0'));
            ++i;
        }
    }
    return shown;
}

// The settings file (given, or the window's per-user one) and the CSV log by the rule of every
// file the programs keep. The per-user file's folder may be missing: nothing is read then.
std::optional<Failure> FileRefusal(const Options &opt, const QString &settingsFile)
{
    // Every refusal carries the file name in extra under "file".
    const auto refused = [](Fault fault, const QString &file, const QString &text) {
        Failure f{ fault, text, {} };
        f.extra.insert(QStringLiteral("file"), file);
        return f;
    };
    // A name whose bytes were not kept would be another file's name.
    if (opt.notAsGiven.contains(opt.settingsFile) && !opt.settingsFile.isEmpty()) {
        // notAsGiven maps the altered name to the bytes first given, and those bytes are what is
        // shown.
        const QString shown = BytesShown(opt.notAsGiven.value(opt.settingsFile));
        return refused(Fault::SettingsFile, shown,
                       Filled(T::SettingsFileRefused, { shown, T::NameNotAsGiven }));
    }
    // The CSV name matters only to log.
    if (opt.command == QLatin1String("log") && opt.notAsGiven.contains(opt.csvFile)
        && !opt.csvFile.isEmpty()) {
        const QString shown = BytesShown(opt.notAsGiven.value(opt.csvFile));
        return refused(Fault::Csv, shown, Filled(T::CsvRefused, { shown, T::NameNotAsGiven }));
    }
    const FilePaths::Fault settingsFault = FilePaths::Check(settingsFile);
    // A missing folder is let through only for the per-user file; a settings file named with the
    // option must pass every check.
    if (settingsFault != FilePaths::Fault::None
        && (!opt.settingsFile.isEmpty() || settingsFault != FilePaths::Fault::MissingFolder))
        return refused(
            Fault::SettingsFile, settingsFile,
            Filled(T::SettingsFileRefused, { settingsFile, FilePaths::FaultText(settingsFault) }));
    if (opt.command == QLatin1String("log") && !opt.csvFile.isEmpty()) {
        const QString why = FilePaths::Refusal(opt.csvFile);
        if (!why.isEmpty())
            return refused(Fault::Csv, opt.csvFile, Filled(T::CsvRefused, { opt.csvFile, why }));
    }
    return std::nullopt;
}

int RunOnLine(RunContext &c, const CommandDef &d)
{
    // Every input is checked before the port is touched.
    const QList<quint8> stations = StationsOf(c.opt);
    if (stations.isEmpty())
        return c.out.fail(Usage(InputFaultText(Kx20::InputFault::StationAddress)));
    if (d.check) {
        if (const auto f = d.check(c))
            return c.out.fail(*f);
    }
    // Only the first resolved port is used by a command on the line.
    const PortRef ref = ResolvePorts(c, c.opt.ports).first();
    // The command's fields are merged over the existing head, a shared key taking the command's
    // value, and setHead comes before OpenLine so a failed open already has them.
    QJsonObject head = c.out.head();
    const QJsonObject fields = d.head(c, ref);
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it)
        head.insert(it.key(), it.value());
    c.out.setHead(head);
    if (auto f = OpenLine(c, ref, c.opt.line))
        return c.out.fail(*f);
    // The session starts at the first station; commands that ask several move it themselves, as
    // scan does with follow.
    Session s(c, ref, stations.first(), c.opt.line);
    const int exit = d.run(c, &s);
    // The port is closed and output flushed whatever exit the command returned; a failed open
    // returned above without either.
    c.sio->sio_close(ref.number);
    c.out.flush();
    return exit;
}

} // namespace

// Exact name match by linear search; nullptr for an unknown name.
const CommandDef *FindCommand(const QString &name)
{
    for (const CommandDef &d : Registry) {
        if (name == QLatin1String(d.name))
            return &d;
    }
    return nullptr;
}

// A command is listed only if it has every bit of takes: TakesStations | RefusesStationZero gives
// scan, diff and apply, and 0 lists every command.
QStringList CommandsTaking(unsigned takes)
{
    QStringList names;
    for (const CommandDef &d : Registry) {
        if ((d.takes & takes) == takes)
            names << QLatin1String(d.name);
    }
    return names;
}

QString HelpText()
{
    QString text = T::HelpHead;
    for (const CommandDef &d : Registry) {
        QString args = QLatin1String(d.args);
        // The choices function fills the %1 of the argument text, as in set's "%1 VALUE".
        if (d.choices)
            args = args.arg(d.choices());
        text += QStringLiteral("  %1%2\n")
                    .arg(QLatin1String(d.name),
                         args.isEmpty() ? QString() : QLatin1Char(' ') + args);
        text += QStringLiteral("      %1\n").arg(*d.help);
    }
    text += T::HelpOptions + OptionsHelp();
    // The choices from the module's lists, as the options write them.
    const auto names = [](QString (*name)(int), int count) {
        QStringList list;
        for (int p = 0; p < count; ++p)
            list << name(p);
        return list.join(QLatin1Char('|'));
    };
    text += T::HelpSetValues.arg(Kx20::MaxNewAddress)
                .arg(Kx20::RatesText(Kx20::PcBaudRates(), QStringLiteral(" ")),
                     names(Kx20::ParityName, Kx20::ParityCount),
                     names(Kx20::StopName, Kx20::StopCount),
                     names(Kx20::SensorName, Kx20::SensorCount));
    text += T::HelpTail + T::HelpProfileExits + T::HelpCalibrateExits;
    return text;
}

int Dispatch(RunContext &c)
{
    const CommandDef *d = FindCommand(c.opt.command);
    // Files are checked before anything reads them: a FIFO would hold the program in its open.
    if (const auto f = FileRefusal(c.opt, c.store.filePath()))
        return c.out.fail(*f);
    // Keys are read only after the settings file has passed FileRefusal.
    c.keys = Kx20::ReadKeys(*c.store.open());
    c.stop.portsTouched();
    // A stop already requested fails as interrupted before the command runs.
    if (c.stopped())
        return c.out.fail(Fail(Fault::Interrupted));
    if (d->onLine)
        return RunOnLine(c, *d);
    // Commands off the line get no session and are flushed here; RunOnLine flushes its own.
    const int exit = d->run(c, nullptr);
    c.out.flush();
    return exit;
}

} // namespace Ctl
