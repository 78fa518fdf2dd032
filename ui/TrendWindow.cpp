/*
 * Runs the trend window: it builds the controls, owns the sample history, the module-state
 * tracker, the poller and the calibration panel, and wires them together. Each request the shared
 * path sends updates the tracker, which the poller reads to stamp every poll. Each sample the
 * poller emits goes first to AddSample, which appends it to the history, writes it to the
 * continuous CSV if one is open and refreshes the chart and statistics, and only then to the
 * calibration panel. The calibration's commands go out through the poller between polls.
 * Whole-file saves of CSV and PNG are built in memory and written in one step.
 */
#include "TrendWindow.h"
#include "ui_TrendWindow.h"

#include "CalibrationPanel.h"
#include "DataPlaces.h"
#include "ExchangePath.h"
#include "FilePaths.h"
#include "Kx20Protocol.h"
#include "MessageSink.h"
#include "ReadingCsv.h"
#include "TrendChart.h"
#include "TrendStats.h"
#include "TrendTexts.h"

#include <QBuffer>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QImageWriter>
#include <QSignalBlocker>
#include <QTableWidgetItem>

namespace {
using std::chrono::milliseconds;

// Builds one CSV row for a sample: a channel gets its tenths only when the sample's good() says
// so, and the row's status comes from ReadingStatus.
QString RowOf(const TrendSample &s)
{
    const auto value = [&s](int ch) {
        return s.good(ch) ? std::optional<qint16>(s.tenths[ch]) : std::nullopt;
    };
    // The wall time as it stood when the reading was taken; the rows keep the order of taking.
    return ReadingCsv::StationRow(QDateTime::fromMSecsSinceEpoch(s.wallMsecs), s.station, value(0),
                                  value(1), ReadingStatus(s));
}

// The readings of the window may come from several stations: every file names the station.
QString CsvHeader()
{
    // Both the one-shot save and the continuous appender take their header from here, so the two
    // files have the same columns.
    return ReadingCsv::StationsHeader();
}

// Gives an empty cell when there is no figure; for example, 23.46 with one decimal shows as
// "23.5".
QString Degrees(const std::optional<double> &v, int decimals = 1)
{
    return v ? QString::number(*v, 'f', decimals) : QString();
}

// "最新": the newest sample of the channel as it is, a fault or a missing answer included.
QString Newest(const ChannelStats &st)
{
    switch (st.newest) {
    case ChannelStats::Newest::Reading:
        return Degrees(st.last);
    case ChannelStats::Newest::SensorFault:
        return TrendTexts::StatLastSensorFault;
    case ChannelStats::Newest::NoAnswer:
        return TrendTexts::StatLastNoAnswer;
    case ChannelStats::Newest::PortLost:
        return TrendTexts::StatLastPortLost;
    // A channel with no sample in the span gets an empty "最新" cell.
    case ChannelStats::Newest::None:
        break;
    }
    return QString();
}
} // namespace

// The order must match the combo's items added in the constructor, because SelectSpan indexes this
// array with the combo index.
const milliseconds TrendWindow::Spans[4] = { std::chrono::minutes(1), std::chrono::minutes(10),
                                             std::chrono::hours(1), std::chrono::hours(24) };

TrendWindow::TrendWindow(TrendWindowDeps deps, QWidget *parent)
    : QWidget(parent, Qt::Window), m_ui(new Ui::TrendWindow), m_deps(std::move(deps))
{
    m_ui->setupUi(this);
    setWindowTitle(TrendTexts::Title);

    m_ui->startStop->setText(TrendTexts::Start);
    m_ui->intervalLabel->setText(TrendTexts::IntervalLabel);
    // With the 1000 ms default this shows "1", the text ParseInterval reads back as seconds.
    m_ui->interval->setText(QString::number(TrendPoller::DefaultInterval.count() / 1000));
    m_ui->spanLabel->setText(TrendTexts::SpanLabel);
    m_ui->span->addItems({ TrendTexts::Span1Min, TrendTexts::Span10Min, TrendTexts::Span1Hour,
                           TrendTexts::Span24Hours });
    // Index 1 is 10 minutes, the same span the chart is given below from Spans[1].
    m_ui->span->setCurrentIndex(1);
    m_ui->showInMonitor->setText(TrendTexts::ShowInMonitor);
    // These are set before the toggled signals are connected, so the poller gets no call here; its
    // own defaults are also on.
    m_ui->showInMonitor->setChecked(true);
    m_ui->rideThrough->setText(TrendTexts::RideThrough);
    m_ui->rideThrough->setToolTip(TrendTexts::RideThroughTip);
    m_ui->rideThrough->setChecked(true);
    m_ui->saveCsv->setText(TrendTexts::SaveCsv);
    m_ui->savePng->setText(TrendTexts::SavePng);
    m_ui->appendCsv->setText(TrendTexts::AppendCsv);
    m_ui->chooseAppendFile->setText(TrendTexts::ChooseFile);
    m_ui->calibrationGroup->setTitle(TrendTexts::CalibrationGroup);

    QTableWidget *stats = m_ui->stats;
    // There is one row per channel, and every cell is created once here, so StatText and
    // RefreshStats can call item() without checking for null.
    stats->setRowCount(2);
    stats->setColumnCount(StatColumns);
    stats->setVerticalHeaderLabels({ TrendTexts::Channel1, TrendTexts::Channel2 });
    stats->setHorizontalHeaderLabels(
        { TrendTexts::StatLast, TrendTexts::StatMin, TrendTexts::StatMax, TrendTexts::StatMean,
          TrendTexts::StatStddev, TrendTexts::StatReadings, TrendTexts::StatFailures });
    stats->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < StatColumns; ++col)
            stats->setItem(row, col, new QTableWidgetItem);
    }

    // The chart reads the history through this pointer, so it sees each sample once AddSample has
    // appended it.
    m_ui->chart->setHistory(&m_history);
    m_ui->chart->setSpan(Spans[1]);
    // The folder the save dialogs start in; AskFile moves it to the folder of each file the
    // operator chooses.
    m_folder = DataPlaces::StartFolder();

    // Every request through the path, a button's as well as the window's own: a write moves
    // the state of the station it reached before any reading after it is stamped.
    connect(&m_deps.path, &ExchangePath::RequestSent, this,
            [this] { m_states.Sent(m_deps.path.LastRequest()); });
    // A newly opened line resets the tracked module states.
    connect(&m_deps.path, &ExchangePath::LineChanged, this, [this] { m_states.LineOpened(); });
    // The last dependency reads the tracker at the moment a poll goes out, so the sample carries
    // the station's state as it was then.
    m_poller = new TrendPoller(TrendPoller::Deps{ m_deps.path, m_deps.clock, m_deps.wallClock,
                                                  m_deps.openLine, m_deps.searchRunning,
                                                  m_deps.stationText,
                                                  [this](quint8 station) {
                                                      return m_states.of(station);
                                                  } },
                               this);
    // Qt calls slots in the order they were connected, so this connection must stay ahead of the
    // calibration's SampleAdded below.
    connect(m_poller, &TrendPoller::Sampled, this, &TrendWindow::AddSample);
    connect(m_poller, &TrendPoller::Stopped, this, &TrendWindow::ReadingStopped);
    // The calibration's commands go through the poller, which sends them between polls; it sees
    // each reading after the history holds it.
    m_calibration
        = new CalibrationPanel(m_history, m_states, m_deps.stationText, m_ui->calibrationGroup);
    m_ui->calibrationLayout->addWidget(m_calibration);
    connect(m_calibration, &CalibrationPanel::CommandRequested, m_poller, &TrendPoller::RunCommand);
    connect(m_poller, &TrendPoller::CommandEnded, m_calibration, &CalibrationPanel::CommandEnded);
    connect(m_poller, &TrendPoller::Sampled, m_calibration, &CalibrationPanel::SampleAdded);
    connect(m_calibration, &CalibrationPanel::MonitorLine, this, &TrendWindow::AppendLog);
    {
        // The record's settings and clock come from the window's own dependencies, so the
        // calibration record uses the same wall clock as the samples.
        CalibrationPanel::RecordDeps record;
        record.settings = m_deps.settings;
        record.wallClock = m_deps.wallClock;
        m_calibration->SetRecordDeps(std::move(record));
    }
    connect(m_poller, &TrendPoller::StateChanged, this, &TrendWindow::PollerStateChanged);
    connect(m_poller, &TrendPoller::PortGone, this,
            [this] { AppendLog(TrendTexts::PortLostRiding); });
    // The gap is shown in seconds with one decimal, so 4300 ms gives "4.3". LineChanged then shows
    // the reopened line's minimum interval.
    connect(m_poller, &TrendPoller::PortBack, this, [this](qint64 gapMs, int intervals) {
        AppendLog(TrendTexts::PortRecovered.arg(QString::number(double(gapMs) / 1000.0, 'f', 1))
                      .arg(intervals));
        LineChanged();
    });
    connect(m_poller, &TrendPoller::ReopenRequested, this, &TrendWindow::ReopenRequested);

    connect(m_ui->startStop, &QPushButton::clicked, this, &TrendWindow::StartOrStopReading);
    connect(m_ui->saveCsv, &QPushButton::clicked, this, &TrendWindow::SaveReadingsCsv);
    connect(m_ui->savePng, &QPushButton::clicked, this, &TrendWindow::SaveChartPng);
    connect(m_ui->appendCsv, &QCheckBox::toggled, this, &TrendWindow::SetContinuousCsv);
    connect(m_ui->chooseAppendFile, &QPushButton::clicked, this,
            &TrendWindow::ChooseContinuousCsvFile);
    connect(m_ui->showInMonitor, &QCheckBox::toggled, this, &TrendWindow::SetShowInMonitor);
    connect(m_ui->rideThrough, &QCheckBox::toggled, this, &TrendWindow::SetRideThrough);
    connect(m_ui->span, &QComboBox::currentIndexChanged, this, &TrendWindow::SelectSpan);

    // Fills in the minimum hint for whatever line is open now, and gives the statistics their
    // empty start state.
    LineChanged();
    RefreshStats();
}

TrendWindow::~TrendWindow()
{
    // The poller goes before the layout; its signals reach the widgets.
    delete m_poller;
    // Deleting the poller explicitly also takes it out of the window's children, so QObject's
    // teardown does not reach it again.
    m_poller = nullptr;
    delete m_ui;
}

void TrendWindow::closeEvent(QCloseEvent *event)
{
    // Only a running reading is stopped; Stop leads to ReadingStopped, which logs why the reading
    // ended and resets the button.
    if (m_poller->running())
        m_poller->Stop();
    QWidget::closeEvent(event);
}

TrendChart &TrendWindow::Chart() const
{
    return *m_ui->chart;
}

QString TrendWindow::LogText() const
{
    return m_ui->log->toPlainText();
}

QString TrendWindow::StatText(int channel, int column) const
{
    return m_ui->stats->item(channel, column)->text();
}

QString TrendWindow::StatsStationText() const
{
    return m_ui->statsStation->text();
}

void TrendWindow::AppendLog(const QString &line)
{
    // The stamp comes from the injected wall clock, so tests that move the clock get predictable
    // log lines.
    const QString stamp
        = QDateTime::fromMSecsSinceEpoch(m_deps.wallClock()).toString(QStringLiteral("HH:mm:ss"));
    m_ui->log->appendPlainText(stamp + QLatin1Char(' ') + line);
}

void TrendWindow::StartOrStopReading()
{
    if (m_poller->running()) {
        m_poller->Stop();
        return;
    }
    // Refreshes the hint so it shows the same minimum the interval is checked against.
    LineChanged();
    const std::optional<CtlLine> line = m_deps.openLine();
    // With no open port there is no line minimum, so only the 0.5 to 60 s range is checked here;
    // Start then refuses because no port is open.
    const auto minimum = line ? std::optional(TrendPoller::MinimumInterval(*line)) : std::nullopt;
    const auto parsed = TrendPoller::ParseInterval(m_ui->interval->text(), minimum);
    std::optional<QString> refusal;
    // A parse refusal means Start is never called, so nothing goes out on the line.
    if (const auto *reason = std::get_if<QString>(&parsed))
        refusal = *reason;
    else
        refusal = m_poller->Start(std::get<milliseconds>(parsed));
    if (refusal) {
        m_deps.messages.show(this, *refusal, MessageBox::Icon::Information, TrendTexts::Title);
        return;
    }
    // The interval is shown in seconds, so 2500 ms logs as 2.5.
    AppendLog(TrendTexts::Started.arg(double(m_poller->interval().count()) / 1000.0));
    UpdateStartButton();
}

void TrendWindow::PollerStateChanged(TrendPoller::State state)
{
    using State = TrendPoller::State;
    if (state == State::PausedForSearch)
        AppendLog(TrendTexts::PausedForSearch);
    // One line when the reading pauses for the station, one when a poll goes out again.
    if (state == State::PausedForStation && !m_stationPaused) {
        m_stationPaused = true;
        AppendLog(TrendTexts::PausedBadStation.arg(m_deps.stationText()));
    } else if (state == State::Requesting && m_stationPaused) {
        m_stationPaused = false;
        const std::optional<quint8> station = Kx20::ParseStationAddress(m_deps.stationText());
        // The station is parsed again from the field as it stands at resume; if parsing fails, 0
        // is shown.
        AppendLog(TrendTexts::ResumedStation.arg(station.value_or(0)));
    }
}

void TrendWindow::StationChanged()
{
    m_calibration->StationChanged();
}

void TrendWindow::ReadingStopped(TrendPoller::StopReason, const QString &line)
{
    // Clearing the flag means a pause in the next reading logs its line again.
    m_stationPaused = false;
    AppendLog(line);
    UpdateStartButton();
}

void TrendWindow::UpdateStartButton()
{
    m_ui->startStop->setText(m_poller->running() ? TrendTexts::Stop : TrendTexts::Start);
}

void TrendWindow::LineChanged()
{
    const std::optional<CtlLine> line = m_deps.openLine();
    // For example, a minimum of 1200 ms shows as "最小 1.2 秒"; with no port open the fixed 0.5 s
    // text is shown.
    m_ui->minimumHint->setText(line ? TrendTexts::MinimumHint.arg(
                                   double(TrendPoller::MinimumInterval(*line).count()) / 1000.0)
                                    : TrendTexts::MinimumUnknown);
}

void TrendWindow::AddSample(const TrendSample &s)
{
    m_history.append(s);
    // A failed append drops only the file. The blocker keeps the unchecking from calling
    // SetContinuousCsv, which would otherwise reset the appender or ask for a new file.
    if (m_appender && !m_appender->append(RowOf(s))) {
        // The reading goes on; only the file stops.
        AppendLog(TrendTexts::AppendFailed.arg(QDir::toNativeSeparators(m_ui->appendPath->text()),
                                               m_appender->lost()));
        m_appender.reset();
        const QSignalBlocker quiet(m_ui->appendCsv);
        m_ui->appendCsv->setChecked(false);
    }
    // Stats and chart are refreshed for every sample, including gaps.
    RefreshStats();
}

void TrendWindow::RefreshStats()
{
    // The chart runs on the readings' time line, labelled by the wall clock as it stands now.
    const qint64 now = m_poller->timelineNow();
    m_ui->chart->setEndTime(now);
    // The offset turns timeline times into wall times for the axis labels, so the labels follow
    // the wall clock while the spacing follows the monotonic one.
    m_ui->chart->setWallOffset(m_deps.wallClock() - now);
    // The figures cover only the span the chart shows, so changing the span changes the
    // statistics.
    const auto [from, to] = m_ui->chart->visibleRange();
    // The station read last is the series the figures describe; another station's readings in
    // the span are another module's.
    std::optional<quint8> station;
    // An empty history leaves no station, so the label is blank and StatsOf counts no particular
    // station.
    if (m_history.size() > 0)
        station = m_history.at(m_history.size() - 1).station;
    m_ui->statsStation->setText(station ? TrendTexts::StatsOfStation.arg(*station) : QString());
    for (int ch = 0; ch < 2; ++ch) {
        const ChannelStats st = StatsOf(m_history, ch, from, to, station);
        // The cell order must match the header labels set in the constructor.
        const QString cells[StatColumns] = { Newest(st),
                                             Degrees(st.min),
                                             Degrees(st.max),
                                             Degrees(st.mean, 2),
                                             Degrees(st.stddev, 2),
                                             QString::number(st.readings),
                                             QString::number(st.failures) };
        for (int col = 0; col < StatColumns; ++col)
            m_ui->stats->item(ch, col)->setText(cells[col]);
    }
    m_ui->chart->update();
}

void TrendWindow::SelectSpan(int index)
{
    // Guards against -1, which the combo reports when it has no current item.
    if (index < 0 || index >= int(std::size(Spans)))
        return;
    m_ui->chart->setSpan(Spans[index]);
    RefreshStats();
}

void TrendWindow::SetShowInMonitor(bool show)
{
    m_poller->setShowInMonitor(show);
}

void TrendWindow::SetRideThrough(bool on)
{
    m_poller->setRideThrough(on);
}

QString TrendWindow::AskFile(const QString &title)
{
    const QString path = m_deps.messages.AskSaveFile(this, title, m_folder);
    // An empty path means the dialog was cancelled, so the start folder stays as it was.
    if (!path.isEmpty())
        m_folder = QFileInfo(path).absolutePath();
    return path;
}

void TrendWindow::SaveReadingsCsv()
{
    const QString path = AskFile(TrendTexts::SaveCsvTitle);
    if (path.isEmpty())
        return;
    QString text = CsvHeader() + QLatin1Char('\n');
    for (int i = 0; i < m_history.size(); ++i)
        text += RowOf(m_history.at(i));
    QString why;
    // Text mode: lines end as in the continuous file and kx20ctl's log on this system.
    if (!FilePaths::WriteWhole(path, text.toUtf8(), QIODevice::Text, &why)) {
        AppendLog(TrendTexts::CsvSaveFailed.arg(QDir::toNativeSeparators(path), why));
        return;
    }
    AppendLog(TrendTexts::Saved.arg(QDir::toNativeSeparators(path)));
}

void TrendWindow::SaveChartPng()
{
    const QString path = AskFile(TrendTexts::SavePngTitle);
    if (path.isEmpty())
        return;
    // A chart that has never been shown may have an empty size, so its size hint is used instead.
    const QSize size = m_ui->chart->size().isValid() && !m_ui->chart->size().isEmpty()
        ? m_ui->chart->size()
        : m_ui->chart->sizeHint();
    // Made in memory and written by the file rule: the image's own save would open whatever the
    // name stands for, wait for a FIFO's reader or send the picture down a serial line.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter encoder(&buffer, "PNG");
    const bool encoded = encoder.write(m_ui->chart->render(size));
    // If encoding fails, the check below stops before writing and the encoder's error is logged;
    // otherwise WriteWhole reports its own reason through the same string.
    QString why = encoder.errorString();
    if (!encoded || !FilePaths::WriteWhole(path, png, {}, &why)) {
        AppendLog(TrendTexts::PngSaveFailed.arg(QDir::toNativeSeparators(path), why));
        return;
    }
    AppendLog(TrendTexts::Saved.arg(QDir::toNativeSeparators(path)));
}

void TrendWindow::ChooseContinuousCsvFile()
{
    const QString path = AskFile(TrendTexts::AppendCsvTitle);
    if (path.isEmpty())
        return;
    m_ui->appendPath->setText(path);
    // If continuous writing is already on, it is restarted so the rows go to the newly chosen
    // file.
    if (m_ui->appendCsv->isChecked())
        SetContinuousCsv(true);
}

void TrendWindow::SetContinuousCsv(bool on)
{
    // Any earlier file is let go first, so switching off simply stops the appending.
    m_appender.reset();
    if (!on)
        return;
    QString path = m_ui->appendPath->text();
    // With no file chosen yet, the operator is asked; a cancelled dialog leaves the path empty and
    // the box is unchecked below.
    if (path.isEmpty()) {
        path = AskFile(TrendTexts::AppendCsvTitle);
        m_ui->appendPath->setText(path);
    }
    if (path.isEmpty() || !OpenContinuousCsv(path)) {
        // The blocker stops the unchecking from re-entering this slot.
        const QSignalBlocker quiet(m_ui->appendCsv);
        m_ui->appendCsv->setChecked(false);
    }
}

bool TrendWindow::OpenContinuousCsv(const QString &path)
{
    // The new appender replaces m_appender only after open succeeds; on failure the window keeps
    // no appender, because SetContinuousCsv already reset it.
    auto appender = std::make_unique<ReadingCsv::Appender>(path, CsvHeader());
    if (const std::optional<QString> reason = appender->open()) {
        AppendLog(TrendTexts::AppendFailed.arg(QDir::toNativeSeparators(path), *reason));
        return false;
    }
    m_appender = std::move(appender);
    AppendLog(TrendTexts::AppendStarted.arg(QDir::toNativeSeparators(path)));
    return true;
}
