// What the window has sent that may change how a module reads: a count per station, moved on by
// every request other than a read. A reading stamped with its station's count was taken under the
// settings that count stands for; a write (an offset, a sensor type, a reset) starts a new one.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <array>

class ModuleStates
{
public:
    // A request frame as it went to the port. Station 0 reaches whichever module is on the line,
    // so a write to it moves every count, and a write to any station moves station 0's.
    void Sent(const QByteArray &frame);
    // A port was opened: behind it, or at its new rate, other modules may answer at the same
    // stations, so no reading before counts with one after.
    void LineOpened();
    quint16 of(quint8 station) const { return m_counts[station]; }

private:
    std::array<quint16, 256> m_counts{};
};
