// The end of the program when the system asks for it: SIGTERM (shutdown, kill), SIGINT (Ctrl-C in
// the terminal it was started from) and SIGHUP (that terminal closed) end the event loop as the
// closed window does, so the windows go and the open port is closed, its lock file removed.
#pragma once

namespace QuitOnSignal {

// Unix: from now on each of the three signals quits the application's event loop, once; the next
// one of the same kind ends the program at once, should the quit hang. A signal ignored when the
// program started (nohup) stays ignored. Call after the application object exists; calling again
// arms the signals again. Windows: nothing to do.
void Install();

} // namespace QuitOnSignal
