// The module's own line settings, stored as positions in its register lists, and what a pseudo
// terminal lets the module see of the settings the master has chosen on the other side.
#pragma once

#include "Kx20Registers.h"

#include <QString>
#include <QtGlobal>

#include <optional>

struct ModuleLine
{
    int baudPos = Kx20::BaudPosition(Kx20::FactoryBaud).value();
    int parityPos = Kx20::FactoryParity;
    int stopPos = Kx20::FactoryStop;

    long baud() const { return Kx20::BaudRates.at(baudPos); }
    // "9600 8N1", "300 8O1.5"
    QString describe() const;

    bool operator==(const ModuleLine &o) const
    {
        return baudPos == o.baudPos && parityPos == o.parityPos && stopPos == o.stopPos;
    }
    bool operator!=(const ModuleLine &o) const { return !(*this == o); }
};

// The settings of the pty's slave side as the master reads them. Linux clears PARENB on every
// pty and forces 8 data bits, so only the rate, CSTOPB and PARODD carry information.
struct PtyLineState
{
    long baud = 0;
    bool parityOdd = false;
    bool parityEnabled = false; // only trusted when set; a pty never shows it
    bool twoStopBits = false;

    QString describe() const;
};

// Whether the module, at its settings, would decode what the master sends at its own. Even and
// no parity cannot be told apart on a pty; 1.5 stop bits is matched by a master's 2 stop bits,
// the closest a PC port can set with 8 data bits.
bool moduleHears(const ModuleLine &module, const PtyLineState &master);
