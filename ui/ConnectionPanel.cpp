#include "ConnectionPanel.h"
#include "ui_frmMain.h"

#include "Kx20Lists.h"
#include "Kx20Messages.h"
#include "Kx20Texts.h"
#include "MessageSink.h"
#include "PortName.h"
#include "SettingsStore.h"
#include "UiTexts.h"
#include "cComm.h"

#include <QDir>
#include <QKeyEvent>
#include <QPointer>
#include <QSettings>

#include <iterator>

namespace {
const QString KeyComPort = QStringLiteral("Config/ComPort");
const QString KeyComPortName = QStringLiteral("Config/ComPortName");
const QString KeyBaudrate = QStringLiteral("Config/Baudrate");

// Each list entry carries its value (port number, rate, line setting) as its data: the display
// text is never read back.
int PortAt(const QComboBox *ports, int index)
{
    return ports->itemData(index).toInt();
}
} // namespace

ConnectionPanel::ConnectionPanel(Ui::frmMain &ui, const SettingsStore &settings,
                                 MessageSink &messages, std::function<QString(int)> portPath,
                                 QWidget *boxParent, QObject *parent)
    : QObject(parent), m_ui(ui), m_settings(settings), m_messages(messages),
      m_portPath(std::move(portPath)), m_boxParent(boxParent)
{
    // The module's own rates, 43000 included: the list says what the module has.
    for (const int rate : Kx20::BaudRates)
        m_ui.Combt->addItem(QString::number(rate), rate);
    // The layout's line entries carry what OpenComm takes for them: "1" "2" stop bits as 0 and 1,
    // "None" "Odd" "Even" as the parity positions.
    m_ui.StopBit->setItemData(0, 0);
    m_ui.StopBit->setItemData(1, 1);
    const int parities[] = { Kx20::ParityNone, Kx20::ParityOdd, Kx20::ParityEven };
    for (int i = 0; i < int(std::size(parities)); ++i)
        m_ui.Parity->setItemData(i, parities[i]);

    connect(m_ui.cmdOpenPort, &QPushButton::clicked, this, &ConnectionPanel::cmdOpenPort_Click);
    connect(m_ui.cmdClosePort, &QPushButton::clicked, this, &ConnectionPanel::cmdClosePort_Click);
    connect(m_ui.ComboPort, &QComboBox::currentIndexChanged, this, &ConnectionPanel::ShowPortPath);
    // Before the drop-down opens, and when the operator comes back to the window (perhaps having
    // plugged in an adapter), the list is brought up to date.
    m_portList = m_ui.ComboPort;
    m_portList->installEventFilter(this);
    m_window = m_boxParent;
    if (m_window)
        m_window->installEventFilter(this);
}

void ConnectionPanel::Bind(cComm *link, Sio *sio)
{
    m_link = link;
    m_sio = link ? sio : nullptr;
    if (!link)
        m_listed = false;
}

bool ConnectionPanel::eventFilter(QObject *watched, QEvent *event)
{
    // Only while loaded: after the unload the layout may be going.
    if (m_link && watched == m_portList) {
        bool opens = event->type() == QEvent::MouseButtonPress;
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            opens = key->key() == Qt::Key_F4 || key->key() == Qt::Key_Space
                || ((key->modifiers() & Qt::AltModifier)
                    && (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up));
        }
        if (opens && m_portList->isEnabled())
            RefreshPortList();
    } else if (m_link && watched == m_window && event->type() == QEvent::WindowActivate) {
        RefreshPortList();
    }
    return QObject::eventFilter(watched, event);
}

void ConnectionPanel::LoadPortList()
{
    if (!m_link)
        return;
    QList<int> opened;
    const int count = m_link->GetComPortList(opened);
    opened = opened.mid(0, qMax(count, 0));
    // Before the box: the reasons are what the operator needs when the list comes up empty.
    m_reported.clear();
    ReportOpenFaults(opened, false);
    // The ports were tried only to say why some do not open: the list holds what a refresh lists.
    const QList<int> list = SystemPorts().value_or(opened);
    if (list.isEmpty()) {
        QPointer<ConnectionPanel> self(this);
        m_messages.show(m_boxParent, Kx20Texts::NoPortFound, MessageBox::Icon::Information,
                        UiTexts::NoPortFoundTitle);
        // The box runs its own event loop: the window may have been closed meanwhile.
        if (!self || !m_link)
            return;
        RestoreSettings(false);
        m_listed = true;
        return;
    }

    FillPortList(list);
    RestoreSettings(true);
    ShowPortPath();
    m_listed = true;
}

std::optional<QList<int>> ConnectionPanel::SystemPorts() const
{
    return m_sio ? m_sio->sio_presentPorts() : std::nullopt;
}

void ConnectionPanel::RefreshPortList()
{
    if (!m_link || !m_listed || m_searchRunning || m_link->PortOpen())
        return;
    if (m_sio)
        m_sio->sio_refreshPorts();
    // Nothing is opened where the system lists its devices: a refresh runs at every activation
    // of the window and every opening of the list, and an open may pulse an adapter's DTR/RTS.
    const std::optional<QList<int>> present = SystemPorts();
    QList<int> opened;
    if (!present) {
        const int count = m_link->GetComPortList(opened);
        opened = opened.mid(0, qMax(count, 0));
        ReportOpenFaults(opened, true);
    }
    const QList<int> list = present.value_or(opened);

    QComboBox *ports = m_ui.ComboPort;
    QList<int> shown;
    for (int i = 0; i < ports->count(); ++i)
        shown << PortAt(ports, i);
    if (shown == list) {
        // Same ports: only what the system tells of them may have changed.
        for (int i = 0; i < ports->count(); ++i)
            ports->setItemData(i, PortToolTip(list.at(i)), Qt::ToolTipRole);
        ShowPortPath();
        return;
    }
    const int chosen = ports->currentIndex() >= 0 ? PortAt(ports, ports->currentIndex()) : 0;
    FillPortList(list);
    // The chosen port stays chosen while it is there; when it has gone nothing is chosen, so that
    // "打开" cannot open another adapter than the one the operator picked.
    ports->setCurrentIndex(chosen > 0 ? static_cast<int>(list.indexOf(chosen)) : -1);
    ShowPortPath();
}

void ConnectionPanel::FillPortList(const QList<int> &list)
{
    QComboBox *ports = m_ui.ComboPort;
    ports->clear();
    for (const int port : list) {
        ports->addItem(PortName::Of(port), port);
        const QString tip = PortToolTip(port);
        if (!tip.isEmpty())
            ports->setItemData(ports->count() - 1, tip, Qt::ToolTipRole);
    }
}

QString ConnectionPanel::PortToolTip(int port) const
{
    // The device path first, then what tells one adapter from another.
    QStringList lines;
    const QString path = m_portPath ? m_portPath(port) : QString();
    if (!path.isEmpty())
        lines << path;
    if (m_sio) {
        const SioPortInfo info = m_sio->sio_portInfo(port);
        for (const QString &line :
             { info.description, info.manufacturer, info.serialNumber, info.byId }) {
            if (!line.isEmpty() && !lines.contains(line))
                lines << line;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

void ConnectionPanel::ReportOpenFaults(const QList<int> &opened, bool onlyNew)
{
    if (!m_sio)
        return;
    for (int port = 1; port <= cComm::MaxPortNumber; ++port) {
        const SioOpenError error
            = opened.contains(port) ? SioOpenError() : m_sio->sio_openError(port);
        if (!Kx20Messages::ExistsButRefused(error)) {
            m_reported.remove(port);
            continue;
        }
        const auto said = m_reported.constFind(port);
        const bool same = said != m_reported.cend() && said->fault == error.fault
            && said->device == error.device && said->holder == error.holder;
        m_reported.insert(port, error);
        if (!onlyNew || !same)
            emit MonitorLine(Kx20Messages::OpenFaultLine(port, error));
    }
}

void ConnectionPanel::ReportOpenFailure(int port, int baud, int result)
{
    QString line;
    const SioOpenError error = m_sio ? m_sio->sio_openError(port) : SioOpenError();
    if (result == cComm::RateNotSupported) {
        line = Kx20Texts::OpenRateUnsupported.arg(baud);
    } else if (error.fault != SioOpenFault::None) {
        m_reported.insert(port, error);
        line = Kx20Messages::OpenFaultLine(port, error);
    } else {
        // The device opened but refused the line settings.
        line = Kx20Texts::OpenSettingsRefused.arg(port).arg(baud);
    }
    // Tries to reopen a lost port come every few seconds, for hours perhaps: a reason is said
    // once, and again only when it changes.
    if (m_reopening) {
        if (line == m_reopenFailure)
            return;
        m_reopenFailure = line;
    }
    emit MonitorLine(line);
}

void ConnectionPanel::ShowPortPath()
{
    // The list's own tooltip names the device of the chosen entry, as its entries do.
    QComboBox *ports = m_ui.ComboPort;
    ports->setToolTip(ports->itemData(ports->currentIndex(), Qt::ToolTipRole).toString());
}

void ConnectionPanel::RestoreSettings(bool applyPort)
{
    const auto settings = m_settings.open();

    // The port comes back by its name: a position means another port once the list holds other
    // ports than when it was saved. A name that is not in the list (the device has gone, or the
    // value is no port name) selects no port, so that "打开" cannot open another adapter. Only a
    // file without the name (written before names were saved) is read by position.
    if (applyPort) {
        QComboBox *ports = m_ui.ComboPort;
        if (settings->contains(KeyComPortName)) {
            const std::optional<int> port
                = PortName::NumberOf(settings->value(KeyComPortName).toString());
            ports->setCurrentIndex(port ? ports->findData(*port) : -1);
        } else {
            // A 0-based position, as SaveSettings writes it; a value that is not a whole number
            // or lies outside the list selects no port.
            bool ok = false;
            const int position
                = settings->value(KeyComPort, QStringLiteral("0")).toString().trimmed().toInt(&ok);
            const bool valid = ok && position >= 0 && position < ports->count();
            ports->setCurrentIndex(valid ? position : -1);
        }
    }

    // A 0-based position; a value that is not a whole number or lies outside the list falls back
    // to the first rate so that "打开" always has one.
    bool ok = false;
    const int rate
        = settings->value(KeyBaudrate, QStringLiteral("0")).toString().trimmed().toInt(&ok);
    const bool valid = ok && rate >= 0 && rate < m_ui.Combt->count();
    m_ui.Combt->setCurrentIndex(valid ? rate : 0);
}

void ConnectionPanel::SaveSettings()
{
    const auto settings = m_settings.open();
    // The position as before, for a program that reads only it; the name, which is what comes
    // back.
    QComboBox *ports = m_ui.ComboPort;
    settings->setValue(KeyComPort, QString::number(ports->currentIndex()));
    settings->setValue(KeyComPortName, PortName::Of(PortAt(ports, ports->currentIndex())));
    settings->setValue(KeyBaudrate, QString::number(m_ui.Combt->currentIndex()));
    settings->sync();
    // A read-only file or folder, or a full disk: the port opens all the same, and the monitor
    // says once that the choices will not come back.
    if (settings->status() != QSettings::NoError && !m_saveFailureShown) {
        m_saveFailureShown = true;
        emit MonitorLine(
            UiTexts::SettingsNotSaved.arg(QDir::toNativeSeparators(m_settings.filePath())));
    }
}

void ConnectionPanel::SetButtonState()
{
    const bool open = m_link && m_link->PortOpen();
    m_ui.ComboPort->setEnabled(!open);
    m_ui.cmdOpenPort->setEnabled(!open);
    m_ui.cmdClosePort->setEnabled(open);
}

void ConnectionPanel::cmdOpenPort_Click()
{
    if (!m_link || m_ui.ComboPort->currentIndex() < 0)
        return;
    const int port = PortAt(m_ui.ComboPort, m_ui.ComboPort->currentIndex());
    const int baud = m_ui.Combt->currentData().toInt();
    // A refused open shows no box: the buttons show that the port stayed closed, and the monitor
    // says why.
    const int result = m_link->OpenComm(port, baud, m_ui.StopBit->currentData().toInt(),
                                        m_ui.Parity->currentData().toInt());
    if (result != cComm::Opened && !m_link->PortOpen())
        ReportOpenFailure(port, baud, result);
    SetButtonState();
    SaveSettings();
    m_ui.Command1->setEnabled(false);
}

bool ConnectionPanel::ReopenPort(int port, const CtlLine &line)
{
    if (!m_link || m_searchRunning)
        return false;
    if (m_link->PortOpen())
        return true;
    // As when the operator opens the drop-down: a device that went and came back is listed
    // again, and one that is still gone is not tried.
    RefreshPortList();
    const int entry = m_ui.ComboPort->findData(port);
    const int rate = m_ui.Combt->findData(line.baud);
    if (entry < 0 || rate < 0)
        return false;
    m_ui.ComboPort->setCurrentIndex(entry);
    m_ui.Combt->setCurrentIndex(rate);
    m_ui.StopBit->setCurrentIndex(m_ui.StopBit->findData(line.twoStopBits ? 1 : 0));
    m_ui.Parity->setCurrentIndex(m_ui.Parity->findData(line.parity));
    m_reopening = true;
    cmdOpenPort_Click();
    m_reopening = false;
    if (!m_link->PortOpen())
        return false;
    m_reopenFailure.clear();
    return true;
}

void ConnectionPanel::cmdClosePort_Click()
{
    if (!m_link)
        return;
    ClosePort();
}

void ConnectionPanel::ClosePort()
{
    // A loss of its own: the reasons a reopen gives are said again.
    m_reopenFailure.clear();
    if (m_link)
        m_link->CloseComm();
    SetButtonState();
    m_ui.Command1->setEnabled(true);
}

void ConnectionPanel::SelectPort(int port)
{
    const int i = m_ui.ComboPort->findData(port);
    if (i >= 0)
        m_ui.ComboPort->setCurrentIndex(i);
}

void ConnectionPanel::SelectRate(int rate)
{
    const int i = m_ui.Combt->findData(rate);
    if (i >= 0)
        m_ui.Combt->setCurrentIndex(i);
}

void ConnectionPanel::SelectLine(const CtlLine &line)
{
    SelectRate(line.baud);
    // The entries carry what OpenComm takes: 0 and 1 for one and two stop bits, the parity's
    // position.
    const int stop = m_ui.StopBit->findData(line.twoStopBits ? 1 : 0);
    if (stop >= 0)
        m_ui.StopBit->setCurrentIndex(stop);
    const int parity = m_ui.Parity->findData(line.parity);
    if (parity >= 0)
        m_ui.Parity->setCurrentIndex(parity);
}

void ConnectionPanel::SetSearchRunning(bool running)
{
    m_searchRunning = running;
    if (running)
        m_ui.cmdOpenPort->setEnabled(false);
    else
        SetButtonState();
}

void ConnectionPanel::SetSearchButtonEnabled(bool enabled)
{
    m_ui.Command1->setEnabled(enabled);
}
