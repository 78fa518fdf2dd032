// What the serial libraries of both systems do alike: port numbers resolved through a PortMap,
// the reason of each failed open kept for the monitor, and the system's devices looked at without
// opening any.
#pragma once

#include "PortMap.h"
#include "Sio.h"

#include <map>

class MappedSio : public Sio
{
public:
    explicit MappedSio(PortMap map) : m_map(std::move(map)) { }

    const PortMap &portMap() const { return m_map; }
    void setPortMap(PortMap map) { m_map = std::move(map); }

    SioOpenError sio_openError(int port) const override
    {
        const auto it = m_openErrors.find(port);
        return it == m_openErrors.end() ? SioOpenError() : it->second;
    }
    void sio_refreshPorts() override { m_map.refresh(PortMap::systemSerialDevices()); }
    std::optional<QList<int>> sio_presentPorts() const override
    {
        return m_map.presentPorts(PortMap::systemSerialDevices());
    }
    SioPortInfo sio_portInfo(int port) const override
    {
        const QString path = m_map.path(port);
        return path.isEmpty() ? SioPortInfo() : PortMap::details(path);
    }

protected:
    void keepOpenError(int port, SioOpenError error) { m_openErrors[port] = std::move(error); }
    void clearOpenError(int port) { m_openErrors.erase(port); }

private:
    PortMap m_map;
    std::map<int, SioOpenError> m_openErrors;
};
