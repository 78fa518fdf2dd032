// Qt's own texts (the OK of message boxes, the standard context menus, the file dialog) in
// Simplified Chinese like the rest of the windows, whatever the system's language.
#pragma once

#include <QStringList>

class QTranslator;

namespace QtTranslations {

// Where the catalogue is looked for, in this order: the folder Qt was installed with (the
// system's Qt on Linux), then translations/ beside the program, where the Windows programs
// carry their own copy.
QStringList folders();

// Loads Qt's zh_CN catalogue from the first of folders() that holds it; false when none does
// (the windows then keep Qt's English texts).
bool load(QTranslator &translator);
bool loadFrom(QTranslator &translator, const QStringList &folders);

} // namespace QtTranslations
