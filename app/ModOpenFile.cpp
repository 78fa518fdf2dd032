#include "ModOpenFile.h"

#include <QDesktopServices>
#include <QUrl>

namespace ModOpenFile {

void ShellOpen(const QString &file, const QString &folder, int showMode)
{
    Q_UNUSED(showMode);
    // An existing file in the folder wins; otherwise the text is read as an address.
    const QUrl url
        = folder.isEmpty() ? QUrl::fromUserInput(file) : QUrl::fromUserInput(file, folder);
    if (url.isValid())
        QDesktopServices::openUrl(url);
}

} // namespace ModOpenFile
