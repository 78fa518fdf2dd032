// The profile window "配置": a module's settings read into a table, saved as a profile file, a
// profile loaded and compared with the module (the differences marked), and the differences
// written after a confirmation that lists them, each item read back and checked. The work is
// Kx20::ProfileSteps', the same steps kx20ctl drives; this window drives them through the main
// window's request path, one request at a time, so the monitor shows every frame and every other
// sender takes its turn.
//
// When an apply moves the module (another station address or line settings, in force after its
// restart), the window asks its owner by signal to follow it (LineWanted, StationWanted): the
// main window's connection group picks the settings and reopens the port, its station field takes
// the new address. Each write sent is reported by WriteRecorded, for a journal.
#pragma once

#include "ExchangePath.h"
#include "LineTiming.h"
#include "Profile.h"
#include "ProfileSteps.h"

#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class MessageSink;

namespace Ui {
class ProfileWindow;
}

// What the window needs of the main window; tests pass the same from their harness.
struct ProfileWindowDeps
{
    ExchangePath &path;
    MessageSink &messages;
    // Wall time, ms since the epoch: when a profile was saved and a backup made.
    std::function<qint64()> wallClock;
    std::function<std::optional<CtlLine>()> openLine;
    std::function<bool()> searchRunning;
    // The station address field as its last edit left it (see CommittedText).
    std::function<QString()> stationText;
    // The restart key the module is restarted with (the main window's).
    std::function<Kx20::CommandKeys()> keys;
};

class ProfileWindow : public QWidget
{
    Q_OBJECT
public:
    // The table's columns; one row per item a profile may hold (Kx20::ProfileItems).
    enum Column {
        ItemColumn,
        ModuleColumn,
        ProfileColumn,
        ComparedColumn,
        WriteColumn,
        ReadBackColumn,
        VerifiedColumn,
        Columns
    };

    explicit ProfileWindow(ProfileWindowDeps deps, QWidget *parent = nullptr);
    ~ProfileWindow() override;

    // Where the settings as found are kept before an apply writes; Kx20::BackupFolder() unless
    // set.
    void SetBackupFolder(const QString &folder) { m_backupFolder = folder; }
    QString BackupFolder() const { return m_backupFolder; }

    // Holds the line quiet before a request that asks for it (the looks for a restarted module).
    QTimer &PauseTimer() { return m_pause; }
    // A read, comparison or apply is under way.
    bool Running() const { return m_steps != nullptr; }
    // The steps of the last run, once it has finished; null before the first.
    const Kx20::ProfileSteps *LastRun() const { return m_last.get(); }
    // The profile loaded, if any.
    const std::optional<Kx20::Profile> &LoadedProfile() const { return m_profile; }

    // The table's row of an item, -1 for none; a cell's text.
    int RowOf(const Kx20::Item *item) const;
    QString CellText(int row, int column) const;
    // The line saying how the last run ended; the window's log, one line per entry; where the
    // last backup went.
    QString StatusText() const;
    QString LogText() const;
    QString BackupText() const;

public slots:
    // "读取模块": every setting of the module at the station in "地址"; compared with the profile
    // when one is loaded.
    void ReadModule();
    // "保存为配置文件…": the settings read last into a file the operator names.
    void SaveProfile();
    // "载入配置文件…": a file the operator names; refused with its reason, or shown and compared
    // with the module when the port is open.
    void LoadProfile();
    // "写入差异…": the differences, after the operator confirmed them.
    void ApplyProfile();
    // "停止": ends the run after the request out.
    void Stop();

signals:
    // The module answers at other line settings from the next request on: the port is to be
    // reopened at them. Handled at once (a direct connection): the window sends as soon as it
    // returns.
    void LineWanted(const CtlLine &line);
    // The module answers at another station address from now on (after its restart).
    void StationWanted(quint8 station);
    // A write was sent and its outcome is known (Kx20::ProfileSteps::writes()).
    void WriteRecorded(const Kx20::WriteRecord &record);
    // A run ended.
    void RunFinished(Kx20::Outcome outcome);

protected:
    // Closing the window ends a run after the request out: nothing is sent out of the operator's
    // sight.
    void closeEvent(QCloseEvent *event) override;

private:
    enum class After { Nothing, Confirm };

    // Starts the steps at the station and line of the main window; false (and a box) when there
    // is no port, no station or a search runs.
    bool Start(Kx20::StepsMode mode, After after = After::Nothing);
    // Sends the next request, keeps the backup, or ends: until a request is out or a pause runs.
    void Drive();
    void RequestEnded(quint64 ticket, const QByteArray &reply, ExchangePath::End end);
    void Backup();
    void Finish();
    // The writes the steps recorded since the last report.
    void ReportWrites(const Kx20::ProfileSteps &steps);
    // The differences of the last comparison at this station and line, confirmed; false when
    // the operator said no or there is nothing to write.
    bool Confirm();
    void ShowTable(const Kx20::ProfileSteps *steps);
    void ShowProfileSource();
    void UpdateButtons();
    void AppendLog(const QString &line);
    QString OutcomeText(const Kx20::ProfileSteps &steps) const;
    QString WrittenText(const Kx20::ProfileSteps &steps) const;
    void Refuse(const QString &text);

    Ui::ProfileWindow *m_ui;
    ProfileWindowDeps m_deps;
    QString m_backupFolder;
    QString m_folder;
    QTimer m_pause;

    std::unique_ptr<Kx20::ProfileSteps> m_steps; // the run under way
    std::unique_ptr<Kx20::ProfileSteps> m_last; // the last run, finished
    std::optional<Kx20::Profile> m_profile;
    QString m_profilePath;
    After m_after = After::Nothing;
    Kx20::StepsMode m_mode = Kx20::StepsMode::Read; // of the run under way, or the last
    // The last finished run's mode, and the station and line it ended at.
    Kx20::StepsMode m_lastMode = Kx20::StepsMode::Read;
    quint8 m_lastStation = 0;
    CtlLine m_lastLine;
    // The module changed between the confirmation and the apply's own reading of it.
    bool m_changedSinceConfirm = false;
    quint64 m_ticket = 0; // the request out
    bool m_paused = false; // the pause before the request due has run
    bool m_stopAsked = false;
    // The port was not open at the request's settings: the run stopped before sending it.
    bool m_lostBeforeSend = false;
    int m_writesReported = 0;
    // The station field the run began at and whether it was told to follow the module.
    quint8 m_startStation = 0;
    bool m_stationFollowed = false;
    // What the operator confirmed: the items and values to write, at that station and line.
    QList<Kx20::ItemValue> m_confirmed;
    // The module's settings as last read (for saving) and where.
    std::optional<Kx20::Profile> m_module;
};
