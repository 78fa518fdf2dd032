// The line rates the serial library knows and their rate codes.
#pragma once

namespace Global {

constexpr int RateCount = 20;

// Fills the rate table once; later calls return at once.
void InitSioTables();

// The library's code (0 to 19) for a rate in bit/s, or -1 when the rate is not in the table.
int BaudToSioCode(int Baudrate);

// The rate in bit/s of a code, or -1 for a code outside 0 to 19.
int SioCodeToBaud(int code);

} // namespace Global
