// The main window on Windows against the virtual module: the system's port list names the module's
// COM port, "打开" opens it through the Win32 serial layer and a read button shows its temperature,
// with Qt's windows platform. The module and its COM number come from the driver
// (tests/windows/with-sim-com.sh), which runs kx20-sim and maps its link as KX20_TEST_COM.
// Also: at the system's display scaling (KX20_TEST_SCALE, set by the driver together with the
// system's DPI) every text of the fixed layout fits its control.

#include "UiTestSupport.h"

#include "SystemSio.h"
#include "TickCounter.h"
#include "cComm.h"
#include "frmMain.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <chrono>
#include <memory>

namespace {
constexpr std::chrono::seconds ReplyDeadline{ 10 };
}

class tst_WinWindow : public QObject
{
    Q_OBJECT

private:
    QString m_com;

private slots:
    void initTestCase() { m_com = qEnvironmentVariable("KX20_TEST_COM"); }

    void readsTemperatureThroughComPort()
    {
        if (m_com.isEmpty())
            QSKIP("no module: run through tests/windows/with-sim-com.sh, which sets KX20_TEST_COM");
        ScratchSettings settings;
        BoxRecorder boxes;
        SystemSio sio(PortMap::fromSettings(*settings.store().open()));
        auto window = std::make_unique<frmMain>(
            testDeps(sio, MonotonicTickCounter::instance(), settings, boxes,
                     [&sio](int port) { return sio.portMap().path(port); }));
        window->Form_Load();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));

        auto *ports = control<QComboBox>(window.get(), QStringLiteral("ComboPort"));
        const int at = ports->findText(m_com);
        QVERIFY2(at >= 0, qPrintable(m_com + QStringLiteral(" not in the port list")));
        ports->setCurrentIndex(at);
        auto *rates = control<QComboBox>(window.get(), QStringLiteral("Combt"));
        rates->setCurrentIndex(rates->findText(QStringLiteral("9600")));
        QTest::mouseClick(control<QPushButton>(window.get(), QStringLiteral("cmdOpenPort")),
                          Qt::LeftButton);
        QVERIFY(window->oComm()->PortOpen());

        control<QLineEdit>(window.get(), QStringLiteral("Slaveaddr"))->setText(QStringLiteral("1"));
        QTest::mouseClick(control<QPushButton>(window.get(), QStringLiteral("Command8")),
                          Qt::LeftButton);
        auto *ch1 = control<QLineEdit>(window.get(), QStringLiteral("CH1"));
        QTRY_COMPARE_WITH_TIMEOUT(ch1->text(), QStringLiteral("23.5"),
                                  int(std::chrono::milliseconds(ReplyDeadline).count()));
        QVERIFY(
            window->MonitorText().contains(QStringLiteral("接收: \r\n01 03 02 00 EB F8 0B\r\n")));
        QVERIFY(boxes.boxes.isEmpty());

        window->close();
    }

    // Qt scales the fixed layout as a whole; what could still be cut off is a text whose font
    // does not scale with it.
    void textsFitAtTheSystemScale()
    {
        bool given = false;
        const double scale = qEnvironmentVariable("KX20_TEST_SCALE").toDouble(&given);
        if (!given)
            QSKIP("no scale: the driver sets KX20_TEST_SCALE with the system's DPI");
        ScratchSettings settings;
        BoxRecorder boxes;
        SystemSio sio(PortMap::fromSettings(*settings.store().open()));
        frmMain window(testDeps(sio, MonotonicTickCounter::instance(), settings, boxes,
                                [&sio](int port) { return sio.portMap().path(port); }));
        window.Form_Load();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.screen()->devicePixelRatio(), scale);
        // The same size in layout units at every scale: the layout is fixed.
        QCOMPARE(window.size(), QSize(686, 540));

        QStringList cut;
        const auto fits = [&cut](const QWidget *w, const QString &text, const QRect &room) {
            const QSize need = w->fontMetrics().size(Qt::TextShowMnemonic, text);
            if (need.width() > room.width() || need.height() > room.height())
                cut << QStringLiteral("%1 \"%2\" needs %3x%4 in %5x%6")
                           .arg(w->objectName(), text)
                           .arg(need.width())
                           .arg(need.height())
                           .arg(room.width())
                           .arg(room.height());
        };
        for (const QLabel *label : window.findChildren<QLabel *>()) {
            if (!label->text().isEmpty() && !label->wordWrap() && label->pixmap().isNull())
                fits(label, label->text(), label->contentsRect());
        }
        for (const QAbstractButton *button : window.findChildren<QAbstractButton *>()) {
            if (!button->text().isEmpty())
                fits(button, button->text(), button->rect().adjusted(2, 0, -2, 0));
        }
        for (const QGroupBox *group : window.findChildren<QGroupBox *>())
            fits(group, group->title(), group->rect());
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
        window.close();
    }
};

QTEST_MAIN(tst_WinWindow)
#include "tst_win_window.moc"
