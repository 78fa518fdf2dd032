/*
 * Holds the table from port numbers to device paths and fills it from settings and the system's
 * device list. build and fromSettings take the explicit entries first. With automatic numbering,
 * numberDevices then gives the remaining system devices free numbers in natural order, and refresh
 * repeats that later without moving any number already given. On Windows path falls back to COMn.
 * [Ports] values are parsed from the ini file's own text by portEntries and portPath, and
 * protectEntries rewrites the values QSettings would read differently. presentPorts, deviceExists
 * and details answer about devices without opening them.
 */
#include "PortMap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QSettings>

#include <algorithm>
#include <iterator>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

QString PortMap::path(int port) const
{
#ifdef Q_OS_WIN
    const QString mapped = m_paths.value(port);
    // A blank entry (m_unavailable) stays empty instead of falling back to COMn, and so do numbers
    // below 1.
    return mapped.isEmpty() && port > 0 && !m_unavailable.contains(port)
        ? QStringLiteral("COM%1").arg(port)
        : mapped;
#else
    return m_paths.value(port);
#endif
}

static QString canonical(const QString &path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath is empty when the path does not exist, so the path is kept as written.
    return resolved.isEmpty() ? path : resolved;
}

PortMap PortMap::build(const QMap<int, QString> &entries, bool autoNumber,
                       const QStringList &systemDevices, int maxPort)
{
    PortMap map;
    map.m_autoNumber = autoNumber;
    map.m_maxPort = maxPort;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        // Numbers outside 1..maxPort are dropped, entries and blanks alike.
        if (it.key() < 1 || it.key() > maxPort)
            continue;
        // A blank value only reserves its number: numberDevices skips it and path() answers empty
        // for it.
        if (it.value().trimmed().isEmpty()) {
            map.m_unavailable << it.key();
            continue;
        }
        map.m_paths.insert(it.key(), it.value());
        // Kept as written; numberDevices resolves these each time it runs.
        map.m_named << it.value();
    }
    if (autoNumber)
        map.numberDevices(systemDevices);
    return map;
}

void PortMap::refresh(const QStringList &systemDevices)
{
    // Without automatic numbering the map never changes after build.
    if (m_autoNumber)
        numberDevices(systemDevices);
}

void PortMap::numberDevices(QStringList devices)
{
    // Sorted with naturalLess, so /dev/ttyUSB2 gets a lower number than /dev/ttyUSB10.
    std::sort(devices.begin(), devices.end(), naturalLess);
    // Resolved now, not once: an entry's by-id link exists only while its adapter is plugged in.
    QStringList named;
    for (const QString &entry : std::as_const(m_named))
        named << canonical(entry);
    // next only grows, because numbers below it are already taken. With entries {1: /dev/ttyS0, 2:
    // blank} and devices /dev/ttyS0 and /dev/ttyUSB0, /dev/ttyS0 is skipped as named and
    // /dev/ttyUSB0 gets 3.
    int next = 1;
    for (const QString &device : std::as_const(devices)) {
        // A device already numbered is compared by its path as listed: one that went away cannot
        // be resolved, and must find its number again when it comes back.
        if (named.contains(canonical(device)) || m_paths.key(device, 0) != 0)
            continue;
        // Skips numbers held by an entry or by a device numbered earlier, and reserved blanks.
        while (next <= m_maxPort && (m_paths.contains(next) || m_unavailable.contains(next)))
            ++next;
        // Once maxPort is used up, the remaining devices get no number.
        if (next > m_maxPort)
            break;
        m_paths.insert(next, device);
    }
}

bool PortMap::naturalLess(const QString &a, const QString &b)
{
    // Runs of digits are compared by value and any other characters by their code, with each
    // string keeping its own index because the runs can differ in length.
    int i = 0;
    int j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            int endA = i;
            int endB = j;
            while (endA < a.size() && a.at(endA).isDigit())
                ++endA;
            while (endB < b.size() && b.at(endB).isDigit())
                ++endB;
            // Compare the numbers by value without converting: strip leading zeros, then the
            // longer one is larger, then digit by digit.
            const QStringView numA = QStringView(a).mid(i, endA - i);
            const QStringView numB = QStringView(b).mid(j, endB - j);
            qsizetype zA = 0;
            qsizetype zB = 0;
            // The condition zA + 1 < size keeps at least one digit, so "000" compares as "0".
            while (zA + 1 < numA.size() && numA.at(zA) == QLatin1Char('0'))
                ++zA;
            while (zB + 1 < numB.size() && numB.at(zB) == QLatin1Char('0'))
                ++zB;
            const QStringView valA = numA.mid(zA);
            const QStringView valB = numB.mid(zB);
            // For "ttyUSB2" against "ttyUSB10" the values are "2" and "10"; the shorter is
            // smaller, so the answer is true.
            if (valA.size() != valB.size())
                return valA.size() < valB.size();
            if (const int c = valA.compare(valB); c != 0)
                return c < 0;
            // Equal values with different leading zeros still have an order, "1" before "01", so
            // the ordering stays strict.
            if (numA.size() != numB.size())
                return numA.size() < numB.size();
            i = endA;
            j = endB;
            continue;
        }
        if (a.at(i) != b.at(j))
            return a.at(i) < b.at(j);
        ++i;
        ++j;
    }
    // When all compared characters are equal, the shorter remainder comes first: "COM" before
    // "COM1". Two equal strings give false.
    return a.size() - i < b.size() - j;
}

QStringList PortMap::systemSerialDevices()
{
    QStringList devices;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports) {
#ifdef Q_OS_WIN
        // The names the map and the technician use (COM3), not \\.\COM3.
        devices << info.portName();
#else
        // Elsewhere the full path (/dev/ttyUSB0), which is what entries name.
        devices << info.systemLocation();
#endif
    }
    return devices;
}

namespace {
const QRegularExpression &portKey()
{
    // The whole key, with one to three digits and any case: "com7" matches, "COM1000" does not.
    static const QRegularExpression key(QStringLiteral("^COM([0-9]{1,3})$"),
                                        QRegularExpression::CaseInsensitiveOption);
    return key;
}
} // namespace

QString PortMap::deviceName(const QString &path)
{
    // Exactly the four prefix characters are removed; other text is returned unchanged.
    return path.startsWith(QLatin1String("\\\\.\\")) || path.startsWith(QLatin1String("//./"))
        ? path.mid(4)
        : path;
}

bool PortMap::isDeviceName(const QString &path)
{
    const QString name = deviceName(path);
    // No folder separator and no drive colon: "C:\dev\x" is no device name, and "\\.\CNCA0" is
    // one, because its prefix is removed first.
    return !name.isEmpty() && !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1Char('/'))
        && !name.contains(QLatin1Char(':'));
}

QString PortMap::win32DevicePath(const QString &path)
{
    // Only a bare name gets the prefix: "COM12" becomes "\\.\COM12", while "\\.\COM12" and "C:\x"
    // stay as they are.
    return deviceName(path) == path && isDeviceName(path) ? QStringLiteral("\\\\.\\") + path : path;
}

bool PortMap::deviceExists(const QString &path)
{
#ifdef Q_OS_WIN
    // The table of device names answers without the device: the file system would open it to
    // tell, and an open can pulse an adapter's DTR/RTS or wait on a Bluetooth port.
    if (isDeviceName(path)) {
        const std::wstring name = deviceName(path).toStdWString();
        wchar_t target[1024];
        // ERROR_INSUFFICIENT_BUFFER still means the name is defined; its target was only longer
        // than the buffer.
        return QueryDosDeviceW(name.c_str(), target, DWORD(std::size(target))) != 0
            || GetLastError() == ERROR_INSUFFICIENT_BUFFER;
    }
#endif
    // Elsewhere, and for anything on Windows that is no device name, the file system decides.
    return QFileInfo::exists(path);
}

QList<int> PortMap::presentPorts(const QStringList &systemDevices,
                                 const std::function<bool(const QString &)> &exists) const
{
    // Windows lists a port by its name (COM3, CNCA0) where an entry may say \\.\CNCA0.
    const auto listed = [&systemDevices](const QString &path) {
        // Both sides lose their device prefix and are compared ignoring case, so the entry
        // "\\.\cnca0" matches the listed "CNCA0".
        const QString name = deviceName(path);
        for (const QString &device : systemDevices) {
            if (deviceName(device).compare(name, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    };
    QList<int> present;
    // path(port) is used rather than m_paths, so on Windows every unmapped number is tried as
    // COMn.
    for (int port = 1; port <= m_maxPort; ++port) {
        const QString device = path(port);
        // A COMn is there only when the system lists it: every number has one on Windows.
        if (!device.isEmpty()
            && (listed(device)
                || (!portKey().match(deviceName(device)).hasMatch() && exists(device))))
            present << port;
    }
    return present;
}

namespace {
bool escapes(QStringView text, qsizetype i)
{
    // A backslash at the very end is not an escape.
    return text.at(i) == QLatin1Char('\\') && i + 1 < text.size()
        && (text.at(i + 1) == QLatin1Char('\\') || text.at(i + 1) == QLatin1Char('"'));
}

// QSettings writes every backslash doubled and one before each quote; a single backslash anywhere
// says the value was written by hand, as the path itself (\\.\CNCA0, C:\dev\x).
bool writtenEscaped(QStringView text)
{
    // An escape pair is stepped over as a whole. For \\.\CNCA0 the first two characters are a
    // pair, but the backslash before 'C' is single, so the text is taken as written.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (escapes(text, i))
            ++i;
        else if (text.at(i) == QLatin1Char('\\'))
            return false;
    }
    // A text with no backslash counts as escaped, which changes nothing in it.
    return true;
}
} // namespace

QString PortMap::portPath(QStringView value)
{
    const QStringView text = value.trimmed();
    const bool quoted = text.startsWith(QLatin1Char('"'));
    const bool escaped = writtenEscaped(text);
    QString path;
    qsizetype i = quoted ? 1 : 0;
    // Unquoted text is closed from the start; quoted text needs its closing quote.
    bool closed = !quoted;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // In escaped text a pair gives its second character, so an escaped quote does not close a
        // quoted value.
        if (escaped && escapes(text, i)) {
            path += text.at(++i);
        } else if (quoted && c == QLatin1Char('"')) {
            closed = true;
            ++i;
            break;
        } else {
            path += c;
        }
    }
    // An unclosed quote or anything after the closing quote gives no path: "/dev/x" followed by y
    // is rejected.
    if (!closed || !text.mid(i).trimmed().isEmpty())
        return QString();
    // QSettings writes a text that begins with '@' with a second one before it.
    if (path.startsWith(QLatin1String("@@")))
        path.remove(0, 1);
    if (path.trimmed().isEmpty())
        return QString();
    for (const QChar c : std::as_const(path)) {
        // Tab and the other control characters below 0x20, and DEL, make the whole value no path.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return QString();
    }
    return path;
}

QMap<int, QString> PortMap::portEntries(const QByteArray &iniText, QString *autoNumber)
{
    QMap<int, QString> entries;
    bool inPorts = false;
    const QString text = QString::fromUtf8(iniText);
    // Any line ending is accepted, and a mix of them in one file too.
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // The section name must be exactly "[Ports]"; any other section ends it.
            inPorts = line == QLatin1String("[Ports]");
            continue;
        }
        // Only whole lines are comments; a ';' after '=' stays in the value.
        if (!inPorts || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString name = line.left(eq).trimmed();
        const QStringView value = QStringView(line).mid(eq + 1);
        const auto match = portKey().match(name);
        // An unreadable value is stored as empty, which build turns into a reserved number.
        // "COM03" is number 3, and a repeated number keeps the last value.
        if (match.hasMatch())
            entries.insert(match.captured(1).toInt(), portPath(value));
        else if (autoNumber && name.compare(QLatin1String("AutoNumber"), Qt::CaseInsensitive) == 0)
            *autoNumber = value.trimmed().toString();
    }
    return entries;
}

int PortMap::protectEntries(QSettings &settings)
{
    // Written first so that the file holds what the settings hold now.
    settings.sync();
    QFile ini(settings.fileName());
    if (settings.format() != QSettings::IniFormat || !QFileInfo(ini).isFile()
        || !ini.open(QIODevice::ReadOnly))
        return 0;
    const QMap<int, QString> entries = portEntries(ini.readAll(), nullptr);
    int rewritten = 0;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        const QString key = QStringLiteral("Ports/COM%1").arg(it.key());
        const QVariant read = settings.value(key);
        // A value QSettings read as a list, or as text other than portPath's, is rewritten; an
        // equal one is left alone, so the file is only written when needed.
        if (read.typeId() == QMetaType::QString && read.toString() == it.value())
            continue;
        settings.setValue(key, it.value());
        ++rewritten;
    }
    if (rewritten > 0)
        settings.sync();
    return rewritten;
}

PortMap PortMap::fromSettings(QSettings &settings)
{
    QMap<int, QString> entries;
    QString autoText;
    // What was set on this QSettings and not yet written is in force too: write it first.
    settings.sync();
    const QFileInfo file(settings.fileName());
    // Only a regular file is read: a FIFO in its place would never end.
    QFile ini(file.filePath());
    // An ini file whose status shows an error is read through QSettings instead.
    if (settings.format() == QSettings::IniFormat && settings.status() == QSettings::NoError
        && file.isFile() && ini.open(QIODevice::ReadOnly)) {
        entries = portEntries(ini.readAll(), &autoText);
    } else {
        settings.beginGroup(QStringLiteral("Ports"));
        const QStringList keys = settings.childKeys();
        for (const QString &name : keys) {
            const auto match = portKey().match(name);
            if (!match.hasMatch())
                continue;
            // A list (the value had a ',') is no path.
            const QVariant value = settings.value(name);
            entries.insert(match.captured(1).toInt(),
                           value.typeId() == QMetaType::QString ? value.toString() : QString());
        }
        autoText = settings.value(QStringLiteral("AutoNumber")).toString();
        settings.endGroup();
    }
    autoText = autoText.trimmed();
    // Numbering is on unless the text is "false" in any case or "0": a missing or empty AutoNumber
    // leaves it on.
    const bool autoNumber = autoText.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0
        && autoText != QLatin1String("0");
#ifdef Q_OS_WIN
    Q_UNUSED(autoNumber);
    // Every number is COMn already; the system's own ports are listed under their numbers so that
    // a listing of the map shows them.
    PortMap map = build(entries, false, {});
    static const QRegularExpression com(QStringLiteral("^COM([0-9]+)$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QStringList devices = systemSerialDevices();
    for (const QString &device : devices) {
        const auto match = com.match(device);
        const int n = match.hasMatch() ? match.captured(1).toInt() : 0;
        // Only listed names of the form COMn within 1..maxPort and without an entry are added, so
        // a blank entry keeps its number empty.
        if (n >= 1 && n <= map.m_maxPort && !entries.contains(n))
            map.setPath(n, device);
    }
    return map;
#else
    // The system is asked for devices only when numbering is on.
    return build(entries, autoNumber, autoNumber ? systemSerialDevices() : QStringList());
#endif
}

QString PortMap::byIdLink(const QString &path, const QString &byIdDir)
{
    const QDir dir(byIdDir);
    // A path already inside byIdDir is returned as it is, whether or not it resolves.
    if (QFileInfo(path).absolutePath() == dir.absolutePath())
        return path;
    const QString device = QFileInfo(path).canonicalFilePath();
    // A path that does not resolve has no link.
    if (device.isEmpty())
        return QString();
    // In name order; the first link that resolves to the same device wins.
    const QStringList links = dir.entryList(QDir::Files | QDir::System, QDir::Name);
    for (const QString &link : links) {
        const QString full = dir.filePath(link);
        if (QFileInfo(full).canonicalFilePath() == device)
            return full;
    }
    return QString();
}

SioPortInfo PortMap::details(const QString &path, const QString &byIdDir)
{
    SioPortInfo d;
    // The link is looked up even when the system lists nothing for the path.
    d.byId = byIdLink(path, byIdDir);
    const auto ports = QSerialPortInfo::availablePorts();
#ifndef Q_OS_WIN
    const QString device = canonical(path);
#endif
    for (const QSerialPortInfo &info : ports) {
#ifdef Q_OS_WIN
        if (deviceName(info.systemLocation()).compare(deviceName(path), Qt::CaseInsensitive) != 0)
            continue;
#else
        // Compared by resolved file, so a by-id link finds its /dev/ttyUSBn entry; when nothing
        // matches, the text fields stay empty.
        if (canonical(info.systemLocation()) != device)
            continue;
#endif
        d.description = info.description();
        d.manufacturer = info.manufacturer();
        d.serialNumber = info.serialNumber();
        break;
    }
    return d;
}
