// The trend window's strip chart: CH1 and CH2 against local time, painted with QPainter into any
// paint device (the window's widget, a picture to save, a benchmark's image).
#pragma once

#include "TrendHistory.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

#include <chrono>
#include <utility>

class QPainter;

class TrendPlot
{
public:
    // The words the chart shows, given by the window in its language; an empty one is not drawn.
    struct Labels
    {
        QString noData; // across an empty plot
        QString station; // %1 the station, where the station read changes
    };
    void setLabels(const Labels &labels) { m_labels = labels; }
    // The labels' font; it sets the room around the plot too.
    void setFont(const QFont &font) { m_font = font; }
    const QFont &font() const { return m_font; }

    // Not owned; null draws an empty chart.
    void setHistory(const TrendHistory *history);
    // The time shown, ending at the end time. At least one second.
    void setSpan(std::chrono::milliseconds span);
    std::chrono::milliseconds span() const { return m_span; }
    // Right edge on the history's time line (the window passes "now"); without one, the newest
    // sample.
    void setEndTime(qint64 msecs);
    // The wall clock minus the time line, ms: the time axis is labelled in wall time as the clock
    // stands now (0 while the two keep pace).
    void setWallOffset(qint64 msecs) { m_wallOffset = msecs; }
    qint64 wallOffset() const { return m_wallOffset; }

    // Indexes [from, to) of the samples the chart shows now (times in [end - span, end]), for the
    // statistics over the window shown.
    std::pair<int, int> visibleRange() const;

    // The whole chart in area. The cost follows the width of area, not the length of the history:
    // one pass over the visible samples fills per-pixel-column extents.
    void paint(QPainter &p, const QRect &area) const;
    // White background, for saving the chart as a picture.
    QImage render(const QSize &size) const;

    // A step of 1, 2 or 5 x 10^n, the smallest that covers [lo, hi] widened outward to whole steps
    // with at most maxTicks steps.
    struct Ticks
    {
        double lo = 0;
        double hi = 0;
        double step = 0;
    };
    static Ticks NiceTicks(double lo, double hi, int maxTicks);
    // The smallest readable time step (1 s .. 24 h) giving at most maxTicks steps over spanMsecs.
    static qint64 TimeStep(qint64 spanMsecs, int maxTicks);
    // The times in [start, end] that fall on whole steps of local time, offsetSecs ahead of UTC
    // (an hour step ticks at whole local hours where the offset is +5:45 too).
    static QList<qint64> TimeTicks(qint64 start, qint64 end, qint64 step, int offsetSecs);

    static QColor ChannelColor(int channel);
    // The dashed line where the station read changes.
    static QColor StationMarkColor();

    // Where paint puts things in area: the plot rectangle (one pixel column per time slot),
    // the degree axis and the time shown. Tests and the window use it to find a value or a time.
    struct Layout
    {
        QRect plot;
        Ticks value;
        qint64 start = 0;
        qint64 end = 0;
        bool hasValues = false; // a good reading of either channel is visible
        // Where the station read changes in the span shown: a new series begins at pixel x, its
        // line not joined to the one before, the place marked and labelled with the station.
        struct StationMark
        {
            int x = 0;
            quint8 station = 0;
        };
        QList<StationMark> stationMarks;
        quint8 firstStation = 0; // the station of the first sample shown
        int rowOf(double degrees) const;
        int columnOf(qint64 msecs) const; // pixel x
    };
    Layout layoutFor(const QRect &area) const;

private:
    qint64 endTime() const;

    Labels m_labels;
    QFont m_font;
    const TrendHistory *m_history = nullptr;
    std::chrono::milliseconds m_span{ std::chrono::minutes(10) };
    qint64 m_endTime = 0;
    bool m_hasEndTime = false;
    qint64 m_wallOffset = 0;
};
