// Tables of kx20-sim's settings and kx20ctl's commands that run both in fake time against the
// simulator's engine and, under wine, against kx20ctl.exe and a kx20-sim process.
#pragma once

#include <QtTest>

namespace SimRows {

// The module's settings: kx20-sim's options and kx20ctl's command; exit status and the JSON error
// code ("" for success).
inline void EchoingAdapter()
{
    QTest::addColumn<QStringList>("sim");
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("code");
    const QStringList echoAt2{ "--fault-echo", "--address", "2" };
    QTest::newRow("echo, module at 2, set at 5: no answer")
        << echoAt2 << QStringList{ "--address", "5", "set", "offset1", "5" } << 4 << "no_answer";
    QTest::newRow("echo, module at 2, restart at 5: no answer")
        << echoAt2 << QStringList{ "--address", "5", "restart" } << 4 << "no_answer";
    QTest::newRow("echo, module at 2, read at 5: no answer")
        << echoAt2 << QStringList{ "--address", "5", "read", "temps" } << 4 << "no_answer";
    QTest::newRow("echo, module at 2, set at 2: done")
        << echoAt2 << QStringList{ "--address", "2", "set", "offset1", "5" } << 0 << "";
    QTest::newRow("echo, noise, silent module, set: not done")
        << QStringList{ "--fault-echo", "--fault-noise", "--fault-silent" }
        << QStringList{ "set", "offset1", "5" } << 4 << "bad_reply";
    QTest::newRow("--address 1.4: usage")
        << echoAt2 << QStringList{ "--address", "1.4", "read", "temps" } << 2 << "usage";
}

// A module that thinks before it answers, at a rate, behind an echoing adapter or not.
inline void ThinkingModule()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<bool>("echo");
    QTest::newRow("9600") << 9600 << false;
    QTest::newRow("19200") << 19200 << false;
    QTest::newRow("9600, echo") << 9600 << true;
    QTest::newRow("19200, echo") << 19200 << true;
}

} // namespace SimRows
