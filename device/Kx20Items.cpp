/*
 * Holds one static table of the module's items, and every lookup here walks it in table order.
 * Reading::add matches each output of a decoded reply to the item with the same read command and
 * target. It stores the list position for list items and the value for the others, and drops
 * outputs no item claims. Reading keeps values in the order read. at searches from the end, so
 * when a target was read twice the later value wins.
 */
#include "Kx20Items.h"

#include "Kx20Lists.h"
#include "Kx20Texts.h"

#include <algorithm>

namespace Kx20 {

namespace {

// Baud, parity and stop bits use one function both for the name and for what the technician sees;
// only the sensor list has its own caption. The baud count follows the size of BaudRates.
const ItemList BaudList{ BaudFromText, BaudName, BaudName, int(BaudRates.size()), true, "<rate>" };
const ItemList ParityList{ ParityFromText, ParityName, ParityName, ParityCount, false, nullptr };
const ItemList StopList{ StopFromText, StopName, StopName, StopCount, true, nullptr };
const ItemList SensorList{ SensorFromText, SensorName, SensorCaption, SensorCount, false, nullptr };

using C = Command;
using K = ItemKind;
using T = Target;
namespace X = Kx20Texts;

// Made on first use: other programs' start-up code may already ask for it.
const QList<Item> &Table()
{
    // A function-local static is built on the first call, so code running before main can still
    // use it.
    static const QList<Item> table{
        { "temp1", "temp1", &X::ItemTemp1, "temps", C::ReadTempAll, std::nullopt, 0, T::Temp1,
          K::Temperature, nullptr, false },
        { "temp2", "temp2", &X::ItemTemp2, "temps", C::ReadTempAll, std::nullopt, 0, T::Temp2,
          K::Temperature, nullptr, false },
        { "offset1", "offset1", &X::ItemOffset1, "offsets", C::ReadOffsetAll, C::WriteOffset1, 6,
          T::Offset1, K::Offset, nullptr, false },
        { "offset2", "offset2", &X::ItemOffset2, "offsets", C::ReadOffsetAll, C::WriteOffset2, 7,
          T::Offset2, K::Offset, nullptr, false },
        { "address", "address", &X::ItemAddress, "address", C::ReadStationAddr, C::WriteStationAddr,
          1, T::StationAddress, K::Address, nullptr, true },
        { "baud", "baud", &X::ItemBaud, "baud", C::ReadBaud, C::WriteBaud, 2, T::BaudPosition,
          K::List, &BaudList, true },
        { "parity", "parity", &X::ItemParity, "parity", C::ReadParity, C::WriteParity, 3,
          T::ParityPosition, K::List, &ParityList, true },
        { "stop-bits", "stop_bits", &X::ItemStopBits, "stop-bits", C::ReadStopBits,
          C::WriteStopBits, 4, T::StopBitsPosition, K::List, &StopList, true },
        { "sensor", "sensor", &X::ItemSensor, "sensor", C::ReadSensorType, C::WriteSensorType, 5,
          T::SensorPosition, K::List, &SensorList, false },
        { "random-id", "id", &X::ItemRandomId, "id", C::ReadRandomId, std::nullopt, 0, T::RandomId,
          K::Number, nullptr, false },
    };
    return table;
}

} // namespace

const QList<Item> &Items()
{
    return Table();
}

const Item *FindItem(const QString &name)
{
    for (const Item &item : Table()) {
        // The name must match exactly, with the same case; any other word gives nullptr.
        if (name == QLatin1String(item.name))
            return &item;
    }
    return nullptr;
}

QStringList ReadNames()
{
    QStringList names;
    for (const Item &item : Table()) {
        // temp1 and temp2 share "temps", which is listed once, where it first appears.
        if (!names.contains(QLatin1String(item.readAs)))
            names << QLatin1String(item.readAs);
    }
    return names;
}

QList<const Item *> ItemsReadAs(const QString &readAs)
{
    QList<const Item *> items;
    for (const Item &item : Table()) {
        if (readAs == QLatin1String(item.readAs))
            items << &item;
    }
    return items;
}

QList<const Item *> WritableItems()
{
    QList<const Item *> items;
    for (const Item &item : Table()) {
        if (item.write)
            items << &item;
    }
    // Sorted by setOrder: address, baud, parity, stop bits, sensor, then offset1 and offset2.
    // Being stable keeps items with equal order in table order.
    std::stable_sort(items.begin(), items.end(),
                     [](const Item *a, const Item *b) { return a->setOrder < b->setOrder; });
    return items;
}

void Reading::add(Command read, const QList<Output> &outputs)
{
    for (const Output &out : outputs) {
        const QList<Item> &table = Table();
        // Both the read command and the target must match. The same target under another read
        // command is another item.
        const auto item = std::find_if(table.cbegin(), table.cend(), [&](const Item &i) {
            return i.read == read && i.target == out.target;
        });
        // An output that no item of this read takes is skipped without a fault.
        if (item == table.cend())
            continue;
        // List items keep the position so names can be looked up later; the others keep the
        // decoded value.
        m_values.append(
            { &*item, item->kind == ItemKind::List ? out.position : out.value, out.sensorFault });
    }
}

std::optional<ItemValue> Reading::at(Target target) const
{
    // Searched from the end, so the latest read of a target wins.
    for (auto it = m_values.crbegin(); it != m_values.crend(); ++it) {
        if (it->item->target == target)
            return *it;
    }
    return std::nullopt;
}

std::optional<qint16> Reading::tenths(Target target) const
{
    const std::optional<ItemValue> v = at(target);
    // A sensor fault, or a target that is neither a temperature nor an offset, gives none even
    // when it was read.
    if (!v || v->sensorFault
        || (v->item->kind != ItemKind::Temperature && v->item->kind != ItemKind::Offset))
        return std::nullopt;
    return qint16(v->value);
}

bool Reading::sensorFault() const
{
    // True if any value read, of any kind, was flagged.
    return std::any_of(m_values.cbegin(), m_values.cend(),
                       [](const ItemValue &v) { return v.sensorFault; });
}

} // namespace Kx20
