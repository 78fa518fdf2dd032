#include "TrafficLog.h"

#include "FilePaths.h"

#include <QRegularExpression>

TrafficLog::TrafficLog(Clock now) : m_now(std::move(now))
{
    if (!m_now)
        m_now = [] {
            return QDateTime::currentDateTime();
        };
}

bool TrafficLog::open(const QString &path)
{
    close();
    m_error.clear();
    m_path = path;
    // Unbuffered: every entry reaches the system when it is written, not when a buffer fills.
    if (!FilePaths::OpenAppend(m_file, path, QIODevice::WriteOnly | QIODevice::Unbuffered,
                               &m_error)) {
        close();
        return false;
    }
    return true;
}

void TrafficLog::close()
{
    if (m_file.isOpen())
        m_file.close();
}

bool TrafficLog::append(const QString &entry)
{
    if (!m_file.isOpen())
        return false;
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    const QString lead = stamp(m_now()) + QLatin1Char(' ');
    QString text;
    for (const QString &line : entry.split(lineBreak))
        text += lead + line + QLatin1String("\r\n");
    const QByteArray bytes = text.toUtf8();
    if (m_file.write(bytes) != bytes.size() || !m_file.flush())
        return fail();
    // A log whose file or folder was removed takes every entry without a word, and loses it.
    m_error = FilePaths::Detached(m_file, m_path);
    if (!m_error.isEmpty()) {
        close();
        return false;
    }
    return true;
}

QString TrafficLog::stamp(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

bool TrafficLog::fail()
{
    m_error = m_file.errorString();
    close();
    return false;
}
