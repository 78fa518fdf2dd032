// The window's writes in the journal: each 设置 button, restart and reset is one line per item it
// writes, with the random number and the value before when the window had read them at that
// station, and the result as the request ended; reads add nothing; a journal that cannot be
// written is said once in the monitor and the writes go on. Against kx20-sim's engine in-process,
// in fake time.
#include "ModuleRig.h"
#include "UiTestSupport.h"

#include "ExchangePath.h"
#include "Kx20Texts.h"
#include "WriteJournal.h"
#include "cComm.h"
#include "frmMain.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include <chrono>
#include <functional>
#include <memory>

namespace {

using namespace std::chrono_literals;

const QString Received = QStringLiteral("接收: ");

class Bench
{
public:
    explicit Bench(const QStringList &simArgs)
    {
        rig = std::make_unique<FakeTimeRig>(QStringList{ "--no-pacing" } + simArgs);
        window = std::make_unique<frmMain>(testDeps(rig->sio(), rig->clock(), settings, boxes));
        rig->watch(*window);
        window->Form_Load();
        window->show();
    }

    template<typename T>
    T *get(const char *name) const
    {
        return control<T>(window.get(), QLatin1String(name));
    }
    QComboBox *combo(const char *name) const { return get<QComboBox>(name); }
    QLineEdit *text(const char *name) const { return get<QLineEdit>(name); }

    bool open()
    {
        combo("ComboPort")->setCurrentIndex(0);
        combo("Combt")->setCurrentIndex(combo("Combt")->findText(QStringLiteral("9600")));
        get<QPushButton>("cmdOpenPort")->click();
        text("Slaveaddr")->setText(QStringLiteral("1"));
        return window->oComm()->PortOpen();
    }
    // Presses the button and waits until the path is free again (answered or given up).
    bool press(const char *button)
    {
        get<QPushButton>(button)->click();
        return rig->waitFor([&] { return !window->Exchange().Busy(); }, 10s);
    }
    QList<Kx20::JournalEntry> entries() const
    {
        const Kx20::JournalRead read = Kx20::WriteJournal::Read(settings.journal().path());
        return read.entries;
    }

    BoxRecorder boxes;
    ScratchSettings settings;
    std::unique_ptr<ModuleRig> rig;
    std::unique_ptr<frmMain> window;
};

QString Shown(const Kx20::JournalEntry &e)
{
    return QStringLiteral("%1 %2 id[%3] %4: [%5] -> %6 %7")
        .arg(e.program, e.port)
        .arg(e.randomId)
        .arg(e.station)
        .arg(e.item + QLatin1Char(' ') + e.before, e.written, e.result);
}

} // namespace

class tst_WriteJournalWindow : public QObject
{
    Q_OBJECT
private slots:
    void eachWriteIsOneLine_data();
    void eachWriteIsOneLine();
    void readsWriteNothing();
    void noAnswerIsSaid();
    void resetAnsweredWhileTheWindowCloses();
    void unwritableJournalIsSaidOnceInTheMonitor();
};

void tst_WriteJournalWindow::eachWriteIsOneLine_data()
{
    QTest::addColumn<QStringList>("reads"); // buttons pressed before
    QTest::addColumn<QString>("field"); // a field and its text, or a list and its entry
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("offset1, nothing read")
        << QStringList{} << "just1"
        << "2.5"
        << "Command3" << QStringList{ "kx20tool COM1 id[] 1: [offset1 ] -> 2.5 ok" };
    QTest::newRow("offset1 after reading it and the number")
        << QStringList{ "Command36", "Command2" } << "just1"
        << "2.5"
        << "Command3" << QStringList{ "kx20tool COM1 id[4660] 1: [offset1 -1.5] -> 2.5 ok" };
    QTest::newRow("both offsets") << QStringList{ "Command22" } << "just2"
                                  << "-0.3"
                                  << "Command19"
                                  << QStringList{
                                         "kx20tool COM1 id[] 1: [offset1 -1.5] -> -1.5 ok",
                                         "kx20tool COM1 id[] 1: [offset2 0.0] -> -0.3 ok"
                                     };
    QTest::newRow("address") << QStringList{ "Command20" } << "fhGPRSaddr"
                             << "12"
                             << "Command21"
                             << QStringList{ "kx20tool COM1 id[] 1: [address 1] -> 12 ok" };
    QTest::newRow("baud") << QStringList{ "Command7", "Command36" } << "bt"
                          << "19200"
                          << "Command6"
                          << QStringList{ "kx20tool COM1 id[4660] 1: [baud 9600] -> 19200 ok" };
    QTest::newRow("parity") << QStringList{} << "usart_PS"
                            << "1"
                            << "Command60"
                            << QStringList{ "kx20tool COM1 id[] 1: [parity ] -> odd ok" };
    QTest::newRow("stop bits") << QStringList{ "Command65" } << "usart_stop"
                               << "2"
                               << "Command64"
                               << QStringList{ "kx20tool COM1 id[] 1: [stop-bits 1] -> 2 ok" };
    QTest::newRow("sensor") << QStringList{ "Command27" } << "Array_type_CH1"
                            << "1"
                            << "Command26"
                            << QStringList{ "kx20tool COM1 id[] 1: [sensor pt100] -> pt1000 ok" };
    QTest::newRow("restart") << QStringList{ "Command36" } << QString() << QString() << "Command38"
                             << QStringList{ "kx20tool COM1 id[4660] 1: [restart ] -> 0x55AA ok" };
    // Right after the module's power-up: within its 2 s.
    QTest::newRow("reset") << QStringList{} << QString() << QString() << "Command10"
                           << QStringList{ "kx20tool COM1 id[] 1: [reset ] -> 0xA55A ok" };
}

void tst_WriteJournalWindow::eachWriteIsOneLine()
{
    QFETCH(QStringList, reads);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, button);
    QFETCH(QStringList, lines);
    Bench b({ "--offset1", "-1.5", "--random-id", "4660" });
    QVERIFY(b.open());
    for (const QString &read : reads)
        QVERIFY(b.press(qPrintable(read)));
    QVERIFY(b.entries().isEmpty());
    if (QLineEdit *edit = field.isEmpty() ? nullptr : b.window->findChild<QLineEdit *>(field))
        edit->setText(value);
    if (QComboBox *list = field.isEmpty() ? nullptr : b.window->findChild<QComboBox *>(field)) {
        const int byValue = list->findData(value.toInt());
        list->setCurrentIndex(byValue >= 0 ? byValue : list->findText(value));
    }
    const QDateTime before = QDateTime::fromMSecsSinceEpoch(b.rig->nowMs());
    QVERIFY(b.press(qPrintable(button)));
    const QList<Kx20::JournalEntry> entries = b.entries();
    QStringList got;
    for (const Kx20::JournalEntry &e : entries) {
        got << Shown(e);
        QVERIFY(e.time.isValid());
    }
    QCOMPARE(got, lines);
    Q_UNUSED(before);
    // The window says nothing of a journal that works.
    QVERIFY(!b.window->MonitorText().contains(QStringLiteral("写入日志")));
}

void tst_WriteJournalWindow::readsWriteNothing()
{
    Bench b({});
    QVERIFY(b.open());
    for (const char *read :
         { "Command8", "Command9", "Command12", "Command2", "Command14", "Command22", "Command20",
           "Command7", "Command55", "Command65", "Command27", "Command36" })
        QVERIFY(b.press(read));
    QVERIFY(b.entries().isEmpty());
    QVERIFY(!QFile::exists(b.settings.journal().path()));
}

// A write the module does not answer, and one withdrawn by opening the port again before its
// answer's time.
void tst_WriteJournalWindow::noAnswerIsSaid()
{
    Bench b({ "--fault-silent" });
    QVERIFY(b.open());
    b.text("just2")->setText(QStringLiteral("1"));
    QVERIFY(b.press("Command13"));
    b.text("just2")->setText(QStringLiteral("2"));
    b.get<QPushButton>("Command13")->click();
    // The port closed and opened again before the answer's time: the request is withdrawn.
    b.get<QPushButton>("cmdClosePort")->click();
    b.get<QPushButton>("cmdOpenPort")->click();
    QVERIFY(b.rig->waitFor([&] { return !b.window->Exchange().Busy(); }, 10s));
    QStringList got;
    for (const Kx20::JournalEntry &e : b.entries())
        got << Shown(e);
    QCOMPARE(got,
             (QStringList{ "kx20tool COM1 id[] 1: [offset2 ] -> 1.0 no_answer",
                           "kx20tool COM1 id[] 1: [offset2 ] -> 2.0 withdrawn" }));
}

// The reset's confirmation box runs an event loop in which the operator closes the window: the
// reset was answered, and that is what the journal says.
void tst_WriteJournalWindow::resetAnsweredWhileTheWindowCloses()
{
    Bench b({});
    QVERIFY(b.open());
    QPointer<frmMain> window = b.window.release();
    window->setAttribute(Qt::WA_DeleteOnClose);
    b.boxes.onBox = [&window](QWidget *, const MessageBox::Box &) {
        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    window->findChild<QPushButton *>(QStringLiteral("Command10"))->click();
    QVERIFY(b.rig->waitFor([&] { return window.isNull(); }, 10s));
    QCOMPARE(b.boxes.boxes.size(), 1);
    QStringList got;
    for (const Kx20::JournalEntry &e : b.entries())
        got << Shown(e);
    QCOMPARE(got, QStringList{ "kx20tool COM1 id[] 1: [reset ] -> 0xA55A ok" });
}

// The journal's path is a folder: the note once in the monitor, no box, and every write made.
void tst_WriteJournalWindow::unwritableJournalIsSaidOnceInTheMonitor()
{
    Bench b({ "--random-id", "4660" });
    QVERIFY(QDir().mkpath(b.settings.journal().path()));
    QVERIFY(b.open());
    b.text("just1")->setText(QStringLiteral("1.5"));
    QVERIFY(b.press("Command3"));
    b.text("just2")->setText(QStringLiteral("-2"));
    QVERIFY(b.press("Command13"));
    QVERIFY(b.press("Command19"));
    const QString monitor = b.window->MonitorText();
    QCOMPARE(monitor.count(QStringLiteral("写入日志")), 1);
    QVERIFY2(monitor.contains(b.settings.journal().path()), qPrintable(monitor));
    QVERIFY(b.boxes.boxes.isEmpty());
    b.text("just1")->clear();
    b.text("just2")->clear();
    QVERIFY(b.press("Command22"));
    QCOMPARE(b.text("just1")->text(), QStringLiteral("1.5"));
    QCOMPARE(b.text("just2")->text(), QStringLiteral("-2"));
}

QTEST_MAIN(tst_WriteJournalWindow)
#include "tst_writejournal_window.moc"
