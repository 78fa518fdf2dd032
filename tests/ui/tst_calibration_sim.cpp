// The offset calibration end to end: the trend window reading the virtual module through the real
// link, the calibration panel in it proposing, writing and reading back an offset, and the
// module's register and readings afterwards. The module is kx20-sim's engine in-process and
// everything runs in fake time; the trend's reading on a pty is tst_trendwindow_sim's.

#include "ModuleRig.h"
#include "UiTestSupport.h"

#include "CalibrationPanel.h"
#include "TrendPoller.h"
#include "TrendWindow.h"
#include "WriteJournal.h"
#include "frmMain.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr std::chrono::milliseconds Deadline{ 10000 };

int goodReadings(const TrendHistory &h, int channel)
{
    int n = 0;
    for (int i = 0; i < h.size(); ++i)
        n += h.at(i).answered() && h.at(i).good(channel) ? 1 : 0;
    return n;
}

} // namespace

class tst_CalibrationSim : public QObject
{
    Q_OBJECT
private slots:
    void calibratesChannel1();
};

// Channel 1 measures 24.8 with an offset of 0.2, so it reads 25.0 where the reference says 25.3:
// the proposal is 0.5, the module holds 0.5 afterwards, and what it reads then is the reference.
void tst_CalibrationSim::calibratesChannel1()
{
    WindowOnRig ui({ QStringLiteral("--temp1"), QStringLiteral("24.8"), QStringLiteral("--offset1"),
                     QStringLiteral("0.2"), QStringLiteral("--temp2"), QStringLiteral("30") },
                   false);
    frmMain &window = *ui.window;
    QVERIFY(ui.openPort());
    control<QLineEdit>(&window, QStringLiteral("Slaveaddr"))->setText(QStringLiteral("1"));
    control<QPushButton>(&window, QStringLiteral("cmdTrend"))->click();
    TrendWindow *trend = window.Trend();
    QVERIFY(trend);
    ui.rig->watch(trend->Poller().timer());
    auto *panel = trend->findChild<CalibrationPanel *>();
    QVERIFY(panel);

    control<QLineEdit>(trend, QStringLiteral("interval"))->setText(QStringLiteral("0.6"));
    control<QPushButton>(trend, QStringLiteral("startStop"))->click();
    QVERIFY(trend->Poller().running());
    const TrendHistory &h = trend->History();
    QVERIFY(ui.waitFor([&] { return goodReadings(h, 0) >= 3; }, Deadline));

    control<QComboBox>(panel, QStringLiteral("channel"))->setCurrentIndex(0);
    control<QLineEdit>(panel, QStringLiteral("reference"))->setText(QStringLiteral("25.3"));
    control<QLineEdit>(panel, QStringLiteral("readingCount"))->setText(QStringLiteral("3"));
    QPushButton *write = control<QPushButton>(panel, QStringLiteral("write"));
    control<QPushButton>(panel, QStringLiteral("calculate"))->click();
    QVERIFY(ui.waitFor([&] { return write->isEnabled(); }, Deadline));
    QCOMPARE(control<QLabel>(panel, QStringLiteral("currentOffset"))->text(),
             QStringLiteral("0.2"));
    QCOMPARE(control<QLabel>(panel, QStringLiteral("measuredMean"))->text(),
             QStringLiteral("25.00 °C (3 个读数)"));
    QCOMPARE(control<QLabel>(panel, QStringLiteral("proposedOffset"))->text(),
             QStringLiteral("0.5"));

    write->click();
    QLabel *status = control<QLabel>(panel, QStringLiteral("status"));
    QVERIFY(ui.waitFor([&] { return status->text() == QStringLiteral("已写入 0.5, 读回 0.5"); },
                       Deadline));
    QCOMPARE(status->text(), QStringLiteral("已写入 0.5, 读回 0.5"));
    QVERIFY2(ui.rig->status().contains(QStringLiteral(" offset1=0.5 ")),
             qPrintable(ui.rig->status()));
    // The other channel's offset is left alone.
    QVERIFY(ui.rig->status().contains(QStringLiteral(" offset2=0.0 ")));

    // The readings after the write agree with the reference.
    QLabel *after = control<QLabel>(panel, QStringLiteral("afterWrite"));
    const QRegularExpression agrees(
        QStringLiteral("^([0-9]+) 个读数, 平均 25.30 °C, 与参考 25.3 °C 相差 \\+0.00 °C$"));
    QVERIFY(
        ui.waitFor([&] { return agrees.match(after->text()).captured(1).toInt() >= 2; }, Deadline));
    QCOMPARE(h.at(h.size() - 1).tenths[0], qint16(253));
    // The whole exchange went through the window's one path: the reading never stopped.
    QVERIFY(trend->Poller().running());
    QVERIFY(trend->LogText().contains(QStringLiteral("已写入 0.5, 读回 0.5")));
    QVERIFY(ui.boxes.boxes.isEmpty());
    // The write is one line of the journal, the offset the calculation read as its value before.
    const QList<Kx20::JournalEntry> journal
        = Kx20::WriteJournal::Read(ui.settings.journal().path()).entries;
    QCOMPARE(journal.size(), 1);
    QCOMPARE(journal.first().item, QStringLiteral("offset1"));
    QCOMPARE(journal.first().before, QStringLiteral("0.2"));
    QCOMPARE(journal.first().written, QStringLiteral("0.5"));
    QCOMPARE(journal.first().result, QStringLiteral("ok"));
    QCOMPARE(journal.first().port, QStringLiteral("COM1"));

    // The record: as left within, the module identified by itself, the files in the folder.
    QLabel *asLeft = control<QLabel>(panel, QStringLiteral("asLeft"));
    QVERIFY(
        ui.waitFor([&] { return asLeft->text().startsWith(QStringLiteral("3/3 ")); }, Deadline));
    QVERIFY2(asLeft->text().endsWith(QStringLiteral(": 合格")), qPrintable(asLeft->text()));
    QTemporaryDir dir;
    CalibrationPanel::RecordDeps deps;
    deps.chooseFolder = [&](const QString &) {
        return dir.path();
    };
    deps.counterPath = dir.filePath(QStringLiteral("counter.txt"));
    panel->SetRecordDeps(deps);
    control<QPushButton>(panel, QStringLiteral("chooseFolder"))->click();
    control<QPushButton>(panel, QStringLiteral("saveRecord"))->click();
    QVERIFY(ui.waitFor([&] { return panel->lastSavedPdf().has_value(); }, Deadline));
    QVERIFY2(status->text().startsWith(QStringLiteral("记录 KX20-")), qPrintable(status->text()));
    const QStringList files = QDir(dir.path()).entryList({ QStringLiteral("*.json") }, QDir::Files);
    QCOMPARE(files.size(), 1);
    QFile json(dir.filePath(files.first()));
    QVERIFY(json.open(QIODevice::ReadOnly));
    const QJsonObject r = QJsonDocument::fromJson(json.readAll()).object();
    const QJsonObject module = r.value(QStringLiteral("module")).toObject();
    QVERIFY2(ui.rig->status().contains(QStringLiteral(" random-id=%1 ")
                                           .arg(module.value(QStringLiteral("random_id")).toInt())),
             qPrintable(ui.rig->status()));
    QCOMPARE(module.value(QStringLiteral("sensor")).toString(), QStringLiteral("pt100"));
    QCOMPARE(module.value(QStringLiteral("offset_before")).toDouble(), 0.2);
    QCOMPARE(module.value(QStringLiteral("offset_after")).toDouble(), 0.5);
    QCOMPARE(r.value(QStringLiteral("verdict")).toString(), QStringLiteral("within"));
    QVERIFY(QFile::exists(*panel->lastSavedPdf()));
    QVERIFY(trend->Poller().running());
}

QTEST_MAIN(tst_CalibrationSim)
#include "tst_calibration_sim.moc"
