// The calibration panel in-process: what it asks the poller to send, what it makes of the replies
// (whole frames, written out in hex), and what the operator sees. The history is filled by hand;
// the poller's side is the test calling CommandEnded.
#include "../trend/SampleText.h"

#include "CalibrationPanel.h"
#include "Kx20Protocol.h"
#include "ModFrame.h"
#include "ModuleStates.h"
#include "SettingsStore.h"

#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray Hex(const QString &text)
{
    return QByteArray::fromHex(text.toLatin1().replace(' ', ""));
}

// The frame a command text leaves as, with its CRC.
QByteArray FrameOf(const QString &text)
{
    return ModFrame::BuildFrame(text).value_or(QByteArray());
}

const int ReadOffset1 = Kx20::PendingCode(Kx20::Command::ReadOffset1);
const int ReadOffset2 = Kx20::PendingCode(Kx20::Command::ReadOffset2);
const int WriteOffset = Kx20::PendingCode(Kx20::Command::WriteOffset1);

// A panel over a history of the test's, at the station the test sets, recording what it sends and
// logs. What the panel asks to send counts as sent (the module's state moves with a write); the
// samples are stamped as the poller stamps them, with the station read and its state.
class Rig
{
public:
    TrendHistory history;
    ModuleStates states;
    QString station = QStringLiteral("1");
    CalibrationPanel panel{ history, states, [this] {
                               return station;
                           } };
    QSignalSpy requests{ &panel, &CalibrationPanel::CommandRequested };
    QSignalSpy lines{ &panel, &CalibrationPanel::MonitorLine };

    Rig()
    {
        QObject::connect(&panel, &CalibrationPanel::CommandRequested, &panel,
                         [this](int, const QString &text) { states.Sent(FrameOf(text)); });
    }

    // The station field settles on another text.
    void setStation(const QString &text)
    {
        station = text;
        panel.StationChanged();
    }
    // Samples of the station read now, under its state now.
    void read(const QString &samples, int ch)
    {
        const quint8 at = Kx20::ParseStationAddress(station).value_or(0);
        SampleText::Append(history, QStringLiteral("@%1 #%2 ").arg(at).arg(states.of(at)) + samples,
                           ch);
    }

    template<typename T>
    T *get(const char *name) const
    {
        T *widget = panel.findChild<T *>(QLatin1String(name));
        if (!widget)
            qFatal("no control %s", name);
        return widget;
    }
    QComboBox *channel() const { return get<QComboBox>("channel"); }
    QLineEdit *reference() const { return get<QLineEdit>("reference"); }
    QLineEdit *count() const { return get<QLineEdit>("readingCount"); }
    QPushButton *calculate() const { return get<QPushButton>("calculate"); }
    QPushButton *write() const { return get<QPushButton>("write"); }
    QString label(const char *name) const { return get<QLabel>(name)->text(); }
    QString status() const { return label("status"); }

    // The inputs as the operator types them; the channel as 0 (CH1) or 1 (CH2).
    void fill(int ch, const QString &samples, const QString &ref, const QString &n)
    {
        read(samples, ch);
        channel()->setCurrentIndex(ch);
        reference()->setText(ref);
        count()->setText(n);
    }

    int lastCode() const { return requests.last().at(0).toInt(); }
    QString lastText() const { return requests.last().at(1).toString(); }
    QString lastLine() const { return lines.isEmpty() ? QString() : lines.last().at(0).toString(); }

    // The poller's answer to the last request: the accepted frame, or empty for none.
    void end(const QString &replyHex) { panel.CommandEnded(lastCode(), Hex(replyHex)); }
    // The answer to the last request as hex without its CRC, which is added.
    void answer(const QString &replyHex) { panel.CommandEnded(lastCode(), FrameOf(replyHex)); }
    void sample(const QString &samples)
    {
        for (const QString &token : samples.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            read(token, channel()->currentIndex());
            panel.SampleAdded();
        }
    }
};

} // namespace

class tst_CalibrationPanel : public QObject
{
    Q_OBJECT
private slots:
    void startsReadyToCalculate();
    void calibrates_data();
    void calibrates();
    void writeOnlyWhileTheProposalIsFresh_data();
    void writeOnlyWhileTheProposalIsFresh();
    void readBack_data();
    void readBack();
    void readingsAfterTheWrite();
    void endsThatComeBackAtOnce();
    void refuses_data();
    void refuses();
    void wordsEveryRefusal_data();
    void wordsEveryRefusal();
    void takesOnlyTheStationCalculated();
    void stationChangeWithdrawsTheProposal_data();
    void stationChangeWithdrawsTheProposal();
    void writeAndReadBackGoToThePinnedStation();
    void readingsUnderTheOldOffsetDoNotCount_data();
    void readingsUnderTheOldOffsetDoNotCount();
    void figuresAsFoundAndAsLeft_data();
    void figuresAsFoundAndAsLeft();
    void savesTheRecord();
    void unwritableFolderIsSaid_data();
    void unwritableFolderIsSaid();
    void refusesBadRecordInputs_data();
    void refusesBadRecordInputs();
    void verificationPoints();
};

void tst_CalibrationPanel::startsReadyToCalculate()
{
    Rig rig;
    QCOMPARE(rig.count()->text(), QStringLiteral("10"));
    QCOMPARE(rig.channel()->count(), 2);
    QCOMPARE(rig.channel()->itemText(0), QStringLiteral("CH1"));
    QCOMPARE(rig.channel()->itemText(1), QStringLiteral("CH2"));
    QVERIFY(rig.calculate()->isEnabled());
    QVERIFY(!rig.write()->isEnabled());
    // Nothing to track before a write: a new sample shows nothing.
    rig.sample("250");
    QCOMPARE(rig.label("afterWrite"), QString());
    QCOMPARE(rig.requests.count(), 0);
}

// A whole calibration: the offset read at the station, the proposal shown, the write frame, the
// read back.
void tst_CalibrationPanel::calibrates_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("station");
    QTest::addColumn<QString>("samples");
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("n");
    QTest::addColumn<QString>("readRequest");
    QTest::addColumn<QString>("currentReply");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("mean");
    QTest::addColumn<QString>("proposed");
    QTest::addColumn<QString>("writeFrame");
    QTest::addColumn<QString>("readBackReply");
    QTest::addColumn<QString>("line");
    // The station field when "写入" is pressed: the same station, written as the operator may.
    QTest::addColumn<QString>("stationAtWrite");

    QTest::newRow("CH1 reads 0.3 low")
        << 0 << "1" << SampleText::Repeat("250", 10) << "25.3"
        << "10"
        << "01 03 01 F4 00 01 C4 04"
        << "01 03 02 00 00 B8 44"
        << "0"
        << "25.00 °C (10 个读数)"
        << "0.3"
        << "01 06 01 F4 00 03 89 C5"
        << "01 03 02 00 03 F8 45"
        << "通道1校准: 当前偏移 0, 测量平均 25.00 °C (10 个读数), 参考 25.3 °C, 建议偏移 0.3"
        << " 1 ";
    QTest::newRow("CH2 reads 1.2 high, faults and gaps skipped")
        << 1 << "1"
        << "900 262 E - 262 E 262"
        << " 25 "
        << "3"
        << "01 03 01 F5 00 01 95 C4"
        << "01 03 02 00 00 B8 44"
        << "0"
        << "26.20 °C (3 个读数)"
        << "-1.2"
        << "01 06 01 F5 FF F4 D8 73"
        << "01 03 02 FF F4 F8 33"
        << "通道2校准: 当前偏移 0, 测量平均 26.20 °C (3 个读数), 参考 25 °C, 建议偏移 -1.2"
        << "1";
    QTest::newRow("station 7, a negative current offset")
        << 0 << "7" << SampleText::Repeat("260", 5) << "25"
        << "5"
        << "07 03 01 F4 00 01 C4 62"
        << "07 03 02 FF FB 30 37"
        << "-0.5"
        << "26.00 °C (5 个读数)"
        << "-1.5"
        << "07 06 01 F4 FF F1 49 D6"
        << "07 03 02 FF F1 B0 30"
        << "通道1校准: 当前偏移 -0.5, 测量平均 26.00 °C (5 个读数), 参考 25 °C, 建议偏移 -1.5"
        << "7.0";
}

void tst_CalibrationPanel::calibrates()
{
    QFETCH(int, channel);
    QFETCH(QString, station);
    QFETCH(QString, samples);
    QFETCH(QString, reference);
    QFETCH(QString, n);
    QFETCH(QString, readRequest);
    QFETCH(QString, currentReply);
    QFETCH(QString, current);
    QFETCH(QString, mean);
    QFETCH(QString, proposed);
    QFETCH(QString, writeFrame);
    QFETCH(QString, readBackReply);
    QFETCH(QString, line);
    QFETCH(QString, stationAtWrite);

    Rig rig;
    rig.station = station;
    rig.fill(channel, samples, reference, n);
    rig.calculate()->click();
    QCOMPARE(rig.requests.count(), 1);
    QCOMPARE(rig.lastCode(), channel == 0 ? ReadOffset1 : ReadOffset2);
    QCOMPARE(FrameOf(rig.lastText()), Hex(readRequest));
    // One request at a time: neither button while the read is out.
    QVERIFY(!rig.calculate()->isEnabled());
    QVERIFY(!rig.write()->isEnabled());

    rig.end(currentReply);
    QCOMPARE(rig.label("currentOffset"), current);
    QCOMPARE(rig.label("measuredMean"), mean);
    QCOMPARE(rig.label("proposedOffset"), proposed);
    QVERIFY(rig.write()->isEnabled());
    QVERIFY(rig.calculate()->isEnabled());
    QCOMPARE(rig.requests.count(), 1);
    QCOMPARE(rig.lastLine(), line);
    QCOMPARE(rig.status(), line);

    rig.station = stationAtWrite;
    rig.write()->click();
    QCOMPARE(rig.requests.count(), 2);
    QCOMPARE(rig.lastCode(), WriteOffset);
    // The text goes through the window's builder, so the frame is the one every set-offset
    // button sends for that value.
    QCOMPARE(FrameOf(rig.lastText()), Hex(writeFrame));
    Kx20::CommandValue value;
    value.offset1 = value.offset2 = Kx20::ParseOffsetCode(proposed).value();
    QCOMPARE(
        FrameOf(rig.lastText()),
        Kx20::RequestFrame(channel == 0 ? Kx20::Command::WriteOffset1 : Kx20::Command::WriteOffset2,
                           quint8(station.toInt()), value, Kx20::CommandKeys{}));
    QVERIFY(!rig.write()->isEnabled());
    QVERIFY(!rig.calculate()->isEnabled());

    // The module echoes a single write; the offset is then read back at the same station.
    rig.end(writeFrame);
    QCOMPARE(rig.requests.count(), 3);
    QCOMPARE(rig.lastCode(), channel == 0 ? ReadOffset1 : ReadOffset2);
    QCOMPARE(FrameOf(rig.lastText()), Hex(readRequest));

    rig.end(readBackReply);
    const QString done = QStringLiteral("已写入 %1, 读回 %1").arg(proposed);
    QCOMPARE(rig.status(), done);
    QCOMPARE(rig.lastLine(), done);
    QCOMPARE(rig.label("currentOffset"), proposed);
    QCOMPARE(rig.requests.count(), 3);
    QVERIFY(rig.calculate()->isEnabled());
    // The proposal was used: writing it again takes a new calculation.
    QVERIFY(!rig.write()->isEnabled());
}

void tst_CalibrationPanel::writeOnlyWhileTheProposalIsFresh_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("the channel") << "channel";
    QTest::newRow("the reference") << "reference";
    QTest::newRow("N") << "n";
    QTest::newRow("a new calculation") << "calculate";
}

void tst_CalibrationPanel::writeOnlyWhileTheProposalIsFresh()
{
    QFETCH(QString, change);
    Rig rig;
    rig.fill(0, SampleText::Repeat("250", 10), "25.3", "10");
    QVERIFY(!rig.write()->isEnabled());
    rig.calculate()->click();
    QVERIFY(!rig.write()->isEnabled());
    rig.end("01 03 02 00 00 B8 44");
    QVERIFY(rig.write()->isEnabled());

    if (change == "channel")
        rig.channel()->setCurrentIndex(1);
    else if (change == "reference")
        rig.reference()->setText("25.4");
    else if (change == "n")
        rig.count()->setText("9");
    else
        rig.calculate()->click();
    QVERIFY(!rig.write()->isEnabled());
    QVERIFY(!rig.panel.proposal());
    QCOMPARE(rig.label("proposedOffset"), QString());
}

// What the read after the write shows: the value, a value other than the one written, no
// answer, an exception.
void tst_CalibrationPanel::readBack_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("currentOffset");

    QTest::newRow("agrees") << "01 03 02 00 03 F8 45"
                            << "已写入 0.3, 读回 0.3"
                            << "0.3";
    QTest::newRow("differs") << "01 03 02 00 04 B9 87"
                             << "已写入 0.3, 读回 0.4, 不一致!"
                             << "0.4";
    QTest::newRow("no answer") << ""
                               << "已写入 0.3, 读回无应答。"
                               << "0";
    QTest::newRow("exception") << "01 83 02 C0 F1"
                               << "已写入 0.3, 读回失败: 模块返回异常 2 (非法数据地址)"
                               << "0";
    QTest::newRow("no value in the frame") << "01 03 02 A1 31"
                                           << "已写入 0.3, 读回失败: 应答中没有偏移值"
                                           << "0";
}

void tst_CalibrationPanel::readBack()
{
    QFETCH(QString, reply);
    QFETCH(QString, status);
    QFETCH(QString, currentOffset);
    Rig rig;
    rig.fill(0, SampleText::Repeat("250", 10), "25.3", "10");
    rig.calculate()->click();
    rig.end("01 03 02 00 00 B8 44");
    rig.write()->click();
    rig.end("01 06 01 F4 00 03 89 C5");
    QCOMPARE(rig.requests.count(), 3);
    rig.end(reply);
    QCOMPARE(rig.status(), status);
    QCOMPARE(rig.lastLine(), status);
    QCOMPARE(rig.label("currentOffset"), currentOffset);
    QCOMPARE(rig.requests.count(), 3);
    QVERIFY(rig.calculate()->isEnabled());
    QVERIFY(!rig.write()->isEnabled());
}

// After the module took the write, each sample refreshes the mean of the good readings since then
// against the reference; a new calculation ends that.
void tst_CalibrationPanel::readingsAfterTheWrite()
{
    Rig rig;
    rig.fill(0, SampleText::Repeat("250", 10), "25.3", "10");
    rig.calculate()->click();
    rig.end("01 03 02 00 00 B8 44");
    rig.sample("251");
    QCOMPARE(rig.label("afterWrite"), QString());
    rig.write()->click();
    rig.sample("252");
    QCOMPARE(rig.label("afterWrite"), QString());

    rig.end("01 06 01 F4 00 03 89 C5");
    QCOMPARE(rig.label("afterWrite"), QStringLiteral("尚无有效读数"));
    // A poll may come between the write and the read back: it reads with the new offset.
    rig.sample("253");
    QCOMPARE(rig.label("afterWrite"),
             QStringLiteral("1 个读数, 平均 25.30 °C, 与参考 25.3 °C 相差 +0.00 °C"));
    rig.end("01 03 02 00 03 F8 45");
    rig.sample("E - 254");
    QCOMPARE(rig.label("afterWrite"),
             QStringLiteral("2 个读数, 平均 25.35 °C, 与参考 25.3 °C 相差 +0.05 °C"));
    rig.sample("248 249");
    QCOMPARE(rig.label("afterWrite"),
             QStringLiteral("4 个读数, 平均 25.10 °C, 与参考 25.3 °C 相差 -0.20 °C"));
    // Readings after the write are reported, not logged one by one.
    QCOMPARE(rig.lastLine(), QStringLiteral("已写入 0.3, 读回 0.3"));

    rig.calculate()->click();
    QCOMPARE(rig.label("afterWrite"), QString());
    rig.sample("250");
    QCOMPARE(rig.label("afterWrite"), QString());
}

// The poller may end a command before the request's signal returns (a port that is gone ends it
// with no answer at once): the panel already waits for it then.
void tst_CalibrationPanel::endsThatComeBackAtOnce()
{
    Rig rig;
    QStringList answers{ "01 03 02 00 00 B8 44", "01 06 01 F4 00 03 89 C5",
                         "01 03 02 00 03 F8 45" };
    QObject::connect(&rig.panel, &CalibrationPanel::CommandRequested, &rig.panel,
                     [&](int code, const QString &) {
                         if (!answers.isEmpty())
                             rig.panel.CommandEnded(code, Hex(answers.takeFirst()));
                     });
    rig.fill(0, SampleText::Repeat("250", 10), "25.3", "10");
    rig.calculate()->click();
    QCOMPARE(rig.label("proposedOffset"), QStringLiteral("0.3"));
    QVERIFY(rig.write()->isEnabled());
    rig.write()->click();
    QCOMPARE(rig.requests.count(), 3);
    QCOMPARE(rig.status(), QStringLiteral("已写入 0.3, 读回 0.3"));
    QCOMPARE(rig.panel.stage(), CalibrationPanel::Stage::Idle);
    QVERIFY(rig.calculate()->isEnabled());
    QVERIFY(!rig.write()->isEnabled());
}

// Every refusal: what the operator sees and how many requests went out by then; none after it.
// Steps: "calc", "write", "reply <hex>" (the answer to the last request, empty for none),
// "foreign <code> <hex>" (a command's end the panel does not wait for), "ref <text>",
// "station <text>".
void tst_CalibrationPanel::refuses_data()
{
    QTest::addColumn<QString>("samples");
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("n");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("sent");

    const QString ten = SampleText::Repeat("250", 10);
    const QString badReference = QStringLiteral("参考温度错误!\n请输入-200到850之间的数值 (°C)。");
    const QString badCount = QStringLiteral("读数个数错误!\n请输入1到3600之间的整数。");
    const QStringList calc{ "calc" };

    QTest::newRow("reference empty") << ten << ""
                                     << "10" << calc << badReference << 0;
    QTest::newRow("reference not a number") << ten << "abc"
                                            << "10" << calc << badReference << 0;
    QTest::newRow("reference with a comma") << ten << "25,3"
                                            << "10" << calc << badReference << 0;
    QTest::newRow("reference above 850") << ten << "850.1"
                                         << "10" << calc << badReference << 0;
    QTest::newRow("reference below -200") << ten << "-201"
                                          << "10" << calc << badReference << 0;
    QTest::newRow("N empty") << ten << "25"
                             << "" << calc << badCount << 0;
    QTest::newRow("N zero") << ten << "25"
                            << "0" << calc << badCount << 0;
    QTest::newRow("N a fraction") << ten << "25"
                                  << "2.5" << calc << badCount << 0;
    QTest::newRow("N above 3600") << ten << "25"
                                  << "3601" << calc << badCount << 0;
    QTest::newRow("too few readings")
        << "250 E - 250"
        << "25"
        << "3" << calc << "有效读数不足: 通道1需要最近 3 个有效读数, 现有 2 个。" << 0;
    QTest::newRow("station not a station") << ten << "25"
                                           << "10" << QStringList{ "station 256", "calc" }
                                           << "地址错误!\n“地址”中请输入0到255之间的站地址。" << 0;

    QTest::newRow("proposal out of range")
        << ten << "25.8"
        << "10" << QStringList{ "calc", "reply 01 03 02 00 78 B8 66" }
        << "建议偏移 12.8 超出模块的偏移范围 (-12.8 到 12.7), 不能写入。" << 1;
    QTest::newRow("no answer to the offset read")
        << ten << "25"
        << "10" << QStringList{ "calc", "reply" } << "读取当前偏移无应答, 未计算。" << 1;
    QTest::newRow("exception to the offset read")
        << ten << "25"
        << "10" << QStringList{ "calc", "reply 01 83 02 C0 F1" }
        << "读取当前偏移失败: 模块返回异常 2 (非法数据地址), 未计算。" << 1;
    QTest::newRow("reference edited while the offset is read")
        << ten << "25"
        << "10" << QStringList{ "calc", "ref 25.1", "reply 01 03 02 00 00 B8 44" }
        << "输入已改变, 请重新计算。" << 1;
    QTest::newRow("station changed before the write")
        << ten << "25.3"
        << "10" << QStringList{ "calc", "reply 01 03 02 00 00 B8 44", "station 2", "write" }
        << "站地址已改变 (计算时为 1), 请重新计算。" << 1;
    QTest::newRow("no answer to the write")
        << ten << "25.3"
        << "10" << QStringList{ "calc", "reply 01 03 02 00 00 B8 44", "write", "reply" }
        << "写入偏移 0.3 无应答, 模块中的偏移未知, 请读取确认。" << 2;
    QTest::newRow("the write refused")
        << ten << "25.3"
        << "10"
        << QStringList{ "calc", "reply 01 03 02 00 00 B8 44", "write", "reply 01 86 03 02 61" }
        << "写入偏移 0.3 被拒绝: 模块返回异常 3 (非法数据值)" << 2;
    // Another command's end (the code of a temperature read, or of a write while the offset is
    // read) is not the answer: the panel still waits for its own, which then says no answer.
    QTest::newRow("another command's end is not the answer")
        << ten << "25.3"
        << "10"
        << QStringList{ "calc", "foreign 6 01 03 04 00 EB FF F1 0A 73",
                        "foreign 0 01 06 01 F4 00 03 89 C5", "reply" }
        << "读取当前偏移无应答, 未计算。" << 1;
}

void tst_CalibrationPanel::refuses()
{
    QFETCH(QString, samples);
    QFETCH(QString, reference);
    QFETCH(QString, n);
    QFETCH(QStringList, steps);
    QFETCH(QString, status);
    QFETCH(int, sent);

    Rig rig;
    rig.fill(0, samples, reference, n);
    for (const QString &step : steps) {
        const QString arg = step.section(QLatin1Char(' '), 1);
        if (step == "calc")
            rig.calculate()->click();
        else if (step == "write")
            rig.write()->click();
        else if (step.startsWith("reply"))
            rig.end(arg);
        else if (step.startsWith("foreign"))
            rig.panel.CommandEnded(arg.section(QLatin1Char(' '), 0, 0).toInt(),
                                   Hex(arg.section(QLatin1Char(' '), 1)));
        else if (step.startsWith("ref"))
            rig.reference()->setText(arg);
        else if (step.startsWith("station"))
            rig.station = arg;
        else
            QFAIL(qPrintable("unknown step " + step));
    }
    QCOMPARE(rig.status(), status);
    // The log takes the refusal on one line.
    QCOMPARE(rig.lastLine(), QString(status).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    QCOMPARE(rig.requests.count(), sent);
    QVERIFY(!rig.write()->isEnabled());
    QVERIFY(rig.calculate()->isEnabled());
    QCOMPARE(rig.panel.stage(), CalibrationPanel::Stage::Idle);
    // A refused proposal shows no offset to write.
    if (!steps.contains("write"))
        QCOMPARE(rig.label("proposedOffset"), QString());
}

void tst_CalibrationPanel::wordsEveryRefusal_data()
{
    using Reason = Calibration::Refusal::Reason;
    QTest::addColumn<int>("reason");
    QTest::addColumn<QList<int>>("numbers"); // channel, wanted, good, station, proposed tenths
    QTest::addColumn<QString>("text");

    QTest::newRow("channel") << int(Reason::BadChannel) << QList<int>{ 0, 0, 0, 0, 0 }
                             << "通道错误!\n只有通道1和通道2。";
    QTest::newRow("N") << int(Reason::BadCount) << QList<int>{ 0, 0, 0, 0, 0 }
                       << "读数个数错误!\n请输入1到3600之间的整数。";
    QTest::newRow("reference") << int(Reason::BadReference) << QList<int>{ 0, 0, 0, 0, 0 }
                               << "参考温度错误!\n请输入-200到850之间的数值 (°C)。";
    QTest::newRow("too few on CH1") << int(Reason::TooFew) << QList<int>{ 0, 3, 2, 0, 0 }
                                    << "有效读数不足: 通道1需要最近 3 个有效读数, 现有 2 个。";
    QTest::newRow("none on CH2") << int(Reason::TooFew) << QList<int>{ 1, 1, 0, 0, 0 }
                                 << "有效读数不足: 通道2需要最近 1 个有效读数, 现有 0 个。";
    QTest::newRow("too few of the station's series")
        << int(Reason::TooFewInSeries) << QList<int>{ 0, 3, 2, 1, 0 }
        << "有效读数不足: 通道1需要站地址 1 自上次写入以来的最近 3 个有效读数, 现有 2 个 "
           "(其他站的和写入之前的读数不计)。";
    QTest::newRow("series on CH2, station 255")
        << int(Reason::TooFewInSeries) << QList<int>{ 1, 10, 0, 255, 0 }
        << "有效读数不足: 通道2需要站地址 255 自上次写入以来的最近 10 个有效读数, 现有 0 个 "
           "(其他站的和写入之前的读数不计)。";
    const QString range
        = QStringLiteral("建议偏移 %1 超出模块的偏移范围 (-12.8 到 12.7), 不能写入。");
    QTest::newRow("one tenth above")
        << int(Reason::OutOfRange) << QList<int>{ 0, 0, 0, 0, 128 } << range.arg("12.8");
    QTest::newRow("one tenth below")
        << int(Reason::OutOfRange) << QList<int>{ 0, 0, 0, 0, -129 } << range.arg("-12.9");
    QTest::newRow("beyond what a register carries")
        << int(Reason::OutOfRange) << QList<int>{ 0, 0, 0, 0, 38500 } << range.arg("3850");
}

// What the operator reads for each refusal the calibration's arithmetic gives.
void tst_CalibrationPanel::wordsEveryRefusal()
{
    QFETCH(int, reason);
    QFETCH(QList<int>, numbers);
    QFETCH(QString, text);
    const Calibration::Refusal refusal{ Calibration::Refusal::Reason(reason),
                                        numbers[0],
                                        numbers[1],
                                        numbers[2],
                                        quint8(numbers[3]),
                                        numbers[4] };
    QCOMPARE(CalibrationPanel::RefusalText(refusal), text);
}

// Station 1 at 23.5 °C read for 12 polls, then station 3 (30.0 °C, another module on the line)
// for 3: a calculation at station 3 against 30.0 with N 10 must not average the two modules.
void tst_CalibrationPanel::takesOnlyTheStationCalculated()
{
    Rig rig;
    rig.fill(0, SampleText::Repeat("235", 12), "30.0", "10");
    rig.setStation("3");
    rig.sample("300 300 300");
    rig.calculate()->click();
    QCOMPARE(rig.requests.count(), 0);
    QCOMPARE(rig.status(),
             QStringLiteral("有效读数不足: 通道1需要站地址 3 自上次写入以来的最近 10 "
                            "个有效读数, 现有 3 个 (其他站的和写入之前的读数不计)。"));
    // Station 1's own readings give station 1's proposal, read from station 1, though station 3's
    // readings are the newest.
    rig.setStation("1");
    // A write to another module leaves station 1's readings standing.
    rig.states.Sent(FrameOf("05 06 01 F4 00 05"));
    rig.reference()->setText("23.8");
    rig.calculate()->click();
    QCOMPARE(FrameOf(rig.lastText()), Hex("01 03 01 F4 00 01 C4 04"));
    rig.end("01 03 02 00 00 B8 44");
    QCOMPARE(rig.label("measuredMean"), QStringLiteral("23.50 °C (10 个读数)"));
    QCOMPARE(rig.label("proposedOffset"), QStringLiteral("0.3"));
}

// A proposal is for the station of its "计算": another station settled in the field withdraws it
// at once (the same station written otherwise keeps it); a station changed while the offset is
// read gives no proposal.
void tst_CalibrationPanel::stationChangeWithdrawsTheProposal_data()
{
    QTest::addColumn<QString>("station");
    QTest::addColumn<bool>("whileReading");
    QTest::addColumn<bool>("kept");
    QTest::newRow("another station") << "2" << false << false;
    QTest::newRow("station 0") << "0" << false << false;
    QTest::newRow("no station") << "" << false << false;
    QTest::newRow("the same station, with blanks") << " 1 " << false << true;
    QTest::newRow("another station while the offset is read") << "2" << true << false;
}

void tst_CalibrationPanel::stationChangeWithdrawsTheProposal()
{
    QFETCH(QString, station);
    QFETCH(bool, whileReading);
    QFETCH(bool, kept);
    Rig rig;
    rig.fill(0, SampleText::Repeat("250", 10), "25.3", "10");
    rig.calculate()->click();
    if (whileReading)
        rig.setStation(station);
    rig.end("01 03 02 00 00 B8 44");
    if (!whileReading) {
        QVERIFY(rig.write()->isEnabled());
        rig.setStation(station);
    }
    QCOMPARE(rig.write()->isEnabled(), kept);
    QCOMPARE(rig.panel.proposal().has_value(), kept);
    QCOMPARE(rig.label("proposedOffset"), kept ? QStringLiteral("0.3") : QString());
    if (!kept) {
        const QString status = whileReading
            ? QStringLiteral("输入已改变, 请重新计算。")
            : QStringLiteral("站地址已改变 (计算时为 1), 请重新计算。");
        QCOMPARE(rig.status(), status);
        QCOMPARE(rig.lastLine(), status);
    }
    rig.write()->click();
    QCOMPARE(rig.requests.count(), kept ? 2 : 1);
}

// Once "写入" went out, the field may change: the read back still asks the station written.
void tst_CalibrationPanel::writeAndReadBackGoToThePinnedStation()
{
    Rig rig;
    rig.station = QStringLiteral("7");
    rig.fill(0, SampleText::Repeat("260", 5), "25", "5");
    rig.calculate()->click();
    rig.end("07 03 02 FF FB 30 37");
    rig.write()->click();
    QCOMPARE(FrameOf(rig.lastText()), Hex("07 06 01 F4 FF F1 49 D6"));
    rig.setStation("3");
    rig.end("07 06 01 F4 FF F1 49 D6");
    QCOMPARE(rig.requests.count(), 3);
    QCOMPARE(FrameOf(rig.lastText()), Hex("07 03 01 F4 00 01 C4 62"));
    rig.end("07 03 02 FF F1 B0 30");
    QCOMPARE(rig.status(), QStringLiteral("已写入 -1.5, 读回 -1.5"));
    // Station 3's readings are not "写入后" of station 7's write.
    rig.sample("250 250");
    QCOMPARE(rig.label("afterWrite"), QStringLiteral("尚无有效读数"));
    rig.setStation("7");
    rig.sample("250");
    QCOMPARE(rig.label("afterWrite"),
             QStringLiteral("1 个读数, 平均 25.00 °C, 与参考 25 °C 相差 +0.00 °C"));
}

// A write to the station, by this panel or by anything else the window sent (the main window's
// "设置", a write to station 0 that reaches every module), makes the readings before it another
// offset's: a calculation right after it has none to average, and a proposal made before it is
// not written.
void tst_CalibrationPanel::readingsUnderTheOldOffsetDoNotCount_data()
{
    QTest::addColumn<QString>("write"); // "panel", or the frame of a write sent by another part
    QTest::newRow("the panel's own write") << "panel";
    QTest::newRow("the main window's offset write") << "01 06 01 F4 00 05";
    QTest::newRow("a write to station 0") << "00 06 01 F5 00 05";
    QTest::newRow("a reset") << "01 06 01 09 A5 5A";
}

void tst_CalibrationPanel::readingsUnderTheOldOffsetDoNotCount()
{
    QFETCH(QString, write);
    Rig rig;
    rig.fill(0, SampleText::Repeat("250", 10), "25.3", "10");
    rig.calculate()->click();
    rig.end("01 03 02 00 00 B8 44");
    if (write == "panel") {
        rig.write()->click();
        rig.end("01 06 01 F4 00 03 89 C5");
        rig.end("01 03 02 00 03 F8 45");
    } else {
        rig.states.Sent(FrameOf(write));
        // The proposal stands on the offset read before: it is not written now.
        rig.write()->click();
        QCOMPARE(rig.status(), QStringLiteral("计算后模块已被写入, 建议偏移作废, 请重新计算。"));
        QCOMPARE(rig.requests.count(), 1);
    }
    const int sent = rig.requests.count();
    // Pressed again at once: the ten readings were taken under the offset before.
    rig.calculate()->click();
    QCOMPARE(rig.requests.count(), sent);
    QVERIFY(rig.status().contains(QStringLiteral("现有 0 个")));
    // Ten readings under the new offset, 0.3 higher: nothing more to correct.
    rig.sample(SampleText::Repeat("253", 10));
    rig.calculate()->click();
    QCOMPARE(rig.requests.count(), sent + 1);
    rig.end("01 03 02 00 03 F8 45");
    QCOMPARE(rig.label("measuredMean"), QStringLiteral("25.30 °C (10 个读数)"));
    QCOMPARE(rig.label("proposedOffset"), QStringLiteral("0.3"));
}

namespace {

// The record's outside for a rig: a settings file, the certificate counter and a folder in a
// scratch folder, a folder dialog the test answers and a fixed wall clock (2026-12-14 noon).
struct RecordPlace
{
    QTemporaryDir dir;
    SettingsStore settings{ dir.filePath(QStringLiteral("kx20tool.ini")) };
    QString chosen = dir.filePath(QStringLiteral("records"));
    qint64 now = QDateTime(QDate(2026, 12, 14), QTime(12, 0)).toMSecsSinceEpoch();

    CalibrationPanel::RecordDeps deps()
    {
        CalibrationPanel::RecordDeps d;
        d.settings = &settings;
        d.chooseFolder = [this](const QString &) {
            return chosen;
        };
        d.counterPath = dir.filePath(QStringLiteral("counter.txt"));
        d.wallClock = [this] {
            return now;
        };
        d.version = QStringLiteral("9.9");
        return d;
    }
};

} // namespace

// As found from the readings the proposal took, as left from the first N good ones after the
// write, each judged against the tolerance as typed; without a write as found stands as left.
void tst_CalibrationPanel::figuresAsFoundAndAsLeft_data()
{
    QTest::addColumn<QString>("samples");
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("tolerance");
    QTest::addColumn<bool>("write");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("asFound");
    QTest::addColumn<QString>("asLeft");

    QTest::newRow("within, no write")
        << "251 251 251"
        << "25"
        << "0.5" << false << ""
        << "3/3 个读数, 误差 +0.10 °C, 标准差 0.00 °C, 历时 2.0 秒: 合格"
        << "校准前=校准后";
    QTest::newRow("adjusted, a fault after the write left out")
        << "250 E 250 250"
        << "25.3"
        << "0.2" << true << "253 E 254 252"
        << "3/3 个读数, 误差 -0.30 °C, 标准差 0.00 °C, 历时 3.0 秒: 不合格"
        << "3/3 个读数, 误差 +0.00 °C, 标准差 0.08 °C, 历时 3.0 秒: 合格";
    QTest::newRow("still out after the write")
        << "250 250 250"
        << "25.3"
        << "0.2" << true << "258 258 - 258 259"
        << "3/3 个读数, 误差 -0.30 °C, 标准差 0.00 °C, 历时 2.0 秒: 不合格"
        << "3/3 个读数, 误差 +0.50 °C, 标准差 0.00 °C, 历时 3.0 秒: 不合格";
    QTest::newRow("too few after the write")
        << "250 250 250"
        << "25.3"
        << "0.5" << true << "253 E -"
        << "3/3 个读数, 误差 -0.30 °C, 标准差 0.00 °C, 历时 2.0 秒: 合格"
        << "1/3 个读数, 误差 +0.00 °C, 标准差 0.00 °C, 历时 0.0 秒: 读数不足";
}

void tst_CalibrationPanel::figuresAsFoundAndAsLeft()
{
    QFETCH(QString, samples);
    QFETCH(QString, reference);
    QFETCH(QString, tolerance);
    QFETCH(bool, write);
    QFETCH(QString, after);
    QFETCH(QString, asFound);
    QFETCH(QString, asLeft);

    Rig rig;
    QCOMPARE(rig.get<QLineEdit>("tolerance")->text(), QStringLiteral("0.5"));
    rig.get<QLineEdit>("tolerance")->setText(tolerance);
    rig.fill(0, samples, reference, "3");
    rig.calculate()->click();
    rig.end("01 03 02 00 00 B8 44");
    QCOMPARE(rig.label("asFound"), asFound);
    QCOMPARE(rig.label("asLeft"), QStringLiteral("校准前=校准后"));
    if (write) {
        rig.write()->click();
        rig.end("01 06 01 F4 00 03 89 C5");
        rig.end("01 03 02 00 03 F8 45");
        rig.sample(after);
    }
    QCOMPARE(rig.label("asFound"), asFound);
    QCOMPARE(rig.label("asLeft"), asLeft);
    // Readings beyond N after the write do not move as left.
    if (write && asLeft.startsWith(QLatin1String("3/3"))) {
        rig.sample("300 300 300");
        QCOMPARE(rig.label("asLeft"), asLeft);
    }
    // The verdict follows the tolerance as typed; a new calculation starts the figures again.
    rig.get<QLineEdit>("tolerance")->setText("10");
    QVERIFY(rig.label("asFound").endsWith(QStringLiteral(": 合格")));
    rig.calculate()->click();
    QCOMPARE(rig.label("asFound"), QString());
}

// The record saved through the certificate's files into the folder chosen, the reference and the
// technician remembered for the next panel, the overdue reference warned about on screen.
void tst_CalibrationPanel::savesTheRecord()
{
    RecordPlace place;
    QVERIFY(place.dir.isValid());
    QVERIFY(QDir().mkpath(place.chosen));
    QString folderAtFirst;
    {
        Rig rig;
        rig.panel.SetRecordDeps(place.deps());
        folderAtFirst = rig.label("folder");
        QCOMPARE(rig.label("dueWarning"), QString());
        rig.get<QLineEdit>("referenceName")->setText("Fluke 1524");
        rig.get<QLineEdit>("referenceSerial")->setText("SN-42");
        rig.get<QLineEdit>("referenceCertificate")->setText("REF-7");
        rig.get<QLineEdit>("referenceDue")->setText("2026-12-13");
        QCOMPARE(rig.label("dueWarning"), QStringLiteral("参考仪器证书已过有效期 (2026-12-13)!"));
        rig.get<QLineEdit>("technician")->setText("王工");
        rig.get<QLineEdit>("ambient")->setText("21.5");
        QVERIFY(!rig.get<QPushButton>("saveRecord")->isEnabled());

        rig.fill(0, "250 250 250", "25.3", "3");
        rig.calculate()->click();
        rig.end("01 03 02 00 00 B8 44");
        rig.write()->click();
        rig.end("01 06 01 F4 00 03 89 C5");
        rig.end("01 03 02 00 03 F8 45");
        rig.sample("253 253 253");
        rig.get<QPushButton>("chooseFolder")->click();
        QCOMPARE(rig.label("folder"), place.chosen);
        QVERIFY(rig.get<QPushButton>("saveRecord")->isEnabled());
        // The module is asked who it is for the record; without an answer nothing is written.
        const int before = rig.requests.count();
        rig.get<QPushButton>("saveRecord")->click();
        QCOMPARE(rig.status(), QStringLiteral("读取模块的随机编号和传感器类型…"));
        QCOMPARE(rig.lastCode(), Kx20::PendingCode(Kx20::Command::ReadRandomId));
        QVERIFY(!rig.get<QPushButton>("saveRecord")->isEnabled());
        rig.end("");
        QCOMPARE(rig.status(),
                 QStringLiteral("记录未能保存: 读取模块编号无应答 (校准本身不受影响)"));
        QVERIFY(QDir(place.chosen).isEmpty());
        QCOMPARE(rig.label("currentOffset"), QStringLiteral("0.3"));

        rig.get<QPushButton>("saveRecord")->click();
        rig.answer("01 03 02 12 34");
        QCOMPARE(rig.lastCode(), Kx20::PendingCode(Kx20::Command::ReadSensorType));
        QVERIFY(rig.lastText().startsWith(QLatin1String("01 03")));
        rig.answer("01 03 02 00 01");
        QCOMPARE(rig.requests.count(), before + 3);
        QCOMPARE(rig.status(),
                 QStringLiteral("记录 KX20-2026-000001 已保存到 %1").arg(place.chosen));
        QVERIFY(rig.panel.lastSavedPdf());
        QFile pdf(*rig.panel.lastSavedPdf());
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        QVERIFY(pdf.read(5) == "%PDF-");

        QFile json(place.chosen + QStringLiteral("/KX20-2026-000001_4660.json"));
        QVERIFY2(json.open(QIODevice::ReadOnly), qPrintable(json.fileName()));
        const QJsonObject r = QJsonDocument::fromJson(json.readAll()).object();
        QCOMPARE(r.value("format").toString(), QStringLiteral("kx20-calibration-record"));
        QCOMPARE(r.value("certificate").toString(), QStringLiteral("KX20-2026-000001"));
        QCOMPARE(r.value("program").toObject().value("name").toString(),
                 QStringLiteral("kx20tool"));
        QCOMPARE(r.value("technician").toString(), QStringLiteral("王工"));
        QCOMPARE(r.value("ambient").toDouble(), 21.5);
        QCOMPARE(r.value("tolerance").toDouble(), 0.5);
        QCOMPARE(r.value("readings").toInt(), 3);
        QCOMPARE(r.value("verdict").toString(), QStringLiteral("within"));
        const QJsonObject module = r.value("module").toObject();
        QCOMPARE(module.value("station").toInt(), 1);
        QCOMPARE(module.value("random_id").toInt(), 0x1234);
        QCOMPARE(module.value("sensor").toString(), QStringLiteral("pt1000"));
        QCOMPARE(module.value("channel").toInt(), 1);
        QCOMPARE(module.value("offset_before").toDouble(), 0.0);
        QCOMPARE(module.value("offset_after").toDouble(), 0.3);
        QCOMPARE(module.value("written").toBool(), true);
        const QJsonObject ref = r.value("reference").toObject();
        QCOMPARE(ref.value("instrument").toString(), QStringLiteral("Fluke 1524"));
        QCOMPARE(ref.value("due").toString(), QStringLiteral("2026-12-13"));
        QCOMPARE(ref.value("overdue").toBool(), true);
        const QJsonArray points = r.value("points").toArray();
        QCOMPARE(points.size(), 1);
        const QJsonObject point = points.at(0).toObject();
        QCOMPARE(point.value("reference").toDouble(), 25.3);
        QCOMPARE(point.value("verdict_as_found").toString(), QStringLiteral("within"));
        QCOMPARE(point.value("as_found").toObject().value("error").toDouble(), -0.3);
        QCOMPARE(point.value("as_left").toObject().value("used").toInt(), 3);
        QVERIFY(QFile::exists(place.chosen + QStringLiteral("/KX20-2026-000001_4660.csv")));

        // A second record takes the next number without asking the module again; the calibration
        // on screen stays as it was.
        rig.get<QPushButton>("saveRecord")->click();
        QCOMPARE(rig.requests.count(), before + 3);
        QVERIFY(rig.status().startsWith(QStringLiteral("记录 KX20-2026-000002 ")));
        QCOMPARE(rig.label("currentOffset"), QStringLiteral("0.3"));
    }
    QVERIFY(folderAtFirst != place.chosen);
    // The next panel starts with what was typed and the folder chosen.
    Rig next;
    next.panel.SetRecordDeps(place.deps());
    QCOMPARE(next.get<QLineEdit>("referenceName")->text(), QStringLiteral("Fluke 1524"));
    QCOMPARE(next.get<QLineEdit>("referenceSerial")->text(), QStringLiteral("SN-42"));
    QCOMPARE(next.get<QLineEdit>("referenceCertificate")->text(), QStringLiteral("REF-7"));
    QCOMPARE(next.get<QLineEdit>("referenceDue")->text(), QStringLiteral("2026-12-13"));
    QCOMPARE(next.get<QLineEdit>("technician")->text(), QStringLiteral("王工"));
    QCOMPARE(next.label("folder"), place.chosen);
    QCOMPARE(next.label("dueWarning"), QStringLiteral("参考仪器证书已过有效期 (2026-12-13)!"));
    // Under the keys kx20ctl calibrate reads.
    const std::unique_ptr<QSettings> ini = place.settings.open();
    QCOMPARE(ini->value("Calibration/ReferenceName").toString(), QStringLiteral("Fluke 1524"));
    QCOMPARE(ini->value("Calibration/Technician").toString(), QStringLiteral("王工"));
}

// A folder that cannot take the files is said before anything is written or a number used up;
// the calibration itself stays.
void tst_CalibrationPanel::unwritableFolderIsSaid_data()
{
    QTest::addColumn<QString>("folder"); // under the scratch folder
    QTest::newRow("missing") << "gone/records";
    QTest::newRow("a file") << "kx20tool.ini";
}

void tst_CalibrationPanel::unwritableFolderIsSaid()
{
    QFETCH(QString, folder);
    RecordPlace place;
    place.chosen = place.dir.filePath(folder);
    QFile(place.dir.filePath("kx20tool.ini")).open(QIODevice::WriteOnly);
    Rig rig;
    rig.panel.SetRecordDeps(place.deps());
    rig.get<QPushButton>("chooseFolder")->click();
    rig.fill(0, "250 250 250", "25.3", "3");
    rig.calculate()->click();
    rig.end("01 03 02 00 00 B8 44");
    rig.get<QPushButton>("saveRecord")->click();
    QVERIFY2(rig.status().startsWith(QStringLiteral("记录无法保存: ")), qPrintable(rig.status()));
    QVERIFY(!QFile::exists(place.dir.filePath("counter.txt")));
    QVERIFY(!rig.panel.lastSavedPdf());
    QCOMPARE(rig.requests.count(), 1); // the offset's read only: the module was not asked
    // The proposal is still there to write.
    QVERIFY(rig.write()->isEnabled());
    QCOMPARE(rig.label("proposedOffset"), QStringLiteral("0.3"));
}

// The record's inputs refused with the reason before the module is asked anything, and again
// before a record is written.
void tst_CalibrationPanel::refusesBadRecordInputs_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason");

    const QString tolerance = QStringLiteral("允差错误!\n允差应为 0.1 到 10 °C。");
    const QString due
        = QStringLiteral("有效期错误!\n参考仪器证书有效期应为日期 yyyy-MM-dd (如 2027-06-30)。");
    const QString ambient = QStringLiteral("环境温度错误!\n环境温度可不填, 或为 -50 到 100 °C。");
    QTest::newRow("tolerance no number") << "tolerance"
                                         << "abc" << tolerance;
    QTest::newRow("tolerance too fine") << "tolerance"
                                        << "0.05" << tolerance;
    QTest::newRow("tolerance too wide") << "tolerance"
                                        << "11" << tolerance;
    QTest::newRow("tolerance empty") << "tolerance"
                                     << "" << tolerance;
    QTest::newRow("due no such day") << "referenceDue"
                                     << "2027-02-30" << due;
    QTest::newRow("due no date") << "referenceDue"
                                 << "next year" << due;
    QTest::newRow("ambient no number") << "ambient"
                                       << "warm" << ambient;
    QTest::newRow("ambient too hot") << "ambient"
                                     << "150" << ambient;
}

void tst_CalibrationPanel::refusesBadRecordInputs()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, reason);
    RecordPlace place;
    QVERIFY(QDir().mkpath(place.chosen));
    Rig rig;
    rig.panel.SetRecordDeps(place.deps());
    rig.get<QPushButton>("chooseFolder")->click();
    rig.fill(0, "250 250 250", "25.3", "3");
    auto *edit = rig.get<QLineEdit>(qPrintable(field));
    const QString good = edit->text();
    edit->setText(text);
    rig.calculate()->click();
    QCOMPARE(rig.requests.count(), 0);
    QCOMPARE(rig.status(), reason);

    // Calculated with good inputs, then one goes bad: no record is written.
    edit->setText(good);
    rig.calculate()->click();
    rig.end("01 03 02 00 00 B8 44");
    edit->setText(text);
    rig.get<QPushButton>("saveRecord")->click();
    QCOMPARE(rig.status(), reason);
    QCOMPARE(rig.requests.count(), 1);
    QVERIFY(QDir(place.chosen).isEmpty());
    QVERIFY(!QFile::exists(place.dir.filePath("counter.txt")));
}

// After the calibration, checks at other references: each its own figures and verdict from the
// station's readings under its offset now, in the record after the calibration point.
void tst_CalibrationPanel::verificationPoints()
{
    RecordPlace place;
    QVERIFY(QDir().mkpath(place.chosen));
    Rig rig;
    rig.panel.SetRecordDeps(place.deps());
    rig.get<QPushButton>("chooseFolder")->click();
    QVERIFY(!rig.get<QPushButton>("addPoint")->isEnabled());
    rig.fill(0, "250 250 250", "25.3", "3");
    rig.calculate()->click();
    rig.end("01 03 02 00 00 B8 44");
    rig.write()->click();
    rig.end("01 06 01 F4 00 03 89 C5");
    rig.end("01 03 02 00 03 F8 45");
    rig.sample("253 253 253");
    // An ice point: the last N readings, as "计算" takes them; a reference that is none refused.
    rig.sample("1 2 2");
    rig.reference()->setText("ice");
    rig.get<QPushButton>("addPoint")->click();
    QCOMPARE(rig.status(),
             CalibrationPanel::RefusalText({ Calibration::Refusal::Reason::BadReference }));
    QCOMPARE(rig.label("points"), QString());
    rig.reference()->setText("0");
    rig.get<QPushButton>("addPoint")->click();
    QCOMPARE(rig.label("points"),
             QStringLiteral(
                 "验证点 1 (0 °C): 3/3 个读数, 误差 +0.17 °C, 标准差 0.05 °C, 历时 2.0 秒: 合格"));
    rig.sample("700 708 712");
    rig.reference()->setText("70");
    rig.get<QPushButton>("addPoint")->click();
    QVERIFY(rig.label("points").endsWith(QStringLiteral(
        "验证点 2 (70 °C): 3/3 个读数, 误差 +0.67 °C, 标准差 0.50 °C, 历时 2.0 秒: 不合格")));
    QCOMPARE(
        rig.lastLine(),
        QStringLiteral(
            "验证点 2 (70 °C): 3/3 个读数, 误差 +0.67 °C, 标准差 0.50 °C, 历时 2.0 秒: 不合格"));
    rig.get<QLineEdit>("tolerance")->setText("1");
    QVERIFY(rig.label("points").endsWith(QStringLiteral(": 合格")));

    rig.get<QPushButton>("saveRecord")->click();
    rig.answer("01 03 02 12 34");
    rig.answer("01 03 02 00 01");
    QFile json(place.chosen + QStringLiteral("/KX20-2026-000001_4660.json"));
    QVERIFY2(json.open(QIODevice::ReadOnly), qPrintable(rig.status()));
    const QJsonObject r = QJsonDocument::fromJson(json.readAll()).object();
    const QJsonArray points = r.value("points").toArray();
    QCOMPARE(points.size(), 3);
    QCOMPARE(points.at(0).toObject().value("role").toString(), QStringLiteral("calibration"));
    QCOMPARE(points.at(1).toObject().value("role").toString(), QStringLiteral("verification"));
    QCOMPARE(points.at(1).toObject().value("reference").toDouble(), 0.0);
    QCOMPARE(points.at(2).toObject().value("reference").toDouble(), 70.0);
    QCOMPARE(points.at(2).toObject().value("verdict_as_left").toString(), QStringLiteral("within"));
    QCOMPARE(r.value("verdict").toString(), QStringLiteral("within"));

    // A new calculation starts a new record.
    rig.calculate()->click();
    QCOMPARE(rig.label("points"), QString());
}

QTEST_MAIN(tst_CalibrationPanel)
#include "tst_calibrationpanel.moc"
