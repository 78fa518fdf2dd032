// Cost of one traffic-monitor entry on an empty monitor and on one that already holds hundreds of
// thousands of lines. The two figures should be of the same order: an entry never copies or lays
// out the text before it.

#include "FakeSio.h"
#include "FakeTickCounter.h"

#include "MonitorEdit.h"
#include "frmMain.h"

#include <QTest>
#include <QTextDocument>

#include <memory>

class bench_Monitor : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void appendEntry_data();
    void appendEntry();

private:
    FakeSio m_sio;
    FakeTickCounter m_clock;
    // One window for all runs: the benchmark calls the test function several times, and the
    // long monitor is filled only once.
    std::unique_ptr<frmMain> m_window;
};

void bench_Monitor::initTestCase()
{
    m_sio.openablePorts = { 1 };
    m_window = std::make_unique<frmMain>(MainWindowDeps{ m_sio, m_clock, {} });
    m_window->Form_Load();
    m_window->show();
}

void bench_Monitor::appendEntry_data()
{
    QTest::addColumn<int>("linesBefore");
    QTest::newRow("empty monitor") << 0;
    QTest::newRow("300000 lines") << 300000;
}

void bench_Monitor::appendEntry()
{
    QFETCH(int, linesBefore);
    const QString entry = QStringLiteral("发送: \r\n01 03 00 28 00 01 04 02");
    const QTextDocument *text = m_window->findChild<MonitorEdit *>()->document();
    if (linesBefore == 0)
        m_window->Command23_Click();
    while (text->blockCount() < linesBefore)
        m_window->AppendMonitor(entry);
    QCoreApplication::processEvents();

    QBENCHMARK
    {
        m_window->AppendMonitor(entry);
    }
}

QTEST_MAIN(bench_Monitor)
#include "bench_monitor.moc"
