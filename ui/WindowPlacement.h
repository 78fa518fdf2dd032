// Where a second window (the trend window) opens: beside the main window, inside the free area of
// its screen (without the taskbar) at any display scaling, smaller where the screen is small; and
// where it was last, kept in the settings, while that place is still on a screen. The arithmetic is
// plain rectangles, so a test checks it for any screen; Keeper applies and keeps it.
#pragma once

#include <QList>
#include <QMargins>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

class QWidget;
class SettingsStore;

namespace WindowPlacement {

// The settings key of the trend window's last place: "x,y,width,height" of its inside (without the
// frame), in the screen's logical pixels.
inline const QString TrendKey = QStringLiteral("Trend/Geometry");

// The inside of a window of the wanted size (shrunk to fit, never below minimum unless the free
// area is smaller still) with its frame (frame: the frame's widths) beside mainFrame (the main
// window with its frame): to its right where that fits, else its left, else where it covers the
// main window least; tops aligned; always inside available.
QRect Beside(const QRect &mainFrame, const QSize &wanted, const QSize &minimum,
             const QMargins &frame, const QRect &available);

// A saved inside back on the screen it was on: moved and shrunk into that screen's free area. None
// when no screen's free area holds the saved frame's centre (that screen has gone) or the text is
// no place.
std::optional<QRect> Restore(const QString &saved, const QSize &minimum, const QMargins &frame,
                             const QList<QRect> &availableAreas);

QString Text(const QRect &inside);

// Places window beside main (or where it was, from the settings) before its first show, and
// writes its place to the settings whenever it is hidden.
class Keeper : public QObject
{
public:
    Keeper(QWidget &window, QWidget &main, const SettingsStore &settings, QString key);

    // Before the window is first shown.
    void Place();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget &m_window;
    QWidget &m_main;
    const SettingsStore &m_settings;
    QString m_key;
    // Where it was put or last kept: a window the operator left there is not written back, so
    // opening and closing it never rewrites the settings file.
    QRect m_kept;
};

} // namespace WindowPlacement
