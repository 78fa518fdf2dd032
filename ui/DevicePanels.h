// The device groups: one button per module command, the fields a command is built from and the
// fields its reply fills. A button builds its command from the fields and reports it through
// CommandIssued; ShowReply turns an accepted reply into field values.
#pragma once

#include "Kx20Protocol.h"

#include <QObject>
#include <QString>

#include <functional>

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
    void Command8_Click();
    void Command9_Click();
    void Command12_Click();
    void Command2_Click();
    void Command14_Click();
    void Command22_Click();
    void Command3_Click();
    void Command13_Click();
    void Command19_Click();
    void Command24_Click();
    void Command20_Click();
    void Command21_Click();
    void Command7_Click();
    void Command6_Click();
    void Command55_Click();
    void Command60_Click();
    void Command65_Click();
    void Command64_Click();
    void Command27_Click();
    void Command26_Click();
    void Command36_Click();
    void Command38_Click();
    void Command10_Click();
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
    void IssueListWrite(Kx20::Command cmd, const QComboBox *list);
    void ShowOutput(const Kx20::Output &output);

    Ui::frmMain &m_ui;
    const SettingsStore &m_settings;
    MessageSink &m_messages;
    QWidget *m_boxParent;
    float m_lastValue = 0;
    Kx20::CommandKeys m_keys;
};
