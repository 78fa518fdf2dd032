#include "MonitorEdit.h"

#include <QTextCursor>
#include <QTextDocument>

MonitorEdit::MonitorEdit(QWidget *parent) : QPlainTextEdit(parent) { }

void MonitorEdit::appendText(const QString &text)
{
    // A cursor on the document inserts at the end in place; QTextCursor turns CR LF into one
    // paragraph break.
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);
    setTextCursor(end);
}

QString MonitorEdit::textCrLf() const
{
    QString text = toPlainText();
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return text;
}

void MonitorEdit::setTextCrLf(const QString &text)
{
    QString plain = text;
    plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    plain.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    setPlainText(plain);
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    setTextCursor(end);
}
