#include "DevicePanels.h"
#include "ui_frmMain.h"

#include "Kx20Keys.h"
#include "Kx20Lists.h"
#include "Kx20Messages.h"
#include "Kx20Texts.h"
#include "MessageSink.h"
#include "SettingsStore.h"
#include "UiTexts.h"

#include <QEvent>
#include <QLineEdit>
#include <QPointer>
#include <QSettings>

#include <initializer_list>
#include <optional>

namespace {
// What a read leaves in the fields it will fill, until the reply arrives.
const QString Cleared = QStringLiteral(" ");
// A search starts from the first rate it tries, the slowest, and bt shows it meanwhile.
constexpr int SearchBaud = Kx20::UsableBaudRates.front();

// The register lists carry each entry's register position as its data, bt its rate: what a
// write sends and what a reply selects are found by value, never read from an entry's text.
void SetPositions(QComboBox *list, std::initializer_list<int> positions)
{
    int i = 0;
    for (const int position : positions)
        list->setItemData(i++, position);
}

// The picked entry's value; none while nothing is picked.
std::optional<int> Picked(const QComboBox *list)
{
    if (list->currentIndex() < 0)
        return std::nullopt;
    return list->currentData().toInt();
}

// A value the list does not have leaves the list as it is.
void SelectValue(QComboBox *list, std::optional<int> value)
{
    const int i = value ? list->findData(*value) : -1;
    if (i >= 0)
        list->setCurrentIndex(i);
}
} // namespace

DevicePanels::DevicePanels(Ui::frmMain &ui, const SettingsStore &settings, MessageSink &messages,
                           QWidget *boxParent, QObject *parent)
    : QObject(parent), m_ui(ui), m_settings(settings), m_messages(messages), m_boxParent(boxParent)
{
    // bt shows a position of the module's baud-rate register; nothing until a reply or a pick.
    for (const int rate : Kx20::BaudRates)
        m_ui.bt->addItem(QString::number(rate), rate);
    m_ui.bt->setCurrentIndex(-1);
    // The layout's entries, in register order.
    SetPositions(m_ui.usart_PS, { Kx20::ParityNone, Kx20::ParityOdd, Kx20::ParityEven });
    SetPositions(m_ui.usart_stop, { Kx20::StopOne, Kx20::StopOneAndHalf, Kx20::StopTwo });
    SetPositions(m_ui.Array_type_CH1, { Kx20::SensorPt100, Kx20::SensorPt1000 });
    // The panels named as the module's items are in every program (kx20ctl's lines too).
    m_ui.Frame7->setTitle(Kx20Texts::ItemBaud);
    m_ui.Frame23->setTitle(Kx20Texts::ItemParity);
    m_ui.Frame24->setTitle(Kx20Texts::ItemStopBits);
    m_ui.random_ID->setToolTip(Kx20Texts::ItemRandomId);

    using Handler = void (DevicePanels::*)();
    const std::pair<QPushButton *, Handler> buttons[] = {
        { m_ui.Command8, &DevicePanels::Command8_Click },
        { m_ui.Command9, &DevicePanels::Command9_Click },
        { m_ui.Command12, &DevicePanels::Command12_Click },
        { m_ui.Command2, &DevicePanels::Command2_Click },
        { m_ui.Command14, &DevicePanels::Command14_Click },
        { m_ui.Command22, &DevicePanels::Command22_Click },
        { m_ui.Command3, &DevicePanels::Command3_Click },
        { m_ui.Command13, &DevicePanels::Command13_Click },
        { m_ui.Command19, &DevicePanels::Command19_Click },
        { m_ui.Command24, &DevicePanels::Command24_Click },
        { m_ui.Command20, &DevicePanels::Command20_Click },
        { m_ui.Command21, &DevicePanels::Command21_Click },
        { m_ui.Command7, &DevicePanels::Command7_Click },
        { m_ui.Command6, &DevicePanels::Command6_Click },
        { m_ui.Command55, &DevicePanels::Command55_Click },
        { m_ui.Command60, &DevicePanels::Command60_Click },
        { m_ui.Command65, &DevicePanels::Command65_Click },
        { m_ui.Command64, &DevicePanels::Command64_Click },
        { m_ui.Command27, &DevicePanels::Command27_Click },
        { m_ui.Command26, &DevicePanels::Command26_Click },
        { m_ui.Command36, &DevicePanels::Command36_Click },
        { m_ui.Command38, &DevicePanels::Command38_Click },
        { m_ui.Command10, &DevicePanels::Command10_Click },
    };
    for (const auto &[button, handler] : buttons)
        connect(button, &QPushButton::clicked, this, handler);

    // Every way to 43000: a pick, a reply, and the list losing the focus.
    connect(m_ui.bt, &QComboBox::currentIndexChanged, this, &DevicePanels::bt_Change);
    m_ui.bt->installEventFilter(this);

    // Only an entry picked from the sensor list (or shown by a reply) is a selection; typed text
    // never is, not even an entry's own name, so the write sends what the operator picked.
    QComboBox *sensor = m_ui.Array_type_CH1;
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

void DevicePanels::LoadCommandKeys()
{
    m_keys = Kx20::ReadKeys(*m_settings.open());
}

void DevicePanels::IssueCommand(Kx20::Command cmd, const std::function<void()> &clear, int position)
{
    const Kx20::CommandInputs inputs{ m_ui.Slaveaddr->text(), m_ui.fhGPRSaddr->text(),
                                      m_ui.just1->text(), m_ui.just2->text(), position };
    const Kx20::BuiltCommand built = Kx20::BuildCommand(cmd, inputs, m_keys);
    if (built.fault) {
        // Nothing is cleared, stored or sent: the operator corrects the field and presses again.
        const bool selection = *built.fault == Kx20::InputFault::Selection;
        m_messages.show(m_boxParent, Kx20Messages::InputFaultText(*built.fault),
                        selection ? MessageBox::Icon::None : MessageBox::Icon::Information);
        return;
    }
    if (clear)
        clear();
    emit CommandIssued(Kx20::PendingCode(cmd), built.text);
}

void DevicePanels::IssueListWrite(Kx20::Command cmd, std::optional<int> position)
{
    if (!position) {
        m_messages.show(m_boxParent, Kx20Texts::SelectFirst);
        return;
    }
    IssueCommand(cmd, {}, *position);
}

// Channel temperatures.
void DevicePanels::Command8_Click()
{
    IssueCommand(Kx20::Command::ReadTemp1, [this] { m_ui.CH1->setText(Cleared); });
}

void DevicePanels::Command9_Click()
{
    IssueCommand(Kx20::Command::ReadTemp2, [this] { m_ui.CH2->setText(Cleared); });
}

void DevicePanels::Command12_Click()
{
    IssueCommand(Kx20::Command::ReadTempAll, [this] {
        m_ui.CH1->setText(Cleared);
        m_ui.CH2->setText(Cleared);
    });
}

// Offsets.
void DevicePanels::Command2_Click()
{
    IssueCommand(Kx20::Command::ReadOffset1, [this] { m_ui.just1->setText(Cleared); });
}

void DevicePanels::Command14_Click()
{
    IssueCommand(Kx20::Command::ReadOffset2, [this] { m_ui.just2->setText(Cleared); });
}

void DevicePanels::Command22_Click()
{
    IssueCommand(Kx20::Command::ReadOffsetAll, [this] {
        m_ui.just1->setText(Cleared);
        m_ui.just2->setText(Cleared);
    });
}

void DevicePanels::Command3_Click()
{
    IssueCommand(Kx20::Command::WriteOffset1);
}

void DevicePanels::Command13_Click()
{
    IssueCommand(Kx20::Command::WriteOffset2);
}

void DevicePanels::Command19_Click()
{
    IssueCommand(Kx20::Command::WriteOffsetAll);
}

void DevicePanels::Command24_Click()
{
    // Only prepares the zeros; the offset write buttons send them.
    m_ui.just1->setText(QStringLiteral("0"));
    m_ui.just2->setText(QStringLiteral("0"));
}

// Station address.
void DevicePanels::Command20_Click()
{
    IssueCommand(Kx20::Command::ReadStationAddr, [this] { m_ui.fhGPRSaddr->setText(Cleared); });
}

void DevicePanels::Command21_Click()
{
    IssueCommand(Kx20::Command::WriteStationAddr);
}

// Baud rate: a read keeps the selection, so a reply the list cannot show leaves the last one.
void DevicePanels::Command7_Click()
{
    IssueCommand(Kx20::Command::ReadBaud);
}

void DevicePanels::Command6_Click()
{
    const std::optional<int> rate = Picked(m_ui.bt);
    IssueListWrite(Kx20::Command::WriteBaud, rate ? Kx20::BaudPosition(*rate) : std::nullopt);
}

void DevicePanels::bt_Change()
{
    if (Picked(m_ui.bt) == Kx20::UnusableBaud)
        SelectValue(m_ui.bt, Kx20::StandInBaud);
}

bool DevicePanels::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui.bt && event->type() == QEvent::FocusOut)
        bt_Change();
    return QObject::eventFilter(watched, event);
}

// Parity and stop bits.
void DevicePanels::Command55_Click()
{
    IssueCommand(Kx20::Command::ReadParity, [this] { m_ui.usart_PS->setCurrentIndex(-1); });
}

void DevicePanels::Command60_Click()
{
    IssueListWrite(Kx20::Command::WriteParity, Picked(m_ui.usart_PS));
}

void DevicePanels::Command65_Click()
{
    IssueCommand(Kx20::Command::ReadStopBits, [this] { m_ui.usart_stop->setCurrentIndex(-1); });
}

void DevicePanels::Command64_Click()
{
    IssueListWrite(Kx20::Command::WriteStopBits, Picked(m_ui.usart_stop));
}

// Sensor type.
void DevicePanels::Command27_Click()
{
    IssueCommand(Kx20::Command::ReadSensorType, [this] {
        m_ui.Array_type_CH1->setCurrentIndex(-1);
        m_ui.Array_type_CH1->setEditText(Cleared);
    });
}

void DevicePanels::Command26_Click()
{
    IssueListWrite(Kx20::Command::WriteSensorType, Picked(m_ui.Array_type_CH1));
}

// Random number, restart and reset.
void DevicePanels::Command36_Click()
{
    IssueCommand(Kx20::Command::ReadRandomId, [this] { m_ui.random_ID->setText(Cleared); });
}

void DevicePanels::Command38_Click()
{
    IssueCommand(Kx20::Command::RestartModule);
}

void DevicePanels::Command10_Click()
{
    IssueCommand(Kx20::Command::ResetLineSettings);
}

void DevicePanels::ShowOutput(const Kx20::Output &output)
{
    // The value's text is made here, where it is shown.
    const QString text = Kx20::OutputText(output);
    switch (output.target) {
    case Kx20::Target::Temp1:
        m_ui.CH1->setText(text);
        break;
    case Kx20::Target::Temp2:
        m_ui.CH2->setText(text);
        break;
    case Kx20::Target::Offset1:
        m_ui.just1->setText(text);
        break;
    case Kx20::Target::Offset2:
        m_ui.just2->setText(text);
        break;
    case Kx20::Target::StationAddress:
        m_ui.fhGPRSaddr->setText(text);
        break;
    case Kx20::Target::RandomId:
        m_ui.random_ID->setText(text);
        break;
    case Kx20::Target::BaudPosition:
        SelectValue(m_ui.bt, Kx20::BaudRate(output.position));
        break;
    case Kx20::Target::ParityPosition:
        SelectValue(m_ui.usart_PS, output.position);
        break;
    case Kx20::Target::StopBitsPosition:
        SelectValue(m_ui.usart_stop, output.position);
        break;
    case Kx20::Target::SensorPosition:
        SelectValue(m_ui.Array_type_CH1, output.position);
        break;
    case Kx20::Target::ResetConfirmed:
        m_messages.show(m_boxParent, UiTexts::ResetDone);
        break;
    }
}

void DevicePanels::ShowReply(const QByteArray &frame, int pendingCmd)
{
    const QList<Kx20::Output> outputs
        = Kx20::DecodeReply(frame, pendingCmd, m_lastValue, m_keys.reset);
    QPointer<DevicePanels> self(this);
    for (const Kx20::Output &output : outputs) {
        ShowOutput(output);
        // The reset's box runs its own event loop, during which the window may go.
        if (!self)
            return;
    }
}

void DevicePanels::PrepareForSearch()
{
    m_ui.CH1->setText(Cleared);
    SelectValue(m_ui.bt, SearchBaud);
    m_ui.just1->setText(Cleared);
    m_ui.fhGPRSaddr->setText(Cleared);
}

void DevicePanels::SetLocked(bool locked)
{
    const QList<QWidget *> controls
        = { m_ui.Frame2, m_ui.Frame3,  m_ui.Frame4,  m_ui.Frame5,    m_ui.Frame7,
            m_ui.Frame8, m_ui.Frame23, m_ui.Frame24, m_ui.Command38, m_ui.Command10 };
    for (QWidget *control : controls)
        control->setEnabled(!locked);
}
