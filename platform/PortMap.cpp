#include "PortMap.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QSettings>

#include <algorithm>

QString PortMap::path(int port) const
{
#ifdef Q_OS_WIN
    const QString mapped = m_paths.value(port);
    return mapped.isEmpty() && port > 0 ? QStringLiteral("COM%1").arg(port) : mapped;
#else
    return m_paths.value(port);
#endif
}

static QString canonical(const QString &path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? path : resolved;
}

PortMap PortMap::build(const QMap<int, QString> &entries, bool autoNumber,
                       const QStringList &systemDevices, int maxPort)
{
    PortMap map;
    QStringList named;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (it.key() < 1 || it.key() > maxPort || it.value().trimmed().isEmpty())
            continue;
        map.m_paths.insert(it.key(), it.value().trimmed());
        named << canonical(it.value().trimmed());
    }
    if (!autoNumber)
        return map;

    QStringList devices = systemDevices;
    std::sort(devices.begin(), devices.end());
    int next = 1;
    for (const QString &device : std::as_const(devices)) {
        if (named.contains(canonical(device)))
            continue;
        while (next <= maxPort && map.m_paths.contains(next))
            ++next;
        if (next > maxPort)
            break;
        map.m_paths.insert(next, device);
    }
    return map;
}

QStringList PortMap::systemSerialDevices()
{
    QStringList devices;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports)
        devices << info.systemLocation();
    return devices;
}

PortMap PortMap::fromSettings(QSettings &settings)
{
    static const QRegularExpression key(QStringLiteral("^COM([0-9]{1,3})$"),
                                        QRegularExpression::CaseInsensitiveOption);
    QMap<int, QString> entries;
    settings.beginGroup(QStringLiteral("Ports"));
    const QStringList keys = settings.childKeys();
    for (const QString &name : keys) {
        const auto match = key.match(name);
        if (match.hasMatch())
            entries.insert(match.captured(1).toInt(), settings.value(name).toString());
    }
    const QString autoText = settings.value(QStringLiteral("AutoNumber")).toString().trimmed();
    settings.endGroup();
    const bool autoNumber = autoText.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0
        && autoText != QLatin1String("0");
#ifdef Q_OS_WIN
    Q_UNUSED(autoNumber);
    return build(entries, false, {});
#else
    return build(entries, autoNumber, autoNumber ? systemSerialDevices() : QStringList());
#endif
}
