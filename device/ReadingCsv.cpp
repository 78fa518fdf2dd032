#include "ReadingCsv.h"

#include "FilePaths.h"

#include <QFile>

namespace ReadingCsv {

QString Header()
{
    return QStringLiteral("time,temp1,temp2,status");
}

QString StationsHeader()
{
    return QStringLiteral("time,address,temp1,temp2,status");
}

QString StatusOk()
{
    return QStringLiteral("ok");
}

QString StatusSensorError()
{
    return QStringLiteral("sensor_error");
}

QString StatusNoAnswer()
{
    return QStringLiteral("no_answer");
}

QString StatusPortLost()
{
    return QStringLiteral("port_lost");
}

QString TimeText(const QDateTime &when)
{
    // toOffsetFromUtc keeps the local wall time but writes the offset (+01:00) instead of nothing.
    return when.toOffsetFromUtc(when.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

QString DegreesText(int tenths)
{
    return QString::number(tenths / 10.0, 'f', 1);
}

namespace {
QString RowWith(const QDateTime &when, const QString &at, std::optional<qint16> temp1,
                std::optional<qint16> temp2, const QString &status)
{
    const auto cell = [](std::optional<qint16> t) {
        return t ? DegreesText(*t) : QString();
    };
    return QStringLiteral("%1,%2%3,%4,%5\n")
        .arg(TimeText(when), at, cell(temp1), cell(temp2), status);
}
} // namespace

QString Row(const QDateTime &when, std::optional<qint16> temp1, std::optional<qint16> temp2,
            const QString &status, int station)
{
    const QString at = station ? QStringLiteral("%1,").arg(station) : QString();
    return RowWith(when, at, temp1, temp2, status);
}

QString StationRow(const QDateTime &when, int station, std::optional<qint16> temp1,
                   std::optional<qint16> temp2, const QString &status)
{
    return RowWith(when, QStringLiteral("%1,").arg(station), temp1, temp2, status);
}

QByteArray FirstLine(QIODevice &file)
{
    QByteArray line = file.readLine(HeadLimit);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

Appender::Appender(QString path, QString header)
    : m_path(std::move(path)), m_header(std::move(header))
{ }

Appender::~Appender() = default;

std::optional<QString> Appender::open()
{
    m_file = std::make_unique<QFile>();
    m_lost.clear();
    QString why;
    const auto refuse = [this](const QString &text) {
        m_file.reset();
        return text;
    };
    if (!FilePaths::OpenAppend(*m_file, m_path, QIODevice::ReadWrite | QIODevice::Text, &why))
        return refuse(QStringLiteral("无法写入 %1: %2").arg(m_path, why));
    // An existing log is continued, never overwritten; another file is not touched.
    const qint64 size = m_file->size();
    QByteArray start;
    if (size > 0) {
        m_file->seek(0);
        const QByteArray head = FirstLine(*m_file).trimmed();
        // A log of one module is not continued with several, nor the other way round: its rows
        // would lack the station, or have one too many columns.
        if (head == Header().toUtf8() || head == StationsHeader().toUtf8()) {
            if (head != m_header.toUtf8())
                return refuse(
                    QStringLiteral("%1 是 kx20ctl 的另一种记录 (%2), 与本次的 %3 不同, 未改动。")
                        .arg(m_path, QString::fromUtf8(head), m_header));
        } else {
            return refuse(
                QStringLiteral("%1 已存在且不是 kx20ctl 的记录文件, 未改动。").arg(m_path));
        }
        // A log cut off in the middle of a row: the next row starts on a line of its own.
        m_file->seek(size - 1);
        if (m_file->read(1) != "\n")
            start = "\n";
    } else {
        start = (m_header + QLatin1Char('\n')).toUtf8();
    }
    if (!start.isEmpty() && !FilePaths::AppendWhole(*m_file, start, &why, m_write))
        return refuse(QStringLiteral("无法写入 %1: %2").arg(m_path, why));
    return std::nullopt;
}

bool Appender::append(const QString &row)
{
    if (!m_file)
        return false;
    if (FilePaths::AppendWhole(*m_file, row.toUtf8(), &m_lost, m_write))
        m_lost = FilePaths::Detached(*m_file, m_path);
    if (m_lost.isEmpty())
        return true;
    m_file.reset();
    m_lost = QStringLiteral("记录文件 %1 无法继续写入: %2。").arg(m_path, m_lost);
    return false;
}

} // namespace ReadingCsv
