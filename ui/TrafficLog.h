// The continuous traffic log: every monitor line appended to a file as it is shown, led by the
// local time with milliseconds, and flushed at once, so that a crash or a pulled plug loses
// nothing already shown.
#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>

#include <functional>

class TrafficLog
{
public:
    using Clock = std::function<QDateTime()>;

    // now gives the time stamp of each entry; empty for the local wall clock.
    explicit TrafficLog(Clock now = {});

    // Opens the file for appending (created when missing), a regular file only (FilePaths). False,
    // with errorString(), when it cannot be opened; the log is then closed.
    bool open(const QString &path);
    void close();
    bool isOpen() const { return m_file.isOpen(); }
    QString path() const { return m_path; }

    // Writes each line of the entry (CR LF, LF or CR end a line) behind one time stamp, ending
    // in CR LF, and flushes. False, with errorString(), when not all of it reached the file or
    // the file is no longer under its name (removed, its folder gone); the log is then closed.
    bool append(const QString &entry);

    QString errorString() const { return m_error; }

    // "2026-12-13T14:30:01.123": ISO 8601, local time, milliseconds.
    static QString stamp(const QDateTime &time);

private:
    bool fail();

    Clock m_now;
    QFile m_file;
    QString m_path;
    QString m_error;
};
