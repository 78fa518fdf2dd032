// Everything kx20ctl says goes through here: results on standard output (lines for a technician,
// or one JSON object a line for a script), messages and progress on standard error, and with
// --verbose every frame on the line. Each JSON object starts from the command's head (ok, command
// and what the command is about), so a script finds "command" and "ok" in every line it reads.
#pragma once

#include "Fault.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

class QTextStream;

namespace Ctl {

class Writer
{
public:
    // terminal: standard error is a terminal, where a counter may rewrite its own line.
    Writer(QTextStream &out, QTextStream &err, bool json, bool terminal = false);

    bool json() const { return m_json; }
    bool terminal() const { return m_terminal; }
    void setVerbose(bool on) { m_verbose = on; }
    bool verbose() const { return m_verbose; }

    // The fields every JSON object of the run starts with ("ok" and "command" at least).
    void setHead(const QJsonObject &head) { m_head = head; }
    const QJsonObject &head() const { return m_head; }

    // A result line for the technician; nothing in JSON mode.
    void line(const QString &text);
    // Text on standard output as it is, in both modes (--help, --version).
    void text(const QString &text);
    // A message on standard error, in both modes.
    void note(const QString &text);
    // On a terminal, a line on standard error that the next status or output replaces.
    void status(const QString &text);
    // The head, then fields, as one JSON line; nothing in human mode.
    void object(const QJsonObject &fields);
    // The failure as the technician reads it (standard error) or as one JSON line with
    // "ok":false and an "error" object; answers its exit status.
    int fail(const Failure &failure, const QJsonObject &fields = {});
    // --verbose: a frame sent or received, stamped with the wall time.
    void frame(bool sent, const QByteArray &bytes, const QString &stamp);
    void flush();

private:
    void clearStatus();

    QTextStream &m_out;
    QTextStream &m_err;
    bool m_json;
    bool m_terminal;
    bool m_verbose = false;
    int m_statusWidth = 0;
    QJsonObject m_head;
};

} // namespace Ctl
