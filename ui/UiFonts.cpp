#include "UiFonts.h"

#include <QFont>
#include <QStringList>
#include <QWidget>

namespace UiFonts {

void InstallSubstitutes()
{
    // In order of likeness to SimSun: the Arphic Ming (Debian fonts-arphic-uming), the Arphic
    // Sung, then the Noto serif.
    QFont::insertSubstitutions(
        QStringLiteral("SimSun"),
        { QStringLiteral("AR PL UMing CN"), QStringLiteral("AR PL SungtiL GB"),
          QStringLiteral("Noto Serif CJK SC"), QStringLiteral("WenQuanYi Zen Hei") });
}

static void applyOne(QWidget *widget)
{
    bool ok = false;
    const double size = widget->property("pointSizeF").toDouble(&ok);
    if (!ok || size <= 0)
        return;
    QFont font = widget->font();
    font.setPointSizeF(size);
    widget->setFont(font);
}

void ApplyPointSizes(QWidget *root)
{
    applyOne(root);
    // findChildren lists every widget before its own children.
    const QList<QWidget *> widgets = root->findChildren<QWidget *>();
    for (QWidget *widget : widgets)
        applyOne(widget);
}

} // namespace UiFonts
