// ports: the window's port numbers, the device and adapter behind each, and whether it opens.
#include "Commands.h"
#include "Kx20Texts.h"
#include "Line.h"
#include "Messages.h"
#include "PortMap.h"
#include "PortName.h"
#include "RunContext.h"

#include <QJsonArray>
#include <QSettings>

namespace Ctl {

namespace {
// Joins the description and the manufacturer, skipping an empty one and a manufacturer equal to
// the description, then adds the serial number. For example, description "USB-RS485", manufacturer
// "USB-RS485" and serial "A1" give "USB-RS485, S/N A1". With all three empty the result is "",
// which the printed line shows as "-".
QString AdapterText(const SioPortInfo &d)
{
    QStringList adapter;
    for (const QString &part : { d.description, d.manufacturer })
        if (!part.isEmpty() && !adapter.contains(part))
            adapter << part;
    if (!d.serialNumber.isEmpty())
        adapter << QStringLiteral("S/N %1").arg(d.serialNumber);
    return adapter.join(QStringLiteral(", "));
}
} // namespace

int RunPorts(RunContext &c, Session *)
{
    // The same map that lists the ports also configures the serial layer, so the port numbers
    // tried below are the ones the settings file gives.
    const PortMap map = PortMap::fromSettings(*c.store.open());
    Sio &sio = c.serial.withMap(map);
    QJsonArray list;
    // With no ports the note is printed, but the JSON object with an empty list still follows and
    // the command returns ExitOk.
    if (map.paths().isEmpty())
        c.out.line(Kx20Texts::NoPortFound);
    for (auto it = map.paths().cbegin(); it != map.paths().cend(); ++it) {
        const PortRef ref{ it.key(), PortName::Of(it.key()), it.value() };
        // Whatever the platform calls it: description, maker, serial number, by-id link.
        const auto d = PortMap::details(it.value());
        // Each port is opened only to test it and closed again at once. The open error is read
        // either way but is used only when the open failed.
        const bool opens = sio.sio_open(it.key()) == 0;
        const SioOpenError e = sio.sio_openError(it.key());
        if (opens)
            sio.sio_close(it.key());
        const QString adapter = AdapterText(d);
        QJsonObject j{
            { QStringLiteral("port"), ref.label },    { QStringLiteral("number"), it.key() },
            { QStringLiteral("device"), it.value() }, { QStringLiteral("adapter"), adapter },
            { QStringLiteral("by_id"), d.byId },      { QStringLiteral("opens"), opens }
        };
        if (!opens) {
            j.insert(QStringLiteral("reason"), OpenFaultCode(ref, e.fault));
            j.insert(QStringLiteral("message"), OpenFaultText(ref, e));
        }
        list.append(j);
        c.out.line(QStringLiteral("%1  %2  %3  %4")
                       .arg(ref.label, it.value(),
                            adapter.isEmpty() ? QStringLiteral("-") : adapter,
                            opens ? CtlTexts::PortOpens : OpenFaultText(ref, e)));
    }
    c.out.object(
        { { QStringLiteral("settings"), c.store.filePath() }, { QStringLiteral("ports"), list } });
    return ExitOk;
}

} // namespace Ctl
