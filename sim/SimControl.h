// The control channel of kx20-sim: one command a line (from stdin), so that tests and
// technicians can power the module up, change readings and switch faults while it runs.
#pragma once

#include "Kx20Items.h"
#include "SimEngine.h"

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
