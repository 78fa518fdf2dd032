// The window's side of the journal of writes: every write request that goes out on the window's
// one request path (the device panels' 设置 buttons, restart, reset, the trend window's
// calibration, whatever sends through the path) is recorded once it has ended, with what became
// of it. The module's random number and an item's value before are taken from the path's own
// replies: what the window has read (or written) at that station since the port was opened.
#pragma once

#include "Kx20Protocol.h"
#include "WriteJournal.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class ExchangePath;

class WriteRecorder : public QObject
{
    Q_OBJECT
public:
    // now: the wall time of a write; port: the open port's name ("COM3").
    WriteRecorder(ExchangePath &path, Kx20::WriteJournal &journal, std::function<QDateTime()> now,
                  std::function<QString()> port, QObject *parent = nullptr);

signals:
    // The journal cannot be written: said once, the way the window's other notices go.
    void MonitorLine(const QString &line);

private:
    void RequestSent();
    void ReplyAccepted(const QByteArray &frame, int pendingCmd);
    void RequestEnded(quint64 ticket, const QByteArray &reply, int end);
    // The write out ended so: its lines appended, what is known of the station updated.
    void Finish(const QString &result);
    void Forget();

    struct Write
    {
        quint64 ticket = 0;
        QByteArray request;
        QDateTime time;
        QString port;
        QList<Kx20::JournalEntry> entries; // item, written and before filled
        QList<Kx20::WrittenItem> items;
    };

    ExchangePath &m_path;
    Kx20::WriteJournal &m_journal;
    std::function<QDateTime()> m_now;
    std::function<QString()> m_port;
    std::optional<Write> m_out;
    // Per station: the random number and the items' values (by target) as last read or written.
    QHash<int, QString> m_ids;
    QHash<int, QMap<int, QString>> m_known;
};
