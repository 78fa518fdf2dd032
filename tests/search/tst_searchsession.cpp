// The window's search session as the searcher's owner: the turnaround allowance it reads from the
// settings for every search, and the link's clock it gives each searcher.
#include "SearchTimeline.h"
#include "UiTestSupport.h"

#include "SearchSession.h"
#include "cAutoComm.h"

#include <QtTest>

namespace {
const QByteArray Probe = QByteArray::fromHex("0003000000058418");

// A session on a link over the fake serial library, its timers moved by hand.
struct Rig
{
    Rig()
    {
        link.InitObject(&poll);
        session.Bind(&link);
    }
    // One tick of the lent reply timer: the searcher's next step.
    void tick() { QMetaObject::invokeMethod(&timer1, "timeout", Qt::DirectConnection); }

    ScratchSettings settings;
    FakeSio sio;
    FakeTickCounter clock;
    QTimer poll;
    QTimer timer1;
    cComm link{ sio, clock };
    SearchSession session{ timer1, [] {}, settings.store(), clock, sio };
};
} // namespace

class tst_SearchSession : public QObject
{
    Q_OBJECT
private slots:
    void turnaroundFromTheSettings_data();
    void turnaroundFromTheSettings();
    void attemptsAreBoundedOnTheLinksClock();
    void probeAsksStationZeroForFiveRegisters();
};

void tst_SearchSession::turnaroundFromTheSettings_data()
{
    QTest::addColumn<QString>("value"); // null: no such key
    QTest::addColumn<int>("allowance");
    QTest::newRow("absent") << QString() << 250;
    QTest::newRow("400") << "400" << 400;
    QTest::newRow("none") << "0" << 0;
    QTest::newRow("the most") << "10000" << 10000;
    QTest::newRow("spaces around") << " 120 " << 120;
    QTest::newRow("empty") << "" << 250;
    QTest::newRow("negative") << "-5" << 250;
    QTest::newRow("beyond the most") << "10001" << 250;
    QTest::newRow("not whole") << "250.5" << 250;
    QTest::newRow("not a number") << "slow" << 250;
}

void tst_SearchSession::turnaroundFromTheSettings()
{
    QFETCH(QString, value);
    QFETCH(int, allowance);
    Rig rig;
    if (!value.isNull())
        rig.settings.set(QStringLiteral("Search/Turnaround"), value);
    SearchSession &session = rig.session;
    QCOMPARE(session.Turnaround().count(), allowance);
    session.Start();
    QVERIFY(session.Running());
    QCOMPARE(session.oAC()->Turnaround().count(), allowance);

    // Read again for every search: an edited file counts from the next one.
    for (int step = 0; step < 100 && session.Running(); ++step)
        rig.tick(); // no port opens
    QVERIFY(!session.Running());
    rig.settings.set(QStringLiteral("Search/Turnaround"), QStringLiteral("77"));
    session.Start();
    QCOMPARE(session.oAC()->Turnaround().count(), 77);
}

void tst_SearchSession::attemptsAreBoundedOnTheLinksClock()
{
    // Port 1 never falls silent, in fake time: the attempt can only be bounded on the fake clock.
    Rig rig;
    rig.sio.openablePorts = { 1 };
    FakeLine line(rig.sio, rig.clock);
    FakeTimeline timeline(rig.clock);
    timeline.watch(&rig.poll, [&] { line.deliver(); });
    timeline.watch(&rig.timer1);
    QByteArray noise;
    for (int i = 0; i < 12000; ++i)
        noise.append(char(i * 37 + (i >> 3)));
    line.send(1, noise, 0, 9600);

    qint64 startedAt = -1;
    qint64 endedAt = -1;
    connect(&rig.session, &SearchSession::StartDetect, this, [&](int, int rate) {
        if (rate == 300)
            startedAt = rig.clock.GetTickCount();
    });
    connect(&rig.session, &SearchSession::EndDetect, this, [&](int, int rate, bool) {
        if (rate == 300)
            endedAt = rig.clock.GetTickCount();
    });
    rig.session.Start();
    timeline.runUntil([&] { return endedAt >= 0; }, 60000);
    QVERIFY(startedAt >= 0);
    QVERIFY(endedAt > startedAt);
    QVERIFY(endedAt - startedAt
            <= (cAutoComm::ReplyWait(Probe, 300) + cAutoComm::AnswerBound(300)).count());
}

void tst_SearchSession::probeAsksStationZeroForFiveRegisters()
{
    // Any module answers it, whatever its own address: the probe the session lends each searcher.
    Rig rig;
    rig.sio.openablePorts = { 1 };
    rig.session.Start();
    rig.tick();
    QCOMPARE(rig.sio.writes, QList<QByteArray>{ Probe });
}

QTEST_MAIN(tst_SearchSession)
#include "tst_searchsession.moc"
