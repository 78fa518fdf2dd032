// The two command keys that the module's firmware requires before it acts. They are agreed with
// the firmware; the tool reads them from its settings (section "Keys") and falls back to these.
#pragma once

#include <QtGlobal>

namespace Kx20Keys {
constexpr quint16 DefaultRestartKey = 0x55AA; // written to register 0x0025
constexpr quint16 DefaultResetKey = 0xA55A; // written to register 0x0109
} // namespace Kx20Keys
