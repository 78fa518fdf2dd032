// The module's register lists: what each position of its baud-rate, parity, stop-bit and
// sensor-type registers means, their names and the parsers of those names. The simulator, the
// searcher, kx20ctl and the window's lists all take them from here.
#pragma once

#include <QList>
#include <QString>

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

// The usable rates as one text, "300,600,...,115200", made from the list at compile time.
inline constexpr auto UsableBaudRatesCsv = [] {
    constexpr std::size_t size = [] {
        std::size_t n = UsableBaudRates.size(); // the commas and the closing zero
        for (int rate : UsableBaudRates) {
            for (; rate > 0; rate /= 10)
                ++n;
        }
        return n;
    }();
    std::array<char, size> text{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < UsableBaudRates.size(); ++i) {
        if (i > 0)
            text[at++] = ',';
        char digits[12]{};
        int count = 0;
        for (int rate = UsableBaudRates[i]; rate > 0; rate /= 10)
            digits[count++] = char('0' + rate % 10);
        while (count > 0)
            text[at++] = digits[--count];
    }
    return text;
}();

// Positions of the parity register.
inline constexpr int ParityNone = 0;
inline constexpr int ParityOdd = 1;
inline constexpr int ParityEven = 2;
inline constexpr int ParityCount = 3;
// The order a search that tries every parity takes them in: the most used first.
inline constexpr std::array<int, ParityCount> SearchParities{ ParityNone, ParityEven, ParityOdd };

// Positions of the stop-bit register.
inline constexpr int StopOne = 0;
inline constexpr int StopOneAndHalf = 1;
inline constexpr int StopTwo = 2;
inline constexpr int StopCount = 3;

// Positions of the sensor-type register.
inline constexpr int SensorPt100 = 0;
inline constexpr int SensorPt1000 = 1;
inline constexpr int SensorCount = 2;

// The names the options, the control channel and JSON use: "9600", "none" "odd" "even", "1" "1.5"
// "2", "pt100" "pt1000". Empty for a position beyond the list.
QString BaudName(int position);
QString ParityName(int position);
QString StopName(int position);
QString SensorName(int position);
// The sensor as the window's list shows it: "PT100" "PT1000".
QString SensorCaption(int position);

// The positions of those names, blanks around ignored: parity none/odd/even or n/o/e and stop
// bits 1, 1.0, 1.5, 2, 2.0; parity and sensor in any case. None for anything else.
std::optional<int> ParityFromText(const QString &text);
std::optional<int> StopFromText(const QString &text);
std::optional<int> SensorFromText(const QString &text);
// The position of a rate given as decimal text ("9600"); none for a rate the module lacks.
std::optional<int> BaudFromText(const QString &text);

// "9600 8N1", "300 8O1.5": a line as rate, data bits, parity letter and stop bits.
QString LineText(long baud, int parityPosition, int stopPosition);

// The module's rates that a PC port can be set to (the serial library has a code for them), in
// register order: what a write of the rate may choose without losing the module.
QList<int> PcBaudRates();
// Rates written out with a separator: "300 600 1200".
template<typename Rates>
QString RatesText(const Rates &rates, const QString &separator)
{
    QString text;
    for (const int rate : rates) {
        if (!text.isEmpty())
            text += separator;
        text += QString::number(rate);
    }
    return text;
}

} // namespace Kx20
