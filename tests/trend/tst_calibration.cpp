// The calibration's arithmetic: which readings the mean takes, how the proposal is rounded, the
// offset range the module takes, why it refuses, and the operator's reference and N read by the
// window's rules.
#include "Calibration.h"
#include "SampleText.h"

#include <QtTest>

#include <limits>

using Calibration::Proposal;
using Calibration::Refusal;
using Reason = Refusal::Reason;
using SampleText::Repeat;

// Registering Refusal as a metatype is what lets refuses_data and takesOnlyItsSeries_data use it
// as a test column and QFETCH read it back.
Q_DECLARE_METATYPE(Refusal)

namespace Calibration {

// A failed comparison names the refusal's fields.
char *toString(const Refusal &r)
{
    // QCOMPARE on two Refusal values finds this overload by argument-dependent lookup in namespace
    // Calibration and prints it when they differ; the reason is shown as its integer value.
    return QTest::toString(QStringLiteral("reason %1, channel %2, wanted %3, good %4, station %5, "
                                          "proposed %6 tenths")
                               .arg(int(r.reason))
                               .arg(r.channel)
                               .arg(r.wanted)
                               .arg(r.good)
                               .arg(r.station)
                               .arg(r.proposedTenths));
}

} // namespace Calibration

// Each _data slot fills a table that its test slot runs row by row; every history is built from
// sample text by SampleText::Append, and all tests except takesOnlyItsSeries pass a default
// TrendSeries{}.
class tst_Calibration : public QObject
{
    Q_OBJECT
private slots:
    void proposes_data();
    void proposes();
    void refuses_data();
    void refuses();
    void keepsOnlyTheNewestOfAWrappedRing();
    void parsesReference_data();
    void parsesReference();
    void parsesReadingCount_data();
    void parsesReadingCount();
    void meanOfNewest_data();
    void meanOfNewest();
    void takesOnlyItsSeries_data();
    void takesOnlyItsSeries();
};

void tst_Calibration::proposes_data()
{
    QTest::addColumn<QString>("samples");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("n");
    QTest::addColumn<double>("reference");
    QTest::addColumn<int>("current");
    QTest::addColumn<double>("mean");
    QTest::addColumn<int>("proposed");

    // Ten readings of 25.0 give a mean of 25.0; 25.3 - 25.0 = 0.3 degrees, which is 3 tenths,
    // added to a current offset of 0.
    QTest::newRow("reads 0.3 low") << Repeat("250", 10) << 0 << 10 << 25.3 << 0 << 25.0 << 3;
    QTest::newRow("adds to the current offset")
        << Repeat("250", 10) << 0 << 10 << 25.3 << 15 << 25.0 << 18;
    // The mean is 26.0, so the correction is -1.0 = -10 tenths; -10 + -30 = -40.
    QTest::newRow("reads high: a negative offset")
        << Repeat("260", 5) << 0 << 5 << 25.0 << -30 << 26.0 << -40;
    // On channel 1, "250" puts 25.0 on channel 1 and 75.0 on channel 0, so a mean taken from
    // channel 0 would propose -500 instead of 0.
    QTest::newRow("channel 2 takes its own readings")
        << Repeat("250", 4) << 1 << 4 << 25.0 << 0 << 25.0 << 0;

    // Means ending in half a tenth: the correction is an exact tie, and goes to the even tenth.
    QTest::newRow("+0.05 ties down to 0") << "249 250" << 0 << 2 << 25.0 << 0 << 24.95 << 0;
    // The mean of 24.8 and 24.9 is 24.85; 25.0 - 24.85 = 1.5 tenths, and the tie goes to the even
    // 2.
    QTest::newRow("+0.15 ties up to 0.2") << "248 249" << 0 << 2 << 25.0 << 0 << 24.85 << 2;
    // The mean is 25.05, so the correction is -0.5 tenths, and the tie goes to the even 0.
    QTest::newRow("-0.05 ties up to 0") << "250 251" << 0 << 2 << 25.0 << 0 << 25.05 << 0;
    // The correction is -1.5 tenths, and the tie goes to the even -2.
    QTest::newRow("-0.15 ties down to -0.2") << "251 252" << 0 << 2 << 25.0 << 0 << 25.15 << -2;
    // The mean is 24.75, so the correction is 2.5 tenths, which ties to 2; 2 + -7 = -5.
    QTest::newRow("+0.25 ties down to 0.2, with a current offset")
        << "247 248" << 0 << 2 << 25.0 << -7 << 24.75 << -5;
    // 25.01 - 24.95 = 0.06 degrees = 0.6 tenths, which is not a tie and rounds up to 1.
    QTest::newRow("a reference with hundredths: +0.06 rounds to 0.1")
        << "249 250" << 0 << 2 << 25.01 << 0 << 24.95 << 1;
    // (25.0 + 25.1 + 25.1) / 3 = 25.0667, so the correction is -0.667 tenths, which rounds to -1;
    // the mean column holds the same value, written as 25 + 2/30.
    QTest::newRow("a mean of thirds rounds to the nearest: -0.067 to -0.1")
        << "250 251 251" << 0 << 3 << 25.0 << 0 << 25.0 + 2.0 / 30 << -1;

    // The module's range: -12.8 and 12.7 themselves are accepted.
    QTest::newRow("exactly 12.7") << Repeat("0", 3) << 0 << 3 << 12.7 << 0 << 0.0 << 127;
    // The mean is 0.0, so the correction is -12.8 degrees = -128 tenths, the lowest offset
    // accepted.
    QTest::newRow("exactly -12.8") << Repeat("0", 3) << 0 << 3 << -12.8 << 0 << 0.0 << -128;
    // 27.7 - 25.0 = 2.7 degrees = 27 tenths; 27 + 100 = 127, the highest offset accepted.
    QTest::newRow("12.7 reached from a current offset")
        << Repeat("250", 3) << 0 << 3 << 27.7 << 100 << 25.0 << 127;
    // 20.0 - 25.0 = -50 tenths; -50 + -78 = -128.
    QTest::newRow("-12.8 reached from a current offset")
        << Repeat("250", 3) << 0 << 3 << 20.0 << -78 << 25.0 << -128;
    // A current offset of 170 tenths is already outside -128..127, but -50 + 170 = 120 is inside,
    // so the range is checked on the proposal only.
    QTest::newRow("a current offset beyond the range brought back into it")
        << Repeat("250", 3) << 0 << 3 << 20.0 << 170 << 25.0 << 120;

    // Only good readings, newest backwards: sensor faults and missing answers are skipped,
    // readings older than the n-th good one are not taken.
    QTest::newRow("gaps and sensor faults skipped")
        << "900 250 E - 260 E - - 270" << 0 << 3 << 26.0 << 0 << 26.0 << 0;
    // On channel 0 the good readings are 25.0 and 26.0 (the E sample has a fault on that channel),
    // so the mean is 25.5 and 25.0 - 25.5 gives -5 tenths.
    QTest::newRow("a fault of the other channel still reads")
        << "O250 E O260" << 0 << 2 << 25.0 << 0 << 25.5 << -5;
    QTest::newRow("a fault of the other channel, channel 2")
        << "O250 E O260" << 1 << 2 << 25.0 << 0 << 25.5 << -5;
    // The two good readings are 25.0 and 25.2, so the mean is 25.1 and the correction is -1 tenth;
    // the gap and the fault between them are passed over.
    QTest::newRow("exactly n good readings") << "- 250 E 252" << 0 << 2 << 25.0 << 0 << 25.1 << -1;
    // With n = 1 only the newest good reading, 25.0, is taken, and the older 10.0 is ignored.
    QTest::newRow("one reading") << "100 250" << 0 << 1 << 25.0 << 0 << 25.0 << 0;

    // The reference's ends.
    QTest::newRow("reference 850") << Repeat("8490", 2) << 0 << 2 << 850.0 << 0 << 849.0 << 10;
    // -2010 tenths is -201.0 degrees; -200 - (-201) = 1.0 degree = 10 tenths.
    QTest::newRow("reference -200") << Repeat("-2010", 2) << 0 << 2 << -200.0 << 0 << -201.0 << 10;
}

// A row that is refused fails with the refusal's fields in the message; otherwise the proposal
// must echo the current offset and report exactly n readings used.
void tst_Calibration::proposes()
{
    QFETCH(QString, samples);
    QFETCH(int, channel);
    QFETCH(int, n);
    QFETCH(double, reference);
    QFETCH(int, current);
    QFETCH(double, mean);
    QFETCH(int, proposed);

    TrendHistory h;
    SampleText::Append(h, samples, channel);
    const auto result
        = Calibration::ProposeOffset(h, TrendSeries{}, channel, n, reference, qint16(current));
    const auto *refusal = std::get_if<Refusal>(&result);
    QVERIFY2(!refusal, refusal ? Calibration::toString(*refusal) : "");
    const Proposal p = std::get<Proposal>(result);
    QCOMPARE(p.proposedTenths, qint16(proposed));
    QCOMPARE(p.currentTenths, qint16(current));
    QCOMPARE(p.used, n);
    // The mean is compared within 1e-9 rather than exactly, because means such as 25 + 2/30 come
    // from a division and are not exact in binary.
    QVERIFY2(qAbs(p.mean - mean) < 1e-9, qPrintable(QString::number(p.mean, 'g', 17)));
}

void tst_Calibration::refuses_data()
{
    QTest::addColumn<QString>("samples");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("n");
    QTest::addColumn<double>("reference");
    QTest::addColumn<int>("current");
    QTest::addColumn<Refusal>("refusal");

    // The proposal in tenths, as the refusal names it.
    const auto range = [](int tenths) {
        // Only the reason and the proposal are set; every other field keeps its default, so the
        // expected refusal compares equal only when the code leaves those fields untouched.
        Refusal r{ Reason::OutOfRange };
        r.proposedTenths = tenths;
        return r;
    };
    // The mean is 0.0 and the reference 12.8, which gives 128 tenths, one past 127.
    QTest::newRow("one tenth above 12.7") << Repeat("0", 3) << 0 << 3 << 12.8 << 0 << range(128);
    QTest::newRow("one tenth below -12.8") << Repeat("0", 3) << 0 << 3 << -12.9 << 0 << range(-129);
    // 27.8 - 25.0 = 28 tenths; 28 + 100 = 128.
    QTest::newRow("12.8 from a current offset")
        << Repeat("250", 3) << 0 << 3 << 27.8 << 100 << range(128);
    // The mean of -0.1 and 0.0 is -0.05; 12.7 + 0.05 = 12.75 degrees = 127.5 tenths, which ties to
    // the even 128 and falls out of range.
    QTest::newRow("a tie that rounds out of range") // 12.75 -> 12.8
        << "-1 0" << 0 << 2 << 12.7 << 0 << range(128);
    // -2000 tenths is -200.0 degrees; 850 - (-200) = 1050 degrees = 10500 tenths.
    QTest::newRow("far out of range") << Repeat("-2000", 2) << 0 << 2 << 850.0 << 0 << range(10500);
    // -30000 tenths is -3000.0 degrees, so the proposal is 3850 degrees = 38500 tenths, more than
    // a signed 16-bit value's 32767.
    QTest::newRow("beyond what a register carries")
        << Repeat("-30000", 2) << 0 << 2 << 850.0 << 0 << range(38500);

    // Channel (0 = CH1), N, the good readings there are.
    const auto tooFew = [](int channel, int n, int good) {
        // The fields are given in the order reason, channel, wanted, good, the same order toString
        // prints them.
        return Refusal{ Reason::TooFew, channel, n, good };
    };
    // Only 25.0 and 26.0 are good on channel 0; the fault and the gap do not count toward n = 3.
    QTest::newRow("fewer good readings than n")
        << "250 E - 260" << 0 << 3 << 25.0 << 0 << tooFew(0, 3, 2);
    // The two E samples carry a good reading on channel 1 only, so channel 0 has just the one good
    // reading.
    QTest::newRow("the other channel's readings do not count")
        << "E E 250" << 0 << 2 << 25.0 << 0 << tooFew(0, 2, 1);
    QTest::newRow("channel 2 counts its own")
        << "E E 250" << 1 << 2 << 25.0 << 0 << tooFew(1, 2, 1);
    // Empty text appends nothing, because Append skips empty parts, so the history is empty.
    QTest::newRow("no readings at all") << "" << 0 << 1 << 25.0 << 0 << tooFew(0, 1, 0);
    QTest::newRow("only gaps") << "- - -" << 1 << 1 << 25.0 << 0 << tooFew(1, 1, 0);

    const Refusal badCount{ Reason::BadCount };
    // n must lie in 1..3600; the rows below try 0, -1 and 3601.
    QTest::newRow("n 0") << Repeat("250", 3) << 0 << 0 << 25.0 << 0 << badCount;
    QTest::newRow("n negative") << Repeat("250", 3) << 0 << -1 << 25.0 << 0 << badCount;
    QTest::newRow("n 3601") << Repeat("250", 3) << 0 << 3601 << 25.0 << 0 << badCount;

    const Refusal badReference{ Reason::BadReference };
    QTest::newRow("reference above 850")
        << Repeat("250", 3) << 0 << 3 << 850.01 << 0 << badReference;
    QTest::newRow("reference below -200")
        << Repeat("250", 3) << 0 << 3 << -200.01 << 0 << badReference;
    // NaN compares false against both ends of the span, and it must still be refused as a bad
    // reference.
    QTest::newRow("reference not a number")
        << Repeat("250", 3) << 0 << 3 << std::numeric_limits<double>::quiet_NaN() << 0
        << badReference;

    const Refusal badChannel{ Reason::BadChannel };
    QTest::newRow("channel 3") << Repeat("250", 3) << 2 << 3 << 25.0 << 0 << badChannel;
    QTest::newRow("channel -1") << Repeat("250", 3) << -1 << 3 << 25.0 << 0 << badChannel;
}

// Each refusal is compared whole, through Refusal's equality, so the channel, the counts, the
// station and the proposal must all match.
void tst_Calibration::refuses()
{
    QFETCH(QString, samples);
    QFETCH(int, channel);
    QFETCH(int, n);
    QFETCH(double, reference);
    QFETCH(int, current);
    QFETCH(Refusal, refusal);

    TrendHistory h;
    // Parse indexes two-entry per-channel arrays by channel and 1 - channel, so out-of-range
    // channels are clamped to 0..1 only for building the history.
    SampleText::Append(h, samples, qBound(0, channel, 1));
    const auto result
        = Calibration::ProposeOffset(h, TrendSeries{}, channel, n, reference, qint16(current));
    const auto *refused = std::get_if<Refusal>(&result);
    QVERIFY2(refused, "a proposal where a refusal was due");
    QCOMPARE(*refused, refusal);
    // The readings are checked before the module's offset is read, with the same verdict.
    if (refusal.reason != Reason::OutOfRange)
        QCOMPARE(Calibration::CheckReadings(h, TrendSeries{}, channel, n, reference),
                 std::optional<Refusal>(refusal));
}

// The ring has dropped its oldest samples: the last n are the newest kept, wherever the ring's
// start lies in its storage.
void tst_Calibration::keepsOnlyTheNewestOfAWrappedRing()
{
    // A ring of four keeps only the newest four of the seven samples: 25.0, a fault, 26.0 and 27.0
    // on channel 0.
    TrendHistory h(4);
    SampleText::Append(h, "100 100 100 250 E 260 270", 0);
    QCOMPARE(h.size(), 4);
    // The three good readings 25.0, 26.0 and 27.0 give a mean of 26.0; the dropped 10.0 readings
    // are never reached.
    const auto three = Calibration::ProposeOffset(h, TrendSeries{}, 0, 3, 26.0, 0);
    QVERIFY(std::holds_alternative<Proposal>(three));
    QCOMPARE(std::get<Proposal>(three).mean, 26.0);
    // Four samples are kept, one of them a fault.
    const auto four = Calibration::ProposeOffset(h, TrendSeries{}, 0, 4, 26.0, 0);
    QVERIFY(std::holds_alternative<Refusal>(four));
    // Four samples are wanted, but only three good ones remain, so the refusal reports 4 wanted
    // and 3 good.
    QCOMPARE(std::get<Refusal>(four), (Refusal{ Reason::TooFew, 0, 4, 3 }));
}

// Only a plain decimal is accepted, with an optional sign and point and blanks around it, in
// -200..850 inclusive; exponents, hex, commas, units and words are refused.
void tst_Calibration::parsesReference_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<double>("degrees");

    QTest::newRow("whole") << "25" << true << 25.0;
    QTest::newRow("blanks around, hundredths kept") << " 25.05 " << true << 25.05;
    QTest::newRow("sign and leading point") << "-.5" << true << -0.5;
    QTest::newRow("plus sign") << "+0.3" << true << 0.3;
    QTest::newRow("trailing point") << "7." << true << 7.0;
    QTest::newRow("lowest") << "-200" << true << -200.0;
    QTest::newRow("highest") << "850" << true << 850.0;
    QTest::newRow("above the span") << "850.01" << false << 0.0;
    QTest::newRow("below the span") << "-200.1" << false << 0.0;
    QTest::newRow("far beyond what an offset field takes") << "5000" << false << 0.0;
    QTest::newRow("empty") << "" << false << 0.0;
    // A single blank is what the read button leaves in a field until a reply fills it.
    QTest::newRow("blank, as a read leaves a field") << " " << false << 0.0;
    QTest::newRow("comma as separator") << "25,5" << false << 0.0;
    QTest::newRow("exponent") << "2.5e1" << false << 0.0;
    QTest::newRow("hex") << "0x19" << false << 0.0;
    QTest::newRow("inf") << "inf" << false << 0.0;
    QTest::newRow("nan") << "nan" << false << 0.0;
    QTest::newRow("unit typed along") << "25°C" << false << 0.0;
    QTest::newRow("two numbers") << "25 26" << false << 0.0;
}

void tst_Calibration::parsesReference()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(double, degrees);
    const std::optional<double> value = Calibration::ParseReference(text);
    QCOMPARE(value.has_value(), accepted);
    if (accepted)
        QCOMPARE(*value, degrees);
}

void tst_Calibration::parsesReadingCount_data()
{
    QTest::addColumn<QString>("text");
    // Both a refusal and the "zero" row expect 0, because value_or(0) folds a refusal into 0; so 0
    // itself is refused.
    QTest::addColumn<int>("count"); // 0: refused

    QTest::newRow("default") << "10" << 10;
    QTest::newRow("blanks around") << " 10 " << 10;
    QTest::newRow("a whole number written with a point") << "10.0" << 10;
    QTest::newRow("one") << "1" << 1;
    QTest::newRow("most") << "3600" << 3600;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("one past the most") << "3601" << 0;
    QTest::newRow("negative") << "-1" << 0;
    QTest::newRow("a fraction is no count") << "2.5" << 0;
    // A fractional count is refused rather than rounded, though a whole number written as "10.0"
    // is taken.
    QTest::newRow("a fraction that would round to a count") << "10.4" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("letters") << "ten" << 0;
    QTest::newRow("exponent") << "1e1" << 0;
    // 65536 is one past the largest value a 16-bit register holds.
    QTest::newRow("beyond a register") << "65536" << 0;
}

void tst_Calibration::parsesReadingCount()
{
    QFETCH(QString, text);
    QFETCH(int, count);
    const std::optional<int> value = Calibration::ParseReadingCount(text);
    QCOMPARE(value.value_or(0), count);
}

// newest counts the samples looked at, gaps and faults included, not the good readings among them.
void tst_Calibration::meanOfNewest_data()
{
    QTest::addColumn<QString>("samples");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("newest");
    QTest::addColumn<int>("readings");
    QTest::addColumn<double>("mean"); // NaN: none

    const double none = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("nothing since") << "250 260" << 0 << 0 << 0 << none;
    // The newest two samples are the fault and the gap, so nothing good is found even though 25.0
    // lies just before them.
    QTest::newRow("only gaps since") << "250 E -" << 0 << 2 << 0 << none;
    // The newest four samples are 250 E - 260, so 25.0 and 26.0 give 25.5, and the older 10.0 is
    // left out.
    QTest::newRow("gaps skipped") << "100 250 E - 260" << 0 << 4 << 2 << 25.5;
    QTest::newRow("channel 2") << "100 250 E - 260" << 1 << 4 << 2 << 25.5;
    // Asking for nine samples from a history of two takes both of them.
    QTest::newRow("more than the history holds") << "250 260" << 0 << 9 << 2 << 25.5;
}

void tst_Calibration::meanOfNewest()
{
    QFETCH(QString, samples);
    QFETCH(int, channel);
    QFETCH(int, newest);
    QFETCH(int, readings);
    QFETCH(double, mean);
    TrendHistory h;
    SampleText::Append(h, samples, channel);
    const Calibration::RecentMean recent
        = Calibration::MeanOfNewest(h, TrendSeries{}, channel, newest);
    QCOMPARE(recent.readings, readings);
    // A NaN in the mean column means no mean is expected; isnan is used because NaN never compares
    // equal.
    QCOMPARE(recent.mean.has_value(), !std::isnan(mean));
    if (recent.mean)
        QCOMPARE(*recent.mean, mean);
}

// Only the calibrated station's readings since its last write count: another station's (another
// module on the line) or those taken under the offset before a write would correct something
// else. Series are written "@station" and "#state" in the samples.
void tst_Calibration::takesOnlyItsSeries_data()
{
    // Append tags each sample with the station and state in force at it; TrendSeries{station,
    // state} picks the series that counts.
    QTest::addColumn<QString>("samples");
    QTest::addColumn<int>("station");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("n");
    QTest::addColumn<double>("mean"); // NaN: refused
    QTest::addColumn<Refusal>("refusal"); // when refused
    QTest::addColumn<double>("meanSince"); // MeanOfNewest over the newest 4 samples; NaN: none

    const double none = std::numeric_limits<double>::quiet_NaN();
    // On CH1: the station, N, the good readings of the series there are.
    const auto tooFew = [](int station, int n, int good) {
        // The refusal is always on CH1 here and names the station whose series was short.
        return Refusal{ Reason::TooFewInSeries, 0, n, good, quint8(station) };
    };
    // Station 1 read 23.5 for a while, then station 3 (30.0 on the same line) for a few polls.
    QTest::newRow("another station's newer readings are left out")
        << "@1 235 235 235 235 @3 300 300 300" << 1 << 0 << 3 << 23.5 << Refusal() << 23.5;
    // Station 3's three readings of 30.0 give 30.0; of the newest four samples (235 300 300 300)
    // only the 300s are station 3's.
    QTest::newRow("the other station calibrated on its own")
        << "@1 235 235 235 235 @3 300 300 300" << 3 << 0 << 3 << 30.0 << Refusal() << 30.0;
    // Station 1 has only two readings; the newest four samples all belong to station 3, so no
    // recent mean exists.
    QTest::newRow("too few of the station, the others named as left out")
        << "@1 235 235 @3 300 300 300 300" << 1 << 0 << 3 << none << tooFew(1, 3, 2) << none;
    // Station 1's readings 25.0 and 25.2 give 25.1 across station 3's stretch; the newest four
    // samples are the whole history.
    QTest::newRow("back to the station: both stretches count")
        << "@1 250 @3 300 300 @1 252" << 1 << 0 << 2 << 25.1 << Refusal() << 25.1;
    // A write moved station 1 to state 1: the readings before it were under the old offset.
    QTest::newRow("readings before the write are left out")
        << "@1 250 250 250 #1 265 265" << 1 << 1 << 3 << none << tooFew(1, 3, 2) << 26.5;
    // Under state 1 the readings are 26.5, 26.5 and 26.6, so the mean is 79.6 / 3 = 796/30; the
    // older 250 among the newest four is under state 0 and is left out.
    QTest::newRow("readings since the write")
        << "@1 250 250 250 #1 265 265 266" << 1 << 1 << 3 << 796.0 / 30 << Refusal() << 796.0 / 30;
    // Since the write only 26.5 is good, so n = 2 is refused, though state 0 has three readings;
    // the newest four samples still yield 26.5.
    QTest::newRow("a fault and a gap since the write, with the old readings as many as asked")
        << "@1 250 250 250 #1 E - 265" << 1 << 1 << 2 << none << tooFew(1, 2, 1) << 26.5;
}

// The reference and the current offset are fixed at 25.0 and 0, because only the readings chosen
// and their mean are under test here.
void tst_Calibration::takesOnlyItsSeries()
{
    QFETCH(QString, samples);
    QFETCH(int, station);
    QFETCH(int, state);
    QFETCH(int, n);
    QFETCH(double, mean);
    QFETCH(Refusal, refusal);
    QFETCH(double, meanSince);
    TrendHistory h;
    SampleText::Append(h, samples, 0);
    const TrendSeries series{ quint8(station), quint16(state) };
    const auto result = Calibration::ProposeOffset(h, series, 0, n, 25.0, 0);
    // A NaN mean selects the refusal branch; otherwise the proposal's mean is compared within
    // 1e-9.
    if (std::isnan(mean)) {
        QVERIFY(std::holds_alternative<Refusal>(result));
        QCOMPARE(std::get<Refusal>(result), refusal);
    } else {
        QVERIFY(std::holds_alternative<Proposal>(result));
        QVERIFY2(qAbs(std::get<Proposal>(result).mean - mean) < 1e-9,
                 qPrintable(QString::number(std::get<Proposal>(result).mean)));
    }
    const Calibration::RecentMean recent = Calibration::MeanOfNewest(h, series, 0, 4);
    QCOMPARE(recent.mean.has_value(), !std::isnan(meanSince));
    if (recent.mean)
        QVERIFY2(qAbs(*recent.mean - meanSince) < 1e-9, qPrintable(QString::number(*recent.mean)));
}

// The tests use no widgets, so a GUI-less application object is enough.
QTEST_GUILESS_MAIN(tst_Calibration)
#include "tst_calibration.moc"
