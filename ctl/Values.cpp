/*
 * Reading the module and showing what was read. CheckedReply runs one exchange and then checks the
 * reply's shape against the request. ReadOne builds the command for the session's station, gets a
 * checked reply and decodes it. It rejects any list position the module cannot hold, and only then
 * appends the values to the caller's Reading. ReadingJson and ReadingLines take each value the
 * same way: sensor fault first, then tenths, then list, then plain number.
 */
#include "Values.h"

#include "Kx20Lists.h"
#include "Messages.h"
#include "ReplyScanner.h"
#include "RunContext.h"
#include "Session.h"

namespace Ctl {

namespace {

// Turns the scanner's verdict into a failure whose text carries the sizes found and expected; any
// other verdict counts as fitting and gives none.
std::optional<Failure> Misfit(const QByteArray &request, const QByteArray &reply)
{
    const int expected = ReplyScanner::ExpectedLength(request);
    switch (ReplyScanner::Misfit(request, reply)) {
    case ReplyScanner::Rejection::WrongLength:
        return Unexpected(request, reply, CtlTexts::WrongLength.arg(reply.size()).arg(expected));
    case ReplyScanner::Rejection::WrongByteCount:
        // The count is the reply's third byte, compared with the expected whole length less 5: an
        // expected length of 9 wants a count of 4.
        return Unexpected(request, reply,
                          CtlTexts::WrongByteCount.arg(quint8(reply.at(2))).arg(expected - 5));
    default:
        return std::nullopt;
    }
}

// Temperatures and offsets are held in tenths and so are shown as degrees.
bool IsTenths(Kx20::ItemKind kind)
{
    return kind == Kx20::ItemKind::Temperature || kind == Kx20::ItemKind::Offset;
}

} // namespace

QJsonObject ReadingJson(const Kx20::Reading &reading)
{
    QJsonObject json;
    QJsonObject raw;
    for (const Kx20::ItemValue &v : reading.values()) {
        const QString key = QString::fromLatin1(v.item->key);
        // Tested before the kind, so a broken temperature is written as null rather than divided.
        if (v.sensorFault) {
            json.insert(key, QJsonValue::Null);
            json.insert(key + QStringLiteral("_error"), QStringLiteral("sensor"));
        } else if (IsTenths(v.item->kind)) {
            // A register of 235 becomes 23.5, and -15 becomes -1.5.
            json.insert(key, v.value / 10.0);
        } else if (const Kx20::ItemList *list = v.item->list) {
            const QString name = list->name(v.value);
            // A numeric list, such as baud, turns its name "9600" into the number 9600; parity
            // stays a name.
            json.insert(key, list->numeric ? QJsonValue(name.toDouble()) : QJsonValue(name));
            raw.insert(key, v.value);
        } else {
            json.insert(key, v.value);
        }
    }
    // "raw" appears only when at least one list value was read.
    if (!raw.isEmpty())
        json.insert(QStringLiteral("raw"), raw);
    return json;
}

QStringList ReadingLines(const Kx20::Reading &reading)
{
    QStringList lines;
    for (const Kx20::ItemValue &v : reading.values()) {
        const QString &label = *v.item->label;
        if (v.sensorFault)
            lines << CtlTexts::SensorFaultLine.arg(label);
        else if (IsTenths(v.item->kind))
            lines << CtlTexts::DegreesLine.arg(label, DegreesText(v.value));
        else if (const Kx20::ItemList *list = v.item->list)
            lines << CtlTexts::ValueLine.arg(label, list->shown(v.value));
        else
            lines << CtlTexts::ValueLine.arg(label, QString::number(v.value));
    }
    return lines;
}

std::variant<QByteArray, Failure> CheckedReply(Session &s, const QByteArray &request)
{
    auto result = s.exchange(request);
    if (auto *f = std::get_if<Failure>(&result))
        return *f;
    const QByteArray reply = std::get<QByteArray>(result);
    // A reply can arrive whole and still be the wrong size for this request; that is refused here,
    // before decoding.
    if (auto f = Misfit(request, reply))
        return *f;
    return reply;
}

std::optional<Failure> ReadOne(Session &s, Kx20::Command cmd, Kx20::Reading &reading)
{
    const Kx20::BuiltCommand built = s.build(cmd);
    const QByteArray &request = built.frame;
    auto result = CheckedReply(s, request);
    if (auto *f = std::get_if<Failure>(&result))
        return *f;
    const QByteArray reply = std::get<QByteArray>(result);
    float last = 0;
    const QList<Kx20::Output> outputs
        = Kx20::DecodeReply(reply, Kx20::PendingCode(cmd), last, s.context().keys.reset);
    Kx20::Reading decoded;
    decoded.add(cmd, outputs);
    for (const Kx20::ItemValue &v : decoded.values()) {
        // A setting the module cannot have is another register's value or a damaged reply.
        const Kx20::ItemList *list = v.item->list;
        // Every value is checked before any is added, so a refused reply leaves the caller's
        // reading as it was.
        if (list && (v.value < 0 || v.value >= list->count)) {
            return Unexpected(request, reply, CtlTexts::ImplausibleRegister.arg(v.value),
                              Fault::ImplausibleValue);
        }
    }
    for (const Kx20::ItemValue &v : decoded.values())
        reading.add(v);
    return std::nullopt;
}

} // namespace Ctl
