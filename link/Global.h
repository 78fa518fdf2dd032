// The line rates the serial library knows and their rate codes, and the mode word of a line.
#pragma once

namespace Global {

constexpr int RateCount = 20;

// Fills the rate table once; later calls return at once.
void InitSioTables();

// The library's code (0 to 19) for a rate in bit/s, or -1 when the rate is not in the table.
int BaudToSioCode(int Baudrate);

// The serial library's mode word (SioMode) of a line with 8 data bits: parity by its position
// in the module's list (0 none, 1 odd, 2 even; any other counts as none) and one or two stop bits.
int ModeWord(int parityPosition, bool twoStopBits);

} // namespace Global
