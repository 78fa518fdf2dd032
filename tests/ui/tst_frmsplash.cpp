// Start-up: the splash window, its hand-over to the main window, its link, and when the program
// ends. The splash timer's ticks are direct calls.

#include "FakeSio.h"
#include "FakeTickCounter.h"
#include "UiTestSupport.h"

#include "ModOpenFile.h"
#include "Module1.h"
#include "frmMain.h"
#include "frmSplash.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QUrl>

namespace {

// Receives what the desktop would be asked to open.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // Each URL handed to open(), in arrival order; init() clears it, so a test sees only the URLs
    // its own actions produced.
    QList<QUrl> urls;
public slots:
    // init() registers this slot by its name "open" with QDesktopServices::setUrlHandler, so Qt
    // calls it for http and https URLs and no browser is started.
    void open(const QUrl &url) { urls << url; }
};

// Scans the top-level widgets and returns the first frmSplash, or nullptr when there is none; the
// start-up tests use it because Program::StartUp creates the windows itself and hands back no
// pointer.
frmSplash *findSplash()
{
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows) {
        if (auto *splash = qobject_cast<frmSplash *>(w))
            return splash;
    }
    return nullptr;
}

// Same search for the main window; a nullptr result is how the tests show that the hand-over has
// not happened.
frmMain *findMain()
{
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows) {
        if (auto *window = qobject_cast<frmMain *>(w))
            return window;
    }
    return nullptr;
}

// Calls the timer slot directly, so a test sets the exact tick count without waiting 100 ms per
// tick; the timer need not be running, and a zero count does nothing.
void tick(frmSplash *splash, int times)
{
    for (int i = 0; i < times; ++i)
        splash->Timer1_Timer();
}

} // namespace

// QTest runs init() before each slot and cleanup() after it, so every test starts with fresh
// settings, box recorder and serial fake.
class tst_frmSplash : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void layout();
    void pictureIsTheProductPicture();
    void activationStartsTimerOnlyWhileAutoRun();
    void handsOverAtFifteenAndClosesAtTwenty();
    void clickOnPictureClosesAtOnce();
    void clicksOnNoticeStripDoNothing();
    void linkTurnsBlueAndBackToBlack();
    void linkClickOpensWebAddress();
    void shellOpenTakesBareHostAsWebAddress();

    void startUpShowsSplashThenMainWindow();
    void clickBeforeHandOverEndsProgramWithoutMainWindow();
    void activationAfterHandOverStopsTimer();
    void splashClosingDuringNoPortMessageKeepsProgram();
    void splashClosesAfterQuickNoPortMessage_data();
    void splashClosesAfterQuickNoPortMessage();

private:
    std::unique_ptr<ScratchSettings> m_settings;
    std::unique_ptr<BoxRecorder> m_boxes;
    UrlRecorder m_urls;
    // Counts calls of the quit callback that startUp() passes to Program, in place of ending the
    // application; init() sets it back to 0.
    int m_quits = 0;
    // Outlive the windows StartUp creates, which cleanup() closes.
    std::unique_ptr<FakeSio> m_sio;
    // Not recreated in init(), so it is the one object here that carries over from test to test.
    FakeTickCounter m_clock;
    // The program's windows, as main() starts them; quitting is counted.
    std::unique_ptr<Module1::Program> m_program;
    // Needs init() to have run first, since it dereferences m_settings and m_boxes; the quit
    // lambda captures this, so m_program must not outlive the test object.
    void startUp(FakeSio &sio)
    {
        m_program = std::make_unique<Module1::Program>(
            testDeps(sio, m_clock, *m_settings, *m_boxes), [this] { ++m_quits; });
        // Per startUpShowsSplashThenMainWindow, this shows only the splash with AutoRun set and
        // makes no serial call; the main window comes at the hand-over tick.
        m_program->StartUp();
    }
};

void tst_frmSplash::init()
{
    m_settings = std::make_unique<ScratchSettings>();
    m_boxes = std::make_unique<BoxRecorder>();
    m_sio = std::make_unique<FakeSio>();
    m_quits = 0;
    // Routes link clicks and ShellOpen calls into m_urls instead of the desktop.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_urls, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_urls, "open");
    m_urls.urls.clear();
}

void tst_frmSplash::cleanup()
{
    // The program and its windows go before m_sio, because those windows use the serial fake;
    // boxes and settings are released last for the same reason.
    m_program.reset();
    m_sio.reset();
    // Removes the handlers so that a later test's URL opening does not reach this object's
    // recorder.
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    m_boxes.reset();
    m_settings.reset();
}

void tst_frmSplash::layout()
{
    frmSplash splash(nullptr);
    // The picture is 800x641 and the strip starts at 642, so the window height of 712 leaves the
    // strip 70 pixels below the picture.
    QCOMPARE(splash.size(), QSize(801, 712));
    QVERIFY(splash.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(splash.windowFlags() & Qt::Tool); // kept out of the task bar

    auto *strip = splash.findChild<QGroupBox *>(QStringLiteral("Frame1"));
    QVERIFY(strip);
    QCOMPARE(strip->title(), QStringLiteral("版权信息"));
    QCOMPARE(strip->geometry().top(), 642);
    QCOMPARE(strip->width(), splash.width());
    QVERIFY(splash.rect().contains(strip->geometry()));

    auto *notice = splash.findChild<QLabel *>(QStringLiteral("Label1"));
    QCOMPARE(notice->text(), QStringLiteral("KX20 温度变送模块调试软件 Corvane V1.0"));
    QCOMPARE(notice->font().pointSizeF(), 9.0);
    auto *link = splash.findChild<QLabel *>(QStringLiteral("labURL"));
    QCOMPARE(link->text(), QStringLiteral("www.corvane.example"));
    QCOMPARE(link->font().pointSizeF(), 9.0);
    QCOMPARE(link->alignment() & Qt::AlignRight, Qt::AlignRight);
    // strip->rect() is in the strip's own coordinates, so this holds only while the link is laid
    // out as a child of the strip.
    QVERIFY(strip->rect().contains(link->geometry()));

    // At 100 ms per tick, the hand-over on tick 15 and the close on tick 20 come at 1.5 s and 2 s
    // of real time.
    QCOMPARE(splash.Timer1().interval(), 100);
    QVERIFY(!splash.Timer1().isActive());
    QCOMPARE(splash.SplashTicks(), 0);
}

void tst_frmSplash::pictureIsTheProductPicture()
{
    // Has to run before any ":/" path is loaded, or both images come back null and the size checks
    // fail.
    Module1::InitResources();
    const QImage picture(QStringLiteral(":/splash.jpg"));
    QCOMPARE(picture.size(), QSize(800, 641));
    const QImage icon(QStringLiteral(":/kx20tool.png"));
    QCOMPARE(icon.size(), QSize(24, 24));

    // The splash shows the picture from its top left corner.
    frmSplash splash(nullptr);
    // grab() renders the widget without it being shown; the three points sampled include (799,
    // 640), the bottom-right pixel of the 800x641 picture.
    const QImage shown = splash.grab().toImage();
    for (const QPoint &p : { QPoint(0, 0), QPoint(400, 300), QPoint(799, 640) })
        QVERIFY(qAbs(qGray(shown.pixel(p)) - qGray(picture.pixel(p))) <= 2);
}

void tst_frmSplash::activationStartsTimerOnlyWhileAutoRun()
{
    frmSplash splash(nullptr);
    splash.SetAutoRun(true);
    splash.Form_Activate();
    QVERIFY(splash.Timer1().isActive());
    splash.Form_Activate(); // a second activation leaves the running timer alone
    QVERIFY(splash.Timer1().isActive());
    splash.SetAutoRun(false);
    // With AutoRun cleared, activation stops a running timer instead of leaving it alone.
    splash.Form_Activate();
    QVERIFY(!splash.Timer1().isActive());

    // Shown means activated.
    splash.SetAutoRun(true);
    splash.show();
    // Activation after show() arrives through the event loop, so the check polls instead of
    // testing at once.
    QTRY_VERIFY(splash.Timer1().isActive());
    splash.Timer1().stop();
}

void tst_frmSplash::handsOverAtFifteenAndClosesAtTwenty()
{
    int shown = 0;
    // The callback counts hand-overs; WA_DeleteOnClose lets the closing tick delete the splash,
    // and the QPointer turns null once the deferred delete runs.
    auto *splash = new frmSplash([&shown] { ++shown; });
    splash->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<frmSplash> guard(splash);
    splash->SetAutoRun(true);
    splash->show();

    // Tick 14 is the last one before the hand-over; tick 15 calls the callback once and clears
    // AutoRun, ticks 16 to 19 change nothing, and tick 20 hides the splash, stops the timer and
    // sets the count back to 0.
    tick(splash, 14);
    QCOMPARE(shown, 0);
    QVERIFY(splash->AutoRun());
    tick(splash, 1);
    QCOMPARE(shown, 1);
    QVERIFY(!splash->AutoRun());
    QVERIFY(splash->isVisible());
    tick(splash, 4);
    QCOMPARE(shown, 1);
    QVERIFY(splash->isVisible());
    QCOMPARE(splash->SplashTicks(), 19);
    tick(splash, 1);
    QVERIFY(!splash->isVisible());
    QVERIFY(!splash->Timer1().isActive());
    QCOMPARE(splash->SplashTicks(), 0);
    QTRY_VERIFY(guard.isNull());
}

void tst_frmSplash::clickOnPictureClosesAtOnce()
{
    frmSplash splash(nullptr);
    splash.SetAutoRun(true);
    splash.show();
    QVERIFY(QTest::qWaitForWindowExposed(&splash));
    splash.Form_Activate();
    // (400, 300) is on the picture, above the strip that starts at 642.
    QTest::mouseClick(&splash, Qt::LeftButton, {}, QPoint(400, 300));
    QVERIFY(!splash.isVisible());
    QVERIFY(!splash.Timer1().isActive());
}

void tst_frmSplash::clicksOnNoticeStripDoNothing()
{
    frmSplash splash(nullptr);
    splash.show();
    QVERIFY(QTest::qWaitForWindowExposed(&splash));
    auto *strip = splash.findChild<QGroupBox *>(QStringLiteral("Frame1"));
    auto *notice = splash.findChild<QLabel *>(QStringLiteral("Label1"));
    QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(700, 10));
    QTest::mouseClick(notice, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(splash.isVisible());
    // Neither the strip nor the notice label closes the splash or opens a URL.
    QVERIFY(m_urls.urls.isEmpty());
}

void tst_frmSplash::linkTurnsBlueAndBackToBlack()
{
    frmSplash splash(nullptr);
    splash.show();
    QVERIFY(QTest::qWaitForWindowExposed(&splash));
    auto *strip = splash.findChild<QGroupBox *>(QStringLiteral("Frame1"));
    auto *notice = splash.findChild<QLabel *>(QStringLiteral("Label1"));
    auto *link = splash.findChild<QLabel *>(QStringLiteral("labURL"));
    const auto colour = [link] {
        return link->palette().color(QPalette::WindowText);
    };
    const QColor initial = colour();

    QTest::mouseMove(&splash, QPoint(400, 300)); // over the picture: nothing
    QCOMPARE(colour(), initial);
    QTest::mouseMove(link, link->rect().center());
    QCOMPARE(colour(), QColor(0, 0, 255));
    QTest::mouseMove(notice, notice->rect().center()); // over the other label: nothing
    QCOMPARE(colour(), QColor(0, 0, 255));
    // A point on the strip 20 pixels from its right edge, off the link, sets the colour back to
    // black; passing over the notice label did not.
    QTest::mouseMove(strip, QPoint(strip->width() - 20, strip->height() / 2));
    QCOMPARE(colour(), QColor(0, 0, 0));
}

void tst_frmSplash::linkClickOpensWebAddress()
{
    int shown = 0;
    frmSplash splash([&shown] { ++shown; });
    splash.SetAutoRun(true);
    splash.show();
    QVERIFY(QTest::qWaitForWindowExposed(&splash));
    splash.Form_Activate();
    auto *link = splash.findChild<QLabel *>(QStringLiteral("labURL"));
    QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
    QCOMPARE(m_urls.urls, QList<QUrl>{ QUrl(QStringLiteral("http://www.corvane.example")) });
    // The splash goes on as before.
    QVERIFY(splash.isVisible());
    QVERIFY(splash.Timer1().isActive());
    splash.Timer1().stop();
}

void tst_frmSplash::shellOpenTakesBareHostAsWebAddress()
{
    ModOpenFile::ShellOpen(QStringLiteral("www.corvane.example"), QString(),
                           ModOpenFile::ShowNoActivate);
    ModOpenFile::ShellOpen(QStringLiteral("https://www.corvane.example/kx20"), QString(), 1);
    QCOMPARE(m_urls.urls,
             (QList<QUrl>{ QUrl(QStringLiteral("http://www.corvane.example")),
                           QUrl(QStringLiteral("https://www.corvane.example/kx20")) }));
}

void tst_frmSplash::startUpShowsSplashThenMainWindow()
{
    FakeSio &sio = *m_sio;
    sio.openablePorts = { 2 };
    startUp(sio);
    frmSplash *splash = findSplash();
    QVERIFY(splash && splash->AutoRun());
    QVERIFY(splash->isVisible());
    QVERIFY(!findMain());
    QVERIFY(sio.calls.isEmpty()); // nothing is listed before the hand-over

    // Tick 15 makes the main window, which is loaded and shown while the splash stays up, and its
    // load is the first to use the serial fake.
    tick(splash, 15);
    frmMain *window = findMain();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QVERIFY(window->isLoaded());
    QVERIFY(splash->isVisible());
    QVERIFY(!sio.calls.isEmpty());

    QPointer<frmSplash> splashGuard(splash);
    tick(splash, 5);
    QTRY_VERIFY(splashGuard.isNull());
    // Closing the splash does not end the program while the main window exists; closing the main
    // window then ends it once.
    QCOMPARE(m_quits, 0);

    QPointer<frmMain> mainGuard(window);
    window->close();
    QTRY_VERIFY(mainGuard.isNull());
    QCOMPARE(m_quits, 1);
}

void tst_frmSplash::clickBeforeHandOverEndsProgramWithoutMainWindow()
{
    FakeSio &sio = *m_sio;
    sio.openablePorts = { 1 };
    startUp(sio);
    frmSplash *splash = findSplash();
    QPointer<frmSplash> guard(splash);
    // One tick short of the hand-over, so the click closes the splash with no main window and the
    // program quits without any serial call.
    tick(splash, 14);
    splash->Form_Click();
    QTRY_VERIFY(guard.isNull());
    QCOMPARE(m_quits, 1);
    QVERIFY(!findMain());
    QVERIFY(sio.calls.isEmpty());
}

void tst_frmSplash::activationAfterHandOverStopsTimer()
{
    FakeSio &sio = *m_sio;
    sio.openablePorts = { 1 };
    startUp(sio);
    frmSplash *splash = findSplash();
    splash->Form_Activate();
    QVERIFY(splash->Timer1().isActive());
    // Sixteen ticks go one past the hand-over.
    tick(splash, 16);
    QVERIFY(findMain());
    splash->Form_Activate(); // the operator clicks the notice strip
    QVERIFY(!splash->Timer1().isActive());
    QVERIFY(splash->isVisible());

    QPointer<frmSplash> guard(splash);
    splash->Form_Click();
    QTRY_VERIFY(guard.isNull());
    QCOMPARE(m_quits, 0); // the main window keeps the program
}

void tst_frmSplash::splashClosingDuringNoPortMessageKeepsProgram()
{
    // No port: the main window's load shows its warning.
    startUp(*m_sio);
    QPointer<frmSplash> splash(findSplash());
    // Runs while the warning box is shown, inside the hand-over of tick 15: the nested ticks reach
    // the closing tick 20, and sending the posted DeferredDelete events deletes the splash before
    // the outer tick returns.
    m_boxes->onBox = [&splash](QWidget *, const MessageBox::Box &) {
        // The splash timer keeps ticking while the box is open, up to the closing tick.
        tick(splash, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    tick(splash, 15);
    // The outer tick returns with the splash already deleted, and the program keeps running with
    // its main window.
    QVERIFY(splash.isNull());
    QCOMPARE(m_boxes->boxes.size(), 1);
    QCOMPARE(m_quits, 0);
    frmMain *window = findMain();
    QVERIFY(window);
    QVERIFY(window->isVisible());

    QPointer<frmMain> guard(window);
    window->close();
    QTRY_VERIFY(guard.isNull());
    QCOMPARE(m_quits, 1);
}

void tst_frmSplash::splashClosesAfterQuickNoPortMessage_data()
{
    QTest::addColumn<bool>("stopped");
    // Activated while the box is up (the box's coming and going): the count runs on.
    QTest::newRow("activated during the box") << false;
    // The count stopped by anything else during the hand-over: the splash goes when it returns.
    QTest::newRow("count stopped during the box") << true;
}

void tst_frmSplash::splashClosesAfterQuickNoPortMessage()
{
    QFETCH(bool, stopped);
    // No port: the main window's load shows its warning, and the operator answers it at once.
    startUp(*m_sio);
    QPointer<frmSplash> splash(findSplash());
    // Starts the timer, so the checks below can tell whether the box's activation left it running.
    splash->Form_Activate();
    m_boxes->onBox = [&splash, stopped](QWidget *, const MessageBox::Box &) {
        splash->Form_Activate();
        if (stopped)
            splash->Timer1().stop();
    };
    // The tick constants are used in place of the 15 and 20 seen in
    // handsOverAtFifteenAndClosesAtTwenty.
    tick(splash, frmSplash::ShowMainTick);
    QCOMPARE(m_boxes->boxes.size(), 1);
    QVERIFY(findMain());
    if (!stopped) {
        QVERIFY(splash->Timer1().isActive());
        // The remaining ticks up to the closing tick.
        tick(splash, frmSplash::CloseTick - frmSplash::ShowMainTick);
    }
    // In the stopped row no further ticks are given, so the splash has to close once the hand-over
    // returns.
    QTRY_VERIFY(splash.isNull());
    QCOMPARE(m_quits, 0);
    QVERIFY(findMain()->isVisible());
}

// QTEST_MAIN creates the QApplication that the widgets and QDesktopServices need.
QTEST_MAIN(tst_frmSplash)
#include "tst_frmsplash.moc"
