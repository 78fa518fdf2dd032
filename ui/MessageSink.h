// The one way the windows show modal dialogs: message boxes (OK button only), the questions for
// a file to save into or to read, and a yes/no confirmation. The program hands the windows a sink
// that shows real dialogs; tests hand over one that records each box and answers it at once.
#pragma once

#include <QString>

class QWidget;

namespace MessageBox {

enum class Icon { None, Information };

struct Box
{
    QString text;
    QString title;
    Icon icon = Icon::None;
};

} // namespace MessageBox

class MessageSink
{
public:
    // appTitle captions the boxes without a title of their own; empty for the application's
    // display name.
    explicit MessageSink(QString appTitle = QString()) : m_appTitle(std::move(appTitle)) { }
    virtual ~MessageSink() = default;

    // Shows the box modally and returns once it is closed. An empty title shows the application's
    // title.
    void show(QWidget *parent, const QString &text, MessageBox::Icon icon = MessageBox::Icon::None,
              const QString &title = QString());

    // Asks modally for a file to write, starting in folder; empty when the operator cancels.
    virtual QString AskSaveFile(QWidget *parent, const QString &title, const QString &folder) = 0;
    // Asks modally for an existing file to read, starting in folder; empty when the operator
    // cancels. Without a dialog of its own a sink answers that the operator cancelled.
    virtual QString AskOpenFile(QWidget *parent, const QString &title, const QString &folder);
    // Asks modally whether to go on (yes / no, no being the default); a sink without a dialog of
    // its own answers no, so that nothing is done unasked.
    virtual bool Confirm(QWidget *parent, const QString &text, const QString &title);

protected:
    virtual void present(QWidget *parent, const MessageBox::Box &box) = 0;

private:
    QString m_appTitle;
};

// Real dialogs.
class DialogMessageSink final : public MessageSink
{
public:
    using MessageSink::MessageSink;
    QString AskSaveFile(QWidget *parent, const QString &title, const QString &folder) override;
    QString AskOpenFile(QWidget *parent, const QString &title, const QString &folder) override;
    bool Confirm(QWidget *parent, const QString &text, const QString &title) override;

protected:
    void present(QWidget *parent, const MessageBox::Box &box) override;
};
