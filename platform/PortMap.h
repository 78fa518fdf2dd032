// Which device a port number names. On Windows port n is COMn. Elsewhere the settings store maps
// numbers to device paths (section "Ports", key "COM<n>", e.g. COM3=/dev/ttyUSB0); numbers
// without an entry go, in ascending order, to the serial devices the system lists, sorted by
// name, that no entry names. "Ports/AutoNumber=false" switches that automatic numbering off.
// An entry may name a stable link such as /dev/serial/by-id/usb-FTDI_..., which then keeps the
// number whatever ttyUSBn the adapter gets.
#pragma once

#include "Sio.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

class QSettings;

class PortMap
{
public:
    PortMap() = default;

    void setPath(int port, const QString &path) { m_paths.insert(port, path); }
    // The device path of a port number, or the empty text when the number names nothing.
    QString path(int port) const;
    const QMap<int, QString> &paths() const { return m_paths; }

    // Explicit entries first, then the system's devices that no entry names, numbered upwards
    // from 1 through the free numbers (up to maxPort). An entry whose path is blank names no
    // device and keeps its number from the automatic numbering: never another device.
    static PortMap build(const QMap<int, QString> &entries, bool autoNumber,
                         const QStringList &systemDevices, int maxPort = 100);
    // With automatic numbering, gives the devices not numbered yet the next free numbers. Numbers
    // already given keep their device, present or not, so a number means one device for a run.
    void refresh(const QStringList &systemDevices);

    // Device names in the order a person counts them: ttyUSB2 before ttyUSB10.
    static bool naturalLess(const QString &a, const QString &b);

    // The map of this machine: on Windows COMn, elsewhere the "Ports" section of the settings
    // store and, unless switched off, the system's serial devices. The section is read from the
    // file's own text (see portPath), not through QSettings, which would take "," for a list and
    // ";" for a comment.
    static PortMap fromSettings(QSettings &settings);

    // The device path a [Ports] value stands for, from the text after '='; empty when it cannot
    // be read as one. Unquoted, the text is the path (surrounding blanks aside); every character,
    // "," ";" and "\" included, stands for itself. Only in a value whose every backslash is
    // doubled or stands before a quote, as QSettings writes them, "\\" stands for one backslash
    // and "\"" for a quote: a value written by hand with single backslashes (\\.\CNCA0) is
    // taken as written. In double quotes the same, blanks kept; nothing may follow the closing
    // quote. Blank paths and control characters are no path.
    static QString portPath(QStringView value);
    // The "Ports" entries (number to portPath, empty where unreadable) and the AutoNumber text of
    // an ini file's text.
    static QMap<int, QString> portEntries(const QByteArray &iniText, QString *autoNumber);

    // Rewrites, through the settings, every [Ports] value that QSettings would read otherwise
    // than portPath does ("," as a list, ";" as a comment): written back by QSettings, a value
    // is quoted, so the next save of any setting keeps the path instead of turning it into
    // another. Answers how many values were rewritten.
    static int protectEntries(QSettings &settings);

    static QStringList systemSerialDevices();

    // The numbers whose device is there now, without opening any: a number of the system's
    // devices (as systemSerialDevices lists them, compared by deviceName), or one whose path
    // exists by the check given, unless that path is a COM name, which only the list can tell.
    QList<int> presentPorts(const QStringList &systemDevices,
                            const std::function<bool(const QString &)> &exists
                            = &PortMap::deviceExists) const;
    // Whether the device at a path exists, asked without opening it: on Windows a device name
    // (CNCA0, \\.\CNCA0) by the system's table of device names, elsewhere the file system.
    static bool deviceExists(const QString &path);

    // Windows' names of one device: "CNCA0", "\\.\CNCA0" and "//./CNCA0". The name without the
    // device prefix (\\.\ or //./); the path itself when it has none.
    static QString deviceName(const QString &path);
    // Whether a Windows path names a device rather than a file: a bare name (no folder, no drive)
    // or a name behind the device prefix.
    static bool isDeviceName(const QString &path);
    // The name a Windows port is opened by: a bare device name ("COM12", "CNCA0") behind the
    // device prefix (\\.\COM12, the only form that reaches ports above 9), anything else as
    // written.
    static QString win32DevicePath(const QString &path);

    // The description, maker and serial number the system lists for a device, and the link to it
    // in byIdDir.
    static SioPortInfo details(const QString &path,
                               const QString &byIdDir = QStringLiteral("/dev/serial/by-id"));
    // The link in byIdDir that leads to the device at path; path itself when it is one.
    static QString byIdLink(const QString &path, const QString &byIdDir);

private:
    void numberDevices(QStringList devices);

    QMap<int, QString> m_paths;
    QList<int> m_unavailable; // numbers of entries that name no device
    QStringList m_named; // the paths of the explicit entries
    bool m_autoNumber = false;
    int m_maxPort = 100;
};
