// Qt's own texts (the OK of message boxes, the standard context menus, the file dialog) in
// Simplified Chinese like the rest of the windows, whatever the system's language.
#pragma once

class QTranslator;

namespace QtTranslations {

// Loads Qt's zh_CN catalogue from the folder Qt was installed with; false when it is not there
// (the windows then keep Qt's English texts).
bool load(QTranslator &translator);

} // namespace QtTranslations
