// Shared pieces of the window tests: a settings file of the test's own and a message-box seam
// that records every box and answers it at once.
#pragma once

#include "MessageBox.h"
#include "SettingsStore.h"

#include <QList>
#include <QSettings>
#include <QString>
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

class BoxRecorder
{
public:
    BoxRecorder()
    {
        m_previous = MessageBox::setHandler([this](QWidget *parent, const MessageBox::Box &box) {
            boxes << box;
            if (onBox)
                onBox(parent, box);
        });
    }
    ~BoxRecorder() { MessageBox::setHandler(m_previous); }
    BoxRecorder(const BoxRecorder &) = delete;
    BoxRecorder &operator=(const BoxRecorder &) = delete;

    QList<MessageBox::Box> boxes;
    // Runs while the box is "open", before show() returns.
    std::function<void(QWidget *, const MessageBox::Box &)> onBox;

private:
    MessageBox::Handler m_previous;
};

class ScratchSettings
{
public:
    ScratchSettings()
    {
        SettingsStore::setFilePath(m_dir.filePath(QStringLiteral("kx20tool.ini")));
    }
    ~ScratchSettings() { SettingsStore::setFilePath(QString()); }
    ScratchSettings(const ScratchSettings &) = delete;
    ScratchSettings &operator=(const ScratchSettings &) = delete;

    void set(const QString &key, const QString &value)
    {
        const auto s = SettingsStore::open();
        s->setValue(key, value);
    }
    QString value(const QString &key) const
    {
        const auto s = SettingsStore::open();
        return s->value(key).toString();
    }
    bool contains(const QString &key) const
    {
        const auto s = SettingsStore::open();
        return s->contains(key);
    }

private:
    QTemporaryDir m_dir;
};
