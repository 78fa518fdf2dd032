// The reply decoder under every pending code on arbitrary frames: never reads outside the frame,
// positions stay 16-bit, and a list output always carries a position.
#include "Kx20Protocol.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int codes[] = { -1, 0, 2, 3, 6, 7, 9, 10, 11, 20, 31, 32, 35, 50, 51 };
    // An exact-size copy, so that the sanitizer sees any read beyond the frame.
    const QByteArray frame(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    for (int code : codes) {
        float last = 0.0f;
        const auto outputs = Kx20::DecodeReply(frame, code, last, 0xA55A);
        for (const Kx20::Output &out : outputs) {
            switch (out.target) {
            case Kx20::Target::BaudPosition:
            case Kx20::Target::ParityPosition:
            case Kx20::Target::StopBitsPosition:
            case Kx20::Target::SensorPosition:
                if (out.position < 0 || out.position > 0xFFFF)
                    std::abort();
                break;
            default:
                break;
            }
        }
        if (code <= 0 && !outputs.isEmpty())
            std::abort();
    }
    return 0;
}
