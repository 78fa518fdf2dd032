// calibrate: one channel against a reference temperature, by the record's steps (the same the
// window drives): the module's number, sensor and offset read, readings every second until N good
// ones stand for the module as found, with --write the proposed offset written through the
// offset's own command and read back, N good readings after it as left; the verdict against the
// tolerance, and with --record the certificate, JSON and CSV in a folder.
#include "Calibration.h"
#include "CalibrationRecord.h"
#include "Certificate.h"
#include "Commands.h"
#include "DataPlaces.h"
#include "Journal.h"
#include "Messages.h"
#include "ProgramInfo.h"
#include "RunContext.h"
#include "Session.h"
#include "Values.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonArray>
#include <QSettings>

#include <variant>

namespace Ctl {

namespace {

namespace T = CtlTexts;
using namespace CalibrationRecord;

// The window's default interval: a reading a second.
constexpr qint64 IntervalMs = 1000;
// A step ends short after this many failed readings, or N if more.
constexpr int MinFailuresToGiveUp = 10;

struct Plan
{
    // Zero-based: PlanOf turns the option text "1" into 0 and "2" into 1.
    int channel = 0; // 0 = CH1
    double reference = 0;
    int readings = Calibration::DefaultReadings;
    double tolerance = DefaultToleranceDegrees;
    // Empty when no ambient option was given; PlanOf refuses a given text that does not parse.
    std::optional<double> ambient;
    // Given, or remembered from an earlier calibration.
    QString referenceName;
    QString referenceSerial;
    QString referenceCert;
    // Stays a null QDate when the due date was neither given nor remembered.
    QDate referenceDue;
    QString technician;
};

// The option's value when given, else what the settings remember.
QString Remembered(const std::optional<QString> &given, const QSettings &settings, const char *key)
{
    // An option given as empty text still counts as given, so it overrides the remembered value
    // with an empty one instead of falling back.
    if (given)
        return given->trimmed();
    // The key has the same Section/key form that Remember writes, so a value saved there is found
    // here.
    return settings
        .value(QStringLiteral("%1/%2").arg(QLatin1String(Keys::Section), QLatin1String(key)))
        .toString()
        .trimmed();
}

// Checks the options in order and returns the first refusal as a usage failure. Readings and
// tolerance keep their defaults when their text is empty, and ambient is only parsed when given.
// CalibrateCheck calls this to refuse a bad plan, and RunCalibrate calls it again to get the
// values.
std::variant<Plan, Failure> PlanOf(const RunContext &c)
{
    const Options &o = c.opt;
    Plan p;
    const QString channel = o.channelText.trimmed();
    if (channel != QLatin1String("1") && channel != QLatin1String("2"))
        return Usage(T::BadChannel.arg(o.channelText));
    p.channel = channel.toInt() - 1;
    if (!o.referenceText)
        return Usage(T::ReferenceMissing);
    const auto reference = Calibration::ParseReference(*o.referenceText);
    if (!reference)
        return Usage(T::BadReference.arg(*o.referenceText));
    p.reference = *reference;
    if (!o.readingsText.isEmpty()) {
        const auto n = Calibration::ParseReadingCount(o.readingsText);
        if (!n)
            return Usage(T::BadReadings.arg(o.readingsText));
        p.readings = *n;
    }
    if (!o.toleranceText.isEmpty()) {
        const auto tolerance = ParseTolerance(o.toleranceText);
        if (!tolerance)
            return Usage(T::BadTolerance.arg(o.toleranceText));
        p.tolerance = *tolerance;
    }
    if (o.ambientText) {
        p.ambient = ParseAmbient(*o.ambientText);
        if (!p.ambient)
            return Usage(T::BadAmbient.arg(*o.ambientText));
    }
    // The settings are opened only after the numeric options pass; the unique_ptr closes them when
    // PlanOf returns.
    const std::unique_ptr<QSettings> settings = c.store.open();
    p.referenceName = Remembered(o.referenceId, *settings, Keys::ReferenceName);
    p.referenceSerial = Remembered(o.referenceSerial, *settings, Keys::ReferenceSerial);
    p.referenceCert = Remembered(o.referenceCert, *settings, Keys::ReferenceCertificate);
    p.technician = Remembered(o.technician, *settings, Keys::Technician);
    // The date is chosen first and parsed afterwards, so a malformed remembered date also refuses
    // the plan, as a usage error.
    const QString due = Remembered(o.referenceDue, *settings, Keys::ReferenceDue);
    if (!due.isEmpty()) {
        const auto date = ParseDate(due);
        if (!date)
            return Usage(T::BadDue.arg(due));
        p.referenceDue = *date;
    }
    return p;
}

// The reference instrument and the technician given this time, for the next calibration.
void Remember(RunContext &c)
{
    // Stores only the options given this time, trimmed. A given empty text stores an empty value,
    // which PlanOf then reads back as nothing remembered.
    const Options &o = c.opt;
    // Each option is paired with the same settings key that PlanOf reads it from.
    const std::pair<const std::optional<QString> *, const char *> fields[] = {
        { &o.referenceId, Keys::ReferenceName },
        { &o.referenceSerial, Keys::ReferenceSerial },
        { &o.referenceCert, Keys::ReferenceCertificate },
        { &o.referenceDue, Keys::ReferenceDue },
        { &o.technician, Keys::Technician },
    };
    const std::unique_ptr<QSettings> settings = c.store.open();
    bool any = false;
    for (const auto &[value, key] : fields) {
        if (!*value)
            continue;
        settings->setValue(
            QStringLiteral("%1/%2").arg(QLatin1String(Keys::Section), QLatin1String(key)),
            (*value)->trimmed());
        any = true;
    }
    // When nothing was given, the settings are neither written nor synced.
    if (!any)
        return;
    settings->sync();
    // Failing to save is only a note; the calibration goes on without it.
    if (settings->status() != QSettings::NoError)
        c.out.note(T::CalibrateSettingsNotSaved.arg(c.store.filePath()));
}

// Turns the fault of a reply the run would not take into a failure. A read-back mismatch names the
// offset asked for and the offset read after the write; any fault other than no answer gets the
// generic misfit text.
Failure StepFailure(const CalibrationRun &run)
{
    const Record r = run.record();
    switch (run.fault()) {
    case StepFault::ReadBackDiffers:
        return { Fault::UnexpectedReply,
                 T::CalibrateReadBackDiffers.arg(Kx20::TenthText(run.offsetToWrite()),
                                                 Kx20::TenthText(r.offsetAfterTenths)),
                 {} };
    case StepFault::NoAnswer:
        return Fail(Fault::NoAnswer);
    default:
        return { Fault::UnexpectedReply, T::CalibrateReplyMisfit + T::SentenceEnd, {} };
    }
}

// Sends what the run asks for until it wants readings; a failure on the line ends the run.
std::optional<Failure> Drive(CalibrationRun &run, Session &s)
{
    // request() yields the next command until the run wants readings. A command that cannot be
    // built from its inputs ends the run as a usage failure.
    while (const auto r = run.request()) {
        const Kx20::BuiltCommand built = s.build(r->command, r->inputs);
        if (built.fault)
            return Usage(InputFaultText(*built.fault));
        // Only the two offset writes go through the write path.
        const bool write = r->command == Kx20::Command::WriteOffset1
            || r->command == Kx20::Command::WriteOffset2;
        QByteArray reply;
        if (write) {
            // The module's copy, checked by the write's own rule; journalled with the offset
            // and number the run read first.
            const auto f = s.write(built.frame);
            const Record known = run.record();
            JournalWrite(s, built.frame, JournalResultOf(built.frame, f),
                         Kx20::TenthText(known.offsetBeforeTenths),
                         QString::number(known.randomId));
            // The journal entry is made before this return, so a failed write is journalled too.
            if (f)
                return f;
            // On success the run is handed the sent frame itself as its reply.
            reply = built.frame;
        } else {
            auto result = CheckedReply(s, built.frame);
            if (auto *f = std::get_if<Failure>(&result))
                return *f;
            reply = std::get<QByteArray>(result);
        }
        // A reply the run rejects ends the run, with StepFailure saying why.
        if (!run.takeReply(reply))
            return StepFailure(run);
    }
    return std::nullopt;
}

// Readings every second until the step has its N good ones or too many failed; a lost port, two
// modules at the address or Ctrl-C end the run.
std::optional<Failure> Readings(RunContext &c, Session &s, CalibrationRun &run, const QString &step)
{
    // For example, 5 readings give up after 10 failures, while 30 readings give up after 30.
    const int giveUp = qMax(run.setup().readings, MinFailuresToGiveUp);
    const qint64 startMs = c.clock.GetTickCount();
    // Slot k is due k seconds after the start. The loop ends once the step has its good readings
    // or its failures reach giveUp.
    for (qint64 k = 0; !run.stepComplete() && run.stepFailures() < giveUp; ++k) {
        const qint64 dueMs = startMs + k * IntervalMs;
        // Sleeps in slices of at most 100 ms so Ctrl-C is seen promptly; for example, 350 ms left
        // gives sleeps of 100, 100, 100 and 50 ms.
        for (qint64 now = c.clock.GetTickCount(); now < dueMs; now = c.clock.GetTickCount()) {
            if (c.stopped())
                return Fail(Fault::Interrupted);
            c.clock.sleepUs(qMin<qint64>(dueMs - now, 100) * 1000);
        }
        // Checked again here because the wait loop does not run at all when the slot is already
        // due.
        if (c.stopped())
            return Fail(Fault::Interrupted);
        // Listening for a second module at the address stops when the next slot is due.
        s.listenUntil(dueMs + IntervalMs);
        Kx20::Reading v;
        const std::optional<Failure> f = ReadOne(s, Kx20::Command::ReadTempAll, v);
        // Other failures, such as a missing answer or a bad reply, only count as a failed reading;
        // these three end the run.
        if (f
            && (f->fault == Fault::Interrupted || f->exit() == ExitPort
                || f->fault == Fault::SeveralModules))
            return f;
        // A failed reading still reaches the run as a sample, without Answered set here, so the
        // run can count it.
        TrendSample sample;
        sample.msecs = c.clock.wallTime().toMSecsSinceEpoch();
        sample.station = s.station();
        if (!f) {
            sample.flags = TrendSample::Answered;
            const Kx20::Target targets[] = { Kx20::Target::Temp1, Kx20::Target::Temp2 };
            const quint8 good[] = { TrendSample::Good1, TrendSample::Good2 };
            // Both channels are sampled; a channel without tenths simply lacks its Good flag.
            for (int ch = 0; ch < 2; ++ch) {
                if (const auto t = v.tenths(targets[ch])) {
                    sample.tenths[ch] = *t;
                    sample.flags |= good[ch];
                }
            }
        }
        run.takeReading(sample);
        const Figures now = run.stepFigures();
        // The status shows the channel one-based, with the good readings used out of those wanted.
        c.out.status(T::CalibrateReading.arg(run.setup().channel + 1)
                         .arg(step)
                         .arg(now.used)
                         .arg(now.wanted));
    }
    return std::nullopt;
}

// Incomplete, and any value the switch does not name, both give the incomplete words.
QString VerdictWords(Verdict v)
{
    switch (v) {
    case Verdict::Within:
        return T::CalibrateWithin;
    case Verdict::Outside:
        return T::CalibrateOutside;
    case Verdict::Incomplete:
        break;
    }
    return T::CalibrateIncomplete;
}

// Rounds to hundredths, so 0.127 becomes "0.13". A value such as -0.004 rounds to -0.0, which
// compares equal to 0 and so prints "0.00" rather than "-0.00".
QString Hundredths(double degrees)
{
    const double h = std::round(degrees * 100);
    return QString::number(h == 0 ? 0.0 : h / 100, 'f', 2);
}

// With no readings used, the mean, error and deviation print as "-". A non-negative error gets an
// explicit plus sign, so 0.05 prints "+0.05". The verdict is judged on this step's figures alone.
QString FiguresLine(const QString &step, const Figures &f, double tolerance)
{
    const bool any = f.used > 0;
    const QString none = QStringLiteral("-");
    return T::CalibrateFigures
        .arg(step, any ? Hundredths(f.mean) : none,
             any ? (f.error >= 0 ? QStringLiteral("+") : QString()) + Hundredths(f.error) : none,
             any ? Hundredths(f.stdDev) : none)
        .arg(f.used)
        .arg(f.wanted)
        .arg(f.sensorFaults)
        .arg(f.noAnswers)
        .arg(VerdictWords(Judge(f, tolerance)));
}

} // namespace

// Refuses a bad plan, a record folder that Certificate turns down, or a record requested without a
// graphical application. The Plan built here is discarded.
std::optional<Failure> CalibrateCheck(const RunContext &c)
{
    auto planned = PlanOf(c);
    if (auto *f = std::get_if<Failure>(&planned))
        return *f;
    if (!c.opt.recordDir.isEmpty()) {
        if (const auto why = Certificate::FolderRefusal(c.opt.recordDir)) {
            // The refused folder goes into the failure's extra fields under "folder".
            Failure f{ Fault::Record, T::RecordRefused.arg(*why), {} };
            f.extra.insert(QStringLiteral("folder"), c.opt.recordDir);
            return f;
        }
        // The certificate is drawn with the fonts of a graphical application (main makes one).
        if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            return Failure{ Fault::Record, T::RecordNoPdf, {} };
    }
    return std::nullopt;
}

int RunCalibrate(RunContext &c, Session *s)
{
    // CalibrateCheck has refused every plan that fails.
    const Plan plan = std::get<Plan>(PlanOf(c));
    // Done before any reading, so the reference data given is kept even when the calibration then
    // fails.
    Remember(c);
    const QDateTime started = c.clock.wallTime();
    QString number;
    // The certificate number is taken before anything is sent to the module; failing to get one
    // ends the command.
    if (!c.opt.recordDir.isEmpty()) {
        QString why;
        const QString counter = DataPlaces::DataFile(QLatin1String(CounterFile));
        // The number is drawn for the year of the start date.
        number = TakeCertificateNumber(counter, started.date().year(), &why);
        if (number.isEmpty())
            return c.out.fail({ Fault::Record, T::RecordNoNumber.arg(counter, why), {} });
    }

    CalibrationRun run(
        { s->station(), plan.channel, plan.readings, plan.reference, plan.tolerance });
    // This first Drive sends the requests that come before the as-found readings.
    if (auto f = Drive(run, *s))
        return c.out.fail(*f);
    if (auto f = Readings(c, *s, run, T::StepAsFound))
        return c.out.fail(*f);
    // Copied now, before a later step can replace what stepFigures returns.
    const Figures found = run.stepFigures();
    bool noProposal = false;
    // An incomplete as-found step ends without a write. Without --write, with no proposal, or with
    // a proposal equal to the current offset, the write is skipped. Otherwise the offset is
    // written and read back, and then the as-left readings are taken.
    if (!run.stepComplete()) {
        run.endStep();
    } else if (!c.opt.write) {
        run.skipWrite();
    } else if (const auto proposal = run.proposal();
               !proposal || *proposal == run.record().offsetBeforeTenths) {
        // Nothing the module can take, or nothing to change: as left is as found.
        noProposal = !proposal;
        run.skipWrite();
    } else {
        run.write(*proposal);
        if (auto f = Drive(run, *s))
            return c.out.fail(*f);
        if (auto f = Readings(c, *s, run, T::StepAsLeft))
            return c.out.fail(*f);
        // The as-left step is ended whether or not it got all its readings.
        run.endStep();
    }

    Record r = run.record();
    r.certificate = number;
    r.when = c.clock.wallTime();
    r.program = QStringLiteral("kx20ctl");
    r.version = QString::fromUtf8(ProgramInfo::Version);
    r.referenceName = plan.referenceName;
    r.referenceSerial = plan.referenceSerial;
    r.referenceCertificate = plan.referenceCert;
    r.referenceDue = plan.referenceDue;
    r.technician = plan.technician;
    r.ambient = plan.ambient;
    // The one point this calibration produces.
    const Point &cal = r.points.first();

    // What the technician reads, in the order it happened.
    c.out.line(FiguresLine(T::StepAsFound, cal.asFound, r.tolerance));
    if (noProposal)
        c.out.note(T::CalibrateNoProposal);
    // With no write, the unchanged offset is printed only after a complete as-found step; an
    // incomplete one prints neither line.
    if (r.written()) {
        c.out.line(T::CalibrateWritten.arg(DegreesText(r.offsetBeforeTenths),
                                           DegreesText(r.offsetAfterTenths)));
        c.out.line(FiguresLine(T::StepAsLeft, cal.asLeft, r.tolerance));
    } else if (found.complete()) {
        c.out.line(T::CalibrateNoWrite.arg(DegreesText(r.offsetBeforeTenths)));
    }
    // The overdue note does not change the verdict.
    if (r.referenceOverdue())
        c.out.note(T::CalibrateOverdue.arg(r.referenceDue.toString(Qt::ISODate)));
    const Verdict verdict = r.verdict();
    // This line is kept because it is also the failure message when the result is out of
    // tolerance.
    const QString verdictLine
        = T::CalibrateVerdict.arg(VerdictWords(verdict), QString::number(r.tolerance));
    c.out.line(verdictLine);

    // "files" stays null unless the record is saved.
    QJsonObject fields{ { QStringLiteral("verdict"), VerdictName(verdict) },
                        { QStringLiteral("record"), ToJson(r) },
                        { QStringLiteral("files"), QJsonValue() } };
    if (!c.opt.recordDir.isEmpty()) {
        QString why;
        const auto saved = Certificate::Save(r, c.opt.recordDir, &why);
        // The calibration stands whether its record could be kept or not.
        if (!saved)
            return c.out.fail(Fail(Fault::Record, { why }), fields);
        fields.insert(QStringLiteral("files"),
                      QJsonObject{ { QStringLiteral("pdf"), saved->pdf },
                                   { QStringLiteral("json"), saved->json },
                                   { QStringLiteral("csv"), saved->csv } });
        c.out.line(T::CalibrateRecordSaved.arg(r.certificate, saved->pdf));
    }
    // Within prints the fields and exits OK; Outside fails with OutOfTolerance and the same
    // fields.
    switch (verdict) {
    case Verdict::Within:
        c.out.object(fields);
        return ExitOk;
    case Verdict::Outside:
        return c.out.fail(Fail(Fault::OutOfTolerance, { verdictLine }), fields);
    case Verdict::Incomplete:
        break;
    }
    // An incomplete result reports the step that fell short, for example 7 used of 10 wanted:
    // as-left after a write, otherwise as-found.
    const Figures &shortOf = r.written() ? cal.asLeft : cal.asFound;
    return c.out.fail(Fail(Fault::TooFewReadings,
                           { QString::number(shortOf.used), QString::number(shortOf.wanted) }),
                      fields);
}

} // namespace Ctl
