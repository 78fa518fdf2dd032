// Reading the module: one read command's reply checked and decoded into the typed reading, and
// the reading rendered at the edge: JSON (numbers and names; list positions only under "raw") and
// the technician's lines.
#pragma once

#include "Fault.h"
#include "Kx20Items.h"
#include "ReadingCsv.h"

#include <QJsonObject>
#include <QStringList>

#include <optional>
#include <variant>

namespace Ctl {

class Session;

// The reading as JSON: "temp1": 23.5 (null and "temp1_error": "sensor" for a broken sensor),
// "baud": 9600, "parity": "none", ..., the list positions as read under "raw" when there are any.
QJsonObject ReadingJson(const Kx20::Reading &reading);
// One line for each value read, in the order read: label, value and unit.
QStringList ReadingLines(const Kx20::Reading &reading);

// Degrees from tenths, one decimal always: "23.5", "0.0", "-1.5" (as the readings file has them).
using ReadingCsv::DegreesText;

// A read's reply, whole and fitting the request (length, byte count), or the failure.
std::variant<QByteArray, Failure> CheckedReply(Session &s, const QByteArray &request);
// One read: the reply must be a whole answer to it, then it is decoded as the window decodes it.
std::optional<Failure> ReadOne(Session &s, Kx20::Command cmd, Kx20::Reading &reading);

} // namespace Ctl
