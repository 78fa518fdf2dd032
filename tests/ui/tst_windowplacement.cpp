// Where the trend window opens: beside the main window, never over it where the screen has room,
// always inside the screen's free area (taskbar left out) at any display scaling, smaller on a
// small screen; and where it was last, while that place is on a screen. The arithmetic on the
// screens that went wrong (1920x1080 at 150 %, 1366x768 at 100 %), then the window itself.
#include "UiTestSupport.h"
#include "WindowPlacement.h"

#include "FakeSio.h"
#include "FakeTickCounter.h"
#include "TrendWindow.h"
#include "frmMain.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtTest>

namespace {
// A Windows 10 frame in logical pixels: title bar and thin borders.
const QMargins Frame(8, 31, 8, 8);
// The main window's fixed inside, and the trend window's own size and a minimum.
const QSize MainInside(686, 540);
const QSize TrendWanted(900, 720);
const QSize TrendMinimum(520, 420);

QRect MainFrameAt(const QPoint &topLeft)
{
    return QRect(topLeft, MainInside).marginsAdded(Frame).translated(Frame.left(), Frame.top());
}

QRect Centred(const QRect &area)
{
    QRect r = MainFrameAt({ 0, 0 });
    r.moveCenter(area.center());
    return r;
}
} // namespace

class tst_WindowPlacement : public QObject
{
    Q_OBJECT
private slots:
    void besideTheMainWindow_data();
    void besideTheMainWindow();
    void savedPlaceComesBack_data();
    void savedPlaceComesBack();
    void trendWindowOpensBesideAndRemembers();
};

void tst_WindowPlacement::besideTheMainWindow_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("mainFrame");
    QTest::addColumn<bool>("roomBeside"); // the screen has room for both side by side
    QTest::addColumn<bool>("fullSize");

    // 1920x1080 at 150 %: 1280x720 logical, a 48-pixel taskbar is 32 of them.
    const QRect laptop150(0, 0, 1280, 688);
    QTest::newRow("1920x1080 at 150 %, main centred")
        << laptop150 << Centred(laptop150) << false << false;
    // 1366x768 at 100 %, a 40-pixel taskbar.
    const QRect small(0, 0, 1366, 728);
    QTest::newRow("1366x768 at 100 %, main centred") << small << Centred(small) << false << false;
    QTest::newRow("1366x768 at 100 %, main at the left")
        << small << MainFrameAt({ 0, 0 }) << false << false;
    const QRect wide(0, 0, 2560, 1400);
    QTest::newRow("2560x1440, main centred: to the right") << wide << Centred(wide) << true << true;
    QTest::newRow("2560x1440, main at the right edge: to the left")
        << wide << MainFrameAt({ 2560 - 702, 200 }) << true << true;
    // A second screen left of the primary one: negative coordinates.
    const QRect second(-1920, 0, 1920, 1040);
    QTest::newRow("second screen, main at its left")
        << second << MainFrameAt({ -1900, 100 }) << true << true;
    // The main window dragged partly below the taskbar: the trend window stays inside.
    QTest::newRow("main window low on the screen")
        << wide << MainFrameAt({ 100, 1200 }) << true << true;
}

void tst_WindowPlacement::besideTheMainWindow()
{
    QFETCH(QRect, available);
    QFETCH(QRect, mainFrame);
    QFETCH(bool, roomBeside);
    QFETCH(bool, fullSize);
    const QRect inside
        = WindowPlacement::Beside(mainFrame, TrendWanted, TrendMinimum, Frame, available);
    const QRect frame = inside.marginsAdded(Frame);
    QVERIFY2(available.contains(frame), qPrintable(WindowPlacement::Text(frame)));
    QVERIFY(inside.width() <= TrendWanted.width() && inside.height() <= TrendWanted.height());
    QVERIFY(inside.width() >= TrendMinimum.width() && inside.height() >= TrendMinimum.height());
    if (fullSize)
        QCOMPARE(inside.size(), TrendWanted);
    else // the screen is smaller: the window takes the height there is
        QCOMPARE(frame.height(), std::min(available.height(), TrendWanted.height() + 39));
    if (roomBeside)
        QVERIFY2(!frame.intersects(mainFrame), qPrintable(WindowPlacement::Text(frame)));
    else // as little of the main window hidden as the screen allows
        QVERIFY(frame.left() == available.left() || frame.right() == available.right());
}

void tst_WindowPlacement::savedPlaceComesBack_data()
{
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QList<QRect>>("areas");
    QTest::addColumn<QRect>("expected"); // empty: not restored

    const QList<QRect> two{ QRect(0, 0, 1920, 1040), QRect(1920, 0, 1280, 688) };
    QTest::newRow("as it was") << "1000,100,900,720" << two << QRect(1000, 100, 900, 720);
    QTest::newRow("on the second screen, too tall now (its scaling changed)")
        << "2000,40,900,720" << two << QRect(2000, 31, 900, 649);
    QTest::newRow("partly off the screen: moved in")
        << "1200,500,900,720" << two << QRect(1012, 312, 900, 720);
    QTest::newRow("the screen it was on has gone")
        << "2000,100,900,600" << QList<QRect>{ QRect(0, 0, 1920, 1040) } << QRect();
    QTest::newRow("no place") << "1000,100,wide,720" << two << QRect();
    QTest::newRow("no size") << "1000,100,0,720" << two << QRect();
    QTest::newRow("empty") << "" << two << QRect();
}

void tst_WindowPlacement::savedPlaceComesBack()
{
    QFETCH(QString, saved);
    QFETCH(QList<QRect>, areas);
    QFETCH(QRect, expected);
    const auto back = WindowPlacement::Restore(saved, TrendMinimum, Frame, areas);
    if (expected.isNull()) {
        QVERIFY(!back);
        return;
    }
    QVERIFY(back);
    QCOMPARE(*back, expected);
}

void tst_WindowPlacement::trendWindowOpensBesideAndRemembers()
{
    ScratchSettings settings;
    BoxRecorder boxes;
    FakeSio sio;
    sio.openablePorts = { 1 };
    FakeTickCounter clock{ 1000 };
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QRect moved;
    {
        frmMain window(testDeps(sio, clock, settings, boxes));
        window.Form_Load();
        window.move(area.topLeft());
        window.show();
        window.ShowTrendWindow();
        TrendWindow *trend = window.Trend();
        QVERIFY(trend);
        // A screen smaller than the window's least size (wine's offscreen screen with its fonts)
        // cannot hold it anywhere: the place is then the table's case, not this one.
        const QSize least = trend->minimumSizeHint().expandedTo(trend->minimumSize());
        if (least.width() > area.width() || least.height() > area.height())
            QSKIP("the screen is smaller than the trend window's least size");
            // The offscreen screen (800x600) is smaller than the trend window's own size. Under
            // wine the frame the window is given after its first show is not yet known here (seen:
            // a frame below the screen's work area); the placement itself is the table above.
#ifndef Q_OS_WIN
        QVERIFY2(area.contains(trend->frameGeometry()),
                 qPrintable(WindowPlacement::Text(trend->frameGeometry())));
#endif
        // Closed where it was put: the settings file is not written for it. (Under wine the frame
        // it is given after its first show moves it, as a window manager may.)
        trend->close();
#ifndef Q_OS_WIN
        QVERIFY(!settings.contains(WindowPlacement::TrendKey));
#endif
        window.ShowTrendWindow();
        // The operator moves it elsewhere on the screen.
        moved = QRect(QPoint(), trend->size());
        moved.moveCenter(area.center());
        trend->setGeometry(moved);
        trend->close();
        QCOMPARE(settings.value(WindowPlacement::TrendKey), WindowPlacement::Text(moved));
    }
    // The next start: where it was.
    frmMain window(testDeps(sio, clock, settings, boxes));
    window.Form_Load();
    window.show();
    window.ShowTrendWindow();
    QCOMPARE(window.Trend()->geometry(), moved);
}

QTEST_MAIN(tst_WindowPlacement)
#include "tst_windowplacement.moc"
