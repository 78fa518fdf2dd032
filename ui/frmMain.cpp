#include "frmMain.h"
#include "ui_frmMain.h"

#include "CommittedText.h"
#include "ConnectionPanel.h"
#include "DevicePanels.h"
#include "ExchangePath.h"
#include "Kx20Texts.h"
#include "PortName.h"
#include "ProfileWindow.h"
#include "ProfileWindowTexts.h"
#include "SearchSession.h"
#include "TrafficMonitor.h"
#include "TrendPoller.h"
#include "TrendTexts.h"
#include "TrendWindow.h"
#include "UiFonts.h"
#include "UiTexts.h"
#include "WindowPlacement.h"
#include "WriteJournal.h"
#include "WriteRecorder.h"
#include "cComm.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QPointer>
#include <QScreen>

frmMain::frmMain(const MainWindowDeps &deps, QWidget *parent)
    : QWidget(parent), m_ui(new Ui::frmMain), m_sio(deps.sio), m_clock(deps.clock),
      m_messages(deps.messages), m_settings(deps.settings)
{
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

    // The request and reply paths first: they connect the reply timer before anyone else can.
    m_monitor = new TrafficMonitor(*m_ui->txtMonitor, deps.settings, deps.messages, {}, this);
    m_exchange = new ExchangePath(*m_monitor, deps.messages, deps.clock, this, this);
    m_connection
        = new ConnectionPanel(*m_ui, deps.settings, deps.messages, deps.portPath, this, this);
    m_devices = new DevicePanels(*m_ui, deps.settings, deps.messages, this, this);
    m_search = new SearchSession(m_exchange->Timer1(), deps.searchEvents, deps.settings, deps.clock,
                                 deps.sio, this);

    // The journal of writes hears the path before the panels: the reset's box, shown for a reply,
    // runs an event loop in which the window may be closed and the request withdrawn.
    if (!deps.journal)
        m_ownJournal = std::make_unique<Kx20::WriteJournal>();
    m_recorder = new WriteRecorder(
        *m_exchange, deps.journal ? *deps.journal : *m_ownJournal,
        [this] { return QDateTime::fromMSecsSinceEpoch(m_wallClock()); },
        [this] { return m_oComm ? PortName::Of(m_oComm->ComNo()) : QString(); }, this);
    connect(m_recorder, &WriteRecorder::MonitorLine, this, &frmMain::AppendMonitor);
    connect(m_devices, &DevicePanels::CommandIssued, m_exchange, &ExchangePath::Send);
    connect(m_exchange, &ExchangePath::ReplyAccepted, m_devices, &DevicePanels::ShowReply);

    connect(m_ui->Command23, &QPushButton::clicked, this, &frmMain::Command23_Click);
    connect(m_monitor, &TrafficMonitor::ClearRequested, this, &frmMain::Command23_Click);
    connect(m_ui->Command1, &QPushButton::clicked, this, &frmMain::Command1_Click);
    connect(m_connection, &ConnectionPanel::MonitorLine, this, &frmMain::AppendMonitor);
    connect(m_search, &SearchSession::MonitorLine, this, &frmMain::AppendMonitor);
    connect(m_search, &SearchSession::Found, this, [this](int port, int rate) {
        m_connection->SelectPort(port);
        m_connection->SelectRate(rate);
    });
    connect(m_search, &SearchSession::AllOK, this, [this] {
        m_exchange->Lend(false);
        m_connection->SetSearchButtonEnabled(true);
        SetSearchRunning(false);
    });

    m_wallClock = [] {
        return QDateTime::currentMSecsSinceEpoch();
    };

    // The trend window reads the station as the operator last settled it, not a field halfway
    // through being retyped; the buttons read the field as it is when pressed.
    m_station = new CommittedText(*m_ui->Slaveaddr);
    m_ui->cmdTrend->setText(TrendTexts::OpenButton);
    connect(m_ui->cmdTrend, &QPushButton::clicked, this, &frmMain::ShowTrendWindow);
    m_ui->cmdProfile->setText(ProfileWindowTexts::OpenButton);
    connect(m_ui->cmdProfile, &QPushButton::clicked, this, &frmMain::ShowProfileWindow);
    // After the connection group's own handlers, which open and close the port.
    connect(m_ui->cmdOpenPort, &QPushButton::clicked, this, &frmMain::PortOpened);
    connect(m_ui->cmdClosePort, &QPushButton::clicked, this, &frmMain::PortClosedByOperator);
}

frmMain::~frmMain()
{
    Form_Unload();
    // The trend and profile windows read through the parts below.
    delete m_trend;
    delete m_profiles;
    // The parts go before the layout they work on: a widget being destroyed still sends events
    // to the parts' filters and slots.
    delete m_search;
    delete m_recorder;
    delete m_devices;
    delete m_connection;
    delete m_exchange;
    delete m_monitor;
    delete m_ui;
}

void frmMain::Form_Load()
{
    if (m_loadStarted)
        return;
    m_loadStarted = true;

    m_exchange->AllowMonitor = true;
    m_monitor->Load();
    m_devices->LoadCommandKeys();
    m_ui->StopBit->setCurrentIndex(0);
    m_ui->Parity->setCurrentIndex(0);

    m_oComm = std::make_unique<cComm>(m_sio, m_clock);
    cComm *link = m_oComm.get();
    m_search->Bind(link);
    connect(link, &cComm::OnComm, m_exchange, &ExchangePath::oComm_OnComm);
    connect(link, &cComm::OnLost, this, &frmMain::oComm_OnLost);
    link->InitObject(&m_timerPCComm);
    m_exchange->Bind(link);
    m_connection->Bind(link, &m_sio);

    m_connection->SetButtonState();
    m_connection->LoadPortList();
}

void frmMain::Form_Unload()
{
    if (!m_oComm)
        return;
    // The trend window goes with the main window: nothing of it outlives the link it reads.
    if (m_trend) {
        m_trend->Poller().PortClosed();
        m_trend->close();
    }
    // The profile window's run ends with the link: its request out is withdrawn below.
    if (m_profiles) {
        m_profiles->Stop();
        m_profiles->close();
    }
    m_timerPCComm.stop();
    disconnect(m_oComm.get(), nullptr, this, nullptr);
    disconnect(m_oComm.get(), nullptr, m_exchange, nullptr);
    m_exchange->Bind(nullptr);
    m_connection->Bind(nullptr);
    m_oComm->CloseComm();
    // The searcher first, which ends any search: it borrows the link and the reply timer.
    m_search->Bind(nullptr);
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

void frmMain::AppendMonitor(const QString &text)
{
    m_exchange->AppendMonitor(text);
}

QString frmMain::MonitorText() const
{
    return m_exchange->MonitorText();
}

void frmMain::Command23_Click()
{
    m_exchange->ClearMonitor();
}

void frmMain::oComm_OnLost()
{
    // A search opens and closes ports itself; a port lost under it simply stays silent.
    if (m_search->Running() || !m_oComm)
        return;
    // Kept for a trend reading that rides through: it asks for this port again, as it was.
    m_lostPort = std::make_pair(m_oComm->ComNo(), m_oComm->Line());
    // Closing lets the operator reopen the port once the adapter is back; a line rather than a
    // box, so that an unattended tool is not held up.
    m_connection->ClosePort();
    AppendMonitor(Kx20Texts::PortLost);
    if (m_trend) {
        m_trend->Poller().PortLost();
        m_trend->LineChanged();
    }
}

void frmMain::Command1_Click()
{
    if (!m_oComm || m_search->Running())
        return;
    // The search covers the devices present now: one plugged in since the list was made gets its
    // number. The list itself is left as it is; it follows when the operator opens it.
    m_sio.sio_refreshPorts();
    m_devices->PrepareForSearch();
    m_connection->SetSearchButtonEnabled(false);
    m_exchange->Lend(true);
    SetSearchRunning(true);
    m_search->Start();
}

void frmMain::SetSearchRunning(bool running)
{
    m_devices->SetLocked(running);
    m_connection->SetSearchRunning(running);
}

TrendWindow *frmMain::Trend() const
{
    return m_trend;
}

std::optional<CtlLine> frmMain::OpenLine() const
{
    if (!m_oComm || !m_oComm->PortOpen())
        return std::nullopt;
    // What the link opened, whoever opened it: the lists stay enabled while the port is open.
    return m_oComm->Line();
}

void frmMain::ReopenLostPort()
{
    if (!m_oComm || m_search->Running() || m_oComm->PortOpen() || !m_lostPort)
        return;
    const int port = m_lostPort->first;
    if (!m_connection->ReopenPort(port, m_lostPort->second))
        return;
    AppendMonitor(TrendTexts::PortReopened.arg(PortName::Of(port)));
    PortOpened();
}

void frmMain::PortOpened()
{
    if (m_oComm && m_oComm->PortOpen())
        m_lostPort.reset();
    if (m_trend)
        m_trend->LineChanged();
}

void frmMain::PortClosedByOperator()
{
    if (!m_trend)
        return;
    m_trend->Poller().PortClosed();
    m_trend->LineChanged();
}

void frmMain::ShowTrendWindow()
{
    if (!m_trend) {
        TrendWindowDeps deps{ *m_exchange,
                              m_clock,
                              m_messages,
                              m_wallClock,
                              [this] { return OpenLine(); },
                              [this] { return m_search->Running(); },
                              [this] { return m_station->text(); },
                              &m_settings };
        m_trend = new TrendWindow(std::move(deps), this);
        connect(m_station, &CommittedText::Committed, m_trend, &TrendWindow::StationChanged);
        connect(m_trend, &TrendWindow::ReopenRequested, this, &frmMain::ReopenLostPort);
        m_trend->setAttribute(Qt::WA_DeleteOnClose, false);
        // Beside this window, never over it, within the screen; or where it was last.
        auto *keeper
            = new WindowPlacement::Keeper(*m_trend, *this, m_settings, WindowPlacement::TrendKey);
        keeper->Place();
    }
    m_trend->LineChanged();
    m_trend->show();
    m_trend->raise();
    m_trend->activateWindow();
}

ProfileWindow *frmMain::Profiles() const
{
    return m_profiles;
}

void frmMain::ShowProfileWindow()
{
    if (!m_profiles) {
        ProfileWindowDeps deps{ *m_exchange,
                                m_messages,
                                m_wallClock,
                                [this] { return OpenLine(); },
                                [this] { return m_search->Running(); },
                                [this] { return m_station->text(); },
                                [this] {
                                    return m_devices->Keys();
                                } };
        m_profiles = new ProfileWindow(std::move(deps), this);
        m_profiles->setAttribute(Qt::WA_DeleteOnClose, false);
        connect(m_profiles, &ProfileWindow::LineWanted, this, &frmMain::FollowModuleLine);
        connect(m_profiles, &ProfileWindow::StationWanted, this, &frmMain::FollowModuleStation);
    }
    m_profiles->show();
    m_profiles->raise();
    m_profiles->activateWindow();
}

void frmMain::FollowModuleLine(const CtlLine &line)
{
    if (!m_oComm || m_search->Running())
        return;
    m_connection->SelectLine(line);
    // Through the buttons, so that every part hears of the close and the open as when the
    // operator presses them.
    if (m_oComm->PortOpen())
        m_ui->cmdClosePort->click();
    m_ui->cmdOpenPort->click();
}

void frmMain::FollowModuleStation(quint8 station)
{
    m_ui->Slaveaddr->setText(QString::number(station));
}
