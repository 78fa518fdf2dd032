// The Win32 serial library against a virtual module on a COM port: the line settings a driver
// takes and reads back, a request answered through polled reads, the reasons of refused opens,
// and a device that goes away while open. The COM port and the module's control channel come
// from the driver (tests/windows/with-sim-com.sh), which runs kx20-sim on Linux and maps it into
// the wine prefix; without them every case skips.
#include "Global.h"
#include "ModFrame.h"
#include "WinSio.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>

namespace {
constexpr std::chrono::seconds ReplyDeadline{ 5 };
constexpr int Mode8N1 = SioMode::Bit8 | SioMode::ParityNone | SioMode::Stop1;
// Numbers no driver of the test's wine prefix has.
constexpr int AbsentCom = 99;
constexpr int AbsentMapped = 98;
} // namespace

class tst_WinSio : public QObject
{
    Q_OBJECT

private:
    QString m_com;
    int m_port = 0;

    WinSio library() const
    {
        PortMap map;
        map.setPath(m_port, m_com);
        return WinSio(map);
    }
    // Polls until the driver holds want bytes or the deadline passes, as the link's poll does.
    static QByteArray readFrame(WinSio &sio, int port, int want, int *failure = nullptr)
    {
        QByteArray got;
        QDeadlineTimer deadline(ReplyDeadline);
        while (got.size() < want && !deadline.hasExpired()) {
            char buf[256];
            const int n = sio.sio_read(port, buf, int(sizeof buf));
            if (n > 0) {
                got.append(buf, n);
                continue;
            }
            if (n < 0) {
                if (failure)
                    *failure = n;
                break;
            }
            QTest::qWait(5);
        }
        return got;
    }

private slots:
    void initTestCase()
    {
        m_com = qEnvironmentVariable("KX20_TEST_COM");
        const auto m = QRegularExpression(QStringLiteral("^COM([0-9]+)$")).match(m_com);
        if (!m.hasMatch())
            QSKIP("no module: run through tests/windows/with-sim-com.sh, which starts kx20-sim and "
                  "sets KX20_TEST_COM (e.g. COM8)");
        m_port = m.captured(1).toInt();
    }

    void settingsReadBack_data()
    {
        QTest::addColumn<int>("rate");
        QTest::newRow("9600") << 9600;
        QTest::newRow("19200") << 19200;
    }

    // The driver holds the rate asked, and the library answers the rate it read back.
    void settingsReadBack()
    {
        QFETCH(int, rate);
        WinSio sio = library();
        QCOMPARE(sio.sio_open(m_port), 0);
        QCOMPARE(sio.sio_ioctl(m_port, Global::BaudToSioCode(rate), Mode8N1), 0);
        QCOMPARE(sio.sio_getbaud(m_port), long(rate));
        // The same again changes nothing and is no refusal.
        QCOMPARE(sio.sio_ioctl(m_port, Global::BaudToSioCode(rate), Mode8N1), 0);
        QCOMPARE(sio.sio_flowctrl(m_port, 0), 0);
        // A line without modem lines has nothing to refuse.
        QCOMPARE(sio.sio_DTR(m_port, 1), 0);
        QCOMPARE(sio.sio_RTS(m_port, 1), 0);
        quint32 timeout = 0;
        QCOMPARE(sio.sio_SetWriteTimeouts(m_port, 250), 0);
        QCOMPARE(sio.sio_GetWriteTimeouts(m_port, timeout), 0);
        QCOMPARE(timeout, 250u);
        QCOMPARE(sio.sio_close(m_port), 0);
        QCOMPARE(sio.sio_getbaud(m_port), long(WinSio::NotOpen));
    }

    // A read of the two temperatures goes out and its answer comes in through reads that never
    // wait: the module's 23.5 and 21.0 degrees.
    void requestIsAnswered()
    {
        WinSio sio = library();
        QCOMPARE(sio.sio_open(m_port), 0);
        QCOMPARE(sio.sio_ioctl(m_port, Global::BaudToSioCode(9600), Mode8N1), 0);
        QCOMPARE(sio.sio_SetWriteTimeouts(m_port, 200), 0);
        // Nothing is waiting: a read answers at once with nothing.
        char none[16];
        QCOMPARE(sio.sio_read(m_port, none, int(sizeof none)), 0);

        const QByteArray request = ModFrame::WithCRC(QByteArray::fromHex("010300280002"));
        QCOMPARE(sio.sio_write(m_port, request.constData(), int(request.size())),
                 int(request.size()));
        const QByteArray answer = readFrame(sio, m_port, 9);
        QCOMPARE(answer.toHex(' '), QByteArray("01 03 04 00 eb 00 d2 0a 5a"));
        QVERIFY(ModFrame::CheckCRC(answer, int(answer.size())));
        QCOMPARE(sio.sio_droppedBytes(m_port), 0);
    }

    // The port list comes from the system's list of COM ports, without opening any: the module's
    // port is there by its COM name, a number the system does not list is not.
    void systemListsThePort()
    {
        // No [Ports] entries: an ini file of its own that does not exist.
        QSettings none(QSettings::IniFormat, QSettings::UserScope,
                       QStringLiteral("kx20-tst-winsio-none"));
        WinSio sio(PortMap::fromSettings(none));
        const std::optional<QList<int>> present = sio.sio_presentPorts();
        QVERIFY(present.has_value());
        QVERIFY2(present->contains(m_port), qPrintable(m_com + QStringLiteral(" not listed")));
        QVERIFY(!present->contains(AbsentCom));
        QCOMPARE(sio.portMap().paths().value(m_port), m_com);
    }

    void handWrittenEntries_data()
    {
        QTest::addColumn<QString>("value"); // after "COM<n>=", %1 the module's COM name
        QTest::addColumn<int>("opens"); // sio_open's answer
        QTest::addColumn<SioOpenFault>("fault");
        QTest::newRow("device prefix, as for a virtual port")
            << QStringLiteral("\\\\.\\%1") << 0 << SioOpenFault::None;
        QTest::newRow("device prefix, as QSettings saves it")
            << QStringLiteral("\\\\\\\\.\\\\%1") << 0 << SioOpenFault::None;
        QTest::newRow("bare name") << QStringLiteral("%1") << 0 << SioOpenFault::None;
        // A device that is no port is there by its name, and refused when opened.
        QTest::newRow("a device that is no port")
            << QStringLiteral("\\\\.\\NUL") << int(WinSio::OpenFailed) << SioOpenFault::NotSerial;
    }

    // A [Ports] entry written by hand (COM3=\\.\CNCA0 for a virtual port) names its device: the
    // number is in the list, found without opening anything, and opens the device.
    void handWrittenEntries()
    {
        QFETCH(QString, value);
        QFETCH(int, opens);
        QFETCH(SioOpenFault, fault);
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("kx20tool.ini"));
        {
            QFile ini(name);
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write(QStringLiteral("[Ports]\nCOM%1=%2\n")
                          .arg(AbsentMapped)
                          .arg(QString(value).replace(QStringLiteral("%1"), m_com))
                          .toUtf8());
        }
        QSettings settings(name, QSettings::IniFormat);
        WinSio sio(PortMap::fromSettings(settings));
        const std::optional<QList<int>> present = sio.sio_presentPorts();
        QVERIFY(present.has_value());
        QVERIFY2(present->contains(AbsentMapped), qPrintable(sio.portMap().path(AbsentMapped)));
        QCOMPARE(sio.sio_open(AbsentMapped), opens);
        QCOMPARE(sio.sio_openError(AbsentMapped).fault, fault);
        sio.sio_close(AbsentMapped);
    }

    void absentDeviceIsNotFound_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("path");
        QTest::newRow("COM number without a port") << AbsentCom << QString();
        QTest::newRow("[Ports] entry naming no device")
            << AbsentMapped << QStringLiteral("Z:\\nonexistent\\ttyUSB9");
    }

    void absentDeviceIsNotFound()
    {
        QFETCH(int, port);
        QFETCH(QString, path);
        PortMap map;
        map.setPath(port, path.isEmpty() ? QStringLiteral("COM%1").arg(port) : path);
        WinSio sio(map);
        QCOMPARE(sio.sio_open(port), int(WinSio::OpenFailed));
        const SioOpenError e = sio.sio_openError(port);
        QCOMPARE(e.fault, SioOpenFault::NotFound);
        QCOMPARE(e.device, map.path(port));
        QVERIFY(!e.detail.isEmpty());
        QVERIFY(e.holder.isEmpty());
    }

    // Windows opens a COM port for one holder: a second open, from another library as from
    // another program, is told as busy, without a holder.
    void heldPortIsBusy()
    {
        WinSio first = library();
        QCOMPARE(first.sio_open(m_port), 0);
        WinSio second = library();
        const int rc = second.sio_open(m_port);
        if (rc == 0)
            QSKIP("wine opened the held COM port a second time: it does not enforce the "
                  "exclusive open (share mode 0) on a serial device");
        QCOMPARE(rc, int(WinSio::OpenFailed));
        QCOMPARE(second.sio_openError(m_port).fault, SioOpenFault::Busy);
        QVERIFY(second.sio_openError(m_port).holder.isEmpty());
        // Once let go it opens again.
        QCOMPARE(first.sio_close(m_port), 0);
        QCOMPARE(second.sio_open(m_port), 0);
    }

    // Last: the module ends while the port is open, as when the adapter is pulled.
    void vanishedDeviceIsPortLost()
    {
        const QString control = qEnvironmentVariable("KX20_TEST_SIM_CONTROL");
        if (control.isEmpty())
            QSKIP("no control channel of the module: KX20_TEST_SIM_CONTROL is not set");
        WinSio sio = library();
        QCOMPARE(sio.sio_open(m_port), 0);
        QCOMPARE(sio.sio_ioctl(m_port, Global::BaudToSioCode(9600), Mode8N1), 0);
        QFile module(control);
        QVERIFY2(module.open(QIODevice::WriteOnly | QIODevice::Append),
                 qPrintable(module.errorString()));
        module.write("quit\n");
        module.close();
        int failure = 0;
        readFrame(sio, m_port, 1, &failure);
        QCOMPARE(failure, int(SioPortLost));
        // It stays lost until closed.
        char buf[8];
        QCOMPARE(sio.sio_read(m_port, buf, int(sizeof buf)), int(SioPortLost));
    }
};

QTEST_GUILESS_MAIN(tst_WinSio)
#include "tst_winsio.moc"
