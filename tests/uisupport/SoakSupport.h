// Shared pieces of the long-running and hostile tests: the main window on the real serial library
// and the process's resident memory. kx20-sim is driven by SimProcess with Lines::Counted.
#pragma once

#include "SimProcess.h"
#include "UiTestSupport.h"

#include "QtSio.h"
#include "TickCounter.h"
#include "cComm.h"
#include "frmMain.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTest>

#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>

namespace Soak {

constexpr std::chrono::seconds StartDeadline{ 10 };
constexpr std::chrono::seconds ReplyDeadline{ 10 };

// Resident memory of this process in bytes, from /proc/self/statm.
inline qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().simplified().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * ::sysconf(_SC_PAGESIZE) : 0;
}

// Waits on events until done() holds or the deadline passes; the event loop keeps running.
inline bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QTest::qWait(2);
    }
    return true;
}

// The operator's read of channel 1 at station address 1: "读取" beside CH1.
inline void readChannel1(frmMain &window)
{
    window.findChild<QLineEdit *>(QStringLiteral("Slaveaddr"))->setText(QStringLiteral("1"));
    window.findChild<QPushButton *>(QStringLiteral("Command8"))->click();
}

inline QString channel1(frmMain &window)
{
    return window.findChild<QLineEdit *>(QStringLiteral("CH1"))->text();
}

// Maps the link as COM1 and nothing else, so the window's port list holds just that port.
inline void mapOnlyCom1(ScratchSettings &settings, const QString &link)
{
    settings.set(QStringLiteral("Ports/COM1"), link);
    settings.set(QStringLiteral("Ports/AutoNumber"), QStringLiteral("false"));
}

// The window as the program builds it: the real serial library on the port map of the settings
// file, the monotonic clock, message boxes answered at once and recorded.
class WindowUnderTest
{
public:
    // The settings file, with its port map, must be in place before the window is created.
    explicit WindowUnderTest(const ScratchSettings &settings) : m_settings(settings) { }
    ~WindowUnderTest() { destroy(); }
    WindowUnderTest(const WindowUnderTest &) = delete;
    WindowUnderTest &operator=(const WindowUnderTest &) = delete;

    // Builds the port map from the settings file as it is now, then loads and shows the window.
    frmMain &create()
    {
        destroy();
        m_sio = std::make_unique<QtSio>([this] {
            const auto s = m_settings.store().open();
            return PortMap::fromSettings(*s);
        }());
        QtSio *sio = m_sio.get();
        m_window = std::make_unique<frmMain>(
            testDeps(*sio, MonotonicTickCounter::instance(), m_settings, m_boxes,
                     [sio](int port) { return sio->portMap().path(port); }));
        m_window->Form_Load();
        m_window->show();
        return *m_window;
    }
    void destroy()
    {
        m_window.reset();
        m_sio.reset();
    }

    // Picks the rate and presses "打开" for the selected port; true when the port is open.
    bool openPort(const QString &rate = QStringLiteral("9600"))
    {
        auto *rates = m_window->findChild<QComboBox *>(QStringLiteral("Combt"));
        rates->setCurrentIndex(rates->findText(rate));
        m_window->findChild<QPushButton *>(QStringLiteral("cmdOpenPort"))->click();
        return m_window->oComm()->PortOpen();
    }

    frmMain &window() { return *m_window; }
    QtSio &sio() { return *m_sio; }
    BoxRecorder &boxes() { return m_boxes; }

private:
    const ScratchSettings &m_settings;
    BoxRecorder m_boxes;
    std::unique_ptr<QtSio> m_sio;
    std::unique_ptr<frmMain> m_window;
};

} // namespace Soak
