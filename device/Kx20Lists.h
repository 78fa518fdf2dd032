// The module's register lists: what each position of its baud-rate, parity, stop-bit and
// sensor-type registers means. The simulator, the searcher and the window's lists all take
// them from here.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

namespace Kx20 {

// Rate of each position of the baud-rate register.
inline constexpr std::array<int, 12> BaudRates{ 300,   600,   1200,  2400,  4800,  9600,
                                                19200, 38400, 43000, 56000, 57600, 115200 };

// A PC port cannot be set to the module's 43000 from the tool's side; 9600 stands in for it.
inline constexpr int UnusableBaud = 43000;
inline constexpr int StandInBaud = 9600;
// The rate of a module fresh from the factory or after a reset of its line settings.
inline constexpr int FactoryBaud = 9600;

// Position of rate in the baud-rate register; none for a rate the module does not know.
constexpr std::optional<int> BaudPosition(long rate)
{
    for (std::size_t i = 0; i < BaudRates.size(); ++i) {
        if (BaudRates[i] == rate)
            return int(i);
    }
    return std::nullopt;
}

// Rate of a position of the baud-rate register; none beyond the list.
constexpr std::optional<int> BaudRate(int position)
{
    if (position < 0 || position >= int(BaudRates.size()))
        return std::nullopt;
    return BaudRates[std::size_t(position)];
}

static_assert(BaudPosition(UnusableBaud).has_value() && BaudPosition(StandInBaud).has_value());

// The rates the tool can use, in register order: the list without the unusable rate.
inline constexpr std::array<int, BaudRates.size() - 1> UsableBaudRates = [] {
    std::array<int, BaudRates.size() - 1> usable{};
    std::size_t n = 0;
    for (const int rate : BaudRates) {
        if (rate != UnusableBaud)
            usable[n++] = rate;
    }
    return usable;
}();

// Positions of the parity register.
inline constexpr int ParityNone = 0;
inline constexpr int ParityOdd = 1;
inline constexpr int ParityEven = 2;
inline constexpr int ParityCount = 3;

// Positions of the stop-bit register.
inline constexpr int StopOne = 0;
inline constexpr int StopOneAndHalf = 1;
inline constexpr int StopTwo = 2;
inline constexpr int StopCount = 3;

// Positions of the sensor-type register.
inline constexpr int SensorPt100 = 0;
inline constexpr int SensorPt1000 = 1;
inline constexpr int SensorCount = 2;

} // namespace Kx20
