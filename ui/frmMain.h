// The operator's main window: the connection group, the device groups and the traffic monitor,
// the one request path (SendHexCommand) and the one reply path (oComm_OnComm, Timer1, HandleReply).
#pragma once

#include "Kx20Protocol.h"

#include <QByteArray>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

class QComboBox;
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
    // The open port's device went away: shown closed, with a line in the monitor.
    void oComm_OnLost();
    void Timer1_Timer();
    void HandleReply();
    void SetButtonState();
    void cmdOpenPort_Click();
    void cmdClosePort_Click();
    void Command23_Click();

    // Device panels ----------------------------------------------------------------------------
public slots:
    // Each button issues one module command; see the button table in frmMain.cpp.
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

public:
    // The last temperature or offset decoded, in tenths of a degree.
    float LastValue() const { return m_lastValue; }
    // The keys that the restart and the reset carry, as read from the settings at load.
    Kx20::CommandKeys Keys() const { return m_keys; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Builds the command from the fields, and only if that succeeds clears, stores the pending
    // code and sends. A field that cannot become a command is named in a message box instead.
    void IssueCommand(Kx20::Command cmd, const std::function<void()> &clear = {},
                      int position = -1);
    // The list writes: nothing happens without a picked entry but a request to pick one.
    void IssueListWrite(Kx20::Command cmd, const QComboBox *list);
    void ShowOutput(const Kx20::Output &output);
    void SetUpDevicePanels();
    void LoadCommandKeys();

    float m_lastValue = 0;
    Kx20::CommandKeys m_keys;
    // --------------------------------------------------------------------------------------------

    // Auto-search ------------------------------------------------------------------------------
public slots:
    void Command1_Click();
    void oAC_StartDetect(int CurCommPort, int CurBaudrate);
    void oAC_EndDetect(int CurCommPort, int CurBaudrate, bool isOK);
    void oAC_RecvData(const QByteArray &outData, bool &isContinue);
    void oAC_AllOK();

public:
    // True from the search button's click until the search has ended.
    bool SearchRunning() const { return m_searchRunning; }
    // What each searcher runs where it lets pending window events run (tests run searches in
    // fake time); empty for the searcher's own default.
    void SetSearchEventsHook(std::function<void()> hook) { m_searchEventsHook = std::move(hook); }

private:
    // While a search borrows the link and the reply timer, the operator can neither open the
    // port nor send device commands: either would be overwritten by the search's next step.
    void SetSearchRunning(bool running);
    bool m_searchRunning = false;
    std::function<void()> m_searchEventsHook;
    // --------------------------------------------------------------------------------------------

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
