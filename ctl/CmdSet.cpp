// set and restart: a write the module must hand back as it was sent.
#include "Commands.h"
#include "CtlOptions.h"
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

// A list setting: the item's position from its name, or the failure.
std::variant<SetPlan, Failure> PlanList(const Options &opt)
{
    const QString v = opt.value.trimmed();
    const QString &w = opt.what;
    SetPlan p;
    if (w == QLatin1String("baud")) {
        bool ok = false;
        const int rate = v.toInt(&ok);
        const auto pos = ok ? Kx20::BaudPosition(rate) : std::nullopt;
        if (!pos) {
            QStringList rates;
            for (const int r : Kx20::UsableBaudRates)
                rates << QString::number(r);
            return ListFault(opt, "波特率", rates.join(QLatin1Char(' ')));
        }
        // The module has these rates, but a PC port cannot follow it there.
        if (Global::BaudToSioCode(rate) < 0)
            return Usage(
                QStringLiteral("PC端不支持%1: 设置后将无法与模块通信, 未发送。").arg(rate));
        p = { Kx20::Command::WriteBaud, {}, QStringLiteral("波特率"), rate, QString::number(rate) };
        p.inputs.position = *pos;
    } else if (w == QLatin1String("parity")) {
        const int pos = ParityFromText(v);
        if (pos < 0)
            return ListFault(opt, "校验", QStringLiteral("none odd even"));
        p = {
            Kx20::Command::WriteParity, {}, QStringLiteral("校验"), ParityName(pos), ParityName(pos)
        };
        p.inputs.position = pos;
    } else if (w == QLatin1String("stop-bits")) {
        const int pos = StopBitsFromText(v);
        if (pos < 0)
            return ListFault(opt, "停止位", QStringLiteral("1 1.5 2"));
        const double bits = pos == Kx20::StopOne ? 1 : pos == Kx20::StopOneAndHalf ? 1.5 : 2;
        p = {
            Kx20::Command::WriteStopBits, {}, QStringLiteral("停止位"), bits, QString::number(bits)
        };
        p.inputs.position = pos;
    } else {
        const int pos = SensorFromText(v);
        if (pos < 0)
            return ListFault(opt, "传感器类型", QStringLiteral("pt100 pt1000"));
        p = { Kx20::Command::WriteSensorType, {},   QStringLiteral("传感器类型"), SensorName(pos),
              SensorName(pos).toUpper(),      false };
        p.inputs.position = pos;
    }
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
    if (auto f = s->write(s->build(plan.cmd, plan.inputs).text))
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
    if (auto f = s->write(s->build(Kx20::Command::RestartModule).text))
        return c.out.fail(*f);
    c.out.object({});
    c.out.line(QStringLiteral("模块已重启。"));
    return ExitOk;
}

} // namespace Ctl
