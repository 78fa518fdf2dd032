#include "CommittedText.h"

#include <QLineEdit>

CommittedText::CommittedText(QLineEdit &field)
    : QObject(&field), m_field(field), m_text(field.text())
{
    connect(&field, &QLineEdit::editingFinished, this, &CommittedText::Commit);
    // setText leaves the field unmodified; the operator's typing marks it modified until the
    // edit is finished.
    connect(&field, &QLineEdit::textChanged, this, [this] {
        if (!m_field.isModified())
            Commit();
    });
}

void CommittedText::Commit()
{
    m_field.setModified(false);
    if (m_field.text() == m_text)
        return;
    m_text = m_field.text();
    emit Committed(m_text);
}
