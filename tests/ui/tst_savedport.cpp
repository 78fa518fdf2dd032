// The port chosen at "打开" comes back at the next start as that port, by the name saved beside its
// position, whatever ports came or went in between; a file from before names were saved comes
// back by position. The port list holds the same ports at load and after the refresh that the
// window's activation makes. Each start is a new window on the same settings file and the same
// recording serial library, which lists its devices without opening them.
#include "FakeSio.h"
#include "FakeTickCounter.h"
#include "UiTestSupport.h"

#include "Kx20Messages.h"
#include "PortName.h"
#include "cComm.h"
#include "frmMain.h"

#include <QComboBox>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {

const QString KeyComPort = QStringLiteral("Config/ComPort");
const QString KeyComPortName = QStringLiteral("Config/ComPortName");

QStringList names(const QList<int> &ports)
{
    QStringList out;
    for (const int port : ports)
        out << QStringLiteral("COM%1").arg(port);
    return out;
}

struct Machine
{
    ScratchSettings settings;
    BoxRecorder boxes;
    FakeSio sio;
    FakeTickCounter clock{ 1000 };
    std::unique_ptr<frmMain> window;

    // The system lists these ports now; each opens unless the test makes it fail.
    void setPorts(const QList<int> &ports)
    {
        sio.presentPorts = QSet<int>(ports.cbegin(), ports.cend());
        sio.openablePorts = *sio.presentPorts;
    }
    // The program starts: the window loads; it is shown and activated after.
    void load()
    {
        if (window)
            window->close();
        window.reset();
        window = std::make_unique<frmMain>(testDeps(sio, clock, settings, boxes));
        window->Form_Load();
    }
    void activate()
    {
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(window.get(), &activate);
    }
    void start()
    {
        load();
        activate();
    }

    QComboBox *ports() const { return control<QComboBox>(window.get(), "ComboPort"); }
    QPushButton *button(const char *name) const
    {
        return control<QPushButton>(window.get(), QLatin1String(name));
    }
    QStringList entries() const
    {
        QStringList out;
        for (int i = 0; i < ports()->count(); ++i)
            out << ports()->itemText(i);
        return out;
    }
    // The entry chosen; empty when none is.
    QString chosen() const
    {
        return ports()->currentIndex() < 0 ? QString() : ports()->currentText();
    }
    void openAndClose(const QString &entry)
    {
        ports()->setCurrentIndex(ports()->findText(entry));
        button("cmdOpenPort")->click();
        QVERIFY(window->oComm()->PortOpen());
        button("cmdClosePort")->click();
    }
    // "打开" with what is chosen: the port it opened, 0 for none tried.
    int openChosen()
    {
        sio.calls.clear();
        button("cmdOpenPort")->click();
        return window->oComm()->PortOpen() ? window->oComm()->ComNo() : 0;
    }
};

} // namespace

class tst_SavedPort : public QObject
{
    Q_OBJECT
private slots:
    void heldPortAmongFreeOnes();
    void portsChangeBetweenStarts_data();
    void portsChangeBetweenStarts();
    void savedFile_data();
    void savedFile();
    void oldFileGainsTheName();
};

// COM1, COM3 and COM4 free, COM2 listed but refusing every open (a Bluetooth port below the
// adapter): COM3 opened and closed comes back as COM3, not as the entry at its position in the
// list of the ports that opened.
void tst_SavedPort::heldPortAmongFreeOnes()
{
    Machine m;
    m.setPorts({ 1, 2, 3, 4 });
    const SioOpenError refused{ SioOpenFault::Other, QStringLiteral("COM2"),
                                QStringLiteral("The semaphore timeout period has expired."),
                                QString() };
    m.sio.failOpen(2, refused.fault, refused.device, refused.detail);
    const QStringList all = names({ 1, 2, 3, 4 });

    m.load();
    QCOMPARE(m.entries(), all);
    m.activate();
    QCOMPARE(m.entries(), all);
    // The load tried COM2 and said why it does not open, once.
    QCOMPARE(m.window->MonitorText().count(Kx20Messages::OpenFaultLine(2, refused)), 1);

    m.openAndClose(QStringLiteral("COM3"));
    QCOMPARE(m.settings.value(KeyComPort), QStringLiteral("2"));
    QCOMPARE(m.settings.value(KeyComPortName), QStringLiteral("COM3"));

    m.load();
    QCOMPARE(m.chosen(), QStringLiteral("COM3"));
    m.activate();
    QCOMPARE(m.entries(), all);
    QCOMPARE(m.chosen(), QStringLiteral("COM3"));
    QCOMPARE(m.openChosen(), 3);

    // Picked by hand, COM2 says again why it does not open.
    m.button("cmdClosePort")->click();
    m.ports()->setCurrentIndex(m.ports()->findText(QStringLiteral("COM2")));
    const int before = m.window->MonitorText().size();
    QCOMPARE(m.openChosen(), 0);
    QVERIFY(m.window->MonitorText().mid(before).contains(Kx20Messages::OpenFaultLine(2, refused)));
}

void tst_SavedPort::portsChangeBetweenStarts_data()
{
    QTest::addColumn<QList<int>>("before");
    QTest::addColumn<QString>("opened");
    QTest::addColumn<QList<int>>("after");
    QTest::addColumn<QString>("chosen"); // empty: nothing chosen

    QTest::newRow("same ports") << QList<int>{ 1, 3, 12 } << QStringLiteral("COM12")
                                << QList<int>{ 1, 3, 12 } << QStringLiteral("COM12");
    QTest::newRow("a port before it pulled") << QList<int>{ 1, 3, 4 } << QStringLiteral("COM3")
                                             << QList<int>{ 3, 4 } << QStringLiteral("COM3");
    QTest::newRow("a port before it plugged in") << QList<int>{ 3, 4 } << QStringLiteral("COM4")
                                                 << QList<int>{ 1, 3, 4 } << QStringLiteral("COM4");
    QTest::newRow("gone, a port in its place") << QList<int>{ 1, 3, 4 } << QStringLiteral("COM3")
                                               << QList<int>{ 1, 4 } << QStringLiteral("");
    QTest::newRow("gone, the last one")
        << QList<int>{ 1, 3 } << QStringLiteral("COM3") << QList<int>{ 1 } << QStringLiteral("");
}

void tst_SavedPort::portsChangeBetweenStarts()
{
    QFETCH(QList<int>, before);
    QFETCH(QString, opened);
    QFETCH(QList<int>, after);
    QFETCH(QString, chosen);

    Machine m;
    m.setPorts(before);
    m.start();
    m.openAndClose(opened);

    m.setPorts(after);
    m.start();
    QCOMPARE(m.entries(), names(after));
    QCOMPARE(m.chosen(), chosen);
    // A port that has gone is chosen by nobody: "打开" opens no other one.
    QCOMPARE(m.openChosen(), PortName::NumberOf(chosen).value_or(0));
    if (chosen.isEmpty())
        QVERIFY(m.sio.callsOf(QStringLiteral("sio_open")).isEmpty());
}

void tst_SavedPort::savedFile_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("chosen"); // with COM1, COM3 and COM12 listed; empty: none

    // Written before the name was saved: the position, counted from 0.
    QTest::newRow("position only")
        << QByteArray("[Config]\nComPort=1\nBaudrate=5\n") << QStringLiteral("COM3");
    QTest::newRow("position only, past the end")
        << QByteArray("[Config]\nComPort=3\nBaudrate=5\n") << QStringLiteral("");
    QTest::newRow("nothing saved") << QByteArray() << QStringLiteral("COM1");

    // The name decides; the position is not read.
    QTest::newRow("name and position agree")
        << QByteArray("[Config]\nComPort=2\nComPortName=COM12\n") << QStringLiteral("COM12");
    QTest::newRow("name and another position")
        << QByteArray("[Config]\nComPort=0\nComPortName=COM12\n") << QStringLiteral("COM12");
    QTest::newRow("name without position")
        << QByteArray("[Config]\nComPortName=COM3\n") << QStringLiteral("COM3");
    QTest::newRow("name in small letters")
        << QByteArray("[Config]\nComPortName=com3\n") << QStringLiteral("COM3");
    QTest::newRow("name not listed")
        << QByteArray("[Config]\nComPort=1\nComPortName=COM7\n") << QStringLiteral("");
    QTest::newRow("empty name") << QByteArray("[Config]\nComPort=1\nComPortName=\n")
                                << QStringLiteral("");
    QTest::newRow("a number for a name")
        << QByteArray("[Config]\nComPort=1\nComPortName=3\n") << QStringLiteral("");
    QTest::newRow("COM0") << QByteArray("[Config]\nComPort=0\nComPortName=COM0\n")
                          << QStringLiteral("");
    QTest::newRow("two names") << QByteArray("[Config]\nComPort=1\nComPortName=\"COM3,COM12\"\n")
                               << QStringLiteral("");
}

void tst_SavedPort::savedFile()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, chosen);

    Machine m;
    m.setPorts({ 1, 3, 12 });
    m.settings.write(file);
    m.start();
    QCOMPARE(m.chosen(), chosen);
    QVERIFY(m.boxes.boxes.isEmpty());
}

// An old file keeps its position key, written as before, and gains the name at the next "打开":
// from then on the port comes back by name even when the ports before it change.
void tst_SavedPort::oldFileGainsTheName()
{
    Machine m;
    m.setPorts({ 1, 3, 12 });
    m.settings.write("[Config]\nComPort=1\nBaudrate=5\n");
    m.start();
    QCOMPARE(m.openChosen(), 3);
    m.button("cmdClosePort")->click();
    QCOMPARE(m.settings.value(KeyComPort), QStringLiteral("1"));
    QCOMPARE(m.settings.value(KeyComPortName), QStringLiteral("COM3"));
    QCOMPARE(m.settings.value(QStringLiteral("Config/Baudrate")), QStringLiteral("5"));

    m.setPorts({ 3, 12 });
    m.start();
    QCOMPARE(m.chosen(), QStringLiteral("COM3"));
}

QTEST_MAIN(tst_SavedPort)
#include "tst_savedport.moc"
