// The record a calibration leaves: which module and channel, which reference instrument, the error
// as found (before any write) and as left (after it), more reference points as checks, a verdict
// against a tolerance; as JSON, the readings behind it as CSV, under a certificate number that
// never repeats on this PC. Its few words (why a number was not taken) are in CertificateTexts.h;
// the window and kx20ctl say the rest in their own.
//
// One implementation for both drivers. A run goes by steps (CalibrationRun): it names the request
// it needs next (request()), takes the reply's bytes (takeReply) and the channel's readings as they
// come (takeReading); the driver sends and reads, the run decides. The window feeds its history's
// readings of the calibrated series, kx20ctl feeds readings it takes live; both end with record().
//
//   CalibrationRun run(setup);                // station, channel, N, reference, tolerance
//   while (auto r = run.request()) { send r; run.takeReply(reply) }   // Identify: id, sensor,
//   offset run.takeReading(s) ... until run.stepComplete()                  // AsFound: the last N
//   good run.write(*run.proposal()) or run.skipWrite(); while (auto r = run.request()) { send r;
//   run.takeReply(reply) }   // Write, ReadBack run.takeReading(s) ... until run.stepComplete() //
//   AsLeft: the next N good run.addPoint(0.0); run.takeReading(s) ... ; run.endPoint();       //
//   verification points Record rec = run.record();                                       // fill in
//   the people's fields
#pragma once

#include "TrendHistory.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <optional>

#include "Kx20Protocol.h"

namespace CalibrationRecord {

// What both programs remember between calibrations, in the settings store's section
// "Calibration": the reference instrument and the technician (the window and kx20ctl share them).
namespace Keys {
inline constexpr char Section[] = "Calibration";
inline constexpr char ReferenceName[] = "ReferenceName";
inline constexpr char ReferenceSerial[] = "ReferenceSerial";
inline constexpr char ReferenceCertificate[] = "ReferenceCertificate";
inline constexpr char ReferenceDue[] = "ReferenceDue"; // yyyy-MM-dd
inline constexpr char Technician[] = "Technician";
inline constexpr char RecordFolder[] = "RecordFolder"; // where the window saves records
} // namespace Keys

// The tolerance a technician starts with, degrees either side of the reference: five steps of
// the module's tenth, about a class B PT100's own limit near room temperature.
inline constexpr double DefaultToleranceDegrees = 0.5;
// Below a tenth the module's resolution cannot tell; above 10 °C it is no calibration.
inline constexpr double MinToleranceDegrees = 0.1;
inline constexpr double MaxToleranceDegrees = 10.0;

// The JSON's format name and version: a reader checks both; a field's meaning never changes
// within one version, new fields may be added.
inline constexpr char JsonFormat[] = "kx20-calibration-record";
inline constexpr int JsonVersion = 1;

// The tolerance text by the window's number rules, MinToleranceDegrees to MaxToleranceDegrees.
std::optional<double> ParseTolerance(const QString &text);
// An optional ambient temperature, -50 to 100 °C; nothing for text that is no such number.
std::optional<double> ParseAmbient(const QString &text);
// A date as yyyy-MM-dd that exists (2027-02-30 is none).
std::optional<QDate> ParseDate(const QString &text);

// What N readings of one channel say against a reference: the good ones averaged (sensor faults
// and missing answers counted and left out), their spread and the time they cover.
struct Figures
{
    int wanted = 0; // N
    int used = 0; // good readings in the mean: N when complete, fewer when there were not enough
    int sensorFaults = 0; // readings with a sensor fault among them (left out)
    int noAnswers = 0; // readings without an answer among them (left out)
    double mean = 0; // degrees; meaningful only with used > 0
    double error = 0; // mean - reference, degrees
    double stdDev = 0; // of the population, degrees; 0 for one reading
    qint64 firstMsecs = 0; // time of the first and the last good reading used, ms since the epoch
    qint64 lastMsecs = 0;
    bool complete() const { return wanted > 0 && used >= wanted; }
    double spanSeconds() const { return used > 0 ? (lastMsecs - firstMsecs) / 1000.0 : 0.0; }
};

enum class Verdict {
    Within, // |error| <= tolerance
    Outside,
    Incomplete, // too few good readings: no verdict
};
// "within", "outside", "incomplete": the JSON's words.
QString VerdictName(Verdict v);
Verdict Judge(const Figures &f, double toleranceDegrees);

// Figures of a series of readings of one channel, taken oldest first: the last n good ones
// (newest backwards; as found, a verification point) or the first n good ones (as left, after a
// write). Faults and missing answers are counted between the first and last reading used; with
// too few good readings, over all readings given. The mean is summed in whole tenths.
Figures LastGood(const QVector<TrendSample> &readings, int channel, int n, double reference);
Figures FirstGood(const QVector<TrendSample> &readings, int channel, int n, double reference);

// One reference temperature. The calibration point's as found is before any write and its as
// left after it; without a write the two are the same readings. A verification point is taken
// after the calibration, so its as found is its as left.
struct Point
{
    double reference = 0;
    Figures asFound;
    Figures asLeft;
    bool written = false; // an offset was written between as found and as left
    QVector<TrendSample> foundReadings; // the readings behind the figures, oldest first
    QVector<TrendSample> leftReadings; // empty when not written (the found readings stand)
};

struct Record
{
    QString certificate; // "KX20-2026-000001" (TakeCertificateNumber)
    // The module.
    quint16 randomId = 0;
    quint8 station = 0;
    int sensorPosition = -1; // in the sensor list (Kx20::SensorName); -1 unknown
    int channel = 0; // 0 = CH1
    qint16 offsetBeforeTenths = 0;
    qint16 offsetAfterTenths = 0; // as read back; = before without a write
    // The reference instrument.
    QString referenceName; // name and model
    QString referenceSerial;
    QString referenceCertificate; // its own calibration certificate
    QDate referenceDue; // that certificate's due date; invalid when not given
    // Conditions.
    std::optional<double> ambient;
    QString technician;
    QDateTime when; // the record's time (its end)
    QString program; // "kx20ctl", "kx20tool"
    QString version;
    double tolerance = DefaultToleranceDegrees;
    int readings = 0; // N of every point
    QVector<Point> points; // the calibration point first, then the verification points

    // A due date before the record's day.
    bool referenceOverdue() const;
    bool written() const { return !points.isEmpty() && points.first().written; }
    // The calibration point's as left and every verification point within: Within; any point
    // short of readings: Incomplete; otherwise Outside. No points: Incomplete.
    Verdict verdict() const;
};

// The record as JSON, every field always present (null where unknown):
//   format "kx20-calibration-record", version 1, certificate, time (ISO 8601 local with offset),
//   program {name, version}, technician,
//   module {random_id, station, sensor ("pt100"|"pt1000"|null), channel (1|2), offset_before,
//           offset_after (°C), written (bool)},
//   reference {instrument, serial, certificate, due (yyyy-MM-dd|null), overdue (bool)},
//   ambient (°C|null), tolerance (°C), readings (N), verdict ("within"|"outside"|"incomplete"),
//   points [{role ("calibration"|"verification"), reference (°C), written (bool),
//            as_found {figures}, as_left {figures}, verdict_as_found, verdict_as_left}],
//   figures {wanted, used, sensor_faults, no_answers, mean, error, std_dev (°C, null when
//            used = 0), first, last (times, null when used = 0), span_s}.
QJsonObject ToJson(const Record &r);

// The readings behind the record in the trend window's CSV format (time,address,temp1,temp2,
// status), every point's readings in order, as found before as left.
QByteArray ReadingsCsv(const Record &r);

// The record's files in a folder: "<certificate>_<random id>.pdf/.json/.csv".
QString FileStem(const Record &r);

// Takes the next certificate number from the counter file (DataPlaces::DataFile(CounterFile)
// by default): "KX20-<year>-<serial>", the serial six digits or more, counted up on this PC and
// never reset (the year is for people; the serial alone is unique). A lock file beside it keeps
// two programs from taking one number. A counter file that holds no number is refused, not
// started again, since that would repeat numbers. Empty with the reason in *error.
inline constexpr char CounterFile[] = "certificate-counter.txt";
QString TakeCertificateNumber(const QString &counterPath, int year, QString *error);

// A reply that did not give what the step asked for.
enum class StepFault {
    None,
    NoAnswer, // an empty reply
    Exception, // the module answered with an exception
    BadReply, // the reply held no value of what was asked
    ReadBackDiffers, // the offset read back is not the one written
};

// The steps of one calibration, for whichever program drives it.
class CalibrationRun
{
public:
    struct Setup
    {
        quint8 station = 1;
        int channel = 0; // 0 = CH1
        int readings = 10; // N, Calibration::MinReadings to MaxReadings
        double reference = 0; // °C, Calibration's reference span
        double tolerance = DefaultToleranceDegrees;
    };
    enum class Step {
        Identify, // request(): the random number, the sensor type, the channel's offset
        AsFound, // readings: the last N good stand for the module as found
        Write, // request(): the offset write, then its read-back
        AsLeft, // readings: the first N good after the write
        Verify, // readings of a verification point (addPoint); endPoint() closes it
        Between, // as found/left done: addPoint() or record()
        Failed, // a reply failed (fault()); the record holds what was done
    };

    explicit CalibrationRun(const Setup &setup);

    const Setup &setup() const { return m_setup; }
    Step step() const { return m_step; }
    StepFault fault() const { return m_fault; }

    // The request the step needs now, with its inputs for Kx20::BuildCommand (the station, and
    // the offset to write); nothing while readings are wanted or when done.
    struct Request
    {
        Kx20::Command command;
        Kx20::CommandInputs inputs;
    };
    std::optional<Request> request() const;
    // The reply to request() as received (a write's: the module's copy). False when it failed:
    // the run is Failed with fault().
    bool takeReply(const QByteArray &reply);

    // A reading of the module (both channels; the run looks at its own), in time order. Taken in
    // AsFound, AsLeft and Verify; ignored otherwise, and in AsLeft once N good ones are in.
    void takeReading(const TrendSample &s);
    // The step's readings: N good ones are in (AsFound and Verify go on taking newer ones).
    bool stepComplete() const;
    // Readings of the step so far that were no good reading of the channel (a driver that reads
    // live gives up after some).
    int stepFailures() const { return m_failures; }
    // The figures of the step's readings so far.
    Figures stepFigures() const;

    // After AsFound with N good readings: the offset that would make the mean read the
    // reference (current + reference - mean, to the tenth, half to even), or nothing when it lies
    // outside the module's offsets.
    std::optional<qint16> proposal() const;
    // Moves on to Write with that offset (any offset the module takes) or on without a write
    // (as left = as found). False outside AsFound or before N good readings.
    bool write(qint16 offsetTenths);
    // The offset write() was given (0 before).
    qint16 offsetToWrite() const { return m_toWrite; }
    bool skipWrite();
    // Ends AsLeft or AsFound short of N (the driver gave up): the figures stay incomplete.
    void endStep();

    // A verification point at another reference; its readings follow. Between only.
    bool addPoint(double reference);
    // Closes the verification point (complete or not).
    void endPoint();

    // What is known so far (the calibration point even when short): the module and the points.
    // The people's fields, the certificate and the time are the driver's to fill.
    Record record() const;

private:
    void setFault(StepFault f) { m_fault = f, m_step = Step::Failed; }
    QVector<TrendSample> &stepReadings();
    const QVector<TrendSample> &stepReadings() const;
    void trimFound();

    Setup m_setup;
    Step m_step = Step::Identify;
    StepFault m_fault = StepFault::None;
    int m_identified = 0; // Identify's replies taken
    bool m_readBack = false; // Write: the write is done, the read-back asked
    qint16 m_toWrite = 0;
    int m_failures = 0;
    Record m_record;
    Point m_cal;
    Point m_verify;
    bool m_calDone = false; // m_cal's as found is closed
};

} // namespace CalibrationRecord
