// The set-up the window's benchmarks share: one kx20-sim on a link in a temporary folder and,
// for those that measure a running window, the window on the real serial library with that
// module as its only port, opened at 9600.
#pragma once

#include "SimProcess.h"
#include "SoakSupport.h"

#include <QTemporaryDir>

#include <cstdio>

namespace Bench {

class VirtualModule
{
public:
    VirtualModule()
        : m_link(m_dir.filePath(QStringLiteral("kx20-com1"))),
          m_sim({}, m_link, SimProcess::Lines::Counted)
    { }

    // False, with the reason on standard error, when the simulator did not come up.
    bool ready()
    {
        if (m_sim.waitReady())
            return true;
        std::fprintf(stderr, "kx20-sim did not start: %s\n", qPrintable(m_sim.lastErrors()));
        return false;
    }
    QString link() const { return m_link; }

private:
    QTemporaryDir m_dir;
    QString m_link;
    SimProcess m_sim;
};

class WindowOnModule
{
public:
    // False, with the reason on standard error, when the module or the port is not there.
    bool start()
    {
        if (!m_module.ready())
            return false;
        Soak::mapOnlyCom1(m_settings, m_module.link());
        m_ui.create();
        if (m_ui.openPort())
            return true;
        std::fprintf(stderr, "cannot open %s\n", qPrintable(m_module.link()));
        return false;
    }
    frmMain &window() { return m_ui.window(); }

private:
    VirtualModule m_module;
    ScratchSettings m_settings;
    Soak::WindowUnderTest m_ui{ m_settings };
};

} // namespace Bench
