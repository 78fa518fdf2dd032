/*
 * Turns the ports a command was given into numbered references, points the context's serial
 * library at a map of just those numbers, and opens a port at the line settings. It also writes
 * line settings as text, JSON and paste-ready options. ResolvePorts must run before OpenLine,
 * which reads c.sio. When verbose, c.sio points at the tracing wrapper owned by c.trace, so both
 * ResolvePorts and MovePort rebuild that wrapper whenever the library is made again.
 */
#include "Line.h"

#include "Global.h"
#include "Kx20Lists.h"
#include "Messages.h"
#include "PortMap.h"
#include "PortName.h"
#include "RunContext.h"
#include "Sio.h"
#include "TracingSio.h"

#include <QSettings>

namespace Ctl {

namespace {
// Port numbers for ports given by their path; the window's numbers stop at 100.
constexpr int FirstPathPort = 1001;

// detail and holder are added only when not empty, so scripts see those keys only when the open
// error carries them.
Failure NotOpened(const PortRef &ref, const SioOpenError &e)
{
    Failure f{ Fault::PortNotOpened, OpenFaultText(ref, e), {} };
    f.extra.insert(QStringLiteral("port"), ref.label);
    f.extra.insert(QStringLiteral("device"), ref.device);
    f.extra.insert(QStringLiteral("reason"), OpenFaultCode(ref, e.fault));
    if (!e.detail.isEmpty())
        f.extra.insert(QStringLiteral("detail"), e.detail);
    if (!e.holder.isEmpty())
        f.extra.insert(QStringLiteral("holder"), e.holder);
    return f;
}
} // namespace

QList<PortRef> ResolvePorts(RunContext &c, const QStringList &given)
{
    // The window's map is read at most once, and only when some COMn is given. Example: "COM3" and
    // "/dev/ttyUSB0" give COM3 its own number and the mapped device, while the path gets number
    // 1001 with label and device both the path; a second path would get 1002.
    std::optional<PortMap> map;
    PortMap sioMap;
    QList<PortRef> refs;
    int nextPath = FirstPathPort;
    for (const QString &g : given) {
        PortRef ref;
        if (const auto n = PortName::NumberOf(g)) {
            if (!map)
                map = PortMap::fromSettings(*c.store.open());
            ref.number = *n;
            ref.label = PortName::Of(*n);
            ref.device = map->path(*n);
        } else {
            ref.number = nextPath++;
            ref.label = g;
            ref.device = g;
        }
        // A COMn the map names nothing for keeps an empty device and stays out of the library's
        // map; OpenLine then reports it without trying.
        if (!ref.device.isEmpty())
            sioMap.setPath(ref.number, ref.device);
        refs << ref;
    }
    c.sio = &c.serial.withMap(sioMap);
    if (c.opt.verbose) {
        c.trace = std::make_unique<TracingSio>(*c.sio, c.clock, c.out);
        c.sio = c.trace.get();
    }
    return refs;
}

void MovePort(RunContext &c, PortRef &ref, const QString &device)
{
    ref.device = device;
    PortMap sioMap;
    sioMap.setPath(ref.number, device);
    // The wrapper over the previous library is dropped before that library is replaced; when
    // verbose, a new one wraps the new library.
    c.trace.reset();
    c.sio = &c.serial.withMap(sioMap);
    if (c.opt.verbose) {
        c.trace = std::make_unique<TracingSio>(*c.sio, c.clock, c.out);
        c.sio = c.trace.get();
    }
}

std::optional<Failure> OpenLine(RunContext &c, const PortRef &ref, const CtlLine &line)
{
    Sio &sio = *c.sio;
    // With an empty device no open is tried; NotOpened's text then ignores the error read back.
    if (ref.device.isEmpty() || sio.sio_open(ref.number) != 0)
        return NotOpened(ref, sio.sio_openError(ref.number));
    // The longest request (13 bytes) at the line rate, and room for a slow driver.
    const quint32 writeMs = quint32(CeilMs(line.charsUs(16)) + 200);
    // Rate and mode, flow control off, DTR and RTS raised, then the write timeout: the first
    // refusal skips the rest and the port is closed, so a failed OpenLine leaves nothing open.
    if (sio.sio_ioctl(ref.number, Global::BaudToSioCode(line.baud),
                      Global::ModeWord(line.parity, line.twoStopBits))
            != 0
        || sio.sio_flowctrl(ref.number, 0) != 0 || sio.sio_DTR(ref.number, 1) != 0
        || sio.sio_RTS(ref.number, 1) != 0 || sio.sio_SetWriteTimeouts(ref.number, writeMs) != 0) {
        sio.sio_close(ref.number);
        return Fail(Fault::SettingsRefused, { ref.label, LineText(line) },
                    { { QStringLiteral("port"), ref.label } });
    }
    return std::nullopt;
}

QString LineText(const CtlLine &line)
{
    return Kx20::LineText(line.baud, line.parity, line.twoStopBits ? Kx20::StopTwo : Kx20::StopOne);
}

QJsonObject LineJson(const CtlLine &line)
{
    return { { QStringLiteral("baud"), line.baud },
             { QStringLiteral("parity"), Kx20::ParityName(line.parity) },
             { QStringLiteral("stop_bits"), line.twoStopBits ? 2 : 1 } };
}

QString LineOptions(const QString &port, const CtlLine &line, int address)
{
    // Example: COM3 at 9600, no parity, one stop bit, address 7 gives "--port COM3 --baud 9600
    // --parity none --stop-bits 1 --address 7".
    return QStringLiteral("--port %1 --baud %2 --parity %3 --stop-bits %4 --address %5")
        .arg(port)
        .arg(line.baud)
        .arg(Kx20::ParityName(line.parity))
        .arg(line.twoStopBits ? 2 : 1)
        .arg(address);
}

} // namespace Ctl
