#include "ModuleStates.h"

#include "ModFrame.h"

void ModuleStates::Sent(const QByteArray &frame)
{
    if (frame.size() < 2)
        return;
    // A read leaves the module as it was; every other request may change what it holds.
    if (static_cast<quint8>(frame.at(1)) == ModFrame::ReadHolding)
        return;
    const auto station = static_cast<quint8>(frame.at(0));
    if (station == 0) {
        for (quint16 &count : m_counts)
            ++count;
        return;
    }
    ++m_counts[station];
    ++m_counts[0];
}

void ModuleStates::LineOpened()
{
    for (quint16 &count : m_counts)
        ++count;
}
