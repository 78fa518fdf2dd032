// The device groups: one button per module command, the fields a command is built from and the
// fields its reply fills. A button builds its command from the fields and reports it through
// CommandIssued; ShowReply turns an accepted reply into field values.
#pragma once

#include "Kx20Protocol.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class MessageSink;
class QComboBox;
class QWidget;
class SettingsStore;

namespace Ui {
class frmMain;
}

class DevicePanels : public QObject
{
    Q_OBJECT
public:
    DevicePanels(Ui::frmMain &ui, const SettingsStore &settings, MessageSink &messages,
                 QWidget *boxParent, QObject *parent = nullptr);

    // Reads the restart and reset keys from the settings (Keys/RestartKey, Keys/ResetKey).
    void LoadCommandKeys();
    // The keys that the restart and the reset carry.
    Kx20::CommandKeys Keys() const { return m_keys; }
    // The last temperature or offset decoded, in tenths of a degree.
    float LastValue() const { return m_lastValue; }

    // Decodes the frame as the reply to pendingCmd into the fields. The reset's confirmation box
    // runs its own event loop, in which the panels may be destroyed with their window.
    void ShowReply(const QByteArray &frame, int pendingCmd);

    // What a search clears and selects before it starts.
    void PrepareForSearch();
    // While a search borrows the link, no device command can be sent.
    void SetLocked(bool locked);

signals:
    // A button built its command: the reply code to wait for and the hex command text.
    void CommandIssued(int pendingCmd, const QString &text);

public slots:
    void Command8_Click(); // 读取 CH1 temperature
    void Command9_Click(); // 读取 CH2 temperature
    void Command12_Click(); // 读取所有: both temperatures
    void Command2_Click(); // 读取 CH1 offset
    void Command14_Click(); // 读取 CH2 offset
    void Command22_Click(); // 读取所有: both offsets
    void Command3_Click(); // 设置 CH1 offset from just1
    void Command13_Click(); // 设置 CH2 offset from just2
    void Command19_Click(); // 设置所有: both offsets
    void Command24_Click(); // Reset: puts 0 in both offset fields, sends nothing
    void Command20_Click(); // 读取 station address into fhGPRSaddr
    void Command21_Click(); // 设置 station address from fhGPRSaddr
    void Command7_Click(); // 读取 baud rate into bt
    void Command6_Click(); // 设置 baud rate from bt
    void Command55_Click(); // 读取 parity into usart_PS
    void Command60_Click(); // 设置 parity from usart_PS
    void Command65_Click(); // 读取 stop bits into usart_stop
    void Command64_Click(); // 设置 stop bits from usart_stop
    void Command27_Click(); // 读取 sensor type into Array_type_CH1
    void Command26_Click(); // 设置 sensor type from Array_type_CH1
    void Command36_Click(); // 读取 random ID into random_ID
    void Command38_Click(); // 重启模块: restart with the restart key
    void Command10_Click(); // 复位通信参数: factory line settings, within 2 s of power-up
    // The module cannot be used at 43000 baud from here: that entry of bt always gives way to 9600.
    void bt_Change();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Builds the command from the fields, and only if that succeeds clears and reports it. A
    // field that cannot become a command is named in a message box instead.
    void IssueCommand(Kx20::Command cmd, const std::function<void()> &clear = {},
                      int position = -1);
    // The list writes: nothing happens without a picked entry but a request to pick one.
    void IssueListWrite(Kx20::Command cmd, std::optional<int> position);
    void ShowOutput(const Kx20::Output &output);

    Ui::frmMain &m_ui;
    const SettingsStore &m_settings;
    MessageSink &m_messages;
    QWidget *m_boxParent;
    float m_lastValue = 0;
    Kx20::CommandKeys m_keys;
};
