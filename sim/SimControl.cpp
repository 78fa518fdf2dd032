/*
 * Turns lines from the control channel into changes to the simulated modules and the engine, and
 * answers each line with one reply that starts with ok or error. ControlInput::feed cuts incoming
 * bytes into lines and drops over-long ones. execute picks the target module, which is the
 * engine's default one or the one named by an @address prefix, and hands set, fault and pacing to
 * their handlers. Module items come from the Kx20 item table and are parsed by kind in setItem.
 * status reports the active and stored line settings side by side.
 */
#include "SimControl.h"

#include "Kx20Items.h"
#include "SimOptions.h"

#include <QStringList>

#include <cstring>

namespace {
// The reply repeats the command's words after ok, so powerup answers "ok powerup"; only quit sets
// the flag.
SimControl::Result ok(const QStringList &words)
{
    return { QStringLiteral("ok ") + words.join(QLatin1Char(' ')), false };
}

SimControl::Result error(const QString &reason)
{
    return { QStringLiteral("error ") + reason, false };
}

// How help writes an item's value.
QString ValueHelp(const Kx20::Item &item)
{
    // List items fall through to the code below: they show the list's placeholder when it has one,
    // otherwise every name in position order joined with |.
    switch (item.kind) {
    case Kx20::ItemKind::Temperature:
        return QStringLiteral("<degrees>|err");
    case Kx20::ItemKind::Offset:
        return QStringLiteral("<degrees>");
    case Kx20::ItemKind::Address:
    case Kx20::ItemKind::Number:
        return QStringLiteral("<n>");
    case Kx20::ItemKind::List:
        break;
    }
    if (item.list->placeholder)
        return QLatin1String(item.list->placeholder);
    QStringList names;
    for (int p = 0; p < item.list->count; ++p)
        names << item.list->name(p);
    return names.join(QLatin1Char('|'));
}

// The module's items from their table, neighbours with one kind of value on one entry
// ("set temp1|temp2 <degrees>|err"), then the simulator's own settings and commands.
QString Help()
{
    QStringList entries{ QStringLiteral("powerup"), QStringLiteral("status"),
                         QStringLiteral("quit"), QStringLiteral("help") };
    QStringList names;
    QString value;
    const auto flush = [&]() {
        if (!names.isEmpty())
            entries << QStringLiteral("set %1 %2").arg(names.join(QLatin1Char('|')), value);
        names.clear();
    };
    // Only neighbours are grouped: temp1 and temp2 share "<degrees>|err" and make one entry, and
    // the next value text that differs flushes it. The first item flushes nothing because names is
    // still empty.
    for (const Kx20::Item &item : Kx20::Items()) {
        const QString v = ValueHelp(item);
        if (v != value)
            flush();
        value = v;
        names << QLatin1String(item.name);
    }
    // The last group is still pending after the loop.
    flush();
    entries << QStringLiteral("set drift <degrees>") << QStringLiteral("set split-pause <ms>")
            << QStringLiteral("set turnaround <ms>")
            << QStringLiteral("fault crc|silent|split|echo|noise on|off")
            << QStringLiteral("pacing on|off")
            << QStringLiteral("@<address> set ...|status (one module of several)");
    return QStringLiteral("commands: ") + entries.join(QStringLiteral(" | "));
}
} // namespace

SimControl::Result SimControl::execute(const QString &line, qint64 nowUs)
{
    // simplified() collapses runs of whitespace first, so "  set  temp1 err " gives three words.
    // Each verb is accepted only with its exact word count; "status now" falls through to unknown
    // command.
    QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    Kx20Module *module = &m_engine.module();
    QString prefix;
    // An address that does not parse and one that no module holds give the same error.
    if (!words.isEmpty() && words.constFirst().startsWith(QLatin1Char('@'))) {
        prefix = words.takeFirst();
        const auto address = SimValues::address(prefix.mid(1));
        module = address ? m_engine.moduleAtStation(*address) : nullptr;
        if (!module)
            return error(QStringLiteral("no module at station %1").arg(prefix.mid(1)));
    }
    if (words.isEmpty())
        return error(QStringLiteral("empty command"));
    const QString &verb = words.constFirst();

    // powerup, fault and pacing act on the engine whatever the prefix; only status and set use the
    // chosen module.
    if (verb == QLatin1String("powerup") && words.size() == 1) {
        m_engine.powerUp(nowUs);
        return ok(words);
    }
    if (verb == QLatin1String("status") && words.size() == 1)
        return { status(*module, nowUs), false };
    if (verb == QLatin1String("quit") && words.size() == 1)
        return { QStringLiteral("ok quit"), true };
    if (verb == QLatin1String("help") && words.size() == 1)
        return { Help(), false };
    if (verb == QLatin1String("set") && words.size() == 3) {
        Result r = set(*module, words);
        // The prefix is put back after "ok ", so "@5 set temp1 err" answers "ok @5 set temp1 err".
        if (!prefix.isEmpty() && r.reply.startsWith(QLatin1String("ok ")))
            r.reply.insert(3, prefix + QLatin1Char(' '));
        return r;
    }
    if (verb == QLatin1String("fault") && words.size() == 3)
        return fault(words);
    if (verb == QLatin1String("pacing") && words.size() == 2) {
        const auto on = SimValues::onOff(words.at(1));
        if (!on)
            return error(QStringLiteral("pacing on|off"));
        m_engine.schedule().setPacing(*on);
        return ok(words);
    }
    return error(QStringLiteral("unknown command: %1").arg(line.simplified()));
}

SimControl::Result SimControl::set(Kx20Module &module, const QStringList &words)
{
    const QString &what = words.at(1);
    const QString &value = words.at(2);
    const auto bad = [&]() {
        return error(QStringLiteral("invalid value for %1: %2").arg(what, value));
    };

    // Table items are tried first; the rest are the simulator's own settings.
    if (const Kx20::Item *item = Kx20::FindItem(what))
        return setItem(module, *item, words);
    if (what == QLatin1String("drift")) {
        const auto t = SimValues::tenths(value);
        // Drift is an amplitude, so a negative value is refused.
        if (!t || *t < 0)
            return bad();
        module.setDrift(*t);
        return ok(words);
    }
    if (what == QLatin1String("split-pause")) {
        const auto ms = SimValues::milliseconds(value);
        if (!ms)
            return bad();
        // Split pause and turnaround are engine settings and are not tied to the chosen module.
        m_engine.faults().splitPause = std::chrono::milliseconds(*ms);
        return ok(words);
    }
    if (what == QLatin1String("turnaround")) {
        const auto ms = SimValues::milliseconds(value);
        if (!ms)
            return bad();
        m_engine.setTurnaround(std::chrono::milliseconds(*ms));
        return ok(words);
    }
    return error(QStringLiteral("unknown setting: %1").arg(what));
}

// One of the module's items, by where its value goes; the simulator's own parsers take each kind
// (a temperature may be "err", a number may be hex).
SimControl::Result SimControl::setItem(Kx20Module &module, const Kx20::Item &item,
                                       const QStringList &words)
{
    using Kx20::Target;
    const QString &value = words.at(2);
    const auto bad = [&]() {
        return error(QStringLiteral("invalid value for %1: %2").arg(words.at(1), value));
    };
    // Temp2 and Offset2 select channel 1; every other target gets 0, which only Temp1 and Offset1
    // use.
    const int channel = item.target == Target::Temp2 || item.target == Target::Offset2 ? 1 : 0;
    switch (item.target) {
    case Target::Temp1:
    case Target::Temp2: {
        const auto t = SimValues::temperature(value);
        if (!t)
            return bad();
        // err only marks the channel faulty; the stored reading is left as it was.
        if (t->faulty)
            module.setFaulty(channel, true);
        else
            module.setReading(channel, t->tenths);
        return ok(words);
    }
    case Target::Offset1:
    case Target::Offset2: {
        const auto t = SimValues::tenths(value);
        if (!t)
            return bad();
        module.setOffset(channel, *t);
        return ok(words);
    }
    case Target::StationAddress: {
        // The module's own current address is not refused, so setting it again succeeds.
        const auto a = SimValues::address(value);
        if (!a)
            return bad();
        // Two modules at one address would answer together.
        if (const Kx20Module *other = m_engine.moduleAtStation(*a); other && other != &module)
            return error(QStringLiteral("station %1 is another module's").arg(*a));
        module.setAddress(*a);
        return ok(words);
    }
    case Target::RandomId: {
        const auto id = SimValues::word(value);
        if (!id)
            return bad();
        module.setRandomId(*id);
        return ok(words);
    }
    case Target::BaudPosition:
    case Target::ParityPosition:
    case Target::StopBitsPosition:
    case Target::SensorPosition:
        break;
    // ResetConfirmed is listed but cannot be set here; every value is invalid.
    case Target::ResetConfirmed:
        return bad();
    }
    // Only the four list targets reach this point, and the value is parsed into a position in the
    // item's list.
    const std::optional<int> pos = item.list->parse(value);
    if (!pos)
        return bad();
    if (item.target == Target::SensorPosition) {
        module.setSensor(*pos);
        return ok(words);
    }
    // The change starts from the active line, so the other two fields keep their active values;
    // setLine then writes stored and active alike, which replaces any stored setting that was
    // waiting for power-up.
    ModuleLine line = module.line();
    (item.target == Target::BaudPosition         ? line.baudPos
         : item.target == Target::ParityPosition ? line.parityPos
                                                 : line.stopPos)
        = *pos;
    module.setLine(line);
    return ok(words);
}

SimControl::Result SimControl::fault(const QStringList &words)
{
    // The on/off word is checked before the name, so "fault bogus maybe" reports the on|off usage,
    // not an unknown fault.
    const auto on = SimValues::onOff(words.at(2));
    if (!on)
        return error(QStringLiteral("fault <name> on|off"));
    SimFaults &f = m_engine.faults();
    const QString &name = words.at(1);
    bool *flag = name == QLatin1String("crc") ? &f.badCrc
        : name == QLatin1String("silent")     ? &f.silent
        : name == QLatin1String("split")      ? &f.split
        : name == QLatin1String("echo")       ? &f.echo
        : name == QLatin1String("noise")      ? &f.noise
                                              : nullptr;
    if (!flag)
        return error(QStringLiteral("unknown fault: %1").arg(name));
    *flag = *on;
    return ok(words);
}

QString SimControl::status(const Kx20Module &m, qint64 nowUs) const
{
    const Kx20ModuleConfig &c = m.config();
    const SimFaults &f = m_engine.faults();
    QStringList faults;
    if (f.badCrc)
        faults << QStringLiteral("crc");
    if (f.silent)
        faults << QStringLiteral("silent");
    if (f.split)
        faults << QStringLiteral("split");
    if (f.echo)
        faults << QStringLiteral("echo");
    if (f.noise)
        faults << QStringLiteral("noise");
    const qint64 nowMs = nowUs / 1000;
    // Spaces in line texts become slashes, so "9600 8N1" shows as 9600/8N1 and the reply splits
    // cleanly into key=value words; heard compares the module's active line with the master's.
    return QStringLiteral("status address=%1 line=%2 stored-address=%3 stored-line=%4 "
                          "temp1=%5 temp2=%6 offset1=%7 offset2=%8 sensor=%9 random-id=%10 "
                          "reset-window=%11 master=%12 heard=%13 pacing=%14 turnaround=%15 "
                          "faults=%16")
        .arg(m.address())
        .arg(m.line().describe().replace(QLatin1Char(' '), QLatin1Char('/')))
        .arg(m.storedAddress())
        .arg(m.storedLine().describe().replace(QLatin1Char(' '), QLatin1Char('/')))
        .arg(SimValues::temperatureText(c.channels[0]), SimValues::temperatureText(c.channels[1]),
             SimValues::tenthsText(c.channels[0].offsetTenths),
             SimValues::tenthsText(c.channels[1].offsetTenths), Kx20::SensorName(c.sensorPos))
        .arg(c.randomId)
        .arg(m.resetWindowOpen(nowMs) ? QStringLiteral("open") : QStringLiteral("closed"))
        .arg(m_engine.masterLine().describe().replace(QLatin1Char(' '), QLatin1Char('/')))
        .arg(moduleHears(m.line(), m_engine.masterLine()) ? QStringLiteral("yes")
                                                          : QStringLiteral("no"))
        .arg(m_engine.schedule().pacing() ? QStringLiteral("on") : QStringLiteral("off"))
        .arg(m_engine.turnaround().count())
        .arg(faults.isEmpty() ? QStringLiteral("none") : faults.join(QLatin1Char(',')));
}

// Keeps an unfinished line in m_pending across calls: "set drift 0\nstat" returns one command and
// holds "stat" for the next chunk. Blank lines yield nothing.
QList<ControlInput::Line> ControlInput::feed(const char *data, qsizetype size)
{
    QList<Line> lines;
    qsizetype pos = 0;
    for (;;) {
        const auto *newline
            = static_cast<const char *>(std::memchr(data + pos, '\n', size_t(size - pos)));
        const qsizetype end = newline ? newline - data : size;
        if (!m_dropping) {
            // The new part is compared with the room left, so a line spread over several reads is
            // still limited to MaxLine in total; one flagged empty Line is reported when dropping
            // starts, and the rest up to the newline is discarded.
            if (end - pos > MaxLine - m_pending.size()) {
                m_pending.clear();
                m_dropping = true;
                lines.append(Line{ QString(), true });
            } else {
                m_pending.append(data + pos, end - pos);
            }
        }
        if (!newline)
            break;
        if (!m_dropping) {
            const QString command = QString::fromUtf8(m_pending).trimmed();
            if (!command.isEmpty())
                lines.append(Line{ command, false });
        }
        // A newline ends both states, so the next line starts empty and is read normally.
        m_pending.clear();
        m_dropping = false;
        pos = end + 1;
    }
    return lines;
}

QString ControlInput::TooLongReply()
{
    // Sent in answer to the flagged Line that feed reports.
    return QStringLiteral("error line longer than %1 bytes, ignored up to its end").arg(MaxLine);
}
