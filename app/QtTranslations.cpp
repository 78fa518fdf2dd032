#include "QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

QStringList QtTranslations::folders()
{
    return { QLibraryInfo::path(QLibraryInfo::TranslationsPath),
             QCoreApplication::applicationDirPath() + QStringLiteral("/translations") };
}

bool QtTranslations::load(QTranslator &translator)
{
    return loadFrom(translator, folders());
}

bool QtTranslations::loadFrom(QTranslator &translator, const QStringList &folders)
{
    // qtbase alone: it holds every text of the widgets the windows use. Other catalogues (the
    // serial library's) would change the system texts the monitor quotes in its own lines.
    for (const QString &folder : folders) {
        if (translator.load(QStringLiteral("qtbase_zh_CN"), folder))
            return true;
    }
    return false;
}
