// SIGTERM, SIGINT and SIGHUP end kx20tool as its closed window does: the event loop quits, the
// program's windows go, and with them the open port and its lock file. Run in this process as
// main() runs it: the program, the real serial library on the virtual module's pty, exec().

#include "SimProcess.h"
#include "SoakSupport.h"
#include "UiTestSupport.h"

#include "Module1.h"
#include "QtSio.h"
#include "QuitOnSignal.h"
#include "TickCounter.h"
#include "cComm.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <csignal>

namespace {

// QSerialPort's lock file of the port, in the first of its folders that holds one: named after
// the path it was given, '/' made '_'.
QString lockFileOf(const QString &path)
{
    QString name = path;
    if (name.startsWith(QLatin1String("/dev/")))
        name.remove(0, 5);
    name = QStringLiteral("LCK..") + name.replace(QLatin1Char('/'), QLatin1Char('_'));
    for (const char *dir : { "/var/lock", "/run/lock", "/etc/locks", "/var/spool/locks",
                             "/var/spool/uucp", "/tmp", "/var/tmp" }) {
        const QString file = QDir(QString::fromLatin1(dir)).filePath(name);
        if (QFileInfo::exists(file))
            return file;
    }
    return QString();
}

} // namespace

class tst_QuitOnSignal : public QObject
{
    Q_OBJECT
private slots:
    void signalClosesThePortAndEnds_data();
    void signalClosesThePortAndEnds();
};

void tst_QuitOnSignal::signalClosesThePortAndEnds_data()
{
    QTest::addColumn<int>("sig");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void tst_QuitOnSignal::signalClosesThePortAndEnds()
{
    QFETCH(int, sig);
    SimProcess sim({});
    QVERIFY(sim.waitReady());
    ScratchSettings settings;
    Soak::mapOnlyCom1(settings, sim.link());
    BoxRecorder boxes;
    QtSio sio(PortMap::fromSettings(*settings.store().open()));
    const MainWindowDeps deps = testDeps(sio, MonotonicTickCounter::instance(), settings, boxes,
                                         [&sio](int port) { return sio.portMap().path(port); });

    QString lock;
    int rc = -1;
    {
        Module1::Program program(deps);
        program.ShowMainWindow();
        frmMain *window = program.MainWindow();
        QVERIFY(window);
        auto *rates = control<QComboBox>(window, QStringLiteral("Combt"));
        rates->setCurrentIndex(rates->findText(QStringLiteral("9600")));
        control<QPushButton>(window, QStringLiteral("cmdOpenPort"))->click();
        QVERIFY2(window->oComm() && window->oComm()->PortOpen(), qPrintable(sio.lastError(1)));
        lock = lockFileOf(sim.link());
        QVERIFY2(!lock.isEmpty(), "the open port has no lock file to look after");

        QuitOnSignal::Install();
        // The signal comes while the event loop runs, as it would from outside. Should it not
        // end the loop, the guard does, with another code.
        QTimer signal;
        signal.setSingleShot(true);
        connect(&signal, &QTimer::timeout, [sig] { ::raise(sig); });
        signal.start(0);
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(2); });
        guard.start(10000);
        rc = QApplication::exec();
        // The program goes here, as in main(), and with it the window and its open port.
    }
    QCOMPARE(rc, 0);
    QVERIFY2(!QFileInfo::exists(lock), qPrintable(lock));
}

QTEST_MAIN(tst_QuitOnSignal)
#include "tst_quitonsignal.moc"
