/*
 * Reads the system's serial port list into path-and-identity pairs, and answers from such a list
 * which adapter a path is and where an adapter is listed now. SameDevice is the comparison both
 * lookups use. On Windows it compares names without the device prefix, ignoring case; elsewhere it
 * compares the names or the files they resolve to. Locate prefers the path the port was opened by
 * over any other listing of the same identity.
 */
#include "PortIdentity.h"

#include <QFileInfo>
#include <QSerialPortInfo>

QString AdapterIdentity::text() const
{
    // Without both ids only the serial number is given, which may be empty. Otherwise each id is
    // four zero-padded hex digits: vendor 0x403 and product 0x6001 give "0403:6001".
    if (!hasIds)
        return serialNumber;
    const QString ids = QStringLiteral("%1:%2")
                            .arg(vendor, 4, 16, QLatin1Char('0'))
                            .arg(product, 4, 16, QLatin1Char('0'));
    return serialNumber.isEmpty() ? ids : ids + QLatin1Char(' ') + serialNumber;
}

QList<ListedPort> SystemPortList::ports() const
{
    QList<ListedPort> list;
    const auto infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos) {
        ListedPort p;
#ifdef Q_OS_WIN
        p.path = info.portName();
#else
        p.path = info.systemLocation();
#endif
        // A port with only one of the two identifiers still copies it, but its identity has hasIds
        // false and so is never known().
        p.identity.hasIds = info.hasVendorIdentifier() && info.hasProductIdentifier();
        p.identity.vendor = info.vendorIdentifier();
        p.identity.product = info.productIdentifier();
        // Trimmed so that blanks around a serial number do not make two identities differ.
        p.identity.serialNumber = info.serialNumber().trimmed();
        list << p;
    }
    return list;
}

namespace PortIdentity {

namespace {
QString Resolved(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist; then the path itself is compared.
    return canonical.isEmpty() ? path : canonical;
}

QString DeviceName(const QString &path)
{
    // Windows names one port COM3, \\.\COM3 or //./COM3.
    if (path.startsWith(QLatin1String("\\\\.\\")) || path.startsWith(QLatin1String("//./")))
        return path.mid(4);
    return path;
}
} // namespace

bool SameDevice(const QString &a, const QString &b)
{
#ifdef Q_OS_WIN
    return DeviceName(a).compare(DeviceName(b), Qt::CaseInsensitive) == 0;
#else
    // The names are compared first, so a device that is gone and no longer resolves still matches
    // its own name.
    return DeviceName(a) == DeviceName(b) || Resolved(a) == Resolved(b);
#endif
}

AdapterIdentity Of(const QList<ListedPort> &list, const QString &path)
{
    // The first listed entry that is the same device gives the identity.
    for (const ListedPort &p : list) {
        if (SameDevice(p.path, path))
            return p.identity;
    }
    return {};
}

Whereabouts Locate(const QList<ListedPort> &list, const QString &openedPath,
                   const AdapterIdentity &identity)
{
    if (!identity.known())
        return { Whereabouts::Kind::ByName, openedPath };
    // The name it was opened by first: a stable link (by-id) follows the adapter by itself.
    QString elsewhere;
    for (const ListedPort &p : list) {
        if (p.identity != identity)
            continue;
        if (SameDevice(p.path, openedPath))
            return { Whereabouts::Kind::Listed, openedPath };
        // Only the first other listing is kept. If the identity is listed at /dev/ttyUSB1 and
        // /dev/ttyUSB2 and neither is the opened path, the result is Renamed to /dev/ttyUSB1.
        if (elsewhere.isEmpty())
            elsewhere = p.path;
    }
    if (!elsewhere.isEmpty())
        return { Whereabouts::Kind::Renamed, elsewhere };
    return { Whereabouts::Kind::Absent, QString() };
}

} // namespace PortIdentity
