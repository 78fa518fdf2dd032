// Soak: many request/reply exchanges through the window's own request and reply paths against
// kx20-sim, with the simulator's line faults switched in and out at a fixed rate from a fixed
// seed. Every good reply must be decoded and logged, every bad one dropped without a trace, and
// the process's memory must stay flat apart from what the monitor itself holds. It runs against
// kx20-sim's engine in-process in fake time, and against a kx20-sim process on a pty in real time,
// the first exchanges of the same sequence.
//
// KX20_SOAK_EXCHANGES (default 200 in fake time, 40 on the pty), KX20_SOAK_SEED and
// KX20_SOAK_FAULT_PERCENT (default 25) size the run; scripts/soak runs it long and prints the
// figures.

#include "ModuleRig.h"
#include "Sanitizers.h"
#include "SoakSupport.h"

#include "ExchangePath.h"
#include "ModFrame.h"
#include "UiTexts.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>

#include <array>
#include <chrono>
#include <cstdio>

namespace {

constexpr int DefaultExchanges = 200;
// Real time on the pty: the paths, not the sequence, are what this run adds.
constexpr int DefaultPtyExchanges = 40;
constexpr quint32 DefaultSeed = 20071;
constexpr int DefaultFaultPercent = 25;
// Exchanges run before the first memory sample, so that first-use allocations are not counted.
constexpr int WarmUpExchanges = 20;
// The reply delay a search without an answer leaves behind; keeps the cadence fast.
constexpr std::chrono::milliseconds SoakReplyDelay{ 10 };
// Pieces of a split answer this close together still belong to one frame on the link.
constexpr std::chrono::milliseconds SplitPause{ 60 };
// Allowance for the monitor's own growth, per line it holds, on top of a fixed margin.
constexpr qint64 MonitorBytesPerLine = 1024;
constexpr qint64 RssMargin = 8 * 1024 * 1024;
constexpr bool RssIsMeaningful = ResidentMemoryIsMeaningful;

const QString RequestFrame = QStringLiteral("01 03 00 28 00 01 04 02");
const QString ReplyFrame = QStringLiteral("01 03 02 00 EB F8 0B");
const QString Channel1Value = QStringLiteral("23.5");
// What the read button leaves in the field until a reply fills it.
const QString Cleared = QStringLiteral(" ");

enum class Fault { None, Crc, Silent, Split, Echo, Noise };
constexpr std::array<Fault, 5> Faults{ Fault::Crc, Fault::Silent, Fault::Split, Fault::Echo,
                                       Fault::Noise };

QString faultName(Fault f)
{
    switch (f) {
    case Fault::Crc:
        return QStringLiteral("crc");
    case Fault::Silent:
        return QStringLiteral("silent");
    case Fault::Split:
        return QStringLiteral("split");
    case Fault::Echo:
        return QStringLiteral("echo");
    case Fault::Noise:
        return QStringLiteral("noise");
    case Fault::None:
        break;
    }
    return QString();
}

// Whether the window should decode the answer under this fault: a split answer is joined again
// by the link; a wrong CRC, an echo or noise in front make the frame fail its check.
// A split answer is joined by the link; behind an echo the copy of the request is set aside.
bool answerIsGood(Fault f)
{
    return f == Fault::None || f == Fault::Split || f == Fault::Echo;
}

int envInt(const char *name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

struct Figures
{
    int exchanges = 0;
    int goodDecoded = 0;
    int badDropped = 0;
    int unanswered = 0;
    // Noise whose bytes happen to make the whole buffer pass the CRC: accepted, as designed.
    int acceptedByChance = 0;
    QHash<QString, int> perFault;
    qint64 rssStart = 0;
    qint64 rssEnd = 0;
    int monitorLines = 0;
    qint64 monitorChars = 0;
    double seconds = 0;
};

} // namespace

class tst_Soak : public QObject
{
    Q_OBJECT
private slots:
    void exchangesWithFaultsMixedIn_data();
    void exchangesWithFaultsMixedIn();
};

void tst_Soak::exchangesWithFaultsMixedIn_data()
{
    QTest::addColumn<bool>("onPty");
    QTest::newRow("fake time") << false;
    QTest::newRow("pty") << true;
}

void tst_Soak::exchangesWithFaultsMixedIn()
{
    QFETCH(bool, onPty);
    if (onPty && !QFileInfo::exists(SimProcess::program()))
        QSKIP("kx20-sim is not built");
    const int exchanges
        = envInt("KX20_SOAK_EXCHANGES", onPty ? DefaultPtyExchanges : DefaultExchanges);
    const quint32 seed = quint32(envInt("KX20_SOAK_SEED", int(DefaultSeed)));
    const int faultPercent = envInt("KX20_SOAK_FAULT_PERCENT", DefaultFaultPercent);

    const QStringList simArgs{ QStringLiteral("--no-pacing"),
                               QStringLiteral("-v"),
                               QStringLiteral("--temp1"),
                               QStringLiteral("23.5"),
                               QStringLiteral("--split-pause"),
                               QString::number(std::chrono::milliseconds(SplitPause).count()) };
    ScratchSettings settings;
    std::unique_ptr<ModuleRig> sim;
    if (onPty)
        sim = std::make_unique<PtyRig>(simArgs, settings, SimProcess::Lines::Counted);
    else
        sim = std::make_unique<FakeTimeRig>(simArgs, InProcessSim::Lines::Counted);
    QVERIFY(sim->ready());

    BoxRecorder boxes;
    frmMain window(testDeps(sim->sio(), sim->clock(), settings, boxes));
    sim->watch(window);
    window.Form_Load();
    window.show();
    auto *rates = window.findChild<QComboBox *>(QStringLiteral("Combt"));
    rates->setCurrentIndex(rates->findText(QStringLiteral("9600")));
    window.findChild<QPushButton *>(QStringLiteral("cmdOpenPort"))->click();
    QVERIFY(window.oComm()->PortOpen());
    window.Exchange().Timer1().setInterval(SoakReplyDelay);

    int replyTicks = 0;
    connect(&window.Exchange().Timer1(), &QTimer::timeout, this, [&replyTicks] { ++replyTicks; });
    const QTextDocument *monitor = window.findChild<QPlainTextEdit *>()->document();

    QRandomGenerator rng(seed);
    Figures fig;
    Fault active = Fault::None;
    QElapsedTimer clock;
    clock.start();

    for (int i = 0; i < exchanges; ++i) {
        if (i == WarmUpExchanges)
            fig.rssStart = Soak::residentBytes();

        Fault fault = Fault::None;
        if (int(rng.bounded(100)) < faultPercent)
            fault = Faults.at(rng.bounded(int(Faults.size())));
        if (fault != active) {
            if (active != Fault::None)
                QVERIFY(sim->command(QStringLiteral("fault %1 off").arg(faultName(active))));
            if (fault != Fault::None)
                QVERIFY(sim->command(QStringLiteral("fault %1 on").arg(faultName(fault))));
            active = fault;
        }

        sim->dropRecords();
        const int heardBefore = sim->countLogWord(QStringLiteral("rx"));
        const int ticksBefore = replyTicks;
        const int firstLine = monitor->blockCount() - 1;
        Soak::readChannel1(window);

        const QString where
            = QStringLiteral("exchange %1, fault %2")
                  .arg(i)
                  .arg(fault == Fault::None ? QStringLiteral("none") : faultName(fault));
        QVERIFY2(sim->waitFor([&] { return sim->countLogWord(QStringLiteral("rx")) > heardBefore; },
                              Soak::ReplyDeadline),
                 qPrintable(where + QStringLiteral(": the module never heard the request")));
        // A withheld answer puts nothing on the line; everything else ends in one reply tick.
        if (fault != Fault::Silent) {
            QVERIFY2(sim->waitFor([&] { return replyTicks > ticksBefore; }, Soak::ReplyDeadline),
                     qPrintable(where + QStringLiteral(": no reply tick")));
        }
        QCOMPARE(window.oComm()->DataLen(), 0);

        QStringList added;
        for (int b = firstLine; b < monitor->blockCount() - 1; ++b)
            added << monitor->findBlockByNumber(b).text();
        QVERIFY2(added.size() >= 2 && added.at(0) == QStringLiteral("发送: ")
                     && added.at(1) == RequestFrame,
                 qPrintable(where + QStringLiteral(": ") + added.join(QLatin1Char('|'))));

        ++fig.exchanges;
        fig.perFault[fault == Fault::None ? QStringLiteral("none") : faultName(fault)] += 1;
        if (answerIsGood(fault)) {
            if (fault == Fault::Echo) {
                QVERIFY2(added.size() == 5
                             && added.at(2)
                                 == QStringLiteral("请求的回波, 未采用: ") + RequestFrame,
                         qPrintable(where + QStringLiteral(": ") + added.join(QLatin1Char('|'))));
                added.removeAt(2);
            }
            QVERIFY2(added.size() == 4 && added.at(2) == QStringLiteral("接收: ")
                         && added.at(3) == ReplyFrame,
                     qPrintable(where + QStringLiteral(": ") + added.join(QLatin1Char('|'))));
            QCOMPARE(ModFrame::GetHEXString(window.Exchange().RxFrame()), ReplyFrame);
            QCOMPARE(Soak::channel1(window), Channel1Value);
            ++fig.goodDecoded;
        } else if (fault == Fault::Silent) {
            QVERIFY2(added.size() == 2,
                     qPrintable(where + QStringLiteral(": ") + added.join(QLatin1Char('|'))));
            QCOMPARE(Soak::channel1(window), Cleared);
            ++fig.unanswered;
        } else if (added.size() == 2) {
            QCOMPARE(Soak::channel1(window), Cleared);
            ++fig.badDropped;
        } else if (fault == Fault::Noise && added.size() == 5
                   && added.at(2).startsWith(UiTexts::NotTakenNoFrame)
                   && added.at(3) == QStringLiteral("接收: ") && added.at(4) == ReplyFrame) {
            // Noise that reached the link before the answer: the block is taken apart, the noise
            // said and the answer behind it decoded.
            QCOMPARE(Soak::channel1(window), Channel1Value);
            ++fig.goodDecoded;
        } else {
            // Only random noise can make a frame that passes the check by chance (one in 65536);
            // the window accepts it, as it accepts any frame with a correct CRC.
            QVERIFY2(fault == Fault::Noise && added.size() == 4
                         && added.at(2) == QStringLiteral("接收: "),
                     qPrintable(where + QStringLiteral(": ") + added.join(QLatin1Char('|'))));
            const auto bytes = ModFrame::GetByteArrForHexString(added.at(3), QStringLiteral(" "));
            QVERIFY(bytes && ModFrame::CheckCRC(*bytes, int(bytes->size())));
            ++fig.acceptedByChance;
        }
    }
    fig.seconds = double(clock.elapsed()) / 1000.0;
    fig.rssEnd = Soak::residentBytes();
    fig.monitorLines = monitor->blockCount();
    fig.monitorChars = monitor->characterCount();
    if (fig.rssStart == 0)
        fig.rssStart = fig.rssEnd;

    QStringList perFault;
    for (const QString &name :
         { QStringLiteral("none"), QStringLiteral("crc"), QStringLiteral("silent"),
           QStringLiteral("split"), QStringLiteral("echo"), QStringLiteral("noise") })
        perFault << QStringLiteral("%1=%2").arg(name).arg(fig.perFault.value(name));
    std::printf("soak (%s): seed %u, faults in %d%% of exchanges (%s)\n"
                "soak: exchanges %d, good decoded %d, bad dropped %d, unanswered %d, "
                "accepted by chance %d\n"
                "soak: rss start %.1f MiB, rss end %.1f MiB, growth %.1f KiB; monitor %d lines, "
                "%lld chars\n"
                "soak: duration %.1f s, %.1f exchanges/s\n",
                QTest::currentDataTag(), seed, faultPercent,
                qPrintable(perFault.join(QLatin1Char(' '))), fig.exchanges, fig.goodDecoded,
                fig.badDropped, fig.unanswered, fig.acceptedByChance,
                double(fig.rssStart) / 1048576.0, double(fig.rssEnd) / 1048576.0,
                double(fig.rssEnd - fig.rssStart) / 1024.0, fig.monitorLines,
                qlonglong(fig.monitorChars), fig.seconds, double(fig.exchanges) / fig.seconds);
    std::fflush(stdout);

    QCOMPARE(fig.goodDecoded + fig.badDropped + fig.unanswered + fig.acceptedByChance, exchanges);
    const qint64 allowance = RssMargin + qint64(fig.monitorLines) * MonitorBytesPerLine;
    QVERIFY2(!RssIsMeaningful || fig.rssEnd - fig.rssStart <= allowance,
             qPrintable(QStringLiteral("resident memory grew by %1 bytes, allowed %2")
                            .arg(fig.rssEnd - fig.rssStart)
                            .arg(allowance)));
    QVERIFY(boxes.boxes.isEmpty());

    window.findChild<QPushButton *>(QStringLiteral("cmdClosePort"))->click();
    QVERIFY(!window.oComm()->PortOpen());
}

QTEST_MAIN(tst_Soak)
#include "tst_soak.moc"
