// One row of the benchmark table that scripts/bench gathers from every program's output: lines
// that start with "| " are rows, everything else is detail for whoever runs a program alone.
#pragma once

#include <QString>

#include <cstdio>

namespace BenchTable {

inline void row(const QString &what, const QString &measured, const QString &target,
                const QString &verdict)
{
    std::printf("| %s | %s | %s | %s |\n", qPrintable(what), qPrintable(measured),
                qPrintable(target), qPrintable(verdict));
    std::fflush(stdout);
}

inline QString met(bool ok)
{
    return ok ? QStringLiteral("met") : QStringLiteral("NOT met");
}

inline QString ms(double v, int decimals = 1)
{
    return QString::number(v, 'f', decimals) + QStringLiteral(" ms");
}

} // namespace BenchTable
