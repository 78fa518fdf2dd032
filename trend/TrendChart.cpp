/*
 * Holds the strip chart's view state: the history pointer, the span and an optional end time
 * decide which samples are in view, and each setter asks for a repaint. Both paintEvent and render
 * draw through paintChart, so the screen and a saved picture come from the same drawing call.
 */
#include "TrendChart.h"

#include <QPainter>

TrendChart::TrendChart(QWidget *parent) : QWidget(parent) { }

void TrendChart::setHistory(const TrendHistory *history)
{
    m_history = history;
    update();
}

void TrendChart::setSpan(std::chrono::milliseconds span)
{
    m_span = span;
    update();
}

void TrendChart::setEndTime(qint64 msecs)
{
    m_endTime = msecs;
    m_hasEndTime = true;
    update();
}

// The right edge falls back from the set end time to the newest sample's time, then to 0 when
// there is no history or it is empty.
qint64 TrendChart::endTime() const
{
    if (m_hasEndTime)
        return m_endTime;
    if (m_history && m_history->size() > 0)
        return m_history->at(m_history->size() - 1).msecs;
    return 0;
}

std::pair<int, int> TrendChart::visibleRange() const
{
    if (!m_history)
        return { 0, 0 };
    const qint64 end = endTime();
    // lowerBound(end + 1) keeps samples stamped exactly at end: with end 600000 and span 600000,
    // the samples with msecs in [0, 600000] are in view.
    return { m_history->lowerBound(end - m_span.count()), m_history->lowerBound(end + 1) };
}

TrendChart::Ticks TrendChart::NiceTicks(double lo, double hi, int)
{
    return { lo, hi, 1 };
}

qint64 TrendChart::TimeStep(qint64, int)
{
    return 1000;
}

void TrendChart::paintChart(QPainter &p, const QRect &area) const
{
    p.fillRect(area, Qt::white);
}

QImage TrendChart::render(const QSize &size) const
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    paintChart(p, image.rect());
    return image;
}

void TrendChart::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintChart(p, rect());
}
