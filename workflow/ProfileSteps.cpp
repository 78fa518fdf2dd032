/*
 * Drives one module through reading, comparing or applying a profile as a step machine that sends
 * nothing itself: the caller sends m_request while next() says Send, saves asFound() while it says
 * Backup, and reports each reply, silence, failure, stop or backup result back. Reading fills each
 * item's before value. afterReading builds the write plan and works out where the module will
 * answer after a restart. An apply then goes probe (if the module moves), backup, writes, restart
 * (if needed) and read-back, and finishApply checks the read-back values. Every entry point
 * ignores calls once finish has set an outcome.
 */
#include "ProfileSteps.h"

#include "Kx20Lists.h"
#include "ModFrame.h"
#include "ReplyScanner.h"

#include <algorithm>

namespace Kx20 {

namespace {

// Where an item is written: offsets, then the sensor, then the station address, then the line
// settings. The last take effect only at the restart, and a line cut half way through leaves the
// module answering where it did.
int WriteRank(const Item &item)
{
    // Ranks only order the plan; stable_sort keeps table order among items of equal rank.
    if (item.kind == ItemKind::Offset)
        return 0;
    if (!item.atRestart)
        return 1;
    return item.kind == ItemKind::Address ? 2 : 3;
}

// A write's normal answer is its copy; asked at station 0 the module answers under its own address
// with its own CRC.
bool IsCopy(const QByteArray &request, const QByteArray &reply)
{
    // Compares the frames without the address byte and the two CRC bytes: for an 8-byte request
    // that is bytes 1 to 5 of each.
    if (request.size() >= 3 && request.at(0) == 0 && reply.size() == request.size())
        return reply.mid(1, reply.size() - 3) == request.mid(1, request.size() - 3);
    return reply == request;
}

bool IsException(const QByteArray &frame)
{
    // A fitting reply whose function byte carries the exception bit and has the short exception
    // length is the module saying no.
    return frame.size() == ReplyScanner::ExceptionLength
        && (quint8(frame.at(1)) & ModFrame::ExceptionBit) != 0;
}

bool SameLine(const CtlLine &a, const CtlLine &b)
{
    return a.baud == b.baud && a.parity == b.parity && a.twoStopBits == b.twoStopBits;
}

} // namespace

QString WriteResultName(WriteResult result)
{
    switch (result) {
    case WriteResult::NotNeeded:
        return QStringLiteral("not_needed");
    case WriteResult::Planned:
        return QStringLiteral("planned");
    case WriteResult::Written:
        return QStringLiteral("written");
    case WriteResult::Refused:
        return QStringLiteral("refused");
    case WriteResult::NotEchoed:
        return QStringLiteral("not_echoed");
    case WriteResult::NoAnswer:
        return QStringLiteral("no_answer");
    case WriteResult::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

QString WriteRecord::beforeText() const
{
    // Empty when the item was never read, as in records written before a read or after a failed
    // read.
    return item && before ? ProfileValueText(*item, *before) : QString();
}

QString WriteRecord::writtenText() const
{
    // The restart record has no item, so its written value is the restart key in four hex digits:
    // 418 gives "0x01A2".
    if (item)
        return ProfileValueText(*item, written);
    return QStringLiteral("0x%1").arg(
        QString::number(written, 16).toUpper().rightJustified(4, QLatin1Char('0')));
}

// In Read mode the profile is dropped so no item has a wanted value and nothing can differ.
ProfileSteps::ProfileSteps(StepsMode mode, quint8 station, const CtlLine &line,
                           const CommandKeys &keys, const Profile &profile)
    : m_mode(mode), m_keys(keys), m_profile(mode == StepsMode::Read ? Profile() : profile),
      m_station(station), m_line(line), m_stationAfter(station), m_lineAfter(line)
{
    // The random number first: it names the module, in the backup and after the restart.
    m_reads << Command::ReadRandomId;
    // Several items can share one read command; each command is sent once, in the order first met.
    for (const Item *item : ProfileItems()) {
        if (!m_reads.contains(item->read))
            m_reads << item->read;
        // m_items is filled here only, in ProfileItems order, so the pointers handed out by
        // state() and plan() stay valid.
        m_items.append(
            { item, std::nullopt, m_profile.value(item), std::nullopt, WriteResult::NotNeeded, 0 });
    }
    begin(Phase::Reading);
}

ProfileSteps::Next ProfileSteps::next() const
{
    if (m_outcome != Outcome::Running)
        return Next::Finished;
    // finish also sets Phase::Done, so after any outcome this reports Finished.
    return m_phase == Phase::Backup ? Next::Backup : Next::Send;
}

ItemState *ProfileSteps::state(const Item *item)
{
    for (ItemState &s : m_items) {
        if (s.item == item)
            return &s;
    }
    return nullptr;
}

QList<const ItemState *> ProfileSteps::plan() const
{
    QList<const ItemState *> planned;
    // Returns the states in the order they are written, not in table order.
    for (const Item *item : m_plan) {
        for (const ItemState &s : m_items) {
            if (s.item == item)
                planned << &s;
        }
    }
    return planned;
}

int ProfileSteps::differences() const
{
    return int(std::count_if(m_items.cbegin(), m_items.cend(),
                             [](const ItemState &s) { return s.differs(); }));
}

bool ProfileSteps::anythingWritten() const
{
    // Counts every record except a refusal, so a write without an answer or with a wrong echo
    // counts as possibly written.
    return std::any_of(m_writes.cbegin(), m_writes.cend(),
                       [](const WriteRecord &w) { return w.result != WriteResult::Refused; });
}

Profile ProfileSteps::asFound() const
{
    Profile p;
    // Only items actually read go into the backup; unread ones are left out of the profile rather
    // than written as 0.
    for (const ItemState &s : m_items) {
        if (s.before)
            p.set(s.item, *s.before);
    }
    p.source.randomId = m_randomId;
    return p;
}

void ProfileSteps::begin(Phase phase)
{
    m_phase = phase;
    m_index = 0;
    switch (phase) {
    case Phase::Reading:
        sendRead();
        break;
    case Phase::Probe:
        sendProbe();
        break;
    case Phase::Writing:
        sendWrite();
        break;
    case Phase::Restart:
        sendRestart();
        break;
    case Phase::ReadBack:
        // after is cleared so only values read again count as verified.
        m_readBack = true;
        for (ItemState &s : m_items)
            s.after.reset();
        // After the restart the first read also looks for the module at its new place.
        m_tries = m_restarted ? 1 : 0;
        sendRead();
        break;
    case Phase::Backup:
    case Phase::Done:
        break;
    }
}

void ProfileSteps::sendRead()
{
    CommandInputs in;
    in.stationAddress = QString::number(m_station);
    const Command cmd = m_reads.at(m_index);
    // The last field is false for reads and true for writes and the restart.
    m_request = { cmd,
                  m_station,
                  m_line,
                  BuildCommand(cmd, in, m_keys).frame,
                  std::chrono::milliseconds(m_tries > 0 ? RestartPause.count() : 0),
                  false };
}

void ProfileSteps::sendProbe()
{
    // Whoever answers at the new place would share it with the module.
    CommandInputs in;
    // The probe asks at the place the module will move to, on the line it will use there.
    in.stationAddress = QString::number(m_stationAfter);
    m_request = { Command::ReadRandomId,
                  m_stationAfter,
                  m_lineAfter,
                  BuildCommand(Command::ReadRandomId, in, m_keys).frame,
                  std::chrono::milliseconds(0),
                  false };
}

void ProfileSteps::sendWrite()
{
    const Item &item = *m_plan.at(m_index);
    // The plan holds only items that differed, each taken from m_profile.
    const int value = *state(&item)->wanted;
    CommandInputs in;
    in.stationAddress = QString::number(m_station);
    switch (item.kind) {
    case ItemKind::Offset:
        // Both offset inputs get the same text, whichever offset this item is.
        in.offset1 = in.offset2 = TenthText(value);
        break;
    case ItemKind::Address:
        in.newAddress = QString::number(value);
        break;
    default:
        in.position = value;
        break;
    }
    m_request = { *item.write,
                  m_station,
                  m_line,
                  BuildCommand(*item.write, in, m_keys).frame,
                  std::chrono::milliseconds(0),
                  true };
    WriteRecord w;
    w.station = m_station;
    w.randomId = m_randomId;
    w.item = &item;
    w.name = QLatin1String(item.name);
    w.before = state(&item)->before;
    w.written = value;
    w.result = WriteResult::Unknown;
    // The record stays pending until endWrite settles its result.
    m_pending = w;
}

void ProfileSteps::sendRestart()
{
    CommandInputs in;
    in.stationAddress = QString::number(m_station);
    m_request = { Command::RestartModule,
                  m_station,
                  m_line,
                  BuildCommand(Command::RestartModule, in, m_keys).frame,
                  std::chrono::milliseconds(0),
                  true };
    WriteRecord w;
    w.station = m_station;
    w.randomId = m_randomId;
    w.name = QStringLiteral("restart");
    w.written = m_keys.restart;
    w.result = WriteResult::Unknown;
    m_pending = w;
}

bool ProfileSteps::takeRead(const QByteArray &frame)
{
    const QByteArray &request = m_request.frame;
    // An exception reply ends the run as a line failure that keeps the module's exception code.
    if (ReplyScanner::Fit(request, frame) == ReplyScanner::Rejection::None && IsException(frame)) {
        m_lineFault = LineFault::Exception;
        m_exceptionCode = quint8(frame.at(2));
        finish(Outcome::LineFailed);
        return false;
    }
    const auto garbled = [&] {
        m_badReply = frame;
        m_lineFault = LineFault::Garbled;
        finish(Outcome::LineFailed);
        return false;
    };
    if (ReplyScanner::Fit(request, frame) != ReplyScanner::Rejection::None
        || ReplyScanner::Misfit(request, frame) != ReplyScanner::Rejection::None)
        return garbled();
    float last = 0;
    Reading reading;
    reading.add(m_request.command,
                DecodeReply(frame, PendingCode(m_request.command), last, m_keys.reset));
    // A reply that fits but decodes to nothing is treated as garbled too.
    if (reading.isEmpty())
        return garbled();
    for (const ItemValue &v : reading.values()) {
        // A setting the module cannot have is another register's value or a damaged reply.
        if (v.item->list && (v.value < 0 || v.value >= v.item->list->count))
            return garbled();
    }
    const bool back = m_phase == Phase::ReadBack;
    for (const ItemValue &v : reading.values()) {
        if (v.item->kind == ItemKind::Number) {
            (back ? m_randomIdAfter : m_randomId) = quint16(v.value);
        } else if (ItemState *s = state(v.item)) {
            (back ? s->after : s->before) = v.value;
        }
    }
    // False means the run has finished and the caller must stop here.
    return true;
}

void ProfileSteps::afterReading()
{
    // after mirrors before so a read or comparison reports what the module holds now.
    for (ItemState &s : m_items)
        s.after = s.before;
    if (m_mode == StepsMode::Read) {
        finish(Outcome::Done);
        return;
    }
    const auto now = [this](Target t) {
        for (const ItemState &s : std::as_const(m_items)) {
            if (s.item->target == t)
                return s.wanted ? *s.wanted : s.before.value_or(0);
        }
        return 0;
    };
    // Where the module answers from its next power-up on. An address beyond a frame's byte is
    // reached at 0, where it is the one module.
    const int address = now(Target::StationAddress);
    // For example, a wanted address above MaxStationAddress makes the module answer at
    // BroadcastAddress after the restart.
    m_stationAfter = quint8(address <= MaxStationAddress ? address : BroadcastAddress);
    // A baud position with no known rate keeps the current rate.
    m_lineAfter.baud = BaudRate(now(Target::BaudPosition)).value_or(m_line.baud);
    m_lineAfter.parity = now(Target::ParityPosition);
    // Any stop-bit position other than StopOne counts as two stop bits.
    m_lineAfter.twoStopBits = now(Target::StopBitsPosition) != StopOne;

    for (const Item *item : ProfileItems()) {
        // This loop keeps table order, which the stable sort then keeps within each rank.
        if (state(item)->differs())
            m_plan << item;
    }
    std::stable_sort(m_plan.begin(), m_plan.end(),
                     [](const Item *a, const Item *b) { return WriteRank(*a) < WriteRank(*b); });
    for (const Item *item : std::as_const(m_plan))
        state(item)->write = WriteResult::Planned;
    // A comparison ends here, with the plan an apply would follow.
    if (m_mode == StepsMode::Compare || (m_plan.isEmpty() && !restartNeeded())) {
        finish(Outcome::Done);
        return;
    }
    // From the first write on, what the module holds is known again from its read-back.
    for (ItemState &s : m_items)
        s.after.reset();
    // A move is probed first, so nothing is written when another module already answers at the new
    // place.
    begin(restartNeeded() ? Phase::Probe : Phase::Backup);
}

bool ProfileSteps::restartNeeded() const
{
    // A profile of address or line settings puts the module there now, also when the registers
    // already held them, waiting for a power-up.
    if (!m_profile.holdsRestartItems())
        return false;
    // At station 0 the module answers wherever it is, so only the line counts as a move there.
    const bool moves = (m_station != BroadcastAddress && m_station != m_stationAfter)
        || !SameLine(m_line, m_lineAfter);
    return moves
        || std::any_of(m_plan.cbegin(), m_plan.cend(), [](const Item *i) { return i->atRestart; });
}

void ProfileSteps::afterWrites()
{
    // After any failed write the module is not restarted; its registers are read where it answers
    // now.
    if (!m_writeFailed && restartNeeded()) {
        begin(Phase::Restart);
        return;
    }
    begin(Phase::ReadBack);
}

void ProfileSteps::endWrite(WriteResult result, int code)
{
    WriteRecord w = m_pending;
    w.result = result;
    w.exceptionCode = code;
    m_writes << w;
    if (w.item) {
        ItemState *s = state(w.item);
        s->write = result;
        s->exceptionCode = code;
    }
    // One failure stops the remaining writes and the restart, and makes finishApply report
    // NotVerified.
    if (result != WriteResult::Written)
        m_writeFailed = true;
}

void ProfileSteps::reply(const QByteArray &frame)
{
    if (m_outcome != Outcome::Running)
        return;
    switch (m_phase) {
    case Phase::Reading:
    case Phase::ReadBack: {
        if (!takeRead(frame))
            return;
        // Only the first successful read after the restart checks the random number; later reads
        // are ordinary.
        if (m_phase == Phase::ReadBack && m_tries > 0) {
            m_tries = 0;
            // Found at its new place; it must be the module that was sent there.
            if (m_randomId && m_randomIdAfter != m_randomId) {
                finish(Outcome::OtherModule);
                return;
            }
        }
        if (++m_index < m_reads.size()) {
            sendRead();
            return;
        }
        if (m_phase == Phase::Reading)
            afterReading();
        else
            finishApply();
        return;
    }
    case Phase::Probe:
        // Any frame at the probed place means something already answers there.
        finish(Outcome::AddressTaken);
        return;
    case Phase::Writing:
    case Phase::Restart: {
        const bool restart = m_phase == Phase::Restart;
        // A refusal needs the exception shape and must not be the echo itself; any other mismatch
        // is NotEchoed.
        if (IsException(frame) && !IsCopy(m_request.frame, frame))
            endWrite(WriteResult::Refused, quint8(frame.at(2)));
        else if (!IsCopy(m_request.frame, frame))
            endWrite(WriteResult::NotEchoed);
        else
            endWrite(WriteResult::Written);
        if (restart) {
            // Only a restart that was echoed moves the machine to the new station and line;
            // otherwise the read-back looks at the old place.
            if (!m_writeFailed) {
                m_restarted = true;
                m_station = m_stationAfter;
                m_line = m_lineAfter;
            }
            begin(Phase::ReadBack);
            return;
        }
        // The next write is sent only while every earlier one was echoed.
        if (!m_writeFailed && ++m_index < m_plan.size()) {
            sendWrite();
            return;
        }
        afterWrites();
        return;
    }
    case Phase::Backup:
    case Phase::Done:
        return;
    }
}

void ProfileSteps::noAnswer()
{
    if (m_outcome != Outcome::Running)
        return;
    switch (m_phase) {
    case Phase::Reading:
        finish(Outcome::NoAnswer);
        return;
    case Phase::ReadBack:
        if (m_tries > 0) {
            // Not there yet: it may still be starting.
            if (++m_tries <= FindAgainTries) {
                sendRead();
                return;
            }
            finish(Outcome::NotFound);
            return;
        }
        finish(Outcome::NoAnswer);
        return;
    case Phase::Probe:
        // Nobody there: the place is free.
        begin(Phase::Backup);
        return;
    case Phase::Writing:
    case Phase::Restart:
        // The write may or may not have landed, so it is recorded as NoAnswer and the registers
        // are read back.
        endWrite(WriteResult::NoAnswer);
        // What the module holds is read where it still answers.
        begin(Phase::ReadBack);
        return;
    case Phase::Backup:
    case Phase::Done:
        return;
    }
}

void ProfileSteps::notSent()
{
    if (m_outcome != Outcome::Running)
        return;
    m_lineFault = LineFault::PortLost;
    finish(Outcome::LineFailed);
}

void ProfileSteps::fail(LineFault fault, int exceptionCode)
{
    if (m_outcome != Outcome::Running)
        return;
    m_lineFault = fault;
    m_exceptionCode = exceptionCode;
    // A user stop is kept apart from line failures in the outcome.
    const Outcome failed = fault == LineFault::Stopped ? Outcome::Stopped : Outcome::LineFailed;
    switch (m_phase) {
    case Phase::Probe:
        // Something answers there, or answers collide there.
        if (fault == LineFault::Exception || fault == LineFault::SeveralModules
            || fault == LineFault::Garbled) {
            finish(Outcome::AddressTaken);
            return;
        }
        finish(failed);
        return;
    case Phase::Writing:
    case Phase::Restart:
        if (fault == LineFault::Exception) {
            // A refusal reported here ends the writes like a refused reply does, then reads back.
            endWrite(WriteResult::Refused, exceptionCode);
            begin(Phase::ReadBack);
            return;
        }
        // With other line faults it is not known whether the write landed, and nothing more is
        // sent.
        endWrite(WriteResult::Unknown);
        finish(failed);
        return;
    case Phase::ReadBack:
        // Right after a restart the line may carry the module's start-up: look again.
        if (m_tries > 0 && fault == LineFault::Garbled) {
            // m_outcome is still Running here, so noAnswer's retry applies.
            noAnswer();
            return;
        }
        finish(failed);
        return;
    case Phase::Reading:
    case Phase::Backup:
    case Phase::Done:
        finish(failed);
        return;
    }
}

void ProfileSteps::stop()
{
    if (m_outcome != Outcome::Running)
        return;
    m_lineFault = LineFault::Stopped;
    finish(Outcome::Stopped);
}

void ProfileSteps::backedUp(const QString &path)
{
    // Backup results arriving outside Backup, or after the end, are ignored.
    if (m_outcome != Outcome::Running || m_phase != Phase::Backup)
        return;
    m_backupPath = path;
    // An empty plan reaches here only when a restart is needed, to put stored address or line
    // settings into effect.
    if (m_plan.isEmpty())
        afterWrites();
    else
        begin(Phase::Writing);
}

void ProfileSteps::backupFailed(const QString &why)
{
    if (m_outcome != Outcome::Running || m_phase != Phase::Backup)
        return;
    m_backupError = why;
    // No write is sent when the backup could not be kept.
    finish(Outcome::BackupFailed);
}

void ProfileSteps::finishApply()
{
    const bool allVerified = std::all_of(m_items.cbegin(), m_items.cend(),
                                         [](const ItemState &s) { return s.verified(); });
    // Values held for the next power-up are not in force until the restart has been made.
    const bool inForce = !restartNeeded() || m_restarted;
    finish(allVerified && inForce && !m_writeFailed ? Outcome::Done : Outcome::NotVerified);
}

void ProfileSteps::finish(Outcome outcome)
{
    m_outcome = outcome;
    // Done means next() reports Finished and every later report is ignored.
    m_phase = Phase::Done;
}

} // namespace Kx20
