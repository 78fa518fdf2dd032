// The simulator's request handling fed with arbitrary bytes in arbitrary pieces and gaps, with
// its faults, pacing and turnaround chosen by the input: nothing crashes, the module's answers
// are whole frames under its own address with a good CRC, and what goes out stays within what
// the line carries (the echo of what came in plus answers).
#include "Kx20Module.h"
#include "ModFrame.h"
#include "SimEngine.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const uint8_t flags = data[0];
    Kx20ModuleConfig config;
    config.line.baudPos = data[1] % int(Kx20::BaudRates.size());
    SimEngine engine(config, (flags & 0x01) != 0, data[2]);
    engine.faults().echo = (flags & 0x02) != 0;
    engine.faults().split = (flags & 0x04) != 0;
    engine.faults().silent = (flags & 0x08) != 0;
    engine.setTurnaround(std::chrono::milliseconds((flags >> 4) * 20));

    // The module alone: any answer is a whole frame under its address.
    const QByteArray whole(reinterpret_cast<const char *>(data + 3), int(size - 3));
    Kx20Module module(config);
    const QByteArray reply = module.handleRequest(whole, 0);
    if (!reply.isEmpty()
        && (reply.size() < 5 || !ModFrame::CheckCRC(reply, int(reply.size()))
            || quint8(reply.at(0)) != module.address()))
        std::abort();

    // The line: pieces of up to 63 bytes after gaps of up to 255 ms, one control byte each.
    qint64 now = 0;
    qint64 in = 0;
    qint64 out = 0;
    size_t i = 3;
    while (i < size) {
        const uint8_t control = data[i++];
        const size_t n = std::min<size_t>(control & 0x3F, size - i);
        now += qint64(control >> 6) * 85000 + 1000;
        engine.receive(QByteArray(reinterpret_cast<const char *>(data + i), int(n)), now);
        in += qint64(n);
        i += n;
        out += engine.poll(now).size();
    }
    // Let everything due go out.
    for (int guard = 0; guard < 100000; ++guard) {
        const std::optional<qint64> next = engine.nextEventUs();
        if (!next)
            break;
        now = std::max(now, *next);
        out += engine.poll(now).size();
    }
    if (engine.nextEventUs())
        std::abort();
    // Each answer is at most 256 bytes and answers a frame of at least 4 bytes.
    if (out > in + (in / 4 + 1) * 256)
        std::abort();
    return 0;
}
