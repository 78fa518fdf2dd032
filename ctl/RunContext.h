// What every kx20ctl command runs on, handed in rather than reached for: the options, the
// window's settings store, the serial library, the clock, the stop token and the output writer.
// The program builds the real ones (CtlApp); tests build the fake serial library and a clock they
// move, and run the commands in-process.
#pragma once

#include "CtlOptions.h"
#include "Kx20Protocol.h"
#include "PortIdentity.h"
#include "SettingsStore.h"
#include "Sio.h"
#include "TickCounter.h"
#include "Writer.h"

#include <QDateTime>

#include <atomic>
#include <memory>

class PortMap;

namespace Kx20 {
class WriteJournal;
}

namespace Ctl {

// The tick for line timing, a way to wait, and the wall time for stamps.
class Clock : public TickCounter
{
public:
    // Waits about us microseconds (a fake clock moves on by them).
    virtual void sleepUs(qint64 us) = 0;
    virtual QDateTime wallTime() const = 0;
};

// The serial library for a run: ports numbered by the map, as the window numbers them.
class SerialLibrary
{
public:
    virtual ~SerialLibrary() = default;
    // The library with these numbers; valid until the next call or the library's end.
    virtual Sio &withMap(const PortMap &map) = 0;
    // The system's serial devices with their adapters' identities, for following an adapter that
    // comes back under another name; by default nothing is known and a port is waited for by
    // its name.
    virtual const PortList &portList() const
    {
        static const EmptyPortList none;
        return none;
    }
};

// Ctrl-C and SIGTERM ask a run to end after the exchange in progress.
class StopToken
{
public:
    bool requested() const { return m_requested; }
    // True when nothing needs finishing (no port touched yet, or asked before): the program may
    // end at once. Safe in a signal handler.
    bool request() { return m_requested.exchange(true) || !m_portsTouched; }
    void portsTouched() { m_portsTouched = true; }

private:
    std::atomic<bool> m_requested{ false };
    std::atomic<bool> m_portsTouched{ false };
};

struct RunContext
{
    Options opt;
    SettingsStore store;
    Kx20::CommandKeys keys;
    SerialLibrary &serial;
    Clock &clock;
    StopToken &stop;
    Writer &out;
    Sio *sio = nullptr; // once the ports are resolved
    std::unique_ptr<Sio> trace; // --verbose: the library sio shows frames through
    // Where every write to a module is recorded (the per-user journal; tests give their own);
    // null: none.
    Kx20::WriteJournal *journal = nullptr;

    bool stopped() const { return stop.requested(); }
};

} // namespace Ctl
