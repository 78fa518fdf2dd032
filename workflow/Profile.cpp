/*
 * Reads, checks and writes settings profiles: JSON text with a format, a version, an optional
 * source and an object of items and their values. ParseProfile checks in stages: size, UTF-8, JSON
 * syntax, repeated and unknown keys, format and version, the source, and then each item in file
 * order. It stops at the first fault and fills a ProfileRefusal with the file, line, item and
 * value as written, which RefusalText turns into one message. QJsonDocument keeps neither key
 * order, lines nor repeats, so ScanKeys walks the raw text for them. ProfileBytes writes a profile
 * in a fixed layout, and WriteBackup saves one without replacing an earlier file.
 */
#include "Profile.h"

#include "DataPlaces.h"
#include "FilePaths.h"
#include "Global.h"
#include "Kx20Lists.h"
#include "Kx20Registers.h"
#include "ProfileTexts.h"
#include "ReadingCsv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>

namespace Kx20 {

namespace {

namespace T = ProfileTexts;

const QString FormatKey = QStringLiteral("format");
const QString VersionKey = QStringLiteral("version");
const QString ItemsKey = QStringLiteral("items");
const QString SourceKey = QStringLiteral("source");
const QString IdKey = QStringLiteral("id");
const QString TimeKey = QStringLiteral("time");
const QString ProgramKey = QStringLiteral("program");
// The same text as VersionKey: this one is only looked up inside the source object, the other only
// at the top.
const QString ProgramVersionKey = QStringLiteral("version");

// Where each key of the text stands: the keys of the objects it is inside ("" for the top, then
// "/items"), the key as written and its line. QJsonDocument tells neither lines nor keys given
// twice.
struct KeyAt
{
    QString path;
    QString key;
    int line;
};

// Runs only on text that QJsonDocument has already accepted, so every string is closed and the
// brackets balance. Example: in {"items": {"a": 1}} the first brace pushes "" and the key "items"
// is recorded with path ""; the second brace pushes "items", so "a" is recorded with path
// "/items". A string not followed by a colon is a value and is not recorded.
QList<KeyAt> ScanKeys(const QString &text)
{
    QList<KeyAt> keys;
    QStringList open; // the key each open object or array is the value of
    QString lastKey;
    int line = 1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n')) {
            ++line;
        } else if (c == QLatin1Char('"')) {
            const int startLine = line;
            const qsizetype start = i + 1;
            for (++i; i < text.size() && text.at(i) != QLatin1Char('"'); ++i) {
                // The character after a backslash is skipped, so an escaped quote does not end the
                // string.
                if (text.at(i) == QLatin1Char('\\'))
                    ++i;
                else if (text.at(i) == QLatin1Char('\n'))
                    ++line;
            }
            // Whitespace, newlines included, may stand between a key and its colon.
            qsizetype j = i + 1;
            while (j < text.size() && text.at(j).isSpace() && text.at(j) != QLatin1Char('\n'))
                ++j;
            while (j < text.size() && text.at(j).isSpace())
                ++j;
            if (j < text.size() && text.at(j) == QLatin1Char(':')) {
                // The key is kept as written, escapes and all.
                lastKey = text.mid(start, i - start);
                keys.append({ open.join(QLatin1Char('/')), lastKey, startLine });
            }
        } else if (c == QLatin1Char('{') || c == QLatin1Char('[')) {
            open << lastKey;
            lastKey.clear();
        } else if (c == QLatin1Char('}') || c == QLatin1Char(']')) {
            if (!open.isEmpty())
                open.removeLast();
        }
    }
    return keys;
}

// Returns the first key that matches, or 0 when there is none; a line of 0 leaves the line out of
// the refusal's text.
int LineOf(const QList<KeyAt> &keys, const QString &path, const QString &key)
{
    for (const KeyAt &k : keys) {
        if (k.path == path && k.key == key)
            return k.line;
    }
    return 0;
}

// A bare value cannot be a JSON document, so it is wrapped in an array and the brackets are cut
// off. Example: the string abc gives ["abc"] and then "abc", with its quotes.
QString JsonText(const QJsonValue &v)
{
    const QByteArray array = QJsonDocument(QJsonArray{ v }).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QString ItemNames()
{
    QStringList names;
    for (const Item *item : ProfileItems())
        names << QLatin1String(item->key);
    return names.join(QStringLiteral(", "));
}

// Baud rates for which the PC has no serial code are left out, since CheckValue refuses them.
QString Choices(const Item &item)
{
    QStringList names;
    for (int p = 0; p < item.list->count; ++p) {
        if (item.target != Target::BaudPosition
            || Global::BaudToSioCode(BaudRate(p).value_or(0)) >= 0)
            names << item.list->name(p);
    }
    return names.join(QStringLiteral(", "));
}

// Matches an item's key or its name, among all items and not only those a profile may hold.
const Item *ItemNamed(const QString &name)
{
    for (const Item &item : Items()) {
        if (name == QLatin1String(item.key) || name == QLatin1String(item.name))
            return &item;
    }
    return nullptr;
}

// A whole number written as a JSON number.
std::optional<qint64> WholeOf(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // The 1e15 bound keeps the value exact in a double and within qint64. Example: 2.0 gives 2,
    // while 2.5 gives nothing.
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 1e15)
        return std::nullopt;
    return qint64(d);
}

struct ValueCheck
{
    int value = 0;
    ProfileFault fault = ProfileFault::None;
    QString detail;
};

ValueCheck CheckValue(const Item &item, const QJsonValue &v)
{
    ValueCheck c;
    // The lambda returns a copy of c with the fault set, so each refusal is a single return.
    const auto refuse = [&c](ProfileFault fault, const QString &detail = QString()) {
        c.fault = fault;
        c.detail = detail;
        return c;
    };
    switch (item.kind) {
    case ItemKind::Offset: {
        if (!v.isDouble())
            return refuse(ProfileFault::NotANumber);
        const double degrees = v.toDouble();
        const std::optional<qint16> tenths = TenthsOf(degrees);
        if (!tenths || *tenths < OffsetMinTenths || *tenths > OffsetMaxTenths)
            return refuse(ProfileFault::OutOfRange);
        // Example: 1.25 degrees is 12.5 tenths, which is 0.5 from any whole number of tenths and
        // is refused. 1.2 degrees gives 12.000000000000002 tenths, which passes within the
        // tolerance.
        if (std::fabs(degrees * 10 - *tenths) > 1e-6)
            return refuse(ProfileFault::NotTenths);
        c.value = *tenths;
        return c;
    }
    case ItemKind::Address: {
        if (!v.isDouble())
            return refuse(ProfileFault::NotANumber);
        const std::optional<qint64> a = WholeOf(v);
        // The broadcast address gets its own fault before the range check; an absent or non-whole
        // number compares unequal here and is refused as out of range.
        if (a == qint64(BroadcastAddress))
            return refuse(ProfileFault::AddressZero);
        if (!a || *a < MinModuleAddress || *a > MaxModuleAddress)
            return refuse(ProfileFault::OutOfRange);
        c.value = int(*a);
        return c;
    }
    case ItemKind::List: {
        const ItemList &list = *item.list;
        QString text;
        if (v.isString())
            text = v.toString();
        else if (v.isDouble() && list.numeric)
            text = QString::number(v.toDouble(), 'g', 10);
        else
            return refuse(list.numeric ? ProfileFault::NotANumber : ProfileFault::NotAName);
        const std::optional<int> pos = list.parse(text);
        if (!pos)
            return refuse(ProfileFault::NotInList, Choices(item));
        // A rate in the module's list is still refused when the PC cannot open a port at it.
        if (item.target == Target::BaudPosition
            && Global::BaudToSioCode(BaudRate(*pos).value_or(0)) < 0)
            return refuse(ProfileFault::RateNotOnPc);
        c.value = *pos;
        return c;
    }
    // Items of these kinds fall through to NotASetting even when they are marked as written.
    case ItemKind::Temperature:
    case ItemKind::Number:
        break;
    }
    return refuse(ProfileFault::NotASetting);
}

ProfileParse Refused(ProfileRefusal r)
{
    ProfileParse p;
    p.refusal = std::move(r);
    return p;
}

} // namespace

std::optional<int> Profile::value(const Item *item) const
{
    for (const ItemValue &v : items) {
        if (v.item == item)
            return v.value;
    }
    return std::nullopt;
}

bool Profile::holdsRestartItems() const
{
    return std::any_of(items.cbegin(), items.cend(),
                       [](const ItemValue &v) { return v.item->atRestart; });
}

// Replaces the item's value when it is held. Otherwise the item is inserted before the first held
// item that stands later in Items(), so the profile stays in table order whatever order the file
// used. The rank is the pointer's distance from the start of the table, so the item must point
// into Items().
void Profile::set(const Item *item, int value)
{
    for (ItemValue &v : items) {
        if (v.item == item) {
            v.value = value;
            return;
        }
    }
    const QList<Item> &table = Items();
    const auto rank = [&table](const Item *i) {
        return i - table.constData();
    };
    auto at = std::find_if(items.begin(), items.end(),
                           [&](const ItemValue &v) { return rank(v.item) > rank(item); });
    items.insert(at, { item, value, false });
}

// Only items marked as written, in table order.
QList<const Item *> ProfileItems()
{
    QList<const Item *> items;
    for (const Item &item : Items()) {
        if (item.write)
            items << &item;
    }
    return items;
}

QJsonValue ProfileValueJson(const Item &item, int value)
{
    // Offsets are held in tenths of a degree. Example: 25 becomes 2.5.
    if (item.kind == ItemKind::Offset)
        return value / 10.0;
    if (const ItemList *list = item.list) {
        const QString name = list->name(value);
        // Numeric lists are written as JSON numbers, the others as their names.
        return list->numeric ? QJsonValue(name.toDouble()) : QJsonValue(name);
    }
    return value;
}

QString ProfileValueText(const Item &item, int value)
{
    if (item.kind == ItemKind::Offset)
        return ReadingCsv::DegreesText(value);
    if (const ItemList *list = item.list) {
        const QString name = list->name(value);
        // A position with no name in the list is shown as the bare number.
        return name.isEmpty() ? QString::number(value) : name;
    }
    return QString::number(value);
}

QString RefusalText(const ProfileRefusal &r)
{
    const Item *item = ItemNamed(r.item);
    // A known item is shown by its label, an unknown one as the file wrote it.
    const QString label = item ? *item->label : r.item;
    QString why;
    switch (r.fault) {
    case ProfileFault::None:
        return QString();
    case ProfileFault::Unreadable:
        why = T::Unreadable.arg(r.detail);
        break;
    case ProfileFault::TooLarge:
        why = T::TooLarge.arg(r.value);
        break;
    case ProfileFault::NotUtf8:
        why = T::NotUtf8;
        break;
    case ProfileFault::Malformed:
        why = T::Malformed.arg(r.column).arg(r.detail);
        break;
    case ProfileFault::Truncated:
        why = T::Truncated;
        break;
    case ProfileFault::NotAnObject:
        why = T::NotAnObject;
        break;
    case ProfileFault::WrongFormat:
        why = T::WrongFormat.arg(QLatin1String(ProfileFormat));
        break;
    case ProfileFault::NewerVersion:
        why = T::NewerVersion.arg(r.value).arg(ProfileVersion);
        break;
    case ProfileFault::BadVersion:
        why = T::BadVersion.arg(r.value);
        break;
    case ProfileFault::UnknownField:
        why = T::UnknownField.arg(r.item);
        break;
    case ProfileFault::NotAnObjectField:
        why = T::NotAnObjectField.arg(r.item);
        break;
    case ProfileFault::NoItems:
        why = T::NoItems;
        break;
    case ProfileFault::UnknownItem:
        why = T::UnknownItem.arg(r.item, ItemNames());
        break;
    case ProfileFault::NotASetting:
        why = T::NotASetting.arg(r.item, label);
        break;
    case ProfileFault::Duplicate:
        why = T::Duplicate.arg(r.item);
        break;
    case ProfileFault::NotInList:
        why = T::NotInList.arg(label, r.value, r.detail);
        break;
    case ProfileFault::OutOfRange:
        if (item && item->kind == ItemKind::Address)
            why = T::OutOfRange.arg(label, r.value).arg(MinModuleAddress).arg(MaxModuleAddress);
        else
            why = T::OutOfRange.arg(label, r.value, ReadingCsv::DegreesText(OffsetMinTenths),
                                    ReadingCsv::DegreesText(OffsetMaxTenths));
        break;
    case ProfileFault::NotTenths:
        why = T::NotTenths.arg(label, r.value);
        break;
    case ProfileFault::AddressZero:
        why = T::AddressZero.arg(MinModuleAddress).arg(MaxModuleAddress);
        break;
    case ProfileFault::RateNotOnPc:
        why = T::RateNotOnPc.arg(r.value);
        break;
    case ProfileFault::NotANumber:
        why = T::NotANumber.arg(label, r.value);
        break;
    case ProfileFault::NotAName:
        why = T::NotAName.arg(label, r.value);
        break;
    case ProfileFault::BadSource:
        why = T::BadSource.arg(r.item, r.value);
        break;
    }
    // Filled at once: a file name with "%1" in it stays as it is.
    if (r.line > 0)
        return T::AtFileLine.arg(r.file, QString::number(r.line), why);
    return T::AtFile.arg(r.file, why);
}

ProfileParse ParseProfile(const QByteArray &raw, const QString &file)
{
    ProfileRefusal r;
    r.file = file;
    const auto refuse = [&r](ProfileFault fault) {
        r.fault = fault;
        return Refused(r);
    };
    // raw may hold one byte more than ProfileMaxBytes (see ReadProfile), which is enough to tell
    // an over-long file.
    if (raw.size() > ProfileMaxBytes) {
        r.value = QString::number(raw.size());
        return refuse(ProfileFault::TooLarge);
    }
    // An editor on Windows may put a byte-order mark in front.
    const QByteArray bytes = raw.startsWith("\xEF\xBB\xBF") ? raw.mid(3) : raw;
    // A stateless decoder checks the bytes in one pass; any invalid sequence sets hasError.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return refuse(ProfileFault::NotUtf8);

    QJsonParseError error{};
    // The bytes are parsed, not the decoded text, so the error offset counts bytes.
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        const QByteArray before = bytes.left(error.offset);
        r.line = int(before.count('\n')) + 1;
        r.column = int(QString::fromUtf8(before.mid(before.lastIndexOf('\n') + 1)).size()) + 1;
        r.detail = error.errorString();
        // Ended before it was complete: the text runs out where the parser stopped.
        const bool atEnd = bytes.mid(error.offset).trimmed().isEmpty();
        return refuse(atEnd ? ProfileFault::Truncated : ProfileFault::Malformed);
    }
    if (!doc.isObject())
        return refuse(ProfileFault::NotAnObject);
    const QJsonObject top = doc.object();
    const QList<KeyAt> keys = ScanKeys(text);

    // A key given twice leaves it open which one was meant.
    for (qsizetype i = 0; i < keys.size(); ++i) {
        for (qsizetype j = 0; j < i; ++j) {
            if (keys.at(i).path == keys.at(j).path && keys.at(i).key == keys.at(j).key) {
                r.item = keys.at(i).key;
                r.line = keys.at(i).line;
                return refuse(ProfileFault::Duplicate);
            }
        }
    }
    // Only top-level keys are checked here; the item keys are checked one by one below.
    for (const KeyAt &k : keys) {
        if (k.path.isEmpty() && k.key != FormatKey && k.key != VersionKey && k.key != ItemsKey
            && k.key != SourceKey) {
            r.item = k.key;
            r.line = k.line;
            return refuse(ProfileFault::UnknownField);
        }
    }
    // Sets the line for the check that follows; the line stays 0 when the key is absent.
    const auto at = [&](const QString &path, const QString &key) {
        r.line = LineOf(keys, path, key);
    };

    at(QString(), FormatKey);
    // A missing format reads as an empty string and is refused as the wrong format.
    if (top.value(FormatKey).toString() != QLatin1String(ProfileFormat))
        return refuse(ProfileFault::WrongFormat);
    at(QString(), VersionKey);
    const QJsonValue version = top.value(VersionKey);
    // The version is kept as written, or "-" when absent, for the message. It is cleared once it
    // passes, so later refusals do not carry it.
    r.value = version.isUndefined() ? QStringLiteral("-") : JsonText(version);
    const std::optional<qint64> v = WholeOf(version);
    // Example: 1.5, "1" and 0 are bad versions; ProfileVersion + 1 is a newer one.
    if (!v || *v < 1)
        return refuse(ProfileFault::BadVersion);
    if (*v > ProfileVersion)
        return refuse(ProfileFault::NewerVersion);
    r.value.clear();

    Profile profile;
    at(QString(), SourceKey);
    if (top.contains(SourceKey)) {
        if (!top.value(SourceKey).isObject()) {
            r.item = SourceKey;
            return refuse(ProfileFault::NotAnObjectField);
        }
        const QJsonObject source = top.value(SourceKey).toObject();
        const QString sourcePath = QStringLiteral("/") + SourceKey;
        const auto bad = [&](const QString &field) {
            at(sourcePath, field);
            r.item = field;
            r.value = JsonText(source.value(field));
            return refuse(ProfileFault::BadSource);
        };
        if (source.contains(IdKey)) {
            const std::optional<qint64> id = WholeOf(source.value(IdKey));
            // The id must be a whole number from 0 to 65535.
            if (!id || *id < 0 || *id > 0xFFFF)
                return bad(IdKey);
            profile.source.randomId = quint16(*id);
        }
        for (const QString &field : { TimeKey, ProgramKey, ProgramVersionKey }) {
            if (source.contains(field) && !source.value(field).isString())
                return bad(field);
        }
        // Source fields that are absent become empty strings.
        profile.source.time = source.value(TimeKey).toString();
        profile.source.program = source.value(ProgramKey).toString();
        profile.source.version = source.value(ProgramVersionKey).toString();
    }

    at(QString(), ItemsKey);
    if (top.contains(ItemsKey) && !top.value(ItemsKey).isObject()) {
        r.item = ItemsKey;
        return refuse(ProfileFault::NotAnObjectField);
    }
    // A missing items field becomes an empty object and is refused as having no items.
    const QJsonObject items = top.value(ItemsKey).toObject();
    if (items.isEmpty())
        return refuse(ProfileFault::NoItems);
    const QString itemsPath = QStringLiteral("/") + ItemsKey;
    // In the file's order, so the first fault in it is said.
    for (const KeyAt &k : keys) {
        if (k.path != itemsPath)
            continue;
        r.item = k.key;
        r.line = k.line;
        const Item *item = ItemNamed(k.key);
        if (!item)
            return refuse(ProfileFault::UnknownItem);
        if (!item->write)
            return refuse(ProfileFault::NotASetting);
        // Both spellings of one item.
        if (profile.value(item))
            return refuse(ProfileFault::Duplicate);
        const QJsonValue value = items.value(k.key);
        r.value = JsonText(value);
        const ValueCheck check = CheckValue(*item, value);
        if (check.fault != ProfileFault::None) {
            r.detail = check.detail;
            return refuse(check.fault);
        }
        // set places the item in table order, not in file order.
        profile.set(item, check.value);
    }
    ProfileParse p;
    p.profile = profile;
    return p;
}

ProfileParse ReadProfile(const QString &path)
{
    ProfileRefusal r;
    r.file = path;
    // Every refusal here is Unreadable; only the detail differs.
    r.fault = ProfileFault::Unreadable;
    // A FIFO would hold the open, a device would be read as text.
    const FilePaths::Fault kind = FilePaths::Check(path);
    if (kind != FilePaths::Fault::None || !QFileInfo::exists(path)) {
        r.detail = kind != FilePaths::Fault::None ? FilePaths::FaultText(kind)
                                                  : QFile(path).errorString();
        // A path that passes the check but does not exist is reported as missing.
        if (r.detail.isEmpty() || kind == FilePaths::Fault::None)
            r.detail = ProfileTexts::Missing;
        return Refused(r);
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        r.detail = f.errorString();
        return Refused(r);
    }
    // One byte more than the limit is read, so ParseProfile can refuse an over-long file without
    // reading all of it.
    const QByteArray bytes = f.read(ProfileMaxBytes + 1);
    if (f.error() != QFileDevice::NoError) {
        r.detail = f.errorString();
        return Refused(r);
    }
    return ParseProfile(bytes, path);
}

QByteArray ProfileBytes(const Profile &profile)
{
    const auto quoted = [](const QString &s) {
        return JsonText(s);
    };
    // The layout is written by hand: each item on a line of its own, in the profile's order.
    QString text
        = QStringLiteral("{\n    \"format\": %1,\n    \"version\": %2,\n    \"items\": {\n")
              .arg(quoted(QLatin1String(ProfileFormat)))
              .arg(ProfileVersion);
    for (qsizetype i = 0; i < profile.items.size(); ++i) {
        const ItemValue &v = profile.items.at(i);
        const Item &item = *v.item;
        // Degrees always with their tenth, as the module's readings are written.
        const QString value = item.kind == ItemKind::Offset
            ? ReadingCsv::DegreesText(v.value)
            : JsonText(ProfileValueJson(item, v.value));
        text += QStringLiteral("        %1: %2%3\n")
                    .arg(quoted(QLatin1String(item.key)), value,
                         i + 1 < profile.items.size() ? QStringLiteral(",") : QString());
    }
    text += QStringLiteral("    },\n    \"source\": {\n");
    QStringList source;
    // The id is written only when known; time, program and version are always written, empty if
    // unset.
    if (profile.source.randomId)
        source << QStringLiteral("        \"id\": %1").arg(*profile.source.randomId);
    source << QStringLiteral("        \"time\": %1").arg(quoted(profile.source.time))
           << QStringLiteral("        \"program\": %1").arg(quoted(profile.source.program))
           << QStringLiteral("        \"version\": %1").arg(quoted(profile.source.version));
    text += source.join(QStringLiteral(",\n"));
    text += QStringLiteral("\n    }\n}\n");
    return text.toUtf8();
}

bool WriteProfile(const QString &path, const Profile &profile, QString *error)
{
    return FilePaths::WriteWhole(path, ProfileBytes(profile), QIODevice::NotOpen, error);
}

bool WriteBackup(const Profile &asFound, const QString &folder, const QDateTime &when,
                 QString *path, QString *error)
{
    // The stem is the module's random number, or "unknown", and the time in UTC.
    const QString stem = QStringLiteral("%1-%2").arg(
        asFound.source.randomId ? QString::number(*asFound.source.randomId)
                                : QStringLiteral("unknown"),
        when.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")));
    QDir dir(folder);
    QString file = dir.filePath(stem + QStringLiteral(".json"));
    // When the folder cannot be made, the message names the file that was to be written.
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = ProfileTexts::BackupFailed.arg(file, ProfileTexts::FolderNotMade);
        return false;
    }
    // Never over an earlier backup: it holds settings that are gone from the module.
    for (int n = 2; QFileInfo::exists(file); ++n)
        file = dir.filePath(QStringLiteral("%1-%2.json").arg(stem).arg(n));
    QString why;
    if (!WriteProfile(file, asFound, &why)) {
        if (error)
            *error = ProfileTexts::BackupFailed.arg(file, why);
        return false;
    }
    if (path)
        *path = file;
    return true;
}

QString BackupFolder()
{
    // Backups are kept in a folder under the program's data place.
    return DataPlaces::DataFile(QStringLiteral("backups"));
}

} // namespace Kx20
