#include "ConnectionPanel.h"
#include "ui_frmMain.h"

#include "Kx20Lists.h"
#include "MessageSink.h"
#include "SettingsStore.h"
#include "UiTexts.h"
#include "cComm.h"

#include <QPointer>
#include <QSettings>

namespace {
const QString KeyComPort = QStringLiteral("Config/ComPort");
const QString KeyBaudrate = QStringLiteral("Config/Baudrate");
const QString PortPrefix = QStringLiteral("COM");

int PortNumber(const QString &entry)
{
    return entry.mid(PortPrefix.size()).toInt();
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
        m_ui.Combt->addItem(QString::number(rate));

    connect(m_ui.cmdOpenPort, &QPushButton::clicked, this, &ConnectionPanel::cmdOpenPort_Click);
    connect(m_ui.cmdClosePort, &QPushButton::clicked, this, &ConnectionPanel::cmdClosePort_Click);
    connect(m_ui.ComboPort, &QComboBox::currentIndexChanged, this, &ConnectionPanel::ShowPortPath);
}

void ConnectionPanel::Bind(cComm *link)
{
    m_link = link;
}

void ConnectionPanel::LoadPortList()
{
    if (!m_link)
        return;
    QList<int> list;
    const int count = m_link->GetComPortList(list);
    if (count <= 0) {
        QPointer<ConnectionPanel> self(this);
        m_messages.show(m_boxParent, UiTexts::NoPortFound, MessageBox::Icon::Information,
                        UiTexts::NoPortFoundTitle);
        // The box runs its own event loop: the window may have been closed meanwhile.
        if (!self || !m_link)
            return;
        RestoreSettings(false);
        return;
    }

    QComboBox *ports = m_ui.ComboPort;
    ports->clear();
    for (int i = 0; i < count && i < list.size(); ++i) {
        const int port = list.at(i);
        ports->addItem(PortPrefix + QString::number(port));
        const QString path = m_portPath ? m_portPath(port) : QString();
        if (!path.isEmpty())
            ports->setItemData(ports->count() - 1, path, Qt::ToolTipRole);
    }
    RestoreSettings(true);
    ShowPortPath();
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

    // Both values are 0-based positions, as SaveSettings writes them. A value that is not a whole
    // number or lies outside the list selects no port, and falls back to the first rate so that
    // "打开" always has one.
    if (applyPort) {
        bool ok = false;
        const int port
            = settings->value(KeyComPort, QStringLiteral("0")).toString().trimmed().toInt(&ok);
        const bool valid = ok && port >= 0 && port < m_ui.ComboPort->count();
        m_ui.ComboPort->setCurrentIndex(valid ? port : -1);
    }

    bool ok = false;
    const int rate
        = settings->value(KeyBaudrate, QStringLiteral("0")).toString().trimmed().toInt(&ok);
    const bool valid = ok && rate >= 0 && rate < m_ui.Combt->count();
    m_ui.Combt->setCurrentIndex(valid ? rate : 0);
}

void ConnectionPanel::SaveSettings()
{
    const auto settings = m_settings.open();
    settings->setValue(KeyComPort, QString::number(m_ui.ComboPort->currentIndex()));
    settings->setValue(KeyBaudrate, QString::number(m_ui.Combt->currentIndex()));
    settings->sync();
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
    if (!m_link || m_ui.ComboPort->currentText().isEmpty())
        return;
    const int port = PortNumber(m_ui.ComboPort->currentText());
    const int baud = m_ui.Combt->currentText().toInt();
    // A refused open is not reported: the buttons show that the port stayed closed.
    m_link->OpenComm(port, baud, m_ui.StopBit->currentIndex(), m_ui.Parity->currentIndex());
    SetButtonState();
    SaveSettings();
    m_ui.Command1->setEnabled(false);
}

void ConnectionPanel::cmdClosePort_Click()
{
    if (!m_link)
        return;
    ClosePort();
}

void ConnectionPanel::ClosePort()
{
    if (m_link)
        m_link->CloseComm();
    SetButtonState();
    m_ui.Command1->setEnabled(true);
}

void ConnectionPanel::SelectPort(int port)
{
    QComboBox *ports = m_ui.ComboPort;
    for (int i = 0; i < ports->count(); ++i) {
        if (PortNumber(ports->itemText(i)) == port) {
            ports->setCurrentIndex(i);
            return;
        }
    }
}

void ConnectionPanel::SelectRate(int rate)
{
    const int i = m_ui.Combt->findText(QString::number(rate));
    if (i >= 0)
        m_ui.Combt->setCurrentIndex(i);
}

void ConnectionPanel::SetSearchRunning(bool running)
{
    if (running)
        m_ui.cmdOpenPort->setEnabled(false);
    else
        SetButtonState();
}

void ConnectionPanel::SetSearchButtonEnabled(bool enabled)
{
    m_ui.Command1->setEnabled(enabled);
}
