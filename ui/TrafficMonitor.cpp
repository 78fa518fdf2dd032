/*
 * Drives the monitor's text field and its continuous log. Load reads the line bound and the log
 * file from the settings. Append writes each entry to the field and, while the log is open, to the
 * TrafficLog. The right-click menu and the window-wide save shortcut lead to Save and SetLogging,
 * which both pick a file through AskFile. Any log failure goes through LogFailed, which turns the
 * log off and removes Log/File from the settings.
 */
#include "TrafficMonitor.h"

#include "DataPlaces.h"
#include "FilePaths.h"
#include "MessageSink.h"
#include "MonitorEdit.h"
#include "SettingsStore.h"
#include "UiTexts.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>

namespace {
const QString KeyMaxLines = QStringLiteral("Monitor/MaxLines");
const QString KeyLogFile = QStringLiteral("Log/File");
const QString KeyLastFolder = QStringLiteral("Log/LastFolder");
const QString CrLf = QStringLiteral("\r\n");
} // namespace

TrafficMonitor::TrafficMonitor(MonitorEdit &edit, const SettingsStore &settings,
                               MessageSink &messages, TrafficLog::Clock now, QObject *parent)
    : QObject(parent), m_edit(edit), m_settings(settings), m_messages(messages),
      m_log(std::move(now))
{
    m_edit.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&m_edit, &QWidget::customContextMenuRequested, this, &TrafficMonitor::ShowMenu);

    // Ctrl+S saves from anywhere in the window.
    m_saveAction = new QAction(UiTexts::MenuSave, this);
    m_saveAction->setShortcut(QKeySequence::Save);
    m_saveAction->setShortcutContext(Qt::WindowShortcut);
    connect(m_saveAction, &QAction::triggered, this, &TrafficMonitor::Save);
    m_edit.addAction(m_saveAction);
}

void TrafficMonitor::Load()
{
    const auto settings = m_settings.open();
    bool ok = false;
    const int lines = settings->value(KeyMaxLines).toString().trimmed().toInt(&ok);
    // Zero, negative or non-numeric values give DefaultMaxLines: " 200 " gives 200, while "0" or
    // "abc" gives 50000.
    m_maxLines = ok && lines > 0 ? lines : DefaultMaxLines;
    // One block a line, and the empty one behind the last line break. The document drops its
    // first block as a new one comes: about 8 % more work per entry, against a layout of the
    // whole top when many lines go at once.
    m_edit.setMaximumBlockCount(m_maxLines + 1);

    const QString logFile = settings->value(KeyLogFile).toString();
    // An empty Log/File means no log. A file that cannot be opened goes through LogFailed, which
    // also removes the key, so the next Load does not try it again.
    if (!logFile.isEmpty() && !m_log.open(logFile))
        LogFailed();
}

void TrafficMonitor::Append(const QString &entry)
{
    m_edit.appendText(entry + CrLf);
    // The field gets the entry first, so a failure line from LogFailed lands below the entry that
    // failed.
    if (m_log.isOpen() && !m_log.append(entry))
        LogFailed();
}

QString TrafficMonitor::Text() const
{
    return m_edit.textCrLf();
}

void TrafficMonitor::Clear()
{
    m_edit.setTextCrLf(QStringLiteral(" "));
}

bool TrafficMonitor::SaveTo(const QString &path, QString *error)
{
    // The dialog lets one pick a FIFO or a device as well; the save would put the text on it.
    return FilePaths::WriteWhole(path, Text().toUtf8(), {}, error);
}

bool TrafficMonitor::StartLog(const QString &path)
{
    // An empty path counts as switching the log off, not as a failure.
    if (path.isEmpty()) {
        StopLog();
        return true;
    }
    if (!m_log.open(path)) {
        LogFailed();
        return false;
    }
    const auto settings = m_settings.open();
    // The path is stored only once the open has succeeded, so the next Load reopens a file that
    // worked.
    settings->setValue(KeyLogFile, path);
    return true;
}

void TrafficMonitor::StopLog()
{
    m_log.close();
    const auto settings = m_settings.open();
    settings->remove(KeyLogFile);
}

void TrafficMonitor::Save()
{
    const QString path = AskFile(UiTexts::SaveTitle);
    if (path.isEmpty())
        return;
    QString error;
    // WriteWhole fills error with the reason that goes into the message.
    if (!SaveTo(path, &error))
        m_messages.show(m_edit.window(),
                        UiTexts::SaveFailed.arg(QDir::toNativeSeparators(path), error),
                        MessageBox::Icon::Information);
}

void TrafficMonitor::SetLogging(bool on)
{
    if (!on) {
        StopLog();
        return;
    }
    const QString path = AskFile(UiTexts::LogTitle);
    if (!path.isEmpty())
        StartLog(path);
}

QString TrafficMonitor::AskFile(const QString &title)
{
    const auto settings = m_settings.open();
    const QString folder = settings->value(KeyLastFolder, DataPlaces::StartFolder()).toString();
    const QString path = m_messages.AskSaveFile(m_edit.window(), title, folder);
    if (!path.isEmpty()) {
        // The dialog's event loop may have let the window go, the settings store stays.
        const auto again = m_settings.open();
        again->setValue(KeyLastFolder, QFileInfo(path).absolutePath());
    }
    return path;
}

void TrafficMonitor::LogFailed()
{
    // The failure line goes straight into the field, not through Append, so it is never offered to
    // a log.
    const QString path = QDir::toNativeSeparators(m_log.path());
    const QString reason = m_log.errorString();
    StopLog();
    m_edit.appendText(UiTexts::LogFailed.arg(path, reason) + CrLf);
}

void TrafficMonitor::ShowMenu(const QPoint &pos)
{
    // The menu lives on the stack: exec blocks until it closes, and it is destroyed on return.
    QMenu menu(&m_edit);
    FillMenu(menu);
    menu.exec(m_edit.mapToGlobal(pos));
}

void TrafficMonitor::FillMenu(QMenu &menu)
{
    QAction *copy = menu.addAction(UiTexts::MenuCopy, &m_edit, &MonitorEdit::copy);
    copy->setShortcut(QKeySequence::Copy);
    // Copy is enabled only while there is a selection.
    copy->setEnabled(m_edit.textCursor().hasSelection());
    QAction *all = menu.addAction(UiTexts::MenuSelectAll, &m_edit, &MonitorEdit::selectAll);
    all->setShortcut(QKeySequence::SelectAll);
    menu.addAction(UiTexts::MenuClear, this, &TrafficMonitor::ClearRequested);
    menu.addSeparator();
    // This is the shared action, so the menu shows the same Ctrl+S that works anywhere in the
    // window.
    menu.addAction(m_saveAction);
    QAction *log = menu.addAction(UiTexts::MenuLog);
    log->setCheckable(true);
    // The switch is rebuilt for each menu, so after a cancelled file dialog it shows unchecked the
    // next time.
    log->setChecked(Logging());
    connect(log, &QAction::toggled, this, &TrafficMonitor::SetLogging);
}
