#include "TrendPlot.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QLine>
#include <QPainter>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

const QColor GridColor(0xe4, 0xe4, 0xe4);
const QColor FrameColor(0x80, 0x80, 0x80);
const QColor TextColor(0x30, 0x30, 0x30);
constexpr int MinSpanMsecs = 1000;
// A flat line is shown on at least this many degrees, so its ticks stay readable.
constexpr double MinValueRange = 1.0;
// A value axis without readings.
constexpr double EmptyLo = 0;
constexpr double EmptyHi = 50;

// One pixel column of one channel, in tenths.
struct Column
{
    int count = 0;
    qint16 first = 0, last = 0, lo = 0, hi = 0;
    bool gap = false; // a sample without a good value for the channel fell here
    bool joinPrev = false; // the first good value here continues the line of the previous one
};

// One channel's line through the pass over the samples.
struct Trace
{
    Column *cols;
    bool broken = true; // the line cannot continue from the last good value (a gap since)
    Column *rejoin = nullptr; // broken only by a silence that may turn out a change of interval

    void place(int col, bool good, qint16 v, bool silent)
    {
        Column &c = cols[col];
        if (!good) {
            c.gap = true;
            broken = true;
            return;
        }
        if (c.count == 0) {
            c.first = c.lo = c.hi = v;
            c.joinPrev = !broken && !silent;
            if (silent && !broken)
                rejoin = &c;
        } else {
            c.lo = std::min(c.lo, v);
            c.hi = std::max(c.hi, v);
        }
        c.last = v;
        ++c.count;
        broken = false;
    }
    void settle(bool join)
    {
        if (join && rejoin)
            rejoin->joinPrev = true;
        rejoin = nullptr;
    }
    // Another station from here on: another series, never joined to the line before.
    void cut()
    {
        broken = true;
        rejoin = nullptr;
    }
};

struct Pass
{
    TrendPlot::Layout layout;
    std::vector<Column> cols[2];
};

// Space around the plot for the labels and the legend.
QRect PlotRect(const QRect &area, const QFontMetrics &fm)
{
    const int left = fm.horizontalAdvance(QStringLiteral("-888.8")) + 10;
    const int top = fm.height() + 10;
    const int bottom = fm.height() + 10;
    const int right = fm.horizontalAdvance(QStringLiteral("00:00:00")) / 2 + 4;
    return area.adjusted(left, top, -right, -bottom);
}

int DecimalsFor(double step)
{
    if (step >= 1 - 1e-9)
        return 0;
    if (step >= 0.1 - 1e-9)
        return 1;
    return 2;
}

} // namespace

void TrendPlot::setHistory(const TrendHistory *history)
{
    m_history = history;
}

void TrendPlot::setSpan(std::chrono::milliseconds span)
{
    m_span = std::max(span, std::chrono::milliseconds(MinSpanMsecs));
}

void TrendPlot::setEndTime(qint64 msecs)
{
    m_endTime = msecs;
    m_hasEndTime = true;
}

qint64 TrendPlot::endTime() const
{
    if (m_hasEndTime)
        return m_endTime;
    if (m_history && m_history->size() > 0)
        return m_history->at(m_history->size() - 1).msecs;
    // Nothing to show: the time axis still reads as the present.
    return QDateTime::currentMSecsSinceEpoch();
}

std::pair<int, int> TrendPlot::visibleRange() const
{
    if (!m_history)
        return { 0, 0 };
    const qint64 end = endTime();
    return { m_history->lowerBound(end - m_span.count()), m_history->lowerBound(end + 1) };
}

QColor TrendPlot::ChannelColor(int channel)
{
    return channel == 0 ? QColor(0x1f, 0x5f, 0xbf) : QColor(0xd0, 0x30, 0x20);
}

QColor TrendPlot::StationMarkColor()
{
    return QColor(0x20, 0x90, 0x40);
}

TrendPlot::Ticks TrendPlot::NiceTicks(double lo, double hi, int maxTicks)
{
    if (hi < lo)
        std::swap(lo, hi);
    maxTicks = std::max(1, maxTicks);
    if (hi == lo) {
        lo -= 0.5;
        hi += 0.5;
    }
    const double raw = (hi - lo) / maxTicks;
    double mag = std::pow(10.0, std::floor(std::log10(raw)));
    static const double Multiples[] = { 1, 2, 5 };
    // Widening to whole steps can add up to a step at each end, so the first candidate may not fit.
    for (;;) {
        for (double m : Multiples) {
            const double step = m * mag;
            if (step < raw * (1 - 1e-9))
                continue;
            const double tlo = std::floor(lo / step + 1e-9) * step;
            const double thi = std::ceil(hi / step - 1e-9) * step;
            if ((thi - tlo) / step <= maxTicks + 1e-9)
                return { tlo, thi, step };
        }
        mag *= 10;
    }
}

qint64 TrendPlot::TimeStep(qint64 spanMsecs, int maxTicks)
{
    static const qint64 Steps[] = {
        1000,   2000,   5000,    10000,   15000,   30000,    60000,    120000,   300000,
        600000, 900000, 1800000, 3600000, 7200000, 10800000, 21600000, 43200000, 86400000,
    };
    maxTicks = std::max(1, maxTicks);
    for (qint64 step : Steps) {
        if (spanMsecs <= step * maxTicks)
            return step;
    }
    return Steps[std::size(Steps) - 1];
}

QList<qint64> TrendPlot::TimeTicks(qint64 start, qint64 end, qint64 step, int offsetSecs)
{
    QList<qint64> ticks;
    if (step <= 0)
        return ticks;
    const qint64 offset = qint64(offsetSecs) * 1000;
    const qint64 local = start + offset;
    // The first whole step at or after start, rounding towards the future for times before 1970
    // too.
    qint64 whole = local / step;
    if (whole * step < local)
        ++whole;
    for (qint64 tick = whole * step - offset; tick <= end; tick += step)
        ticks.append(tick);
    return ticks;
}

int TrendPlot::Layout::rowOf(double degrees) const
{
    const double frac = (value.hi - degrees) / (value.hi - value.lo);
    return plot.top() + int(std::lround(frac * (plot.height() - 1)));
}

int TrendPlot::Layout::columnOf(qint64 msecs) const
{
    const qint64 span = std::max<qint64>(1, end - start);
    const qint64 col = (msecs - start) * plot.width() / span;
    return plot.left() + int(std::clamp<qint64>(col, 0, plot.width() - 1));
}

static void Fill(const TrendHistory *history, std::pair<int, int> range, Pass &pass)
{
    TrendPlot::Layout &lay = pass.layout;
    const int width = lay.plot.width();
    const qint64 span = std::max<qint64>(1, lay.end - lay.start);
    for (auto &cols : pass.cols)
        cols.assign(size_t(std::max(0, width)), Column());
    if (!history || width <= 0)
        range = { 0, 0 }; // no columns to fill; the axis still gets its range

    // The first time of column c is start + ceil(c * span / width): times only grow, so the column
    // moves on by comparing with the next one's first time, without a division per sample.
    int col = 0;
    const auto edge = [&](int c) {
        if (c >= width)
            return std::numeric_limits<qint64>::max();
        return lay.start + (qint64(c) * span + width - 1) / width;
    };
    qint64 next = edge(1);

    // A silence is a time between samples more than three times the intervals on both sides of it
    // (reading stopped and started again); a longer interval chosen on the way is not. Whether the
    // interval after it is as long is known one sample later: the line is broken at once and joined
    // again then.
    qint64 prev = 0;
    qint64 prevDelta = 0;
    qint64 silence = 0;
    bool first = true;
    quint8 station = 0;
    Trace trace0{ pass.cols[0].data() };
    Trace trace1{ pass.cols[1].data() };
    const auto [run1, run2] = history ? history->runs(range.first, range.second)
                                      : std::pair<TrendHistory::Run, TrendHistory::Run>();
    for (const TrendHistory::Run &run : { run1, run2 }) {
        for (const TrendSample *s = run.data, *e = run.data + run.size; s != e; ++s) {
            const qint64 t = s->msecs;
            while (t >= next) {
                ++col;
                next = edge(col + 1);
            }
            const bool opening = first;
            const qint64 delta = first ? 0 : t - prev;
            first = false;
            if (silence > 0) {
                const bool join = 3 * delta >= silence;
                trace0.settle(join);
                trace1.settle(join);
                silence = 0;
            }
            const bool silent = prevDelta > 0 && delta > 3 * prevDelta;
            if (silent)
                silence = delta;
            prev = t;
            prevDelta = delta;
            if (opening) {
                lay.firstStation = s->station;
            } else if (station != s->station) {
                trace0.cut();
                trace1.cut();
                lay.stationMarks.append({ lay.plot.left() + col, s->station });
            }
            station = s->station;
            const bool answered = s->answered();
            trace0.place(col, answered && s->good(0), s->tenths[0], silent);
            trace1.place(col, answered && s->good(1), s->tenths[1], silent);
        }
    }

    // The value axis from the columns that are drawn (a gap column shows nothing).
    int lo = 0;
    int hi = 0;
    bool any = false;
    for (const auto &cols : pass.cols) {
        for (const Column &c : cols) {
            if (c.count == 0 || c.gap)
                continue;
            lo = any ? std::min<int>(lo, c.lo) : c.lo;
            hi = any ? std::max<int>(hi, c.hi) : c.hi;
            any = true;
        }
    }
    lay.hasValues = any;
    double vlo = EmptyLo;
    double vhi = EmptyHi;
    if (any) {
        vlo = lo / 10.0;
        vhi = hi / 10.0;
        if (vhi - vlo < MinValueRange) {
            const double mid = (vlo + vhi) / 2;
            vlo = mid - MinValueRange / 2;
            vhi = mid + MinValueRange / 2;
        }
        const double margin = (vhi - vlo) * 0.05;
        vlo -= margin;
        vhi += margin;
    }
    const int maxTicks = std::clamp(lay.plot.height() / 40, 2, 10);
    lay.value = TrendPlot::NiceTicks(vlo, vhi, maxTicks);
}

TrendPlot::Layout TrendPlot::layoutFor(const QRect &area) const
{
    Pass pass;
    pass.layout.plot = PlotRect(area, QFontMetrics(m_font));
    pass.layout.end = endTime();
    pass.layout.start = pass.layout.end - m_span.count();
    Fill(m_history, visibleRange(), pass);
    return pass.layout;
}

void TrendPlot::paint(QPainter &p, const QRect &area) const
{
    p.save();
    p.setFont(m_font);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(area, Qt::white);
    const QFontMetrics fm(m_font);

    Pass pass;
    Layout &lay = pass.layout;
    lay.plot = PlotRect(area, fm);
    lay.end = endTime();
    lay.start = lay.end - m_span.count();
    if (lay.plot.width() < 10 || lay.plot.height() < 10) {
        p.restore();
        return;
    }
    Fill(m_history, visibleRange(), pass);
    const QRect &plot = lay.plot;

    // Degree axis: grid lines and labels.
    const int decimals = DecimalsFor(lay.value.step);
    const int valueSteps = int(std::lround((lay.value.hi - lay.value.lo) / lay.value.step));
    for (int k = 0; k <= valueSteps; ++k) {
        double v = lay.value.lo + k * lay.value.step;
        if (std::abs(v) < lay.value.step / 2)
            v = 0; // no "-0.0"
        const int y = lay.rowOf(v);
        p.setPen(GridColor);
        p.drawLine(plot.left(), y, plot.right(), y);
        p.setPen(TextColor);
        const QRect label(area.left(), y - fm.height() / 2, plot.left() - area.left() - 6,
                          fm.height());
        p.drawText(label, Qt::AlignRight | Qt::AlignVCenter, QString::number(v, 'f', decimals));
    }
    p.drawText(QRect(area.left(), area.top() + 2, plot.left() - area.left() - 6, fm.height()),
               Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("°C"));

    // Time axis in local time as the wall clock stands now, ticks on whole local seconds, minutes
    // or hours.
    const qint64 span = lay.end - lay.start;
    const qint64 wallStart = lay.start + m_wallOffset;
    const int timeLabelWidth = fm.horizontalAdvance(QStringLiteral("00:00:00")) + 16;
    const qint64 step = TimeStep(span, std::max(1, plot.width() / timeLabelWidth));
    const QString timeFormat = step < 60000 ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm");
    const int offset = QDateTime::fromMSecsSinceEpoch(wallStart).offsetFromUtc();
    for (qint64 tick : TimeTicks(wallStart, wallStart + span, step, offset)) {
        const int x
            = plot.left() + int((tick - wallStart) * plot.width() / std::max<qint64>(1, span));
        if (x > plot.right())
            break;
        p.setPen(GridColor);
        p.drawLine(x, plot.top(), x, plot.bottom());
        p.setPen(TextColor);
        const QString text = QDateTime::fromMSecsSinceEpoch(tick).toString(timeFormat);
        const int w = fm.horizontalAdvance(text);
        // Kept inside the area: the first and last ticks may sit on the plot's edges.
        const int left = std::clamp(x - w / 2 - 2, area.left(), area.right() - w - 4);
        p.drawText(QRect(left, plot.bottom() + 4, w + 4, fm.height()), Qt::AlignCenter, text);
    }
    p.setPen(FrameColor);
    p.setBrush(Qt::NoBrush);
    p.drawRect(plot.adjusted(-1, -1, 0, 0));

    // Each change of station: a dashed line where the new series begins, labelled with its
    // station at the top of the plot (the readings are drawn over both); the series at the left
    // edge is labelled as well, so every line shown can be told by its station.
    if (!lay.stationMarks.isEmpty()) {
        const auto label = [&](int x, quint8 station) {
            if (m_labels.station.isEmpty())
                return;
            const QString text = m_labels.station.arg(station);
            const int w = fm.horizontalAdvance(text) + 4;
            const QRect box(std::min(x + 2, plot.right() - w), plot.top() + 1, w, fm.height());
            p.setPen(StationMarkColor());
            p.drawText(box, Qt::AlignCenter, text);
        };
        label(plot.left(), lay.firstStation);
        for (const Layout::StationMark &mark : lay.stationMarks) {
            p.setPen(QPen(StationMarkColor(), 1, Qt::DashLine));
            p.drawLine(mark.x, plot.top(), mark.x, plot.bottom());
            label(mark.x, mark.station);
        }
    }

    // The channels: per column its first, lowest, highest and last value, so a single spike among
    // many samples still shows, joined to the next column unless a gap or a silence lies between.
    // All of a channel's segments go out in one call, however many gaps break its line.
    p.setClipRect(plot);
    QVector<QLine> segments;
    QVector<QPoint> ends;
    segments.reserve(plot.width() * 4);
    for (int ch = 0; ch < 2; ++ch) {
        segments.clear();
        ends.clear();
        QPoint at;
        bool open = false;
        const auto to = [&](const QPoint &pt) {
            if (open && pt != at)
                segments.append(QLine(at, pt));
            at = pt;
            open = true;
        };
        // A thin aliased line leaves out its end pixel: the last value of a run is a point.
        const auto close = [&] {
            if (open)
                ends.append(at);
            open = false;
        };
        const auto &cols = pass.cols[ch];
        for (int x = 0; x < int(cols.size()); ++x) {
            const Column &c = cols[size_t(x)];
            if (c.gap) {
                close();
                continue;
            }
            if (c.count == 0)
                continue;
            if (!c.joinPrev)
                close();
            const int px = plot.left() + x;
            to(QPoint(px, lay.rowOf(c.first / 10.0)));
            if (c.lo != c.hi) {
                to(QPoint(px, lay.rowOf(c.lo / 10.0)));
                to(QPoint(px, lay.rowOf(c.hi / 10.0)));
            }
            to(QPoint(px, lay.rowOf(c.last / 10.0)));
        }
        close();
        p.setPen(QPen(ChannelColor(ch), 1));
        p.drawLines(segments);
        p.drawPoints(ends.constData(), int(ends.size()));
    }
    p.setClipping(false);

    // Legend above the plot, right-aligned.
    int lx = plot.right();
    for (int ch = 1; ch >= 0; --ch) {
        const QString name = ch == 0 ? QStringLiteral("CH1") : QStringLiteral("CH2");
        const int w = fm.horizontalAdvance(name);
        lx -= w;
        const int ly = area.top() + 2;
        p.setPen(TextColor);
        p.drawText(QRect(lx, ly, w, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
        lx -= 24;
        p.fillRect(QRect(lx, ly + fm.height() / 2 - 1, 18, 3), ChannelColor(ch));
        lx -= 14;
    }

    if (!lay.hasValues && !m_labels.noData.isEmpty()) {
        p.setPen(TextColor);
        p.drawText(plot, Qt::AlignCenter, m_labels.noData);
    }
    p.restore();
}

QImage TrendPlot::render(const QSize &size) const
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    paint(p, image.rect());
    return image;
}
