// set and restart: a write the module must hand back as it was sent.
#include "Commands.h"
#include "Global.h"
#include "Kx20Lists.h"
#include "Messages.h"
#include "RunContext.h"
#include "Session.h"
#include "Values.h"

#include <variant>

namespace Ctl {

QString CanonicalItem(const QString &what);

namespace {

const QStringList SetItems{ QStringLiteral("address"), QStringLiteral("baud"),
                            QStringLiteral("parity"),  QStringLiteral("stop-bits"),
                            QStringLiteral("sensor"),  QStringLiteral("offset1"),
                            QStringLiteral("offset2") };

struct SetPlan
{
    Kx20::Command cmd;
    Kx20::CommandInputs inputs;
    QString label;
    QJsonValue value; // as it will be set: a number, or a name
    QString shown;
    bool atRestart = true;
};

Failure ListFault(const Options &opt, const char *name, const QString &choices)
{
    return Usage(QStringLiteral("%1取值错误: %2 (可选 %3)。")
                     .arg(QString::fromUtf8(name), opt.value, choices));
}

// The list settings: the item, its register's command, its parser and names from the module's
// lists.
struct ListItem
{
    const char *what;
    Kx20::Command cmd;
    const char *label;
    std::optional<int> (*parse)(const QString &);
    QString (*name)(int position); // as JSON and the options write it
    QString (*shown)(int position); // for the technician
    bool atRestart;
};

QString RateName(int position)
{
    return QString::number(Kx20::BaudRate(position).value_or(0));
}

const ListItem ListItems[] = {
    { "baud", Kx20::Command::WriteBaud, "波特率", Kx20::BaudFromText, RateName, RateName, true },
    { "parity", Kx20::Command::WriteParity, "校验", Kx20::ParityFromText, Kx20::ParityName,
      Kx20::ParityName, true },
    { "stop-bits", Kx20::Command::WriteStopBits, "停止位", Kx20::StopFromText, Kx20::StopName,
      Kx20::StopName, true },
    { "sensor", Kx20::Command::WriteSensorType, "传感器类型", Kx20::SensorFromText,
      Kx20::SensorName, Kx20::SensorCaption, false },
};

// The choices of a list, as the options write them.
QString Choices(const ListItem &item)
{
    QStringList names;
    for (int p = 0; !item.name(p).isEmpty() && item.name(p) != QLatin1String("0"); ++p) {
        // Rates a PC port cannot be set to are no choice.
        if (item.cmd != Kx20::Command::WriteBaud
            || Global::BaudToSioCode(Kx20::BaudRate(p).value_or(0)) >= 0)
            names << item.name(p);
    }
    return names.join(QLatin1Char(' '));
}

// A list setting: the item's position from its name, or the failure.
std::variant<SetPlan, Failure> PlanList(const Options &opt)
{
    const ListItem *item = nullptr;
    for (const ListItem &i : ListItems) {
        if (opt.what == QLatin1String(i.what))
            item = &i;
    }
    const std::optional<int> pos = item->parse(opt.value);
    if (!pos)
        return ListFault(opt, item->label, Choices(*item));
    // The module has these rates, but a PC port cannot follow it there.
    const int rate = Kx20::BaudRate(*pos).value_or(0);
    if (item->cmd == Kx20::Command::WriteBaud && Global::BaudToSioCode(rate) < 0)
        return Usage(QStringLiteral("PC端不支持%1: 设置后将无法与模块通信, 未发送。").arg(rate));
    const QString name = item->name(*pos);
    SetPlan p{ item->cmd,
               {},
               QString::fromUtf8(item->label),
               item->cmd == Kx20::Command::WriteBaud || item->cmd == Kx20::Command::WriteStopBits
                   ? QJsonValue(name.toDouble())
                   : QJsonValue(name),
               item->shown(*pos),
               item->atRestart };
    p.inputs.position = *pos;
    return p;
}

std::variant<SetPlan, Failure> PlanSet(const Options &opt)
{
    const QString &w = opt.what;
    if (w == QLatin1String("address")) {
        SetPlan p{ Kx20::Command::WriteStationAddr, {}, QStringLiteral("站地址"), {}, {} };
        p.inputs.newAddress = opt.value;
        if (const auto a = Kx20::ParseNewAddress(opt.value)) {
            p.value = int(*a);
            p.shown = QString::number(*a);
        }
        return p;
    }
    if (w == QLatin1String("offset1") || w == QLatin1String("offset2")) {
        const bool one = w == QLatin1String("offset1");
        SetPlan p{ one ? Kx20::Command::WriteOffset1 : Kx20::Command::WriteOffset2,
                   {},
                   one ? QStringLiteral("通道1偏移值") : QStringLiteral("通道2偏移值"),
                   {},
                   {},
                   false };
        (one ? p.inputs.offset1 : p.inputs.offset2) = opt.value;
        if (const auto code = Kx20::ParseOffsetCode(opt.value)) {
            p.value = *code / 10.0;
            p.shown = DegreesText(*code) + QStringLiteral(" ℃");
        }
        return p;
    }
    return PlanList(opt);
}

} // namespace

std::optional<QString> SetArgs(Options &o, QStringList &positional)
{
    if (positional.size() < 2)
        return QStringLiteral("set 需要对象和取值: set %1 VALUE。")
            .arg(SetItems.join(QLatin1Char('|')));
    o.what = CanonicalItem(positional.takeFirst());
    o.value = positional.takeFirst();
    if (!SetItems.contains(o.what))
        return QStringLiteral("set 的对象错误: %1 (可选 %2)。")
            .arg(o.what, SetItems.join(QLatin1Char('|')));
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
    const Kx20::BuiltCommand built = Kx20::BuildCommand(plan.cmd, inputs, c.keys);
    if (built.fault)
        return Usage(InputFaultText(*built.fault));
    return std::nullopt;
}

int RunSet(RunContext &c, Session *s)
{
    // SetCheck has refused every plan that fails.
    const SetPlan plan = std::get<SetPlan>(PlanSet(c.opt));
    if (auto f = s->write(s->build(plan.cmd, plan.inputs).frame))
        return c.out.fail(*f);
    c.out.object({ { QStringLiteral("item"), c.opt.what },
                   { QStringLiteral("value"), plan.value },
                   { QStringLiteral("effective"),
                     plan.atRestart ? QStringLiteral("next_restart") : QStringLiteral("now") } });
    c.out.line(plan.atRestart
                   ? QStringLiteral("%1已设置为 %2, 模块下次重启后生效 (kx20ctl restart)。")
                         .arg(plan.label, plan.shown)
                   : QStringLiteral("%1已设置为 %2。").arg(plan.label, plan.shown));
    return ExitOk;
}

int RunRestart(RunContext &c, Session *s)
{
    if (auto f = s->write(s->build(Kx20::Command::RestartModule).frame))
        return c.out.fail(*f);
    c.out.object({});
    c.out.line(QStringLiteral("模块已重启。"));
    return ExitOk;
}

} // namespace Ctl
