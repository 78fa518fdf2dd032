// set and restart: a write the module must hand back as it was sent.
#include "Commands.h"
#include "Global.h"
#include "Journal.h"
#include "Kx20Items.h"
#include "Kx20Lists.h"
#include "Messages.h"
#include "RunContext.h"
#include "Session.h"
#include "Values.h"

#include <variant>

namespace Ctl {

QString CanonicalItem(const QString &what);

namespace {

struct SetPlan
{
    const Kx20::Item *item;
    Kx20::CommandInputs inputs;
    QJsonValue value; // as it will be set: a number, or a name
    QString shown;
};

// A rate the module has but a PC port cannot be set to: the tool would lose the module there.
bool RateOffPc(const Kx20::Item &item, int position)
{
    return item.target == Kx20::Target::BaudPosition
        && Global::BaudToSioCode(Kx20::BaudRate(position).value_or(0)) < 0;
}

// The choices of a list, as the options write them.
QString Choices(const Kx20::Item &item)
{
    QStringList names;
    for (int p = 0; p < item.list->count; ++p) {
        if (!RateOffPc(item, p))
            names << item.list->name(p);
    }
    return names.join(QLatin1Char(' '));
}

// A list setting: the item's position from its name, or the failure.
std::variant<SetPlan, Failure> PlanList(const Kx20::Item &item, const QString &value)
{
    const Kx20::ItemList &list = *item.list;
    const std::optional<int> pos = list.parse(value);
    if (!pos)
        return Usage(Filled(CtlTexts::BadListValue, { *item.label, value, Choices(item) }));
    if (RateOffPc(item, *pos))
        return Usage(CtlTexts::RateNotOnPc.arg(Kx20::BaudRate(*pos).value_or(0)));
    const QString name = list.name(*pos);
    SetPlan p{
        &item, {}, list.numeric ? QJsonValue(name.toDouble()) : QJsonValue(name), list.shown(*pos)
    };
    p.inputs.position = *pos;
    return p;
}

std::variant<SetPlan, Failure> PlanSet(const Options &opt)
{
    const Kx20::Item &item = *Kx20::FindItem(opt.what);
    switch (item.kind) {
    case Kx20::ItemKind::List:
        return PlanList(item, opt.value);
    case Kx20::ItemKind::Offset:
    case Kx20::ItemKind::Temperature: {
        SetPlan p{ &item, {}, {}, {} };
        // The write command takes the field of its channel.
        p.inputs.offset1 = p.inputs.offset2 = opt.value;
        if (const auto code = Kx20::ParseOffsetCode(opt.value)) {
            p.value = *code / 10.0;
            p.shown = CtlTexts::Degrees.arg(DegreesText(*code));
        }
        return p;
    }
    case Kx20::ItemKind::Address:
    case Kx20::ItemKind::Number:
        break;
    }
    // A whole register, as the new-address field carries it.
    SetPlan p{ &item, {}, {}, {} };
    p.inputs.newAddress = opt.value;
    if (const auto a = Kx20::ParseNewAddress(opt.value)) {
        p.value = int(*a);
        p.shown = QString::number(*a);
    }
    return p;
}

} // namespace

QString SetChoices()
{
    QStringList names;
    for (const Kx20::Item *item : Kx20::WritableItems())
        names << QLatin1String(item->name);
    return names.join(QLatin1Char('|'));
}

std::optional<QString> SetArgs(Options &o, QStringList &positional)
{
    if (positional.size() < 2)
        return CtlTexts::SetNeedsValue.arg(SetChoices());
    o.what = CanonicalItem(positional.takeFirst());
    o.value = positional.takeFirst();
    const Kx20::Item *item = Kx20::FindItem(o.what);
    if (!item || !item->write)
        return Filled(CtlTexts::BadSetItem, { o.what, SetChoices() });
    return std::nullopt;
}

std::optional<Failure> SetCheck(const RunContext &c)
{
    auto planned = PlanSet(c.opt);
    if (auto *f = std::get_if<Failure>(&planned))
        return *f;
    const SetPlan &plan = std::get<SetPlan>(planned);
    Kx20::CommandInputs inputs = plan.inputs;
    inputs.stationAddress = c.opt.addressText;
    const Kx20::BuiltCommand built = Kx20::BuildCommand(*plan.item->write, inputs, c.keys);
    if (built.fault)
        return Usage(InputFaultText(*built.fault));
    return std::nullopt;
}

int RunSet(RunContext &c, Session *s)
{
    // SetCheck has refused every plan that fails.
    const SetPlan plan = std::get<SetPlan>(PlanSet(c.opt));
    const Kx20::Item &item = *plan.item;
    const QByteArray request = s->build(*item.write, plan.inputs).frame;
    const std::optional<Failure> written = s->write(request);
    JournalWrite(*s, request, written);
    if (written)
        return c.out.fail(*written);
    c.out.object({ { QStringLiteral("item"), c.opt.what },
                   { QStringLiteral("value"), plan.value },
                   { QStringLiteral("effective"),
                     item.atRestart ? QStringLiteral("next_restart") : QStringLiteral("now") } });
    c.out.line(Filled(item.atRestart ? CtlTexts::SetAtRestart : CtlTexts::SetNow,
                      { *item.label, plan.shown }));
    return ExitOk;
}

int RunRestart(RunContext &c, Session *s)
{
    const QByteArray request = s->build(Kx20::Command::RestartModule).frame;
    const std::optional<Failure> written = s->write(request);
    JournalWrite(*s, request, written);
    if (written)
        return c.out.fail(*written);
    c.out.object({});
    c.out.line(CtlTexts::Restarted);
    return ExitOk;
}

} // namespace Ctl
