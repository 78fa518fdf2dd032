/*
 * Computes where the trend window goes and keeps it there. Fitted sizes a window's inside to a
 * screen's free area. Beside puts it next to the main window's frame. Restore turns saved
 * "x,y,width,height" text back into a place on the screen that holds its frame's centre, and Text
 * writes that form. Keeper ties these to a live window: Place must run before the first show and
 * tries the saved place before Beside, and its event filter writes the place on each hide that
 * finds it changed.
 */
#include "WindowPlacement.h"

#include "SettingsStore.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>

#include <algorithm>

namespace WindowPlacement {

namespace {

// The largest inside whose frame fits the area.
QSize Room(const QMargins &frame, const QRect &area)
{
    // At least 1 so the room stays a valid size even when the frame is as wide as the area.
    return { std::max(1, area.width() - frame.left() - frame.right()),
             std::max(1, area.height() - frame.top() - frame.bottom()) };
}

// Example: wanted 800x600, minimum 900x400, room 1000x500 gives 900x500.
QSize Fitted(const QSize &wanted, const QSize &minimum, const QMargins &frame, const QRect &area)
{
    const QSize room = Room(frame, area);
    // The wanted size, not below the minimum, not beyond the room (the room wins).
    return wanted.expandedTo(minimum).boundedTo(room);
}

int Clamped(int value, int low, int high)
{
    // When the window is larger than the area, high is below low, and std::clamp needs low <=
    // high. Returning low puts the left or top edge at the area's start, so the window overhangs
    // only right or bottom.
    return high < low ? low : std::clamp(value, low, high);
}

} // namespace

QRect Beside(const QRect &mainFrame, const QSize &wanted, const QSize &minimum,
             const QMargins &frame, const QRect &available)
{
    const QSize inside = Fitted(wanted, minimum, frame, available);
    const int w = inside.width() + frame.left() + frame.right();
    const int h = inside.height() + frame.top() + frame.bottom();
    const int right = mainFrame.x() + mainFrame.width();
    const int roomRight = available.x() + available.width() - right;
    const int roomLeft = mainFrame.x() - available.x();
    int x;
    // Example: main frame at x 100, width 600, area 0 to 1920, w 800: right is 700 and roomRight
    // is 1220, so the window goes at x 700.
    if (roomRight >= w)
        x = right;
    else if (roomLeft >= w)
        x = mainFrame.x() - w;
    else if (roomRight >= roomLeft)
        x = available.x() + available.width() - w; // over the main window's right part
    else
        x = available.x();
    x = Clamped(x, available.x(), available.x() + available.width() - w);
    // Tops aligned with the main frame, moved up only as far as keeps the bottom inside the area.
    const int y = Clamped(mainFrame.y(), available.y(), available.y() + available.height() - h);
    // Frame coordinates are turned back into the inside's position.
    return { QPoint(x + frame.left(), y + frame.top()), inside };
}

std::optional<QRect> Restore(const QString &saved, const QSize &minimum, const QMargins &frame,
                             const QList<QRect> &availableAreas)
{
    const QStringList parts = saved.split(QLatin1Char(','));
    if (parts.size() != 4)
        return std::nullopt;
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts.at(i).trimmed().toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    // Zero or negative sizes are no place.
    if (v[2] <= 0 || v[3] <= 0)
        return std::nullopt;
    const QRect inside(v[0], v[1], v[2], v[3]);
    // The frame's centre picks the screen; the first area in the list that holds it wins.
    const QPoint centre = inside.marginsAdded(frame).center();
    for (const QRect &area : availableAreas) {
        if (!area.contains(centre))
            continue;
        const QSize size = Fitted(inside.size(), minimum, frame, area);
        const int w = size.width() + frame.left() + frame.right();
        const int h = size.height() + frame.top() + frame.bottom();
        const int x = Clamped(inside.x() - frame.left(), area.x(), area.x() + area.width() - w);
        const int y = Clamped(inside.y() - frame.top(), area.y(), area.y() + area.height() - h);
        return QRect(QPoint(x + frame.left(), y + frame.top()), size);
    }
    return std::nullopt;
}

QString Text(const QRect &inside)
{
    return QStringLiteral("%1,%2,%3,%4")
        .arg(inside.x())
        .arg(inside.y())
        .arg(inside.width())
        .arg(inside.height());
}

Keeper::Keeper(QWidget &window, QWidget &main, const SettingsStore &settings, QString key)
    : QObject(&window), m_window(window), m_main(main), m_settings(settings), m_key(std::move(key))
{
    window.installEventFilter(this);
}

void Keeper::Place()
{
    // The trend window's frame is the main window's kind of frame: the main window, shown,
    // tells its widths (the title bar grows with the display scaling).
    const QRect mainFrame = m_main.frameGeometry();
    const QRect mainInside = m_main.geometry();
    QMargins frame(mainInside.left() - mainFrame.left(), mainInside.top() - mainFrame.top(),
                   mainFrame.right() - mainInside.right(),
                   mainFrame.bottom() - mainInside.bottom());
    // A shown window under a window manager has a title bar, so a top width of zero or less means
    // the margins are meaningless.
    if (frame.top() <= 0)
        frame = QMargins(); // not shown yet, or no window manager: no frame known
    QList<QRect> areas;
    for (const QScreen *s : QGuiApplication::screens())
        areas << s->availableGeometry();
    // The larger of the layout's hint and any explicit minimum, per dimension.
    const QSize minimum = m_window.minimumSizeHint().expandedTo(m_window.minimumSize());
    const auto store = m_settings.open();
    if (const auto back = Restore(store->value(m_key).toString(), minimum, frame, areas)) {
        m_window.setGeometry(*back);
        m_kept = m_window.geometry();
        return;
    }
    // With no screen at all the window keeps whatever geometry it has.
    const QScreen *screen = m_main.screen() ? m_main.screen() : QGuiApplication::primaryScreen();
    if (screen) {
        m_window.setGeometry(
            Beside(mainFrame, m_window.size(), minimum, frame, screen->availableGeometry()));
    }
    // Recorded so that hiding an unmoved window writes nothing.
    m_kept = m_window.geometry();
}

bool Keeper::eventFilter(QObject *watched, QEvent *event)
{
    // Minimized or maximized geometry is not stored as the window's place.
    if (watched == &m_window && event->type() == QEvent::Hide && !m_window.isMinimized()
        && !m_window.isMaximized() && m_window.geometry() != m_kept) {
        m_kept = m_window.geometry();
        const auto store = m_settings.open();
        store->setValue(m_key, Text(m_kept));
    }
    // The event always goes on; the filter only observes.
    return QObject::eventFilter(watched, event);
}

} // namespace WindowPlacement
