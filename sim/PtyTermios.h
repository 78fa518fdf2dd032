// Line settings of a pty read and written through the master with termios2, which carries the
// rate as a number: custom rates such as 43000 only exist there. Kept apart from <termios.h>,
// whose struct termios clashes with the kernel's.
#pragma once

#include "ModuleLine.h"

namespace PtyTermios {
// The slave's settings as the master sees them; false when the ioctl fails.
bool readState(int masterFd, PtyLineState &state);
// Raw 9600 8N1 with EXTPROC, so that every settings change of the slave is announced.
bool setBaseline(int masterFd);
// A program that clears the local flags also clears EXTPROC; put it back. True when it had to.
bool restoreExtproc(int masterFd);
} // namespace PtyTermios
