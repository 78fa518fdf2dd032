#include "WireSchedule.h"

#include "ModFrame.h"

#include <algorithm>

namespace {
constexpr qint64 UsPerSecond = 1000000;
}

qint64 WireSchedule::wireEndUs(qint64 fromUs, int n) const
{
    if (!m_pacing)
        return fromUs;
    // Whole bits over the whole count, so that rounding never accumulates.
    const qint64 bits = qint64(n) * m_bits * UsPerSecond;
    return fromUs + (bits + m_rate - 1) / m_rate;
}

qint64 WireSchedule::silenceUs() const
{
    if (!m_pacing)
        return UnpacedGap.count();
    return ModbusLine::SilenceUs(m_rate, m_bits);
}

qint64 WireSchedule::backlogUs() const
{
    return std::min<qint64>(wireEndUs(0, ModFrame::MaxFrameBytes), MaxBacklog.count());
}

QList<qint64> WireSchedule::receive(const QByteArray &bytes, bool heard, qint64 nowUs)
{
    QList<qint64> times;
    if (bytes.isEmpty())
        return times;
    // Bytes that come while earlier ones are still on the wire queue up behind them.
    const qint64 start = std::max(nowUs, m_rxWireEndUs);
    const qint64 latest = nowUs + backlogUs();
    for (int i = 0; i < bytes.size(); ++i) {
        const qint64 end = wireEndUs(start, i + 1);
        if (end > latest)
            break;
        times.append(end);
    }
    if (m_rx.bytes.isEmpty() && m_rx.dropped == 0)
        m_rx.heard = true;
    m_rx.heard = m_rx.heard && heard;
    // Only the start of an overlong frame is kept: it can be no request anyway.
    const qsizetype keep
        = std::min<qsizetype>(times.size(), ModFrame::MaxFrameBytes - m_rx.bytes.size());
    m_rx.bytes.append(bytes.constData(), keep);
    m_rx.dropped += bytes.size() - keep;
    // The first byte always fits when no frame is under way, so a frame has its end time.
    if (!times.isEmpty()) {
        m_rxWireEndUs = times.last();
        m_rxDueUs = m_rxWireEndUs + silenceUs();
    }
    return times;
}

std::optional<WireSchedule::Frame> WireSchedule::takeFrame(qint64 nowUs)
{
    if (!receiving() || nowUs < m_rxDueUs)
        return std::nullopt;
    Frame frame = m_rx;
    frame.endUs = m_rxDueUs;
    m_rx = Frame{};
    return frame;
}

void WireSchedule::sendAt(const QByteArray &bytes, const QList<qint64> &dueUs)
{
    for (int i = 0; i < bytes.size() && i < dueUs.size(); ++i) {
        const TxByte b{ bytes.at(i), dueUs.at(i) };
        const auto at
            = std::upper_bound(m_tx.begin(), m_tx.end(), b,
                               [](const TxByte &x, const TxByte &y) { return x.dueUs < y.dueUs; });
        m_tx.insert(at, b);
        m_txFreeUs = std::max(m_txFreeUs, b.dueUs);
    }
}

void WireSchedule::send(const QByteArray &bytes, qint64 nowUs)
{
    const qint64 start = std::max(nowUs, m_txFreeUs);
    for (int i = 0; i < bytes.size(); ++i)
        m_tx.append(TxByte{ bytes.at(i), wireEndUs(start, i + 1) });
    if (!bytes.isEmpty())
        m_txFreeUs = m_tx.last().dueUs;
}

void WireSchedule::sendOverlapping(const QByteArray &bytes, qint64 startUs)
{
    // One sender's characters follow each other a character time apart, give or take the
    // rounding of whole microseconds: only a closer one is another sender's.
    const qint64 overlapUs = wireEndUs(0, 1) * 9 / 10;
    for (int i = 0; i < bytes.size(); ++i) {
        const TxByte b{ bytes.at(i), wireEndUs(startUs, i + 1) };
        const auto hit = std::find_if(m_tx.begin(), m_tx.end(), [&](const TxByte &x) {
            return x.dueUs > b.dueUs - overlapUs && x.dueUs < b.dueUs + overlapUs;
        });
        if (hit != m_tx.end()) {
            hit->byte = char(quint8(hit->byte) & quint8(b.byte));
            continue;
        }
        const auto at
            = std::upper_bound(m_tx.begin(), m_tx.end(), b,
                               [](const TxByte &x, const TxByte &y) { return x.dueUs < y.dueUs; });
        m_tx.insert(at, b);
        m_txFreeUs = std::max(m_txFreeUs, b.dueUs);
    }
}

void WireSchedule::pause(std::chrono::microseconds gap, qint64 nowUs)
{
    m_txFreeUs = std::max(nowUs, m_txFreeUs) + gap.count();
}

QByteArray WireSchedule::takeDue(qint64 nowUs)
{
    QByteArray out;
    int n = 0;
    while (n < m_tx.size() && m_tx.at(n).dueUs <= nowUs) {
        out.append(m_tx.at(n).byte);
        ++n;
    }
    m_tx.remove(0, n);
    return out;
}

int WireSchedule::dropSending()
{
    const int n = static_cast<int>(m_tx.size());
    m_tx.clear();
    return n;
}

std::optional<qint64> WireSchedule::nextEventUs() const
{
    std::optional<qint64> next;
    if (receiving())
        next = m_rxDueUs;
    if (!m_tx.isEmpty())
        next = next ? std::min(*next, m_tx.first().dueUs) : m_tx.first().dueUs;
    return next;
}

void WireSchedule::clear()
{
    m_rx = Frame{};
    m_rxWireEndUs = 0;
    m_rxDueUs = 0;
    m_tx.clear();
    m_txFreeUs = 0;
}
