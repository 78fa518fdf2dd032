/*
 * Turns Modbus write requests into journal items, turns journal entries into single JSON lines,
 * and reads those lines back. WrittenItems checks a request's CRC and length, then maps each
 * written register to a name and a display value through TargetOfRegister, the written items of
 * Items() and JournalValue. JournalResultOf compares the reply with the request. Line writes the
 * keys in a fixed order and Parse looks them up by the same key strings, so the two share the Key
 * constants. Append opens the file anew on every call, and only the first failure's reason is kept
 * until TakeFirstFailure takes it.
 */
#include "WriteJournal.h"

#include "DataPlaces.h"
#include "FilePaths.h"
#include "Kx20Items.h"
#include "Kx20Lists.h"
#include "ModFrame.h"
#include "ReadingCsv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <utility>

namespace Kx20 {

namespace {

// The journal's keys, in the order a line has them.
const QString KeyTime = QStringLiteral("time");
const QString KeyProgram = QStringLiteral("program");
const QString KeyPort = QStringLiteral("port");
const QString KeyStation = QStringLiteral("station");
const QString KeyRandomId = QStringLiteral("random_id");
const QString KeyItem = QStringLiteral("item");
const QString KeyBefore = QStringLiteral("before");
const QString KeyWritten = QStringLiteral("written");
const QString KeyResult = QStringLiteral("result");

// A text value as JSON: a string with every character escaped as JSON needs.
QByteArray Quoted(const QString &text)
{
    // An array of one string is the one public way to have Qt escape a lone string.
    const QByteArray array = QJsonDocument(QJsonArray{ text }).toJson(QJsonDocument::Compact);
    // toJson of a one-element array gives ["..."]; dropping its first and last byte leaves the
    // quoted, escaped string, so ["x"] becomes "x".
    return array.mid(1, array.size() - 2);
}

quint16 Word(const QByteArray &frame, int at)
{
    // Big-endian, as Modbus sends a register: bytes 0x01 and 0xF4 give 0x01F4. The caller makes
    // sure at + 1 lies inside the frame.
    return quint16((quint8(frame.at(at)) << 8) | quint8(frame.at(at + 1)));
}

QString KeyText(quint16 key)
{
    // Four upper-case hex digits: 0x25 becomes "0x0025".
    return QStringLiteral("0x") + QString::number(key, 16).toUpper().rightJustified(4, u'0');
}

// The item a read puts at target, among those written.
const Item *WrittenItemAt(Target target)
{
    for (const Item &item : Items()) {
        // Only an item with write set counts, and the first such item in Items() wins.
        if (item.target == target && item.write)
            return &item;
    }
    return nullptr;
}

std::optional<Target> TargetOfRegister(quint16 reg)
{
    namespace R = Kx20Regs;
    // Only these registers have a target. Any other register, the read-only RandomId or a
    // temperature for instance, gives nothing, so a write to it is left out of the journal.
    switch (reg) {
    case R::StationAddress:
        return Target::StationAddress;
    case R::Baud:
        return Target::BaudPosition;
    case R::StopBits:
        return Target::StopBitsPosition;
    case R::Parity:
        return Target::ParityPosition;
    case R::SensorType:
        return Target::SensorPosition;
    case R::Offset1:
        return Target::Offset1;
    case R::Offset2:
        return Target::Offset2;
    default:
        return std::nullopt;
    }
}

// One register written with value: the item and its text, or nothing for a register the module
// is not written at.
std::optional<WrittenItem> ItemOfRegister(quint16 reg, quint16 value)
{
    // Restart and reset take keys rather than settings, so the key is written as hex text with no
    // target, since no read returns it.
    if (reg == Kx20Regs::Restart)
        return WrittenItem{ QStringLiteral("restart"), KeyText(value), std::nullopt };
    if (reg == Kx20Regs::ResetLine)
        return WrittenItem{ QStringLiteral("reset"), KeyText(value), std::nullopt };
    const std::optional<Target> target = TargetOfRegister(reg);
    if (!target)
        return std::nullopt;
    const Item *item = WrittenItemAt(*target);
    if (!item)
        return std::nullopt;
    // Offsets are signed tenths on the wire: 0xFFF1 becomes -15 and is shown as -1.5. Every other
    // kind keeps the unsigned value.
    const int signedValue = item->kind == ItemKind::Offset ? int(qint16(value)) : int(value);
    return WrittenItem{ QLatin1String(item->name), JournalValue(*target, signedValue), target };
}

} // namespace

bool JournalEntry::operator==(const JournalEntry &o) const
{
    return time == o.time && program == o.program && port == o.port && station == o.station
        && randomId == o.randomId && item == o.item && before == o.before && written == o.written
        && result == o.result;
}

QString JournalResult::Exception(int code)
{
    return QStringLiteral("exception:%1").arg(code);
}

QList<WrittenItem> WrittenItems(const QByteArray &request)
{
    QList<WrittenItem> items;
    // Eight bytes is the shortest request: station, function, register, value or count, and two
    // CRC bytes. A frame failing its CRC gives no items.
    if (request.size() < 8 || !ModFrame::CheckCRC(request, int(request.size())))
        return items;
    const quint8 function = quint8(request.at(1));
    const quint16 reg = Word(request, 2);
    if (function == ModFrame::WriteSingle && request.size() == 8) {
        if (auto item = ItemOfRegister(reg, Word(request, 4)))
            items << *item;
    } else if (function == ModFrame::WriteMultiple && request.size() >= 9) {
        const int count = Word(request, 4);
        // The byte count must be twice the register count, and the frame exactly 9 + 2 × count
        // bytes long. For both offsets that is count 2, byte count 4 and size 13.
        if (quint8(request.at(6)) != count * 2 || request.size() != 9 + count * 2)
            return items;
        for (int i = 0; i < count; ++i) {
            // Consecutive registers from the first: a write at Offset1 with count 2 covers Offset1
            // and Offset2. Registers without an item are skipped silently.
            if (auto item = ItemOfRegister(quint16(reg + i), Word(request, 7 + 2 * i)))
                items << *item;
        }
    }
    return items;
}

QString JournalValue(Target target, int value)
{
    for (const Item &item : Items()) {
        if (item.target != target)
            continue;
        // Only the first item with this target decides. A list position out of range, an address
        // or a number falls through to the plain number.
        switch (item.kind) {
        case ItemKind::Temperature:
        case ItemKind::Offset:
            return ReadingCsv::DegreesText(value);
        case ItemKind::List:
            if (value >= 0 && value < item.list->count)
                return item.list->name(value);
            break;
        case ItemKind::Address:
        case ItemKind::Number:
            break;
        }
        break;
    }
    return QString::number(value);
}

QString JournalResultOf(const QByteArray &request, const QByteArray &reply)
{
    // The function byte's exception bit is tested before any comparison, and byte 2 is taken as
    // the code, so a reply of station, 0x86, 0x02 gives "exception:2".
    if (reply.size() >= 3 && (quint8(reply.at(1)) & ModFrame::ExceptionBit) != 0)
        return JournalResult::Exception(quint8(reply.at(2)));
    // A write of several registers is answered with its head (station, function, first register,
    // count), a single write with its copy; a module asked at station 0 answers under its own
    // address.
    const bool multiple = request.size() > 6 && quint8(request.at(1)) == ModFrame::WriteMultiple;
    // The bytes checked after the station: the six-byte head for a multiple write, or the whole
    // request but its CRC for a single write. Either way bytes 1 to 5 are compared, and an 8-byte
    // reply is expected for an 8-byte single write.
    const int compared = multiple ? 6 : int(request.size()) - 2;
    const bool fits = reply.size() == (multiple ? 8 : request.size()) && compared > 1
        && reply.mid(1, compared - 1) == request.mid(1, compared - 1)
        && (request.at(0) == 0 || reply.at(0) == request.at(0));
    return fits ? JournalResult::Ok : JournalResult::UnexpectedReply;
}

QString WriteJournal::DefaultPath()
{
    return DataPlaces::DataFile(QStringLiteral("journal.jsonl"));
}

WriteJournal::WriteJournal(QString path) : m_path(std::move(path)) { }

QByteArray WriteJournal::Line(const JournalEntry &e)
{
    // Written key by key, so every line has them in one order for a person reading the file.
    QByteArray line = "{";
    const auto add = [&line](const QString &key, const QByteArray &value) {
        // A comma goes before every key except the first, which directly follows the brace.
        if (line.size() > 1)
            line += ',';
        line += Quoted(key) + ':' + value;
    };
    add(KeyTime, Quoted(ReadingCsv::TimeText(e.time)));
    add(KeyProgram, Quoted(e.program));
    add(KeyPort, Quoted(e.port));
    // The station is a JSON number and every other value a string, matching the isDouble and
    // isString checks in Parse.
    add(KeyStation, QByteArray::number(e.station));
    add(KeyRandomId, Quoted(e.randomId));
    add(KeyItem, Quoted(e.item));
    add(KeyBefore, Quoted(e.before));
    add(KeyWritten, Quoted(e.written));
    add(KeyResult, Quoted(e.result));
    return line + '}';
}

std::optional<JournalEntry> WriteJournal::Parse(const QByteArray &line)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const QDateTime time = QDateTime::fromString(o.value(KeyTime).toString(), Qt::ISODateWithMs);
    // Only time, item and station are required. Any other key that is missing or not a string
    // reads as an empty string.
    if (!time.isValid() || !o.value(KeyItem).isString() || !o.value(KeyStation).isDouble())
        return std::nullopt;
    JournalEntry e;
    e.time = time;
    e.program = o.value(KeyProgram).toString();
    e.port = o.value(KeyPort).toString();
    e.station = o.value(KeyStation).toInt();
    e.randomId = o.value(KeyRandomId).toString();
    e.item = o.value(KeyItem).toString();
    e.before = o.value(KeyBefore).toString();
    e.written = o.value(KeyWritten).toString();
    e.result = o.value(KeyResult).toString();
    return e;
}

bool WriteJournal::Append(const JournalEntry &entry)
{
    QString why;
    const QString folder = QFileInfo(m_path).absolutePath();
    // A missing folder that cannot be made sets why, which skips the open below and records the
    // failure.
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        why = FilePaths::FaultText(FilePaths::Fault::MissingFolder);
    QFile file;
    if (why.isEmpty()
        && FilePaths::OpenAppend(file, m_path, QIODevice::ReadWrite | QIODevice::Unbuffered,
                                 &why)) {
        QByteArray line = Line(entry) + '\n';
        // A line cut off by a program that ended while writing it is closed first, so that it
        // does not swallow this one.
        const qint64 size = file.size();
        char last = '\n';
        // An empty file, or a failed seek or read, leaves last at '\n', so nothing is prepended.
        if (size > 0 && file.seek(size - 1) && file.read(&last, 1) == 1 && last != '\n')
            line.prepend('\n');
        // One write: lines of two programs writing at once do not interleave.
        if (file.write(line) == line.size() && file.flush()) {
            file.close();
            return true;
        }
        why = file.errorString();
    }
    // Only the first reason is kept. Because m_failed stays true, later failures do not refill the
    // reason once TakeFirstFailure has emptied it.
    if (!m_failed) {
        m_failed = true;
        m_firstFailure = why;
    }
    return false;
}

QString WriteJournal::TakeFirstFailure()
{
    return std::exchange(m_firstFailure, QString());
}

JournalRead WriteJournal::Read(const QString &path)
{
    JournalRead read;
    // A journal not yet written is no error: no entries and an empty error.
    if (!QFileInfo::exists(path))
        return read;
    if (const QString why = FilePaths::Refusal(path); !why.isEmpty()) {
        read.error = why;
        return read;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        read.error = file.errorString();
        return read;
    }
    // A cut-off line becomes a piece of its own, since Append put a line break after it. It fails
    // Parse and is counted, while blank pieces such as the one after the final break are skipped.
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.trimmed().isEmpty())
            continue;
        if (auto entry = Parse(line))
            read.entries << *entry;
        else
            ++read.unreadable;
    }
    return read;
}

} // namespace Kx20
