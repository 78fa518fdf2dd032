// The control channel of kx20-sim: one command a line (from stdin), so that tests and
// technicians can power the module up, change readings and switch faults while it runs.
#pragma once

#include "Kx20Items.h"
#include "SimEngine.h"

#include <QList>
#include <QString>

class SimControl
{
public:
    struct Result
    {
        QString reply; // "ok <command>", "error <reason>" or the answer of status/help
        bool quit = false;
    };

    explicit SimControl(SimEngine &engine) : m_engine(engine) { }

    // "@<address> <command>" puts a module's settings and status to the module at that station
    // address on a link with several; without it they go to the first module.
    Result execute(const QString &line, qint64 nowUs);
    QString status(qint64 nowUs) const { return status(m_engine.module(), nowUs); }

private:
    QString status(const Kx20Module &m, qint64 nowUs) const;
    Result set(Kx20Module &module, const QStringList &words);
    Result setItem(Kx20Module &module, const Kx20::Item &item, const QStringList &words);
    Result fault(const QStringList &words);

    SimEngine &m_engine;
};

// The control channel's bytes cut into lines. A line holds at most MaxLine bytes before its
// newline: a longer one is refused once, as soon as it passes the limit, and the rest of it is
// dropped up to its newline. What is kept never grows beyond the limit, and each byte is looked
// at once, however the bytes come.
class ControlInput
{
public:
    static constexpr qsizetype MaxLine = 1024;

    struct Line
    {
        QString command; // trimmed, never empty; empty when tooLong
        bool tooLong = false;
    };

    // The lines these bytes complete, in order; blank lines are left out, an overlong line is
    // reported when it passes the limit.
    QList<Line> feed(const char *data, qsizetype size);
    // The reply to an overlong line.
    static QString TooLongReply();
    // The bytes kept of a line not yet ended.
    qsizetype buffered() const { return m_pending.size(); }

private:
    QByteArray m_pending;
    bool m_dropping = false;
};
