// The trend window's strip chart as a widget: TrendPlot painted at the widget's size, with the
// window's words and the widget's font.
#pragma once

#include "TrendPlot.h"

#include <QWidget>

#include <chrono>
#include <utility>

class TrendChart : public QWidget
{
    Q_OBJECT
public:
    explicit TrendChart(QWidget *parent = nullptr);

    // Not owned; null draws an empty chart.
    void setHistory(const TrendHistory *history);
    // The time shown, ending at the end time. At least one second.
    void setSpan(std::chrono::milliseconds span);
    std::chrono::milliseconds span() const { return m_plot.span(); }
    // Right edge on the readings' time line (the window passes "now"); without one, the newest
    // sample.
    void setEndTime(qint64 msecs);
    // The wall clock minus the time line (TrendPlot::setWallOffset): the labels of the time axis.
    void setWallOffset(qint64 msecs);

    // Indexes [from, to) of the samples the chart shows now, for the statistics over the window
    // shown.
    std::pair<int, int> visibleRange() const { return m_plot.visibleRange(); }

    // What the widget paints, at any size: the picture saved as PNG.
    QImage render(const QSize &size) const { return m_plot.render(size); }
    using QWidget::render; // QWidget's own render overloads stay callable
    const TrendPlot &plot() const { return m_plot; }

    QSize sizeHint() const override { return { 800, 360 }; }
    QSize minimumSizeHint() const override { return { 200, 120 }; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    TrendPlot m_plot;
};
