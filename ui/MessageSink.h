// The one way the windows show modal dialogs: message boxes (OK button only) and the question
// for a file to save into. The program hands the windows a sink that shows real dialogs; tests
// hand over one that records each box and answers it at once.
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

protected:
    void present(QWidget *parent, const MessageBox::Box &box) override;
};
