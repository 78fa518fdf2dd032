/*
 * Lets the operator read a module's settings, save them as a profile, load a profile file, compare
 * it with the module, and apply its differences after a confirmation and a backup. Each run is a
 * ProfileSteps object. Drive asks it what comes next and sends each request it names through the
 * shared ExchangePath. RequestEnded then feeds the end of the request this window waits on back
 * into the steps and drives on. Only one run goes at a time: m_steps is set only while one runs,
 * and Finish moves it into m_last, whose mode, station and line later decide whether a comparison
 * still holds for an apply. Signals ask the owner to reopen the port or follow the station, and
 * report writes and each run's end; because their receivers and the modal boxes may destroy the
 * window, the code checks a QPointer to it after each of them.
 */
#include "ProfileWindow.h"
#include "ui_ProfileWindow.h"

#include "ExchangePath.h"
#include "Kx20Lists.h"
#include "Kx20Protocol.h"
#include "MessageSink.h"
#include "ModFrame.h"
#include "ProfileWindowTexts.h"
#include "ProgramInfo.h"

#include <QCloseEvent>
#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QPointer>
#include <QStringList>
#include <QTableWidgetItem>

#include <algorithm>
#include <utility>

namespace {

namespace T = ProfileWindowTexts;
using Kx20::ItemState;
using Kx20::LineFault;
using Kx20::Outcome;
using Kx20::ProfileSteps;
using Kx20::StepsMode;
using Kx20::WriteResult;

// The program named in the profiles and backups it writes.
const QString ProgramName = QStringLiteral("kx20tool");

// Where a row differs from the profile.
const QColor DiffersColour(255, 214, 153);

// Two lines count as the same when baud, parity and stop bits agree; this alone decides whether
// the port must be reopened for a request and whether a comparison still matches the open line.
bool SameLine(const CtlLine &a, const CtlLine &b)
{
    return a.baud == b.baud && a.parity == b.parity && a.twoStopBits == b.twoStopBits;
}

// "9600 8N1", as kx20ctl and kx20-sim write a line.
QString LineText(const CtlLine &line)
{
    return Kx20::LineText(line.baud, line.parity, line.twoStopBits ? Kx20::StopTwo : Kx20::StopOne);
}

// Empty for an item the module or profile does not hold, so a missing value leaves its cell blank.
QString ValueText(const Kx20::Item *item, const std::optional<int> &value)
{
    return value ? Kx20::ProfileValueText(*item, *value) : QString();
}

// NotNeeded is worded only where the profile wants a value for the item; an item the profile
// leaves out shows nothing. Unknown, and any value the switch does not name, falls through to the
// unknown text.
QString WriteText(const ItemState &s)
{
    switch (s.write) {
    case WriteResult::NotNeeded:
        return s.wanted ? T::WriteNotNeeded : QString();
    case WriteResult::Planned:
        return T::WritePlanned;
    case WriteResult::Written:
        return T::WriteWritten;
    case WriteResult::Refused:
        return T::WriteRefused.arg(ModFrame::HexByte(s.exceptionCode));
    case WriteResult::NotEchoed:
        return T::WriteNotEchoed;
    case WriteResult::NoAnswer:
        return T::WriteNoAnswer;
    case WriteResult::Unknown:
        break;
    }
    return T::WriteUnknown;
}

// A write record judged as an item state, its written value standing in for the wanted one, so it
// gets the same wording as a table row.
QString WriteText(const Kx20::WriteRecord &w)
{
    ItemState s;
    s.wanted = w.written;
    s.write = w.result;
    s.exceptionCode = w.exceptionCode;
    return WriteText(s);
}

// "站地址 1 → 5 (已写入)", "重启 (已写入)".
QString RecordText(const Kx20::WriteRecord &w)
{
    // A record with no item is the module's restart rather than a value written.
    if (!w.item)
        return T::RestartItem.arg(WriteText(w));
    return T::WrittenItem.arg(*w.item->label, w.beforeText(), w.writtenText(), WriteText(w));
}

// Profiles and backups are stamped in UTC ISO form, unlike the log's local time of day.
QString NowIso(qint64 msecs)
{
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC).toString(Qt::ISODate);
}

} // namespace

ProfileWindow::ProfileWindow(ProfileWindowDeps deps, QWidget *parent)
    : QWidget(parent, Qt::Window), m_ui(new Ui::ProfileWindow), m_deps(std::move(deps)),
      m_backupFolder(Kx20::BackupFolder()), m_folder(QDir::homePath())
{
    m_ui->setupUi(this);
    setWindowTitle(T::Title);
    m_ui->readModule->setText(T::ReadModule);
    m_ui->saveProfile->setText(T::SaveProfile);
    m_ui->loadProfile->setText(T::LoadProfile);
    m_ui->applyProfile->setText(T::ApplyProfile);
    m_ui->stop->setText(T::Stop);
    m_ui->profileSource->setText(T::NoProfile);

    // One row per profile item, in the order Kx20::ProfileItems gives, which RowOf and ShowTable
    // rely on to find an item's row; every cell is created here so later code can set its text
    // without checking for null.
    QTableWidget *table = m_ui->items;
    const QList<const Kx20::Item *> items = Kx20::ProfileItems();
    table->setRowCount(int(items.size()));
    table->setColumnCount(Columns);
    table->setHorizontalHeaderLabels({ T::ColumnItem, T::ColumnModule, T::ColumnProfile,
                                       T::ColumnCompared, T::ColumnWrite, T::ColumnReadBack,
                                       T::ColumnVerified });
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    for (int row = 0; row < table->rowCount(); ++row) {
        for (int col = 0; col < Columns; ++col)
            table->setItem(row, col, new QTableWidgetItem);
        table->item(row, ItemColumn)->setText(*items.at(row)->label);
    }

    // The looks for a restarted module wait on it; a fake timeline fires it in tests.
    m_pause.setSingleShot(true);
    // Drive starts the pause when a request must wait before it goes; on timeout Drive resumes
    // and, with m_paused set, sends that request without pausing again.
    connect(&m_pause, &QTimer::timeout, this, [this] {
        m_pause.stop();
        Drive();
    });
    // The path reports the end of every request, whoever sent it; the ticket check in RequestEnded
    // keeps only this window's.
    connect(&m_deps.path, &ExchangePath::RequestEnded, this,
            [this](quint64 ticket, int, const QByteArray &reply, ExchangePath::End end) {
                RequestEnded(ticket, reply, end);
            });

    connect(m_ui->readModule, &QPushButton::clicked, this, &ProfileWindow::ReadModule);
    connect(m_ui->saveProfile, &QPushButton::clicked, this, &ProfileWindow::SaveProfile);
    connect(m_ui->loadProfile, &QPushButton::clicked, this, &ProfileWindow::LoadProfile);
    connect(m_ui->applyProfile, &QPushButton::clicked, this, &ProfileWindow::ApplyProfile);
    connect(m_ui->stop, &QPushButton::clicked, this, &ProfileWindow::Stop);
    UpdateButtons();
}

ProfileWindow::~ProfileWindow()
{
    delete m_ui;
}

// The item's index in the profile list is also its table row; -1 for an item not in the list.
int ProfileWindow::RowOf(const Kx20::Item *item) const
{
    return int(Kx20::ProfileItems().indexOf(item));
}

QString ProfileWindow::CellText(int row, int column) const
{
    const QTableWidgetItem *cell = m_ui->items->item(row, column);
    return cell ? cell->text() : QString();
}

QString ProfileWindow::StatusText() const
{
    return m_ui->status->text();
}

QString ProfileWindow::LogText() const
{
    return m_ui->log->toPlainText();
}

QString ProfileWindow::BackupText() const
{
    return m_ui->backup->text();
}

// Closing stops a running sequence as the Stop button does, so no new request of the run is sent
// after it.
void ProfileWindow::closeEvent(QCloseEvent *event)
{
    Stop();
    QWidget::closeEvent(event);
}

void ProfileWindow::AppendLog(const QString &line)
{
    // The time of day comes from the clock given in deps, in local time, so tests can fix it.
    const QString stamp
        = QDateTime::fromMSecsSinceEpoch(m_deps.wallClock()).toString(QStringLiteral("HH:mm:ss"));
    m_ui->log->appendPlainText(stamp + QLatin1Char(' ') + line);
}

void ProfileWindow::Refuse(const QString &text)
{
    m_deps.messages.show(this, text, MessageBox::Icon::Information, T::Title);
}

void ProfileWindow::UpdateButtons()
{
    const bool idle = !m_steps;
    m_ui->readModule->setEnabled(idle);
    m_ui->loadProfile->setEnabled(idle);
    m_ui->saveProfile->setEnabled(idle && m_module.has_value());
    m_ui->applyProfile->setEnabled(idle && m_profile.has_value());
    m_ui->stop->setEnabled(!idle);
}

// ---- The operator's commands ----

void ProfileWindow::ReadModule()
{
    // With a profile loaded, reading also compares, so the table shows the differences at once.
    Start(m_profile ? StepsMode::Compare : StepsMode::Read);
}

void ProfileWindow::SaveProfile()
{
    if (m_steps)
        return;
    if (!m_module) {
        Refuse(T::NoModuleRead);
        return;
    }
    const QString path = m_deps.messages.AskSaveFile(this, T::SaveTitle, m_folder);
    if (path.isEmpty())
        return;
    m_folder = QFileInfo(path).absolutePath();
    // The saved copy is the module as last read, stamped with this save's time, program and
    // version; m_module itself keeps no stamp.
    Kx20::Profile profile = *m_module;
    profile.source.time = NowIso(m_deps.wallClock());
    profile.source.program = ProgramName;
    profile.source.version = QLatin1String(ProgramInfo::Version);
    QString why;
    const QString shown = QDir::toNativeSeparators(path);
    const QString line = Kx20::WriteProfile(path, profile, &why) ? T::Saved.arg(shown)
                                                                 : T::SaveFailed.arg(shown, why);
    m_ui->status->setText(line);
    AppendLog(line);
}

void ProfileWindow::LoadProfile()
{
    if (m_steps)
        return;
    const QString path = m_deps.messages.AskOpenFile(this, T::LoadTitle, m_folder);
    if (path.isEmpty())
        return;
    m_folder = QFileInfo(path).absolutePath();
    const Kx20::ProfileParse parsed = Kx20::ReadProfile(path);
    // A refused file leaves no profile loaded: the one before is not what the operator meant.
    m_profile = parsed.profile;
    m_profilePath = m_profile ? path : QString();
    // The last run's result no longer belongs to the profile now loaded, so an apply must compare
    // again first.
    m_last.reset();
    ShowProfileSource();
    // With no steps given, the table shows the module last read against the new profile.
    ShowTable(nullptr);
    UpdateButtons();
    if (!m_profile) {
        const QString why = Kx20::RefusalText(parsed.refusal);
        m_ui->status->setText(why);
        AppendLog(why);
        Refuse(why);
        return;
    }
    AppendLog(T::Loaded.arg(QDir::toNativeSeparators(path)));
    // Compared at once where the module can be reached; otherwise "读取模块" compares.
    const bool reachable = m_deps.openLine() && !(m_deps.searchRunning && m_deps.searchRunning())
        && Kx20::ParseStationAddress(m_deps.stationText());
    if (reachable)
        Start(StepsMode::Compare);
}

void ProfileWindow::ApplyProfile()
{
    if (m_steps)
        return;
    if (!m_profile) {
        Refuse(T::NoProfileLoaded);
        return;
    }
    // The confirmation lists the differences of a comparison at the station and line the apply
    // goes to; without one, the module is compared first.
    const std::optional<CtlLine> line = m_deps.openLine();
    const std::optional<quint8> station = Kx20::ParseStationAddress(m_deps.stationText());
    // Example: a comparison done at station 1 on 9600 8N1, then the station field set to 2: the
    // stations differ, so the module at 2 is compared first and Finish asks for the confirmation.
    const bool fresh = m_last && m_lastMode == StepsMode::Compare
        && m_last->outcome() == Outcome::Done && line && station && *station == m_lastStation
        && SameLine(*line, m_lastLine);
    if (!fresh) {
        Start(StepsMode::Compare, After::Confirm);
        return;
    }
    // Confirm lists the differences of m_last and fills m_confirmed, which Backup later checks the
    // plan against.
    if (Confirm())
        Start(StepsMode::Apply);
}

void ProfileWindow::Stop()
{
    if (!m_steps)
        return;
    m_stopAsked = true;
    // A request out is let finish: what it did is known once its answer is in.
    if (m_ticket == 0) {
        m_pause.stop();
        Drive();
    }
}

// ---- Driving the steps through the window's request path ----

bool ProfileWindow::Start(StepsMode mode, After after)
{
    if (m_steps) {
        Refuse(T::Busy);
        return false;
    }
    // searchRunning may be absent from the deps; a missing one counts as no search running.
    if (m_deps.searchRunning && m_deps.searchRunning()) {
        Refuse(T::SearchRunning);
        return false;
    }
    const std::optional<CtlLine> line = m_deps.openLine();
    if (!line) {
        Refuse(T::NoPortOpen);
        return false;
    }
    const QString stationText = m_deps.stationText();
    const std::optional<quint8> station = Kx20::ParseStationAddress(stationText);
    if (!station) {
        Refuse(T::BadStation.arg(stationText));
        return false;
    }
    // Every per-run flag is reset here, since the window outlives its runs and OutcomeText reads
    // these flags at the end.
    m_after = after;
    m_mode = mode;
    m_startStation = *station;
    m_stationFollowed = false;
    m_stopAsked = false;
    m_changedSinceConfirm = false;
    m_paused = false;
    m_lostBeforeSend = false;
    m_writesReported = 0;
    // An apply clears the previous backup line; only a backup made in this run sets it again.
    if (mode == StepsMode::Apply)
        m_ui->backup->clear();
    // A read without a loaded profile gets an empty profile.
    m_steps = std::make_unique<ProfileSteps>(mode, *station, *line, m_deps.keys(),
                                             m_profile.value_or(Kx20::Profile()));
    const QString what
        = (mode == StepsMode::Apply ? T::Applying : T::Reading).arg(*station).arg(LineText(*line));
    m_ui->status->setText(what);
    AppendLog(what);
    UpdateButtons();
    Drive();
    return true;
}

void ProfileWindow::Drive()
{
    // The loop runs while the window exists, a run is going, no request is out and no pause waits.
    // A pass that sends leaves the loop through its ticket; any other pass changes the steps so
    // that next() moves on.
    QPointer<ProfileWindow> self(this);
    while (self && m_steps && m_ticket == 0 && !m_pause.isActive()) {
        switch (m_steps->next()) {
        case ProfileSteps::Next::Finished:
            Finish();
            return;
        case ProfileSteps::Next::Backup:
            // Backup may stop the steps or record a failure; either way the loop asks next()
            // again.
            Backup();
            continue;
        case ProfileSteps::Next::Send:
            break;
        }
        // Checked before each send: the request the steps want is dropped and the steps are
        // stopped instead.
        if (m_stopAsked) {
            m_steps->stop();
            continue;
        }
        const Kx20::StepRequest r = m_steps->request();
        std::optional<CtlLine> open = m_deps.openLine();
        if (open && !SameLine(*open, r.line)) {
            // The owner reopens the port at the module's settings before this returns.
            emit LineWanted(r.line);
            // The owner's reopening may close this window or end the run, so both are checked
            // before going on.
            if (!self || !m_steps)
                return;
            open = m_deps.openLine();
            if (open && SameLine(*open, r.line))
                AppendLog(T::Followed.arg(r.station).arg(LineText(r.line)));
        }
        if (!open || !SameLine(*open, r.line)) {
            // Nothing of this request went out: a clean stop, so that a write not sent is not
            // reported as perhaps written.
            m_lostBeforeSend = true;
            m_steps->stop();
            continue;
        }
        if (m_steps->restarted() && !m_stationFollowed) {
            // Restarted into its new settings: the main window talks to it there from now on.
            m_stationFollowed = true;
            if (m_steps->station() != m_startStation) {
                emit StationWanted(m_steps->station());
                if (!self || !m_steps)
                    return;
            }
        }
        // A request that needs a pause first starts m_pause and leaves. Example: a pauseBefore of
        // 500 ms starts a 500 ms single shot, whose timeout calls Drive, which comes back here
        // with m_paused set and sends.
        if (r.pauseBefore.count() > 0 && !m_paused) {
            m_paused = true;
            m_pause.start(int(r.pauseBefore.count()));
            return;
        }
        m_paused = false;
        // The frame goes without its last two bytes, because the path takes hex text without CRC
        // and adds the CRC itself.
        m_ticket = m_deps.path.Send(Kx20::PendingCode(r.command),
                                    ModFrame::GetHEXString(r.frame.chopped(2)));
        // Send may first hand over bytes already waiting, and their handlers can close this
        // window.
        if (!self)
            return;
        // A ticket of 0 means nothing went out, so the port counts as lost; the loop goes on and
        // lets the steps finish.
        if (m_ticket == 0)
            m_steps->fail(LineFault::PortLost);
    }
}

void ProfileWindow::RequestEnded(quint64 ticket, const QByteArray &reply, ExchangePath::End end)
{
    // Requests sent by others, and any request whose ticket this window is not waiting on, are
    // ignored.
    if (ticket == 0 || ticket != m_ticket || !m_steps)
        return;
    // Cleared before the steps hear the result, so the Drive below may send the next request.
    m_ticket = 0;
    switch (end) {
    case ExchangePath::End::Answered:
        // Two answers to one request: two modules share the station, and neither can be told
        // for the one meant.
        if (m_deps.path.LastAnswerCount() > 1)
            m_steps->fail(LineFault::SeveralModules);
        else
            m_steps->reply(reply);
        break;
    case ExchangePath::End::NoAnswer:
        // Bytes came but held no answer, so the line is garbled rather than the module silent.
        if (m_deps.path.LastReplyGarbled())
            m_steps->fail(LineFault::Garbled);
        else
            m_steps->noAnswer();
        break;
    case ExchangePath::End::Withdrawn:
        // A withdrawal after Stop is the operator's stop; any other (port closed, link gone, a
        // search taking the path) counts as the port lost.
        m_steps->fail(m_stopAsked ? LineFault::Stopped : LineFault::PortLost);
        break;
    }
    QPointer<ProfileWindow> self(this);
    // Writes the steps recorded for this answer are logged and signalled now, during the run;
    // WriteRecorded receivers may close the window.
    ReportWrites(*m_steps);
    if (!self || !m_steps)
        return;
    ShowTable(m_steps.get());
    Drive();
}

void ProfileWindow::ReportWrites(const ProfileSteps &steps)
{
    QPointer<ProfileWindow> self(this);
    const QList<Kx20::WriteRecord> writes = steps.writes();
    // m_writesReported counts the records already reported, so each write is logged and emitted
    // once, although this runs after every answer and again in Finish.
    while (self && m_writesReported < writes.size()) {
        const Kx20::WriteRecord &w = writes.at(m_writesReported++);
        AppendLog(RecordText(w));
        emit WriteRecorded(w);
    }
}

void ProfileWindow::Backup()
{
    // What is written is what the operator confirmed, nothing else: the module may have been
    // changed since the comparison.
    QList<Kx20::ItemValue> planned;
    // The writes the steps now plan, as item and wanted value pairs.
    for (const ItemState *s : m_steps->plan())
        planned.append({ s->item, *s->wanted, false });
    const auto same = [](const Kx20::ItemValue &a, const Kx20::ItemValue &b) {
        return a.item == b.item && a.value == b.value;
    };
    // Equal size, and every planned pair among the confirmed ones, in any order. Example: only
    // station 1→5 was confirmed, but the module now differs in baud too; two planned pairs against
    // one confirmed, so nothing is written and the run stops as changed since the confirmation.
    const bool confirmed
        = planned.size() == m_confirmed.size()
        && std::all_of(planned.cbegin(), planned.cend(), [&](const Kx20::ItemValue &p) {
               return std::any_of(m_confirmed.cbegin(), m_confirmed.cend(),
                                  [&](const Kx20::ItemValue &c) { return same(p, c); });
           });
    if (!confirmed) {
        m_changedSinceConfirm = true;
        m_steps->stop();
        return;
    }
    const qint64 now = m_deps.wallClock();
    // The backup holds the module's values as the steps found them, stamped like a saved profile.
    Kx20::Profile asFound = m_steps->asFound();
    asFound.source.time = NowIso(now);
    asFound.source.program = ProgramName;
    asFound.source.version = QLatin1String(ProgramInfo::Version);
    QString path;
    QString error;
    // Written with the same clock reading as the stamp inside it.
    if (!Kx20::WriteBackup(asFound, m_backupFolder, QDateTime::fromMSecsSinceEpoch(now, Qt::UTC),
                           &path, &error)) {
        m_steps->backupFailed(error);
        return;
    }
    const QString line = T::BackedUpTo.arg(QDir::toNativeSeparators(path));
    m_ui->backup->setText(line);
    AppendLog(line);
    m_steps->backedUp(path);
}

void ProfileWindow::Finish()
{
    // Moved out first so that the window is idle (m_steps null) before anything below shows a box
    // or emits; a handler that starts a new run finds no run in the way.
    std::unique_ptr<ProfileSteps> done = std::move(m_steps);
    m_pause.stop();
    m_ticket = 0;
    const Outcome outcome = done->outcome();
    // Anything the steps recorded as they ended.
    QPointer<ProfileWindow> self(this);
    ReportWrites(*done);
    if (!self)
        return;
    // Only a completed read or compare replaces the module shown and saved; an apply, or a run
    // that failed, keeps the previous one.
    if (m_mode != StepsMode::Apply && outcome == Outcome::Done) {
        m_module = done->asFound();
        m_ui->moduleSource->setText(
            T::ModuleAt.arg(done->station())
                .arg(LineText(done->line()))
                .arg(done->randomId() ? QString::number(*done->randomId()) : QString()));
    }
    const QString status = OutcomeText(*done);
    m_ui->status->setText(status);
    AppendLog(status);
    ShowTable(done.get());
    // The run's mode, station and line are kept so that ApplyProfile can tell whether its
    // comparison still holds.
    m_lastMode = m_mode;
    m_lastStation = done->station();
    m_lastLine = done->line();
    m_last = std::move(done);
    UpdateButtons();

    // The follow-up is taken and cleared first, so a run started from a handler below does not
    // inherit it.
    const After after = std::exchange(m_after, After::Nothing);
    // Two modules at one station also get a box, since the steps cannot tell which one is meant.
    if (outcome == Outcome::LineFailed && m_last->lineFault() == LineFault::SeveralModules) {
        Refuse(T::SeveralAtStation.arg(m_last->station()).arg(LineText(m_last->line())));
        if (!self)
            return;
    }
    emit RunFinished(outcome);
    if (!self)
        return;
    // A compare started by Apply goes on to the confirmation, and then the apply, only if it
    // completed.
    if (after == After::Confirm && outcome == Outcome::Done && Confirm())
        Start(StepsMode::Apply);
}

bool ProfileWindow::Confirm()
{
    // Rebuilt each time, so it holds exactly the differing items the box lists.
    m_confirmed.clear();
    const ProfileSteps &compared = *m_last;
    QStringList lines;
    bool restart = false;
    for (const ItemState &s : compared.items()) {
        if (!s.differs())
            continue;
        m_confirmed.append({ s.item, *s.wanted, false });
        lines << T::ConfirmItem.arg(*s.item->label, ValueText(s.item, s.before),
                                    ValueText(s.item, s.wanted));
        // Any differing item that takes effect at restart adds the note on where the module
        // answers afterwards.
        restart = restart || s.item->atRestart;
    }
    if (m_confirmed.isEmpty()) {
        Refuse(T::NothingToWrite);
        return false;
    }
    // Where the module answers after its restart: the profile's address and line where it
    // holds them, the module's own otherwise.
    quint8 stationAfter = compared.station();
    CtlLine lineAfter = compared.line();
    for (const ItemState &s : compared.items()) {
        if (!s.wanted)
            continue;
        switch (s.item->target) {
        case Kx20::Target::StationAddress:
            stationAfter = quint8(*s.wanted);
            break;
        case Kx20::Target::BaudPosition:
            lineAfter.baud = Kx20::BaudRate(*s.wanted).value_or(lineAfter.baud);
            break;
        case Kx20::Target::ParityPosition:
            lineAfter.parity = *s.wanted;
            break;
        case Kx20::Target::StopBitsPosition:
            // Any stop-bit value other than StopOne counts as two stop bits.
            lineAfter.twoStopBits = *s.wanted != Kx20::StopOne;
            break;
        default:
            break;
        }
    }
    QString text = T::ConfirmHead.arg(compared.station())
                       .arg(LineText(compared.line()))
                       .arg(m_confirmed.size())
        + QLatin1Char('\n') + lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    if (restart)
        text += T::ConfirmRestart.arg(stationAfter).arg(LineText(lineAfter)) + QLatin1Char('\n');
    text += T::ConfirmBackup.arg(QDir::toNativeSeparators(m_backupFolder)) + QLatin1Char('\n')
        + T::ConfirmQuestion;
    QPointer<ProfileWindow> self(this);
    const bool yes = m_deps.messages.Confirm(this, text, T::ConfirmTitle);
    // The question is modal; a window closed meanwhile counts as no.
    return self && yes;
}

// ---- What the window shows ----

void ProfileWindow::ShowProfileSource()
{
    if (!m_profile) {
        m_ui->profileSource->setText(T::NoProfile);
        return;
    }
    const Kx20::ProfileSource &s = m_profile->source;
    const QString file = QDir::toNativeSeparators(m_profilePath);
    // A profile file with no source fields is named by its file alone.
    if (!s.randomId && s.time.isEmpty() && s.program.isEmpty()) {
        m_ui->profileSource->setText(T::ProfileFile.arg(file));
        return;
    }
    m_ui->profileSource->setText(
        T::ProfileFrom.arg(file, s.randomId ? QString::number(*s.randomId) : QString(), s.time,
                           QStringList{ s.program, s.version }.join(QLatin1Char(' ')).trimmed()));
}

void ProfileWindow::ShowTable(const ProfileSteps *steps)
{
    const QList<const Kx20::Item *> items = Kx20::ProfileItems();
    // The write, read-back and verified columns are filled only for an apply's steps; otherwise
    // they are set blank.
    const bool applied = steps && m_mode == StepsMode::Apply;
    for (int row = 0; row < items.size(); ++row) {
        const Kx20::Item *item = items.at(row);
        ItemState s;
        s.item = item;
        if (steps) {
            // An item the steps hold no state for keeps only its label, so its value cells stay
            // blank.
            for (const ItemState &t : steps->items()) {
                if (t.item == item)
                    s = t;
            }
        } else {
            // Without steps, the table compares the module last read with the profile loaded;
            // either may be missing.
            if (m_module)
                s.before = m_module->value(item);
            if (m_profile)
                s.wanted = m_profile->value(item);
        }
        // An item is compared only where both sides have a value; an item missing on either side
        // gets no mark.
        const bool compared = s.wanted && s.before;
        QString cells[Columns];
        cells[ItemColumn] = *item->label;
        cells[ModuleColumn] = ValueText(item, s.before);
        cells[ProfileColumn] = ValueText(item, s.wanted);
        cells[ComparedColumn] = compared ? (s.differs() ? T::Differs : T::Same) : QString();
        if (applied) {
            cells[WriteColumn] = WriteText(s);
            cells[ReadBackColumn] = ValueText(item, s.after);
            // The verified column is filled only once the steps have ended, so a read-back not yet
            // made is not shown as unknown during the run.
            if (steps->outcome() != Outcome::Running)
                cells[VerifiedColumn] = !s.after ? T::Unknown
                    : s.verified()               ? T::Verified
                                                 : T::NotVerified;
        }
        const bool marked = compared && s.differs();
        for (int col = 0; col < Columns; ++col) {
            QTableWidgetItem *cell = m_ui->items->item(row, col);
            cell->setText(cells[col]);
            // Unmarked rows get the default brush back, which clears a mark left by an earlier
            // run.
            cell->setBackground(marked ? QBrush(DiffersColour) : QBrush());
        }
    }
}

QString ProfileWindow::WrittenText(const ProfileSteps &steps) const
{
    QStringList writes;
    for (const Kx20::WriteRecord &w : steps.writes())
        writes << RecordText(w);
    return writes.isEmpty() ? T::NothingWritten
                            : T::WrittenList.arg(writes.join(QStringLiteral("; ")));
}

QString ProfileWindow::OutcomeText(const ProfileSteps &steps) const
{
    QStringList parts;
    switch (steps.outcome()) {
    case Outcome::Running:
        break;
    case Outcome::Done:
        if (m_mode == StepsMode::Read) {
            parts << T::ReadDone;
        } else if (m_mode == StepsMode::Compare) {
            parts << (steps.differences() == 0 ? T::CompareSame
                                               : T::CompareDiffers.arg(steps.differences()));
        } else {
            // An apply that ended Done reports how many items were written.
            const auto written
                = std::count_if(steps.items().cbegin(), steps.items().cend(),
                                [](const ItemState &s) { return s.write == WriteResult::Written; });
            parts << T::ApplyDone.arg(written);
        }
        break;
    case Outcome::NotVerified: {
        QStringList items;
        for (const ItemState &s : steps.items()) {
            if (!s.verified())
                items << *s.item->label;
        }
        parts << T::ApplyNotVerified.arg(items.join(QStringLiteral(", ")));
        break;
    }
    case Outcome::AddressTaken:
        parts << T::AddressTaken.arg(steps.stationAfter()).arg(LineText(steps.lineAfter()));
        break;
    case Outcome::BackupFailed:
        parts << steps.backupError();
        break;
    case Outcome::NotFound:
        parts << T::NotFound.arg(steps.station()).arg(LineText(steps.line()));
        break;
    case Outcome::OtherModule:
        parts << T::OtherModule.arg(steps.station())
                     .arg(steps.randomIdAfter() ? QString::number(*steps.randomIdAfter())
                                                : QString())
                     .arg(steps.randomId() ? QString::number(*steps.randomId()) : QString());
        break;
    case Outcome::NoAnswer:
        parts << T::NoAnswer.arg(steps.station()).arg(LineText(steps.line()));
        break;
    case Outcome::LineFailed:
        switch (steps.lineFault()) {
        case LineFault::Exception:
            parts << T::ReadRefused.arg(ModFrame::HexByte(steps.exceptionCode()));
            break;
        case LineFault::SeveralModules:
            parts << T::SeveralAtStation.arg(steps.station()).arg(LineText(steps.line()));
            break;
        case LineFault::Garbled:
            parts << T::Garbled;
            break;
        case LineFault::Stopped:
            parts << T::Stopped;
            break;
        case LineFault::PortLost:
            parts << T::PortLost;
            break;
        }
        break;
    case Outcome::Stopped:
        // A change since the confirmation is named before a port lost before sending, and either
        // one before a plain stop.
        parts << (m_changedSinceConfirm  ? T::ChangedSinceConfirm
                      : m_lostBeforeSend ? T::PortLost
                                         : T::Stopped);
        break;
    }
    if (m_mode == StepsMode::Apply && steps.outcome() != Outcome::Done) {
        // Exactly what was sent, and what the module holds where that is known.
        parts << WrittenText(steps);
        if (steps.outcome() == Outcome::NotVerified) {
            QStringList now;
            for (const ItemState &s : steps.items()) {
                if (s.after)
                    now << T::ItemValue.arg(*s.item->label, ValueText(s.item, s.after));
            }
            if (!now.isEmpty())
                parts << T::HoldsNow.arg(now.join(QStringLiteral(", ")));
        }
        // Where a backup was made, its path is added to the outcome.
        if (!steps.backupPath().isEmpty())
            parts << T::BackedUpTo.arg(QDir::toNativeSeparators(steps.backupPath()));
    }
    return parts.join(QLatin1Char(' '));
}
