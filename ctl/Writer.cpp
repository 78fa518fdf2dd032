#include "Writer.h"

#include "Kx20Texts.h"
#include "Messages.h"
#include "ModFrame.h"

#include <QJsonDocument>
#include <QTextStream>

namespace Ctl {

// The head starts with "ok": true. fail inserts false over it, because object lets fields replace
// head keys.
Writer::Writer(QTextStream &out, QTextStream &err, bool json, bool terminal)
    : m_out(out), m_err(err), m_json(json), m_terminal(terminal)
{
    m_head.insert(QStringLiteral("ok"), true);
}

// m_statusWidth of 0 means no status line is on screen, so there is nothing to blank.
void Writer::clearStatus()
{
    if (m_statusWidth == 0)
        return;
    // Blanks rather than an escape sequence: every console understands them.
    m_err << '\r' << QString(m_statusWidth, QLatin1Char(' ')) << '\r';
    m_err.flush();
    m_statusWidth = 0;
}

void Writer::line(const QString &text)
{
    if (m_json)
        return;
    clearStatus();
    m_out << text << '\n';
    m_out.flush();
}

void Writer::text(const QString &text)
{
    m_out << text;
    m_out.flush();
}

void Writer::note(const QString &text)
{
    clearStatus();
    // Standard output is flushed first, so results already written appear before the message.
    m_out.flush();
    m_err << text << '\n';
    m_err.flush();
}

void Writer::status(const QString &text)
{
    if (!m_terminal)
        return;
    // At two columns a character, "42%" counts as 6.
    const int width = int(text.size()) * 2; // a Chinese character takes two columns
    m_err << '\r' << text;
    // A shorter status is padded over the old one: after a width of 20, one of 12 gets 8 blanks.
    if (width < m_statusWidth)
        m_err << QString(m_statusWidth - width, QLatin1Char(' '));
    m_err.flush();
    // The widest width is kept, so clearStatus blanks everything any status wrote.
    m_statusWidth = qMax(width, m_statusWidth);
}

void Writer::object(const QJsonObject &fields)
{
    if (!m_json)
        return;
    clearStatus();
    QJsonObject o = m_head;
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it)
        o.insert(it.key(), it.value());
    m_out << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)) << '\n';
    m_out.flush();
}

// In human mode fields are not shown. In both modes the streams are flushed before the exit status
// is answered.
int Writer::fail(const Failure &failure, const QJsonObject &fields)
{
    if (m_json) {
        QJsonObject o = fields;
        o.insert(QStringLiteral("ok"), false);
        o.insert(QStringLiteral("error"), failure.json());
        object(o);
    } else {
        note(failure.message);
        // One hint, whichever check refused the command line.
        if (failure.fault == Fault::Usage)
            note(CtlTexts::HelpHint);
    }
    flush();
    return failure.exit();
}

void Writer::frame(bool sent, const QByteArray &bytes, const QString &stamp)
{
    // Frames appear only under --verbose, and an empty read or write shows nothing.
    if (!m_verbose || bytes.isEmpty())
        return;
    // The traffic monitor's words for the two directions.
    note(QStringLiteral("%1 %2%3").arg(stamp,
                                       sent ? Kx20Texts::MonitorSent : Kx20Texts::MonitorReceived,
                                       ModFrame::GetHEXString(bytes)));
}

void Writer::flush()
{
    m_out.flush();
    m_err.flush();
}

} // namespace Ctl
