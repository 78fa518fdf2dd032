// Command building from whatever the operator types into the fields: never crashes, and every
// command it builds is a hex text that parses into a frame with a good CRC, addressed to the
// station the address field names, whose function is the command's (03, 06 or 16).
#include "Kx20Protocol.h"
#include "ModFrame.h"

#include <QStringList>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    constexpr int CommandCount = static_cast<int>(Kx20::Command::ResetLineSettings) + 1;
    if (size < 2)
        return 0;
    const auto cmd = static_cast<Kx20::Command>(data[0] % CommandCount);
    const int position = static_cast<int8_t>(data[1]);
    // The four fields, one a line, as text the operator could have typed or pasted.
    QStringList fields = QString::fromUtf8(reinterpret_cast<const char *>(data + 2),
                                           static_cast<qsizetype>(size - 2))
                             .split(QLatin1Char('\n'));
    while (fields.size() < 4)
        fields << QString();
    const Kx20::CommandInputs inputs{ fields.at(0), fields.at(1), fields.at(2), fields.at(3),
                                      position };
    const Kx20::BuiltCommand built = Kx20::BuildCommand(cmd, inputs, Kx20::CommandKeys{});
    if (built.fault) {
        if (!built.text.isEmpty())
            std::abort();
        return 0;
    }
    const std::optional<QByteArray> frame = ModFrame::BuildFrame(built.text);
    if (!frame || frame->size() < 4 || !ModFrame::CheckCRC(*frame, int(frame->size())))
        std::abort();
    const std::optional<quint8> station = Kx20::ParseStationAddress(fields.at(0));
    if (!station || static_cast<quint8>(frame->at(0)) != *station)
        std::abort();
    const quint8 function = static_cast<quint8>(frame->at(1));
    if (function != 0x03 && function != 0x06 && function != 0x10)
        std::abort();
    return 0;
}
