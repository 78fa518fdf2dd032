#include "MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

namespace MessageBox {

static Handler &currentHandler()
{
    static Handler handler;
    return handler;
}

void show(QWidget *parent, const QString &text, Icon icon, const QString &title)
{
    const Box box{ text, title.isEmpty() ? QApplication::applicationDisplayName() : title, icon };
    if (const Handler &handler = currentHandler()) {
        handler(parent, box);
        return;
    }
    // Held by a guard: the parent window may be closed while the box runs its own event loop,
    // and the box then goes with it instead of being deleted twice.
    QPointer<QMessageBox> dialog = new QMessageBox(
        box.icon == Icon::Information ? QMessageBox::Information : QMessageBox::NoIcon, box.title,
        box.text, QMessageBox::Ok, parent);
    dialog->exec();
    delete dialog.data();
}

Handler setHandler(Handler handler)
{
    Handler previous = std::move(currentHandler());
    currentHandler() = std::move(handler);
    return previous;
}

} // namespace MessageBox
