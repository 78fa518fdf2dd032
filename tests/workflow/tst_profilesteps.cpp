// The profile steps against whole frames: a small module of registers answers what the steps
// ask when they ask at its station and line, and a table says how each case differs (a write
// refused, silence after the restart, another module at the new place, a stop between writes).
// What is looked at: the outcome, the writes in their order with their results, where the module
// is found at the end, and each item's before, after and verification.
#include "Kx20Items.h"
#include "Kx20Lists.h"
#include "Kx20Registers.h"
#include "ModFrame.h"
#include "Profile.h"
#include "ProfileSteps.h"

#include <QMap>
#include <QtTest>

using namespace Kx20;

namespace {

// A module's registers, its address and line in force and those waiting for its power-up.
struct FakeModule
{
    // The module's registers start as station 1, 9600 without parity and one stop bit, random
    // number 4660, readings 235 and 210, offsets 0 and PT100. A write changes only these
    // registers; the address and line below take its values only in powerUp.
    QMap<quint16, quint16> regs{
        { Kx20Regs::StationAddress, 1 },  { Kx20Regs::Baud, quint16(*BaudPosition(9600)) },
        { Kx20Regs::Parity, ParityNone }, { Kx20Regs::StopBits, StopOne },
        { Kx20Regs::RandomId, 4660 },     { Kx20Regs::Temp1, 235 },
        { Kx20Regs::Temp2, 210 },         { Kx20Regs::SensorType, SensorPt100 },
        { Kx20Regs::Offset1, 0 },         { Kx20Regs::Offset2, 0 }
    };
    // The station and line the module answers at. The default CtlLine matches the registers' 9600
    // without parity and one stop bit, as the rows' expected "id@1/9600" shows.
    quint16 address = 1;
    CtlLine line;
    QList<quint16> refused; // registers whose writes get exception 03
    QList<quint16> unanswered; // registers whose writes are taken but never answered
    // Counted down once for each request that reaches this module at its station and line.
    int silentLooks = 0; // after a restart, requests left unanswered
    bool goneAfterRestart = false;
    // When set, the restart replaces the random number, so the module found at the new place is
    // not the one written to.
    std::optional<quint16> idAfterRestart;

    // Puts the stored registers into force; any stop-bits value other than StopOne counts as two
    // stop bits.
    void powerUp()
    {
        address = regs.value(Kx20Regs::StationAddress);
        line.baud = *BaudRate(regs.value(Kx20Regs::Baud));
        line.parity = regs.value(Kx20Regs::Parity);
        line.twoStopBits = regs.value(Kx20Regs::StopBits) != StopOne;
    }

    // The answer to a request at (station, line); empty for silence.
    QByteArray answer(const QByteArray &request, quint8 station, const CtlLine &at)
    {
        // A request at another line, or at a station other than this one or 0, gets silence. This
        // check comes first, so looks at a wrong place never use up silentLooks.
        if (at.baud != line.baud || at.parity != line.parity || at.twoStopBits != line.twoStopBits
            || (station != 0 && station != address))
            return {};
        if (silentLooks > 0) {
            --silentLooks;
            return {};
        }
        // The request's bytes 2–3 are the register and 4–5 the count for a read or the value for a
        // write, high byte first.
        const quint16 reg = quint16(quint8(request.at(2)) << 8 | quint8(request.at(3)));
        const quint16 value = quint16(quint8(request.at(4)) << 8 | quint8(request.at(5)));
        QByteArray body;
        body.append(char(address));
        // A read's answer is the station, the function, the byte count (two per register), then
        // each register high byte first; a register not in the map reads 0. For example, two
        // registers from Temp1 give 01 03 04 00 eb 00 d2 and the CRC.
        if (request.at(1) == ModFrame::ReadHolding) {
            body.append(char(ModFrame::ReadHolding)).append(char(value * 2));
            for (quint16 r = reg; r < reg + value; ++r)
                body.append(char(regs.value(r) >> 8)).append(char(regs.value(r) & 0xFF));
            return ModFrame::WithCRC(body);
        }
        // A refused write answers with the exception bit on the write function and code 03, and
        // leaves the register as it was.
        if (refused.contains(reg)) {
            body.append(char(ModFrame::WriteSingle | ModFrame::ExceptionBit)).append(char(3));
            return ModFrame::WithCRC(body);
        }
        // The echo is built before powerUp, so it still carries the old station. Only then do the
        // stored address and line come into force, the random number may change, and
        // goneAfterRestart moves the module to 0xFF, where no look at the new station reaches it.
        if (reg == Kx20Regs::Restart) {
            const QByteArray echo = ModFrame::WithCRC(body + request.mid(1, 5));
            powerUp();
            if (idAfterRestart)
                regs[Kx20Regs::RandomId] = *idAfterRestart;
            if (goneAfterRestart)
                address = 0xFF;
            return echo;
        }
        // The value is stored before the unanswered check, so a write without an answer was still
        // taken.
        regs[reg] = value;
        if (unanswered.contains(reg))
            return {};
        return ModFrame::WithCRC(body + request.mid(1, 5));
    }
};

// What one apply run leaves behind for the row to compare.
struct Run
{
    QStringList sent; // "name@station/baud" of each look and write, the pause in front if any
    QStringList journal; // each write record as "name before->written result"
    int backups = 0;
};

// Wraps the items in a one-line profile. The rows only use valid items, so a refusal ends the
// whole run through qFatal, with the refusal text.
Profile ProfileOf(const QByteArray &items)
{
    const QByteArray text
        = "{\"format\": \"kx20-profile\", \"version\": 1, \"items\": {" + items + "}}";
    const ProfileParse p = ParseProfile(text, QStringLiteral("test.json"));
    if (!p.profile)
        qFatal("%s", qPrintable(RefusalText(p.refusal)));
    return *p.profile;
}

// nullptr when no item state of the steps has that name.
const ItemState *StateOf(const ProfileSteps &steps, const char *name)
{
    for (const ItemState &s : steps.items()) {
        if (s.item == FindItem(QLatin1String(name)))
            return &s;
    }
    return nullptr;
}

} // namespace

// Lets Outcome be a column of the apply table.
Q_DECLARE_METATYPE(Kx20::Outcome)

class TestProfileSteps : public QObject
{
    Q_OBJECT

private slots:
    void apply_data();
    void apply();
    void compareSaysEachDifference();
    void readGivesTheSettingsAsFound();
    void repliesThatDoNotFitEndTheRead_data();
    void repliesThatDoNotFitEndTheRead();
    void lineFailureMidWriteLeavesItUnknown();
    void writeNeverSentStaysPlanned();
};

// One module at station 1, 9600 8N1, random number 4660, offsets 0, PT100; each row a profile,
// what differs in the module, and what the apply must come to.
void TestProfileSteps::apply_data()
{
    // module holds words that change the fake bus: "unanswered", "silent-looks N",
    // "gone-after-restart", "id-after-restart N", "stored-baud N", "another-at N", "backup-fails",
    // "stop-at N" and "refuse".
    QTest::addColumn<QByteArray>("items");
    QTest::addColumn<QStringList>("module");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QStringList>("journal");
    QTest::addColumn<int>("station"); // where the module answers at the end
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("backups");

    // The look for the module at its new place after the restart, with a 500 ms pause in front of
    // it.
    const QString look = QStringLiteral("+500ms id@5/19200");
    // offset2 is already 0, so only offset1 is written. The steps look for the number first,
    // write, then look at station 1 again to read back.
    QTest::newRow("offsets only: written, no restart")
        << QByteArray("\"offset1\": -1.5, \"offset2\": 0.0") << QStringList() << Outcome::Done
        << QStringList{ "id@1/9600", "offset1@1/9600", "id@1/9600" }
        << QStringList{ "offset1 0.0->-1.5 written" } << 1 << 9600 << 1;
    // With nothing differing, the steps only look and finish, with no backup and no writes.
    QTest::newRow("nothing differs: nothing written, no backup")
        << QByteArray("\"offset1\": 0, \"baud\": 9600, \"address\": 1") << QStringList()
        << Outcome::Done << QStringList{ "id@1/9600" } << QStringList() << 1 << 9600 << 0;
    // Before anything is written, the new place 5/19200 is asked and stays silent, so it is free.
    // The writes and the restart go out at the old place, and the look after the pause finds the
    // module at the new one.
    QTest::newRow("address 1 to 5 and 9600 to 19200: the new place asked, restart, found")
        << QByteArray("\"address\": 5, \"baud\": 19200, \"offset1\": 0.0") << QStringList()
        << Outcome::Done << QStringList{ "id@1/9600",   "id@5/19200",     "address@1/9600",
                                         "baud@1/9600", "restart@1/9600", look }
        << QStringList{ "address 1->5 written", "baud 9600->19200 written",
                        "restart ->0x55AA written" }
        << 5 << 19200 << 1;
    // The writes go out offsets and sensor first, then address, baud, parity and stop bits, and
    // the restart last. The journal gives each value as text, such as "pt100->pt1000" and
    // "none->odd"; the restart has no value before it.
    QTest::newRow("every item: offsets and sensor first, address and line last")
        << QByteArray("\"address\": 9, \"baud\": 19200, \"parity\": \"odd\", \"stop_bits\": 2, "
                      "\"sensor\": \"pt1000\", \"offset1\": 1.0, \"offset2\": -0.5")
        << QStringList() << Outcome::Done
        << QStringList{ "id@1/9600",        "id@9/19200",     "offset1@1/9600",   "offset2@1/9600",
                        "sensor@1/9600",    "address@1/9600", "baud@1/9600",      "parity@1/9600",
                        "stop-bits@1/9600", "restart@1/9600", "+500ms id@9/19200" }
        << QStringList{ "offset1 0.0->1.0 written",     "offset2 0.0->-0.5 written",
                        "sensor pt100->pt1000 written", "address 1->9 written",
                        "baud 9600->19200 written",     "parity none->odd written",
                        "stop-bits 1->2 written",       "restart ->0x55AA written" }
        << 9 << 19200 << 1;
    // The baud register already holds 19200 while the module runs at 9600, so station 1 at 19200
    // is silent. Since the register matches the profile, nothing but the restart is written, and
    // after it the module is found at 19200.
    QTest::newRow("settings waiting in the registers are put into force")
        << QByteArray("\"baud\": 19200") << QStringList{ "stored-baud 19200" } << Outcome::Done
        << QStringList{ "id@1/9600", "id@1/19200", "restart@1/9600", "+500ms id@1/19200" }
        << QStringList{ "restart ->0x55AA written" } << 1 << 19200 << 1;
    // The first three looks after the restart go unanswered and the fourth finds the module, so
    // the apply still ends Done.
    QTest::newRow("a module starting slowly is looked for again")
        << QByteArray("\"address\": 5, \"baud\": 19200") << QStringList{ "silent-looks 3" }
        << Outcome::Done << QStringList{ "id@1/9600",
                                         "id@5/19200",
                                         "address@1/9600",
                                         "baud@1/9600",
                                         "restart@1/9600",
                                         look,
                                         look,
                                         look,
                                         look }
        << QStringList{ "address 1->5 written", "baud 9600->19200 written",
                        "restart ->0x55AA written" }
        << 5 << 19200 << 1;
    // After five silent looks the apply gives up as NotFound. Its station and line stay at the
    // place it looked, 5/19200.
    QTest::newRow("silent after the restart: not found, the writes said")
        << QByteArray("\"address\": 5, \"baud\": 19200") << QStringList{ "gone-after-restart" }
        << Outcome::NotFound << QStringList{ "id@1/9600",
                                             "id@5/19200",
                                             "address@1/9600",
                                             "baud@1/9600",
                                             "restart@1/9600",
                                             look,
                                             look,
                                             look,
                                             look,
                                             look }
        << QStringList{ "address 1->5 written", "baud 9600->19200 written",
                        "restart ->0x55AA written" }
        << 5 << 19200 << 1;
    // Station 5 answers after the restart, but with random number 99 instead of 4660, so the
    // outcome is OtherModule.
    QTest::newRow("another module's number at the new place")
        << QByteArray("\"address\": 5") << QStringList{ "id-after-restart 99" }
        << Outcome::OtherModule
        << QStringList{ "id@1/9600", "id@5/9600", "address@1/9600", "restart@1/9600",
                        "+500ms id@5/9600" }
        << QStringList{ "address 1->5 written", "restart ->0x55AA written" } << 5 << 9600 << 1;
    // A second module already answers at station 5, so the apply stops before the backup and
    // writes nothing.
    QTest::newRow("the new address is taken: nothing written")
        << QByteArray("\"address\": 5, \"offset1\": 1.0") << QStringList{ "another-at 5" }
        << Outcome::AddressTaken << QStringList{ "id@1/9600", "id@5/9600" } << QStringList() << 1
        << 9600 << 0;
    // offset1 goes through, but the sensor write is refused. The address is never sent and there
    // is no restart, so the read-back is at station 1 again.
    QTest::newRow("sensor refused: the rest unsent, no restart, read back")
        << QByteArray("\"address\": 5, \"sensor\": \"pt1000\", \"offset1\": 1.0")
        << QStringList{ "refuse" } << Outcome::NotVerified
        << QStringList{ "id@1/9600", "id@5/9600", "offset1@1/9600", "sensor@1/9600", "id@1/9600" }
        << QStringList{ "offset1 0.0->1.0 written", "sensor pt100->pt1000 refused" } << 1 << 9600
        << 1;
    // offset1's write is taken but not answered, so it is recorded no_answer. offset2 is not sent
    // and the module is read back.
    QTest::newRow("a write unanswered: unknown whether taken, read back")
        << QByteArray("\"offset1\": 1.0, \"offset2\": 2.0") << QStringList{ "unanswered offset1" }
        << Outcome::NotVerified << QStringList{ "id@1/9600", "offset1@1/9600", "id@1/9600" }
        << QStringList{ "offset1 0.0->1.0 no_answer" } << 1 << 9600 << 1;
    // The backup was attempted, so the count is 1, but its failure ends the apply before any
    // write.
    QTest::newRow("backup fails: nothing written")
        << QByteArray("\"offset1\": 1.0") << QStringList{ "backup-fails" } << Outcome::BackupFailed
        << QStringList{ "id@1/9600" } << QStringList() << 1 << 9600 << 1;
    // The tenth request, counting the setting reads left out of sent, comes after offset2's write,
    // so the sensor is never written.
    QTest::newRow("stopped between writes")
        << QByteArray("\"offset1\": 1.0, \"offset2\": 2.0, \"sensor\": \"pt1000\"")
        << QStringList{ "stop-at 10" } << Outcome::Stopped
        << QStringList{ "id@1/9600", "offset1@1/9600", "offset2@1/9600" }
        << QStringList{ "offset1 0.0->1.0 written", "offset2 0.0->2.0 written" } << 1 << 9600 << 1;
}

void TestProfileSteps::apply()
{
    QFETCH(QByteArray, items);
    QFETCH(QStringList, module);
    QFETCH(Outcome, outcome);
    QFETCH(QStringList, sent);
    QFETCH(QStringList, journal);
    QFETCH(int, station);
    QFETCH(int, baud);
    QFETCH(int, backups);

    FakeModule m;
    FakeModule other; // a second module on the same wire, when the row puts one there
    bool otherThere = false;
    bool backupFails = false;
    // requests starts at 0 and is raised before the test, so a stopAt of 0 never stops.
    int stopAt = 0; // stop before the request with this number (the reads counted too)
    // Kept apart from m and put into m.silentLooks only when the restart goes out, after its echo
    // has been answered.
    int looks = 0; // after the restart, looks left unanswered
    for (const QString &d : module) {
        const QStringList w = d.split(' ');
        const QString &what = w.at(0);
        if (what == QLatin1String("unanswered"))
            m.unanswered = { Kx20Regs::Offset1 };
        else if (what == QLatin1String("silent-looks"))
            looks = w.at(1).toInt();
        else if (what == QLatin1String("gone-after-restart"))
            m.goneAfterRestart = true;
        else if (what == QLatin1String("id-after-restart"))
            m.idAfterRestart = quint16(w.at(1).toInt());
        else if (what == QLatin1String("stored-baud"))
            m.regs[Kx20Regs::Baud] = quint16(*BaudPosition(w.at(1).toInt()));
        else if (what == QLatin1String("another-at")) {
            other.address = quint16(w.at(1).toInt());
            otherThere = true;
        } else if (what == QLatin1String("backup-fails"))
            backupFails = true;
        else if (what == QLatin1String("stop-at"))
            stopAt = w.at(1).toInt();
        else if (what == QLatin1String("refuse"))
            m.refused = { Kx20Regs::SensorType };
    }
    // Whichever module answers at the station and line asked; the restart starts the silent looks.
    const auto bus = [&](const QByteArray &request, quint8 station, const CtlLine &line) {
        // m is asked first and the silence set after, so the restart's own echo is not swallowed.
        // Only the register's low byte is compared with Restart.
        QByteArray a = m.answer(request, station, line);
        if (request.at(1) == ModFrame::WriteSingle && quint8(request.at(3)) == Kx20Regs::Restart)
            m.silentLooks = looks;
        // The other module is asked only when m is silent, so at most one of them answers a
        // request.
        if (otherThere && a.isEmpty())
            a = other.answer(request, station, line);
        return a;
    };

    // The steps begin at station 1 on the default line. next() tells what the loop must do each
    // time; the guard of 200 turns a run that never finishes into failed compares instead of a
    // hang.
    ProfileSteps steps(StepsMode::Apply, 1, CtlLine{}, CommandKeys{}, ProfileOf(items));
    Run run;
    int requests = 0;
    for (int guard = 0; guard < 200 && steps.next() != ProfileSteps::Next::Finished; ++guard) {
        // The backup comes before any write. It must hold every profile item as found, with the
        // module's random number.
        if (steps.next() == ProfileSteps::Next::Backup) {
            ++run.backups;
            // What is kept is every setting as found, with the module's number.
            QCOMPARE(steps.asFound().source.randomId, std::optional<quint16>(4660));
            QCOMPARE(steps.asFound().items.size(), ProfileItems().size());
            if (backupFails)
                steps.backupFailed(QStringLiteral("disk full"));
            else
                steps.backedUp(QStringLiteral("/backups/x.json"));
            continue;
        }
        // The stop takes the place of that request: nothing of it is sent.
        if (++requests == stopAt) {
            steps.stop();
            continue;
        }
        const StepRequest r = steps.request();
        QString what;
        // A request is named by the item whose write command it is, or as restart or id. The reads
        // of settings get no name.
        for (const Item &item : Items()) {
            if (item.write == r.command)
                what = QLatin1String(item.name);
        }
        if (r.command == Command::RestartModule)
            what = QStringLiteral("restart");
        if (r.command == Command::ReadRandomId)
            what = QStringLiteral("id");
        // The reads of the settings are left out: the looks and the writes tell the story.
        if (!what.isEmpty()) {
            what += QStringLiteral("@%1/%2").arg(r.station).arg(r.line.baud);
            if (r.pauseBefore.count() > 0)
                what.prepend(QStringLiteral("+%1ms ").arg(r.pauseBefore.count()));
            run.sent << what;
        }
        const QByteArray reply = bus(r.frame, r.station, r.line);
        // An empty reply from the bus stands for silence and goes to noAnswer.
        if (reply.isEmpty())
            steps.noAnswer();
        else
            steps.reply(reply);
        if (r.write) {
            // Each write's record carries the station it went to and the random number found at
            // the first look.
            const WriteRecord &w = steps.writes().last();
            QCOMPARE(w.station, r.station);
            QCOMPARE(w.randomId, std::optional<quint16>(4660));
            run.journal << QStringLiteral("%1 %2->%3 %4")
                               .arg(w.name, w.beforeText(), w.writtenText(),
                                    WriteResultName(w.result));
        }
    }
    QCOMPARE(steps.outcome(), outcome);
    QCOMPARE(run.journal, journal);
    QCOMPARE(run.backups, backups);
    QCOMPARE(int(steps.station()), station);
    QCOMPARE(steps.line().baud, baud);
    QCOMPARE(run.sent, sent);
    // Nothing is written without the backup in front.
    QVERIFY(backups == 1 || steps.writes().isEmpty());
    // A Done apply leaves every item verified and the fake module in force at the station and rate
    // the steps end on.
    if (outcome == Outcome::Done) {
        for (const ItemState &s : steps.items())
            QVERIFY2(s.verified(), s.item->name);
        QCOMPARE(m.address, quint16(station));
        QCOMPARE(m.line.baud, baud);
    }
    if (outcome == Outcome::NotVerified) {
        // What did not get through is said item by item.
        QVERIFY(std::any_of(steps.items().cbegin(), steps.items().cend(),
                            [](const ItemState &s) { return !s.verified(); }));
    }
}

// Compare: each item of the profile against the module; items it leaves out are not differences.
void TestProfileSteps::compareSaysEachDifference()
{
    // The register holds -15 tenths as a 16-bit two's-complement value, which must read back as
    // -1.5.
    FakeModule m;
    m.regs[Kx20Regs::Offset1] = quint16(qint16(-15));
    // Compare only reads. offset1 equals the module's -1.5, while offset2 and the sensor differ,
    // giving 2 differences. baud, left out of the profile, is neither wanted nor a difference.
    ProfileSteps steps(StepsMode::Compare, 1, CtlLine{}, CommandKeys{},
                       ProfileOf("\"offset1\": -1.5, \"offset2\": 0.5, \"sensor\": \"pt1000\""));
    while (steps.next() == ProfileSteps::Next::Send) {
        const QByteArray reply
            = m.answer(steps.request().frame, steps.request().station, steps.request().line);
        QVERIFY(!steps.request().write);
        steps.reply(reply);
    }
    QCOMPARE(steps.outcome(), Outcome::Done);
    QCOMPARE(steps.differences(), 2);
    QVERIFY(!StateOf(steps, "offset1")->differs());
    QCOMPARE(StateOf(steps, "offset1")->before, std::optional<int>(-15));
    QVERIFY(StateOf(steps, "offset2")->differs());
    QVERIFY(StateOf(steps, "sensor")->differs());
    QVERIFY(!StateOf(steps, "baud")->wanted);
    QVERIFY(!StateOf(steps, "baud")->differs());
    QVERIFY(steps.writes().isEmpty());
    QCOMPARE(steps.randomId(), std::optional<quint16>(4660));
    // What an apply would do (the dry run): offsets before the sensor, no restart.
    QCOMPARE(steps.plan().size(), 2);
    QCOMPARE(steps.plan().at(0)->item, FindItem(QStringLiteral("offset2")));
    QCOMPARE(steps.plan().at(1)->item, FindItem(QStringLiteral("sensor")));
    QVERIFY(!steps.restartNeeded());
}

// Read: every writable setting and the random number, as a profile.
void TestProfileSteps::readGivesTheSettingsAsFound()
{
    FakeModule m;
    m.regs[Kx20Regs::Offset2] = 7;
    m.regs[Kx20Regs::SensorType] = SensorPt1000;
    // Read mode takes no profile; the one it builds comes from asFound.
    ProfileSteps steps(StepsMode::Read, 1, CtlLine{}, CommandKeys{});
    int requests = 0;
    while (steps.next() == ProfileSteps::Next::Send) {
        ++requests;
        steps.reply(m.answer(steps.request().frame, 1, steps.request().line));
    }
    QCOMPARE(steps.outcome(), Outcome::Done);
    // Seven requests read every writable setting and the random number.
    QCOMPARE(requests, 7);
    const Profile p = steps.asFound();
    QCOMPARE(p.items.size(), ProfileItems().size());
    QCOMPARE(p.value(FindItem(QStringLiteral("offset2"))), std::optional<int>(7));
    QCOMPARE(p.value(FindItem(QStringLiteral("sensor"))), std::optional<int>(SensorPt1000));
    QCOMPARE(p.value(FindItem(QStringLiteral("address"))), std::optional<int>(1));
    QCOMPARE(p.source.randomId, std::optional<quint16>(4660));
}

// A reply that is whole but not the read's answer ends the read before anything is written.
void TestProfileSteps::repliesThatDoNotFitEndTheRead_data()
{
    // The reply is whole and its CRC is right, but it does not answer a read of the random number
    // at station 1.
    QTest::addColumn<QByteArray>("reply"); // to the first read (the random number, station 1)
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("code");
    // The function has the exception bit with code 2; the fault is Exception and the code is kept.
    QTest::newRow("exception") << ModFrame::WithCRC(QByteArray::fromHex("018302"))
                               << int(LineFault::Exception) << 2;
    // The other misfits are Garbled with code 0: a count of two registers, another station, or a
    // write's echo.
    QTest::newRow("two registers for one")
        << ModFrame::WithCRC(QByteArray::fromHex("0103041234abcd")) << int(LineFault::Garbled) << 0;
    QTest::newRow("another station")
        << ModFrame::WithCRC(QByteArray::fromHex("0203021234")) << int(LineFault::Garbled) << 0;
    QTest::newRow("a write's copy")
        << ModFrame::WithCRC(QByteArray::fromHex("010600210001")) << int(LineFault::Garbled) << 0;
}

void TestProfileSteps::repliesThatDoNotFitEndTheRead()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, fault);
    QFETCH(int, code);
    ProfileSteps steps(StepsMode::Apply, 1, CtlLine{}, CommandKeys{}, ProfileOf("\"offset1\": 1"));
    // The first request is ready right after construction, before any next().
    QCOMPARE(steps.request().command, Command::ReadRandomId);
    steps.reply(reply);
    // One misfitting reply finishes the steps at once.
    QCOMPARE(steps.next(), ProfileSteps::Next::Finished);
    QCOMPARE(steps.outcome(), Outcome::LineFailed);
    QCOMPARE(int(steps.lineFault()), fault);
    QCOMPARE(steps.exceptionCode(), code);
    QVERIFY(steps.writes().isEmpty());

    // A list register holding a position off its list is no setting.
    FakeModule m;
    // Parity 7 is no position in its list, so the read ends Garbled instead of giving a profile.
    m.regs[Kx20Regs::Parity] = 7;
    ProfileSteps odd(StepsMode::Read, 1, CtlLine{}, CommandKeys{});
    while (odd.next() == ProfileSteps::Next::Send)
        odd.reply(m.answer(odd.request().frame, 1, odd.request().line));
    QCOMPARE(odd.outcome(), Outcome::LineFailed);
    QCOMPARE(odd.lineFault(), LineFault::Garbled);
}

// The port lost while a write is out: the write is said as unknown, the apply ends there.
void TestProfileSteps::lineFailureMidWriteLeavesItUnknown()
{
    // The port is lost as the first write goes out: offset1's write may or may not have arrived,
    // so it stays Unknown and counts as written. offset2 stays Planned, and the backup path is
    // kept.
    FakeModule m;
    ProfileSteps steps(StepsMode::Apply, 1, CtlLine{}, CommandKeys{},
                       ProfileOf("\"offset1\": 1.0, \"offset2\": 2.0"));
    while (steps.next() != ProfileSteps::Next::Finished) {
        if (steps.next() == ProfileSteps::Next::Backup) {
            steps.backedUp(QStringLiteral("b.json"));
            continue;
        }
        if (steps.request().write) {
            steps.fail(LineFault::PortLost);
            continue;
        }
        steps.reply(m.answer(steps.request().frame, 1, steps.request().line));
    }
    QCOMPARE(steps.outcome(), Outcome::LineFailed);
    QCOMPARE(steps.writes().size(), 1);
    QCOMPARE(steps.writes().first().result, WriteResult::Unknown);
    QVERIFY(steps.anythingWritten());
    QCOMPARE(StateOf(steps, "offset1")->write, WriteResult::Unknown);
    QCOMPARE(StateOf(steps, "offset2")->write, WriteResult::Planned);
    QCOMPARE(steps.backupPath(), QStringLiteral("b.json"));
}

// The port would not open at the line a write needs: nothing went out, so nothing is said to be
// perhaps written, and the journal gets no record.
void TestProfileSteps::writeNeverSentStaysPlanned()
{
    // notSent means the write never went out: it leaves no record, the fault is PortLost, and both
    // items stay Planned.
    FakeModule m;
    ProfileSteps steps(StepsMode::Apply, 1, CtlLine{}, CommandKeys{},
                       ProfileOf("\"offset1\": 1.0, \"offset2\": 2.0"));
    while (steps.next() != ProfileSteps::Next::Finished) {
        if (steps.next() == ProfileSteps::Next::Backup) {
            steps.backedUp(QStringLiteral("b.json"));
            continue;
        }
        if (steps.request().write) {
            steps.notSent();
            continue;
        }
        steps.reply(m.answer(steps.request().frame, 1, steps.request().line));
    }
    QCOMPARE(steps.outcome(), Outcome::LineFailed);
    QCOMPARE(steps.lineFault(), LineFault::PortLost);
    QVERIFY(steps.writes().isEmpty());
    QVERIFY(!steps.anythingWritten());
    QCOMPARE(StateOf(steps, "offset1")->write, WriteResult::Planned);
    QCOMPARE(StateOf(steps, "offset2")->write, WriteResult::Planned);
}

QTEST_GUILESS_MAIN(TestProfileSteps)
#include "tst_profilesteps.moc"
