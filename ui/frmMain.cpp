#include "frmMain.h"
#include "ui_frmMain.h"

#include "MessageBox.h"
#include "ModFrame.h"
#include "SettingsStore.h"
#include "UiFonts.h"
#include "cAutoComm.h"
#include "cComm.h"

#include <QCloseEvent>
#include <QPointer>
#include <QScreen>
#include <QSettings>

namespace {
const QString KeyComPort = QStringLiteral("Config/ComPort");
const QString KeyBaudrate = QStringLiteral("Config/Baudrate");
const QString PortPrefix = QStringLiteral("COM");
const QString CrLf = QStringLiteral("\r\n");
} // namespace

frmMain::frmMain(const MainWindowDeps &deps, QWidget *parent)
    : QWidget(parent), m_ui(new Ui::frmMain), m_sio(deps.sio), m_clock(deps.clock),
      m_portPath(deps.portPath)
{
    UiFonts::InstallSubstitutes();
    m_ui->setupUi(this);
    UiFonts::ApplyPointSizes(this);

    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(size());

    // The sensor list starts with its hint text and no entry picked: picking is what a write tests.
    QComboBox *sensor = m_ui->Array_type_CH1;
    const QString hint = sensor->currentText();
    sensor->setCurrentIndex(-1);
    sensor->setEditText(hint);

    m_timer1.setInterval(ReplyDelay);
    // Connected here, before anyone else can listen: the window's tick handling must run first.
    connect(&m_timer1, &QTimer::timeout, this, &frmMain::Timer1_Timer);

    connect(m_ui->cmdOpenPort, &QPushButton::clicked, this, &frmMain::cmdOpenPort_Click);
    connect(m_ui->cmdClosePort, &QPushButton::clicked, this, &frmMain::cmdClosePort_Click);
    connect(m_ui->Command23, &QPushButton::clicked, this, &frmMain::Command23_Click);
    connect(m_ui->ComboPort, &QComboBox::currentIndexChanged, this, &frmMain::ShowPortPath);
}

frmMain::~frmMain()
{
    Form_Unload();
    delete m_ui;
}

void frmMain::Form_Load()
{
    if (m_loadStarted)
        return;
    m_loadStarted = true;

    AllowMonitor = true;
    m_ui->StopBit->setCurrentIndex(0);
    m_ui->Parity->setCurrentIndex(0);

    m_oAC = std::make_unique<cAutoComm>();
    m_oComm = std::make_unique<cComm>(m_sio, m_clock);
    connect(m_oComm.get(), &cComm::OnComm, this, &frmMain::oComm_OnComm);
    m_oComm->InitObject(&m_timerPCComm);

    SetButtonState();
    LoadPortList();
}

void frmMain::LoadPortList()
{
    QList<int> list;
    const int count = m_oComm->GetComPortList(list);
    if (count <= 0) {
        QPointer<frmMain> self(this);
        MessageBox::show(this, QStringLiteral("未发现串口!"), MessageBox::Icon::Information,
                         QStringLiteral("警告"));
        // The box runs its own event loop: the window may have been closed meanwhile.
        if (!self || !isLoaded())
            return;
        RestoreSettings(false);
        return;
    }

    QComboBox *ports = m_ui->ComboPort;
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

void frmMain::ShowPortPath()
{
    // The list's own tooltip names the device of the chosen entry, as its entries do.
    QComboBox *ports = m_ui->ComboPort;
    ports->setToolTip(ports->itemData(ports->currentIndex(), Qt::ToolTipRole).toString());
}

void frmMain::RestoreSettings(bool applyPort)
{
    const auto settings = SettingsStore::open();

    // Both values are 0-based positions, as SaveSettings writes them. A value that is not a whole
    // number or lies outside the list selects no port, and falls back to the first rate so that
    // "打开" always has one.
    if (applyPort) {
        bool ok = false;
        const int port
            = settings->value(KeyComPort, QStringLiteral("0")).toString().trimmed().toInt(&ok);
        const bool valid = ok && port >= 0 && port < m_ui->ComboPort->count();
        m_ui->ComboPort->setCurrentIndex(valid ? port : -1);
    }

    bool ok = false;
    const int rate
        = settings->value(KeyBaudrate, QStringLiteral("0")).toString().trimmed().toInt(&ok);
    const bool valid = ok && rate >= 0 && rate < m_ui->Combt->count();
    m_ui->Combt->setCurrentIndex(valid ? rate : 0);
}

void frmMain::SaveSettings()
{
    const auto settings = SettingsStore::open();
    settings->setValue(KeyComPort, QString::number(m_ui->ComboPort->currentIndex()));
    settings->setValue(KeyBaudrate, QString::number(m_ui->Combt->currentIndex()));
    settings->sync();
}

void frmMain::Form_Unload()
{
    if (!m_oComm)
        return;
    m_timer1.stop();
    m_timerPCComm.stop();
    disconnect(m_oComm.get(), nullptr, this, nullptr);
    m_oComm->CloseComm();
    // The searcher first, which ends any search: it borrows the link and the reply timer. It
    // copes with going away inside its own step, while it lets window events run.
    m_oAC.reset();
    // The link stops its poll timer and frees its buffers as it goes.
    m_oComm.reset();
}

void frmMain::showEvent(QShowEvent *event)
{
    Form_Load();
    if (!m_centred && screen()) {
        m_centred = true;
        QRect frame = frameGeometry();
        frame.moveCenter(screen()->availableGeometry().center());
        move(frame.topLeft());
    }
    QWidget::showEvent(event);
}

void frmMain::closeEvent(QCloseEvent *event)
{
    Form_Unload();
    event->accept();
}

void frmMain::SetButtonState()
{
    const bool open = m_oComm && m_oComm->PortOpen();
    m_ui->ComboPort->setEnabled(!open);
    m_ui->cmdOpenPort->setEnabled(!open);
    m_ui->cmdClosePort->setEnabled(open);
}

void frmMain::cmdOpenPort_Click()
{
    if (!m_oComm || m_ui->ComboPort->currentText().isEmpty())
        return;
    const int port = m_ui->ComboPort->currentText().mid(PortPrefix.size()).toInt();
    const int baud = m_ui->Combt->currentText().toInt();
    // A refused open is not reported: the buttons show that the port stayed closed.
    m_oComm->OpenComm(port, baud, m_ui->StopBit->currentIndex(), m_ui->Parity->currentIndex());
    SetButtonState();
    SaveSettings();
    m_ui->Command1->setEnabled(false);
}

void frmMain::cmdClosePort_Click()
{
    if (!m_oComm)
        return;
    m_oComm->CloseComm();
    SetButtonState();
    m_ui->Command1->setEnabled(true);
}

void frmMain::SendHexCommand(const QString &text)
{
    const std::optional<QByteArray> parsed
        = ModFrame::GetByteArrForHexString(text, QStringLiteral(" "));
    if (!parsed)
        return;
    QByteArray frame = *parsed;
    const int n = static_cast<int>(frame.size());
    frame.append(2, '\0');
    quint8 crcL = 0;
    quint8 crcH = 0;
    ModFrame::GetCRC(frame, n, crcL, crcH);
    frame[n] = static_cast<char>(crcL);
    frame[n + 1] = static_cast<char>(crcH);

    if (m_oComm && m_oComm->PortOpen()) {
        m_oComm->SendData(frame);
        if (AllowMonitor)
            AppendMonitor(QStringLiteral("发送: ") + CrLf + ModFrame::GetHEXString(frame));
    } else {
        MessageBox::show(this, QStringLiteral("串口未打开!"), MessageBox::Icon::Information);
    }
}

void frmMain::AppendMonitor(const QString &text)
{
    m_ui->txtMonitor->appendText(text + CrLf);
}

QString frmMain::MonitorText() const
{
    return m_ui->txtMonitor->textCrLf();
}

void frmMain::Command23_Click()
{
    m_ui->txtMonitor->setTextCrLf(QStringLiteral(" "));
}

void frmMain::oComm_OnComm()
{
    if (m_pendingCmd == -1 || !m_oComm)
        return;
    // Every end of frame starts the full delay afresh.
    m_timer1.start();
}

void frmMain::Timer1_Timer()
{
    m_timer1.stop();
    if (m_pendingCmd != -1)
        HandleReply();
}

void frmMain::HandleReply()
{
    if (m_pendingCmd == -1 || !m_oComm)
        return;
    m_rxFrame = m_oComm->GetData();
    if (m_rxFrame.size() < 2)
        return;
    if (!ModFrame::CheckCRC(m_rxFrame, static_cast<int>(m_rxFrame.size())))
        return;

    QPointer<frmMain> self(this);
    DecodeReply();
    // Decoding may show a message box, whose event loop may close the window.
    if (!self || !isLoaded())
        return;
    if (AllowMonitor)
        AppendMonitor(QStringLiteral("接收: ") + CrLf + ModFrame::GetHEXString(m_rxFrame));
}

void frmMain::DecodeReply()
{
    // Filled by the device groups, which show the values decoded under PendingCmd.
}
