#include "frmMain.h"
#include "ui_frmMain.h"

#include "MessageBox.h"
#include "ModFrame.h"
#include "SettingsStore.h"
#include "UiFonts.h"
#include "UiTexts.h"
#include "cAutoComm.h"
#include "cComm.h"

#include <QCloseEvent>
#include <QLineEdit>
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
    // The reply delay is part of every round trip; a coarse timer may stretch it by 5 % (15 ms).
    m_timer1.setTimerType(Qt::PreciseTimer);
    // Connected here, before anyone else can listen: the window's tick handling must run first.
    connect(&m_timer1, &QTimer::timeout, this, &frmMain::Timer1_Timer);

    connect(m_ui->cmdOpenPort, &QPushButton::clicked, this, &frmMain::cmdOpenPort_Click);
    connect(m_ui->cmdClosePort, &QPushButton::clicked, this, &frmMain::cmdClosePort_Click);
    connect(m_ui->Command23, &QPushButton::clicked, this, &frmMain::Command23_Click);
    connect(m_ui->Command1, &QPushButton::clicked, this, &frmMain::Command1_Click);
    connect(m_ui->ComboPort, &QComboBox::currentIndexChanged, this, &frmMain::ShowPortPath);
    SetUpDevicePanels();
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
    LoadCommandKeys();
    m_ui->StopBit->setCurrentIndex(0);
    m_ui->Parity->setCurrentIndex(0);

    m_oAC = std::make_unique<cAutoComm>();
    m_oComm = std::make_unique<cComm>(m_sio, m_clock);
    connect(m_oComm.get(), &cComm::OnComm, this, &frmMain::oComm_OnComm);
    connect(m_oComm.get(), &cComm::OnLost, this, &frmMain::oComm_OnLost);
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
        MessageBox::show(this, UiTexts::NoPortFound, MessageBox::Icon::Information,
                         UiTexts::NoPortFoundTitle);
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
        MessageBox::show(this, UiTexts::PortNotOpen, MessageBox::Icon::Information);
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

void frmMain::oComm_OnLost()
{
    // A search opens and closes ports itself; a port lost under it simply stays silent.
    if (m_searchRunning || !m_oComm)
        return;
    // Closing lets the operator reopen the port once the adapter is back; a line rather than a
    // box, so that an unattended tool is not held up.
    m_oComm->CloseComm();
    SetButtonState();
    m_ui->Command1->setEnabled(true);
    AppendMonitor(UiTexts::PortLost);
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
    const QList<Kx20::Output> outputs
        = Kx20::DecodeReply(m_rxFrame, m_pendingCmd, m_lastValue, m_keys.reset);
    QPointer<frmMain> self(this);
    for (const Kx20::Output &output : outputs) {
        ShowOutput(output);
        // The reset's box runs its own event loop, during which the window may go.
        if (!self)
            return;
    }
}

// Device panels ----------------------------------------------------------------------------------

namespace {
// What a read leaves in the fields it will fill, until the reply arrives.
const QString Cleared = QStringLiteral(" ");
// bt: "43000" cannot be used from this side, so "9600" stands in for it.
constexpr int BaudPositionUnsupported = 8;
constexpr int BaudPositionFallback = 5;
const QString KeyRestartKey = QStringLiteral("Keys/RestartKey");
const QString KeyResetKey = QStringLiteral("Keys/ResetKey");

// A key as a technician writes it in the settings: "0x55AA" or decimal, 0 to 65535.
std::optional<quint16> ParseKey(const QString &text)
{
    const QString trimmed = text.trimmed();
    const bool hex = trimmed.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    const QString digits = hex ? trimmed.mid(2) : trimmed;
    // toUInt also takes a sign and blanks; a key has neither.
    for (const QChar c : digits) {
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const bool letter = (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
            || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!digit && !(hex && letter))
            return std::nullopt;
    }
    bool ok = false;
    const uint value = digits.toUInt(&ok, hex ? 16 : 10);
    if (!ok || value > 0xFFFF)
        return std::nullopt;
    return static_cast<quint16>(value);
}

QString InputFaultText(Kx20::InputFault fault)
{
    switch (fault) {
    case Kx20::InputFault::StationAddress:
        return UiTexts::BadStationAddress;
    case Kx20::InputFault::NewAddress:
        return UiTexts::BadNewAddress;
    case Kx20::InputFault::Offset1:
        return UiTexts::BadOffset1;
    case Kx20::InputFault::Offset2:
        return UiTexts::BadOffset2;
    case Kx20::InputFault::Selection:
        break;
    }
    return UiTexts::SelectFirst;
}
} // namespace

void frmMain::SetUpDevicePanels()
{
    using Handler = void (frmMain::*)();
    const std::pair<QPushButton *, Handler> buttons[] = {
        { m_ui->Command8, &frmMain::Command8_Click },
        { m_ui->Command9, &frmMain::Command9_Click },
        { m_ui->Command12, &frmMain::Command12_Click },
        { m_ui->Command2, &frmMain::Command2_Click },
        { m_ui->Command14, &frmMain::Command14_Click },
        { m_ui->Command22, &frmMain::Command22_Click },
        { m_ui->Command3, &frmMain::Command3_Click },
        { m_ui->Command13, &frmMain::Command13_Click },
        { m_ui->Command19, &frmMain::Command19_Click },
        { m_ui->Command24, &frmMain::Command24_Click },
        { m_ui->Command20, &frmMain::Command20_Click },
        { m_ui->Command21, &frmMain::Command21_Click },
        { m_ui->Command7, &frmMain::Command7_Click },
        { m_ui->Command6, &frmMain::Command6_Click },
        { m_ui->Command55, &frmMain::Command55_Click },
        { m_ui->Command60, &frmMain::Command60_Click },
        { m_ui->Command65, &frmMain::Command65_Click },
        { m_ui->Command64, &frmMain::Command64_Click },
        { m_ui->Command27, &frmMain::Command27_Click },
        { m_ui->Command26, &frmMain::Command26_Click },
        { m_ui->Command36, &frmMain::Command36_Click },
        { m_ui->Command38, &frmMain::Command38_Click },
        { m_ui->Command10, &frmMain::Command10_Click },
    };
    for (const auto &[button, handler] : buttons)
        connect(button, &QPushButton::clicked, this, handler);

    // Every way to 43000: a pick, a reply, and the list losing the focus.
    connect(m_ui->bt, &QComboBox::currentIndexChanged, this, &frmMain::bt_Change);
    m_ui->bt->installEventFilter(this);

    // Only an entry picked from the sensor list (or shown by a reply) is a selection; typed text
    // never is, not even an entry's own name, so the write sends what the operator picked.
    QComboBox *sensor = m_ui->Array_type_CH1;
    sensor->setInsertPolicy(QComboBox::NoInsert);
    sensor->setCompleter(nullptr);
    QLineEdit *edit = sensor->lineEdit();
    // The list would otherwise pick the entry whose name the text is when editing ends.
    disconnect(edit, &QLineEdit::editingFinished, sensor, nullptr);
    connect(edit, &QLineEdit::textEdited, this, [sensor, edit](const QString &text) {
        if (sensor->currentIndex() < 0)
            return;
        // Typing over a picked entry drops the pick but keeps what was typed.
        const int cursor = edit->cursorPosition();
        sensor->setCurrentIndex(-1);
        sensor->setEditText(text);
        edit->setCursorPosition(cursor);
    });
}

void frmMain::LoadCommandKeys()
{
    const auto settings = SettingsStore::open();
    const auto key = [&settings](const QString &name, quint16 fallback) {
        return ParseKey(settings->value(name).toString()).value_or(fallback);
    };
    m_keys.restart = key(KeyRestartKey, Kx20Keys::DefaultRestartKey);
    m_keys.reset = key(KeyResetKey, Kx20Keys::DefaultResetKey);
}

void frmMain::IssueCommand(Kx20::Command cmd, const std::function<void()> &clear, int position)
{
    const Kx20::CommandInputs inputs{ m_ui->Slaveaddr->text(), m_ui->fhGPRSaddr->text(),
                                      m_ui->just1->text(), m_ui->just2->text(), position };
    const Kx20::BuiltCommand built = Kx20::BuildCommand(cmd, inputs, m_keys);
    if (built.fault) {
        // Nothing is cleared, stored or sent: the operator corrects the field and presses again.
        const bool selection = *built.fault == Kx20::InputFault::Selection;
        MessageBox::show(this, InputFaultText(*built.fault),
                         selection ? MessageBox::Icon::None : MessageBox::Icon::Information);
        return;
    }
    if (clear)
        clear();
    m_pendingCmd = Kx20::PendingCode(cmd);
    SendHexCommand(built.text);
}

void frmMain::IssueListWrite(Kx20::Command cmd, const QComboBox *list)
{
    if (list->currentIndex() < 0) {
        MessageBox::show(this, UiTexts::SelectFirst);
        return;
    }
    IssueCommand(cmd, {}, list->currentIndex());
}

// Channel temperatures.
void frmMain::Command8_Click()
{
    IssueCommand(Kx20::Command::ReadTemp1, [this] { m_ui->CH1->setText(Cleared); });
}

void frmMain::Command9_Click()
{
    IssueCommand(Kx20::Command::ReadTemp2, [this] { m_ui->CH2->setText(Cleared); });
}

void frmMain::Command12_Click()
{
    IssueCommand(Kx20::Command::ReadTempAll, [this] {
        m_ui->CH1->setText(Cleared);
        m_ui->CH2->setText(Cleared);
    });
}

// Offsets.
void frmMain::Command2_Click()
{
    IssueCommand(Kx20::Command::ReadOffset1, [this] { m_ui->just1->setText(Cleared); });
}

void frmMain::Command14_Click()
{
    IssueCommand(Kx20::Command::ReadOffset2, [this] { m_ui->just2->setText(Cleared); });
}

void frmMain::Command22_Click()
{
    IssueCommand(Kx20::Command::ReadOffsetAll, [this] {
        m_ui->just1->setText(Cleared);
        m_ui->just2->setText(Cleared);
    });
}

void frmMain::Command3_Click()
{
    IssueCommand(Kx20::Command::WriteOffset1);
}

void frmMain::Command13_Click()
{
    IssueCommand(Kx20::Command::WriteOffset2);
}

void frmMain::Command19_Click()
{
    IssueCommand(Kx20::Command::WriteOffsetAll);
}

void frmMain::Command24_Click()
{
    // Only prepares the zeros; the offset write buttons send them.
    m_ui->just1->setText(QStringLiteral("0"));
    m_ui->just2->setText(QStringLiteral("0"));
}

// Station address.
void frmMain::Command20_Click()
{
    IssueCommand(Kx20::Command::ReadStationAddr, [this] { m_ui->fhGPRSaddr->setText(Cleared); });
}

void frmMain::Command21_Click()
{
    IssueCommand(Kx20::Command::WriteStationAddr);
}

// Baud rate: a read keeps the selection, so a reply the list cannot show leaves the last one.
void frmMain::Command7_Click()
{
    IssueCommand(Kx20::Command::ReadBaud);
}

void frmMain::Command6_Click()
{
    IssueListWrite(Kx20::Command::WriteBaud, m_ui->bt);
}

void frmMain::bt_Change()
{
    if (m_ui->bt->currentIndex() == BaudPositionUnsupported)
        m_ui->bt->setCurrentIndex(BaudPositionFallback);
}

bool frmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui->bt && event->type() == QEvent::FocusOut)
        bt_Change();
    return QWidget::eventFilter(watched, event);
}

// Parity and stop bits.
void frmMain::Command55_Click()
{
    IssueCommand(Kx20::Command::ReadParity, [this] { m_ui->usart_PS->setCurrentIndex(-1); });
}

void frmMain::Command60_Click()
{
    IssueListWrite(Kx20::Command::WriteParity, m_ui->usart_PS);
}

void frmMain::Command65_Click()
{
    IssueCommand(Kx20::Command::ReadStopBits, [this] { m_ui->usart_stop->setCurrentIndex(-1); });
}

void frmMain::Command64_Click()
{
    IssueListWrite(Kx20::Command::WriteStopBits, m_ui->usart_stop);
}

// Sensor type.
void frmMain::Command27_Click()
{
    IssueCommand(Kx20::Command::ReadSensorType, [this] {
        m_ui->Array_type_CH1->setCurrentIndex(-1);
        m_ui->Array_type_CH1->setEditText(Cleared);
    });
}

void frmMain::Command26_Click()
{
    IssueListWrite(Kx20::Command::WriteSensorType, m_ui->Array_type_CH1);
}

// Random number, restart and reset.
void frmMain::Command36_Click()
{
    IssueCommand(Kx20::Command::ReadRandomId, [this] { m_ui->random_ID->setText(Cleared); });
}

void frmMain::Command38_Click()
{
    IssueCommand(Kx20::Command::RestartModule);
}

void frmMain::Command10_Click()
{
    IssueCommand(Kx20::Command::ResetLineSettings);
}

void frmMain::ShowOutput(const Kx20::Output &output)
{
    // A position the list does not have leaves the list as it is.
    const auto select = [](QComboBox *list, int position) {
        if (position >= 0 && position < list->count())
            list->setCurrentIndex(position);
    };
    switch (output.target) {
    case Kx20::Target::Temp1:
        m_ui->CH1->setText(output.text);
        break;
    case Kx20::Target::Temp2:
        m_ui->CH2->setText(output.text);
        break;
    case Kx20::Target::Offset1:
        m_ui->just1->setText(output.text);
        break;
    case Kx20::Target::Offset2:
        m_ui->just2->setText(output.text);
        break;
    case Kx20::Target::StationAddress:
        m_ui->fhGPRSaddr->setText(output.text);
        break;
    case Kx20::Target::RandomId:
        m_ui->random_ID->setText(output.text);
        break;
    case Kx20::Target::BaudPosition:
        select(m_ui->bt, output.position);
        break;
    case Kx20::Target::ParityPosition:
        select(m_ui->usart_PS, output.position);
        break;
    case Kx20::Target::StopBitsPosition:
        select(m_ui->usart_stop, output.position);
        break;
    case Kx20::Target::SensorPosition:
        select(m_ui->Array_type_CH1, output.position);
        break;
    case Kx20::Target::ResetConfirmed:
        MessageBox::show(this, UiTexts::ResetDone);
        break;
    }
}

// Auto-search ------------------------------------------------------------------------------------

namespace {
// Station 0, read five registers from 0000: any module answers it, whatever its own address.
const QString ProbeText = QStringLiteral("00 03 00 00 00 05");
} // namespace

void frmMain::Command1_Click()
{
    if (!m_oComm || m_searchRunning)
        return;
    m_ui->CH1->setText(Cleared);
    m_ui->bt->setCurrentIndex(0);
    m_ui->just1->setText(Cleared);
    m_ui->fhGPRSaddr->setText(Cleared);

    const std::optional<QByteArray> probe = ModFrame::BuildFrame(ProbeText);
    m_ui->Command1->setEnabled(false);
    m_pendingCmd = -1;
    SetSearchRunning(true);

    // A fresh searcher for every search. It listens to the link and Timer1 from InitComm on,
    // after the window, so the window's tick handling runs first.
    m_oAC = std::make_unique<cAutoComm>();
    cAutoComm *searcher = m_oAC.get();
    connect(searcher, &cAutoComm::StartDetect, this, &frmMain::oAC_StartDetect);
    connect(searcher, &cAutoComm::EndDetect, this, &frmMain::oAC_EndDetect);
    connect(searcher, &cAutoComm::RecvData, this, &frmMain::oAC_RecvData, Qt::DirectConnection);
    connect(searcher, &cAutoComm::AllOK, this, &frmMain::oAC_AllOK);
    if (m_searchEventsHook)
        searcher->SetPendingEventsHook(m_searchEventsHook);
    searcher->InitComm(m_oComm.get(), &m_timer1, probe.value_or(QByteArray()));
    searcher->StartAutoDetect();
}

void frmMain::oAC_StartDetect(int CurCommPort, int CurBaudrate)
{
    AppendMonitor(
        QStringLiteral("开始检测: COM-%1, 波特率 = %2").arg(CurCommPort).arg(CurBaudrate));
}

void frmMain::oAC_EndDetect(int CurCommPort, int CurBaudrate, bool isOK)
{
    AppendMonitor(QStringLiteral("完成检测: COM-%1, 波特率 = %2, %3")
                      .arg(CurCommPort)
                      .arg(CurBaudrate)
                      .arg(isOK ? QStringLiteral("通讯正常") : QStringLiteral("通讯超时")));
}

void frmMain::oAC_RecvData(const QByteArray &outData, bool &isContinue)
{
    AppendMonitor(QStringLiteral("收到: ") + CrLf + QStringLiteral("    ")
                  + cAutoComm::GetHEXString(outData));
    isContinue = false;
    if (!m_oAC)
        return;

    const int port = m_oAC->ComPort();
    QComboBox *ports = m_ui->ComboPort;
    for (int i = 0; i < ports->count(); ++i) {
        if (ports->itemText(i).mid(PortPrefix.size()).toInt() == port) {
            ports->setCurrentIndex(i);
            break;
        }
    }
    const int rate = m_oAC->Baudrate();
    QComboBox *rates = m_ui->Combt;
    for (int i = 0; i < rates->count(); ++i) {
        if (rates->itemText(i).toInt() == rate) {
            rates->setCurrentIndex(i);
            break;
        }
    }
}

void frmMain::oAC_AllOK()
{
    AppendMonitor(QStringLiteral("检测完成!"));
    // Released from inside its own notification: it is deleted once the notification returns.
    if (m_oAC)
        m_oAC.release()->deleteLater();
    m_ui->Command1->setEnabled(true);
    SetSearchRunning(false);
}

void frmMain::SetSearchRunning(bool running)
{
    m_searchRunning = running;
    const QList<QWidget *> deviceControls
        = { m_ui->Frame2, m_ui->Frame3,  m_ui->Frame4,  m_ui->Frame5,    m_ui->Frame7,
            m_ui->Frame8, m_ui->Frame23, m_ui->Frame24, m_ui->Command38, m_ui->Command10 };
    for (QWidget *control : deviceControls)
        control->setEnabled(!running);
    if (running)
        m_ui->cmdOpenPort->setEnabled(false);
    else
        SetButtonState();
}
