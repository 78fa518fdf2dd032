// The connection group "通迅口": the port list, the line settings, "打开" and "关闭", the search
// button's enabled state, and the two saved choices (Config/ComPort and Config/Baudrate).
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class MessageSink;
class QWidget;
class SettingsStore;
class cComm;

namespace Ui {
class frmMain;
}

class ConnectionPanel : public QObject
{
    Q_OBJECT
public:
    // portPath names the device of a port number for its list entry's tooltip; may be empty.
    ConnectionPanel(Ui::frmMain &ui, const SettingsStore &settings, MessageSink &messages,
                    std::function<QString(int port)> portPath, QWidget *boxParent,
                    QObject *parent = nullptr);

    // The link the panel opens and closes, from the window's load until its unload.
    void Bind(cComm *link);

    // Fills the port list with the ports that open and restores the saved choices. With no port
    // the "未发现串口!" box is shown, whose event loop may destroy the panel with its window.
    void LoadPortList();
    void SetButtonState();
    // The port went away under the operator: shown closed, ready to be opened again.
    void ClosePort();

    // Selects the entry of the port number or the rate, when the list has one.
    void SelectPort(int port);
    void SelectRate(int rate);

    // While a search runs the port cannot be opened by hand; afterwards the buttons follow the
    // port's state again.
    void SetSearchRunning(bool running);
    void SetSearchButtonEnabled(bool enabled);

public slots:
    void cmdOpenPort_Click();
    void cmdClosePort_Click();

private:
    void ShowPortPath();
    void RestoreSettings(bool applyPort);
    void SaveSettings();

    Ui::frmMain &m_ui;
    const SettingsStore &m_settings;
    MessageSink &m_messages;
    std::function<QString(int)> m_portPath;
    QWidget *m_boxParent;
    cComm *m_link = nullptr;
};
