#include "QtTranslations.h"

#include <QLibraryInfo>
#include <QTranslator>

bool QtTranslations::load(QTranslator &translator)
{
    // qtbase alone: it holds every text of the widgets the windows use. Other catalogues (the
    // serial library's) would change the system texts the monitor quotes in its own lines.
    return translator.load(QStringLiteral("qtbase_zh_CN"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}
