// Command line of kx20-sim and the value parsers that the control channel shares with it.
#pragma once

#include "Kx20Module.h"
#include "SimEngine.h"

#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct SimOptions
{
    QString linkPath; // empty: only the pty's own path is announced
    Kx20ModuleConfig module;
    // Further modules on the same link (--address 1,3,7): the first's settings at their own
    // address, with their own readings when --temp1/--temp2 give a list, and their own ID.
    QList<Kx20ModuleConfig> moreModules;
    bool pacing = true;
    std::chrono::milliseconds turnaround{ 0 };
    // Testing: modules may share an address; every module that answers does, this long apart.
    std::optional<std::chrono::milliseconds> stagger;
    SimFaults faults;
    bool verbose = false;
};

struct TemperatureValue
{
    bool faulty = false;
    qint16 tenths = 0;
};

namespace SimValues {
// Degrees with up to one decimal ("23.5", "-1.5") to tenths; nullopt outside 16 bits.
std::optional<qint16> tenths(const QString &text);
// A temperature, or "err" for a faulty sensor.
std::optional<TemperatureValue> temperature(const QString &text);
std::optional<quint16> address(const QString &text);
// 0..65535, decimal (a leading zero too) or hex with 0x.
std::optional<quint16> word(const QString &text);
std::optional<int> milliseconds(const QString &text);
std::optional<bool> onOff(const QString &text);
QString temperatureText(const Kx20ChannelConfig &channel);
QString tenthsText(qint16 tenths);
} // namespace SimValues

// Declares every option, --help and --version (long only) and the help text on parser.
void setupSimParser(QCommandLineParser &parser);
// Reads a parser that has already processed the arguments; nullopt with error on a bad value.
std::optional<SimOptions> simOptionsFrom(const QCommandLineParser &parser, QString *error);
// Both steps for a whole argument list (argument 0 is the program); help and version are not
// handled here.
std::optional<SimOptions> parseSimOptions(const QStringList &arguments, QString *error);
