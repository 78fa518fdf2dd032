// The pty pair of one virtual port: the master side stays here, the slave side is what the
// tool opens, published under a symlink. Packet mode with EXTPROC makes every settings change
// on the slave side arrive here as a control packet.
#pragma once

#include "ModuleLine.h"

#include <QByteArray>
#include <QLockFile>
#include <QString>

#include <memory>

class PtyPort
{
public:
    struct ReadResult
    {
        QByteArray data;
        bool settingsChanged = false;
        bool hangup = false; // nobody has the slave side open any more
    };

    // At most this many reads of 4 KiB in one readAll().
    static constexpr int MaxReadsPerCall = 16;

    PtyPort() = default;
    ~PtyPort();
    PtyPort(const PtyPort &) = delete;
    PtyPort &operator=(const PtyPort &) = delete;

    bool open(QString *error);
    // Points linkPath at the slave side. A lock file beside it (linkPath + ".lock") tells a
    // running instance from a link that a killed one left behind: the latter is replaced. Files
    // that are not symlinks are never replaced.
    bool publish(const QString &linkPath, QString *error);
    // Removes the symlink if it still points at this port.
    void unpublish();

    int masterFd() const { return m_master; }
    QString slavePath() const { return m_slavePath; }
    QString linkPath() const { return m_linkPath; }

    PtyLineState lineState() const;
    // Reads what is waiting, data and control packets alike, up to a bound per call.
    ReadResult readAll();
    // False when the slave side is closed; written bytes would wait for the next opener.
    bool slaveOpen() const;
    // Empties the queue towards the slave, so that a later opener does not get old answers.
    void flushSlaveInput();
    // Writes what the slave can take; the rest is dropped, as on a line nobody reads.
    void write(const QByteArray &bytes);

private:
    int m_master = -1;
    QString m_slavePath;
    QString m_linkPath;
    std::unique_ptr<QLockFile> m_lock;
};
