/*
 * Wraps TrendPlot in a widget. Each setter forwards to the plot and schedules a repaint, and
 * paintEvent draws the plot over the widget's whole rectangle.
 */
#include "TrendChart.h"

#include "TrendTexts.h"

#include <QEvent>
#include <QPainter>

TrendChart::TrendChart(QWidget *parent) : QWidget(parent)
{
    // Qt skips erasing the background before painting, so what shows is only what the plot paints.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_plot.setLabels({ TrendTexts::ChartNoData, TrendTexts::ChartStation });
    m_plot.setFont(font());
}

void TrendChart::setHistory(const TrendHistory *history)
{
    m_plot.setHistory(history);
    update();
}

void TrendChart::setSpan(std::chrono::milliseconds span)
{
    m_plot.setSpan(span);
    update();
}

void TrendChart::setEndTime(qint64 msecs)
{
    m_plot.setEndTime(msecs);
    update();
}

void TrendChart::setWallOffset(qint64 msecs)
{
    // An unchanged offset schedules no repaint.
    if (msecs == m_plot.wallOffset())
        return;
    m_plot.setWallOffset(msecs);
    update();
}

void TrendChart::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    m_plot.paint(p, rect());
}

void TrendChart::changeEvent(QEvent *event)
{
    // The plot's labels and the room they take follow the widget's font.
    if (event->type() == QEvent::FontChange) {
        m_plot.setFont(font());
        update();
    }
    QWidget::changeEvent(event);
}
