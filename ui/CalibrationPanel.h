// The trend window's offset calibration: the operator names a channel, the reference temperature
// and how many of the last readings to take; "计算" reads the channel's offset from the module and
// proposes a new one, "写入" writes that proposal, reads it back and then shows the readings that
// follow against the reference. Requests go out through the trend window's poller, one at a time;
// nothing is sent on an input that is refused.
//
// The calibration ends in a record (CalibrationRecord): the panel shows the channel's figures as
// found and, after a write, as left, each judged against the tolerance, and "保存记录" saves the
// certificate, JSON and readings through Certificate into a folder chosen once. The reference
// instrument and the technician are remembered in the settings under CalibrationRecord::Keys.
#pragma once

#include "Calibration.h"
#include "CalibrationRecord.h"
#include "Kx20Protocol.h"
#include "ModuleStates.h"

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <variant>

namespace Ui {
class CalibrationPanel;
}

class SettingsStore;

class CalibrationPanel : public QWidget
{
    Q_OBJECT
public:
    // What the record needs from outside; each has a default for the program, tests answer them.
    struct RecordDeps
    {
        // Where the record's fields and folder are remembered; none: nothing remembered.
        const SettingsStore *settings = nullptr;
        // Asks for a folder starting at the one given; empty when the choice was cancelled.
        std::function<QString(const QString &)> chooseFolder;
        // The certificate counter file (DataPlaces::DataFile(CalibrationRecord::CounterFile)).
        QString counterPath;
        // Wall time, ms since the epoch: the record's time and the due date's check.
        std::function<qint64()> wallClock;
        QString version; // the program's, for the record
    };

    // What the panel waits for.
    enum class Stage {
        Idle,
        ReadingOffset, // the current offset, for a proposal
        Writing, // the proposal
        ReadingBack, // the offset just written
        Identifying, // the module's random number and sensor type, for the record
    };

    // history: the trend window's readings; states: what the window has sent to each station;
    // stationText: the station the reading polls (the main window's Slaveaddr as last settled).
    // A calculation is pinned to the station of its "计算": its readings, its write and its read
    // back are that station's whatever the field holds meanwhile.
    CalibrationPanel(const TrendHistory &history, const ModuleStates &states,
                     std::function<QString()> stationText, QWidget *parent = nullptr);
    ~CalibrationPanel() override;

    // Fills what RecordDeps leaves empty with the program's defaults and loads the remembered
    // fields. Without a call the panel keeps nothing between runs and uses the defaults.
    void SetRecordDeps(RecordDeps deps);
    // The record "保存记录" would save now (the certificate number not yet taken), or the reason
    // it cannot be made.
    std::variant<CalibrationRecord::Record, QString> CurrentRecord() const;
    // The files of the last record saved.
    const std::optional<QString> &lastSavedPdf() const { return m_lastPdf; }

    // What the operator is told of a refusal, with the numbers it carries and the ranges it names.
    static QString RefusalText(const Calibration::Refusal &refusal);

    Stage stage() const { return m_stage; }
    // The proposal "写入" would write; empty once an input changed or a new calculation began.
    const std::optional<Calibration::Proposal> &proposal() const { return m_proposal; }

signals:
    void CommandRequested(int pendingCmd, const QString &text); // to TrendPoller::RunCommand
    void MonitorLine(const QString &line); // a line for the trend window's own log

public slots:
    void CommandEnded(int pendingCmd, const QByteArray &reply); // from TrendPoller::CommandEnded
    void SampleAdded(); // after each Sampled: refresh "next readings vs reference"
    // The station field settled on another text: a proposal for the station before is withdrawn.
    void StationChanged();

private:
    void Calculate();
    void SaveRecord();
    // A verification point at the reference typed now: the last N good readings of the
    // calculated station under its offset now.
    void AddPoint();
    // The record once the module is identified: numbered and written.
    void WriteRecord();
    // Sends the identification's next request; false when none is left.
    bool SendIdentify();
    void IdentifyEnded(const QByteArray &reply);
    void ChooseFolder();
    // The tolerance, due date and ambient as typed; the first refusal as its text.
    std::optional<QString> RecordInputRefusal() const;
    void ShowFigures();
    void ShowDueWarning();
    void Remember() const;
    QVector<TrendSample> SeriesReadings(const TrendSeries &series) const;
    void Write();
    // A channel, reference or N edited: the proposal shown no longer answers them.
    void InputsChanged();

    void OffsetRead(const QByteArray &reply);
    void WriteEnded(const QByteArray &reply);
    void ReadBackEnded(const QByteArray &reply);

    // The text of cmd at the pinned station; refused (shown, nothing to send) when the value is
    // no input a command can be built from.
    std::optional<QString> Build(Kx20::Command cmd, const QString &offsetText = QString());
    // Asks the poller to send it, waiting in stage for its end.
    void Send(Stage stage, Kx20::Command cmd, const QString &text);
    // The offset a reply to a read of the calibrated channel carries; empty for an exception or
    // a frame without it (the reason then in *why).
    std::optional<qint16> OffsetOf(const QByteArray &reply, QString *why) const;

    // The outcome in the panel's status line and the trend window's log.
    void Report(const QString &line);
    void Refuse(const QString &reason);
    void ShowAfterWrite();
    void UpdateButtons();
    Kx20::Command ReadCommand() const;
    Kx20::Command WriteCommand() const;

    Ui::CalibrationPanel *m_ui;
    const TrendHistory &m_history;
    const ModuleStates &m_states;
    std::function<QString()> m_stationText;

    Stage m_stage = Stage::Idle;
    // What the calculation under way or shown was asked with.
    int m_channel = 0;
    double m_reference = 0;
    int m_readings = 0;
    // The station of the calculation (pinned), and the readings it took: that station's under
    // the module's state when the offset was read.
    std::optional<quint8> m_station;
    TrendSeries m_series;
    // An input changed while the offset was being read: its reply gives no proposal.
    bool m_stale = false;
    std::optional<Calibration::Proposal> m_proposal;
    // The offset sent by the last write, in tenths, and the readings taken under it.
    qint16 m_written = 0;
    TrendSeries m_afterWrite;
    // Samples added since the last write was accepted; empty before one.
    std::optional<int> m_samplesSinceWrite;

    RecordDeps m_deps;
    QString m_folder;
    // The calibration point: the readings as found, the offset read before and read back after.
    std::optional<CalibrationRecord::Point> m_point;
    qint16 m_offsetBefore = 0;
    std::optional<qint16> m_offsetAfter;
    QVector<CalibrationRecord::Point> m_verifications;
    std::optional<QString> m_lastPdf;
    // The module's identity for the record, read at the first "保存记录" of a calculation by the
    // record's own steps (only its first two requests: the random number, the sensor type).
    std::optional<CalibrationRecord::CalibrationRun> m_identify;
    Kx20::Command m_identifyCommand = Kx20::Command::ReadRandomId;
    int m_identifyReplies = 0;
    bool m_identified = false;
    quint16 m_randomId = 0;
    int m_sensorPosition = -1;
};
