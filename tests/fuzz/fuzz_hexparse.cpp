// The hex command parser and the display text: whatever the text, parsing never crashes, and
// every text it accepts prints back to a display text that parses to the same bytes.
#include "ModFrame.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text
        = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const auto bytes = ModFrame::GetByteArrForHexString(text, QStringLiteral(" "));
    if (!bytes)
        return 0;
    if (bytes->isEmpty())
        std::abort(); // an accepted text always holds at least one token
    const QString shown = ModFrame::GetHEXString(*bytes);
    const auto again = ModFrame::GetByteArrForHexString(shown, QStringLiteral(" "));
    if (!again || *again != *bytes)
        std::abort();
    const auto frame = ModFrame::BuildFrame(text);
    if (!frame || !ModFrame::CheckCRC(*frame, static_cast<int>(frame->size())))
        std::abort();
    return 0;
}
