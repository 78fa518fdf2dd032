// kx20-sim's command line and its control channel, in-process.
#include "Kx20Items.h"
#include "SimControl.h"
#include "SimOptions.h"

#include <QtTest>

// Tests the simulator's command-line parsing and its text control channel in-process, with no
// serial port. parseSimOptions turns the argument list into options: a first module config,
// further configs in moreModules, faults, pacing and timing. On bad input it returns nothing and
// fills the error text. SimControl::execute takes one command line and a time, applies it to a
// SimEngine, and returns a reply starting with "ok " or "error " plus a quit flag. ControlInput
// comes before execute: it cuts raw bytes into command lines and keeps its buffer within MaxLine,
// and the tests read each effect back through the engine's modules, faults, schedule and
// turnaround.
class TestSimControl : public QObject
{
    Q_OBJECT
private slots:
    void defaults();
    void options_data();
    void options();
    void badOptions_data();
    void badOptions();
    void commands_data();
    void commands();
    void badCommands_data();
    void badCommands();
    void everyItemOfTheTable_data();
    void everyItemOfTheTable();
    void powerupCommandOpensTheResetWindow();
    void statusAndQuit();
    void inputCutIntoLines_data();
    void inputCutIntoLines();
    void overlongLineKeepsTheBufferBounded();
    void severalAddressesMakeSeveralModules_data();
    void severalAddressesMakeSeveralModules();
    void atAddressReachesOneModule_data();
    void atAddressReachesOneModule();
};

void TestSimControl::defaults()
{
    QString error;
    // The first entry is the program name; with no options given every value below is a default.
    const auto o = parseSimOptions({ "kx20-sim" }, &error);
    QVERIFY2(o, qPrintable(error));
    QCOMPARE(o->module.address, quint16(1));
    QCOMPARE(o->module.line.describe(), QStringLiteral("9600 8N1"));
    // The default keys are the ones the module test uses: 0x55AA to restart and 0xA55A to reset.
    QCOMPARE(o->module.restartKey, quint16(0x55AA));
    QCOMPARE(o->module.resetKey, quint16(0xA55A));
    QCOMPARE(o->module.channels[0].readingTenths, qint16(235));
    QVERIFY(o->pacing);
    QVERIFY(!o->faults.badCrc && !o->faults.silent && !o->faults.split && !o->faults.echo
            && !o->faults.noise);
    // An empty link path; the link option row below shows where it is set.
    QVERIFY(o->linkPath.isEmpty());
}

void TestSimControl::options_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");

    QTest::newRow("link") << QStringList{ "--link", "/tmp/x" } << "link"
                          << "/tmp/x";
    QTest::newRow("address") << QStringList{ "--address", "17" } << "address"
                             << "17";
    // A stop-bit value of 1.5 is kept and shown as written, 300 8O1.5.
    QTest::newRow("line") << QStringList{ "--baud", "300", "--parity", "odd", "--stop-bits", "1.5" }
                          << "line"
                          << "300 8O1.5";
    // Rates are checked against the module's own list, so 43000 is taken while 7200 is refused
    // below.
    QTest::newRow("43000 is in the module's list") << QStringList{ "--baud", "43000" } << "line"
                                                   << "43000 8N1";
    QTest::newRow("temp1") << QStringList{ "--temp1", "-12.3" } << "temp1"
                           << "-123";
    QTest::newRow("temp2 err") << QStringList{ "--temp2", "err" } << "temp2"
                               << "err";
    // 0.35 is 3.5 tenths, and rounding makes it 4.
    QTest::newRow("offset rounds to tenths") << QStringList{ "--offset2", "0.35" } << "offset2"
                                             << "4";
    // The window's rule: a tie goes to the even tenth, so both programs send the same code.
    QTest::newRow("offset tie to even") << QStringList{ "--offset2", "-0.25" } << "offset2"
                                        << "-2";
    QTest::newRow("sensor") << QStringList{ "--sensor", "PT1000" } << "sensor"
                            << "1";
    // 0xBEEF is 48879.
    QTest::newRow("random id in hex") << QStringList{ "--random-id", "0xBEEF" } << "random"
                                      << "48879";
    // With three addresses and one random id, the ids count up from it: 100, 101, 102.
    QTest::newRow("random ids count up")
        << QStringList{ "--address", "2,5,9", "--random-id", "100" } << "random ids"
        << "100 101 102";
    // A list gives one id per module, and each entry may be decimal or hex on its own.
    QTest::newRow("random ids one per address")
        << QStringList{ "--address", "2,5,9", "--random-id", "7,7,0x10" } << "random ids"
        << "7 7 16";
    QTest::newRow("a leading zero is decimal") << QStringList{ "--random-id", "010" } << "random"
                                               << "10";
    // "0099" is read as decimal 99, and the upper-case prefix "0X0a" is taken as hex 10.
    QTest::newRow("keys with leading zeros are decimal")
        << QStringList{ "--restart-key", "0099", "--reset-key", "0X0a" } << "keys"
        << "99 10";
    QTest::newRow("turnaround") << QStringList{ "--turnaround", "0250" } << "turnaround"
                                << "250";
    // 0x1234 and 4660 are the same number, so both keys read back as 4660.
    QTest::newRow("keys") << QStringList{ "--restart-key", "0x1234", "--reset-key", "4660" }
                          << "keys"
                          << "4660 4660";
    QTest::newRow("no pacing") << QStringList{ "--no-pacing" } << "pacing"
                               << "0";
    // The split pause is kept in a duration, and count() gives the 400 back.
    QTest::newRow("faults") << QStringList{ "--fault-crc", "--fault-split", "--split-pause", "400" }
                            << "faults"
                            << "crc split 400";
    QTest::newRow("verbose") << QStringList{ "-v" } << "verbose"
                             << "1";
}

void TestSimControl::options()
{
    QFETCH(QStringList, args);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QString error;
    const auto o = parseSimOptions(QStringList{ "kx20-sim" } + args, &error);
    QVERIFY2(o, qPrintable(error));
    const Kx20ModuleConfig &m = o->module;
    QString got;
    // Maps the row's field name to a text built from the parsed options; an unknown name leaves
    // got empty, so the compare fails.
    if (field == "link")
        got = o->linkPath;
    else if (field == "address")
        got = QString::number(m.address);
    else if (field == "line")
        got = m.line.describe();
    else if (field == "temp1")
        got = QString::number(m.channels[0].readingTenths);
    else if (field == "temp2")
        got = SimValues::temperatureText(m.channels[1]);
    else if (field == "offset2")
        got = QString::number(m.channels[1].offsetTenths);
    else if (field == "sensor")
        got = QString::number(m.sensorPos);
    else if (field == "random")
        got = QString::number(m.randomId);
    else if (field == "random ids") {
        // The first module's id comes first, followed by the ids of moreModules in order.
        QStringList ids{ QString::number(m.randomId) };
        for (const Kx20ModuleConfig &more : o->moreModules)
            ids << QString::number(more.randomId);
        got = ids.join(' ');
    } else if (field == "keys")
        got = QStringLiteral("%1 %2").arg(m.restartKey).arg(m.resetKey);
    else if (field == "pacing")
        got = QString::number(o->pacing);
    else if (field == "faults")
        got = QStringLiteral("%1%2 %3")
                  .arg(o->faults.badCrc ? "crc" : "", o->faults.split ? " split" : "")
                  .arg(o->faults.splitPause.count());
    else if (field == "verbose")
        got = QString::number(o->verbose);
    else if (field == "turnaround")
        got = QString::number(o->turnaround.count());
    QCOMPARE(got, value);
}

void TestSimControl::badOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("address 0") << QStringList{ "--address", "0" };
    // Station addresses must lie between 1 and 247.
    QTest::newRow("address 248") << QStringList{ "--address", "248" };
    QTest::newRow("rate not in the module's list") << QStringList{ "--baud", "7200" };
    QTest::newRow("parity") << QStringList{ "--parity", "mark" };
    QTest::newRow("stop bits") << QStringList{ "--stop-bits", "3" };
    QTest::newRow("temperature") << QStringList{ "--temp1", "warm" };
    // 40.00 degrees would be 40000 tenths, more than a signed 16-bit register holds.
    QTest::newRow("temperature beyond 16 bits") << QStringList{ "--temp1", "4000" };
    // 0x10000 is 65536, one more than 16 bits hold.
    QTest::newRow("key beyond 16 bits") << QStringList{ "--reset-key", "0x10000" };
    QTest::newRow("negative drift") << QStringList{ "--drift", "-1" };
    // Only decimal and 0x hex are numbers, and 0x with no digits after it is none either.
    QTest::newRow("octal digits are no number") << QStringList{ "--random-id", "0o10" };
    QTest::newRow("hex prefix alone") << QStringList{ "--random-id", "0x" };
    QTest::newRow("negative turnaround") << QStringList{ "--turnaround", "-5" };
    // The turnaround may be at most 60000 ms.
    QTest::newRow("turnaround beyond a minute") << QStringList{ "--turnaround", "60001" };
    QTest::newRow("unknown option") << QStringList{ "--frobnicate" };
    // Each address may appear only once, whether inside one list or spread over repeated --address
    // options; the stagger option lifts that rule, as shown further down.
    QTest::newRow("address twice in a list") << QStringList{ "--address", "3,3" };
    QTest::newRow("stagger without a number") << QStringList{ "--stagger", "soon" };
    QTest::newRow("stagger beyond a minute")
        << QStringList{ "--address", "1,1", "--stagger", "60001" };
    QTest::newRow("address twice by options")
        << QStringList{ "--address", "3", "--address", "5,3" };
    QTest::newRow("address 0 in a list") << QStringList{ "--address", "1,0" };
    QTest::newRow("empty entry in a list") << QStringList{ "--address", "1,,3" };
    // A value list must have exactly one entry per address, and a single module takes no list at
    // all.
    QTest::newRow("fewer readings than addresses")
        << QStringList{ "--address", "1,3,7", "--temp1", "20,21" };
    QTest::newRow("fewer random ids than addresses")
        << QStringList{ "--address", "1,3,7", "--random-id", "5,6" };
    QTest::newRow("a random id list for one module") << QStringList{ "--random-id", "5,6" };
    QTest::newRow("a reading list for one module") << QStringList{ "--temp2", "20,21" };
    // A bare argument that is not an option is refused.
    QTest::newRow("stray argument") << QStringList{ "/dev/ttyS0" };
}

void TestSimControl::badOptions()
{
    QFETCH(QStringList, args);
    QString error;
    QVERIFY(!parseSimOptions(QStringList{ "kx20-sim" } + args, &error));
    // A refusal always comes with an error text to show.
    QVERIFY(!error.isEmpty());
}

void TestSimControl::commands_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("check");
    QTest::addColumn<QString>("value");

    QTest::newRow("temp1") << "set temp1 25.0"
                           << "temp1"
                           << "250";
    // A faulty channel reads -2048 in its register.
    QTest::newRow("temp2 err") << "set temp2 err"
                               << "temp2"
                               << "-2048";
    // The offset adds to the default 23.5: 235 - 15 = 220.
    QTest::newRow("offset1") << "set offset1 -1.5"
                             << "temp1"
                             << "220";
    // The control channel changes the live and the stored address together, so it takes effect
    // without a power-up, unlike a register write.
    QTest::newRow("address acts at once") << "set address 9"
                                          << "address"
                                          << "9 9";
    // Each line value is shown twice, live first and then stored, and both change.
    QTest::newRow("baud acts at once") << "set baud 300"
                                       << "line"
                                       << "300 8N1 300 8N1";
    QTest::newRow("parity") << "set parity odd"
                            << "line"
                            << "9600 8O1 9600 8O1";
    QTest::newRow("stop bits") << "set stop-bits 2"
                               << "line"
                               << "9600 8N2 9600 8N2";
    QTest::newRow("sensor") << "set sensor pt1000"
                            << "sensor"
                            << "1";
    QTest::newRow("random id") << "set random-id 77"
                               << "random"
                               << "77";
    QTest::newRow("fault crc") << "fault crc on"
                               << "faults"
                               << "crc";
    QTest::newRow("fault silent") << "fault silent on"
                                  << "faults"
                                  << "silent";
    QTest::newRow("fault split") << "fault split on"
                                 << "faults"
                                 << "split";
    QTest::newRow("fault echo") << "fault echo on"
                                << "faults"
                                << "echo";
    QTest::newRow("fault noise") << "fault noise on"
                                 << "faults"
                                 << "noise";
    QTest::newRow("pacing off") << "pacing off"
                                << "pacing"
                                << "0";
    QTest::newRow("split pause") << "set split-pause 500"
                                 << "pause"
                                 << "500";
    QTest::newRow("turnaround") << "set turnaround 120"
                                << "turnaround"
                                << "120";
    QTest::newRow("random id with a leading zero") << "set random-id 010"
                                                   << "random"
                                                   << "10";
}

void TestSimControl::commands()
{
    QFETCH(QString, command);
    QFETCH(QString, check);
    QFETCH(QString, value);
    // Both tests build a fresh engine and controller, so each row starts from the defaults.
    SimEngine engine({}, true);
    SimControl control(engine);
    const SimControl::Result r = control.execute(command, 0);
    // A success reply is "ok " followed by the command exactly as given.
    QCOMPARE(r.reply, QStringLiteral("ok ") + command);
    QVERIFY(!r.quit);

    const Kx20Module &m = engine.module();
    const SimFaults &f = engine.faults();
    QString got;
    if (check == "temp1")
        got = QString::number(m.temperatureRegister(0, 0));
    else if (check == "temp2")
        got = QString::number(m.temperatureRegister(1, 0));
    else if (check == "address")
        got = QStringLiteral("%1 %2").arg(m.address()).arg(m.storedAddress());
    else if (check == "line")
        got = m.line().describe() + ' ' + m.storedLine().describe();
    else if (check == "sensor")
        got = QString::number(m.config().sensorPos);
    else if (check == "random")
        got = QString::number(m.config().randomId);
    else if (check == "faults")
        got = QStringList{ f.badCrc ? "crc" : "", f.silent ? "silent" : "", f.split ? "split" : "",
                           f.echo ? "echo" : "", f.noise ? "noise" : "" }
                  .join("");
    else if (check == "pacing")
        got = QString::number(engine.schedule().pacing());
    else if (check == "pause")
        got = QString::number(f.splitPause.count());
    else if (check == "turnaround")
        got = QString::number(engine.turnaround().count());
    QCOMPARE(got, value);
}

void TestSimControl::badCommands_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("unknown") << "explode";
    // Blank text is refused, not ignored.
    QTest::newRow("empty") << "   ";
    QTest::newRow("bad temperature") << "set temp1 hot";
    QTest::newRow("bad address") << "set address 300";
    QTest::newRow("rate not in the list") << "set baud 7200";
    QTest::newRow("unknown setting") << "set colour red";
    QTest::newRow("unknown fault") << "fault smoke on";
    QTest::newRow("fault without on/off") << "fault crc maybe";
    QTest::newRow("missing value") << "set temp1";
    QTest::newRow("turnaround not in ms") << "set turnaround soon";
}

void TestSimControl::badCommands()
{
    QFETCH(QString, command);
    SimEngine engine({}, true);
    SimControl control(engine);
    const SimControl::Result r = control.execute(command, 0);
    QVERIFY2(r.reply.startsWith("error "), qPrintable(r.reply));
    QVERIFY(!r.quit);
    // temp1 is still the default 235 after a refused command, so the module is left untouched.
    QCOMPARE(engine.module().temperatureRegister(0, 0), qint16(235));
}

// Every item of the module's table is set by the control channel by its name, listed by help, and
// read back from the module's registers as it was set.
void TestSimControl::everyItemOfTheTable_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value"); // as the reading holds it: tenths, position, number
    // One row per item of the module's table. Each kind gets a text and the value its register
    // should show: -1.5 as -15 tenths, 9 as 9, and for a list, the name at position 1 with
    // position 1 expected.
    for (const Kx20::Item &item : Kx20::Items()) {
        QString text;
        int value = 0;
        switch (item.kind) {
        case Kx20::ItemKind::Temperature:
        case Kx20::ItemKind::Offset:
            text = QStringLiteral("-1.5");
            value = -15;
            break;
        case Kx20::ItemKind::Address:
        case Kx20::ItemKind::Number:
            text = QStringLiteral("9");
            value = 9;
            break;
        case Kx20::ItemKind::List:
            text = item.list->name(1);
            value = 1;
            break;
        }
        QTest::newRow(item.name) << QString::fromLatin1(item.name) << text << value;
    }
}

void TestSimControl::everyItemOfTheTable()
{
    QFETCH(QString, item);
    QFETCH(QString, text);
    QFETCH(int, value);
    Kx20ModuleConfig config;
    // Readings and offsets apart: the register shows their sum.
    config.channels = { { { 0, false, 0 }, { 0, false, 0 } } };
    SimEngine engine(config, true);
    SimControl control(engine);
    // Every item must appear in the help text.
    QVERIFY(control.execute("help", 0).reply.contains(item));
    const QString command = QStringLiteral("set %1 %2").arg(item, text);
    QCOMPARE(control.execute(command, 0).reply, QStringLiteral("ok ") + command);

    // FindItem is dereferenced without a check, since the item name comes from the table itself.
    const Kx20::Item &i = *Kx20::FindItem(item);
    // Station 0: the module answers whatever address it was given.
    const QByteArray reply
        = engine.module().handleRequest(Kx20::RequestFrame(i.read, 0, {}, {}), 0);
    float last = 0;
    Kx20::Reading reading;
    reading.add(i.read, Kx20::DecodeReply(reply, Kx20::PendingCode(i.read), last, 0));
    // The decoded reading must hold the item's target; if not, the reply frame is printed in hex.
    QVERIFY2(reading.at(i.target), reply.toHex(' ').constData());
    QCOMPARE(reading.at(i.target)->value, value);
}

void TestSimControl::powerupCommandOpensTheResetWindow()
{
    SimEngine engine({}, true);
    SimControl control(engine);
    int powerUps = 0;
    engine.setPowerUpHandler([&powerUps]() { ++powerUps; });
    // Before any power-up the module counts from 0, so at 5000 ms its 2000 ms window is long
    // closed.
    QVERIFY(!engine.module().resetWindowOpen(5000));
    // The command's time is 5000000 and the window then runs from 5000 to 6999 ms, so execute's
    // time is in microseconds while the module counts milliseconds.
    QCOMPARE(control.execute("powerup", 5000000).reply, QStringLiteral("ok powerup"));
    QCOMPARE(powerUps, 1);
    // The last open millisecond is 6999, since the window closes 2000 ms after the power-up.
    QVERIFY(engine.module().resetWindowOpen(6999));
    QVERIFY(!engine.module().resetWindowOpen(7000));
}

void TestSimControl::statusAndQuit()
{
    SimEngine engine({}, true);
    SimControl control(engine);
    control.execute("set temp2 err", 0);
    control.execute("fault echo on", 0);
    control.execute("set turnaround 80", 0);
    // At 3000000, which is 3000 ms, the window that opened at 0 is closed.
    const QString status = control.execute("status", 3000000).reply;
    // The status line is fields written as name=value and separated by spaces. The line is shown
    // as rate/format, and a faulty channel reads err.
    QVERIFY2(status.startsWith("status address=1 line=9600/8N1 "), qPrintable(status));
    QVERIFY2(status.contains(" temp1=23.5 temp2=err "), qPrintable(status));
    QVERIFY2(status.contains(" reset-window=closed "), qPrintable(status));
    QVERIFY2(status.contains(" turnaround=80 "), qPrintable(status));
    // Only the faults that are on are listed, here just echo, at the end of the line.
    QVERIFY2(status.endsWith(" faults=echo"), qPrintable(status));
    const SimControl::Result quit = control.execute("quit", 0);
    QVERIFY(quit.quit);
}

void TestSimControl::inputCutIntoLines_data()
{
    QTest::addColumn<QByteArrayList>("pieces");
    // The lines as they come out; "!" for an overlong line's refusal.
    QTest::addColumn<QStringList>("lines");
    const qsizetype max = ControlInput::MaxLine;
    // "status" plus max - 6 spaces is exactly MaxLine bytes, not counting the newline; the
    // trailing spaces are trimmed from the command.
    const QByteArray longest = "status" + QByteArray(max - 6, ' ');
    QTest::newRow("one line") << QByteArrayList{ "powerup\n" } << QStringList{ "powerup" };
    QTest::newRow("a line in pieces")
        << QByteArrayList{ "set te", "mp1 2", "5.0", "\n" } << QStringList{ "set temp1 25.0" };
    QTest::newRow("several lines in one piece, blank and CR LF")
        << QByteArrayList{ "status\r\n\n  \nquit\n" } << QStringList{ "status", "quit" };
    QTest::newRow("no newline yet") << QByteArrayList{ "powerup" } << QStringList{};
    QTest::newRow("the longest line")
        << QByteArrayList{ longest + "\n" } << QStringList{ "status" };
    // A line that is refused does not hold back the lines after it.
    QTest::newRow("one byte more, refused; the next line is taken")
        << QByteArrayList{ longest + "x\nstatus\n" } << QStringList{ "!", "status" };
    // max/2 + max/2 + 1 bytes pass the limit, so the refusal comes with the third piece and before
    // any newline; the fourth piece adds no second refusal.
    QTest::newRow("refused once it passes the limit, before its end")
        << QByteArrayList{ QByteArray(max / 2, 'a'), QByteArray(max / 2, 'a'), "a", "aaa" }
        << QStringList{ "!" };
    // What follows the limit is dropped up to the newline, a command in it too.
    QTest::newRow("the rest of a refused line is dropped")
        << QByteArrayList{ QByteArray(max + 1, 'a'), " quit", "\npowerup\n" }
        << QStringList{ "!", "powerup" };
    // Each overlong line gets its own refusal once its newline ends the drop.
    QTest::newRow("two overlong lines, two refusals")
        << QByteArrayList{ QByteArray(max + 1, 'a') + "\n" + QByteArray(max + 1, 'b') + "\n" }
        << QStringList{ "!", "!" };
}

void TestSimControl::inputCutIntoLines()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(QStringList, lines);
    ControlInput input;
    QStringList out;
    for (const QByteArray &piece : pieces) {
        // feed may return any number of complete lines per piece, including none.
        for (const ControlInput::Line &line : input.feed(piece.constData(), piece.size()))
            out << (line.tooLong ? QStringLiteral("!") : line.command);
        // The buffer stays within MaxLine after every piece, not only at the end.
        QVERIFY(input.buffered() <= ControlInput::MaxLine);
    }
    QCOMPARE(out, lines);
    // The text sent back for an overlong line is an ordinary error reply.
    QVERIFY(ControlInput::TooLongReply().startsWith(QLatin1String("error ")));
}

// 300 MB without a newline, as a stuck writer may send: one refusal, and the bytes kept never
// exceed one line's limit, at every read.
void TestSimControl::overlongLineKeepsTheBufferBounded()
{
    ControlInput input;
    const QByteArray read(1024, 'a');
    int refusals = 0;
    // 300 * 1024 reads of 1024 bytes with no newline.
    for (int i = 0; i < 300 * 1024; ++i) {
        for (const ControlInput::Line &line : input.feed(read.constData(), read.size())) {
            QVERIFY(line.tooLong);
            ++refusals;
        }
        if (input.buffered() > ControlInput::MaxLine)
            QFAIL(qPrintable(
                QStringLiteral("%1 bytes kept after %2 reads").arg(input.buffered()).arg(i + 1)));
    }
    QCOMPARE(refusals, 1);
    // Nothing of the overlong line is kept; the bytes after the limit are dropped as they arrive.
    QCOMPARE(input.buffered(), qsizetype(0));
    // The newline after "aaa" ends the dropped line, so only status comes out.
    const QByteArray end = "aaa\nstatus\n";
    const auto lines = input.feed(end.constData(), end.size());
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.at(0).command, QStringLiteral("status"));
}

void TestSimControl::severalAddressesMakeSeveralModules_data()
{
    QTest::addColumn<QStringList>("args");
    // "address temp1 temp2 id" for each module, first to last.
    QTest::addColumn<QStringList>("modules");

    QTest::newRow("one address") << QStringList{ "--address", "9", "--random-id", "100" }
                                 << QStringList{ "9 235 210 100" };
    QTest::newRow("a list, one reading for all")
        << QStringList{ "--address", "1,3,7", "--temp1", "30", "--random-id", "100" }
        << QStringList{ "1 300 210 100", "3 300 210 101", "7 300 210 102" };
    // Two --address options make two modules, and temp2 gives one value each. The ids count up
    // from 0xFFFF = 65535 and wrap to 0 at 16 bits.
    QTest::newRow("the option again, a reading each")
        << QStringList{ "--address", "4",       "--address",   "2",
                        "--temp2",   "1.5,err", "--random-id", "0xFFFF" }
        << QStringList{ "4 235 15 65535", "2 235 err 0" };
    // With --stagger the same address may be used by two modules, each with its own reading.
    QTest::newRow("one address twice, for testing with --stagger")
        << QStringList{ "--address", "1,1",       "--stagger",   "25",
                        "--temp1",   "23.5,33.5", "--random-id", "100" }
        << QStringList{ "1 235 210 100", "1 335 210 101" };
}

void TestSimControl::severalAddressesMakeSeveralModules()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, modules);
    QString error;
    const auto o = parseSimOptions(QStringList{ "kx20-sim" } + args, &error);
    QVERIFY2(o, qPrintable(error));
    // The first module comes from o->module and the rest from moreModules, in the order given.
    QList<Kx20ModuleConfig> all{ o->module };
    all += o->moreModules;
    QStringList got;
    for (const Kx20ModuleConfig &m : all) {
        // All modules share the first module's line settings.
        QCOMPARE(m.line.describe(), o->module.line.describe());
        got << QStringLiteral("%1 %2 %3 %4")
                   .arg(m.address)
                   .arg(m.channels[0].readingTenths)
                   .arg(m.channels[1].faulty ? QStringLiteral("err")
                                             : QString::number(m.channels[1].readingTenths))
                   .arg(m.randomId);
    }
    QCOMPARE(got, modules);
    // The stagger only when asked for; without it an address given twice is refused (above).
    QCOMPARE(o->stagger.has_value(), args.contains("--stagger"));
}

void TestSimControl::atAddressReachesOneModule_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("reply");
    // temp1 in tenths of the modules at 1, 3 and 7 afterwards.
    QTest::addColumn<QList<int>>("temps");

    QTest::newRow("without @: the first") << "set temp1 30.5"
                                          << "ok set temp1 30.5" << QList<int>{ 305, 235, 235 };
    QTest::newRow("@3") << "@3 set temp1 30.5"
                        << "ok @3 set temp1 30.5" << QList<int>{ 235, 305, 235 };
    QTest::newRow("@7") << "@7 set temp1 -2"
                        << "ok @7 set temp1 -2" << QList<int>{ 235, 235, -20 };
    QTest::newRow("no module there")
        << "@5 set temp1 30.5"
        << "error no module at station 5" << QList<int>{ 235, 235, 235 };
    // A bare @ is treated as a station with an empty number, so the error names none.
    QTest::newRow("no address") << "@ set temp1 30.5"
                                << "error no module at station " << QList<int>{ 235, 235, 235 };
    // A module may not take an address another module already has, and the refused command changes
    // no temperature.
    QTest::newRow("another module's address")
        << "@3 set address 7"
        << "error station 7 is another module's" << QList<int>{ 235, 235, 235 };
}

void TestSimControl::atAddressReachesOneModule()
{
    QFETCH(QString, command);
    QFETCH(QString, reply);
    QFETCH(QList<int>, temps);
    SimEngine engine({}, true);
    // The engine starts with a module at 1, and modules at 3 and 7 are added after it.
    for (const quint16 a : { 3, 7 }) {
        Kx20ModuleConfig more;
        more.address = a;
        engine.addModule(more);
    }
    SimControl control(engine);
    // With @N the command goes to the module at station N, and the ok reply repeats the @N prefix.
    QCOMPARE(control.execute(command, 0).reply, reply);
    QList<int> got;
    // moduleAt follows the order the modules were added in, so the list reads 1, 3, 7.
    for (int i = 0; i < engine.moduleCount(); ++i)
        got << engine.moduleAt(i).config().channels[0].readingTenths;
    QCOMPARE(got, temps);
    // Status tells of the module asked for.
    QVERIFY(control.execute("@7 status", 0).reply.startsWith("status address=7 "));
    QVERIFY(control.execute("status", 0).reply.startsWith("status address=1 "));
}

// QTEST_APPLESS_MAIN runs the slots without creating an application object; the moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_APPLESS_MAIN(TestSimControl)
#include "tst_simcontrol.moc"
