// The module's items, tabled once: what each is called in options, commands and kx20-sim's control
// channel, its JSON key and label, the commands that read and write it, what kind of value it is
// and, for a list, its names and parser. kx20ctl's read, set, reset and log and kx20-sim's control
// channel take their items from here; a decoded reply becomes one typed Reading, and JSON, the
// technician's lines and CSV rows are made from that.
#pragma once

#include "Kx20Protocol.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace Kx20 {

enum class ItemKind {
    Temperature, // signed tenths; the register may hold SensorErrorTenths
    Offset, // signed tenths, no error value
    Address, // the station address register
    Number, // an unsigned register (the random number)
    List, // a position of one of the module's lists
};

// A list register's names and parser (Kx20Lists).
struct ItemList
{
    std::optional<int> (*parse)(const QString &text);
    QString (*name)(int position); // as options, JSON and the control channel write it
    QString (*shown)(int position); // for the technician
    int count; // positions 0 to count - 1
    bool numeric; // JSON carries the name as a number: 9600, 1.5
    const char *placeholder; // how a help line writes its value; nullptr: the names, "a|b"
};

struct Item
{
    const char *name; // in set, the options and kx20-sim's control channel: "stop-bits"
    const char *key; // in JSON: "stop_bits"
    const QString *label; // for the technician: Kx20Texts
    const char *readAs; // read's name for the read that gives it: "temps" gives both temperatures
    Command read;
    std::optional<Command> write; // none for an item the module only reports
    int setOrder; // where set lists it (the order its help has always had); 0 when not written
    Target target; // where DecodeReply puts its value
    ItemKind kind;
    const ItemList *list; // for ItemKind::List only
    bool atRestart; // a write takes effect at the module's next power-up
};

// Every item, in the order read gives them.
const QList<Item> &Items();
// The item of that name (Item::name); none for another word.
const Item *FindItem(const QString &name);
// read's names (Item::readAs), each once, in table order.
QStringList ReadNames();
// The items read writes under one of read's names.
QList<const Item *> ItemsReadAs(const QString &readAs);
// The items that can be written, in set's order.
QList<const Item *> WritableItems();

// One item's value as the module answered it: tenths for temperatures and offsets, the position
// for a list, the address or the number.
struct ItemValue
{
    const Item *item = nullptr;
    int value = 0;
    bool sensorFault = false; // a temperature register held SensorErrorTenths
};

// What the module answered, typed, in the order it was read.
class Reading
{
public:
    // The values DecodeReply gave for a reply to read; each goes to the item that read gives it
    // for (an output no item of that read takes is left out).
    void add(Command read, const QList<Output> &outputs);
    void add(const ItemValue &value) { m_values.append(value); }

    const QList<ItemValue> &values() const { return m_values; }
    bool isEmpty() const { return m_values.isEmpty(); }
    // The last value read for target; none when it was not read.
    std::optional<ItemValue> at(Target target) const;
    // A temperature or offset in tenths; none when it was not read or its sensor is broken.
    std::optional<qint16> tenths(Target target) const;
    // A temperature read held the sensor-error value.
    bool sensorFault() const;

private:
    QList<ItemValue> m_values;
};

} // namespace Kx20
