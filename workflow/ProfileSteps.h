// Reading a module's settings, comparing them with a profile and applying the profile, written
// once for every program as steps that take replies. The steps never touch a port or a clock:
// they say which request to send next (the station, the bytes, the line settings to send them
// at, a pause before them) and take what came back (the reply frame, no answer, or the line's
// failure). kx20ctl drives them through its session, the window through its request path, and a
// test with frames from a table.
//
// A driver's loop:
//
//   Kx20::ProfileSteps steps(Kx20::StepsMode::Apply, station, line, keys, profile);
//   while (steps.next() != Kx20::ProfileSteps::Next::Finished) {
//       if (steps.next() == Kx20::ProfileSteps::Next::Backup) {
//           QString path, error;
//           if (Kx20::WriteBackup(withTimeAndProgram(steps.asFound()), Kx20::BackupFolder(),
//                                 now, &path, &error))
//               steps.backedUp(path);
//           else
//               steps.backupFailed(error);
//           continue;
//       }
//       if (stopAsked) { steps.stop(); continue; }      // between requests: a clean stop
//       const Kx20::StepRequest &r = steps.request();
//       // reopen the port when r.line differs, address r.station, wait r.pauseBefore, send
//       // r.frame, then one of:
//       steps.reply(frame);  steps.noAnswer();  steps.fail(Kx20::LineFault::..., code);
//       if (r.write) journal(steps.writes().last());
//   }
//   // steps.outcome(), steps.items(), steps.writes(), steps.backupPath() ...
//
// Apply: every setting and the random number are read; the items that differ from the profile
// are planned, offsets and sensor first, station address and line settings last (those take
// effect at the next power-up). When the module is to move to another address or line, the new
// place is asked first: a device answering there refuses the apply (AddressTaken), as the module
// would collide with it. Before the first write the steps stop at Next::Backup so the driver
// keeps the settings as found (asFound()); nothing is written without that backup. Then the
// writes, one at a time, each handed back by the module; after a refused or lost write the rest
// is left unsent. When an address or line item was written, the module is restarted and looked
// for at its new settings (RestartPause before each look, FindAgainTries looks; the request's
// line and station change: the driver follows them), and the module found there must carry the
// same random number. Last, every setting is read back and compared: items() says for each item
// the value before, the profile's, the value read back, whether it was written and whether it is
// verified; writes() holds one record per write sent (the restart included) for the journal, so
// an apply that ends half way says exactly what was written.
#pragma once

#include "Kx20Items.h"
#include "Kx20Protocol.h"
#include "Kx20Registers.h"
#include "LineTiming.h"
#include "Profile.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace Kx20 {

// A module restarts into its new settings after its restart's answer: it is given this long
// before each look for it there, and that many looks (together longer than its reset window,
// by which it surely listens).
inline constexpr std::chrono::milliseconds RestartPause{ ResetWindow / 4 };
inline constexpr int FindAgainTries = 5;

enum class StepsMode {
    Read, // every setting and the random number (save)
    Compare, // read, and compared with the profile (diff, dry run)
    Apply, // read, compared, the differences written, restarted when needed, read back
};

// A request the driver sends next.
struct StepRequest
{
    Command command = Command::ReadRandomId;
    quint8 station = 0;
    CtlLine line; // the settings to send it at: the driver reopens the port when they differ
    QByteArray frame; // complete, with its CRC (BuildCommand)
    std::chrono::milliseconds pauseBefore{ 0 }; // keep the line quiet this long, then send
    bool write = false; // its reply must be its copy; its record is writes().last()
};

// How a request went wrong, as the driver tells it (beside noAnswer()).
enum class LineFault {
    Exception, // the module refused (with the code)
    SeveralModules, // more than one module answered at the station
    Garbled, // bytes came, but no reply that fits the request
    Stopped, // the exchange was cut short (Ctrl-C, the window closed)
    PortLost, // the port went away or would not open at the settings
};

enum class WriteResult {
    NotNeeded, // the module holds the profile's value, or the profile leaves the item out
    Planned, // differs; not sent (the apply ended before it)
    Written, // the module handed the write back
    Refused, // the module answered with an exception: not written
    NotEchoed, // a reply that is not the write's copy: whether it was taken is unknown
    NoAnswer, // sent, not answered: whether it was taken is unknown
    Unknown, // sent, the exchange cut short: whether it was taken is unknown
};
// "not_needed", "planned", "written", "refused", "not_echoed", "no_answer", "unknown".
QString WriteResultName(WriteResult result);

// One item of the module against the profile.
struct ItemState
{
    const Item *item = nullptr;
    std::optional<int> before; // as found
    std::optional<int> wanted; // the profile's; none when it leaves the item out
    std::optional<int> after; // as the module holds it now: read back after the writes, or as
                              // found when nothing is written; none when not known
    WriteResult write = WriteResult::NotNeeded;
    int exceptionCode = 0; // Refused

    bool differs() const { return wanted && before != wanted; }
    // Read back as the profile says (an item the profile leaves out: as it was found).
    bool verified() const { return after && after == (wanted ? wanted : before); }
};

// A write sent to the module, for the journal.
struct WriteRecord
{
    quint8 station = 0; // where it was sent
    std::optional<quint16> randomId; // the module's, when read
    const Item *item = nullptr; // nullptr: the restart
    QString name; // the item's name ("offset1"), or "restart"
    std::optional<int> before; // the item's value before (its units, as ItemValue)
    int written = 0; // the value written (the restart: its key)
    WriteResult result = WriteResult::Unknown;
    int exceptionCode = 0;

    // As a profile writes them: "9600", "none", "-1.5"; the restart's key in hex; empty before.
    QString beforeText() const;
    QString writtenText() const;
};

enum class Outcome {
    Running,
    Done, // read; compared; applied and every item verified
    NotVerified, // applied, but an item did not read back as the profile says (or was not written)
    AddressTaken, // another device answers where the module would move to: nothing written
    BackupFailed, // the settings as found could not be kept: nothing written
    NotFound, // after its restart the module did not answer at its new settings
    OtherModule, // after the restart a module with another random number answers there
    NoAnswer, // the module did not answer a read (before anything was written, or the read-back)
    LineFailed, // the line failed (lineFault())
    Stopped, // stopped by the driver
};

class ProfileSteps
{
public:
    enum class Next {
        Send, // request() is due
        Backup, // keep asFound(), then backedUp() or backupFailed()
        Finished,
    };

    // The module at station on line; keys for the restart. The profile is compared (Compare) or
    // applied (Apply); Read takes none.
    ProfileSteps(StepsMode mode, quint8 station, const CtlLine &line, const CommandKeys &keys,
                 const Profile &profile = Profile());

    Next next() const;
    // The request due (Next::Send).
    const StepRequest &request() const { return m_request; }

    // The answer to request(): a whole frame with a good CRC from the station asked (an exception
    // reply too), nothing, or the failure.
    void reply(const QByteArray &frame);
    void noAnswer();
    void fail(LineFault fault, int exceptionCode = 0);
    // The request never went out: the port would not open at the line settings it needs. The run
    // ends as a failed line, and a write that was next stays planned, not "perhaps written".
    void notSent();
    // Ends before the request due; what was done stays said.
    void stop();

    // The settings as found (every setting read, source.randomId) once they are read.
    Profile asFound() const;
    void backedUp(const QString &path);
    void backupFailed(const QString &why);

    Outcome outcome() const { return m_outcome; }
    // LineFailed: how; LineFault::Exception with exceptionCode() for a refused read.
    LineFault lineFault() const { return m_lineFault; }
    int exceptionCode() const { return m_exceptionCode; }
    // Garbled: the reply that did not fit, if one came.
    const QByteArray &badReply() const { return m_badReply; }

    // Every writable item, in the item table's order.
    const QList<ItemState> &items() const { return m_items; }
    // The items to write, in the order they are (or were to be) written; in Compare, the order an
    // apply would write them in.
    QList<const ItemState *> plan() const;
    // Items that differ from the profile.
    int differences() const;
    // The profile moves the module to other settings or another address (or puts settings
    // waiting in its registers into force): a restart is part of the apply. Known once the
    // settings are read (Compare says what an apply would do).
    bool restartNeeded() const;
    // The writes sent, each once its outcome is known: after the answer to a write request,
    // writes().last() is its record.
    const QList<WriteRecord> &writes() const { return m_writes; }
    // Something was sent that may have changed the module.
    bool anythingWritten() const;
    // The random number as found; after a restart, what answered there.
    std::optional<quint16> randomId() const { return m_randomId; }
    std::optional<quint16> randomIdAfter() const { return m_randomIdAfter; }
    // Where the module is now: after a restart its new station and line.
    quint8 station() const { return m_station; }
    const CtlLine &line() const { return m_line; }
    // Where the module goes at its next power-up, by the profile.
    quint8 stationAfter() const { return m_stationAfter; }
    const CtlLine &lineAfter() const { return m_lineAfter; }
    bool restarted() const { return m_restarted; }
    // The read-back after the writes has begun: the items' after values are from it.
    bool readBack() const { return m_readBack; }
    QString backupPath() const { return m_backupPath; }
    QString backupError() const { return m_backupError; }

private:
    enum class Phase { Reading, Probe, Backup, Writing, Restart, ReadBack, Done };

    void begin(Phase phase);
    void sendRead();
    void sendWrite();
    void sendRestart();
    void sendProbe();
    void afterReading();
    void afterWrites();
    // A read's reply into the items; false (and finished) when it does not fit.
    bool takeRead(const QByteArray &frame);
    void finish(Outcome outcome);
    void finishApply();
    void endWrite(WriteResult result, int code = 0);
    ItemState *state(const Item *item);

    StepsMode m_mode;
    CommandKeys m_keys;
    Profile m_profile;
    QList<Command> m_reads;
    QList<ItemState> m_items;
    QList<const Item *> m_plan;
    QList<WriteRecord> m_writes;
    WriteRecord m_pending; // the write out on the line, until its outcome is known

    Phase m_phase = Phase::Reading;
    int m_index = 0; // the read or write of the phase
    int m_tries = 0; // looks for the module after the restart
    StepRequest m_request;
    Outcome m_outcome = Outcome::Running;
    LineFault m_lineFault = LineFault::Garbled;
    int m_exceptionCode = 0;
    QByteArray m_badReply;

    quint8 m_station;
    CtlLine m_line;
    quint8 m_stationAfter;
    CtlLine m_lineAfter;
    std::optional<quint16> m_randomId;
    std::optional<quint16> m_randomIdAfter;
    bool m_restarted = false;
    bool m_readBack = false;
    bool m_writeFailed = false;
    QString m_backupPath;
    QString m_backupError;
};

} // namespace Kx20
