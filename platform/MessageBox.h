// The one seam through which the program shows modal message boxes (OK button only). Tests
// install a handler that records the box and answers it at once instead of blocking.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace MessageBox {

enum class Icon { None, Information };

struct Box
{
    QString text;
    QString title;
    Icon icon = Icon::None;
};

using Handler = std::function<void(QWidget *parent, const Box &box)>;

// Shows the box modally and returns once the operator has closed it. An empty title shows the
// application's title.
void show(QWidget *parent, const QString &text, Icon icon = Icon::None,
          const QString &title = QString());

// Replaces how boxes are shown; an empty handler restores the real dialog. Returns the previous.
Handler setHandler(Handler handler);

} // namespace MessageBox
