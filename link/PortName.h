// The names of the numbered ports: "COM" and the number, 1 to MaxNumber, as the window's port
// list shows them and as kx20ctl takes them.
#pragma once

#include <QString>

#include <optional>

namespace PortName {

inline constexpr int FirstNumber = 1;
// The window lists ports up to this number; the serial library numbers its ports no further.
inline constexpr int MaxNumber = 100;
// A search goes through COM1 to COM<this> when it is given no ports: the window's and kx20ctl's.
inline constexpr int LastSearched = 16;

// "COM3".
QString Of(int number);
// The number of "COM3", "com3" or " COM3 "; none for another text or a number beyond 1 to 100.
std::optional<int> NumberOf(const QString &text);

} // namespace PortName
