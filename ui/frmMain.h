// The operator's main window: the connection group, the device groups and the traffic monitor,
// the one request path (SendHexCommand) and the one reply path (oComm_OnComm, Timer1, HandleReply).
#pragma once

#include <QByteArray>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

class Sio;
class TickCounter;
class cAutoComm;
class cComm;

namespace Ui {
class frmMain;
}

// What the window talks to. The application passes the serial library on QSerialPort and the
// monotonic clock; tests pass fakes.
struct MainWindowDeps
{
    Sio &sio;
    const TickCounter &clock;
    // The device a port number names, shown as the tooltip of its port-list entry. May be empty.
    std::function<QString(int port)> portPath;
};

class frmMain : public QWidget
{
    Q_OBJECT
public:
    // Delay between the end of a frame and its handling, until a search sets another.
    static constexpr std::chrono::milliseconds ReplyDelay{ 300 };

    explicit frmMain(const MainWindowDeps &deps, QWidget *parent = nullptr);
    ~frmMain() override;

    // Creates the link, binds the poll timer, lists the ports and restores the saved choices.
    // Runs once; showing the window loads it if nobody did before. A message box may be shown
    // (no port found) and the window may be closed while it is open: check with isLoaded().
    void Form_Load();
    bool isLoaded() const { return m_oComm != nullptr; }

    // Hex command text without CRC in; the frame with its CRC goes to the port and the monitor.
    void SendHexCommand(const QString &text);
    // Appends the text and a line break to the traffic monitor and shows its last line.
    void AppendMonitor(const QString &text);
    // The monitor's whole text, lines ending in CR LF.
    QString MonitorText() const;

    int PendingCmd() const { return m_pendingCmd; }
    void setPendingCmd(int code) { m_pendingCmd = code; }
    // The last frame HandleReply took from the link.
    QByteArray RxFrame() const { return m_rxFrame; }

    // The link, from load until unload; null otherwise.
    cComm *oComm() const { return m_oComm.get(); }
    // The searcher: an idle one from load, replaced for each search; null after unload.
    cAutoComm *oAC() const { return m_oAC.get(); }
    QTimer &Timer1() { return m_timer1; }
    QTimer &timerPCComm() { return m_timerPCComm; }

    // When true, the request and reply paths log their frames in the monitor. Set at load.
    bool AllowMonitor = false;

public slots:
    void oComm_OnComm();
    void Timer1_Timer();
    void HandleReply();
    void SetButtonState();
    void cmdOpenPort_Click();
    void cmdClosePort_Click();
    void Command23_Click();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void Form_Unload();
    void LoadPortList();
    void ShowPortPath();
    void RestoreSettings(bool applyPort);
    void SaveSettings();
    // The device groups turn an accepted reply into their field values here.
    void DecodeReply();

    Ui::frmMain *m_ui;
    Sio &m_sio;
    const TickCounter &m_clock;
    std::function<QString(int)> m_portPath;

    // Declared before the link, so the link, which holds the poll timer, goes first.
    QTimer m_timerPCComm;
    QTimer m_timer1;
    std::unique_ptr<cComm> m_oComm;
    // Borrows the link and Timer1, so it goes before them.
    std::unique_ptr<cAutoComm> m_oAC;

    int m_pendingCmd = 0;
    QByteArray m_rxFrame;
    bool m_loadStarted = false;
    bool m_centred = false;
};
