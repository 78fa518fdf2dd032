#include "MessageSink.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>

void MessageSink::show(QWidget *parent, const QString &text, MessageBox::Icon icon,
                       const QString &title)
{
    const QString appTitle
        = m_appTitle.isEmpty() ? QApplication::applicationDisplayName() : m_appTitle;
    present(parent, { text, title.isEmpty() ? appTitle : title, icon });
}

void DialogMessageSink::present(QWidget *parent, const MessageBox::Box &box)
{
    // Held by a guard: the parent window may be closed while the box runs its own event loop,
    // and the box then goes with it instead of being deleted twice.
    QPointer<QMessageBox> dialog = new QMessageBox(
        box.icon == MessageBox::Icon::Information ? QMessageBox::Information : QMessageBox::NoIcon,
        box.title, box.text, QMessageBox::Ok, parent);
    dialog->exec();
    delete dialog.data();
}

QString DialogMessageSink::AskSaveFile(QWidget *parent, const QString &title, const QString &folder)
{
    return QFileDialog::getSaveFileName(parent, title, folder);
}

QString MessageSink::AskOpenFile(QWidget *, const QString &, const QString &)
{
    return QString();
}

bool MessageSink::Confirm(QWidget *, const QString &, const QString &)
{
    return false;
}

QString DialogMessageSink::AskOpenFile(QWidget *parent, const QString &title, const QString &folder)
{
    return QFileDialog::getOpenFileName(parent, title, folder);
}

bool DialogMessageSink::Confirm(QWidget *parent, const QString &text, const QString &title)
{
    // Guarded as the boxes are: the parent may go while the question is open.
    QPointer<QMessageBox> dialog = new QMessageBox(QMessageBox::Question, title, text,
                                                   QMessageBox::Yes | QMessageBox::No, parent);
    dialog->setDefaultButton(QMessageBox::No);
    const int answer = dialog->exec();
    delete dialog.data();
    return answer == QMessageBox::Yes;
}
