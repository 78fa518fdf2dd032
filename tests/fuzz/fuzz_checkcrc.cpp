// The frame check on arbitrary bytes and counts: never reads outside the frame, and a frame that
// ends in its own CRC always passes.
#include "ModFrame.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks a count around the frame's length, including ones beyond it.
    const int delta = static_cast<int>(data[0] % 7) - 3;
    QByteArray frame(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));
    // A copy of exactly the frame, so that the sanitizer sees any read beyond it.
    ModFrame::CheckCRC(frame, static_cast<int>(frame.size()) + delta);

    frame = ModFrame::WithCRC(frame);
    if (frame.size() >= 3 && !ModFrame::CheckCRC(frame, static_cast<int>(frame.size())))
        std::abort();
    return 0;
}
