/*
 * Reads and writes a pty's settings through the master with termios2: readState copies the rate
 * and three flags out, setBaseline puts a raw line in place, and restoreExtproc sets EXTPROC again
 * only when it has gone.
 */
#include "PtyTermios.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>

// <sys/ioctl.h> would drag in the C library's termios types.
extern "C" int ioctl(int fd, unsigned long request, ...) noexcept;

namespace PtyTermios {

bool readState(int masterFd, PtyLineState &state)
{
    struct termios2 t
    {
    };
    if (ioctl(masterFd, TCGETS2, &t) != 0)
        return false;
    state.baud = long(t.c_ospeed);
    state.parityOdd = (t.c_cflag & PARODD) != 0;
    state.parityEnabled = (t.c_cflag & PARENB) != 0;
    state.twoStopBits = (t.c_cflag & CSTOPB) != 0;
    return true;
}

bool setBaseline(int masterFd)
{
    struct termios2 t
    {
    };
    if (ioctl(masterFd, TCGETS2, &t) != 0)
        return false;
    t.c_iflag = 0;
    t.c_oflag = 0;
    // EXTPROC is the only local flag, so there is no echo or line editing, and the slave's
    // settings changes arrive as packets.
    t.c_lflag = EXTPROC;
    t.c_cflag = CS8 | CREAD | CLOCAL | B9600;
    t.c_ispeed = 9600;
    t.c_ospeed = 9600;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return ioctl(masterFd, TCSETS2, &t) == 0;
}

bool restoreExtproc(int masterFd)
{
    struct termios2 t
    {
    };
    if (ioctl(masterFd, TCGETS2, &t) != 0 || (t.c_lflag & EXTPROC) != 0)
        return false;
    t.c_lflag |= EXTPROC;
    return ioctl(masterFd, TCSETS2, &t) == 0;
}

} // namespace PtyTermios
