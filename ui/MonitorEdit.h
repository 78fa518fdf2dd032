// The traffic monitor's text field. Its content is one text whose line breaks are CR LF; on screen
// each line is a paragraph of the document, so appending never re-lays out or copies what is
// already there, however many lines the monitor holds.
#pragma once

#include <QPlainTextEdit>

class MonitorEdit : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit MonitorEdit(QWidget *parent = nullptr);

    // Adds the text after the last character (CR LF, LF or CR each end a line) and places the caret
    // behind it with nothing selected, so the field shows its last line.
    void appendText(const QString &text);

    // The whole text with CR LF line breaks.
    QString textCrLf() const;
    // Replaces the whole text; CR LF, LF or CR each end a line.
    void setTextCrLf(const QString &text);
};
