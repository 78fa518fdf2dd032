// One module on one opened line: requests built for its station, sent, and their replies taken or
// the failure named (no answer, noise, an exception, another station's frame, a lost port).
#pragma once

#include "Exchange.h"
#include "Fault.h"
#include "Kx20Protocol.h"
#include "Line.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <variant>

namespace Ctl {

struct RunContext;

class Session
{
public:
    Session(RunContext &c, PortRef ref, quint8 station, const CtlLine &line);

    RunContext &context() const { return m_c; }
    const PortRef &port() const { return m_ref; }
    quint8 station() const { return m_station; }
    const CtlLine &line() const { return m_line; }
    // Port, line and station (CtlTexts::WhereStation).
    QString where() const;

    // The command text for this station (keys from the settings); the fault of an input.
    Kx20::BuiltCommand build(Kx20::Command cmd, Kx20::CommandInputs inputs = {}) const;
    // Sends a request (a built frame) and waits for the reply, or names the failure.
    std::variant<QByteArray, Failure> exchange(const QByteArray &request,
                                               std::optional<ExchangeTiming> timing = {});
    // A write whose reply must be the module's copy of it.
    std::optional<Failure> write(const QByteArray &request,
                                 std::optional<ExchangeTiming> timing = {});
    // The tick at which the last exchange's reply was taken (the exchange listens on after it for
    // a second module at the same address); -1 when it had none.
    qint64 lastReplyAtMs() const { return m_replyAtMs; }
    // The tick at which the listening for a second module after an answer ends at the latest
    // (-1: the reply's whole window), for the exchanges from now on.
    void listenUntil(qint64 ms) { m_listenUntilMs = ms; }
    // On: a stop asked for during an exchange lets it run to its end (a write in flight is
    // answered, and its outcome known), to be acted on between exchanges.
    void finishEachExchange(bool on) { m_finishEach = on; }
    // Opens the port again at the session's line settings, under ref (the same port, perhaps
    // moved to another device), after it was lost and closed.
    std::optional<Failure> reopen(const PortRef &ref);
    // The module moved to other settings or another address (after a restart): follow it.
    std::optional<Failure> follow(const CtlLine &line, quint8 station);

private:
    void runToEnd(Exchange &x);
    Failure notTheReply(const Exchange &x, const QByteArray &request, QJsonObject extra) const;
    Failure failureOf(const Exchange &x, const QByteArray &request) const;

    RunContext &m_c;
    PortRef m_ref;
    quint8 m_station;
    CtlLine m_line;
    // An answer the last exchange gave up on may arrive until then: the next request waits.
    qint64 m_quietUntilMs = 0;
    qint64 m_replyAtMs = -1;
    qint64 m_listenUntilMs = -1;
    bool m_finishEach = false;
};

// A reply that came whole but does not fit the request.
Failure Unexpected(const QByteArray &request, const QByteArray &reply, const QString &why,
                   Fault fault = Fault::UnexpectedReply);

} // namespace Ctl
