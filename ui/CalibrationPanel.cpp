/*
 * Calibrates the offset of one channel of the module at the station read now, then records the
 * result as a certificate. Calculate checks the inputs and the trend history, then asks the module
 * for its offset, and Write sends the proposed correction. Each request leaves through
 * CommandRequested, and its answer returns through CommandEnded, which routes it by m_stage to
 * OffsetRead, WriteEnded, ReadBackEnded or IdentifyEnded. Only one request is under way at a time:
 * Send moves m_stage off Idle, CommandEnded brings it back, and the buttons follow it. SaveRecord
 * asks the module who it is once per calculation, then takes a certificate number and saves.
 */
#include "CalibrationPanel.h"
#include "ui_CalibrationPanel.h"

#include "Certificate.h"
#include "CertificateTexts.h"
#include "DataPlaces.h"
#include "Kx20Messages.h"
#include "Kx20Registers.h"
#include "ModFrame.h"
#include "SettingsStore.h"
#include "TrendTexts.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStringList>

#include <cmath>

namespace {

using namespace TrendTexts;

QString DegreesText(double degrees)
{
    // Always two decimals, so 21.456 shows as "21.46".
    return QString::number(degrees, 'f', 2);
}

// A difference with its sign; one that rounds to zero is "+0.00", never "-0.00".
QString SignedDegreesText(double degrees)
{
    // The sign is taken from the rounded value that is shown. For example, -0.004 rounds to -0
    // hundredths, which compares equal to 0, so this gives "+0.00". -0.006 becomes -1 hundredth
    // and gives "-0.01", with no plus sign.
    const double hundredths = std::round(degrees * 100);
    const QString text = DegreesText(hundredths == 0 ? 0.0 : hundredths / 100);
    return hundredths >= 0 ? QLatin1Char('+') + text : text;
}

QString ReferenceText(double degrees)
{
    // The shortest form, so 25 shows as "25" and 0.5 as "0.5", for limits and reference values
    // typed by the user.
    return QString::number(degrees);
}

// What an exception answer says; empty for any other frame.
std::optional<QString> ExceptionText(const QByteArray &reply)
{
    // An exception answer has at least three bytes, with the exception bit set in the second byte.
    // The third byte is the code, which is shown with its meaning.
    if (reply.size() <= 2 || !(static_cast<quint8>(reply.at(1)) & ModFrame::ExceptionBit))
        return std::nullopt;
    const int code = static_cast<quint8>(reply.at(2));
    return CalibrationException.arg(code).arg(
        Kx20Messages::ExceptionMeaning(code, Kx20Messages::Language::Chinese));
}

QString VerdictText(CalibrationRecord::Verdict v)
{
    switch (v) {
    case CalibrationRecord::Verdict::Within:
        return CertificateTexts::Within;
    case CalibrationRecord::Verdict::Outside:
        return CertificateTexts::Outside;
    case CalibrationRecord::Verdict::Incomplete:
        return CertificateTexts::Incomplete;
    }
    // Reached only for a value outside the listed verdicts.
    return QString();
}

QString SettingsKey(const char *key)
{
    // Joins the record's settings section and the key with '/', so every remembered field lives
    // under one QSettings group.
    return QStringLiteral("%1/%2").arg(QLatin1String(CalibrationRecord::Keys::Section),
                                       QLatin1String(key));
}

} // namespace

// Only fills texts and wires the widgets. Nothing is asked of the module until Calculate is
// pressed.
CalibrationPanel::CalibrationPanel(const TrendHistory &history, const ModuleStates &states,
                                   std::function<QString()> stationText, QWidget *parent)
    : QWidget(parent), m_ui(new Ui::CalibrationPanel), m_history(history), m_states(states),
      m_stationText(std::move(stationText))
{
    m_ui->setupUi(this);
    m_ui->channelLabel->setText(CalibrationChannel);
    m_ui->referenceLabel->setText(CalibrationReference);
    m_ui->reference->setToolTip(
        CalibrationReferenceHint.arg(ReferenceText(Calibration::MinReferenceDegrees),
                                     ReferenceText(Calibration::MaxReferenceDegrees)));
    m_ui->readingCountLabel->setText(CalibrationCount);
    m_ui->readingCount->setText(QString::number(Calibration::DefaultReadings));
    m_ui->readingCount->setToolTip(
        CalibrationCountHint.arg(Calibration::MinReadings).arg(Calibration::MaxReadings));
    m_ui->calculate->setText(CalibrationCalculate);
    m_ui->write->setText(CalibrationWrite);
    m_ui->currentOffsetLabel->setText(CalibrationCurrentOffset);
    m_ui->measuredMeanLabel->setText(CalibrationMeasuredMean);
    m_ui->proposedOffsetLabel->setText(CalibrationProposedOffset);
    m_ui->afterWriteLabel->setText(CalibrationAfterWrite);

    namespace CT = CertificateTexts;
    m_ui->toleranceLabel->setText(CalibrationTolerance);
    m_ui->tolerance->setText(ReferenceText(CalibrationRecord::DefaultToleranceDegrees));
    m_ui->tolerance->setToolTip(
        CalibrationToleranceHint.arg(ReferenceText(CalibrationRecord::MinToleranceDegrees),
                                     ReferenceText(CalibrationRecord::MaxToleranceDegrees),
                                     ReferenceText(CalibrationRecord::DefaultToleranceDegrees)));
    m_ui->asFoundLabel->setText(CT::AsFound);
    m_ui->asLeftLabel->setText(CT::AsLeft);
    m_ui->recordGroup->setTitle(CalibrationRecordGroup);
    m_ui->referenceNameLabel->setText(CT::ReferenceName);
    m_ui->referenceSerialLabel->setText(CT::ReferenceSerial);
    m_ui->referenceCertificateLabel->setText(CT::ReferenceCertificate);
    m_ui->referenceDueLabel->setText(CT::ReferenceDue);
    m_ui->referenceDue->setPlaceholderText(CalibrationDueHint);
    m_ui->technicianLabel->setText(CT::Technician);
    m_ui->ambientLabel->setText(CT::Ambient);
    m_ui->ambient->setPlaceholderText(CalibrationAmbientHint);
    m_ui->folderLabel->setText(CalibrationFolder);
    m_ui->chooseFolder->setText(CalibrationChooseFolder);
    m_ui->saveRecord->setText(CalibrationSave);
    m_ui->addPoint->setText(CalibrationAddPoint);

    connect(m_ui->calculate, &QPushButton::clicked, this, &CalibrationPanel::Calculate);
    connect(m_ui->write, &QPushButton::clicked, this, &CalibrationPanel::Write);
    // The channel, the reference and the reading count shape a proposal, so editing them drops it.
    connect(m_ui->channel, &QComboBox::currentIndexChanged, this, &CalibrationPanel::InputsChanged);
    connect(m_ui->reference, &QLineEdit::textChanged, this, &CalibrationPanel::InputsChanged);
    connect(m_ui->readingCount, &QLineEdit::textChanged, this, &CalibrationPanel::InputsChanged);
    // The tolerance only changes the verdicts, so it re-shows the figures and keeps the proposal.
    connect(m_ui->tolerance, &QLineEdit::textChanged, this, &CalibrationPanel::ShowFigures);
    connect(m_ui->referenceDue, &QLineEdit::textChanged, this, &CalibrationPanel::ShowDueWarning);
    connect(m_ui->chooseFolder, &QPushButton::clicked, this, &CalibrationPanel::ChooseFolder);
    connect(m_ui->saveRecord, &QPushButton::clicked, this, &CalibrationPanel::SaveRecord);
    connect(m_ui->addPoint, &QPushButton::clicked, this, &CalibrationPanel::AddPoint);
    // Puts in the real folder dialog, counter file, clock and version, and loads the remembered
    // fields when a settings store is given.
    SetRecordDeps({});
}

// Fills each missing dependency with its real counterpart, so tests can pass only the parts they
// replace.
void CalibrationPanel::SetRecordDeps(RecordDeps deps)
{
    if (!deps.chooseFolder) {
        deps.chooseFolder = [this](const QString &start) {
            return QFileDialog::getExistingDirectory(this, CalibrationFolder, start);
        };
    }
    if (deps.counterPath.isEmpty())
        deps.counterPath = DataPlaces::DataFile(QLatin1String(CalibrationRecord::CounterFile));
    if (!deps.wallClock)
        deps.wallClock = [] {
            return QDateTime::currentMSecsSinceEpoch();
        };
    if (deps.version.isEmpty())
        deps.version = QCoreApplication::applicationVersion();
    m_deps = std::move(deps);
    // Reset on each call, so a store with no saved folder leaves the documents folder and not one
    // from an earlier call.
    m_folder = DataPlaces::DocumentsDir();
    if (m_deps.settings) {
        namespace K = CalibrationRecord::Keys;
        const std::unique_ptr<QSettings> settings = m_deps.settings->open();
        // The same fields and keys that Remember writes back. The two lists must stay alike.
        const std::pair<QLineEdit *, const char *> fields[] = {
            { m_ui->referenceName, K::ReferenceName },
            { m_ui->referenceSerial, K::ReferenceSerial },
            { m_ui->referenceCertificate, K::ReferenceCertificate },
            { m_ui->referenceDue, K::ReferenceDue },
            { m_ui->technician, K::Technician },
        };
        for (const auto &[edit, key] : fields)
            edit->setText(settings->value(SettingsKey(key)).toString().trimmed());
        const QString folder = settings->value(SettingsKey(K::RecordFolder)).toString();
        if (!folder.isEmpty())
            m_folder = folder;
    }
    m_ui->folder->setText(m_folder);
    // Re-checked here because the clock it compares against may just have been replaced.
    ShowDueWarning();
    UpdateButtons();
}

CalibrationPanel::~CalibrationPanel()
{
    delete m_ui;
}

// Channels are shown counted from 1, so refusal.channel 0 reads as channel 1.
QString CalibrationPanel::RefusalText(const Calibration::Refusal &refusal)
{
    using Reason = Calibration::Refusal::Reason;
    switch (refusal.reason) {
    case Reason::BadChannel:
        return CalibrationBadChannel;
    case Reason::BadCount:
        return CalibrationBadCount.arg(Calibration::MinReadings).arg(Calibration::MaxReadings);
    case Reason::BadReference:
        return CalibrationBadReference.arg(ReferenceText(Calibration::MinReferenceDegrees),
                                           ReferenceText(Calibration::MaxReferenceDegrees));
    case Reason::TooFew:
        return CalibrationTooFew.arg(refusal.channel + 1).arg(refusal.wanted).arg(refusal.good);
    case Reason::TooFewInSeries:
        return CalibrationTooFewInSeries.arg(refusal.channel + 1)
            .arg(refusal.station)
            .arg(refusal.wanted)
            .arg(refusal.good);
    case Reason::OutOfRange:
        return CalibrationOutOfRange.arg(Kx20::TenthText(refusal.proposedTenths),
                                         Kx20::TenthText(Kx20::OffsetMinTenths),
                                         Kx20::TenthText(Kx20::OffsetMaxTenths));
    }
    return QString();
}

Kx20::Command CalibrationPanel::ReadCommand() const
{
    // Channel 0 uses the first offset command, and any other channel uses the second. m_channel is
    // only set once Calculate's checks pass.
    return m_channel == 0 ? Kx20::Command::ReadOffset1 : Kx20::Command::ReadOffset2;
}

Kx20::Command CalibrationPanel::WriteCommand() const
{
    return m_channel == 0 ? Kx20::Command::WriteOffset1 : Kx20::Command::WriteOffset2;
}

// A new calculation starts a new record. The previous proposal, figures, verification points and
// identification are all dropped before the inputs are checked.
void CalibrationPanel::Calculate()
{
    // m_channel and m_station are still read to match the pending reply, so they must not change
    // under it.
    if (m_stage != Stage::Idle)
        return;
    m_proposal.reset();
    m_samplesSinceWrite.reset();
    m_stale = false;
    m_ui->currentOffset->clear();
    m_ui->measuredMean->clear();
    m_ui->proposedOffset->clear();
    m_ui->afterWrite->clear();
    m_point.reset();
    m_offsetAfter.reset();
    m_verifications.clear();
    // The identification belonged to the station pinned by the previous calculation. SaveRecord
    // asks the module again.
    m_identified = false;
    ShowFigures();
    UpdateButtons();

    const int channel = m_ui->channel->currentIndex();
    const std::optional<double> reference = Calibration::ParseReference(m_ui->reference->text());
    const std::optional<int> readings = Calibration::ParseReadingCount(m_ui->readingCount->text());
    // The same refusals as the math gives for the values.
    if (!reference) {
        Refuse(RefusalText({ Calibration::Refusal::Reason::BadReference }));
        return;
    }
    if (!readings) {
        Refuse(RefusalText({ Calibration::Refusal::Reason::BadCount }));
        return;
    }
    // The record's own inputs are refused before the module is asked, not when saving.
    if (const std::optional<QString> refusal = RecordInputRefusal()) {
        Refuse(*refusal);
        return;
    }
    // The station read now is the one calibrated, until the next "计算".
    const std::optional<quint8> station = Kx20::ParseStationAddress(m_stationText());
    if (!station) {
        Refuse(Kx20Messages::InputFaultText(Kx20::InputFault::StationAddress));
        return;
    }
    // Too few readings refuse whatever the module's offset is: nothing is asked of it then.
    if (const auto refusal
        = Calibration::CheckReadings(m_history, TrendSeries{ *station, m_states.of(*station) },
                                     channel, *readings, *reference)) {
        Refuse(RefusalText(*refusal));
        return;
    }
    // Stored only once every check has passed. The read command, CommandEnded and every later step
    // read these values, not the edit fields.
    m_channel = channel;
    m_reference = *reference;
    m_readings = *readings;
    m_station = station;
    // Build has already shown its refusal, so returning is enough.
    const std::optional<QString> text = Build(ReadCommand());
    if (!text)
        return;
    Report(CalibrationReadingOffset.arg(m_channel + 1));
    Send(Stage::ReadingOffset, ReadCommand(), *text);
}

void CalibrationPanel::Write()
{
    if (m_stage != Stage::Idle || !m_proposal)
        return;
    const Calibration::Proposal proposal = *m_proposal;
    // The proposal is used up: a second press must not write it again.
    m_proposal.reset();
    UpdateButtons();
    // The offset was read from one module; another must not receive its correction.
    if (!m_station || Kx20::ParseStationAddress(m_stationText()) != m_station) {
        Refuse(CalibrationStationChanged.arg(m_station.value_or(0)));
        return;
    }
    // Something was written to the module since (the main window's "设置", a reset): the offset
    // the proposal adds to may no longer be the module's.
    if (m_states.of(*m_station) != m_series.state) {
        Refuse(CalibrationWrittenSince);
        return;
    }
    const QString offset = Kx20::TenthText(proposal.proposedTenths);
    const std::optional<QString> text = Build(WriteCommand(), offset);
    if (!text)
        return;
    // Kept so that WriteEnded and ReadBackEnded can name the value and compare the read back
    // against it.
    m_written = proposal.proposedTenths;
    Report(CalibrationWriting.arg(m_channel + 1).arg(offset));
    Send(Stage::Writing, WriteCommand(), *text);
}

// A pending offset read will answer for the old inputs, so m_stale makes OffsetRead refuse it
// after showing the offset.
void CalibrationPanel::InputsChanged()
{
    if (m_stage == Stage::ReadingOffset)
        m_stale = true;
    if (m_proposal) {
        m_proposal.reset();
        m_ui->proposedOffset->clear();
        m_ui->status->setText(CalibrationStale);
    }
    UpdateButtons();
}

// The station comes from the pinned m_station, not the field. The same offset text fills both
// offset inputs, so either channel's command finds it. The read commands get it empty.
std::optional<QString> CalibrationPanel::Build(Kx20::Command cmd, const QString &offsetText)
{
    Kx20::CommandInputs inputs;
    inputs.stationAddress = QString::number(m_station.value_or(0));
    inputs.offset1 = offsetText;
    inputs.offset2 = offsetText;
    // The offset commands need no keys.
    const Kx20::BuiltCommand built = Kx20::BuildCommand(cmd, inputs, Kx20::CommandKeys{});
    if (built.fault) {
        Refuse(Kx20Messages::InputFaultText(*built.fault));
        return std::nullopt;
    }
    return built.text;
}

void CalibrationPanel::Send(Stage stage, Kx20::Command cmd, const QString &text)
{
    // Waiting before the request leaves: its end may come back before emit returns.
    m_stage = stage;
    UpdateButtons();
    emit CommandRequested(Kx20::PendingCode(cmd), text);
}

// why must point to a string; it is set only when no offset is returned. An exception answer is
// checked before decoding.
std::optional<qint16> CalibrationPanel::OffsetOf(const QByteArray &reply, QString *why) const
{
    if (const std::optional<QString> exception = ExceptionText(reply)) {
        *why = *exception;
        return std::nullopt;
    }
    float last = 0;
    const Kx20::Target target = m_channel == 0 ? Kx20::Target::Offset1 : Kx20::Target::Offset2;
    const QList<Kx20::Output> outputs
        = Kx20::DecodeReply(reply, Kx20::PendingCode(ReadCommand()), last, 0);
    for (const Kx20::Output &out : outputs) {
        if (out.target == target)
            return static_cast<qint16>(out.value);
    }
    *why = CalibrationNoOffsetInReply;
    return std::nullopt;
}

void CalibrationPanel::CommandEnded(int pendingCmd, const QByteArray &reply)
{
    // Only the reply the panel waits for; the poller ends nothing else here, but a code that
    // does not match must not be taken for it.
    const Kx20::Command expected = m_stage == Stage::Writing ? WriteCommand()
        : m_stage == Stage::Identifying                      ? m_identifyCommand
                                                             : ReadCommand();
    if (m_stage == Stage::Idle || pendingCmd != Kx20::PendingCode(expected))
        return;
    // m_stage is reset before the handler runs, because WriteEnded and IdentifyEnded may Send the
    // next request. Resetting it afterwards would lose that request's stage.
    const Stage stage = m_stage;
    m_stage = Stage::Idle;
    UpdateButtons();
    switch (stage) {
    case Stage::ReadingOffset:
        OffsetRead(reply);
        break;
    case Stage::Writing:
        WriteEnded(reply);
        break;
    case Stage::ReadingBack:
        ReadBackEnded(reply);
        break;
    case Stage::Identifying:
        IdentifyEnded(reply);
        break;
    case Stage::Idle:
        break;
    }
    // Again after the handler, which may have started a request or set m_proposal or m_point.
    UpdateButtons();
}

void CalibrationPanel::OffsetRead(const QByteArray &reply)
{
    // An empty reply means the module did not answer.
    if (reply.isEmpty()) {
        Refuse(CalibrationNoAnswerRead);
        return;
    }
    QString why;
    const std::optional<qint16> current = OffsetOf(reply, &why);
    if (!current) {
        Refuse(CalibrationReadFailed.arg(why));
        return;
    }
    // Shown even when stale, since it is still the module's offset.
    m_ui->currentOffset->setText(Kx20::TenthText(*current));
    if (m_stale) {
        Refuse(CalibrationStale);
        return;
    }
    // The readings since the station's last write: one sent while the offset was read makes
    // the ones before it another offset's.
    m_series = TrendSeries{ *m_station, m_states.of(*m_station) };
    const auto result = Calibration::ProposeOffset(m_history, m_series, m_channel, m_readings,
                                                   m_reference, *current);
    if (const auto *refusal = std::get_if<Calibration::Refusal>(&result)) {
        Refuse(RefusalText(*refusal));
        return;
    }
    // ProposeOffset returns either a refusal or a proposal. The refusal case has already returned.
    const Calibration::Proposal proposal = std::get<Calibration::Proposal>(result);
    m_ui->measuredMean->setText(CalibrationMean.arg(DegreesText(proposal.mean)).arg(proposal.used));
    m_ui->proposedOffset->setText(Kx20::TenthText(proposal.proposedTenths));
    m_proposal = proposal;
    // As found: the same readings the proposal averaged, the record's calibration point; until a
    // write it is also as left.
    const QVector<TrendSample> readings = SeriesReadings(m_series);
    CalibrationRecord::Point point;
    point.reference = m_reference;
    // LastGood takes the newest m_readings good readings at the reference. foundReadings keeps
    // every series sample from the first of them on, failures included.
    point.asFound = CalibrationRecord::LastGood(readings, m_channel, m_readings, m_reference);
    point.asLeft = point.asFound;
    for (const TrendSample &s : readings) {
        if (s.msecs >= point.asFound.firstMsecs)
            point.foundReadings.append(s);
    }
    m_point = point;
    // The offset before any write, for the record.
    m_offsetBefore = *current;
    ShowFigures();
    Report(CalibrationProposed.arg(m_channel + 1)
               .arg(Kx20::TenthText(proposal.currentTenths), DegreesText(proposal.mean))
               .arg(proposal.used)
               .arg(ReferenceText(m_reference), Kx20::TenthText(proposal.proposedTenths)));
}

// On no answer or an exception, m_point stays unwritten and the as-left figures stay equal to the
// as-found ones.
void CalibrationPanel::WriteEnded(const QByteArray &reply)
{
    const QString written = Kx20::TenthText(m_written);
    if (reply.isEmpty()) {
        Refuse(CalibrationNoAnswerWrite.arg(written));
        return;
    }
    if (const std::optional<QString> exception = ExceptionText(reply)) {
        Refuse(CalibrationWriteRefused.arg(written, *exception));
        return;
    }
    // The module took the value: what follows from here is read with the new offset.
    m_afterWrite = TrendSeries{ *m_station, m_states.of(*m_station) };
    // From zero, SampleAdded counts the samples arriving under the new offset.
    m_samplesSinceWrite = 0;
    if (m_point)
        m_point->written = true;
    ShowAfterWrite();
    // If Build refuses, the read back is skipped. The write still counts, and CurrentRecord then
    // uses m_written as the offset after.
    if (const std::optional<QString> text = Build(ReadCommand()))
        Send(Stage::ReadingBack, ReadCommand(), *text);
}

// A read back that differs is refused but still kept in m_offsetAfter, so the record shows the
// offset the module actually holds.
void CalibrationPanel::ReadBackEnded(const QByteArray &reply)
{
    const QString written = Kx20::TenthText(m_written);
    if (reply.isEmpty()) {
        Refuse(CalibrationReadBackNoAnswer.arg(written));
        return;
    }
    QString why;
    const std::optional<qint16> readBack = OffsetOf(reply, &why);
    if (!readBack) {
        Refuse(CalibrationReadBackFailed.arg(written, why));
        return;
    }
    m_ui->currentOffset->setText(Kx20::TenthText(*readBack));
    m_offsetAfter = *readBack;
    if (*readBack != m_written) {
        Refuse(CalibrationReadBackDiffers.arg(written, Kx20::TenthText(*readBack)));
        return;
    }
    Report(CalibrationWritten.arg(written, Kx20::TenthText(*readBack)));
}

// Empty until a write succeeds, and Calculate clears it, so only samples after the latest write
// are counted.
void CalibrationPanel::SampleAdded()
{
    if (!m_samplesSinceWrite)
        return;
    ++*m_samplesSinceWrite;
    ShowAfterWrite();
}

// Does nothing when no station is pinned or the field still names it. m_station itself is never
// changed here.
void CalibrationPanel::StationChanged()
{
    if (!m_station || Kx20::ParseStationAddress(m_stationText()) == m_station)
        return;
    // An offset being read answers for the station before; a write under way goes on to it.
    if (m_stage == Stage::ReadingOffset)
        m_stale = true;
    if (m_proposal) {
        m_proposal.reset();
        m_ui->proposedOffset->clear();
        Refuse(CalibrationStationChanged.arg(*m_station));
    }
    UpdateButtons();
}

void CalibrationPanel::ShowAfterWrite()
{
    // As left: the first N good readings under the offset written.
    if (m_point && m_point->written) {
        // The samples since the write that are the series' (as "写入后" counts them).
        QVector<TrendSample> after;
        // The newest *m_samplesSinceWrite entries are the ones since the write. qMax keeps from at
        // 0 when the history holds fewer than were counted, for example 5 counted and 3 held.
        const int from = qMax(0, m_history.size() - *m_samplesSinceWrite);
        for (int i = from; i < m_history.size(); ++i) {
            if (m_afterWrite.holds(m_history.at(i)))
                after.append(m_history.at(i));
        }
        // FirstGood takes the first m_readings good readings after the write, so as left describes
        // the offset just written.
        m_point->asLeft = CalibrationRecord::FirstGood(after, m_channel, m_readings, m_reference);
        m_point->leftReadings.clear();
        for (const TrendSample &s : after) {
            // While as left is incomplete, every sample since the write is kept. Once it is
            // complete, only samples up to its last reading are kept.
            if (!m_point->asLeft.complete() || s.msecs <= m_point->asLeft.lastMsecs)
                m_point->leftReadings.append(s);
        }
        ShowFigures();
    }
    const Calibration::RecentMean recent
        = Calibration::MeanOfNewest(m_history, m_afterWrite, m_channel, *m_samplesSinceWrite);
    if (!recent.mean) {
        m_ui->afterWrite->setText(CalibrationAfterNone);
        return;
    }
    // For example, a mean of 25.03 against a reference of 25 shows a deviation of "+0.03".
    m_ui->afterWrite->setText(CalibrationAfter.arg(recent.readings)
                                  .arg(DegreesText(*recent.mean),
                                       SignedDegreesText(*recent.mean - m_reference),
                                       ReferenceText(m_reference)));
}

void CalibrationPanel::Report(const QString &line)
{
    // Clears the red that Refuse may have left, so a normal report is not shown as a refusal.
    m_ui->status->setStyleSheet(QString());
    m_ui->status->setText(line);
    // The log takes one line per event; some refusals break theirs for the panel.
    emit MonitorLine(QString(line).replace(QLatin1Char('\n'), QLatin1Char(' ')));
}

void CalibrationPanel::Refuse(const QString &reason)
{
    Report(reason);
    // Set after Report, which has just cleared the style.
    m_ui->status->setStyleSheet(QStringLiteral("color: #c00000;"));
}

// Every button needs idle. Write also needs an unused proposal, and saving or adding a point needs
// a calibration point.
void CalibrationPanel::UpdateButtons()
{
    const bool idle = m_stage == Stage::Idle;
    m_ui->calculate->setEnabled(idle);
    m_ui->write->setEnabled(idle && m_proposal.has_value());
    m_ui->saveRecord->setEnabled(idle && m_point.has_value());
    m_ui->addPoint->setEnabled(idle && m_point.has_value());
}

// Every sample of the series, oldest first, scanned over the whole history.
QVector<TrendSample> CalibrationPanel::SeriesReadings(const TrendSeries &series) const
{
    QVector<TrendSample> out;
    for (int i = 0; i < m_history.size(); ++i) {
        if (series.holds(m_history.at(i)))
            out.append(m_history.at(i));
    }
    return out;
}

// The tolerance must parse. The due date and the ambient may be left empty, but text in them must
// parse.
std::optional<QString> CalibrationPanel::RecordInputRefusal() const
{
    if (!CalibrationRecord::ParseTolerance(m_ui->tolerance->text())) {
        return CalibrationBadTolerance.arg(ReferenceText(CalibrationRecord::MinToleranceDegrees),
                                           ReferenceText(CalibrationRecord::MaxToleranceDegrees));
    }
    const QString due = m_ui->referenceDue->text().trimmed();
    if (!due.isEmpty() && !CalibrationRecord::ParseDate(due))
        return CalibrationBadDue;
    const QString ambient = m_ui->ambient->text().trimmed();
    if (!ambient.isEmpty() && !CalibrationRecord::ParseAmbient(ambient))
        return CalibrationBadAmbient;
    return std::nullopt;
}

// A verdict needs a valid tolerance and shows "?" without one. Error and spread show "-" when no
// reading was used. Verification points are numbered from 1.
void CalibrationPanel::ShowFigures()
{
    const std::optional<double> tolerance
        = CalibrationRecord::ParseTolerance(m_ui->tolerance->text());
    const auto text = [&](const CalibrationRecord::Figures &f) {
        const QString verdict = tolerance ? VerdictText(CalibrationRecord::Judge(f, *tolerance))
                                          : QStringLiteral("?");
        return CalibrationFigures.arg(f.used).arg(f.wanted).arg(
            f.used > 0 ? SignedDegreesText(f.error) : QStringLiteral("-"),
            f.used > 0 ? DegreesText(f.stdDev) : QStringLiteral("-"),
            QString::number(f.spanSeconds(), 'f', 1), verdict);
    };
    QStringList points;
    for (int i = 0; i < m_verifications.size(); ++i) {
        points << CalibrationPointLine.arg(CertificateTexts::Verification.arg(i + 1),
                                           ReferenceText(m_verifications[i].reference),
                                           text(m_verifications[i].asFound));
    }
    m_ui->points->setText(points.join(QLatin1Char('\n')));
    if (!m_point) {
        m_ui->asFound->clear();
        m_ui->asLeft->clear();
        return;
    }
    m_ui->asFound->setText(text(m_point->asFound));
    // Before a write, as left is stated to equal as found instead of repeating its figures.
    m_ui->asLeft->setText(m_point->written ? text(m_point->asLeft)
                                           : CertificateTexts::AsFoundIsAsLeft);
}

// Warns only for a due date earlier than today on the injected clock. An empty or unreadable date
// clears the warning.
void CalibrationPanel::ShowDueWarning()
{
    const std::optional<QDate> due
        = CalibrationRecord::ParseDate(m_ui->referenceDue->text().trimmed());
    const QDate today = QDateTime::fromMSecsSinceEpoch(m_deps.wallClock()).date();
    if (due && *due < today)
        m_ui->dueWarning->setText(CalibrationOverdue.arg(due->toString(Qt::ISODate)));
    else
        m_ui->dueWarning->clear();
}

void CalibrationPanel::ChooseFolder()
{
    // An empty answer means the dialog was cancelled, and the folder stays.
    const QString folder = m_deps.chooseFolder(m_folder);
    if (folder.isEmpty())
        return;
    m_folder = folder;
    m_ui->folder->setText(m_folder);
    if (m_deps.settings) {
        const std::unique_ptr<QSettings> settings = m_deps.settings->open();
        // The folder is remembered at once. The reference fields are only stored by Remember, when
        // a record is written.
        settings->setValue(SettingsKey(CalibrationRecord::Keys::RecordFolder), m_folder);
    }
}

// Trimmed texts are stored, matching how SetRecordDeps reads them back.
void CalibrationPanel::Remember() const
{
    if (!m_deps.settings)
        return;
    namespace K = CalibrationRecord::Keys;
    const std::unique_ptr<QSettings> settings = m_deps.settings->open();
    const std::pair<const QLineEdit *, const char *> fields[] = {
        { m_ui->referenceName, K::ReferenceName },
        { m_ui->referenceSerial, K::ReferenceSerial },
        { m_ui->referenceCertificate, K::ReferenceCertificate },
        { m_ui->referenceDue, K::ReferenceDue },
        { m_ui->technician, K::Technician },
    };
    for (const auto &[edit, key] : fields)
        settings->setValue(SettingsKey(key), edit->text().trimmed());
    settings->setValue(SettingsKey(K::RecordFolder), m_folder);
}

// Returns either a refusal text or the record. Figures come from the last calculation, and texts
// come from the fields as they stand now.
std::variant<CalibrationRecord::Record, QString> CalibrationPanel::CurrentRecord() const
{
    if (!m_point)
        return CalibrationNothingToRecord;
    if (const std::optional<QString> refusal = RecordInputRefusal())
        return *refusal;
    CalibrationRecord::Record r;
    r.station = m_station.value_or(0);
    r.randomId = m_randomId;
    // Stays at -1 until the module has identified itself for this calculation.
    r.sensorPosition = m_identified ? m_sensorPosition : -1;
    r.channel = m_channel;
    r.offsetBeforeTenths = m_offsetBefore;
    // Without a read back the module's acceptance of the write stands for the offset it holds.
    r.offsetAfterTenths = m_point->written ? m_offsetAfter.value_or(m_written) : m_offsetBefore;
    r.referenceName = m_ui->referenceName->text().trimmed();
    r.referenceSerial = m_ui->referenceSerial->text().trimmed();
    r.referenceCertificate = m_ui->referenceCertificate->text().trimmed();
    if (const auto due = CalibrationRecord::ParseDate(m_ui->referenceDue->text().trimmed()))
        r.referenceDue = *due;
    const QString ambient = m_ui->ambient->text().trimmed();
    if (!ambient.isEmpty())
        r.ambient = CalibrationRecord::ParseAmbient(ambient);
    r.technician = m_ui->technician->text().trimmed();
    r.when = QDateTime::fromMSecsSinceEpoch(m_deps.wallClock());
    r.program = QStringLiteral("kx20tool");
    r.version = m_deps.version;
    // RecordInputRefusal has just accepted the tolerance, so it parses here.
    r.tolerance = *CalibrationRecord::ParseTolerance(m_ui->tolerance->text());
    r.readings = m_readings;
    // The calibration point comes first, then the verification points in the order they were
    // added.
    r.points = { *m_point };
    r.points += m_verifications;
    return r;
}

// Needs a calculated point. The check uses the reference typed now, with the channel, count and
// station of the calculation.
void CalibrationPanel::AddPoint()
{
    if (m_stage != Stage::Idle || !m_point || !m_station)
        return;
    const std::optional<double> reference = Calibration::ParseReference(m_ui->reference->text());
    if (!reference) {
        Refuse(RefusalText({ Calibration::Refusal::Reason::BadReference }));
        return;
    }
    // A check of the module as it is now: its readings under the offset it holds.
    const TrendSeries series{ *m_station, m_states.of(*m_station) };
    if (const auto refusal
        = Calibration::CheckReadings(m_history, series, m_channel, m_readings, *reference)) {
        Refuse(RefusalText(*refusal));
        return;
    }
    // Built the same way as the calibration point's as-found figures in OffsetRead.
    const QVector<TrendSample> readings = SeriesReadings(series);
    CalibrationRecord::Point point;
    point.reference = *reference;
    point.asFound = CalibrationRecord::LastGood(readings, m_channel, m_readings, *reference);
    point.asLeft = point.asFound;
    for (const TrendSample &s : readings) {
        if (s.msecs >= point.asFound.firstMsecs)
            point.foundReadings.append(s);
    }
    m_verifications.append(point);
    ShowFigures();
    // The point's line as the panel lists it, the newest last.
    Report(m_ui->points->text().section(QLatin1Char('\n'), -1));
}

// Both the record and the folder are checked before anything is asked of the module.
void CalibrationPanel::SaveRecord()
{
    if (m_stage != Stage::Idle)
        return;
    const auto current = CurrentRecord();
    if (const QString *refusal = std::get_if<QString>(&current)) {
        Refuse(*refusal);
        return;
    }
    // The folder is checked before a certificate number is used up on it.
    if (const std::optional<QString> refusal = Certificate::FolderRefusal(m_folder)) {
        Refuse(CalibrationFolderRefused.arg(*refusal));
        return;
    }
    if (m_identified) {
        WriteRecord();
        return;
    }
    // The module of the calculation (its pinned station) says who it is before the record does.
    CalibrationRecord::CalibrationRun::Setup setup;
    setup.station = m_station.value_or(0);
    setup.channel = m_channel;
    // Replaces any earlier identification run, together with its reply count.
    m_identify.emplace(setup);
    m_identifyReplies = 0;
    Report(CalibrationIdentifying);
    SendIdentify();
}

// Returns false when the run has no further request or two replies were already taken, which lets
// IdentifyEnded write the record. A build fault returns true after refusing, so no record is
// written.
bool CalibrationPanel::SendIdentify()
{
    const auto request = m_identify->request();
    if (!request || m_identifyReplies >= 2)
        return false;
    const Kx20::BuiltCommand built
        = Kx20::BuildCommand(request->command, request->inputs, Kx20::CommandKeys{});
    if (built.fault) {
        Refuse(Kx20Messages::InputFaultText(*built.fault));
        return true;
    }
    m_identifyCommand = request->command;
    Send(Stage::Identifying, request->command, built.text);
    return true;
}

void CalibrationPanel::IdentifyEnded(const QByteArray &reply)
{
    // A rejected or missing reply stops the save. m_identified stays false, so the next save asks
    // again.
    if (!m_identify->takeReply(reply)) {
        Refuse(CalibrationSaveFailed.arg(reply.isEmpty() ? CalibrationIdentifyNoAnswer
                                                         : CalibrationIdentifyFailed));
        return;
    }
    ++m_identifyReplies;
    if (SendIdentify())
        return;
    // Only the id and the sensor position are taken from the identification. The rest comes from
    // CurrentRecord.
    const CalibrationRecord::Record known = m_identify->record();
    m_randomId = known.randomId;
    m_sensorPosition = known.sensorPosition;
    m_identified = true;
    WriteRecord();
}

void CalibrationPanel::WriteRecord()
{
    // The inputs again: they may have been edited while the module was asked.
    const auto current = CurrentRecord();
    if (const QString *refusal = std::get_if<QString>(&current)) {
        Refuse(*refusal);
        return;
    }
    if (const std::optional<QString> refusal = Certificate::FolderRefusal(m_folder)) {
        Refuse(CalibrationFolderRefused.arg(*refusal));
        return;
    }
    CalibrationRecord::Record record = std::get<CalibrationRecord::Record>(current);
    QString error;
    // The number is taken from the counter file for the year of the record's time, before anything
    // is written to the folder.
    record.certificate = CalibrationRecord::TakeCertificateNumber(
        m_deps.counterPath, record.when.date().year(), &error);
    if (record.certificate.isEmpty()) {
        Refuse(CalibrationSaveFailed.arg(error));
        return;
    }
    // The fields are remembered once a number is taken, even if saving fails afterwards.
    Remember();
    const std::optional<Certificate::Saved> saved = Certificate::Save(record, m_folder, &error);
    if (!saved) {
        Refuse(CalibrationSaveFailed.arg(error));
        return;
    }
    // The saved picture's path is kept for later use.
    m_lastPdf = saved->pdf;
    Report(CalibrationSaved.arg(record.certificate, m_folder));
}
