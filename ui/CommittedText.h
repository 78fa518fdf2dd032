// A line edit's text as the operator last settled it: taken when an edit is finished (Return, or
// the focus leaving the field) or when the program sets the text, never at a keystroke. A field
// being retyped ("1" on the way to "12", or empty for a moment) is not yet its value.
#pragma once

#include <QObject>
#include <QString>

class QLineEdit;

class CommittedText : public QObject
{
    Q_OBJECT
public:
    // Watches field, which owns this object; its text now is the first settled one.
    explicit CommittedText(QLineEdit &field);

    const QString &text() const { return m_text; }

signals:
    // The settled text is another one.
    void Committed(const QString &text);

private:
    void Commit();

    QLineEdit &m_field;
    QString m_text;
};
