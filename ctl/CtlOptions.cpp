/*
 * Turns a command line into Options and a usage error. ReadOptions walks the words against
 * OptionTable, where each option's setter checks and stores its value, and every word that is not
 * an option becomes positional. ParseCommandLine then finds the command, lets its parseArgs take
 * its own arguments and refuses any left over. It also checks the options against the command's
 * Takes bits through the Combinations table and, for commands on one line, checks --timeout
 * against the longest reply at the line's settings. The first error found ends the parse, and
 * OptionsHelp renders the same OptionTable for --help.
 */
#include "CtlOptions.h"

#include "Commands.h"
#include "Global.h"
#include "Kx20Lists.h"
#include "Kx20Registers.h"
#include "Kx20Texts.h"
#include "Line.h"
#include "Messages.h"
#include "OptionValues.h"
#include "PortName.h"
#include "ReplyScanner.h"

#include <QRegularExpression>

namespace Ctl {

namespace {

using Error = std::optional<QString>;
namespace T = CtlTexts;

// Splits on commas and trims each name, so "COM1, COM3" adds COM1 and COM3. A repeated --port
// appends to the list instead of replacing it.
Error SetPorts(Options &o, const QString &value)
{
    for (const QString &port : value.split(QLatin1Char(','), Qt::SkipEmptyParts))
        o.ports << port.trimmed();
    if (value.trimmed().isEmpty())
        return T::PortMissing;
    return std::nullopt;
}

Error SetBaud(Options &o, const QString &value)
{
    // Two checks: a whole number from 1 to 10000000, and then a rate the serial code has a code
    // for. The error lists the PC rates separated by spaces.
    const auto rate = WholeNumber(value, 1, 10000000);
    if (!rate || Global::BaudToSioCode(int(*rate)) < 0)
        return Filled(T::BadBaud,
                      { value, Kx20::RatesText(Kx20::PcBaudRates(), QStringLiteral(" ")) });
    o.line.baud = int(*rate);
    o.baudGiven = true;
    return std::nullopt;
}

Error SetParity(Options &o, const QString &value)
{
    // The flag is reset on every --parity, so the last one given wins; with "all", line.parity
    // keeps its previous value.
    o.parityAll = value.trimmed().toLower() == QLatin1String("all");
    if (o.parityAll)
        return std::nullopt;
    const auto parity = Kx20::ParityFromText(value);
    if (!parity)
        return T::BadParity.arg(value);
    o.line.parity = *parity;
    return std::nullopt;
}

Error SetStopBits(Options &o, const QString &value)
{
    // As with --parity, "all" in any case clears nothing else, and a later specific value clears
    // the flag.
    o.stopBitsAll = value.trimmed().toLower() == QLatin1String("all");
    if (o.stopBitsAll)
        return std::nullopt;
    const auto stop = Kx20::StopFromText(value);
    if (!stop)
        return T::BadStopBits.arg(value);
    // A PC port has no 1.5 stop bits; 2 reaches a module set to 1.5.
    o.line.twoStopBits = *stop != Kx20::StopOne;
    return std::nullopt;
}

// "1,3,7", "1-247" or both ("1-3,9"); stations 1 to 255, each once. Station 0 is left out: every
// module on the line would answer it at once.
Error SetStationList(Options &o, const QString &value)
{
    // The message names the value as given and the highest station allowed.
    const auto bad = [&value]() {
        return Filled(T::BadStationList, { value, QString::number(Kx20::MaxStationAddress) });
    };
    const std::optional<QList<quint8>> stations = ParseStationList(value, Kx20::MaxStationAddress);
    if (!stations)
        return bad();
    // On success the list replaces any earlier one; addressText keeps the text for messages and
    // the help default.
    o.stations = *stations;
    o.addressText = value.trimmed();
    return std::nullopt;
}

Error SetAddress(Options &o, const QString &value)
{
    // The list is cleared first, so a later single --address replaces an earlier list. Any value
    // with a comma or a dash is read as a list.
    o.addressGiven = true;
    o.stations.clear();
    if (value.contains(QLatin1Char(',')) || value.contains(QLatin1Char('-')))
        return SetStationList(o, value);
    // Only a whole number: "1.4" would reach station 1 unnoticed.
    if (!WholeNumber(value, 0, Kx20::MaxStationAddress))
        return Filled(
            T::BadAddress,
            { QString(Kx20Texts::BadStationAddress).replace(QLatin1Char('\n'), QLatin1Char(' ')),
              value });
    o.addressText = value.trimmed();
    return std::nullopt;
}

Error SetSettings(Options &o, const QString &value)
{
    o.settingsFile = value;
    return std::nullopt;
}

Error SetTimeout(Options &o, const QString &value)
{
    // A bare number here is milliseconds, e.g. "250" gives 250 ms. The accepted range is 1 ms to
    // 600000 ms.
    const auto t = ParseDuration(value, std::chrono::milliseconds(1));
    if (!t || t->count() < 1 || t->count() > 600000)
        return T::BadTimeout.arg(value);
    o.timeout = *t;
    return std::nullopt;
}

Error SetRetries(Options &o, const QString &value)
{
    // 0 is allowed: no retry. retriesGiven tells an explicit value from the default.
    const auto n = WholeNumber(value, 0, 100);
    if (!n)
        return T::BadRetries.arg(value);
    o.retries = int(*n);
    o.retriesGiven = true;
    return std::nullopt;
}

Error SetInterval(Options &o, const QString &value)
{
    // A bare number is seconds, as the option has always read it.
    const auto t = ParseDuration(value, std::chrono::seconds(1));
    if (!t || t->count() < 1 || t->count() > 86400000)
        return T::BadInterval.arg(value);
    o.interval = *t;
    return std::nullopt;
}

Error SetCount(Options &o, const QString &value)
{
    // 0 is refused, so a count above zero can only have come from --count.
    const auto n = WholeNumber(value, 1, 1000000000000LL);
    if (!n)
        return T::BadCount.arg(value);
    o.count = *n;
    return std::nullopt;
}

Error SetCsv(Options &o, const QString &value)
{
    if (value.isEmpty())
        return T::CsvMissing;
    o.csvFile = value;
    return std::nullopt;
}

Error SetTurnaround(Options &o, const QString &value)
{
    // Zero is allowed here, unlike --timeout; the upper bound is 10000 ms.
    const auto t = ParseDuration(value, std::chrono::milliseconds(1));
    if (!t || t->count() > 10000)
        return T::BadTurnaround.arg(value);
    o.turnaround = *t;
    return std::nullopt;
}

Error SetSince(Options &o, const QString &value)
{
    o.since = ParseMoment(value, false);
    // The message names which of the two options held the bad moment.
    return o.since ? Error() : Filled(T::BadMoment, { QStringLiteral("since"), value });
}

Error SetUntil(Options &o, const QString &value)
{
    o.until = ParseMoment(value, true);
    return o.until ? Error() : Filled(T::BadMoment, { QStringLiteral("until"), value });
}

Error SetRandomId(Options &o, const QString &value)
{
    // As the settings write a key: decimal or 0x, 0 to 65535.
    o.randomId = Kx20::ParseKey(value);
    return o.randomId ? Error() : T::BadRandomId.arg(value);
}

// calibrate's values are read as text here and checked with the command, before the port.
template<QString Options::*member>
Error SetCalibrateText(Options &o, const QString &value)
{
    // One setter per Options member, picked by the template argument. calibrateGiven marks any
    // calibrate option, so the combinations can refuse them all for other commands.
    o.*member = value;
    o.calibrateGiven = true;
    return std::nullopt;
}

template<std::optional<QString> Options::*member>
Error SetCalibrateField(Options &o, const QString &value)
{
    // Even an empty value makes the optional hold a value, so "--technician=" counts as given.
    o.*member = value;
    o.calibrateGiven = true;
    return std::nullopt;
}

// In every row of OptionTable exactly one of apply and flag is set: apply for options with a
// value, flag for switches.
struct OptionDef
{
    const char *name; // after "--"
    char shortName; // after "-", or 0
    const char *valueName; // in --help; nullptr for a switch
    const QString *help; // CtlTexts; %1: the default
    Error (*apply)(Options &, const QString &value); // nullptr for a switch
    bool Options::*flag; // the switch's member
    QString (*shownDefault)(const Options &);
};

// The rows' order is both the order of --help and the order FindOption searches.
const OptionDef OptionTable[] = {
    { "port", 'p', "COMn|PATH", &T::OptPort, SetPorts, nullptr,
      [](const Options &) {
          return QString::number(PortName::LastSearched);
      } },
    { "baud", 'b', "R", &T::OptBaud, SetBaud, nullptr,
      [](const Options &o) {
          return QString::number(o.line.baud);
      } },
    { "parity", 0, "P", &T::OptParity, SetParity, nullptr,
      [](const Options &o) {
          return Kx20::ParityName(o.line.parity);
      } },
    { "stop-bits", 0, "S", &T::OptStopBits, SetStopBits, nullptr,
      [](const Options &o) {
          return QString::number(o.line.twoStopBits ? 2 : 1);
      } },
    { "address", 'a', "N", &T::OptAddress, SetAddress, nullptr,
      [](const Options &o) {
          return o.addressText;
      } },
    { "timeout", 0, "T", &T::OptTimeout, SetTimeout, nullptr,
      [](const Options &o) {
          return QStringLiteral("%1ms").arg(o.timeout.count());
      } },
    { "retries", 0, "N", &T::OptRetries, SetRetries, nullptr,
      [](const Options &o) {
          return QString::number(o.retries);
      } },
    { "interval", 0, "T", &T::OptInterval, SetInterval, nullptr, nullptr },
    { "count", 0, "N", &T::OptCount, SetCount, nullptr, nullptr },
    { "csv", 0, "FILE", &T::OptCsv, SetCsv, nullptr, nullptr },
    { "no-reconnect", 0, nullptr, &T::OptNoReconnect, nullptr, &Options::noReconnect, nullptr },
    { "turnaround", 0, "T", &T::OptTurnaround, SetTurnaround, nullptr,
      [](const Options &o) {
          return QStringLiteral("%1ms").arg(o.turnaround.count());
      } },
    { "channel", 0, "1|2", &T::OptChannel, SetCalibrateText<&Options::channelText>, nullptr,
      [](const Options &o) {
          return o.channelText;
      } },
    { "reference", 0, "T", &T::OptReference, SetCalibrateField<&Options::referenceText>, nullptr,
      nullptr },
    { "readings", 0, "N", &T::OptReadings, SetCalibrateText<&Options::readingsText>, nullptr,
      nullptr },
    { "tolerance", 0, "T", &T::OptTolerance, SetCalibrateText<&Options::toleranceText>, nullptr,
      nullptr },
    { "reference-id", 0, "TEXT", &T::OptReferenceId, SetCalibrateField<&Options::referenceId>,
      nullptr, nullptr },
    { "reference-serial", 0, "TEXT", &T::OptReferenceSerial,
      SetCalibrateField<&Options::referenceSerial>, nullptr, nullptr },
    { "reference-cert", 0, "TEXT", &T::OptReferenceCert, SetCalibrateField<&Options::referenceCert>,
      nullptr, nullptr },
    { "reference-due", 0, "DATE", &T::OptReferenceDue, SetCalibrateField<&Options::referenceDue>,
      nullptr, nullptr },
    { "technician", 0, "NAME", &T::OptTechnician, SetCalibrateField<&Options::technician>, nullptr,
      nullptr },
    { "ambient", 0, "T", &T::OptAmbient, SetCalibrateField<&Options::ambientText>, nullptr,
      nullptr },
    { "write", 0, nullptr, &T::OptWrite, nullptr, &Options::write, nullptr },
    { "record", 0, "DIR", &T::OptRecord, SetCalibrateText<&Options::recordDir>, nullptr, nullptr },
    { "first", 0, nullptr, &T::OptFirst, nullptr, &Options::first, nullptr },
    { "verify", 0, nullptr, &T::OptVerify, nullptr, &Options::verify, nullptr },
    { "force", 0, nullptr, &T::OptForce, nullptr, &Options::force, nullptr },
    { "dry-run", 0, nullptr, &T::OptDryRun, nullptr, &Options::dryRun, nullptr },
    { "settings", 0, "FILE", &T::OptSettings, SetSettings, nullptr, nullptr },
    { "since", 0, "TIME", &T::OptSince, SetSince, nullptr, nullptr },
    { "until", 0, "TIME", &T::OptUntil, SetUntil, nullptr, nullptr },
    { "id", 0, "N", &T::OptRandomId, SetRandomId, nullptr, nullptr },
    { "json", 0, nullptr, &T::OptJson, nullptr, &Options::json, nullptr },
    { "verbose", 'v', nullptr, &T::OptVerbose, nullptr, &Options::verbose, nullptr },
    { "help", 'h', nullptr, &T::OptHelp, nullptr, &Options::help, nullptr },
    { "version", 'V', nullptr, &T::OptVersion, nullptr, &Options::version, nullptr },
};

const OptionDef *FindOption(const QString &arg)
{
    // Matches only the bare word; ReadOptions strips a "=value" before looking it up.
    for (const OptionDef &d : OptionTable) {
        if (arg == QLatin1String("--") + QLatin1String(d.name)
            || (d.shortName && arg == QStringLiteral("-%1").arg(QLatin1Char(d.shortName))))
            return &d;
    }
    return nullptr;
}

// An option's word: "--name", "--name=value", or "-x" with a letter (a negative offset such as
// "-1.5" is a value).
bool IsOptionWord(const QString &arg)
{
    // "--" alone is not an option and goes to positional. A single dash needs a letter, so "-v" is
    // an option and "-1.5" is a value.
    if (arg.startsWith(QLatin1String("--")))
        return arg.size() > 2;
    return arg.size() == 2 && arg.at(0) == QLatin1Char('-') && arg.at(1).isLetter();
}

// Reads the options off args; the rest, in order, goes to positional.
Error ReadOptions(const QStringList &args, Options &o, QStringList &positional)
{
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (!IsOptionWord(arg)) {
            positional << arg;
            continue;
        }
        // "=" is split only for long options; "-b=9600" is looked up whole and is refused as
        // unknown.
        const int eq
            = arg.startsWith(QLatin1String("--")) ? int(arg.indexOf(QLatin1Char('='))) : -1;
        const QString word = eq >= 0 ? arg.left(eq) : arg;
        const OptionDef *d = FindOption(word);
        if (!d) {
            // The words after it are still read: the command is known for the JSON's head.
            positional << args.mid(i + 1).filter(QRegularExpression(QStringLiteral("^[^-]")));
            return T::UnknownOption.arg(arg);
        }
        if (!d->apply) {
            // A switch given as "--json=x" still finds its row, and its value is ignored.
            o.*(d->flag) = true;
            continue;
        }
        QString value;
        if (eq >= 0) {
            value = arg.mid(eq + 1);
        } else {
            // No value starts with "--": the next option is not this one's value.
            if (i + 1 >= args.size() || args.at(i + 1).startsWith(QLatin1String("--")))
                return T::OptionWithoutValue.arg(QLatin1String(d->name));
            value = args.at(++i);
        }
        // The first failing setter ends the reading, and the words after it are not read.
        if (Error e = d->apply(o, value))
            return e;
    }
    return std::nullopt;
}

// Options only some commands take, from the command table's column. In this order: the first
// that does not fit is said.
struct Combination
{
    unsigned takes; // Takes
    bool onlyThose; // true: only the commands that take it may have it; false: they refuse it
    bool (*given)(const Options &);
    const QString *message; // %1: the commands that take it, or the one refusing it
};

// A single station 0 asked for, however written ("0", "00").
bool StationZero(const Options &o)
{
    // Only a single address counts, not a list. An empty or unparsable addressText gives an empty
    // optional, which never equals 0.
    return o.stations.isEmpty() && Kx20::ParseStationAddress(o.addressText) == 0;
}

// Rows are checked in order, and the first that fails is reported. The first row, for example,
// reads "no port given" and fails every command without TakesNoPort. TakesLogOptions appears twice
// so that --no-reconnect gets its own message.
const Combination Combinations[] = {
    { TakesNoPort, true, [](const Options &o) { return o.ports.isEmpty(); }, &T::PortRequired },
    { TakesSeveralPorts, true, [](const Options &o) { return o.ports.size() > 1; },
      &T::SeveralPortsOnly },
    { TakesAll, true, [](const Options &o) { return o.parityAll || o.stopBitsAll; }, &T::AllOnly },
    { TakesFirst, true, [](const Options &o) { return o.first; }, &T::FirstOnly },
    { TakesStations, true, [](const Options &o) { return !o.stations.isEmpty(); },
      &T::SeveralStationsOnly },
    { RefusesStationZero, false, StationZero, &T::NoBroadcast },
    { TakesVerify, true, [](const Options &o) { return o.verify; }, &T::VerifyOnly },
    { TakesLogOptions, true,
      [](const Options &o) {
          return o.count > 0 || !o.csvFile.isEmpty() || o.interval.count() > 0;
      },
      &T::LogOptionsOnly },
    { TakesForce, true, [](const Options &o) { return o.force; }, &T::ForceOnly },
    { TakesDryRun, true, [](const Options &o) { return o.dryRun; }, &T::DryRunOnly },
    { TakesJournalOptions, true, [](const Options &o) { return o.since || o.until || o.randomId; },
      &T::JournalOptionsOnly },
    { TakesLogOptions, true, [](const Options &o) { return o.noReconnect; }, &T::NoReconnectOnly },
    { TakesCalibrateOptions, true, [](const Options &o) { return o.calibrateGiven || o.write; },
      &T::CalibrateOptionsOnly },
};

Error CheckCombination(const Options &o, const CommandDef &command)
{
    for (const Combination &rule : Combinations) {
        // A rule is skipped when the command's bit matches onlyThose. For example, with
        // RefusesStationZero set and onlyThose false, "--address 0" fails, naming the command.
        // With the bit absent the rule is skipped.
        const bool takes = (command.takes & rule.takes) != 0;
        if (takes == rule.onlyThose || !rule.given(o))
            continue;
        // An onlyThose rule lists the commands that take the group; a refusing rule names the
        // command itself.
        return Filled(*rule.message,
                      { rule.onlyThose ? CommandList(CommandsTaking(rule.takes)) : o.command });
    }
    return std::nullopt;
}

} // namespace

Parsed ParseCommandLine(const QStringList &args)
{
    Parsed p;
    Options &o = p.options;
    // A script asked for JSON also gets its usage errors as JSON, wherever --json stands.
    o.json = args.contains(QStringLiteral("--json"));
    QStringList positional;
    const Error optionError = ReadOptions(args, o, positional);
    // The command is looked up before the option error is returned, so the error's JSON head still
    // names the command.
    const CommandDef *command = positional.isEmpty() ? nullptr : FindCommand(positional.first());
    if (command)
        o.command = QString::fromLatin1(command->name);
    const auto fail = [&p](const QString &why) {
        p.error = why;
        return p;
    };
    if (optionError)
        return fail(*optionError);
    // --help and --version need no command, and every check after this is skipped.
    if (o.help || o.version)
        return p;
    if (positional.isEmpty())
        return fail(T::NoCommand);
    if (!command)
        return fail(T::UnknownCommand.arg(positional.first()));
    // The command's own name is removed, so parseArgs sees only its arguments.
    positional.removeFirst();
    if (command->parseArgs) {
        if (Error e = command->parseArgs(o, positional))
            return fail(*e);
    }
    if (!positional.isEmpty())
        return fail(T::ExtraArguments.arg(positional.join(QLatin1Char(' '))));
    if (Error e = CheckCombination(o, *command))
        return fail(*e);
    // The commands on one line, at its settings (a search waits by --turnaround instead).
    if (command->onLine) {
        // For example, if the line's longest reply needs 40 ms and --timeout is 20ms, the parse
        // fails, naming 20, the line and 40.
        const std::chrono::milliseconds least = ShortestTimeout(o.line);
        if (o.timeout < least)
            return fail(Filled(T::TimeoutTooShort,
                               { QString::number(o.timeout.count()), LineText(o.line),
                                 QString::number(least.count()) }));
    }
    return p;
}

std::chrono::milliseconds ShortestTimeout(const CtlLine &line)
{
    int longest = 0;
    // Builds a request to station 1 with no data for every command value from ReadTemp1 to
    // ResetLineSettings. It keeps the longest reply length the scanner expects, then rounds that
    // reply's time at the line's settings up to whole milliseconds.
    for (int cmd = int(Kx20::Command::ReadTemp1); cmd <= int(Kx20::Command::ResetLineSettings);
         ++cmd) {
        const QByteArray request = Kx20::RequestFrame(Kx20::Command(cmd), 1, {}, {});
        longest = qMax(longest, ReplyScanner::ExpectedLength(request));
    }
    return std::chrono::milliseconds(CeilMs(ReplyTiming::AnswerUs(line, longest)));
}

QList<quint8> StationsOf(const Options &o)
{
    // A station list wins; else the single address, if it parses; else an empty list.
    if (!o.stations.isEmpty())
        return o.stations;
    if (const auto station = Kx20::ParseStationAddress(o.addressText))
        return { *station };
    return {};
}

QString OptionsHelp()
{
    // Defaults come from a fresh Options, not from what the user gave, so --help shows the same
    // text on any command line.
    const Options defaults;
    QString text;
    for (const OptionDef &d : OptionTable) {
        QString names = d.shortName ? QStringLiteral("-%1, ").arg(QLatin1Char(d.shortName))
                                    : QStringLiteral("    ");
        names += QStringLiteral("--%1").arg(QLatin1String(d.name));
        if (d.valueName)
            names += QStringLiteral(" %1").arg(QLatin1String(d.valueName));
        QString help = *d.help;
        if (d.shownDefault)
            help = help.arg(d.shownDefault(defaults));
        // A field width of -22 pads the names on the right, so the help texts line up in one
        // column.
        text += QStringLiteral("  %1 %2\n").arg(names, -22).arg(help);
    }
    return text;
}

} // namespace Ctl
