// Where the window program's --help and --version go: the console or the file it was started
// with. On Windows the program is a windowed one, which gets no console of its own.
#pragma once

class QString;

namespace CommandLineText {

// Windows: joins the console of the program that started this one (cmd, PowerShell), for the
// standard streams not already sent to a file or a pipe. Call before anything prints. Elsewhere
// nothing to do.
void UseParentConsole();

// Prints text on standard output; on Windows with neither a console nor a redirected output
// (started from Explorer or a shortcut) shows it in a message box, as Qt does.
void Show(const QString &text);

} // namespace CommandLineText
