// The trend window's strip chart: CH1 and CH2 against local time, drawn with QPainter.
#pragma once

#include "TrendHistory.h"

#include <QImage>
#include <QWidget>

#include <chrono>
#include <utility>
#include <vector>

class TrendChart : public QWidget
{
    Q_OBJECT
public:
    explicit TrendChart(QWidget *parent = nullptr);

    // Not owned; null draws an empty chart.
    void setHistory(const TrendHistory *history);
    // The time shown, ending at the end time.
    void setSpan(std::chrono::milliseconds span);
    std::chrono::milliseconds span() const { return m_span; }
    // Right edge (the window passes "now"); without one, the newest sample.
    void setEndTime(qint64 msecs);

    // Indexes [from, to) of the samples the chart shows now, for the statistics over the window
    // shown.
    std::pair<int, int> visibleRange() const;

    // What paintEvent draws; benchmarks and PNG use it.
    void paintChart(QPainter &p, const QRect &area) const;
    // White background, for saving the chart as a picture.
    QImage render(const QSize &size) const;

    // Axis ticks: a step of 1, 2 or 5 x 10^n that puts about maxTicks ticks on [lo, hi], and the
    // range widened outward to whole steps.
    struct Ticks
    {
        double lo = 0;
        double hi = 0;
        double step = 0;
    };
    static Ticks NiceTicks(double lo, double hi, int maxTicks);
    // A time step (1 s .. 24 h, from a list of readable steps) giving at most maxTicks ticks over
    // span.
    static qint64 TimeStep(qint64 spanMsecs, int maxTicks);

    QSize sizeHint() const override { return { 800, 360 }; }
    QSize minimumSizeHint() const override { return { 200, 120 }; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qint64 endTime() const;

    const TrendHistory *m_history = nullptr;
    std::chrono::milliseconds m_span{ std::chrono::minutes(10) };
    qint64 m_endTime = 0;
    bool m_hasEndTime = false;
};
