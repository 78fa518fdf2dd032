#include "Values.h"

#include "Kx20Lists.h"
#include "ModFrame.h"
#include "ReplyScanner.h"
#include "RunContext.h"
#include "Session.h"

namespace Ctl {

namespace {

void AddTenths(Values &v, const Kx20::Output &out, const char *key, const char *label)
{
    const QString k = QString::fromLatin1(key);
    if (out.sensorFault) {
        v.sensorFault = true;
        v.json.insert(k, QJsonValue::Null);
        v.json.insert(k + QStringLiteral("_error"), QStringLiteral("sensor"));
        v.lines << QStringLiteral("%1: 错误 (传感器故障或未接)").arg(QString::fromUtf8(label));
        return;
    }
    v.json.insert(k, out.value / 10.0);
    v.lines << QStringLiteral("%1: %2 ℃").arg(QString::fromUtf8(label), DegreesText(out.value));
}

// A list register: its name (or number) for the value, its position under raw. A position
// beyond the list is refused before this (ListSize).
void AddListValue(Values &v, const Kx20::Output &out, const char *key, const char *label,
                  const QJsonValue &value, const QString &shown)
{
    v.json.insert(QString::fromLatin1(key), value);
    v.raw.insert(QString::fromLatin1(key), out.position);
    v.lines << QStringLiteral("%1: %2").arg(QString::fromUtf8(label), shown);
}

void AddList(Values &v, const Kx20::Output &out)
{
    const int p = out.position;
    switch (out.target) {
    case Kx20::Target::BaudPosition: {
        const int rate = Kx20::BaudRate(p).value_or(0);
        AddListValue(v, out, "baud", "波特率", rate, QString::number(rate));
        break;
    }
    case Kx20::Target::ParityPosition:
        AddListValue(v, out, "parity", "校验", Kx20::ParityName(p), Kx20::ParityName(p));
        break;
    case Kx20::Target::StopBitsPosition: {
        // As the options write them: 1, 1.5, 2.
        const QString bits = Kx20::StopName(p);
        AddListValue(v, out, "stop_bits", "停止位", bits.toDouble(), bits);
        break;
    }
    case Kx20::Target::SensorPosition:
        AddListValue(v, out, "sensor", "传感器类型", Kx20::SensorName(p), Kx20::SensorCaption(p));
        break;
    default:
        break;
    }
}

void AddOutput(Values &v, const Kx20::Output &out)
{
    switch (out.target) {
    case Kx20::Target::Temp1:
        return AddTenths(v, out, "temp1", "通道1温度");
    case Kx20::Target::Temp2:
        return AddTenths(v, out, "temp2", "通道2温度");
    case Kx20::Target::Offset1:
        return AddTenths(v, out, "offset1", "通道1偏移值");
    case Kx20::Target::Offset2:
        return AddTenths(v, out, "offset2", "通道2偏移值");
    case Kx20::Target::StationAddress:
        v.json.insert(QStringLiteral("address"), out.value);
        v.lines << QStringLiteral("站地址: %1").arg(out.value);
        return;
    case Kx20::Target::RandomId:
        v.json.insert(QStringLiteral("id"), out.value);
        v.lines << QStringLiteral("硬件随机编号: %1").arg(out.value);
        return;
    case Kx20::Target::ResetConfirmed:
        return;
    default:
        return AddList(v, out);
    }
}

// How many positions a setting's list has; 0 for a value that is no list position.
int ListSize(Kx20::Target target)
{
    switch (target) {
    case Kx20::Target::BaudPosition:
        return int(Kx20::BaudRates.size());
    case Kx20::Target::ParityPosition:
        return Kx20::ParityCount;
    case Kx20::Target::StopBitsPosition:
        return Kx20::StopCount;
    case Kx20::Target::SensorPosition:
        return Kx20::SensorCount;
    default:
        return 0;
    }
}

std::optional<Failure> Misfit(const QByteArray &request, const QByteArray &reply)
{
    const int expected = ReplyScanner::ExpectedLength(request);
    switch (ReplyScanner::Misfit(request, reply)) {
    case ReplyScanner::Rejection::WrongLength:
        return Unexpected(
            request, reply,
            QStringLiteral("长度 %1 字节, 应为 %2 字节").arg(reply.size()).arg(expected));
    case ReplyScanner::Rejection::WrongByteCount:
        return Unexpected(
            request, reply,
            QStringLiteral("字节数 %1, 应为 %2").arg(quint8(reply.at(2))).arg(expected - 5));
    default:
        return std::nullopt;
    }
}

} // namespace

QJsonObject Values::toJson() const
{
    QJsonObject j = json;
    if (!raw.isEmpty())
        j.insert(QStringLiteral("raw"), raw);
    return j;
}

std::optional<Failure> ReadOne(Session &s, Kx20::Command cmd, Values &values)
{
    const Kx20::BuiltCommand built = s.build(cmd);
    const QByteArray &request = built.frame;
    auto result = s.exchange(request);
    if (auto *f = std::get_if<Failure>(&result))
        return *f;
    const QByteArray reply = std::get<QByteArray>(result);
    if (auto f = Misfit(request, reply))
        return f;
    float last = 0;
    const QList<Kx20::Output> outputs
        = Kx20::DecodeReply(reply, Kx20::PendingCode(cmd), last, s.context().keys.reset);
    for (const Kx20::Output &out : outputs) {
        // A setting the module cannot have is another register's value or a damaged reply.
        const int size = ListSize(out.target);
        if (size > 0 && (out.position < 0 || out.position >= size)) {
            Failure f = Unexpected(request, reply,
                                   QStringLiteral("寄存器值 %1 不是合理的值").arg(out.position));
            f.fault = Fault::ImplausibleValue;
            return f;
        }
        AddOutput(values, out);
    }
    return std::nullopt;
}

} // namespace Ctl
