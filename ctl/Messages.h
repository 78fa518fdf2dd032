// kx20ctl's words: its own texts (CtlTexts, simplified Chinese), beside those both programs share
// (Kx20Texts), and the messages put together from the shared catalogue, with the codes scripts
// read.
#pragma once

#include "Kx20Protocol.h"
#include "Kx20Texts.h"
#include "Sio.h"

#include <QString>
#include <QStringList>

namespace CtlTexts {

// The failures' standard messages (the fault table's column); %1, %2, ... as each says.
// %1 where (port, line, station), %2 the requests sent.
inline const QString NoAnswer
    = QStringLiteral("模块无应答 (%1, 发送 %2 次)。请检查串口、通信参数和站地址。");
// %1 where, %2 the requests sent, %3 the bytes received.
inline const QString BadReply
    = QStringLiteral("收到的数据无法识别 (CRC 错误或不完整; %1, 发送 %2 次; 收到 %3)。"
                     "请检查通信参数和接线。");
// %1 the station that answered, %2 where, %3 its frame.
inline const QString OtherStation
    = QStringLiteral("收到站地址 %1 的应答, 不是所问的站 (%2; 收到 %3)。"
                     "请检查站地址, 线上是否有其他设备。");
// %1 the function code received, %2 the one sent, %3 where, %4 the frame.
inline const QString OtherFunction
    = QStringLiteral("收到的应答功能码为 %1, 与请求的 %2 不符 (%3; 收到 %4)。");
// %1 where, %2 the requests sent, %3 the frame.
inline const QString EarlyReply
    = QStringLiteral("收到的应答早于模块可能应答的时间, 应是之前请求的迟到应答, 未采用 "
                     "(%1, 发送 %2 次; 收到 %3)。");
// %1 the exception code (two hex digits), %2 what it means.
inline const QString Exception = QStringLiteral("模块拒绝了请求: 异常码 %1 (%2)。");
// %1 why, %2 the reply.
inline const QString ReplyMisfit = QStringLiteral("模块的应答与请求不符: %1 (应答 %2)。");
// %1 the port.
inline const QString PortLostAt = Kx20Texts::PortLost + QStringLiteral(" (%1)");
// As bytes too: a signal handler writes it without allocating.
inline constexpr char InterruptedUtf8[] = "已中断。";
inline const QString Interrupted = QString::fromUtf8(InterruptedUtf8);
// After Interrupted: what a scan or search had done by then.
inline const QString UntilInterrupted = QStringLiteral("到中断时%1");
inline const QString NoPorts = QStringLiteral("没有可以打开的串口。");
// %1 the port, %2 the line.
inline const QString SettingsRefused = QStringLiteral("%1 不接受通信参数 %2。");
// %1 the file, %2 why it is refused.
inline const QString SettingsFileRefused = QStringLiteral("设置文件 %1 %2, 未读取。");
inline const QString CsvRefused = QStringLiteral("记录文件 %1 %2, 未写入。");

// Why a reply does not fit (ReplyMisfit's %1).
inline const QString WrongLength = QStringLiteral("长度 %1 字节, 应为 %2 字节");
inline const QString WrongByteCount = QStringLiteral("字节数 %1, 应为 %2");
inline const QString ImplausibleRegister = QStringLiteral("寄存器值 %1 不是合理的值");
// %1 the station, %2 where, %3 the answers received.
inline const QString SeveralModules
    = QStringLiteral("站地址 %1 有多个模块应答, 无法分辨哪个应答属于哪个模块, 未采用 (%2; "
                     "收到 %3)。请让线上每个模块使用不同的站地址。");
// The same at station 0: %1 where, %2 the answers received.
inline const QString SeveralModulesAtZero
    = QStringLiteral("站地址 0 收到多个模块的应答, 请求已被不止一个模块执行, 无法确认每个模块 "
                     "(%1; 收到 %2)。站地址 0 只适用于线上只有一个模块。");
// Ctrl-C while listening after an answer (%1, hex) for a second module at the same address.
inline const QString InterruptedAfterReply
    = Interrupted + QStringLiteral("模块已应答 (%1), 未等完是否还有其他模块在同一站地址应答。");
// The end of a scan that met several modules at one or more addresses (%1: "1, 7").
inline const QString ScanSeveralModules = QStringLiteral(
    "站地址 %1 有多个模块应答, 未计入找到的模块。请让线上每个模块使用不同的站地址。");
// After BadReply at station 0: with several modules on the line their answers collide.
inline const QString StationZeroGarbled
    = QStringLiteral("线上若有多个模块, 它们对站地址 0 同时应答, 应答相互碰撞, 请求可能已被执行; "
                     "站地址 0 只适用于线上只有一个模块。");
inline const QString WriteNotEchoed = QStringLiteral("写入的值没有被原样返回");
inline const QString ResetNotConfirmed = QStringLiteral("复位未被确认");

// A reading as the technician sees it: %1 the item's label, %2 its value.
inline const QString SensorFaultLine = QStringLiteral("%1: 错误 (传感器故障或未接)");
inline const QString DegreesLine = QStringLiteral("%1: %2 ℃");
inline const QString ValueLine = QStringLiteral("%1: %2");
inline const QString Degrees = QStringLiteral("%1 ℃");
// One station's line or message: %1 the station, %2 the line.
inline const QString AtStation = QStringLiteral("站地址 %1: %2");
// "COM3, 9600 8N1, 站地址 7"; "9600 8N1, 站地址 7".
inline const QString WhereStation = QStringLiteral("%1, %2, 站地址 %3");
inline const QString LineStation = QStringLiteral("%1, 站地址 %2");

// The command line. %1 the word or value given.
inline const QString HelpHint = QStringLiteral("kx20ctl --help 显示用法。");
inline const QString NoCommand = QStringLiteral("缺少命令。");
inline const QString UnknownCommand = QStringLiteral("未知命令: %1。");
inline const QString UnknownOption = QStringLiteral("未知选项: %1");
inline const QString OptionWithoutValue = QStringLiteral("选项 --%1 缺少取值。");
inline const QString ExtraArguments = QStringLiteral("多余的参数: %1");
inline const QString PortMissing = QStringLiteral("--port 缺少串口 (COMn 或设备路径)。");
// %2 the rates a PC port takes.
inline const QString BadBaud = QStringLiteral("波特率错误: %1。PC 端可用: %2 等标准波特率。");
inline const QString BadParity
    = QStringLiteral("校验错误: %1 (可选 none, odd, even; 查找时还可用 all)。");
inline const QString BadStopBits = QStringLiteral("停止位错误: %1 (可选 1, 2; 模块的 1.5 用 2)。");
// %2 the highest station.
inline const QString BadStationList
    = QStringLiteral("--address 错误: %1 (多个站地址写作 1,3,7 或 1-247, 每个 1 到 %2, 不重复)");
// %1 the shared text on one line, %2 the value.
inline const QString BadAddress = QStringLiteral("%1 (--address %2: 须为 0 到 255 的整数)");
inline const QString BadTimeout = QStringLiteral("--timeout 错误: %1 (1ms 到 600s)。");
// %1 the time given (ms), %2 the line, %3 the shortest.
inline const QString TimeoutTooShort
    = QStringLiteral("--timeout 错误: %1ms 短于 %2 下模块应答在线上所需的时间 (至少 %3ms)。");
inline const QString BadRetries = QStringLiteral("--retries 错误: %1 (0 到 100)。");
inline const QString BadInterval = QStringLiteral("--interval 错误: %1 (1ms 到 86400s)。");
inline const QString BadCount = QStringLiteral("--count 错误: %1 (至少 1)。");
inline const QString CsvMissing = QStringLiteral("--csv 缺少文件名。");
inline const QString BadTurnaround = QStringLiteral("--turnaround 错误: %1 (0ms 到 10s)。");
// An input together with the option it came from: %1 the text, %2 the option.
inline const QString FromOption = QStringLiteral("%1 (%2)");

// Options given to a command that does not take them. %1 the commands that do, "a, b 和 c".
inline const QString PortRequired = QStringLiteral("请用 --port 指定串口 (COMn 或设备路径)。");
inline const QString SeveralPortsOnly = QStringLiteral("只有 %1 可以同时用多个串口。");
inline const QString AllOnly = QStringLiteral("all 只用于 %1 的 --parity 和 --stop-bits。");
inline const QString FirstOnly = QStringLiteral("--first 只用于 %1。");
inline const QString SeveralStationsOnly = QStringLiteral("只有 %1 可以给多个站地址。");
// %1 the command.
inline const QString NoBroadcast = QStringLiteral("%1 不问站地址 0: 线上所有模块都会同时应答。");
inline const QString VerifyOnly = QStringLiteral("--verify 只用于 %1。");
inline const QString LogOptionsOnly = QStringLiteral("--interval, --count 和 --csv 只用于 %1。");
// How a list of commands is written: "a, b" and the last " 和 c".
inline const QString ListSeparator = QStringLiteral(", ");
inline const QString ListLast = QStringLiteral(" 和 ");

// read, set, log. %1 the word given, %2 the choices.
inline const QString BadReadItem = QStringLiteral("read 的对象错误: %1 (可选 %2)。");
inline const QString SetNeedsValue = QStringLiteral("set 需要对象和取值: set %1 VALUE。");
inline const QString BadSetItem = QStringLiteral("set 的对象错误: %1 (可选 %2)。");
// %1 the item's label, %2 the value, %3 the choices.
inline const QString BadListValue = QStringLiteral("%1取值错误: %2 (可选 %3)。");
inline const QString RateNotOnPc = QStringLiteral("PC端不支持%1: 设置后将无法与模块通信, 未发送。");
// %1 the item's label, %2 its new value.
inline const QString SetAtRestart
    = QStringLiteral("%1已设置为 %2, 模块下次重启后生效 (kx20ctl restart)。");
inline const QString SetNow = QStringLiteral("%1已设置为 %2。");
inline const QString Restarted = QStringLiteral("模块已重启。");
inline const QString LogNeedsInterval = QStringLiteral("log 需要 --interval (如 500ms 或 2s)。");

// reset. %1 the settings and address the module restarts into.
inline const QString ResetRateNotOnPc
    = QStringLiteral("模块重启后将使用 %1 bit/s, PC端不支持, 无法复位。请先用 "
                     "kx20ctl set baud 设置其他波特率。");
inline const QString ResetOnlyAfterPowerUp = QStringLiteral(" 复位只在模块上电2秒内有效。");
// %2 the requests sent.
inline const QString ResetNoAnswer
    = QStringLiteral("模块重启后2秒内没有应答复位指令 (%1, 发送 %2 次)。");
// %1 what was read back, %2 the factory settings.
inline const QString NotFactory = QStringLiteral("重启后模块的设置是 %1, 不是出厂设置 %2。");
// %1 after the restart, %2 now.
inline const QString ResetFollows
    = QStringLiteral("模块重启后将使用 %1 (现在 %2), 复位指令按重启后的设置发送。");
inline const QString ResetDone
    = QStringLiteral("复位成功: 波特率、校验、停止位和站地址恢复为 %1, 模块下次重启后生效。");
inline const QString ResetVerified = QStringLiteral("已重启模块并读回确认: %1。");

// log.
inline const QString CsvScreenOnly = QStringLiteral("%1 读数只显示在屏幕上。");
// %1 readings, %2 failed.
inline const QString LogEnd = QStringLiteral("记录结束: 共 %1 次, 失败 %2 次");
inline const QString LogUnwritten = QStringLiteral(", %1 次未写入记录文件");
inline const QString SentenceEnd = QStringLiteral("。");
// A log that rides through a lost port. %1 the port, %2 the time.
inline const QString LogPortLost = Kx20Texts::PortLost
    + QStringLiteral(" (%1, %2) 继续记录, 等待同一适配器重新出现 (每 2 秒及每次记录时重试)。");
// %1 the port, %2 the gap in seconds, %3 the intervals without a reading.
inline const QString LogPortBack
    = QStringLiteral("%1 串口已恢复, 断开 %2 秒, 其间 %3 次记录为 port_lost。");
// %1 the adapter's new device, %2 the old one, %3 its identity.
inline const QString AdapterRenamed = QStringLiteral("适配器以新名称出现: %1 (原 %2; %3)。");
// After LogEnd: %1 losses of the port, %2 seconds without it.
inline const QString LogPortGaps = QStringLiteral(", 串口断开 %1 次, 共 %2 秒");
inline const QString NoReconnectOnly = QStringLiteral("--no-reconnect 只用于 %1。");
inline const QString OptNoReconnect
    = QStringLiteral("log: 串口断开时结束记录 (默认继续记录并等待同一适配器重新出现)");
// A file name whose bytes the program cannot keep as given (%1 with such bytes as \xNN).
inline const QString NameNotAsGiven = QStringLiteral("的名称含有不是 UTF-8 的字节, 无法按原样使用");

// ports.
inline const QString PortOpens = QStringLiteral("可以打开");

// scan. %1 port and line, %2 the addresses as given, %3 how many, %4 the wait.
inline const QString ScanStart = QStringLiteral("扫描 %1: 站地址 %2 (%3 个), 每个等待 %4 ms ...");
// %1 the station, %2 asked so far, %3 of, %4 found.
inline const QString ScanProgress = QStringLiteral("扫描 站地址 %1 (%2/%3), 已找到 %4 个");
inline const QString ScanLeftOut = QStringLiteral("站地址 %1 未计入: %2");
// %1 found, %2 asked, %3 seconds.
inline const QString ScanSummary = QStringLiteral("找到 %1 个模块, 问了 %2 个站地址, 用时 %3 秒。");
inline const QString ScanEnd = QStringLiteral("扫描结束: %1");
inline const QString ScanNothingFound
    = QStringLiteral("没有模块应答 (%1)。请检查通信参数, 或用 search 查找。");

// search.
inline const QString SearchPort = QStringLiteral("查找 %1 ...");
// %1 port, %2 line, %3 station.
inline const QString SearchFound = QStringLiteral("找到模块: %1  %2  站地址 %3");
inline const QString SearchGarbled = QStringLiteral("%1  %2: 收到无法识别的数据");
inline const QString SearchPortLost = QStringLiteral("%1 (%2): 查找中串口已断开, 其余设置未查找。");
// %1 port, %2 settings tried.
inline const QString SearchPortFound = QStringLiteral("%1: 查找完毕, 试了 %2 种设置, 找到模块。");
inline const QString SearchPortNothing
    = QStringLiteral("%1: 查找完毕, 试了 %2 种设置, 没有模块应答。");
inline const QString SearchFormat = QStringLiteral("%1: 查找 %2 ...");
// %1 lowest rate, %2 highest.
inline const QString RateRange = QStringLiteral("%1 到 %2");
// %1 ports, %2 rates, %3 parity, %4 stop bits.
inline const QString SearchNothingFound
    = QStringLiteral("没有模块应答。已试: %1; 波特率 %2; 校验 %3; 停止位 %4; 站地址 0 "
                     "(任一模块)。");
inline const QString SearchWider = QStringLiteral("模块可能使用其他校验或停止位: 可试 kx20ctl "
                                                  "search --parity all --stop-bits all。");
// %1 found, %2 ports, %3 seconds.
inline const QString SearchSummary
    = QStringLiteral("找到 %1 个模块, 查找了 %2 个串口, 用时 %3 秒。");
inline const QString SearchEnd = QStringLiteral("查找结束: %1");

// --help: the head, the tables' lines, the values of set, times and exits.
inline const QString HelpHead = QStringLiteral("kx20ctl: KX20 温度模块命令行工具 (Modbus-RTU)\n\n"
                                               "用法: kx20ctl [选项] 命令 [参数]\n\n命令:\n");
inline const QString HelpOptions = QStringLiteral("\n选项:\n");
// %1 the highest new address, %2 rates, %3 parities, %4 stop bits, %5 sensors.
inline const QString HelpSetValues = QStringLiteral("\nset 的取值: address 0-%1; baud %2;\n"
                                                    "  parity %3; stop-bits (或 stop) %4; sensor "
                                                    "%5;\n"
                                                    "  offset1/offset2 -3276.8 到 3276.7\n");
inline const QString HelpTail = QStringLiteral(
    "时间 (--timeout, --interval, --turnaround) 可写 500ms 或 0.5s; 不带单位时 --interval "
    "为秒,\n"
    "  其余为毫秒 (旧写法)。\n"
    "\n"
    "退出码: 0 成功, 1 其他失败 (含中断), 2 用法错误, 3 串口无法打开或断开, 4 无应答\n"
    "        (search, scan: 没有找到模块), 5 模块返回异常应答, 6 应答与请求不符,\n"
    "        7 同一站地址有多个模块应答\n");

// calibrate. The exits it adds.
inline const QString HelpCalibrateExits
    = QStringLiteral("        10 calibrate: 校准后超出允差, 11 calibrate: 好读数不足, 无结论\n");
inline const QString CmdCalibrate = QStringLiteral(
    "校准一个通道: 每秒读取, 最后 N 个好读数的平均值与参考温度比较 (校准前); --write 写入\n"
    "      建议的偏移并以其后 N 个好读数给出校准后; --record 保存证书 (PDF), JSON 和 CSV");
inline const QString OptChannel = QStringLiteral("calibrate: 通道 (默认 %1)");
inline const QString OptReference = QStringLiteral("calibrate: 参考温度 ℃ (-200 到 850)");
inline const QString OptReadings
    = QStringLiteral("calibrate: 平均的好读数个数 N (默认 10; 1 到 3600)");
inline const QString OptTolerance = QStringLiteral("calibrate: 允差 ℃ (默认 0.5; 0.1 到 10)");
inline const QString OptReferenceId = QStringLiteral("calibrate: 参考仪器名称/型号 (记住)");
inline const QString OptReferenceSerial = QStringLiteral("calibrate: 参考仪器序列号 (记住)");
inline const QString OptReferenceCert = QStringLiteral("calibrate: 参考仪器的证书编号 (记住)");
inline const QString OptReferenceDue
    = QStringLiteral("calibrate: 参考仪器证书的有效期 yyyy-MM-dd (记住)");
inline const QString OptTechnician = QStringLiteral("calibrate: 校准人员 (记住)");
inline const QString OptAmbient = QStringLiteral("calibrate: 环境温度 ℃ (可不给)");
inline const QString OptWrite = QStringLiteral("calibrate: 写入建议的偏移 (不给时只记录校准前)");
inline const QString OptRecord
    = QStringLiteral("calibrate: 证书 (PDF), JSON 和 CSV 保存到该文件夹");
inline const QString CalibrateOptionsOnly
    = QStringLiteral("--channel, --reference, --readings, --tolerance, --reference-*, "
                     "--technician, --ambient, --write 和 --record 只用于 %1。");
// Its refusals, before anything is sent. %1 the value given.
inline const QString BadChannel = QStringLiteral("--channel 错误: %1 (1 或 2)。");
inline const QString ReferenceMissing = QStringLiteral("calibrate 需要 --reference (参考温度 ℃)。");
inline const QString BadReference
    = QStringLiteral("--reference 错误: %1 (须为 -200 到 850 ℃ 的数)。");
inline const QString BadReadings = QStringLiteral("--readings 错误: %1 (1 到 3600 的整数)。");
inline const QString BadTolerance = QStringLiteral("--tolerance 错误: %1 (0.1 到 10 ℃)。");
inline const QString BadDue = QStringLiteral("--reference-due 错误: %1 (日期写作 yyyy-MM-dd)。");
inline const QString BadAmbient = QStringLiteral("--ambient 错误: %1 (-50 到 100 ℃)。");
// %1 the folder's reason.
inline const QString RecordRefused = QStringLiteral("--record: %1, 未校准。");
inline const QString RecordNoNumber = QStringLiteral("证书编号无法取得 (%1): %2, 未校准。");
inline const QString RecordNoPdf
    = QStringLiteral("--record: 无法生成 PDF (没有图形平台), 未校准。");
// The run. %1 the channel, %2 readings so far, %3 N.
inline const QString CalibrateReading = QStringLiteral("CH%1 %2: 好读数 %3/%4");
inline const QString StepAsFound = QStringLiteral("校准前");
inline const QString StepAsLeft = QStringLiteral("校准后");
// %1 the step, %2 mean, %3 error, %4 std dev, %5 used, %6 N, %7 faults, %8 no answers,
// %9 the verdict.
inline const QString CalibrateFigures = QStringLiteral(
    "%1: 平均 %2 ℃, 误差 %3 ℃, 标准差 %4 ℃ (好读数 %5/%6, 故障 %7, 无应答 %8): %9");
inline const QString CalibrateWithin = QStringLiteral("在允差内");
inline const QString CalibrateOutside = QStringLiteral("超出允差");
inline const QString CalibrateIncomplete = QStringLiteral("好读数不足, 无结论");
// %1 the offset before, %2 written and read back.
inline const QString CalibrateWritten = QStringLiteral("偏移 %1 ℃ → %2 ℃ (已写入并读回)。");
inline const QString CalibrateNoWrite = QStringLiteral("未写入偏移 (偏移 %1 ℃): 校准后即校准前。");
inline const QString CalibrateNoProposal
    = QStringLiteral("建议的偏移超出模块范围 -12.8 到 12.7 ℃, 未写入。");
inline const QString CalibrateReadBackDiffers
    = QStringLiteral("写入偏移 %1 ℃ 后读回 %2 ℃, 不一致。");
inline const QString CalibrateReplyMisfit = QStringLiteral("应答中没有所问的值");
// %1 the verdict in words, %2 the tolerance.
inline const QString CalibrateVerdict = QStringLiteral("结论: %1 (允差 ±%2 ℃)。");
inline const QString CalibrateRecordSaved = QStringLiteral("证书 %1 已保存: %2");
inline const QString CalibrateRecordFailed = QStringLiteral("校准记录未能保存: %1");
inline const QString CalibrateOverdue = QStringLiteral("注意: 参考仪器的证书已过有效期 (%1)。");
inline const QString CalibrateSettingsNotSaved = QStringLiteral("参考仪器的信息未能保存到 %1。");
// Failures of their own: %1 the verdict line.
inline const QString OutOfTolerance = QStringLiteral("校准后超出允差: %1");
inline const QString TooFewReadings = QStringLiteral("好读数不足 (%1/%2), 无结论。");

// The commands' help lines.
inline const QString CmdPorts = QStringLiteral("列出串口: 编号, 设备, 适配器, 能否打开及原因");
inline const QString CmdRead = QStringLiteral("读取 (默认 all)");
inline const QString CmdSet = QStringLiteral("设置一项");
inline const QString CmdRestart = QStringLiteral("重启模块 (站地址和通信参数的设置在重启后生效)");
inline const QString CmdReset
    = QStringLiteral("复位通信参数为 9600 8N1, 站地址 1: 先读出模块重启后的设置, 重启后按该设置在2"
                     "秒内发送\n"
                     "      复位; --verify 再重启一次并读回确认");
inline const QString CmdLog = QStringLiteral("定时记录两个通道的温度, Ctrl-C 结束");
inline const QString CmdScan
    = QStringLiteral("在一个串口上按给定通信参数逐个询问站地址 (默认 1 到 247), 列出应答的模块 "
                     "(站地址, 温度,\n"
                     "      硬件随机编号); 进度显示在标准错误上; 没有给 --retries 时不重发");
inline const QString CmdSearch
    = QStringLiteral("在所有给定串口上同时查找模块 (每个波特率), 进度显示在标准错误上, 找到即报告");

// The options' help lines; %1 the default.
inline const QString OptPort = QStringLiteral(
    "串口; COMn 与窗口程序的编号相同 (search 可给多个, 逗号分隔; 默认 COM1 到 COM%1)");
inline const QString OptBaud = QStringLiteral("波特率 (默认 %1)");
inline const QString OptParity = QStringLiteral("none|odd|even (默认 %1; search 还可用 all)");
inline const QString OptStopBits
    = QStringLiteral("1|2 (默认 %1; 模块的 1.5 用 2; search 还可用 all)");
inline const QString OptAddress
    = QStringLiteral("站地址 0 到 255 (默认 %1; 0 可访问线上唯一的模块); read, log, scan, diff "
                     "和 apply 可给多个: 1,3,7 或 1-247 (scan 默认 1-247)");
inline const QString OptTimeout = QStringLiteral("应答超时 (默认 %1)");
inline const QString OptRetries = QStringLiteral("无应答时重发次数 (默认 %1)");
inline const QString OptInterval = QStringLiteral("log: 记录间隔, 如 500ms 或 2s (不带单位为秒)");
inline const QString OptCount = QStringLiteral("log: 记录次数 (默认直到 Ctrl-C)");
inline const QString OptCsv = QStringLiteral("log: 同时写入 CSV 文件 (已有的记录文件接着写)");
inline const QString OptTurnaround = QStringLiteral("search: 模块应答前的最长静默 (默认 %1)");
inline const QString OptFirst = QStringLiteral("search: 找到第一个模块即停止");
inline const QString OptVerify = QStringLiteral("reset: 复位后再次重启模块, 按出厂设置读回确认");
inline const QString OptSettings = QStringLiteral("窗口程序的设置文件 (串口编号, 重启和复位密钥)");
inline const QString OptJson = QStringLiteral("输出 JSON, 供脚本使用 (每行一个对象)");
inline const QString OptVerbose = QStringLiteral("在标准错误上显示收发的每一帧及时间");
inline const QString OptHelp = QStringLiteral("显示本帮助");
inline const QString OptVersion = QStringLiteral("显示版本和许可");
// After the help, when kx20ctl.exe was started on its own (a double-click): its console closes
// with it.
inline const QString PressAnyKey = QStringLiteral(
    "kx20ctl 是命令行工具: 请在命令提示符或 PowerShell 中运行。按任意键关闭窗口。");

// save, diff, apply: profiles.
inline const QString CmdSave
    = QStringLiteral("读出模块的全部设置, 保存为配置文件 (已有的文件只在给 --force 时覆盖)");
inline const QString CmdDiff = QStringLiteral("读出模块, 逐项与配置文件比较; 不同时退出码 8");
inline const QString CmdApply = QStringLiteral(
    "把配置文件写入模块: 先备份原有设置, 只写不同的项 (偏移值和传感器在前, 站地址和通信参数\n"
    "      在后), 需要时重启并在新设置下找到模块, 再逐项读回确认; --dry-run 只显示将写入的内容");
inline const QString OptForce = QStringLiteral("save: 覆盖已有的配置文件");
inline const QString OptDryRun = QStringLiteral("apply: 只显示将写入的内容, 不写入");
// %1 the commands that take it.
inline const QString ForceOnly = QStringLiteral("--force 只用于 %1。");
inline const QString DryRunOnly = QStringLiteral("--dry-run 只用于 %1。");
// %1 the command.
inline const QString ProfileNeedsFile = QStringLiteral("%1 需要配置文件名: %1 FILE。");
// %1 the file.
inline const QString ProfileExists
    = QStringLiteral("配置文件 %1 已存在, 未写入。要覆盖请加 --force。");
// %1 the file, %2 why.
inline const QString ProfileRefusedFile = QStringLiteral("配置文件 %1 %2, 未读取。");
inline const QString ProfileNotWritten = QStringLiteral("配置文件 %1 无法写入: %2");
// %1 the file, %2 items, %3 the random number.
inline const QString ProfileSaved = QStringLiteral("已保存配置文件 %1 (%2 项, 硬件随机编号 %3)。");
// %1 the file, %2 the items that keep it to one module.
inline const QString ProfileForOneModule = QStringLiteral(
    "配置文件 %1 含 %2, 只能一次写入一个模块; 多个站地址只用于只含传感器类型和偏移值的配置文件。");
// %1 the station, %2 the random number, %3 the file.
inline const QString CompareHead = QStringLiteral("站地址 %1 (硬件随机编号 %2) 与配置文件 %3:");
// %1 label, %2 the module's value, %3 the profile's, %4 DiffersMark or nothing.
inline const QString CompareLine = QStringLiteral("  %1: 模块 %2, 配置文件 %3%4");
inline const QString DiffersMark = QStringLiteral("  <- 不同");
// %1 label, %2 the module's value.
inline const QString NotInProfile = QStringLiteral("  %1: 模块 %2 (配置文件中没有)");
// %1 how many, %2 their labels.
inline const QString Differs = QStringLiteral("模块与配置文件有 %1 项不同: %2。");
inline const QString Same = QStringLiteral("模块与配置文件一致。");
inline const QString PlanHead = QStringLiteral("将按此顺序写入:");
// %1 label, %2 before, %3 after.
inline const QString PlanLine = QStringLiteral("  %1: %2 -> %3");
// %1 where the module is found after the restart (line, station).
inline const QString PlanRestart = QStringLiteral("  然后重启模块, 在 %1 找到模块, 逐项读回确认。");
inline const QString PlanReadBack = QStringLiteral("  然后逐项读回确认。");
inline const QString DryRunNothingWritten = QStringLiteral("(--dry-run: 未写入任何内容)");
inline const QString NothingToWrite = QStringLiteral("模块与配置文件一致, 无需写入。");
// %1 the backup's path.
inline const QString BackupDone = QStringLiteral("已备份模块原有设置: %1");
// %1 label, %2 before, %3 written.
inline const QString WriteDone = QStringLiteral("已写入 %1: %2 -> %3");
// %1 label, %2 before, %3 written, %4 what happened.
inline const QString WriteNotDone = QStringLiteral("写入 %1 (%2 -> %3) 未成功: %4");
inline const QString RestartDone = QStringLiteral("已重启模块。");
// %1 where.
inline const QString FoundAgain = QStringLiteral("在 %1 找到模块, 读回确认:");
inline const QString ReadBackHead = QStringLiteral("读回确认:");
// %1 label, %2 the value read back, %3 ReadBackOk or ReadBackWrong.
inline const QString ReadBackLine = QStringLiteral("  %1: %2 %3");
inline const QString ReadBackOk = QStringLiteral("一致");
// %1 the profile's value.
inline const QString ReadBackWrong = QStringLiteral("<- 不一致 (配置文件 %1)");
inline const QString ReadBackMissing = QStringLiteral("未能读回");
// %1 items verified, %2 written.
inline const QString ApplyDone
    = QStringLiteral("配置已写入并读回确认: %1 项与配置文件一致, 写入了 %2 项。");
// What did not verify: %1 the items.
inline const QString NotVerified = QStringLiteral("写入后读回未全部确认: %1。");
inline const QString NotInForce = QStringLiteral("模块未重启, 站地址和通信参数的设置尚未生效");
// %1 where, %2 looks.
inline const QString NotFoundAfterRestart
    = QStringLiteral("模块重启后在 %1 没有应答 (找了 %2 次)。");
// %1 where, %2 the number found, %3 the module's.
inline const QString OtherModuleAfterRestart
    = QStringLiteral("模块重启后在 %1 应答的是另一个模块 (硬件随机编号 %2, 应为 %3)。");
// %1 the station, %2 line and station.
inline const QString AddressTaken
    = QStringLiteral("%1 已有其他设备应答, 模块移到那里会与它冲突, "
                     "未写入任何内容。请先为配置文件选择空闲的站地址。");
// After a failure or a stop: what was done. %1 the items.
inline const QString WrittenItems = QStringLiteral(" 已写入: %1。");
inline const QString UnsureItems = QStringLiteral(" 不确定是否已写入: %1。");
inline const QString UnsentItems = QStringLiteral(" 未写入: %1。");
inline const QString NothingWritten = QStringLiteral(" 未写入任何内容。");
// %1 the backup's path.
inline const QString BackupAt = QStringLiteral(" 原有设置已备份在 %1。");
// %1 the module's settings as read back.
inline const QString ModuleNow = QStringLiteral(" 模块现在: %1。");
// A write's end, after the item: %1 the exception code.
inline const QString WriteRefused = QStringLiteral("模块拒绝 (异常码 %1)");
inline const QString WriteNoAnswer = QStringLiteral("无应答, 不确定是否已写入");
inline const QString WriteNotEchoedUnsure = QStringLiteral("应答不是写入的原样, 不确定是否已写入");
inline const QString WriteCutShort = QStringLiteral("中断, 不确定是否已写入");
inline const QString ItemWithValue = QStringLiteral("%1 %2");
// ReplyMisfit's %1 for a reply the profile's steps could not take as the setting asked.
inline const QString StepsMisfit = QStringLiteral("不是所问设置的应答, 或设置值不在模块的列表中");
inline const QString RestartItem = QStringLiteral("重启");
// Exit statuses of the profile commands, after HelpTail.
inline const QString HelpProfileExits
    = QStringLiteral("        8 diff: 模块与配置文件不同, 9 apply: 写入后读回未全部确认\n");
// scan: what makes its list untrustworthy. %1 the random number, %2 the addresses ("1, 2, 3").
inline const QString ScanSameId
    = QStringLiteral("注意: 硬件随机编号 %1 在站地址 %2 都有应答: 可能是一个设备应答所有站地址, "
                     "或几个模块的编号相同。");
// %1 the addresses.
inline const QString ScanGarbled = QStringLiteral(
    "注意: 站地址 %1 收到的应答无法识别 (CRC 错误或相互重叠): 可能有多个模块使用同一站地址, "
    "或线路有干扰。");

// journal: the journal of writes. %1 the option, %2 the value.
inline const QString BadMoment = QStringLiteral(
    "--%1 错误: %2 (如 2026-12-14, 2026-12-14T08:30 或 2026-12-14 08:30:15, 可带时区 +08:00)。");
inline const QString BadRandomId
    = QStringLiteral("--id 错误: %1 (0 到 65535, 或 0x0000 到 0xFFFF)。");
inline const QString JournalOptionsOnly = QStringLiteral("--since, --until 和 --id 只用于 %1。");
inline const QString CmdJournal = QStringLiteral(
    "显示写入日志: 两个程序对模块的每次写入 (时间, 程序, 串口, 站地址, 硬件随机编号, 项目, "
    "原值,\n      写入值, 结果); --since, --until 按时间, --id 按硬件随机编号筛选");
inline const QString OptSince
    = QStringLiteral("journal: 从此时间起 (如 2026-12-14 或 2026-12-14T08:30)");
inline const QString OptUntil = QStringLiteral("journal: 到此时间为止 (含; 只给日期时含当天)");
inline const QString OptRandomId = QStringLiteral("journal: 只显示此硬件随机编号的模块");
// %1 time, %2 program, %3 port, %4 station, %5 random number, %6 item, %7 before, %8 written,
// %9 result.
inline const QString JournalLine
    = QStringLiteral("%1  %2  %3  站地址 %4  硬件随机编号 %5  %6: %7 -> %8  %9");
// A value the journal does not know (the random number, the value before).
inline const QString JournalUnknown = QStringLiteral("?");
// %1 the journal's file.
inline const QString JournalEmpty = QStringLiteral("写入日志 %1 中还没有记录。");
// %1 the file, %2 entries, %3 shown.
inline const QString JournalSummary = QStringLiteral("写入日志 %1: 共 %2 条, 显示 %3 条。");
// %1 the file, %2 lines.
inline const QString JournalUnreadable
    = QStringLiteral("写入日志 %1 有 %2 行无法读取 (不完整或已损坏), 已跳过。");
// %1 the file, %2 why.
inline const QString JournalRefused = QStringLiteral("写入日志 %1 %2, 未读取。");

} // namespace CtlTexts

namespace Ctl {

struct PortRef;

// "COM3 (/dev/ttyUSB0) 无法打开: <reason and remedy>", the shared catalogue's words.
QString OpenFaultText(const PortRef &ref, const SioOpenError &e);
// For scripts: no_device, not_found, permission_denied, busy, not_serial, other.
QString OpenFaultCode(const PortRef &ref, SioOpenFault fault);
// The catalogue's text for an input that cannot be sent, on one line, with the option it came
// from.
QString InputFaultText(Kx20::InputFault fault);
// A text's %1, %2, ... filled at once, so that a value holding "%2" stays as it is.
QString Filled(const QString &text, const QStringList &args);
// Commands named in a sentence: "search", "read 和 log", "read, log 和 scan".
QString CommandList(const QStringList &names);

} // namespace Ctl
