/*
 * Maps a rate in bit/s to the serial library's rate code through a table filled on first use, and
 * builds the mode word of an 8-bit line. BaudToSioCode fills the table itself, so no earlier call
 * is needed.
 */
#include "Global.h"

#include "Sio.h"

#include <array>

namespace Global {

static_assert(RateCount == SioBaud::Count);

namespace {
struct RateRow
{
    int rate;
    int code;
};

std::array<RateRow, RateCount> rateTable{};
bool tablesReady = false;
} // namespace

void InitSioTables()
{
    if (tablesReady)
        return;
    // The library numbers its rates from the slowest up.
    for (int i = 0; i < RateCount; ++i)
        rateTable[i] = { SioBaud::Rates[i], i };
    tablesReady = true;
}

int BaudToSioCode(int Baudrate)
{
    InitSioTables();
    for (const RateRow &row : rateTable) {
        if (row.rate == Baudrate)
            return row.code;
    }
    return -1;
}

int ModeWord(int parityPosition, bool twoStopBits)
{
    // Parity 1 is odd and 2 is even; any other value, negative included, gives none.
    const int parity = parityPosition == 1 ? SioMode::ParityOdd
        : parityPosition == 2              ? SioMode::ParityEven
                                           : SioMode::ParityNone;
    return SioMode::Bit8 | parity | (twoStopBits ? SioMode::Stop2 : SioMode::Stop1);
}

} // namespace Global
