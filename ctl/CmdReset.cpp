// reset: the module's line settings and station address back to the factory's. The reset key is
// taken only within the module's first 2 s after a restart, and the module restarts into the
// settings and address it has stored, which may be waiting for that restart: so they are read
// first, and the key goes to the module where it will be.
#include "Commands.h"
#include "Global.h"
#include "Journal.h"
#include "Kx20Items.h"
#include "Kx20Lists.h"
#include "Kx20Registers.h"
#include "Messages.h"
#include "RunContext.h"
#include "Session.h"
#include "Values.h"
#include "WriteJournal.h"

namespace Ctl {

namespace {

constexpr qint64 ResetWindowMs = std::chrono::milliseconds(Kx20::ResetWindow).count();
// How long the restart's answer is listened after for a second module at the address, whatever
// the --timeout: the rest of the module's 2 s belongs to the reset key.
constexpr qint64 RestartListenMs = ResetWindowMs / 4;

// The restart, its listening kept short.
std::optional<Failure> Restart(Session &s)
{
    s.listenUntil(s.context().clock.GetTickCount() + RestartListenMs);
    const QByteArray request = s.build(Kx20::Command::RestartModule).frame;
    std::optional<Failure> f = s.write(request);
    s.listenUntil(-1);
    JournalWrite(s, request, f);
    return f;
}

// The settings a reset brings back or found before it, as the journal writes them:
// "address=5 baud=19200 parity=none stop-bits=1.5".
QString JournalSettings(const Kx20::Reading &r)
{
    QStringList parts;
    for (const Kx20::ItemValue &v : r.values())
        parts << QStringLiteral("%1=%2").arg(QLatin1String(v.item->name),
                                             Kx20::JournalValue(v.item->target, v.value));
    return parts.join(QLatin1Char(' '));
}

QString FactorySettingsText()
{
    Kx20::Reading r;
    const auto add = [&r](Kx20::Target target, int value) {
        for (const Kx20::Item &item : Kx20::Items()) {
            if (item.target == target && item.write)
                r.add(Kx20::ItemValue{ &item, value, false });
        }
    };
    add(Kx20::Target::StationAddress, Kx20::FactoryAddress);
    add(Kx20::Target::BaudPosition, Kx20::BaudPosition(Kx20::FactoryBaud).value_or(0));
    add(Kx20::Target::ParityPosition, Kx20::FactoryParity);
    add(Kx20::Target::StopBitsPosition, Kx20::FactoryStop);
    return JournalSettings(r);
}

struct Stored
{
    CtlLine line;
    quint8 station = 1;
    QString text; // the line and the address (CtlTexts::LineStation)
};

QJsonObject StoredJson(const Stored &s)
{
    QJsonObject j = LineJson(s.line);
    j.insert(QStringLiteral("address"), s.station);
    return j;
}

Stored Factory()
{
    Stored f;
    f.line.baud = Kx20::FactoryBaud;
    f.line.parity = Kx20::FactoryParity;
    f.line.twoStopBits = Kx20::FactoryStop != Kx20::StopOne;
    f.station = quint8(Kx20::FactoryAddress);
    f.text = Filled(CtlTexts::LineStation, { LineText(f.line), QString::number(f.station) });
    return f;
}

// What the module will run at after its next restart, read from its registers.
std::variant<Stored, Failure> ReadStored(Session &s, Kx20::Reading &r)
{
    using Kx20::Target;
    for (const Kx20::Command cmd : { Kx20::Command::ReadStationAddr, Kx20::Command::ReadBaud,
                                     Kx20::Command::ReadParity, Kx20::Command::ReadStopBits }) {
        if (auto f = ReadOne(s, cmd, r))
            return *f;
    }
    // Each read gave its value (ReadOne refuses a reply without it or a position off its list).
    const auto value = [&r](Target target) {
        return r.at(target).value_or(Kx20::ItemValue{}).value;
    };
    Stored st;
    st.line.baud = Kx20::BaudRate(value(Target::BaudPosition)).value_or(0);
    st.line.parity = value(Target::ParityPosition);
    // A PC port has no 1.5 stop bits; 2 reaches a module set to 1.5.
    st.line.twoStopBits = value(Target::StopBitsPosition) != Kx20::StopOne;
    const int address = value(Target::StationAddress);
    // An address a frame cannot carry: 0 reaches the one module on the line.
    st.station = quint8(address <= Kx20::MaxStationAddress ? address : Kx20::BroadcastAddress);
    st.text = Filled(CtlTexts::LineStation, { LineText(st.line), QString::number(address) });
    if (Global::BaudToSioCode(st.line.baud) < 0)
        return Failure{ Fault::SettingsRefused, CtlTexts::ResetRateNotOnPc.arg(st.line.baud), {} };
    return st;
}

// Sends the reset key until the module takes it or its window has passed.
std::optional<Failure> SendResetKey(Session &s, qint64 windowEnd, int &tries)
{
    RunContext &c = s.context();
    const QByteArray request = s.build(Kx20::Command::ResetLineSettings).frame;
    std::optional<Failure> last;
    while (c.clock.GetTickCount() < windowEnd) {
        ++tries;
        ExchangeTiming t;
        t.retries = 0;
        t.timeout = std::chrono::milliseconds(
            qBound<qint64>(1, windowEnd - c.clock.GetTickCount(), qint64(c.opt.timeout.count())));
        auto result = s.exchange(request, t);
        if (auto *f = std::get_if<Failure>(&result)) {
            last = *f;
            // Only silence or noise while it starts is worth another try.
            if (f->exit() != ExitNoAnswer || c.stopped())
                return last;
            continue;
        }
        const QByteArray reply = std::get<QByteArray>(result);
        float value = 0;
        const QList<Kx20::Output> outputs = Kx20::DecodeReply(
            reply, Kx20::PendingCode(Kx20::Command::ResetLineSettings), value, c.keys.reset);
        const bool confirmed = std::any_of(outputs.cbegin(), outputs.cend(), [](const auto &out) {
            return out.target == Kx20::Target::ResetConfirmed;
        });
        if (!confirmed || reply != request)
            return Unexpected(request, reply, CtlTexts::ResetNotConfirmed);
        return std::nullopt;
    }
    return last.value_or(Failure{ Fault::NoAnswer, QString(), {} });
}

Failure ResetFailure(Failure f, int tries, const Stored &stored)
{
    if (f.fault == Fault::Exception)
        f.message += CtlTexts::ResetOnlyAfterPowerUp;
    else if (f.exit() == ExitNoAnswer)
        f.message = Filled(CtlTexts::ResetNoAnswer, { stored.text, QString::number(tries) });
    f.extra.insert(QStringLiteral("tries"), tries);
    return f;
}

// --verify: one more restart, then the factory settings read back at the factory settings.
std::optional<Failure> Verify(Session &s, const Stored &factory, Kx20::Reading &v)
{
    RunContext &c = s.context();
    if (auto f = Restart(s))
        return f;
    if (auto f = s.follow(factory.line, factory.station))
        return f;
    // The module may need a moment after its restart before it listens.
    const qint64 until = c.clock.GetTickCount() + ResetWindowMs;
    for (;;) {
        v = Kx20::Reading();
        auto read = ReadStored(s, v);
        if (const auto *st = std::get_if<Stored>(&read)) {
            if (st->text == factory.text)
                return std::nullopt;
            return Failure{ Fault::UnexpectedReply,
                            Filled(CtlTexts::NotFactory, { st->text, factory.text }),
                            { { QStringLiteral("read_back"), ReadingJson(v) } } };
        }
        const Failure f = std::get<Failure>(read);
        if (f.exit() != ExitNoAnswer || c.stopped() || c.clock.GetTickCount() >= until)
            return f;
    }
}

} // namespace

int RunReset(RunContext &c, Session *s)
{
    Kx20::Reading before;
    auto read = ReadStored(*s, before);
    if (auto *f = std::get_if<Failure>(&read))
        return c.out.fail(*f);
    const Stored stored = std::get<Stored>(read);
    const QString now
        = Filled(CtlTexts::LineStation, { LineText(s->line()), QString::number(s->station()) });
    if (stored.text != now && !c.out.json())
        c.out.note(Filled(CtlTexts::ResetFollows, { stored.text, now }));
    if (auto f = Restart(*s))
        return c.out.fail(*f);
    // The module's 2 s start from the restart's echo, not from the end of the listening after it;
    // it may need a moment before it listens.
    const qint64 windowEnd = s->lastReplyAtMs() + ResetWindowMs;
    if (auto f = s->follow(stored.line, stored.station))
        return c.out.fail(*f);
    int tries = 0;
    const std::optional<Failure> reset = SendResetKey(*s, windowEnd, tries);
    // Once, whatever the tries: the outcome of the reset as the module gave it.
    if (tries > 0)
        JournalWrite(*s, s->build(Kx20::Command::ResetLineSettings).frame, reset,
                     JournalSettings(before), FactorySettingsText());
    if (reset)
        return c.out.fail(ResetFailure(*reset, tries, stored));

    const Stored factory = Factory();
    QJsonObject j{ { QStringLiteral("effective"), QStringLiteral("next_restart") },
                   { QStringLiteral("before"), StoredJson(stored) },
                   { QStringLiteral("factory"), StoredJson(factory) } };
    c.out.line(CtlTexts::ResetDone.arg(factory.text));
    if (c.opt.verify) {
        Kx20::Reading after;
        if (auto f = Verify(*s, factory, after))
            return c.out.fail(*f, j);
        j.insert(QStringLiteral("effective"), QStringLiteral("now"));
        j.insert(QStringLiteral("verified"), ReadingJson(after));
        c.out.line(CtlTexts::ResetVerified.arg(factory.text));
    }
    c.out.object(j);
    return ExitOk;
}

} // namespace Ctl
