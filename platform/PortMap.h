// Which device a port number names. On Windows port n is COMn. Elsewhere the settings store maps
// numbers to device paths (section "Ports", key "COM<n>", e.g. COM3=/dev/ttyUSB0); numbers
// without an entry go, in ascending order, to the serial devices the system lists, sorted by
// name, that no entry names. "Ports/AutoNumber=false" switches that automatic numbering off.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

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
    // from 1 through the free numbers (up to maxPort).
    static PortMap build(const QMap<int, QString> &entries, bool autoNumber,
                         const QStringList &systemDevices, int maxPort = 100);

    // The map of this machine: on Windows COMn, elsewhere the "Ports" section of the settings
    // store and, unless switched off, the system's serial devices.
    static PortMap fromSettings(QSettings &settings);

    static QStringList systemSerialDevices();

private:
    QMap<int, QString> m_paths;
};
