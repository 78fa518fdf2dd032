// The operator's main window: the layout, the link it owns, and the hand-offs between its parts.
// The work is done by the parts it holds: the traffic monitor (TrafficMonitor), the request and
// reply paths (ExchangePath), the connection group (ConnectionPanel), the device groups
// (DevicePanels) and the window's side of a search (SearchSession).
#pragma once

#include "LineTiming.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class CommittedText;
class ConnectionPanel;
class DevicePanels;
class ExchangePath;
class MessageSink;
class ProfileWindow;
class SearchSession;
class SettingsStore;
class TrafficMonitor;
class TrendWindow;
class Sio;
class TickCounter;
class cComm;

namespace Ui {
class frmMain;
}
namespace Kx20 {
class WriteJournal;
}
class WriteRecorder;

// Everything the window talks to. The program passes the serial library on QSerialPort, the
// monotonic clock, the per-user settings and real dialogs; tests pass fakes.
struct MainWindowDeps
{
    Sio &sio;
    const TickCounter &clock;
    const SettingsStore &settings;
    MessageSink &messages;
    // The device a port number names, shown as the tooltip of its port-list entry. May be empty.
    std::function<QString(int port)> portPath;
    // What a searcher runs where it lets pending window events run; empty for its own default.
    std::function<void()> searchEvents;
    // Where every write to a module is recorded; null: the per-user journal.
    Kx20::WriteJournal *journal = nullptr;
};

class frmMain : public QWidget
{
    Q_OBJECT
public:
    explicit frmMain(const MainWindowDeps &deps, QWidget *parent = nullptr);
    ~frmMain() override;

    // Creates the link, binds the poll timer, lists the ports and restores the saved choices.
    // Runs once; showing the window loads it if nobody did before. A message box may be shown
    // (no port found) and the window may be closed while it is open: check with isLoaded().
    void Form_Load();
    bool isLoaded() const { return m_oComm != nullptr; }

    // The monitor (see ExchangePath).
    void AppendMonitor(const QString &text);
    QString MonitorText() const;

    // The link, from load until unload; null otherwise.
    cComm *oComm() const { return m_oComm.get(); }
    QTimer &timerPCComm() { return m_timerPCComm; }

    // The window's parts.
    TrafficMonitor &Monitor() const { return *m_monitor; }
    ExchangePath &Exchange() const { return *m_exchange; }
    ConnectionPanel &Connection() const { return *m_connection; }
    DevicePanels &Devices() const { return *m_devices; }
    SearchSession &Search() const { return *m_search; }
    // The trend window once "趋势" has opened it; null before.
    TrendWindow *Trend() const;
    // The profile window once "配置" has opened it; null before.
    ProfileWindow *Profiles() const;

    // The line the open port runs at: the rate and frame chosen when "打开" opened it; empty
    // while no port is open.
    std::optional<CtlLine> OpenLine() const;
    // Wall time for the trend window's readings; tests set a clock of their own before opening it.
    void SetWallClock(std::function<qint64()> wallClock) { m_wallClock = std::move(wallClock); }

public slots:
    // The open port's device went away: shown closed, with a line in the monitor.
    void oComm_OnLost();
    void Command23_Click();

    // The search button: the search session does the search and says what it finds.
    void Command1_Click();

    // "趋势": opens the trend window, or raises it when it is open.
    void ShowTrendWindow();
    // "配置": opens the profile window, or raises it when it is open.
    void ShowProfileWindow();
    // The module was moved by the profile window: the connection group picks its line settings
    // and reopens the port, as the operator would; the station field takes its address.
    void FollowModuleLine(const CtlLine &line);
    void FollowModuleStation(quint8 station);
    // The trend reading rides through a lost port and asks for it again: the port that was lost
    // is opened as "打开" opens it, with the line it had, when it is there.
    void ReopenLostPort();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void Form_Unload();
    // While a search borrows the link and the reply timer, the operator can neither open the
    // port nor send device commands: either would be overwritten by the search's next step.
    void SetSearchRunning(bool running);
    // After "打开" or "关闭": the trend window follows the line.
    void PortOpened();
    void PortClosedByOperator();

    Ui::frmMain *m_ui;
    Sio &m_sio;
    const TickCounter &m_clock;
    MessageSink &m_messages;
    // The trend window's calibration remembers its record's fields here.
    const SettingsStore &m_settings;

    // Declared before the link, so the link, which holds the poll timer, goes first.
    QTimer m_timerPCComm;
    std::unique_ptr<cComm> m_oComm;
    // Children of the window; they only borrow the link and are unbound before it goes.
    TrafficMonitor *m_monitor;
    ExchangePath *m_exchange;
    ConnectionPanel *m_connection;
    DevicePanels *m_devices;
    SearchSession *m_search;
    QPointer<TrendWindow> m_trend;
    QPointer<ProfileWindow> m_profiles;
    // The station field as last settled: what the trend window reads.
    CommittedText *m_station = nullptr;
    std::function<qint64()> m_wallClock;
    // The journal of writes: the one given, or the per-user one kept here.
    std::unique_ptr<Kx20::WriteJournal> m_ownJournal;
    WriteRecorder *m_recorder = nullptr;
    // The port the link lost last and the line it ran at, until a port is opened again.
    std::optional<std::pair<int, CtlLine>> m_lostPort;

    bool m_loadStarted = false;
    bool m_centred = false;
};
