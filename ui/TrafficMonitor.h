// The traffic monitor's behaviour around its text field: entries appended at the end, a bound on
// the lines it keeps (Monitor/MaxLines; the oldest go first), the
// right-click menu (copy, select all, clear, save, continuous log), saving its text to a file, and
// the continuous log (Log/File) that keeps every entry the bound lets go.
#pragma once

#include "TrafficLog.h"

#include <QObject>
#include <QString>

class MessageSink;
class MonitorEdit;
class QAction;
class QMenu;
class QPoint;
class SettingsStore;

class TrafficMonitor : public QObject
{
    Q_OBJECT
public:
    // Lines kept when the settings name no bound: at about 600 bytes a line on screen, some
    // 30 MiB; at one exchange a second (four lines) over three hours of traffic.
    static constexpr int DefaultMaxLines = 50000;

    TrafficMonitor(MonitorEdit &edit, const SettingsStore &settings, MessageSink &messages,
                   TrafficLog::Clock now = {}, QObject *parent = nullptr);

    // Reads the bound and the log file from the settings; a log that cannot be opened says so
    // in the monitor and stays off.
    void Load();

    // Appends the text and a line break and shows the last line; the log gets the entry too.
    void Append(const QString &entry);
    // The whole text, lines ending in CR LF.
    QString Text() const;
    // What "CLR" leaves: a single blank. The log keeps what it has.
    void Clear();

    int MaxLines() const { return m_maxLines; }
    bool Logging() const { return m_log.isOpen(); }

    // Writes the text as shown, UTF-8 with CR LF, to the file. False when it could not.
    bool SaveTo(const QString &path, QString *error = nullptr);
    // Starts the log into the file (and keeps it in the settings), or stops it for an empty path.
    bool StartLog(const QString &path);
    void StopLog();

    // The right-click menu's entries: copy, select all, clear, save, and the log switch.
    void FillMenu(QMenu &menu);

public slots:
    // Asks for a file, starting in the last folder used, and saves into it.
    void Save();
    // The menu's log switch: on asks for the file, off stops the log.
    void SetLogging(bool on);

signals:
    // "清除" in the menu: the window clears the monitor as "CLR" does.
    void ClearRequested();

private:
    void ShowMenu(const QPoint &pos);
    QString AskFile(const QString &title);
    // The log could not take an entry: one line in the monitor, and the log is off.
    void LogFailed();

    MonitorEdit &m_edit;
    const SettingsStore &m_settings;
    MessageSink &m_messages;
    TrafficLog m_log;
    QAction *m_saveAction;
    int m_maxLines = DefaultMaxLines;
};
