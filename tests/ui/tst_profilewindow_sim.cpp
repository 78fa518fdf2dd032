// The profile window "配置" end to end: the real main window, its link and request path against
// kx20-sim's engine in-process, in fake time. A module read into the table and saved; a profile
// loaded and compared, the differences marked; profiles applied (offsets and sensor; station
// address and rate, with the restart the main window follows); the confirmation cancelled; bad
// profiles refused before anything is sent; a module silent after its restart; two modules at one
// station.

#include "ModuleRig.h"
#include "UiTestSupport.h"

#include "ExchangePath.h"
#include "Kx20Items.h"
#include "ModFrame.h"
#include "Profile.h"
#include "ProfileSteps.h"
#include "ProfileTexts.h"
#include "ProfileWindow.h"
#include "ProfileWindowTexts.h"
#include "frmMain.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>

namespace {

namespace T = ProfileWindowTexts;
// Upper bound, in the rig's fake time, for every wait on a run to end; a run that is still going
// when it passes makes press() and the other waits fail.
constexpr std::chrono::milliseconds Deadline{ 60000 };

// The window on the module with COM1 open at 9600, station 1, and the profile window open; its
// backups go to a folder of the test's.
class Rig
{
public:
    // The members are set up in this order: the port is opened, the station field is set to 1 and
    // only then is the profile window opened. Its pause timer and backup folder are set before any
    // run starts.
    explicit Rig(const QStringList &simArgs) : ui(simArgs, false)
    {
        frmMain &window = *ui.window;
        // Kept rather than asserted, so the layout test can build a rig too; the read test checks
        // it before relying on the line.
        opened = ui.openPort();
        // The profile window takes its station from this field of the main window: a bad value
        // here is what the refusal test types to get BadStation.
        control<QLineEdit>(&window, QStringLiteral("Slaveaddr"))->setText(QStringLiteral("1"));
        control<QPushButton>(&window, QStringLiteral("cmdProfile"))->click();
        // Profiles() gives the window the click made; every test goes through it, so a missing one
        // ends the whole run at once.
        profiles = window.Profiles();
        if (!profiles)
            qFatal("no profile window");
        // The window's pause timer is handed to the rig's watch before any run, since the rig runs
        // in fake time.
        ui.rig->watch(profiles->PauseTimer());
        // Backups land inside the temporary folder, so backups() sees only this test's files and
        // they go when the folder does.
        profiles->SetBackupFolder(dir.filePath(QStringLiteral("backups")));
        // Each WriteRecorded signal is appended in emission order; tests compare Names(records) to
        // check which items were written and in what order.
        QObject::connect(profiles, &ProfileWindow::WriteRecorded,
                         [this](const Kx20::WriteRecord &w) { records << w; });
    }

    // Finds a button of the profile window by its object name.
    QPushButton *button(const char *name) const
    {
        return control<QPushButton>(profiles, QLatin1String(name));
    }
    // Presses the button and lets the run end.
    bool press(const char *name)
    {
        button(name)->click();
        // Returns the waitFor result: true once Running() is false before Deadline, false if the
        // run is still going.
        return ui.waitFor([this] { return !profiles->Running(); }, Deadline);
    }
    QString cell(const char *item, int column) const
    {
        // Maps the item's name through FindItem to its row, then reads that column's text.
        return profiles->CellText(profiles->RowOf(Kx20::FindItem(QLatin1String(item))), column);
    }
    QBrush background(const char *item, int column) const
    {
        // Reads the brush of the "items" table cell; the comparison test uses it to see which rows
        // are marked.
        const auto *table = control<QTableWidget>(profiles, QStringLiteral("items"));
        return table->item(profiles->RowOf(Kx20::FindItem(QLatin1String(item))), column)
            ->background();
    }
    // A profile file with these bytes, offered at the next file question.
    QString offerFile(const QByteArray &bytes, const QString &name = QStringLiteral("p.json"))
    {
        // Written into the test's folder; with the default name, each load overwrites the previous
        // file, and a short write aborts the test.
        const QString path = dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        // Queued in the fake boxes, so the next file question is answered with this path.
        ui.boxes.openPaths << path;
        return path;
    }
    // Loads a profile and lets the comparison it starts end.
    bool load(const QByteArray &bytes)
    {
        // With a port open, loading starts a comparison run, which press() waits out; with the
        // port closed, the profile is only shown.
        offerFile(bytes);
        return press("loadProfile");
    }
    // Every frame the window sent through the fake serial line, in order; tests count it before
    // and after a step to prove nothing went out.
    const QList<QByteArray> &sent() const { return static_cast<FakeSio &>(ui.rig->sio()).writes; }
    // The simulator's status line; tests look for item=value pairs in it to see what the module
    // holds now.
    QString status() { return ui.rig->status(); }
    QStringList backups() const
    {
        // An empty list both when the folder holds nothing and when no run ever created it.
        return QDir(dir.filePath(QStringLiteral("backups"))).entryList(QDir::Files);
    }

    // Declared before ui, so it is built before and destroyed after the window that writes into
    // it.
    QTemporaryDir dir;
    WindowOnRig ui;
    bool opened = false;
    ProfileWindow *profiles = nullptr;
    QList<Kx20::WriteRecord> records;
};

// Wraps item lines into a version 1 document of the profile format. The lines must not end in a
// comma; the "newer version" row writes version 2 by hand to get a refusal.
QByteArray ProfileJson(const QByteArray &items)
{
    return "{\n    \"format\": \"kx20-profile\",\n    \"version\": 1,\n    \"items\": {\n" + items
        + "\n    }\n}\n";
}

// Every request sent is a read (function 03): nothing was written.
bool OnlyReads(const QList<QByteArray> &frames)
{
    // Byte 1 of a request frame is the function code, and 0x03 is a read. A frame of one byte or
    // less counts as not a read, and an empty list passes.
    return std::all_of(frames.cbegin(), frames.cend(),
                       [](const QByteArray &f) { return f.size() > 1 && f.at(1) == 0x03; });
}

// Keeps the order of the records, so a comparison also checks the write order.
QStringList Names(const QList<Kx20::WriteRecord> &records)
{
    QStringList names;
    for (const Kx20::WriteRecord &w : records)
        names << w.name;
    return names;
}

// Simulator options that set both offsets, the sensor and the random id. The other tests derive
// their expected module values from these, e.g. offset1 0.5 shown in the module column and kept as
// raw 5 in the backup.
const QStringList GoldenArgs{ QStringLiteral("--offset1"),   QStringLiteral("0.5"),
                              QStringLiteral("--offset2"),   QStringLiteral("-1.2"),
                              QStringLiteral("--sensor"),    QStringLiteral("pt1000"),
                              QStringLiteral("--random-id"), QStringLiteral("4660") };

// Against GoldenArgs, three items differ (offset1, offset2, sensor) and baud equals the line's
// 9600. The comparison therefore reports 3 differences, baud is Same, and address and parity,
// which are absent, leave their profile cells empty.
const QByteArray OffsetsAndSensor = ProfileJson("        \"offset1\": -1.5,\n"
                                                "        \"offset2\": 0.3,\n"
                                                "        \"sensor\": \"pt100\",\n"
                                                "        \"baud\": 9600");
// Against a module at station 1 and 9600, both items differ (2 differences). Applying them needs a
// restart, after which the main window must move to 5 and 19200.
const QByteArray MoveTo5At19200 = ProfileJson("        \"address\": 5,\n"
                                              "        \"baud\": 19200");

} // namespace

// Each slot builds its own Rig, so no window, simulator or files carry over from one test to the
// next.
class tst_ProfileWindowSim : public QObject
{
    Q_OBJECT
private slots:
    void buttonBesideTrend();
    void readsModuleIntoTableAndSaves();
    void loadedProfileComparedDifferencesMarked();
    void appliesOffsetsAndSensor();
    void appliesAddressAndRateMainWindowFollows();
    void cancelAtConfirmationSendsNothing();
    void badProfileRefusedNothingSent_data();
    void badProfileRefusedNothingSent();
    void noPortOrStationRefused();
    void moduleSilentAfterRestartReported();
    void lineNotReopenedStopsBeforeSending();
    void severalModulesAtStationRefused();
};

// "配置" sits right of "趋势" in the same free strip, at its size, and moves nothing.
void tst_ProfileWindowSim::buttonBesideTrend()
{
    // No simulator options: only the layout and the window's behaviour are checked here.
    Rig r({});
    frmMain &window = *r.ui.window;
    QPushButton *profile = control<QPushButton>(&window, QStringLiteral("cmdProfile"));
    QPushButton *trend = control<QPushButton>(&window, QStringLiteral("cmdTrend"));
    QCOMPARE(profile->text(), QStringLiteral("配置"));
    QCOMPARE(trend->text(), QStringLiteral("趋势"));
    // The trend button's place is pinned, so the profile button's position is checked against a
    // fixed reference.
    QCOMPARE(trend->geometry(), QRect(248, 356, 89, 41));
    const QRect g = profile->geometry();
    QCOMPARE(profile->parentWidget(), &window);
    // Right of trend, on the same top line and the same size.
    QVERIFY(g.left() > trend->geometry().right());
    QCOMPARE(g.top(), trend->geometry().top());
    QCOMPARE(g.size(), trend->geometry().size());
    // It must stay above the monitor area.
    QVERIFY(g.bottom() < control<QWidget>(&window, QStringLiteral("txtMonitor"))->geometry().top());
    // No named direct child of the main window may overlap it. The button itself, top-level
    // windows such as the profile window and unnamed widgets are skipped.
    for (QWidget *w : window.findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (w == profile || w->isWindow() || w->objectName().isEmpty())
            continue;
        QVERIFY2(!w->geometry().intersects(g), qPrintable(w->objectName()));
    }
    QVERIFY(window.rect().contains(g));
    QCOMPARE(profile->font(), trend->font());

    // One window, beside the main window, which stays usable.
    QVERIFY(r.profiles->isWindow());
    // Not modal, so the main window remains usable while it is open.
    QVERIFY(!r.profiles->isModal());
    QVERIFY(r.profiles->isVisible());
    QCOMPARE(r.profiles->windowTitle(), QStringLiteral("配置"));
    // Closing and pressing again shows the same window object; no second one is made.
    r.profiles->close();
    profile->click();
    QCOMPARE(window.Profiles(), r.profiles);
    QVERIFY(r.profiles->isVisible());
    QCOMPARE(window.findChildren<ProfileWindow *>().size(), 1);
    QVERIFY(window.isEnabled());
}

void tst_ProfileWindowSim::readsModuleIntoTableAndSaves()
{
    Rig r(GoldenArgs);
    QVERIFY(r.opened);
    // Before a read there is nothing to save or apply.
    QVERIFY(!r.button("saveProfile")->isEnabled());
    QVERIFY(!r.button("applyProfile")->isEnabled());
    QVERIFY(r.press("readModule"));

    // Address, baud, parity and stop bits match the line the rig opened and the station typed in;
    // sensor and offsets come from GoldenArgs.
    const struct
    {
        const char *item;
        const char *value;
    } expected[] = { { "address", "1" },   { "baud", "9600" },     { "parity", "none" },
                     { "stop-bits", "1" }, { "sensor", "pt1000" }, { "offset1", "0.5" },
                     { "offset2", "-1.2" } };
    for (const auto &e : expected) {
        // A read fills only the module column; the profile and compared columns stay empty.
        QCOMPARE(r.cell(e.item, ProfileWindow::ModuleColumn), QLatin1String(e.value));
        QCOMPARE(r.cell(e.item, ProfileWindow::ProfileColumn), QString());
        QCOMPARE(r.cell(e.item, ProfileWindow::ComparedColumn), QString());
    }
    QCOMPARE(r.profiles->StatusText(), T::ReadDone);
    // The source label names the random id the simulator was given.
    QVERIFY(control<QLabel>(r.profiles, QStringLiteral("moduleSource"))
                ->text()
                .contains(QStringLiteral("4660")));
    // Through the window's path: reads only, every one in the monitor.
    QVERIFY(OnlyReads(r.sent()));
    // At least one request for each of the seven items listed; more are allowed.
    QVERIFY(r.sent().size() >= 7);
    const QString monitor = r.ui.window->MonitorText();
    // Each frame's hex text appears in the main window's monitor, which shows the requests went
    // through the main window's own path.
    for (const QByteArray &frame : r.sent())
        QVERIFY2(monitor.contains(ModFrame::GetHEXString(frame)),
                 qPrintable(ModFrame::GetHEXString(frame)));

    // Saved as a profile that reads back as the module's settings, with where it came from.
    const int sentBefore = int(r.sent().size());
    const QString path = r.dir.filePath(QStringLiteral("golden.json"));
    // Answers the next save question with this path.
    r.ui.boxes.savePaths << path;
    QVERIFY(r.button("saveProfile")->isEnabled());
    r.button("saveProfile")->click();
    QCOMPARE(r.sent().size(), sentBefore);
    // The status names the path with native separators.
    QCOMPARE(r.profiles->StatusText(), T::Saved.arg(QDir::toNativeSeparators(path)));
    const Kx20::ProfileParse saved = Kx20::ReadProfile(path);
    QVERIFY2(saved.profile, qPrintable(Kx20::RefusalText(saved.refusal)));
    // The saved profile carries every profile item, not just the seven checked.
    QCOMPARE(saved.profile->items.size(), Kx20::ProfileItems().size());
    for (const auto &e : expected) {
        const Kx20::Item *item = Kx20::FindItem(QLatin1String(e.item));
        // The -999 fallback gives a missing item a text that cannot match the expected value.
        QCOMPARE(Kx20::ProfileValueText(*item, saved.profile->value(item).value_or(-999)),
                 QLatin1String(e.value));
    }
    QCOMPARE(saved.profile->source.randomId, std::optional<quint16>(4660));
    QCOMPARE(saved.profile->source.program, QStringLiteral("kx20tool"));
    // The fake clock fixes the day, so the start of the saved time is known.
    QVERIFY(saved.profile->source.time.startsWith(QStringLiteral("2026-12-13T")));
    // No message box came up during the read or the save.
    QVERIFY(r.ui.boxes.boxes.isEmpty());
}

void tst_ProfileWindowSim::loadedProfileComparedDifferencesMarked()
{
    Rig r(GoldenArgs);
    // The port is open, so loading also runs the comparison.
    QVERIFY(r.load(OffsetsAndSensor));
    QVERIFY(r.profiles->LoadedProfile());
    QCOMPARE(r.profiles->StatusText(), T::CompareDiffers.arg(3));
    const struct
    {
        const char *item;
        const char *module;
        const char *profile;
        const QString &compared;
    } rows[]
        = { { "offset1", "0.5", "-1.5", T::Differs },    { "offset2", "-1.2", "0.3", T::Differs },
            { "sensor", "pt1000", "pt100", T::Differs }, { "baud", "9600", "9600", T::Same },
            { "address", "1", "", QString() },           { "parity", "none", "", QString() } };
    for (const auto &row : rows) {
        QCOMPARE(r.cell(row.item, ProfileWindow::ModuleColumn), QLatin1String(row.module));
        QCOMPARE(r.cell(row.item, ProfileWindow::ProfileColumn), QLatin1String(row.profile));
        QCOMPARE(r.cell(row.item, ProfileWindow::ComparedColumn), row.compared);
        // A difference is marked across its row; the others are not.
        const bool marked
            = r.background(row.item, ProfileWindow::ItemColumn).style() != Qt::NoBrush;
        QCOMPARE(marked, row.compared == T::Differs);
        QCOMPARE(r.background(row.item, ProfileWindow::ModuleColumn),
                 r.background(row.item, ProfileWindow::ItemColumn));
    }
    // Comparing writes nothing.
    QVERIFY(OnlyReads(r.sent()));
    // The simulator still holds the old offset1: comparing changed nothing.
    QVERIFY(r.status().contains(QStringLiteral(" offset1=0.5 ")));
    QVERIFY(r.records.isEmpty());
    // Apply is enabled after a profile is loaded and compared.
    QVERIFY(r.button("applyProfile")->isEnabled());
}

void tst_ProfileWindowSim::appliesOffsetsAndSensor()
{
    Rig r(GoldenArgs);
    QVERIFY(r.load(OffsetsAndSensor));
    // Queues the answer to the confirmation, so it is accepted.
    r.ui.boxes.confirmAnswers << true;
    QVERIFY(r.press("applyProfile"));

    // The confirmation listed each difference before anything was written.
    QCOMPARE(r.ui.boxes.questions.size(), 1);
    const QString question = r.ui.boxes.questions.first().text;
    // Each differing item appears with its label, the module's value and the profile's value.
    QVERIFY(question.contains(T::ConfirmItem.arg(QStringLiteral("通道1偏移值"),
                                                 QStringLiteral("0.5"), QStringLiteral("-1.5"))));
    QVERIFY(question.contains(T::ConfirmItem.arg(
        QStringLiteral("传感器类型"), QStringLiteral("pt1000"), QStringLiteral("pt100"))));
    // Baud's label, the one used in the silent-module test, is absent because it matches.
    QVERIFY(!question.contains(QStringLiteral("波特率")));
    QCOMPARE(r.ui.boxes.questions.first().title, T::ConfirmTitle);

    const Kx20::ProfileSteps *run = r.profiles->LastRun();
    QVERIFY(run);
    QCOMPARE(run->outcome(), Kx20::Outcome::Done);
    // Checked as a prefix, since the status can go on after the count of three items.
    QVERIFY2(r.profiles->StatusText().startsWith(T::ApplyDone.arg(3)),
             qPrintable(r.profiles->StatusText()));
    const QString status = r.status();
    // The simulator now holds the profile's values.
    QVERIFY2(status.contains(QStringLiteral(" offset1=-1.5 offset2=0.3 sensor=pt100 ")),
             qPrintable(status));
    // Offsets and sensor need no restart.
    QVERIFY(!run->restarted());

    // Each item read back and checked; only the differences written, offsets before the sensor.
    for (const Kx20::Item *item : Kx20::ProfileItems()) {
        const int row = r.profiles->RowOf(item);
        QCOMPARE(r.profiles->CellText(row, ProfileWindow::VerifiedColumn), T::Verified);
    }
    QCOMPARE(r.cell("offset1", ProfileWindow::ReadBackColumn), QStringLiteral("-1.5"));
    QCOMPARE(r.cell("sensor", ProfileWindow::ReadBackColumn), QStringLiteral("pt100"));
    // The write column shows written for a difference, not needed for an equal value and nothing
    // for an item absent from the profile.
    QCOMPARE(r.cell("offset1", ProfileWindow::WriteColumn), T::WriteWritten);
    QCOMPARE(r.cell("baud", ProfileWindow::WriteColumn), T::WriteNotNeeded);
    QCOMPARE(r.cell("address", ProfileWindow::WriteColumn), QString());
    // Only the three differences were written, offsets first, then the sensor.
    QCOMPARE(Names(r.records),
             QStringList({ QStringLiteral("offset1"), QStringLiteral("offset2"),
                           QStringLiteral("sensor") }));
    for (const Kx20::WriteRecord &w : r.records) {
        QCOMPARE(w.result, Kx20::WriteResult::Written);
        // Each record carries the module's random id and the station it was written at.
        QCOMPARE(w.randomId, std::optional<quint16>(4660));
        QCOMPARE(w.station, quint8(1));
    }
    // The first record shows offset1 going from 0.5 to -1.5.
    QCOMPARE(r.records.first().beforeText(), QStringLiteral("0.5"));
    QCOMPARE(r.records.first().writtenText(), QStringLiteral("-1.5"));

    // The settings as found were kept before the first write, and the window says where.
    const QStringList backups = r.backups();
    // One backup per run, named after the random id and a fake-time stamp.
    QCOMPARE(backups.size(), 1);
    QVERIFY(backups.first().startsWith(QStringLiteral("4660-20261213T")));
    const QString backupPath
        = QDir(r.dir.filePath(QStringLiteral("backups"))).filePath(backups.first());
    QCOMPARE(r.profiles->BackupText(), T::BackedUpTo.arg(QDir::toNativeSeparators(backupPath)));
    const Kx20::ProfileParse kept = Kx20::ReadProfile(backupPath);
    QVERIFY(kept.profile);
    // The backup holds the raw values as found, in tenths: 0.5 is kept as 5 and -1.2 as -12.
    QCOMPARE(kept.profile->value(Kx20::FindItem(QStringLiteral("offset1"))), 5);
    QCOMPARE(kept.profile->value(Kx20::FindItem(QStringLiteral("offset2"))), -12);
    QCOMPARE(Kx20::ProfileValueText(*Kx20::FindItem(QStringLiteral("sensor")),
                                    *kept.profile->value(Kx20::FindItem(QStringLiteral("sensor")))),
             QStringLiteral("pt1000"));

    // The window's line and station did not move.
    QCOMPARE(control<QLineEdit>(r.ui.window.get(), QStringLiteral("Slaveaddr"))->text(),
             QStringLiteral("1"));
    QCOMPARE(r.ui.window->OpenLine()->baud, 9600);
    QVERIFY(r.ui.boxes.boxes.isEmpty());
}

void tst_ProfileWindowSim::appliesAddressAndRateMainWindowFollows()
{
    // A known random id, so the module can be recognised again after it restarts.
    Rig r({ QStringLiteral("--random-id"), QStringLiteral("77") });
    QVERIFY(r.load(MoveTo5At19200));
    // Address and baud both differ.
    QCOMPARE(r.profiles->StatusText(), T::CompareDiffers.arg(2));
    r.ui.boxes.confirmAnswers << true;
    QVERIFY(r.press("applyProfile"));
    QCOMPARE(r.ui.boxes.questions.size(), 1);
    // The confirmation warns of the restart and names the new station and line.
    QVERIFY(r.ui.boxes.questions.first().text.contains(
        T::ConfirmRestart.arg(5).arg(QStringLiteral("19200 8N1"))));

    const Kx20::ProfileSteps *run = r.profiles->LastRun();
    QVERIFY(run);
    QVERIFY2(run->outcome() == Kx20::Outcome::Done, qPrintable(r.profiles->StatusText()));
    // The run restarted the module and found it again with the same random id.
    QVERIFY(run->restarted());
    QCOMPARE(run->randomIdAfter(), std::optional<quint16>(77));

    // The module restarted at 5, 19200 8N1.
    const QString status = r.status();
    // The simulator now answers at station 5 on 19200 8N1.
    QVERIFY2(status.startsWith(QStringLiteral("status address=5 line=19200/8N1 ")),
             qPrintable(status));
    // The main window followed it: the rate picked and the port reopened, the station field.
    frmMain &window = *r.ui.window;
    // The main window followed: the rate selected, the port reopened at 19200, the station field
    // set to 5, and a log line in the profile window.
    QCOMPARE(control<QComboBox>(&window, QStringLiteral("Combt"))->currentText(),
             QStringLiteral("19200"));
    QVERIFY(window.oComm()->PortOpen());
    QCOMPARE(window.OpenLine()->baud, 19200);
    QCOMPARE(control<QLineEdit>(&window, QStringLiteral("Slaveaddr"))->text(), QStringLiteral("5"));
    QVERIFY(r.profiles->LogText().contains(T::Followed.arg(5).arg(QStringLiteral("19200 8N1"))));

    // Every item read back there and checked.
    for (const Kx20::Item *item : Kx20::ProfileItems()) {
        const int row = r.profiles->RowOf(item);
        QCOMPARE(r.profiles->CellText(row, ProfileWindow::VerifiedColumn), T::Verified);
    }
    QCOMPARE(r.cell("address", ProfileWindow::ReadBackColumn), QStringLiteral("5"));
    QCOMPARE(r.cell("baud", ProfileWindow::ReadBackColumn), QStringLiteral("19200"));
    // The address before the rate, then the restart, each in the journal's records.
    QCOMPARE(Names(r.records),
             QStringList(
                 { QStringLiteral("address"), QStringLiteral("baud"), QStringLiteral("restart") }));
    QCOMPARE(r.backups().size(), 1);

    // The main window's own buttons reach the module where it is now.
    control<QPushButton>(&window, QStringLiteral("Command36"))->click();
    QVERIFY(r.ui.waitFor(
        [&] {
            return control<QLineEdit>(&window, QStringLiteral("random_ID"))->text()
                == QStringLiteral("77");
        },
        Deadline));
    QVERIFY(r.ui.boxes.boxes.isEmpty());
}

void tst_ProfileWindowSim::cancelAtConfirmationSendsNothing()
{
    Rig r(GoldenArgs);
    QVERIFY(r.load(OffsetsAndSensor));
    // Counted after the comparison's reads, so only frames sent after the answer would change it.
    const qsizetype sent = r.sent().size();
    // The confirmation is declined.
    r.ui.boxes.confirmAnswers << false;
    QVERIFY(r.press("applyProfile"));
    QCOMPARE(r.ui.boxes.questions.size(), 1);
    QVERIFY(r.ui.boxes.questions.first().text.contains(QStringLiteral("通道1偏移值")));
    // Some time on: nothing went out after the answer.
    QVERIFY(!r.ui.waitFor([&] { return r.sent().size() > sent; }, std::chrono::seconds(5)));
    QCOMPARE(r.sent().size(), sent);
    QVERIFY(r.records.isEmpty());
    // No records and no backup, and the simulator is unchanged; apply stays enabled for another
    // try.
    QVERIFY(r.backups().isEmpty());
    QVERIFY(r.status().contains(QStringLiteral(" offset1=0.5 offset2=-1.2 sensor=pt1000 ")));
    QVERIFY(r.button("applyProfile")->isEnabled());
}

void tst_ProfileWindowSim::badProfileRefusedNothingSent_data()
{
    // Each row gives a profile's bytes and a fragment that its refusal message must contain.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    QTest::newRow("newer version")
        << QByteArray("{\"format\": \"kx20-profile\", \"version\": 2, \"items\": "
                      "{\"offset1\": 1.0}}")
        << ProfileTexts::NewerVersion.arg(2).arg(Kx20::ProfileVersion);
    // The first 60 bytes end inside the "items" line, before its brace opens, so the document
    // breaks off early.
    QTest::newRow("truncated") << ProfileJson("        \"offset1\": 1.0").left(60)
                               << ProfileTexts::Truncated;
    QTest::newRow("rate off the list") << ProfileJson("        \"baud\": 12345")
                                       << QStringLiteral("波特率的值 12345 不在模块的可选值中");
    // A station of 0; the message gives the allowed range 1 to 247.
    QTest::newRow("station 0") << ProfileJson("        \"offset1\": 1.0,\n        \"address\": 0")
                               << ProfileTexts::AddressZero.arg(1).arg(247);
    QTest::newRow("offset out of range")
        << ProfileJson("        \"offset2\": 13") << QStringLiteral("超出范围");
    // temp1 is a reading, not a setting, so a profile may not carry it.
    QTest::newRow("a reading") << ProfileJson("        \"temp1\": 20") << QStringLiteral("读数");
}

void tst_ProfileWindowSim::badProfileRefusedNothingSent()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    Rig r(GoldenArgs);
    // A good profile first: a refused one replaces it, so it cannot be written by mistake.
    QVERIFY(r.load(OffsetsAndSensor));
    const qsizetype sent = r.sent().size();
    const QString path = r.offerFile(bytes, QStringLiteral("bad.json"));
    QVERIFY(r.press("loadProfile"));

    QCOMPARE(r.ui.boxes.boxes.size(), 1);
    const QString box = r.ui.boxes.boxes.first().text;
    // The box shows exactly the parser's own refusal text for the same bytes and path.
    QCOMPARE(box, Kx20::RefusalText(Kx20::ParseProfile(bytes, path).refusal));
    QVERIFY2(box.contains(reason), qPrintable(box));
    QVERIFY(box.contains(path));
    QCOMPARE(r.profiles->StatusText(), box);
    QCOMPARE(r.sent().size(), sent);
    // The refused load clears the previous profile: apply is disabled, the profile column is empty
    // and the source label says no profile.
    QVERIFY(!r.profiles->LoadedProfile());
    QVERIFY(!r.button("applyProfile")->isEnabled());
    QCOMPARE(r.cell("offset1", ProfileWindow::ProfileColumn), QString());
    QCOMPARE(control<QLabel>(r.profiles, QStringLiteral("profileSource"))->text(), T::NoProfile);
    // Calling ApplyProfile directly, past the disabled button, still sends nothing and asks
    // nothing.
    r.profiles->ApplyProfile();
    QCOMPARE(r.sent().size(), sent);
    QVERIFY(r.ui.boxes.questions.isEmpty());
}

void tst_ProfileWindowSim::noPortOrStationRefused()
{
    Rig r(GoldenArgs);
    frmMain &window = *r.ui.window;
    auto *station = control<QLineEdit>(&window, QStringLiteral("Slaveaddr"));
    // 300 is refused, and the message quotes the field exactly as typed.
    station->setText(QStringLiteral("300"));
    r.button("readModule")->click();
    QCOMPARE(r.ui.boxes.boxes.size(), 1);
    QCOMPARE(r.ui.boxes.boxes.last().text, T::BadStation.arg(QStringLiteral("300")));
    station->setText(QStringLiteral("1"));
    // The port is closed through the main window's own button.
    control<QPushButton>(&window, QStringLiteral("cmdClosePort"))->click();
    r.button("readModule")->click();
    QCOMPARE(r.ui.boxes.boxes.size(), 2);
    QCOMPARE(r.ui.boxes.boxes.last().text, T::NoPortOpen);
    // Neither refusal sent anything or left a run going.
    QVERIFY(r.sent().isEmpty());
    QVERIFY(!r.profiles->Running());
    // Loaded with the port closed: shown, not compared, nothing sent.
    QVERIFY(r.load(OffsetsAndSensor));
    QCOMPARE(r.cell("offset1", ProfileWindow::ProfileColumn), QStringLiteral("-1.5"));
    QVERIFY(r.sent().isEmpty());
    // Loading with the port closed raises no new box.
    QCOMPARE(r.ui.boxes.boxes.size(), 2);
}

// The restart goes out, and the module never answers at its new place: the window says so, with
// every write sent and where the settings as found were kept.
void tst_ProfileWindowSim::moduleSilentAfterRestartReported()
{
    Rig r({});
    QVERIFY(r.load(MoveTo5At19200));
    // A second connection: as soon as the restart is recorded, the simulator goes silent, so the
    // module cannot be found at 5 and 19200.
    QObject::connect(r.profiles, &ProfileWindow::WriteRecorded, [&r](const Kx20::WriteRecord &w) {
        if (w.name == QLatin1String("restart"))
            r.ui.rig->command(QStringLiteral("fault silent on"));
    });
    r.ui.boxes.confirmAnswers << true;
    QVERIFY(r.press("applyProfile"));

    const Kx20::ProfileSteps *run = r.profiles->LastRun();
    QVERIFY(run);
    // NotFound rather than Done.
    QCOMPARE(run->outcome(), Kx20::Outcome::NotFound);
    const QString said = r.profiles->StatusText();
    // The status starts with where the module was looked for, then lists each write with its old
    // value, new value and result, the restart, and the backup path.
    QVERIFY2(said.startsWith(T::NotFound.arg(5).arg(QStringLiteral("19200 8N1"))),
             qPrintable(said));
    QVERIFY2(said.contains(T::WrittenItem.arg(QStringLiteral("站地址"), QStringLiteral("1"),
                                              QStringLiteral("5"), T::WriteWritten)),
             qPrintable(said));
    QVERIFY(said.contains(T::WrittenItem.arg(QStringLiteral("波特率"), QStringLiteral("9600"),
                                             QStringLiteral("19200"), T::WriteWritten)));
    QVERIFY(said.contains(T::RestartItem.arg(T::WriteWritten)));
    QCOMPARE(r.backups().size(), 1);
    QVERIFY(said.contains(T::BackedUpTo.arg(QDir::toNativeSeparators(run->backupPath()))));
    QCOMPARE(Names(r.records),
             QStringList(
                 { QStringLiteral("address"), QStringLiteral("baud"), QStringLiteral("restart") }));
    // Looked for as many times as the steps say, and no more.
    const QByteArray look = Kx20::RequestFrame(Kx20::Command::ReadRandomId, 5, {}, {});
    QCOMPARE(r.sent().count(look), 1 + Kx20::FindAgainTries);
    // The run is over and the window accepts a new read.
    QVERIFY(!r.profiles->Running());
    QVERIFY(r.button("readModule")->isEnabled());
}

// The port does not come back at the module's new settings (here closed at once again): the run
// stops before its next request, and nothing unsent is reported as perhaps written.
void tst_ProfileWindowSim::lineNotReopenedStopsBeforeSending()
{
    Rig r({});
    QVERIFY(r.load(MoveTo5At19200));
    frmMain &window = *r.ui.window;
    // Each time the window asks for the line after the restart, the port is closed again at once.
    QObject::connect(r.profiles, &ProfileWindow::LineWanted, &window, [&window] {
        control<QPushButton>(&window, QStringLiteral("cmdClosePort"))->click();
    });
    r.ui.boxes.confirmAnswers << true;
    QVERIFY(r.press("applyProfile"));
    // The run stopped, and since the check after it finds no writes and only reads on the line,
    // the line was asked for before any write went out.
    QCOMPARE(r.profiles->LastRun()->outcome(), Kx20::Outcome::Stopped);
    QVERIFY2(r.profiles->StatusText().startsWith(T::PortLost),
             qPrintable(r.profiles->StatusText()));
    QVERIFY(r.profiles->StatusText().contains(T::NothingWritten));
    QVERIFY(r.profiles->LastRun()->writes().isEmpty());
    QVERIFY(r.records.isEmpty());
    QVERIFY(OnlyReads(r.sent()));
    // The simulator is still at station 1 and 9600.
    QVERIFY(r.status().startsWith(QStringLiteral("status address=1 line=9600/8N1 ")));
}

// Two modules at the factory address: the window says so and neither reads nor writes there.
void tst_ProfileWindowSim::severalModulesAtStationRefused()
{
    // Two simulated modules, both at station 1, with the stagger option set to 25.
    Rig r({ QStringLiteral("--address"), QStringLiteral("1,1"), QStringLiteral("--stagger"),
            QStringLiteral("25") });
    const QString several = T::SeveralAtStation.arg(1).arg(QStringLiteral("9600 8N1"));
    QVERIFY(r.press("readModule"));
    // The read ends with the several-modules fault, shown in both the status and one box.
    QCOMPARE(r.profiles->LastRun()->lineFault(), Kx20::LineFault::SeveralModules);
    QCOMPARE(r.profiles->StatusText(), several);
    QCOMPARE(r.ui.boxes.boxes.size(), 1);
    QCOMPARE(r.ui.boxes.boxes.first().text, several);
    // Nothing was filled in from the two answers, and there is nothing to save.
    QCOMPARE(r.cell("offset1", ProfileWindow::ModuleColumn), QString());
    QVERIFY(!r.button("saveProfile")->isEnabled());

    // A profile loads, but applying meets the same fault before any confirmation: no question, no
    // writes, no backup.
    QVERIFY(r.load(OffsetsAndSensor));
    r.ui.boxes.confirmAnswers << true;
    QVERIFY(r.press("applyProfile"));
    QVERIFY(r.ui.boxes.questions.isEmpty());
    QCOMPARE(r.profiles->StatusText(), several);
    QVERIFY(OnlyReads(r.sent()));
    QVERIFY(r.records.isEmpty());
    QVERIFY(r.backups().isEmpty());
}

// Builds main() for this test class; the moc include is needed because the Q_OBJECT class is
// declared in this file.
QTEST_MAIN(tst_ProfileWindowSim)
#include "tst_profilewindow_sim.moc"
