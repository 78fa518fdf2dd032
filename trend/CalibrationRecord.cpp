/*
 * Turns the readings of a calibration run into certificate figures, verdicts, JSON and CSV, and
 * runs the calibration as a step machine. request() names the next module command during Identify
 * and Write, and takeReply() takes its answer and moves m_step on. takeReading() files each sample
 * into the list stepReadings() picks for the current step: as found keeps the newest N good
 * readings, as left the first N after a write, and a verification point works like as found.
 * Between the steps, addPoint() and endPoint() add verification points, and record() rebuilds the
 * calibration point's figures and puts it ahead of them.
 */
#include "CalibrationRecord.h"

#include "Calibration.h"
#include "CertificateTexts.h"
#include "FilePaths.h"
#include "Kx20Lists.h"
#include "Kx20Registers.h"
#include "ModFrame.h"
#include "ReadingCsv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLocale>
#include <QLockFile>
#include <QRegularExpression>

#include <cmath>

namespace CalibrationRecord {

namespace {

// Calibration's Usable test without the series check: a sample counts for a channel only when the
// module answered and that channel had no sensor fault.
bool Good(const TrendSample &s, int channel)
{
    return s.answered() && s.good(channel);
}

// A number by the window's rules (what an offset field takes), with all its decimals.
std::optional<double> Decimal(const QString &text)
{
    // The offset parser only vets the text and its result is dropped, so the C-locale parse below
    // keeps every decimal of the operator's number.
    if (!Kx20::ParseOffsetCode(text))
        return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Figures of readings[from, to) of which the good ones are used (at most n of them, counted from
// the front): the caller has picked the range.
Figures FiguresOf(const QVector<TrendSample> &readings, int from, int to, int channel, int n,
                  double reference)
{
    Figures f;
    f.wanted = n;
    qint64 sum = 0;
    qint64 squares = 0;
    // Each sample in the range falls into exactly one class, checked in this order: no answer,
    // sensor fault, or used. A missing answer is therefore never also counted as a fault.
    for (int i = from; i < to; ++i) {
        const TrendSample &s = readings.at(i);
        if (!s.answered()) {
            ++f.noAnswers;
            continue;
        }
        if (!s.good(channel)) {
            ++f.sensorFaults;
            continue;
        }
        // The time span runs from the first good reading to the last one, so faults at either end
        // of the range do not stretch it.
        if (f.used == 0)
            f.firstMsecs = s.msecs;
        f.lastMsecs = s.msecs;
        sum += s.tenths[channel];
        // Squares of qint16 tenths reach about 1.07e9, and 3600 of them stay far inside qint64.
        squares += qint64(s.tenths[channel]) * s.tenths[channel];
        ++f.used;
    }
    if (f.used > 0) {
        // Example: tenths 215, 216 and 217 against a reference of 21.5 give a mean of 216 tenths
        // (21.6 degrees) and an error of +0.1. The squares average 46656.67, less 216² leaves a
        // variance of 0.67, so the std dev is 0.0816 degrees (population form).
        const double meanTenths = double(sum) / f.used;
        f.mean = meanTenths / 10.0;
        f.error = (meanTenths - reference * 10.0) / 10.0;
        const double variance = double(squares) / f.used - meanTenths * meanTenths;
        // Identical readings can leave a tiny negative variance from rounding, so it is clamped to
        // zero before sqrt.
        f.stdDev = variance > 0 ? std::sqrt(variance) / 10.0 : 0.0;
    }
    return f;
}

// Degrees for the JSON: four decimals are far below a tenth, and keep 0.1 from printing as
// 0.09999999999999964.
QJsonValue Rounded(double degrees)
{
    return std::round(degrees * 10000.0) / 10000.0;
}

QJsonValue TimeJson(qint64 msecs)
{
    return ReadingCsv::TimeText(QDateTime::fromMSecsSinceEpoch(msecs));
}

QJsonObject FiguresJson(const Figures &f)
{
    // With no reading used, the fields FiguresOf left at their defaults go out as null rather than
    // as a misleading 0; the counts and span_s are always written.
    const bool any = f.used > 0;
    return { { QStringLiteral("wanted"), f.wanted },
             { QStringLiteral("used"), f.used },
             { QStringLiteral("sensor_faults"), f.sensorFaults },
             { QStringLiteral("no_answers"), f.noAnswers },
             { QStringLiteral("mean"), any ? Rounded(f.mean) : QJsonValue() },
             { QStringLiteral("error"), any ? Rounded(f.error) : QJsonValue() },
             { QStringLiteral("std_dev"), any ? Rounded(f.stdDev) : QJsonValue() },
             { QStringLiteral("first"), any ? TimeJson(f.firstMsecs) : QJsonValue() },
             { QStringLiteral("last"), any ? TimeJson(f.lastMsecs) : QJsonValue() },
             { QStringLiteral("span_s"), f.spanSeconds() } };
}

QJsonValue TextOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

QString SampleRow(const TrendSample &s)
{
    // A channel without a good reading gets no value in its column; the status column carries the
    // reason.
    const auto value = [&s](int ch) -> std::optional<qint16> {
        return Good(s, ch) ? std::optional<qint16>(s.tenths[ch]) : std::nullopt;
    };
    return ReadingCsv::StationRow(QDateTime::fromMSecsSinceEpoch(s.msecs), s.station, value(0),
                                  value(1), ReadingStatus(s));
}

int GoodCount(const QVector<TrendSample> &readings, int channel)
{
    int good = 0;
    for (const TrendSample &s : readings)
        good += Good(s, channel) ? 1 : 0;
    return good;
}

// The value of target in a reply to cmd; the step's fault otherwise.
std::optional<Kx20::Output> ValueOf(const QByteArray &reply, Kx20::Command cmd, Kx20::Target target,
                                    StepFault *fault)
{
    // An empty reply is a missing answer, checked before anything tries to decode it.
    if (reply.isEmpty()) {
        *fault = StepFault::NoAnswer;
        return std::nullopt;
    }
    // The exception flag is read from the second byte, and only in a reply long enough to hold
    // more than that byte.
    if (reply.size() > 2 && (quint8(reply.at(1)) & ModFrame::ExceptionBit)) {
        *fault = StepFault::Exception;
        return std::nullopt;
    }
    float last = 0;
    // The first decoded output naming the wanted target is taken; a reply that decodes without it
    // counts as BadReply.
    for (const Kx20::Output &out : Kx20::DecodeReply(reply, Kx20::PendingCode(cmd), last, 0)) {
        if (out.target == target)
            return out;
    }
    *fault = StepFault::BadReply;
    return std::nullopt;
}

} // namespace

std::optional<double> ParseTolerance(const QString &text)
{
    const auto value = Decimal(text);
    if (!value || *value < MinToleranceDegrees || *value > MaxToleranceDegrees)
        return std::nullopt;
    return value;
}

std::optional<double> ParseAmbient(const QString &text)
{
    const auto value = Decimal(text);
    // Ambient is accepted from -50 to 100 degrees, under the same number rules as an offset field.
    if (!value || *value < -50.0 || *value > 100.0)
        return std::nullopt;
    return value;
}

std::optional<QDate> ParseDate(const QString &text)
{
    // The pattern demands the full four-two-two digit form. fromString then rejects impossible
    // days, such as a thirteenth month or a 30th of February.
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    const QString trimmed = text.trimmed();
    if (!form.match(trimmed).hasMatch())
        return std::nullopt;
    const QDate date = QDate::fromString(trimmed, Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QString VerdictName(Verdict v)
{
    // Incomplete falls through to the text after the switch, so any value outside the two named
    // cases also reads as incomplete.
    switch (v) {
    case Verdict::Within:
        return QStringLiteral("within");
    case Verdict::Outside:
        return QStringLiteral("outside");
    case Verdict::Incomplete:
        break;
    }
    return QStringLiteral("incomplete");
}

Verdict Judge(const Figures &f, double toleranceDegrees)
{
    if (!f.complete())
        return Verdict::Incomplete;
    // The error is a mean of tenths less a decimal reference: a hair's width for the binary
    // fractions, so an error of exactly the tolerance is within.
    return std::fabs(f.error) <= toleranceDegrees + 1e-9 ? Verdict::Within : Verdict::Outside;
}

Figures LastGood(const QVector<TrendSample> &readings, int channel, int n, double reference)
{
    // Walks back until n good readings are found, so the range ends with exactly n good ones and
    // keeps the faults between them. Example: G F G G with n=2 stops at index 2, and the fault at
    // index 1 is left out. With fewer than n good readings the whole list is judged.
    int good = 0;
    int from = int(readings.size());
    while (from > 0 && good < n) {
        --from;
        if (Good(readings.at(from), channel))
            ++good;
    }
    return FiguresOf(readings, good < n ? 0 : from, int(readings.size()), channel, n, reference);
}

Figures FirstGood(const QVector<TrendSample> &readings, int channel, int n, double reference)
{
    // The mirror of LastGood: `to` stops just past the nth good reading, so readings after it are
    // ignored. Example: F G G G with n=2 gives the range [0,3), one fault and two used.
    int good = 0;
    int to = 0;
    while (to < readings.size() && good < n) {
        if (Good(readings.at(to), channel))
            ++good;
        ++to;
    }
    return FiguresOf(readings, 0, good < n ? int(readings.size()) : to, channel, n, reference);
}

bool Record::referenceOverdue() const
{
    // Only judged when both dates are known. A due date equal to the calibration day is still not
    // overdue, because the comparison is strict.
    return referenceDue.isValid() && when.isValid() && referenceDue < when.date();
}

Verdict Record::verdict() const
{
    // The record is judged on each point's as-left figures. An incomplete point returns at once,
    // even when an earlier point was outside.
    if (points.isEmpty())
        return Verdict::Incomplete;
    Verdict v = Verdict::Within;
    for (const Point &p : points) {
        const Verdict pv = Judge(p.asLeft, tolerance);
        if (pv == Verdict::Incomplete)
            return Verdict::Incomplete;
        if (pv == Verdict::Outside)
            v = Verdict::Outside;
    }
    return v;
}

QJsonObject ToJson(const Record &r)
{
    QJsonArray points;
    for (int i = 0; i < r.points.size(); ++i) {
        const Point &p = r.points.at(i);
        // Index 0 is the calibration because record() prepends it, and every later point is a
        // verification.
        points.append(QJsonObject{
            { QStringLiteral("role"),
              i == 0 ? QStringLiteral("calibration") : QStringLiteral("verification") },
            { QStringLiteral("reference"), p.reference },
            { QStringLiteral("written"), p.written },
            { QStringLiteral("as_found"), FiguresJson(p.asFound) },
            { QStringLiteral("as_left"), FiguresJson(p.asLeft) },
            { QStringLiteral("verdict_as_found"), VerdictName(Judge(p.asFound, r.tolerance)) },
            { QStringLiteral("verdict_as_left"), VerdictName(Judge(p.asLeft, r.tolerance)) } });
    }
    // A sensor position outside 0 to SensorCount-1 has no name and goes out as null.
    const QString sensor = r.sensorPosition >= 0 && r.sensorPosition < Kx20::SensorCount
        ? Kx20::SensorName(r.sensorPosition)
        : QString();
    // Offsets are stored in tenths and written in degrees; the channel is written 1-based, so 0
    // appears as 1.
    return {
        { QStringLiteral("format"), QLatin1String(JsonFormat) },
        { QStringLiteral("version"), JsonVersion },
        { QStringLiteral("certificate"), r.certificate },
        { QStringLiteral("time"),
          r.when.isValid() ? QJsonValue(ReadingCsv::TimeText(r.when)) : QJsonValue() },
        { QStringLiteral("program"),
          QJsonObject{ { QStringLiteral("name"), r.program },
                       { QStringLiteral("version"), r.version } } },
        { QStringLiteral("technician"), TextOrNull(r.technician) },
        { QStringLiteral("module"),
          QJsonObject{ { QStringLiteral("random_id"), int(r.randomId) },
                       { QStringLiteral("station"), int(r.station) },
                       { QStringLiteral("sensor"), TextOrNull(sensor) },
                       { QStringLiteral("channel"), r.channel + 1 },
                       { QStringLiteral("offset_before"), Rounded(r.offsetBeforeTenths / 10.0) },
                       { QStringLiteral("offset_after"), Rounded(r.offsetAfterTenths / 10.0) },
                       { QStringLiteral("written"), r.written() } } },
        { QStringLiteral("reference"),
          QJsonObject{ { QStringLiteral("instrument"), TextOrNull(r.referenceName) },
                       { QStringLiteral("serial"), TextOrNull(r.referenceSerial) },
                       { QStringLiteral("certificate"), TextOrNull(r.referenceCertificate) },
                       { QStringLiteral("due"),
                         r.referenceDue.isValid() ? QJsonValue(r.referenceDue.toString(Qt::ISODate))
                                                  : QJsonValue() },
                       { QStringLiteral("overdue"), r.referenceOverdue() } } },
        { QStringLiteral("ambient"), r.ambient ? Rounded(*r.ambient) : QJsonValue() },
        { QStringLiteral("tolerance"), Rounded(r.tolerance) },
        { QStringLiteral("readings"), r.readings },
        { QStringLiteral("verdict"), VerdictName(r.verdict()) },
        { QStringLiteral("points"), points },
    };
}

QByteArray ReadingsCsv(const Record &r)
{
    QString text = ReadingCsv::StationsHeader() + QLatin1Char('\n');
    // Rows follow the points in order, each point's as-found readings before its as-left ones. A
    // verification point fills only foundReadings, so only those rows appear for it.
    for (const Point &p : r.points) {
        for (const TrendSample &s : p.foundReadings)
            text += SampleRow(s);
        for (const TrendSample &s : p.leftReadings)
            text += SampleRow(s);
    }
    return text.toUtf8();
}

QString FileStem(const Record &r)
{
    return QStringLiteral("%1_%2").arg(r.certificate).arg(r.randomId);
}

QString TakeCertificateNumber(const QString &counterPath, int year, QString *error)
{
    const QFileInfo info(counterPath);
    // The counter's folder is made first so a new install can take its first number;
    // FilePaths::Refusal then has its say on the path.
    if (!QDir().mkpath(info.absolutePath())) {
        *error = FilePaths::FaultText(FilePaths::Fault::MissingFolder);
        return QString();
    }
    if (const QString why = FilePaths::Refusal(counterPath); !why.isEmpty()) {
        *error = why;
        return QString();
    }
    // Two programs at once wait for each other; a lock left by a program that died is taken over
    // (QLockFile knows its process).
    QLockFile lock(counterPath + QStringLiteral(".lock"));
    // A lock older than 30 s counts as stale, and the call waits up to 10 s. LockFailedError means
    // another holder kept it, which reads as busy; any other failure reads as no lock.
    lock.setStaleLockTime(30000);
    if (!lock.tryLock(10000)) {
        *error = lock.error() == QLockFile::LockFailedError ? CertificateTexts::CounterBusy
                                                            : CertificateTexts::CounterNoLock;
        return QString();
    }
    // A missing counter file starts at 0, so the first certificate is number 1.
    qint64 last = 0;
    QFile file(counterPath);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            *error = file.errorString();
            return QString();
        }
        bool ok = false;
        last = QString::fromLatin1(file.readAll()).trimmed().toLongLong(&ok);
        file.close();
        // Starting again at 1 would give numbers that were given before.
        if (!ok || last < 0) {
            *error = CertificateTexts::CounterDamaged;
            return QString();
        }
    }
    // The next number is written before it is returned, and the lock is only released when `lock`
    // leaves scope after the write. Two programs therefore cannot read the same last number. The
    // year never resets the counter.
    const qint64 next = last + 1;
    if (!FilePaths::WriteWhole(counterPath, QByteArray::number(next) + '\n', QIODevice::Text,
                               error))
        return QString();
    // Example: a counter holding 41 becomes 42 and yields the number padded to six digits, 000042.
    // Past 999999 the field only grows wider.
    return QStringLiteral("KX20-%1-%2").arg(year).arg(next, 6, 10, QLatin1Char('0'));
}

CalibrationRun::CalibrationRun(const Setup &setup) : m_setup(setup)
{
    m_record.station = setup.station;
    m_record.channel = setup.channel;
    m_record.tolerance = setup.tolerance;
    m_record.readings = setup.readings;
    // The setup's reference belongs to the calibration point; verification points bring their own
    // through addPoint().
    m_cal.reference = setup.reference;
}

std::optional<CalibrationRun::Request> CalibrationRun::request() const
{
    Request r;
    r.inputs.stationAddress = QString::number(m_setup.station);
    const bool ch1 = m_setup.channel == 0;
    const Kx20::Command readOffset = ch1 ? Kx20::Command::ReadOffset1 : Kx20::Command::ReadOffset2;
    switch (m_step) {
    // m_identified walks 0 to 2: random id, sensor type, then the offset of the calibrated
    // channel. After index 2 the step leaves Identify, so the index never runs past the array.
    case Step::Identify: {
        const Kx20::Command order[]
            = { Kx20::Command::ReadRandomId, Kx20::Command::ReadSensorType, readOffset };
        r.command = order[m_identified];
        return r;
    }
    case Step::Write:
        // A write already acknowledged is followed by a read of the same channel's offset, so it
        // can be compared with what was sent.
        if (m_readBack) {
            r.command = readOffset;
            return r;
        }
        r.command = ch1 ? Kx20::Command::WriteOffset1 : Kx20::Command::WriteOffset2;
        r.inputs.offset1 = r.inputs.offset2 = Kx20::TenthText(m_toWrite);
        return r;
    // AsFound, AsLeft, Verify and Between send nothing, so takeReply() refuses any reply there.
    default:
        return std::nullopt;
    }
}

bool CalibrationRun::takeReply(const QByteArray &reply)
{
    // The reply is checked against the command request() names now, so callers must pass the
    // answer to the latest request() before the step changes. On a fault nothing advances, and the
    // same request is named again.
    const std::optional<Request> asked = request();
    if (!asked)
        return false;
    const Kx20::Target offsetTarget
        = m_setup.channel == 0 ? Kx20::Target::Offset1 : Kx20::Target::Offset2;
    StepFault fault = StepFault::None;
    if (m_step == Step::Identify) {
        const Kx20::Target targets[]
            = { Kx20::Target::RandomId, Kx20::Target::SensorPosition, offsetTarget };
        const auto out = ValueOf(reply, asked->command, targets[m_identified], &fault);
        if (!out) {
            setFault(fault);
            return false;
        }
        switch (m_identified) {
        case 0:
            m_record.randomId = quint16(out->value);
            break;
        case 1:
            m_record.sensorPosition = out->position;
            break;
        default:
            // Before and after both start as the module's current offset, so a run without a write
            // records no change.
            m_record.offsetBeforeTenths = m_record.offsetAfterTenths = qint16(out->value);
            m_step = Step::AsFound;
            m_failures = 0;
            break;
        }
        ++m_identified;
        return true;
    }
    // Write: the module's copy of the write, then the offset read back.
    if (!m_readBack) {
        if (reply.isEmpty()) {
            setFault(StepFault::NoAnswer);
            return false;
        }
        if (reply.size() > 2 && (quint8(reply.at(1)) & ModFrame::ExceptionBit)) {
            setFault(StepFault::Exception);
            return false;
        }
        // From here the module may read under the new offset, whatever the read-back says.
        m_cal.written = true;
        m_readBack = true;
        return true;
    }
    const auto out = ValueOf(reply, asked->command, offsetTarget, &fault);
    if (!out) {
        setFault(fault);
        return false;
    }
    m_record.offsetAfterTenths = qint16(out->value);
    // The offset the module reports is kept even when it differs from what was sent, so the record
    // shows what the module actually holds.
    if (out->value != m_toWrite) {
        setFault(StepFault::ReadBackDiffers);
        return false;
    }
    m_step = Step::AsLeft;
    m_failures = 0;
    return true;
}

QVector<TrendSample> &CalibrationRun::stepReadings()
{
    // Identify, Write and Between fall to the as-found list; the const overload below shares this
    // choice.
    if (m_step == Step::AsLeft)
        return m_cal.leftReadings;
    if (m_step == Step::Verify)
        return m_verify.foundReadings;
    return m_cal.foundReadings;
}

const QVector<TrendSample> &CalibrationRun::stepReadings() const
{
    return const_cast<CalibrationRun *>(this)->stepReadings();
}

// As found and a verification point stand for the newest N good readings: older ones go, and
// the faults among them.
void CalibrationRun::trimFound()
{
    QVector<TrendSample> &readings = stepReadings();
    int good = GoodCount(readings, m_setup.channel);
    // Example with N=3: G1 F G2 G3 G4 has four good readings, so G1 goes. The fault now at the
    // front then goes too, leaving G2 G3 G4.
    while (good > m_setup.readings) {
        if (Good(readings.first(), m_setup.channel))
            --good;
        readings.removeFirst();
    }
    // Failures before the first good reading kept belong to no figures.
    while (!readings.isEmpty() && good == m_setup.readings
           && !Good(readings.first(), m_setup.channel))
        readings.removeFirst();
}

void CalibrationRun::takeReading(const TrendSample &s)
{
    // Samples arriving outside a reading step are dropped. As left stops taking readings once it
    // holds N good ones, because it stands for the first readings after the write.
    if (m_step != Step::AsFound && m_step != Step::AsLeft && m_step != Step::Verify)
        return;
    if (m_step == Step::AsLeft && stepComplete())
        return;
    stepReadings().append(s);
    if (!Good(s, m_setup.channel))
        ++m_failures;
    if (m_step != Step::AsLeft)
        trimFound();
}

bool CalibrationRun::stepComplete() const
{
    if (m_step != Step::AsFound && m_step != Step::AsLeft && m_step != Step::Verify)
        return false;
    return GoodCount(stepReadings(), m_setup.channel) >= m_setup.readings;
}

Figures CalibrationRun::stepFigures() const
{
    // Only a verification point has its own reference; every other step is measured against the
    // setup's.
    const double reference = m_step == Step::Verify ? m_verify.reference : m_setup.reference;
    if (m_step == Step::AsLeft)
        return FirstGood(stepReadings(), m_setup.channel, m_setup.readings, reference);
    return LastGood(stepReadings(), m_setup.channel, m_setup.readings, reference);
}

std::optional<qint16> CalibrationRun::proposal() const
{
    if (m_step != Step::AsFound || !stepComplete())
        return std::nullopt;
    const Figures f = stepFigures();
    // The same arithmetic as the window's proposal: whole tenths, half to even.
    const std::optional<qint16> correction = Kx20::TenthsOf(-f.error);
    if (!correction)
        return std::nullopt;
    const int proposed = m_record.offsetBeforeTenths + *correction;
    // Out of range gives no proposal and no reason, unlike ProposeOffset.
    if (proposed < Kx20::OffsetMinTenths || proposed > Kx20::OffsetMaxTenths)
        return std::nullopt;
    return qint16(proposed);
}

bool CalibrationRun::write(qint16 offsetTenths)
{
    // Any offset is accepted here, not just proposal(); the value is only checked later against
    // the read-back.
    if (m_step != Step::AsFound || !stepComplete())
        return false;
    m_calDone = true;
    m_toWrite = offsetTenths;
    m_readBack = false;
    m_step = Step::Write;
    return true;
}

bool CalibrationRun::skipWrite()
{
    if (m_step != Step::AsFound || !stepComplete())
        return false;
    // m_cal.written stays false, so record() repeats the as-found figures as as left.
    m_calDone = true;
    m_step = Step::Between;
    return true;
}

void CalibrationRun::endStep()
{
    // Ending as found or as left closes the calibration even when it has fewer than N good
    // readings; its figures will then judge as incomplete.
    if (m_step == Step::AsFound || m_step == Step::AsLeft) {
        m_calDone = true;
        m_step = Step::Between;
    } else if (m_step == Step::Verify) {
        endPoint();
    }
}

bool CalibrationRun::addPoint(double reference)
{
    if (m_step != Step::Between)
        return false;
    // Each new point starts empty, and m_failures starts counting afresh for it.
    m_verify = Point{};
    m_verify.reference = reference;
    m_failures = 0;
    m_step = Step::Verify;
    return true;
}

void CalibrationRun::endPoint()
{
    if (m_step != Step::Verify)
        return;
    m_verify.asFound
        = LastGood(m_verify.foundReadings, m_setup.channel, m_setup.readings, m_verify.reference);
    // No write happens at a verification point, so as left is the same as as found.
    m_verify.asLeft = m_verify.asFound;
    m_record.points.append(m_verify);
    m_verify = Point{};
    m_step = Step::Between;
}

Record CalibrationRun::record() const
{
    // The calibration figures are computed at each call, so record() can be read mid-run.
    // m_record.points holds only verifications, and the calibration point is put in front of them.
    Record r = m_record;
    Point cal = m_cal;
    cal.asFound = LastGood(cal.foundReadings, m_setup.channel, m_setup.readings, cal.reference);
    cal.asLeft = cal.written
        ? FirstGood(cal.leftReadings, m_setup.channel, m_setup.readings, cal.reference)
        : cal.asFound;
    r.points.prepend(cal);
    return r;
}

} // namespace CalibrationRecord
