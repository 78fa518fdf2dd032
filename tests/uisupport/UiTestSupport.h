// Shared pieces of the window tests: a settings file of the test's own, a message sink that
// records every box and answers it at once, and the window's dependencies built from them.
#pragma once

#include "MessageSink.h"
#include "SettingsStore.h"
#include "WriteJournal.h"
#include "frmMain.h"

#include <QFile>
#include <QList>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <functional>
#include <memory>

// A control of a window by its object name; a missing one ends the test run, since every later
// step would act on nothing.
template<typename T>
T *control(const QWidget *window, const QString &name)
{
    T *widget = window->findChild<T *>(name);
    if (!widget)
        qFatal("no control %s", qPrintable(name));
    return widget;
}

class BoxRecorder final : public MessageSink
{
public:
    QList<MessageBox::Box> boxes;
    // Runs while the box is "open", before show() returns.
    std::function<void(QWidget *, const MessageBox::Box &)> onBox;

    // The answers to file questions, taken in turn (empty: cancelled); the folders each one
    // started in are recorded.
    QStringList savePaths;
    QStringList askedFolders;
    QString AskSaveFile(QWidget *, const QString &, const QString &folder) override
    {
        askedFolders << folder;
        return savePaths.isEmpty() ? QString() : savePaths.takeFirst();
    }
    // The same for files to read.
    QStringList openPaths;
    QString AskOpenFile(QWidget *, const QString &, const QString &folder) override
    {
        askedFolders << folder;
        return openPaths.isEmpty() ? QString() : openPaths.takeFirst();
    }
    // Each confirmation asked (its text and title), answered in turn from confirmAnswers; no
    // answer left: no.
    QList<MessageBox::Box> questions;
    QList<bool> confirmAnswers;
    bool Confirm(QWidget *, const QString &text, const QString &title) override
    {
        questions << MessageBox::Box{ text, title, MessageBox::Icon::None };
        return !confirmAnswers.isEmpty() && confirmAnswers.takeFirst();
    }

protected:
    void present(QWidget *parent, const MessageBox::Box &box) override
    {
        boxes << box;
        if (onBox)
            onBox(parent, box);
    }
};

class ScratchSettings
{
public:
    ScratchSettings() : m_store(m_dir.filePath(QStringLiteral("kx20tool.ini"))) { }
    // A store on a path of the test's choosing (a folder, a file it prepared).
    explicit ScratchSettings(const QString &filePath) : m_store(filePath) { }
    ScratchSettings(const ScratchSettings &) = delete;
    ScratchSettings &operator=(const ScratchSettings &) = delete;

    const SettingsStore &store() const { return m_store; }
    // The journal of writes of a window on these settings, in the scratch folder.
    Kx20::WriteJournal &journal() const { return m_journal; }

    void set(const QString &key, const QString &value)
    {
        const auto s = m_store.open();
        s->setValue(key, value);
    }
    QString value(const QString &key) const
    {
        const auto s = m_store.open();
        return s->value(key).toString();
    }
    bool contains(const QString &key) const
    {
        const auto s = m_store.open();
        return s->contains(key);
    }
    // Replaces the file with the text as written, e.g. a file an earlier version left.
    void write(const QByteArray &text) const
    {
        QFile file(m_store.filePath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(text) != text.size())
            qFatal("cannot write %s", qPrintable(m_store.filePath()));
    }

private:
    QTemporaryDir m_dir;
    SettingsStore m_store;
    mutable Kx20::WriteJournal m_journal{ m_dir.filePath(QStringLiteral("journal.jsonl")) };
};

// The window's dependencies with the test's settings file and box recorder.
inline MainWindowDeps testDeps(Sio &sio, const TickCounter &clock, const ScratchSettings &settings,
                               BoxRecorder &boxes, std::function<QString(int)> portPath = {},
                               std::function<void()> searchEvents = {})
{
    return MainWindowDeps{ sio,
                           clock,
                           settings.store(),
                           boxes,
                           std::move(portPath),
                           std::move(searchEvents),
                           &settings.journal() };
}
