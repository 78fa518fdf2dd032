// Which USB adapter a serial device is, as the system tells it (vendor, product and serial
// number), and where that adapter is now: a log that lost its port follows the same adapter when
// it comes back under another name (ttyUSB0 -> ttyUSB1) and never takes another one for it. The
// system's list of devices comes through PortList, which a test replaces.
#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

struct AdapterIdentity
{
    bool hasIds = false; // vendor and product are known
    quint16 vendor = 0;
    quint16 product = 0;
    QString serialNumber;

    // Only vendor, product and a serial number together tell one adapter from its twin.
    bool known() const { return hasIds && !serialNumber.isEmpty(); }
    bool operator==(const AdapterIdentity &o) const
    {
        return hasIds == o.hasIds && vendor == o.vendor && product == o.product
            && serialNumber == o.serialNumber;
    }
    bool operator!=(const AdapterIdentity &o) const { return !(*this == o); }
    // "0403:6001 A10K3XYZ"; empty when nothing is known.
    QString text() const;
};

struct ListedPort
{
    QString path; // the device as the system lists it (/dev/ttyUSB0, COM3)
    AdapterIdentity identity;
};

// The system's serial devices now, with what it knows of each.
class PortList
{
public:
    virtual ~PortList() = default;
    virtual QList<ListedPort> ports() const = 0;
};

// QSerialPortInfo's list.
class SystemPortList final : public PortList
{
public:
    QList<ListedPort> ports() const override;
};

// A list that knows nothing: every device is waited for by its name.
class EmptyPortList final : public PortList
{
public:
    QList<ListedPort> ports() const override { return {}; }
};

namespace PortIdentity {

// The identity of the device at path (a link such as /dev/serial/by-id/... is followed); unknown
// when the list does not have it.
AdapterIdentity Of(const QList<ListedPort> &list, const QString &path);

// Where the adapter a port was opened on is now.
struct Whereabouts
{
    enum class Kind {
        Listed, // the adapter is listed at the path it was opened by: open that path again
        Renamed, // the adapter is listed under another name: path holds it
        Absent, // the adapter is not listed (another one at its old name is not it)
        ByName, // its identity is not known: only the same name can be tried
    };
    Kind kind = Kind::ByName;
    QString path;
};
Whereabouts Locate(const QList<ListedPort> &list, const QString &openedPath,
                   const AdapterIdentity &identity);

// Two names of one device: equal, or leading to the same file.
bool SameDevice(const QString &a, const QString &b);

} // namespace PortIdentity
