/*
 * Turns the simulator's command line into a SimOptions value, and holds the small text parsers and
 * formatters that the control commands also use. setupSimParser registers every option, with
 * defaults where one applies, and simOptionsFrom then reads them back. Options with a default are
 * parsed every time; those without one are checked with isSet first. The first station address
 * fills o.module, and each further address becomes a copy of it in moreModules that differs only
 * in address, ID and readings. Every failure returns std::nullopt and, when the caller passed a
 * string, a message naming the option and the text given.
 */
#include "SimOptions.h"

#include "Kx20Keys.h"
#include "Kx20Protocol.h"

#include <QLocale>
#include <QRandomGenerator>

#include <cmath>

namespace SimValues {

std::optional<qint16> tenths(const QString &text)
{
    // The C locale makes the decimal point a dot whatever the system's locale, so "23.5" reads the
    // same on every machine and "23,5" is refused.
    bool ok = false;
    const double degrees = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(degrees))
        return std::nullopt;
    return Kx20::TenthsOf(degrees);
}

std::optional<TemperatureValue> temperature(const QString &text)
{
    // Lowering the case lets "ERR" and "Error" mark a faulty channel; numbers are not affected by
    // it.
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("err") || t == QLatin1String("error"))
        return TemperatureValue{ true, 0 };
    const std::optional<qint16> v = tenths(t);
    if (!v)
        return std::nullopt;
    return TemperatureValue{ false, *v };
}

std::optional<quint16> address(const QString &text)
{
    bool ok = false;
    // Decimal only, so "0x10" and "1.0" both fail; the range check then keeps the value inside the
    // module address limits that Kx20 defines.
    const uint a = text.trimmed().toUInt(&ok, 10);
    if (!ok || a < Kx20::MinModuleAddress || a > Kx20::MaxModuleAddress)
        return std::nullopt;
    return quint16(a);
}

std::optional<quint16> word(const QString &text)
{
    // Hex only with 0x; a leading zero is no octal prefix, as nobody means 010 to be 8.
    const QString t = text.trimmed();
    const bool hex = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    bool ok = false;
    // "0x1F" gives 31 and "010" gives 10. A bare "0x" leaves an empty string, which toUInt
    // rejects.
    const uint w = hex ? t.mid(2).toUInt(&ok, 16) : t.toUInt(&ok, 10);
    // Values that fit a uint but not 16 bits, such as 70000 or 0x10000, are refused rather than
    // cut down.
    if (!ok || w > 0xFFFF)
        return std::nullopt;
    return quint16(w);
}

std::optional<int> milliseconds(const QString &text)
{
    bool ok = false;
    const int ms = text.trimmed().toInt(&ok, 10);
    // Both ends are inclusive: "0" and "60000" pass, while "-1" and "60001" fail.
    if (!ok || ms < 0 || ms > 60000)
        return std::nullopt;
    return ms;
}

std::optional<bool> onOff(const QString &text)
{
    const QString t = text.trimmed().toLower();
    // Matching is case-insensitive; any other word, "yes" included, gives nullopt so that the
    // caller can report it.
    if (t == QLatin1String("on") || t == QLatin1String("1"))
        return true;
    if (t == QLatin1String("off") || t == QLatin1String("0"))
        return false;
    return std::nullopt;
}

QString tenthsText(qint16 tenths)
{
    // The magnitude is taken in int so that the qint16 minimum has a positive counterpart.
    const int a = std::abs(int(tenths));
    // The sign is written on its own because a/10 loses it for values between -9 and -1: -5 gives
    // "-0.5", whereas -5/10 would print "0". Likewise 235 gives "23.5" and -123 gives "-12.3".
    return QStringLiteral("%1%2.%3")
        .arg(tenths < 0 ? QStringLiteral("-") : QString())
        .arg(a / 10)
        .arg(a % 10);
}

QString temperatureText(const Kx20ChannelConfig &channel)
{
    // "err" is one of the words temperature() accepts, so a value printed here can be fed back
    // through set.
    return channel.faulty ? QStringLiteral("err") : tenthsText(channel.readingTenths);
}

} // namespace SimValues

namespace {
// Each name is used both to register the option and to look it up, so one constant keeps the two
// in step.
const QString OptLink = QStringLiteral("link");
const QString OptAddress = QStringLiteral("address");
const QString OptBaud = QStringLiteral("baud");
const QString OptParity = QStringLiteral("parity");
const QString OptStopBits = QStringLiteral("stop-bits");
const QString OptTemp1 = QStringLiteral("temp1");
const QString OptTemp2 = QStringLiteral("temp2");
const QString OptOffset1 = QStringLiteral("offset1");
const QString OptOffset2 = QStringLiteral("offset2");
const QString OptSensor = QStringLiteral("sensor");
const QString OptRandomId = QStringLiteral("random-id");
const QString OptDrift = QStringLiteral("drift");
const QString OptRestartKey = QStringLiteral("restart-key");
const QString OptResetKey = QStringLiteral("reset-key");
const QString OptNoPacing = QStringLiteral("no-pacing");
const QString OptFaultCrc = QStringLiteral("fault-crc");
const QString OptFaultSilent = QStringLiteral("fault-silent");
const QString OptFaultSplit = QStringLiteral("fault-split");
const QString OptSplitPause = QStringLiteral("split-pause");
const QString OptFaultEcho = QStringLiteral("fault-echo");
const QString OptFaultNoise = QStringLiteral("fault-noise");
const QString OptTurnaround = QStringLiteral("turnaround");
const QString OptStagger = QStringLiteral("stagger");
const QString OptVerbose = QStringLiteral("verbose");

// The application description that --help shows; the control command list in it is what users see
// for stdin as well.
const char *const Description = R"(Virtual KX20 temperature module on a pseudo terminal.

The module answers Modbus-RTU requests (functions 03, 06, 16) to its own station
address and to address 0, always under its own address. Programs open the path
given with --link (or the pty path printed in the ready line) like a serial
port. A lock file <path>.lock beside the link marks it as in use.

Line settings seen through the pty:
  detected   the rate (any rate, also 43000 and 56000), one or two stop bits,
             and odd parity
  not seen   even parity against no parity (Linux clears PARENB on every pty):
             a module at even parity answers a master at no parity and the
             other way round
  1.5 stop   the module at 1.5 stop bits matches a master at 2 stop bits
  caveat     a program that switches an open port from odd to no parity may
             still look odd, as some serial libraries leave PARODD set
When the master's settings do not match the module's, the module hears garbage
and stays silent, as a real one does.

Timing: a request counts as arrived after its own time on the wire (10 bits a
byte) and the silence of 3.5 characters (1.75 ms above 19200 bit/s); answers go
out byte by byte at the line rate. --no-pacing turns this off. --turnaround adds
the module's processing time between the end of a request and its answer.
Bytes that come faster than the master's line could carry them (more than one
longest frame, at most 0.8 s, ahead of the wire) are dropped, and a frame that
lost bytes is not answered, so the module hears again soon after a flood.

Standard output and standard error never hold the module up: what a slow or
vanished reader does not take is dropped. SIGTERM, SIGINT and SIGHUP end it and
remove the link and its lock file.

Writes of the station address, baud rate, parity and stop bits are answered at
the old settings and take effect at the next power-up; so does the reset key,
which the module accepts only within 2 s after a power-up (exception 02
outside). A power-up happens at start, after the restart key's echo, on SIGUSR1
and on the control command "powerup".

Control commands, one per line on stdin, each answered "ok ..." or "error ...":

  > powerup | status | quit | help
  > set temp1|temp2 <degrees>|err
  > set offset1|offset2 <degrees>
  > set address <1..247>
  > set baud <rate>
  > set parity none|odd|even
  > set stop-bits 1|1.5|2
  > set sensor pt100|pt1000
  > set random-id <n>
  > set drift <degrees>
  > set split-pause <ms>
  > set turnaround <ms>
  > fault crc|silent|split|echo|noise on|off
  > pacing on|off
  > @<address> set ...|status

Several modules on one link (--address 1,3,7): each answers only requests to
its own station address; --temp1/--temp2 take one reading for all or a list
with one per address (23.5,30.0,err); the module IDs count up from
--random-id, or are one per address (--random-id 100,100,100: cloned). They share the line settings, the faults and the power supply
(powerup), and a restart restarts only the module told. A request to station 0
is acted on by every module but answered by none, as their answers would
collide on a real bus. "set" and "status" go to the first module, or to
another with "@<address> " in front (@3 set temp1 30.5).

For testing a master against a miswired line, --stagger <ms> lets --address
name one address more than once (--address 1,1: two new modules at the
factory address). Every module at the station asked answers, and every module
answers station 0, each <ms> after the one before (0: together); answers that
overlap on the line collide and arrive garbled.

"set address" and the line settings act at once, as if set at the factory.
stdout carries "ready <path>" once the port exists and "powerup ..." at every
power-up; -v logs every frame in hex with a timestamp to stderr.)";
} // namespace

void setupSimParser(QCommandLineParser &parser)
{
    // The description is a UTF-8 raw string literal, so it is converted explicitly.
    parser.setApplicationDescription(QString::fromUtf8(Description));
    parser.addHelpOption();
    // Not addVersionOption(): its -v is taken by --verbose.
    parser.addOption(
        { QStringLiteral("version"), QStringLiteral("Displays version information.") });
    // Options given a default value here return that text from value() when absent, which lets
    // simOptionsFrom parse them without isSet. Link, address, random-id, the keys and stagger have
    // no default and are only read when set.
    parser.addOptions({
        { OptLink, QStringLiteral("Publish the port as a symlink at <path>; removed at exit."),
          QStringLiteral("path") },
        { OptAddress,
          QStringLiteral("Station address, 1..247 (default 1); a list (1,3,7) or the option "
                         "again puts several modules on the link."),
          QStringLiteral("n") },
        { OptBaud, QStringLiteral("Line rate of the module (default 9600)."),
          QStringLiteral("rate"), QStringLiteral("9600") },
        { OptParity, QStringLiteral("none, odd or even (default none)."), QStringLiteral("p"),
          QStringLiteral("none") },
        { OptStopBits, QStringLiteral("1, 1.5 or 2 (default 1)."), QStringLiteral("s"),
          QStringLiteral("1") },
        { OptTemp1, QStringLiteral("Channel 1 reading in degrees C, or err (default 23.5)."),
          QStringLiteral("t"), QStringLiteral("23.5") },
        { OptTemp2, QStringLiteral("Channel 2 reading in degrees C, or err (default 21.0)."),
          QStringLiteral("t"), QStringLiteral("21.0") },
        { OptOffset1, QStringLiteral("Channel 1 offset in degrees C (default 0)."),
          QStringLiteral("d"), QStringLiteral("0") },
        { OptOffset2, QStringLiteral("Channel 2 offset in degrees C (default 0)."),
          QStringLiteral("d"), QStringLiteral("0") },
        { OptSensor, QStringLiteral("pt100 or pt1000 (default pt100)."), QStringLiteral("type"),
          QStringLiteral("pt100") },
        { OptRandomId,
          QStringLiteral("Hardware random number, 0..65535 or 0x...; picked at start if absent. "
                         "With several addresses, one list entry per address."),
          QStringLiteral("n") },
        { OptDrift,
          QStringLiteral("Let both readings swing slowly by up to <d> degrees (default 0)."),
          QStringLiteral("d"), QStringLiteral("0") },
        { OptRestartKey,
          QStringLiteral("Restart key (default 0x%1).")
              .arg(QString::number(Kx20Keys::DefaultRestartKey, 16).toUpper()),
          QStringLiteral("key") },
        { OptResetKey,
          QStringLiteral("Reset key (default 0x%1).")
              .arg(QString::number(Kx20Keys::DefaultResetKey, 16).toUpper()),
          QStringLiteral("key") },
        { OptNoPacing, QStringLiteral("Answer at once instead of at the line rate.") },
        { OptTurnaround,
          QStringLiteral("Processing time in ms before every answer, 0..60000 (default 0)."),
          QStringLiteral("ms"), QStringLiteral("0") },
        { OptStagger,
          QStringLiteral("Testing: let --address name one address more than once; every module "
                         "that answers a request (station 0: all) does, <ms> after the one "
                         "before, 0..60000 (0: their answers collide)."),
          QStringLiteral("ms") },
        { OptFaultCrc, QStringLiteral("Fault: answer with a wrong CRC.") },
        { OptFaultSilent, QStringLiteral("Fault: never answer.") },
        { OptFaultSplit, QStringLiteral("Fault: split every answer in two with a pause.") },
        { OptSplitPause, QStringLiteral("Pause of --fault-split in ms (default 250)."),
          QStringLiteral("ms"), QString::number(SimFaults::DefaultSplitPause.count()) },
        { OptFaultEcho, QStringLiteral("Fault: echo every request before the answer.") },
        { OptFaultNoise,
          QStringLiteral(
              "Fault: a burst of random bytes after every request, before the answer.") },
        { { QStringLiteral("v"), OptVerbose },
          QStringLiteral(
              "Log every frame received and sent, in hex with a timestamp, to stderr.") },
    });
}

std::optional<SimOptions> simOptionsFrom(const QCommandLineParser &parser, QString *error)
{
    SimOptions o;
    // The lambda returns std::nullopt_t, which converts to the optional<SimOptions> each caller
    // returns. The message quotes the whole text given, even when only one list entry was wrong.
    const auto fail = [error](const QString &option, const QString &value) {
        if (error)
            *error = QStringLiteral("invalid value for --%1: %2").arg(option, value);
        return std::nullopt;
    };

    // The simulator takes no positional arguments, so any stray word is refused and only the first
    // is named.
    if (!parser.positionalArguments().isEmpty()) {
        if (error)
            *error = QStringLiteral("unexpected argument: %1")
                         .arg(parser.positionalArguments().constFirst());
        return std::nullopt;
    }
    o.linkPath = parser.value(OptLink);
    // "--link ''" counts as given but names no path, so it is refused rather than treated as
    // absent.
    if (parser.isSet(OptLink) && o.linkPath.isEmpty())
        return fail(OptLink, o.linkPath);

    // Stagger is read before the addresses, because whether an address may repeat depends on it.
    if (parser.isSet(OptStagger)) {
        const auto stagger = SimValues::milliseconds(parser.value(OptStagger));
        if (!stagger)
            return fail(OptStagger, parser.value(OptStagger));
        o.stagger = std::chrono::milliseconds(*stagger);
    }
    // One address, or several (a list, or the option given again) for modules on one link; one
    // address twice only for testing with --stagger.
    QList<quint16> addresses;
    // values() returns every occurrence of the option and each one is split on commas, so
    // "--address 1,3 --address 7" gives 1, 3 and 7. An empty entry, as in "1,", fails the address
    // check.
    for (const QString &given : parser.values(OptAddress)) {
        for (const QString &text : given.split(QLatin1Char(','))) {
            const auto address = SimValues::address(text);
            // A repeated address is allowed only with stagger. Without it, "1,3,1" fails on the
            // third entry.
            if (!address || (addresses.contains(*address) && !o.stagger))
                return fail(OptAddress, given);
            addresses << *address;
        }
    }
    // With no --address at all, the single module sits at the factory address.
    if (addresses.isEmpty())
        addresses << Kx20::FactoryAddress;
    o.module.address = addresses.constFirst();

    const auto baud = Kx20::BaudFromText(parser.value(OptBaud));
    if (!baud)
        return fail(OptBaud, parser.value(OptBaud));
    o.module.line.baudPos = *baud;
    const auto parity = Kx20::ParityFromText(parser.value(OptParity));
    if (!parity)
        return fail(OptParity, parser.value(OptParity));
    o.module.line.parityPos = *parity;
    const auto stop = Kx20::StopFromText(parser.value(OptStopBits));
    if (!stop)
        return fail(OptStopBits, parser.value(OptStopBits));
    o.module.line.stopPos = *stop;

    const QString tempOptions[2] = { OptTemp1, OptTemp2 };
    const QString offsetOptions[2] = { OptOffset1, OptOffset2 };
    // A reading for every module, or one list entry per address.
    QList<TemperatureValue> temps[2];
    // The temperature options always have text, even if only their default. A list must hold
    // either one entry, shared by all modules, or exactly one entry per address: "--address 1,3,7
    // --temp1 23.5,30,err" sets 23.5, 30.0 and a faulty channel.
    for (int ch = 0; ch < 2; ++ch) {
        const QString given = parser.value(tempOptions[ch]);
        for (const QString &text : given.split(QLatin1Char(','))) {
            const auto t = SimValues::temperature(text);
            if (!t)
                return fail(tempOptions[ch], given);
            temps[ch] << *t;
        }
        // Both counts are checked after every entry has parsed, so a bad value is reported before
        // a wrong list length.
        if (temps[ch].size() != 1 && temps[ch].size() != addresses.size())
            return fail(tempOptions[ch], given);
        o.module.channels[ch].faulty = temps[ch].constFirst().faulty;
        o.module.channels[ch].readingTenths = temps[ch].constFirst().tenths;
        // Offsets take a single value, not a list; the copies made for further modules inherit it
        // from o.module.
        const auto off = SimValues::tenths(parser.value(offsetOptions[ch]));
        if (!off)
            return fail(offsetOptions[ch], parser.value(offsetOptions[ch]));
        o.module.channels[ch].offsetTenths = *off;
    }

    const auto sensor = Kx20::SensorFromText(parser.value(OptSensor));
    if (!sensor)
        return fail(OptSensor, parser.value(OptSensor));
    o.module.sensorPos = *sensor;

    // One number the others count up from, or one per address (the same one twice: modules
    // cloned with their number, for testing a master's scan).
    QList<quint16> ids;
    // Random IDs follow the same one-or-one-per-address rule as the temperatures, but are parsed
    // with word(), so hex is accepted.
    if (parser.isSet(OptRandomId)) {
        const QString given = parser.value(OptRandomId);
        for (const QString &text : given.split(QLatin1Char(','))) {
            const auto id = SimValues::word(text);
            if (!id)
                return fail(OptRandomId, given);
            ids << *id;
        }
        if (ids.size() != 1 && ids.size() != addresses.size())
            return fail(OptRandomId, given);
        o.module.randomId = ids.constFirst();
    } else {
        // bounded(0x10000) excludes its upper bound, which gives 0..65535 and fits quint16.
        o.module.randomId = quint16(QRandomGenerator::system()->bounded(0x10000));
    }

    const auto drift = SimValues::tenths(parser.value(OptDrift));
    // Drift is an amount of swing, so a negative value is refused; zero, the default, passes.
    if (!drift || *drift < 0)
        return fail(OptDrift, parser.value(OptDrift));
    o.module.driftTenths = *drift;

    // Without these options, the keys keep whatever o.module already held.
    if (parser.isSet(OptRestartKey)) {
        const auto key = SimValues::word(parser.value(OptRestartKey));
        if (!key)
            return fail(OptRestartKey, parser.value(OptRestartKey));
        o.module.restartKey = *key;
    }
    if (parser.isSet(OptResetKey)) {
        const auto key = SimValues::word(parser.value(OptResetKey));
        if (!key)
            return fail(OptResetKey, parser.value(OptResetKey));
        o.module.resetKey = *key;
    }

    o.pacing = !parser.isSet(OptNoPacing);
    o.faults.badCrc = parser.isSet(OptFaultCrc);
    o.faults.silent = parser.isSet(OptFaultSilent);
    o.faults.split = parser.isSet(OptFaultSplit);
    o.faults.echo = parser.isSet(OptFaultEcho);
    o.faults.noise = parser.isSet(OptFaultNoise);
    // The split pause is always parsed, even when --fault-split is off, so a bad value fails at
    // start-up.
    const auto pause = SimValues::milliseconds(parser.value(OptSplitPause));
    if (!pause)
        return fail(OptSplitPause, parser.value(OptSplitPause));
    o.faults.splitPause = std::chrono::milliseconds(*pause);
    const auto turnaround = SimValues::milliseconds(parser.value(OptTurnaround));
    if (!turnaround)
        return fail(OptTurnaround, parser.value(OptTurnaround));
    o.turnaround = std::chrono::milliseconds(*turnaround);
    o.verbose = parser.isSet(OptVerbose);

    // Each further module starts as a copy of the first. Line settings, sensor, offsets, drift and
    // keys are therefore shared, and only the address, ID and readings are replaced.
    for (int i = 1; i < addresses.size(); ++i) {
        Kx20ModuleConfig more = o.module;
        more.address = addresses.at(i);
        // Every module has its own hardware number.
        more.randomId = ids.size() > 1 ? ids.at(i) : quint16(o.module.randomId + i);
        for (int ch = 0; ch < 2; ++ch) {
            // A one-entry list serves every module, so index 0 is used; otherwise entry i belongs
            // to address i.
            const TemperatureValue &t = temps[ch].at(temps[ch].size() == 1 ? 0 : i);
            more.channels[ch].faulty = t.faulty;
            more.channels[ch].readingTenths = t.tenths;
        }
        o.moreModules << more;
    }
    return o;
}

std::optional<SimOptions> parseSimOptions(const QStringList &arguments, QString *error)
{
    QCommandLineParser parser;
    setupSimParser(parser);
    // parse() only reports errors and does not exit, so the caller decides what to do with the
    // message placed in error.
    if (!parser.parse(arguments)) {
        if (error)
            *error = parser.errorText();
        return std::nullopt;
    }
    // Value errors are left to simOptionsFrom, which fills the same error string.
    return simOptionsFrom(parser, error);
}
