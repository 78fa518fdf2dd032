// The connection group "通迅口": the port list, the line settings, "打开" and "关闭", the search
// button's enabled state, and the saved choices (the port by its name, Config/ComPortName, beside
// its position, Config/ComPort; the rate's position, Config/Baudrate). The port list holds the
// ports the system lists, at load and whenever it is made again: while the port is closed, when
// the operator opens the drop-down and when the window is activated. Ports that exist but do not
// open are named in the monitor with the reason (MonitorLine).
#pragma once

#include "LineTiming.h"
#include "Sio.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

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

    // The link the panel opens and closes, from the window's load until its unload, and the serial
    // library under it, asked why a port did not open and which adapter a port is.
    void Bind(cComm *link, Sio *sio = nullptr);

    // Tries the listed ports, naming those that do not open, fills the port list and restores the
    // saved choices. With no port the "未发现串口!" box is shown, whose event loop may destroy the
    // panel with its window.
    void LoadPortList();
    // Lists the ports again while the port is closed and no search runs: new devices appear,
    // vanished ones go, the chosen port stays chosen while it is listed. A device that newly
    // cannot be opened is named in the monitor; one already named is not named again.
    void RefreshPortList();
    void SetButtonState();
    // The port went away under the operator: shown closed, ready to be opened again.
    void ClosePort();

    // Opens the port again as "打开" opens it, with the line it had (a reading that rides
    // through a lost port asks for this): the list made again as when the operator opens it, the
    // port and its line chosen in it, then what "打开" does. Nothing is tried while a search
    // runs or while the port is not listed; a failure that is the same as the last try's is not
    // said again. True when the port is open.
    bool ReopenPort(int port, const CtlLine &line);

    // Selects the entry of the port number or the rate, when the list has one.
    void SelectPort(int port);
    void SelectRate(int rate);
    // Selects the rate, stop bits and parity of line, as the operator would pick them (a module
    // at 1.5 stop bits is reached at 2). The open port keeps its settings until it is reopened.
    void SelectLine(const CtlLine &line);

    // While a search runs the port cannot be opened by hand; afterwards the buttons follow the
    // port's state again.
    void SetSearchRunning(bool running);
    void SetSearchButtonEnabled(bool enabled);

signals:
    // A line for the traffic monitor.
    void MonitorLine(const QString &text);

public slots:
    void cmdOpenPort_Click();
    void cmdClosePort_Click();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // What the port list holds, at load and at every refresh alike: the ports whose device the
    // system lists, whether they open or not (one that does not says why in the monitor, and again
    // when the operator opens it); only where the library cannot list devices without opening
    // them, the ports that opened.
    std::optional<QList<int>> SystemPorts() const;
    void FillPortList(const QList<int> &ports);
    QString PortToolTip(int port) const;
    // Names in the monitor each port that exists but did not open; with onlyNew, only those
    // whose reason differs from what was last said of them.
    void ReportOpenFaults(const QList<int> &opened, bool onlyNew);
    void ReportOpenFailure(int port, int baud, int result);
    void ShowPortPath();
    void RestoreSettings(bool applyPort);
    void SaveSettings();

    Ui::frmMain &m_ui;
    const SettingsStore &m_settings;
    MessageSink &m_messages;
    std::function<QString(int)> m_portPath;
    QWidget *m_boxParent;
    cComm *m_link = nullptr;
    Sio *m_sio = nullptr;
    // Watched for the moments to list again; held apart from the layout, which the window may
    // delete before the panel while the widgets still send events.
    QPointer<QWidget> m_portList;
    QPointer<QWidget> m_window;
    bool m_listed = false;
    bool m_searchRunning = false;
    bool m_saveFailureShown = false;
    // Inside ReopenPort, and the monitor line its last failed try gave.
    bool m_reopening = false;
    QString m_reopenFailure;
    QMap<int, SioOpenError> m_reported;
};
