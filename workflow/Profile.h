// A profile: some or all of a module's settings (station address, line settings, sensor, the two
// offsets) kept in a small versioned UTF-8 JSON file, so that one module's setup is copied to the
// next, compared against it, and the settings a module had are kept before they are written over.
//
//   {
//       "format": "kx20-profile",
//       "version": 1,
//       "items": {
//           "address": 5,
//           "baud": 19200,
//           "parity": "none",
//           "stop_bits": 1,
//           "sensor": "pt100",
//           "offset1": -1.5,
//           "offset2": 0.0
//       },
//       "source": { "id": 4660, "time": "2026-12-13T08:00:00Z", "program": "kx20ctl",
//                   "version": "1.0" }
//   }
//
// The items go by their JSON names as kx20ctl's read writes them (Item::key; set's spelling,
// Item::name, is taken too), with their values as read writes them: rates and stop bits as
// numbers, parity and sensor by name, offsets in degrees with at most one decimal. Any subset of
// the writable items makes a profile. "source" says where it came from (the module's random
// number, when, which program and version); it is never written to a module.
//
// A file is taken whole or refused with the reason (the file, the line where it can be told, the
// item): another format, a newer version, unknown fields or items, readings that are no settings,
// an item twice, a value off the module's lists or ranges, station 0, a rate a PC port cannot be
// set to, malformed or cut-off JSON. Nothing is sent for a refused profile.
#pragma once

#include "Kx20Items.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace Kx20 {

inline constexpr char ProfileFormat[] = "kx20-profile";
// The newest version this program reads and the one it writes.
inline constexpr int ProfileVersion = 1;
// A profile is a few hundred bytes; anything far larger is no profile.
inline constexpr qint64 ProfileMaxBytes = 64 * 1024;

// Where a profile came from.
struct ProfileSource
{
    std::optional<quint16> randomId; // the module's random number
    QString time; // ISO 8601, as written
    QString program; // "kx20ctl", "kx20tool"
    QString version; // the program's version
};

struct Profile
{
    // One value per item, in the item table's order: tenths for offsets, the position for a
    // list, the address (ItemValue's units).
    QList<ItemValue> items;
    ProfileSource source;

    // The profile's value of an item; none when it leaves it out.
    std::optional<int> value(const Item *item) const;
    // Whether the profile holds an item whose write takes effect at the next power-up (station
    // address, rate, parity, stop bits).
    bool holdsRestartItems() const;
    // Sets an item's value, in table order.
    void set(const Item *item, int value);
};

// The items a profile may hold: the writable ones, in the item table's order.
QList<const Item *> ProfileItems();
// A value as the file writes it (9600, "none", 1.5, "pt100", -1.5, 5) and as the technician reads
// it ("9600", "none", "1.5", "PT100", "-1.5 ℃", "5").
QJsonValue ProfileValueJson(const Item &item, int value);
QString ProfileValueText(const Item &item, int value);

enum class ProfileFault {
    None,
    Unreadable, // the file cannot be read (detail: why)
    TooLarge,
    NotUtf8,
    Malformed, // not JSON (column, detail: the parser's words)
    Truncated, // JSON that ends before it is complete
    NotAnObject,
    WrongFormat,
    NewerVersion, // value: the file's version
    BadVersion,
    UnknownField, // item: the field
    NotAnObjectField, // item: items or source
    NoItems,
    UnknownItem, // item: the name
    NotASetting, // item: a reading (temp1, temp2, id)
    Duplicate, // item: the name
    NotInList, // item, value
    OutOfRange, // item, value
    NotTenths, // item, value
    AddressZero,
    RateNotOnPc, // value: the rate
    NotANumber, // item, value
    NotAName, // item, value
    BadSource, // item: the field of source, value
};

// Why a profile was refused, with where.
struct ProfileRefusal
{
    ProfileFault fault = ProfileFault::None;
    QString file;
    int line = 0; // from 1; 0 where it cannot be told
    int column = 0;
    QString item; // the name as the file writes it
    QString value; // as the file writes it
    QString detail;
};

// The refusal in the programs' words: "配置文件 a.json 第 7 行: 站地址不能为 0 ...".
QString RefusalText(const ProfileRefusal &refusal);

struct ProfileParse
{
    std::optional<Profile> profile;
    ProfileRefusal refusal; // when there is no profile
};

// The file's bytes as a profile; file names it in a refusal.
ProfileParse ParseProfile(const QByteArray &bytes, const QString &file);
// The file at path, by the file rule (FilePaths) and at most ProfileMaxBytes.
ProfileParse ReadProfile(const QString &path);

// The profile as its file holds it: UTF-8, items in table order, one a line.
QByteArray ProfileBytes(const Profile &profile);
// Writes the profile as the whole new content of path (FilePaths::WriteWhole). False with the
// reason in *error.
bool WriteProfile(const QString &path, const Profile &profile, QString *error);

// The settings a module had before anything was written to it, kept under folder (made when
// missing) in a file named by the module's random number and the time:
// "4660-20261213T080000Z.json" ("unknown-..." without the number; "-2", "-3" ... when the name is
// taken). The path written in *path, or the reason in *error.
bool WriteBackup(const Profile &asFound, const QString &folder, const QDateTime &when,
                 QString *path, QString *error);
// The folder backups go to: "backups" in the programs' data folder (DataPlaces).
QString BackupFolder();

} // namespace Kx20
