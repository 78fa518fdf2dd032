// kx20ctl's engines on the fake serial library and a hand-moved clock: where a reply ends (length,
// silence), time-out and retry, the echo, split replies and noise, which bytes can be the answer by
// their time on the line, a second answer in the reply's window; the search's attempts, its
// confirmation, its turnaround allowance and its time over silent ports.
#include "Exchange.h"
#include "FakeLine.h"
#include "FakeSio.h"
#include "FakeTickCounter.h"
#include "ModFrame.h"
#include "Search.h"

#include <QtTest>

namespace {
constexpr int Port = 3;

// A frame from its hex text, CRC appended.
QByteArray frame(const char *hex)
{
    return ModFrame::WithCRC(QByteArray::fromHex(hex));
}
// Bytes as written, no CRC added.
QByteArray raw(const char *hex)
{
    return QByteArray::fromHex(hex);
}

CtlLine line(int baud, int parity = 0, bool twoStop = false)
{
    CtlLine l;
    l.baud = baud;
    l.parity = parity;
    l.twoStopBits = twoStop;
    return l;
}

struct Rig
{
    FakeSio sio;
    FakeTickCounter clock{ 1000 };
    std::unique_ptr<Exchange> exchange;

    explicit Rig(CtlLine l = line(9600), int retries = 1)
    {
        sio.openablePorts.insert(Port);
        sio.sio_open(Port);
        ExchangeTiming timing;
        timing.retries = retries;
        exchange = std::make_unique<Exchange>(sio, clock, Port, l, timing);
    }
    // Bytes arrive at tick ms (from the start), then the engine polls; true once the reply is
    // taken or the exchange over. A reply taken is followed to the end of its window with nothing
    // more on the line (what may come there has tests of its own), so status() is the outcome.
    bool arriveAndPoll(qint64 ms, const QByteArray &bytes)
    {
        clock.set(1000 + ms);
        if (!bytes.isEmpty())
            sio.queueRead(Port, bytes);
        if (exchange->poll())
            return true;
        if (exchange->replyAtMs() < 0)
            return false;
        while (!exchange->poll())
            clock.set(exchange->nextPollMs());
        return true;
    }
    bool pollAt(qint64 ms) { return arriveAndPoll(ms, QByteArray()); }
};
} // namespace

class TestCtlEngine : public QObject
{
    Q_OBJECT

private slots:
    void replyEndsAtItsLength_data();
    void replyEndsAtItsLength();
    void shortReplyEndsAfterSilence_data();
    void shortReplyEndsAfterSilence();
    void timeoutRetriesThenGivesUp();
    void retryGetsTheReply();
    void staleBytesAreSetAsideBeforeWriting();
    void echo_data();
    void echo();
    void earlyLoneCopyOfWriteIsAnEchoNotTheReply();
    void secondAnswerInTheWindowIsSeveralModules_data();
    void secondAnswerInTheWindowIsSeveralModules();
    void answerJudgedByTimeOnTheLine_data();
    void answerJudgedByTimeOnTheLine();
    void splitReplyIsJoined();
    void noiseBeforeReplyIsSkipped();
    void garbageOnlyIsBadReply();
    void lostPortEndsAtOnce();

    void searchFindsSlowModuleAtEachSetting_data();
    void searchFindsSlowModuleAtEachSetting();
    void searchConfirmsAHitBeforeNamingIt_data();
    void searchConfirmsAHitBeforeNamingIt();
    void searchOfSilentPortsStaysUnderTenSeconds();
    void searchReportsGarbledAndRefusedSettings();
    void searchSaysWhenThePortIsLost();
};

// The reply's last byte ends it: no wait for silence. Exceptions have five bytes.
void TestCtlEngine::replyEndsAtItsLength_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("status");
    const auto row = [](const char *req, const char *rep, Exchange::Status st) {
        const QByteArray request = frame(req);
        const QByteArray reply = frame(rep);
        QTest::addRow("%s -> %s", ModFrame::GetHEXString(request).toLatin1().constData(),
                      ModFrame::GetHEXString(reply).toLatin1().constData())
            << request << reply << int(st);
    };
    row("010300280002", "010304 00EB 00D2", Exchange::Status::Reply);
    row("010300280001", "010302 00EB", Exchange::Status::Reply);
    row("0106000300 05", "0106000300 05", Exchange::Status::Reply);
    row("011001F40002 04 000F FFF1", "011001F40002", Exchange::Status::Reply);
    row("010300280002", "018302", Exchange::Status::ExceptionReply);
    row("010601090000", "018602", Exchange::Status::ExceptionReply);
    row("011001F40002 04 000F FFF1", "019003", Exchange::Status::ExceptionReply);
    // Station 0 is answered under the module's own address.
    row("000300010001", "070302 0007", Exchange::Status::Reply);
}

void TestCtlEngine::replyEndsAtItsLength()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(int, status);
    Rig rig;
    rig.exchange->start(request);
    QCOMPARE(rig.sio.writes, QList<QByteArray>{ request });
    // All but the last byte: the reply is not over, however long the line is quiet before that.
    QVERIFY(!rig.arriveAndPoll(30, reply.chopped(1)));
    QVERIFY(rig.arriveAndPoll(31, reply.right(1)));
    QCOMPARE(int(rig.exchange->status()), status);
    QCOMPARE(rig.exchange->reply(), reply);
    if (status == int(Exchange::Status::ExceptionReply))
        QCOMPARE(rig.exchange->exceptionCode(), int(quint8(reply.at(2))));
}

// A reply of another length than asked for ends with 3.5 characters of silence (fixed 1.75 ms
// above 19200 bit/s), read here in whole ticks.
void TestCtlEngine::shortReplyEndsAfterSilence_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("silenceMs");
    QTest::newRow("9600: 3.65 ms") << 9600 << 4;
    QTest::newRow("1200: 29.2 ms") << 1200 << 30;
    QTest::newRow("115200: fixed 1.75 ms") << 115200 << 2;
}

void TestCtlEngine::shortReplyEndsAfterSilence()
{
    QFETCH(int, baud);
    QFETCH(int, silenceMs);
    Rig rig(line(baud));
    rig.exchange->start(frame("010300280002"));
    const QByteArray reply = frame("010302 00EB"); // one register where two were asked
    // After the request, the module's silence and the reply itself, even at 1200 bit/s.
    QVERIFY(!rig.arriveAndPoll(200, reply));
    QVERIFY(!rig.pollAt(200 + silenceMs - 1));
    QVERIFY(rig.pollAt(200 + silenceMs));
    QCOMPARE(rig.exchange->status(), Exchange::Status::Reply);
    QCOMPARE(rig.exchange->reply(), reply);
}

// 500 ms from the end of the request and the reply's own time on the wire (8 + 9 characters at
// 9600 bit/s: 17.7 ms), then one more time-out for an answer the module may still send, then one
// more attempt, then no answer.
void TestCtlEngine::timeoutRetriesThenGivesUp()
{
    Rig rig;
    const QByteArray request = frame("010300280002");
    rig.exchange->start(request);
    QVERIFY(!rig.pollAt(517));
    QCOMPARE(rig.sio.writes.size(), 1);
    QVERIFY(!rig.pollAt(518));
    QCOMPARE(rig.exchange->nextPollMs(), 1000 + 518 + 500);
    QVERIFY(!rig.pollAt(1017));
    QCOMPARE(rig.sio.writes.size(), 1);
    QVERIFY(!rig.pollAt(1018));
    QCOMPARE(rig.sio.writes, (QList<QByteArray>{ request, request }));
    QCOMPARE(rig.exchange->nextPollMs(), 1000 + 1018 + 518);
    QVERIFY(!rig.pollAt(1018 + 517));
    QVERIFY(rig.pollAt(1018 + 518));
    QCOMPARE(rig.exchange->status(), Exchange::Status::NoAnswer);
    QCOMPARE(rig.exchange->attempts(), 2);
    QCOMPARE(rig.sio.writes.size(), 2);
    // The next request waits as long again.
    QCOMPARE(rig.exchange->quietUntilMs(), 1000 + 1018 + 518 + 500);

    Rig once(line(9600), 0);
    once.exchange->start(request);
    QVERIFY(once.pollAt(518));
    QCOMPARE(once.exchange->status(), Exchange::Status::NoAnswer);
    QCOMPARE(once.sio.writes.size(), 1);
}

void TestCtlEngine::retryGetsTheReply()
{
    Rig rig;
    rig.exchange->start(frame("010300280002"));
    QVERIFY(!rig.pollAt(518));
    QVERIFY(!rig.pollAt(1018));
    QVERIFY(rig.arriveAndPoll(1060, frame("010304 00EB 00D2")));
    QCOMPARE(rig.exchange->status(), Exchange::Status::Reply);
    QCOMPARE(rig.exchange->attempts(), 2);
}

// Bytes that were waiting before the request (a late reply to an earlier one) are not its reply.
void TestCtlEngine::staleBytesAreSetAsideBeforeWriting()
{
    Rig rig;
    rig.sio.queueRead(Port, frame("010304 0001 0002"));
    rig.exchange->start(frame("010300280002"));
    QVERIFY(!rig.pollAt(10));
    QVERIFY(rig.arriveAndPoll(25, frame("010304 00EB 00D2")));
    QCOMPARE(rig.exchange->reply(), frame("010304 00EB 00D2"));
}

// A copy of the request complete before the module could have answered (request, 3.5
// characters, reply: 20.3 ms at 9600 bit/s) is the adapter's echo. A write is answered with a copy
// of itself: the copy in time is the answer.
void TestCtlEngine::echo_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QList<QByteArray>>("chunks"); // one per poll, 2 ms apart from tick 0
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("doneAtPoll");
    const QByteArray read = frame("010300280002");
    const QByteArray readReply = frame("010304 00EB 00D2");
    const QByteArray write = frame("010600030005");
    const QByteArray refusal = frame("018603");
    const QByteArray none;
    QTest::newRow("read: echo and reply together at 22 ms")
        << read << QList<QByteArray>{ {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, read + readReply }
        << readReply << 11;
    QTest::newRow("read: echo at 10 ms, then reply at 22 ms")
        << read << QList<QByteArray>{ {}, {}, {}, {}, {}, read, {}, {}, {}, {}, {}, readReply }
        << readReply << 11;
    QTest::newRow("write: echo and reply together at 22 ms")
        << write << QList<QByteArray>{ {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, write + write }
        << write << 11;
    QTest::newRow("write: early echo, then the refusal")
        << write << QList<QByteArray>{ write, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, refusal }
        << refusal << 11;
    QTest::newRow("write: early echo, then the reply after 20 ms")
        << write << QList<QByteArray>{ write, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, write }
        << write << 11;
    QTest::newRow("write: a copy after 20 ms is the reply")
        << write << QList<QByteArray>{ {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, write } << write
        << 11;
}

void TestCtlEngine::echo()
{
    QFETCH(QByteArray, request);
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QByteArray, reply);
    QFETCH(int, doneAtPoll);
    Rig rig;
    rig.exchange->start(request);
    for (int i = 0; i < chunks.size(); ++i) {
        const bool done = rig.arriveAndPoll(2 * i, chunks.at(i));
        QCOMPARE(done, i == doneAtPoll);
        if (done)
            break;
    }
    QCOMPARE(rig.exchange->reply(), reply);
    QCOMPARE(rig.sio.writes.size(), 1);
}

namespace {
// Bytes that reach the port at a tick, in ms from the first request's write.
struct Arrival
{
    int ms;
    QByteArray bytes;
};

// What the engine made of an exchange, in the words of the table below.
QString outcomeOf(const Exchange &x, const QByteArray &request, const QByteArray &answer)
{
    switch (x.status()) {
    case Exchange::Status::Reply:
        if (x.reply() != answer)
            return QStringLiteral("took ") + ModFrame::GetHEXString(x.reply());
        switch (ReplyScanner::Misfit(request, x.reply())) {
        case ReplyScanner::Rejection::WrongLength:
            return QStringLiteral("wrong length");
        case ReplyScanner::Rejection::WrongByteCount:
            return QStringLiteral("wrong byte count");
        default:
            return QStringLiteral("done");
        }
    case Exchange::Status::ExceptionReply:
        return QStringLiteral("exception");
    case Exchange::Status::NoAnswer:
        return QStringLiteral("no answer");
    case Exchange::Status::BadReply:
        return QStringLiteral("bad reply");
    case Exchange::Status::NotTheReply:
        switch (x.rejection()) {
        case ReplyScanner::Rejection::OtherStation:
            return QStringLiteral("other station");
        case ReplyScanner::Rejection::OtherFunction:
            return QStringLiteral("other function");
        case ReplyScanner::Rejection::TooEarly:
            return QStringLiteral("too early");
        default:
            return QStringLiteral("not the reply");
        }
    default:
        return QStringLiteral("pending");
    }
}
} // namespace

Q_DECLARE_METATYPE(QList<Arrival>)

// Bytes on the line at their times, one exchange polled every millisecond (9600 8N1, no retry):
// a request takes 8.3 ms on the wire, so no answer of 8 bytes can be complete before 20.3 ms and
// none of 9 bytes before 21.4 ms. With a next request, the first exchange times out (518 ms) and
// the next one starts at once: the outcome is the next one's.
void TestCtlEngine::answerJudgedByTimeOnTheLine_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("nextRequest");
    QTest::addColumn<QList<Arrival>>("line");
    QTest::addColumn<QByteArray>("answer"); // the module's answer to the request that counts
    QTest::addColumn<QString>("outcome");
    const QByteArray read = frame("010300280002");
    const QByteArray readReply = frame("010304 00EB 00D2");
    const QByteArray offsets = frame("010301F40002");
    const QByteArray offsetsReply = frame("010304 FFF1 000C");
    const QByteArray write = frame("010600030005");
    const QByteArray noise = raw("A5");
    const auto row = [&](const char *name, const QByteArray &request, QList<Arrival> arrivals,
                         const QByteArray &answer, const char *outcome,
                         const QByteArray &next = QByteArray()) {
        QTest::newRow(name) << request << next << arrivals << answer
                            << QString::fromLatin1(outcome);
    };
    row("read: reply at 22 ms", read, { { 22, readReply } }, readReply, "done");
    row("write: echo only, at once (no module)", write, { { 9, write } }, write, "no answer");
    row("write: echo only, 5 ms late (no module)", write, { { 14, write } }, write, "no answer");
    row("write: echo, then the module's copy at 21 ms", write, { { 9, write }, { 21, write } },
        write, "done");
    row("write: echo and the module's copy read together at 22 ms", write,
        { { 22, write + write } }, write, "done");
    row("read: echo, then reply at 22 ms", read, { { 9, read }, { 22, readReply } }, readReply,
        "done");
    row("read: noise, echo, reply 20 ms later", read, { { 10, noise + read }, { 30, readReply } },
        readReply, "done");
    row("write: noise and echo, no module", write, { { 10, noise + write } }, write, "bad reply");
    row("read: a reply complete at 12 ms began before the module could answer", read,
        { { 12, readReply } }, readReply, "too early");
    row("read: reply from another station", read, { { 22, frame("020304 00EB 00D2") } }, readReply,
        "other station");
    row("read: reply with another function", read, { { 22, frame("010404 00EB 00D2") } }, readReply,
        "other function");
    row("read: reply of 7 bytes", read, { { 22, frame("010302 00EB") } }, frame("010302 00EB"),
        "wrong length");
    row("read: byte count 6 in a reply of 9 bytes", read, { { 22, frame("010306 00EB 00D2") } },
        frame("010306 00EB 00D2"), "wrong byte count");
    row("late reply to a timed-out read at 620 ms, then the next read", read,
        { { 620, readReply } }, offsetsReply, "no answer", offsets);
    row("late reply to a timed-out read at 620 ms, then the next read's own reply at 1045 ms", read,
        { { 620, readReply }, { 1045, offsetsReply } }, offsetsReply, "done", offsets);
}

void TestCtlEngine::answerJudgedByTimeOnTheLine()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, nextRequest);
    QFETCH(QList<Arrival>, line);
    QFETCH(QByteArray, answer);
    QFETCH(QString, outcome);
    Rig rig(::line(9600), 0);
    rig.exchange->start(request);
    std::unique_ptr<Exchange> next;
    Exchange *x = rig.exchange.get();
    for (int ms = 0; ms <= 3000 && !x->finished(); ++ms) {
        for (const Arrival &a : std::as_const(line)) {
            if (a.ms == ms)
                rig.sio.queueRead(Port, a.bytes);
        }
        rig.pollAt(ms);
        if (x->finished() && !nextRequest.isEmpty() && !next) {
            next = std::make_unique<Exchange>(rig.sio, rig.clock, Port, ::line(9600),
                                              ExchangeTiming{ std::chrono::milliseconds(500), 0 });
            next->start(nextRequest, rig.exchange->quietUntilMs());
            x = next.get();
        }
        if (next)
            next->poll();
    }
    QCOMPARE(outcomeOf(*x, nextRequest.isEmpty() ? request : nextRequest, answer), outcome);
}

// After the reply the engine listens to the end of the reply's window (518 ms after the write of a
// read at 9600 bit/s, 517 for a write: request, reply and the 500 ms time-out): another answer from
// the station asked is a second module at the same address, and the outcome names it instead of a
// value.
void TestCtlEngine::secondAnswerInTheWindowIsSeveralModules_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QList<Arrival>>("line");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("endMs"); // the tick, from the write, at which the exchange is over
    const QByteArray read = frame("010300280002");
    const QByteArray first = frame("010304 00EB 00D2");
    const QByteArray second = frame("010304 014F 0136");
    const QByteArray write = frame("010601F4000A");
    const QByteArray toZero = frame("000601F4000A");
    const QByteArray readZero = frame("000300280002");
    const auto row = [](const char *name, const QByteArray &request, QList<Arrival> arrivals,
                        const char *outcome, int endMs) {
        QTest::newRow(name) << request << arrivals << QString::fromLatin1(outcome) << endMs;
    };
    row("alone: the reply at the window's end", read, { { 22, first } }, "done", 518);
    row("two answers read together", read, { { 32, first + second } }, "several", 32);
    row("10 ms apart", read, { { 22, first }, { 32, second } }, "several", 32);
    row("25 ms apart", read, { { 22, first }, { 47, second } }, "several", 47);
    row("40 ms apart", read, { { 22, first }, { 62, second } }, "several", 62);
    row("80 ms apart", read, { { 22, first }, { 102, second } }, "several", 102);
    row("the same answer twice", read, { { 22, first }, { 47, first } }, "several", 47);
    row("the second just before the window ends", read, { { 22, first }, { 517, second } },
        "several", 517);
    row("after the window: not this request's", read, { { 22, first }, { 530, second } }, "done",
        518);
    row("another station's frame after the reply", read,
        { { 22, first }, { 47, frame("020304 014F 0136") } }, "done", 518);
    row("noise after the reply", read, { { 22, first }, { 47, raw("A55A00") } }, "done", 518);
    row("a refusal, then a module that takes it", write, { { 22, frame("018603") }, { 47, write } },
        "several", 47);
    // A copy read by 32 ms may be the adapter's echo held up (request, then twice the 12 ms an
    // answer takes at the least), its answer following: one copy more is a second module.
    row("a write answered by two copies, the first after 32 ms", write,
        { { 40, write }, { 65, write } }, "several", 65);
    row("a write: a copy by 32 ms, then another: echo and answer", write,
        { { 22, write }, { 47, write } }, "done", 517);
    row("a write: echo and answer held up and read together", write, { { 30, write + write } },
        "done", 517);
    row("a write: three copies", write, { { 22, write }, { 47, write }, { 72, write } }, "several",
        72);
    row("a write behind an echo, then two copies", write,
        { { 9, write }, { 22, write }, { 47, write } }, "several", 47);
    row("station 0: a write taken by two modules at 1 and 5", toZero,
        { { 22, frame("010601F4000A") }, { 47, frame("050601F4000A") } }, "several", 47);
    row("station 0: a read answered by two", readZero,
        { { 22, first }, { 32, frame("050304 014F 0136") } }, "several", 32);
    row("station 0: one module", toZero, { { 22, frame("010601F4000A") } }, "done", 517);
}

void TestCtlEngine::secondAnswerInTheWindowIsSeveralModules()
{
    QFETCH(QByteArray, request);
    QFETCH(QList<Arrival>, line);
    QFETCH(QString, outcome);
    QFETCH(int, endMs);
    Rig rig(::line(9600), 0);
    rig.exchange->start(request);
    int ms = 0;
    for (; ms <= 1000 && !rig.exchange->finished(); ++ms) {
        for (const Arrival &a : std::as_const(line)) {
            if (a.ms == ms)
                rig.sio.queueRead(Port, a.bytes);
        }
        rig.clock.set(1000 + ms);
        rig.exchange->poll();
    }
    QCOMPARE(ms - 1, endMs);
    QCOMPARE(rig.sio.writes.size(), 1);
    const Exchange::Status st = rig.exchange->status();
    const QString got = st == Exchange::Status::SeveralModules ? QStringLiteral("several")
        : st == Exchange::Status::Reply || st == Exchange::Status::ExceptionReply
        ? QStringLiteral("done")
        : QStringLiteral("status %1").arg(int(st));
    QCOMPARE(got, outcome);
    // The answer is known when it came (after an echo, also one held up), whatever follows.
    const bool heldEcho
        = request == line.constFirst().bytes && line.constFirst().ms <= 32 && line.size() > 1;
    const Arrival &answer = line.at(line.constFirst().ms < 20 || heldEcho ? 1 : 0);
    QCOMPARE(rig.exchange->replyAtMs(), 1000 + answer.ms);
    if (st == Exchange::Status::SeveralModules)
        QCOMPARE(rig.exchange->secondReply(),
                 line.constLast().bytes.right(rig.exchange->secondReply().size()));
}

// A lone copy of a write that comes as fast as an echo would is the adapter's echo, not the
// module's answer: without a second copy the write is not done, however long the line stays quiet.
void TestCtlEngine::earlyLoneCopyOfWriteIsAnEchoNotTheReply()
{
    Rig rig(line(9600), 0);
    const QByteArray write = frame("010600030005");
    rig.exchange->start(write);
    QVERIFY(!rig.arriveAndPoll(2, write));
    QVERIFY(!rig.pollAt(200));
    QVERIFY(rig.pollAt(517)); // 8 + 8 characters: 16.7 ms, then 500 ms
    QCOMPARE(rig.exchange->status(), Exchange::Status::NoAnswer);
    QVERIFY(rig.exchange->echoSeen());
    QCOMPARE(rig.sio.writes.size(), 1);
}

// A pause in the middle of a reply is not its end when what came so far is no frame.
void TestCtlEngine::splitReplyIsJoined()
{
    Rig rig;
    rig.exchange->start(frame("010300280002"));
    const QByteArray reply = frame("010304 00EB 00D2");
    QVERIFY(!rig.arriveAndPoll(25, reply.left(4)));
    QVERIFY(!rig.pollAt(100));
    QVERIFY(rig.arriveAndPoll(275, reply.mid(4)));
    QCOMPARE(rig.exchange->status(), Exchange::Status::Reply);
    QCOMPARE(rig.exchange->reply(), reply);
}

void TestCtlEngine::noiseBeforeReplyIsSkipped()
{
    Rig rig;
    rig.exchange->start(frame("010300280002"));
    const QByteArray reply = frame("010304 00EB 00D2");
    QVERIFY(rig.arriveAndPoll(25, raw("0103FF00A1") + reply));
    QCOMPARE(rig.exchange->reply(), reply);
}

// A reply with a wrong CRC, in both attempts: something answered, but nothing to decode.
void TestCtlEngine::garbageOnlyIsBadReply()
{
    Rig rig;
    rig.exchange->start(frame("010300280002"));
    QByteArray bad = frame("010304 00EB 00D2");
    bad[bad.size() - 1] = char(~bad.at(bad.size() - 1));
    QVERIFY(!rig.arriveAndPoll(25, bad));
    QVERIFY(!rig.pollAt(518));
    QVERIFY(!rig.pollAt(1018));
    QVERIFY(!rig.arriveAndPoll(1045, bad));
    QVERIFY(rig.pollAt(1018 + 518));
    QCOMPARE(rig.exchange->status(), Exchange::Status::BadReply);
    QCOMPARE(rig.exchange->attempts(), 2);
}

void TestCtlEngine::lostPortEndsAtOnce()
{
    Rig rig;
    rig.exchange->start(frame("010300280002"));
    rig.sio.lostPorts.insert(Port);
    QVERIFY(rig.pollAt(5));
    QCOMPARE(rig.exchange->status(), Exchange::Status::PortLost);
}

namespace {
QList<CtlLine> searchLines()
{
    QList<CtlLine> lines;
    for (const int parity : { 0, 2, 1 }) {
        for (const int rate : { 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200 })
            lines << line(rate, parity);
    }
    return lines;
}

// Runs the searches to their end in fake time, moving the clock to each next due moment.
qint64 runSearch(QList<PortSearch *> searches, FakeTickCounter &clock, QList<FakeLine *> lines)
{
    const qint64 start = clock.GetTickCount();
    for (PortSearch *s : searches)
        s->start();
    for (FakeLine *l : lines)
        l->pump();
    for (;;) {
        bool all = true;
        qint64 next = std::numeric_limits<qint64>::max();
        for (PortSearch *s : searches) {
            if (!s->finished()) {
                all = false;
                next = std::min(next, s->nextPollMs());
            }
        }
        if (all)
            break;
        for (FakeLine *l : lines) {
            if (l->nextDueMs() >= 0)
                next = std::min(next, l->nextDueMs());
        }
        clock.set(std::max(next, clock.GetTickCount()));
        for (FakeLine *l : lines)
            l->pump();
        for (PortSearch *s : searches) {
            s->poll();
        }
        for (FakeLine *l : lines)
            l->pump();
    }
    return clock.GetTickCount() - start;
}
} // namespace

// A module that starts its answer 200 ms after the probe's end is found at its own settings,
// whichever they are, and at no other.
void TestCtlEngine::searchFindsSlowModuleAtEachSetting_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parity");
    for (const int parity : { 0, 1, 2 }) {
        for (const int rate : { 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200 })
            QTest::addRow("%d %s", rate,
                          parity == 0       ? "none"
                              : parity == 1 ? "odd"
                                            : "even")
                << rate << parity;
    }
}

void TestCtlEngine::searchFindsSlowModuleAtEachSetting()
{
    QFETCH(int, baud);
    QFETCH(int, parity);
    FakeSio sio;
    sio.openablePorts.insert(Port);
    FakeTickCounter clock(5000);
    FakeLine module(sio, clock, Port, [&](const QByteArray &request, const CtlLine &heard) {
        if (heard.baud != baud || heard.parity != parity || request != PortSearch::Probe())
            return QByteArray();
        return frame("070302 0007");
    });
    module.turnaroundUs = 200000;
    PortSearch search(sio, clock, Port, searchLines(), std::chrono::milliseconds(200));
    runSearch({ &search }, clock, { &module });
    QVERIFY(search.find().has_value());
    QCOMPARE(search.find()->line.baud, baud);
    QCOMPARE(search.find()->line.parity, parity);
    QCOMPARE(search.find()->address, 7);
    QVERIFY(search.garbled().isEmpty());
    QVERIFY(!sio.openPorts.contains(Port));
}

// A hit counts only when a second probe at the same settings is answered by the same station.
// The fake line delivers an answer whatever the port's settings are by then, as a pty does: an
// answer later than the allowance lands in the next rate's attempt and must not name that rate.
void TestCtlEngine::searchConfirmsAHitBeforeNamingIt_data()
{
    QTest::addColumn<int>("baud"); // the module's
    QTest::addColumn<int>("turnaroundMs"); // the module's
    QTest::addColumn<int>("allowanceMs"); // the search's
    QTest::addColumn<int>("answers"); // how many probes it answers; -1: all
    QTest::addColumn<int>("foundAt"); // 0: none
    QTest::newRow("19200, 200 ms, allowance 250: found") << 19200 << 200 << 250 << -1 << 19200;
    QTest::newRow("19200, 200 ms, allowance 100: its late answer is not 38400's")
        << 19200 << 200 << 100 << -1 << 0;
    QTest::newRow("9600, answers one probe only: a stray frame, not a module")
        << 9600 << 0 << 250 << 1 << 0;
}

void TestCtlEngine::searchConfirmsAHitBeforeNamingIt()
{
    QFETCH(int, baud);
    QFETCH(int, turnaroundMs);
    QFETCH(int, allowanceMs);
    QFETCH(int, answers);
    QFETCH(int, foundAt);
    FakeSio sio;
    sio.openablePorts.insert(Port);
    FakeTickCounter clock(5000);
    int left = answers;
    FakeLine module(sio, clock, Port, [&](const QByteArray &request, const CtlLine &heard) {
        if (heard.baud != baud || heard.parity != 0 || request != PortSearch::Probe() || left == 0)
            return QByteArray();
        --left;
        return frame("070302 0007");
    });
    module.turnaroundUs = turnaroundMs * 1000 + 3646;
    QList<CtlLine> lines;
    for (const int rate : { 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200 })
        lines << line(rate);
    PortSearch search(sio, clock, Port, lines, std::chrono::milliseconds(allowanceMs));
    runSearch({ &search }, clock, { &module });
    QCOMPARE(search.find().has_value() ? search.find()->line.baud : 0, foundAt);
}

// Sixteen ports that open and stay silent, ten rates, three parities: each port waits out its
// own 30 attempts side by side with the others.
void TestCtlEngine::searchOfSilentPortsStaysUnderTenSeconds()
{
    FakeSio sio;
    FakeTickCounter clock(0);
    std::vector<std::unique_ptr<PortSearch>> owned;
    QList<PortSearch *> searches;
    for (int p = 1; p <= 16; ++p) {
        sio.openablePorts.insert(p);
        owned.push_back(std::make_unique<PortSearch>(sio, clock, p, searchLines(),
                                                     std::chrono::milliseconds(200)));
        searches << owned.back().get();
    }
    const qint64 took = runSearch(searches, clock, {});
    qInfo("16 silent ports, 30 settings each: %lld ms of line time", took);
    QVERIFY2(took < 10000, qPrintable(QString::number(took)));
    for (PortSearch *s : searches) {
        QCOMPARE(s->attempts(), 30);
        QVERIFY(!s->find());
    }
    QCOMPARE(sio.writes.size(), 16 * 30);
    QVERIFY(sio.openPorts.isEmpty());
}

void TestCtlEngine::searchReportsGarbledAndRefusedSettings()
{
    FakeSio sio;
    sio.openablePorts.insert(Port);
    FakeTickCounter clock(0);
    // Something that answers noise at 9600 only.
    FakeLine noisy(sio, clock, Port, [](const QByteArray &, const CtlLine &heard) {
        return heard.baud == 9600 ? raw("FF00FF") : QByteArray();
    });
    PortSearch search(sio, clock, Port, { line(4800), line(9600), line(19200) },
                      std::chrono::milliseconds(200));
    runSearch({ &search }, clock, { &noisy });
    QVERIFY(!search.find());
    QCOMPARE(search.garbled().size(), 1);
    QCOMPARE(search.garbled().first().line.baud, 9600);

    FakeSio refusing;
    refusing.openablePorts.insert(Port);
    refusing.ioctlResult = -4;
    PortSearch refused(refusing, clock, Port, { line(4800), line(9600) },
                       std::chrono::milliseconds(200));
    QVERIFY(refused.start());
    QVERIFY(refused.finished());
    QCOMPARE(refused.refused().size(), 2);
    QCOMPARE(refused.attempts(), 0);

    PortSearch absent(sio, clock, 9, { line(9600) }, std::chrono::milliseconds(200));
    QVERIFY(!absent.start());
    QVERIFY(absent.finished());
}

// An adapter pulled during the search: the port's search ends there and says so, no setting
// after it is tried and nothing is named garbled or refused for it.
void TestCtlEngine::searchSaysWhenThePortIsLost()
{
    FakeSio sio;
    sio.openablePorts.insert(Port);
    FakeTickCounter clock(0);
    PortSearch search(sio, clock, Port, { line(4800), line(9600), line(19200) },
                      std::chrono::milliseconds(200));
    QVERIFY(search.start());
    QCOMPARE(sio.callsOf(QStringLiteral("sio_write")).size(), 1);
    sio.lostPorts.insert(Port);
    clock.set(search.nextPollMs());
    QVERIFY(search.poll());
    QVERIFY(search.finished());
    QVERIFY(search.lost());
    QVERIFY(!search.find());
    QVERIFY(search.garbled().isEmpty());
    QVERIFY(search.refused().isEmpty());
    QCOMPARE(sio.callsOf(QStringLiteral("sio_write")).size(), 1);
    QVERIFY(sio.openPorts.isEmpty());
}

QTEST_GUILESS_MAIN(TestCtlEngine)
#include "tst_ctlengine.moc"
