// The rate a serial driver actually holds, asked with termios2, which carries it as a number.
// Apart from QtSio.cpp because <asm/termbits.h> clashes with the C library's <termios.h>.
#include "QtSio.h"

#ifdef Q_OS_LINUX
#include <asm/ioctls.h>
#include <asm/termbits.h>

// <sys/ioctl.h> would drag in the C library's termios types.
extern "C" int ioctl(int fd, unsigned long request, ...) noexcept;

int driverRate(int fd)
{
    struct termios2 t
    {
    };
    if (fd < 0 || ioctl(fd, TCGETS2, &t) != 0)
        return 0;
    return int(t.c_ospeed);
}
#else
int driverRate(int)
{
    return 0;
}
#endif
