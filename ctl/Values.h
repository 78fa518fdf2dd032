// Reading the module: one read command's reply checked and decoded, each value kept typed as
// JSON (numbers and names; list positions only under "raw") and as the technician's lines.
#pragma once

#include "Fault.h"
#include "Kx20Protocol.h"
#include "ReadingCsv.h"

#include <QJsonObject>
#include <QStringList>

#include <optional>

namespace Ctl {

class Session;

struct Values
{
    QJsonObject json; // "temp1": 23.5, "baud": 9600, "parity": "none", ...
    QJsonObject raw; // the list registers as read: "baud": 5, ...
    QStringList lines; // "通道1温度: 23.5 ℃"
    bool sensorFault = false; // a temperature register held the sensor-error value

    // json, with raw under "raw" when there is any.
    QJsonObject toJson() const;
};

// Degrees from tenths, one decimal always: "23.5", "0.0", "-1.5" (as the readings file has them).
using ReadingCsv::DegreesText;

// One read: the reply must be a whole answer to it, then it is decoded as the window decodes it.
std::optional<Failure> ReadOne(Session &s, Kx20::Command cmd, Values &values);

} // namespace Ctl
