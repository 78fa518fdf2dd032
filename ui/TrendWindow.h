// The trend window "趋势": continuous reading of both channels through the main window's request
// path, the chart and the statistics of the span shown, CSV and PNG, and the calibration panel.
// One per main window, non-modal.
#pragma once

#include "LineTiming.h"
#include "ModuleStates.h"
#include "TrendHistory.h"
#include "TrendPoller.h"

#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class CalibrationPanel;
class SettingsStore;
class ExchangePath;
class MessageSink;
class TickCounter;
class TrendChart;

namespace ReadingCsv {
class Appender;
}

namespace Ui {
class TrendWindow;
}

// What the window needs of the main window; tests pass the same from their harness.
struct TrendWindowDeps
{
    ExchangePath &path;
    const TickCounter &clock;
    MessageSink &messages;
    // Wall time, ms since the epoch: the time of each reading and the chart's right edge.
    std::function<qint64()> wallClock;
    std::function<std::optional<CtlLine>()> openLine;
    std::function<bool()> searchRunning;
    // The station address field as its last edit left it (see CommittedText).
    std::function<QString()> stationText;
    // Where the calibration's record fields are remembered; none: not remembered.
    const SettingsStore *settings = nullptr;
};

class TrendWindow : public QWidget
{
    Q_OBJECT
public:
    // The spans the chart offers, in the order of the list; 10 minutes is chosen at first.
    static const std::chrono::milliseconds Spans[4];

    explicit TrendWindow(TrendWindowDeps deps, QWidget *parent = nullptr);
    ~TrendWindow() override;

    TrendPoller &Poller() { return *m_poller; }
    const TrendHistory &History() const { return m_history; }
    TrendChart &Chart() const;
    CalibrationPanel &Calibration() const { return *m_calibration; }
    // The window's own log, one line per entry.
    QString LogText() const;
    // The statistics table's cell for a channel (0, 1) and a column (see the column texts).
    QString StatText(int channel, int column) const;
    // The line above the table naming the station whose readings it counts.
    QString StatsStationText() const;

    // Columns of the statistics table.
    enum StatColumn { Last, Min, Max, Mean, Stddev, Readings, Failures, StatColumns };

public slots:
    // "开始"/"停止".
    void StartOrStopReading();
    void SaveReadingsCsv();
    void SaveChartPng();
    // "连续写入CSV" ticked or unticked.
    void SetContinuousCsv(bool on);
    void ChooseContinuousCsvFile();
    void SetShowInMonitor(bool show);
    // "断开后自动恢复" ticked or unticked.
    void SetRideThrough(bool on);
    void SelectSpan(int index);
    // The port was opened or closed: the minimum interval shown follows the line.
    void LineChanged();
    // A line in the window's log.
    void AppendLog(const QString &line);
    // The station field's edit was finished with another text: the calibration pinned to the
    // station before lets its proposal go. The reading takes the new station at its next poll.
    void StationChanged();

signals:
    // The reading rides through a lost port and asks for it to be opened again as it was, the
    // way "打开" opens it. The receiver opens it before it returns, or leaves it closed.
    void ReopenRequested();

protected:
    // Closing the window ends the reading: nothing polls the module out of the operator's sight.
    void closeEvent(QCloseEvent *event) override;

private:
    void AddSample(const TrendSample &s);
    // The reading paused for a station field holding no station, and went on: a line each.
    void PollerStateChanged(TrendPoller::State state);
    void ReadingStopped(TrendPoller::StopReason reason, const QString &line);
    void UpdateStartButton();
    void RefreshStats();
    // Opens the continuous CSV at the path; false (and a line) when it cannot be written.
    bool OpenContinuousCsv(const QString &path);
    QString AskFile(const QString &title);

    Ui::TrendWindow *m_ui;
    TrendWindowDeps m_deps;
    TrendHistory m_history;
    // What was sent to each station through the path, whoever sent it: the state a reading is
    // stamped with, and the calibration's measure of readings since a write.
    ModuleStates m_states;
    TrendPoller *m_poller;
    CalibrationPanel *m_calibration;
    std::unique_ptr<ReadingCsv::Appender> m_appender;
    QString m_folder;
    bool m_stationPaused = false;
};
