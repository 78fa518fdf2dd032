// scripts/run.sh's settings file (scripts/run-settings.sh): the window it starts opens COM1 at the
// virtual module's rate and reads it on the first try; the tool's other saved choices stay, and
// with a real adapter the window's own choice of port and rate is left alone.

#include "SimProcess.h"
#include "SoakSupport.h"
#include "UiTestSupport.h"

#include "cComm.h"
#include "frmMain.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Runs the script as run.sh does; an empty rate for a real adapter.
bool writeSettings(const QString &file, const QString &device, bool autoNumber, const QString &rate)
{
    QStringList args{ file, device, autoNumber ? QStringLiteral("true") : QStringLiteral("false") };
    if (!rate.isEmpty())
        args << rate;
    QProcess script;
    script.start(QStringLiteral(KX20_SOURCE_DIR "/scripts/run-settings.sh"), args);
    if (!script.waitForFinished(30000) || script.exitStatus() != QProcess::NormalExit
        || script.exitCode() != 0) {
        qWarning("run-settings.sh: %s", script.readAllStandardError().constData());
        return false;
    }
    return true;
}

void writeFile(const QString &path, const QByteArray &text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

} // namespace

class tst_RunSettings : public QObject
{
    Q_OBJECT
private slots:
    void firstReadAnswers_data();
    void firstReadAnswers();
    void realAdapterKeepsTheWindowsChoice();
};

void tst_RunSettings::firstReadAnswers_data()
{
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QByteArray>("before");
    // run.sh's first start: no file yet.
    QTest::newRow("fresh, 9600") << QStringLiteral("9600") << QByteArray();
    // A file from earlier runs: the window saved 300 bit/s and another port; a key of another
    // section and one of [Config] must stay.
    QTest::newRow("saved 300, module at 19200")
        << QStringLiteral("19200")
        << QByteArray("[Config]\nComPort=3\nBaudrate=0\nKept=1\n\n[Other]\nKept=2\n");
    // The window saved another port by its name: the name would win over the position.
    QTest::newRow("saved COM4 by name, module at 9600")
        << QStringLiteral("9600")
        << QByteArray("[Config]\nComPort=3\nComPortName=COM4\nBaudrate=0\nKept=1\n\n"
                      "[Other]\nKept=2\n");
}

void tst_RunSettings::firstReadAnswers()
{
    QFETCH(QString, rate);
    QFETCH(QByteArray, before);
    SimProcess sim(
        { QStringLiteral("--baud"), rate, QStringLiteral("--temp1"), QStringLiteral("23.5") });
    QVERIFY(sim.waitReady());
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("kx20tool.ini"));
    if (!before.isEmpty())
        writeFile(file, before);
    QVERIFY(writeSettings(file, sim.link(), false, rate));

    ScratchSettings settings(file);
    if (!before.isEmpty()) {
        QCOMPARE(settings.value(QStringLiteral("Config/Kept")), QStringLiteral("1"));
        QCOMPARE(settings.value(QStringLiteral("Other/Kept")), QStringLiteral("2"));
    }
    Soak::WindowUnderTest ui(settings);
    frmMain &window = ui.create();
    // As the operator finds it: COM1 at the module's rate, nothing chosen by hand.
    QCOMPARE(control<QComboBox>(&window, QStringLiteral("ComboPort"))->currentText(),
             QStringLiteral("COM1"));
    QCOMPARE(control<QComboBox>(&window, QStringLiteral("Combt"))->currentText(), rate);
    control<QPushButton>(&window, QStringLiteral("cmdOpenPort"))->click();
    QVERIFY2(window.oComm() && window.oComm()->PortOpen(), qPrintable(ui.sio().lastError(1)));
    Soak::readChannel1(window);
    QTRY_COMPARE_WITH_TIMEOUT(Soak::channel1(window), QStringLiteral("23.5"), 10000);
    QVERIFY(ui.boxes().boxes.isEmpty());
}

void tst_RunSettings::realAdapterKeepsTheWindowsChoice()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("kx20tool.ini"));
    writeFile(file, "[Config]\nComPort=2\nBaudrate=7\n\n[Ports]\nCOM1=/dev/old\n");
    QVERIFY(writeSettings(file, QStringLiteral("/dev/ttyUSB0"), true, QString()));
    ScratchSettings settings(file);
    QCOMPARE(settings.value(QStringLiteral("Config/ComPort")), QStringLiteral("2"));
    QCOMPARE(settings.value(QStringLiteral("Config/Baudrate")), QStringLiteral("7"));
    QCOMPARE(settings.value(QStringLiteral("Ports/COM1")), QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(settings.value(QStringLiteral("Ports/AutoNumber")), QStringLiteral("true"));
}

QTEST_MAIN(tst_RunSettings)
#include "tst_runsettings.moc"
