// The link's frame gathering fed with random read sizes and gaps: the buffer never overflows,
// every byte read is either handed out by GetData or counted as dropped, and one end-of-frame
// notification comes per silence.
#include "FakeSio.h"
#include "FakeTickCounter.h"
#include "cComm.h"

#include <QTimer>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FakeSio sio;
    sio.openablePorts = { 1 };
    FakeTickCounter clock;
    QTimer timer;
    cComm comm(sio, clock);
    comm.InitObject(&timer);
    if (comm.OpenComm(1, 9600, 0, 0) != cComm::Opened)
        std::abort();
    int frames = 0;
    QObject::connect(&comm, &cComm::OnComm, [&frames] { ++frames; });

    qint64 fed = 0;
    qint64 taken = 0;
    size_t i = 0;
    while (i + 2 <= size) {
        // Each step: a gap before the poll, then how many bytes arrive (scaled up so that the
        // buffer's end is reached too), then an optional take.
        const int gap = data[i] % 200;
        const int count = (data[i + 1] & 0x7F) * 64;
        const bool take = (data[i + 1] & 0x80) != 0;
        i += 2;
        if (count > 0) {
            QByteArray bytes(count, static_cast<char>(i & 0xFF));
            sio.queueRead(1, bytes);
            fed += count;
        }
        clock.advance(gap);
        const int before = frames;
        comm.oTimer_Timer();
        if (frames - before > 1)
            std::abort();
        if (comm.DataLen() < 0 || comm.DataLen() > cComm::RxBufSize)
            std::abort();
        if (take)
            taken += comm.GetData().size();
    }
    // Whatever is still queued in the fake was never read.
    qint64 unread = 0;
    for (const QByteArray &chunk : sio.pendingReads.value(1))
        unread += chunk.size();
    taken += comm.GetData().size();
    if (taken + comm.DroppedBytes() + unread != fed)
        std::abort();
    return 0;
}
