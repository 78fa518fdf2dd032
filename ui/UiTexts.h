// The texts of the main window's message boxes, in one place. The window speaks Simplified Chinese.
#pragma once

#include <QString>

namespace UiTexts {

// A command while the port is closed.
inline const QString PortNotOpen = QStringLiteral("串口未打开!");
// Loading found no port that could be opened (Kx20Texts::NoPortFound, kx20ctl says it too); the
// one box with a title of its own.
inline const QString NoPortFoundTitle = QStringLiteral("警告");

// The texts both programs show (a lost port, a port that did not open, an input from which no
// command can be built, a list write with nothing picked) are Kx20Texts' and Kx20Messages'.

// The module echoed the reset key: its line settings and station address go back to 9600 8N1, 1.
inline const QString ResetDone = QStringLiteral("复位成功");

// The traffic monitor's right-click menu and what saving and the continuous log report.
inline const QString MenuCopy = QStringLiteral("复制");
inline const QString MenuSelectAll = QStringLiteral("全选");
inline const QString MenuClear = QStringLiteral("清除");
inline const QString MenuSave = QStringLiteral("保存记录…");
inline const QString MenuLog = QStringLiteral("连续记录到文件");
inline const QString SaveTitle = QStringLiteral("保存记录");
inline const QString LogTitle = QStringLiteral("连续记录到文件");
// %1 the file, %2 the system's reason, or why the name is no file to keep (FilePaths: "是命名管道
// (FIFO), 不是普通文件", ...).
inline const QString SaveFailed = QStringLiteral("记录未能保存到 %1\n%2");
inline const QString LogFailed = QStringLiteral("记录文件无法写入, 连续记录已停止: %1 (%2)");

// Monitor lines for received bytes that are not taken as the answer, each followed by the bytes
// or the reason: bytes that came before the request went out, the adapter's copy of the request,
// a frame from another station or of another function, and during a search an answer that is no
// valid frame (the search goes on).
inline const QString NotTakenEarly = QStringLiteral("发送前收到的数据, 未采用: ");
inline const QString NotTakenEcho = QStringLiteral("请求的回波, 未采用: ");
// %1 the station address or function code found, %2 the one asked.
inline const QString NotTakenStation = QStringLiteral("站地址不符 (%1, 应为 %2), 未采用");
inline const QString NotTakenFunction = QStringLiteral("功能码不符 (%1, 应为 %2), 未采用");
inline const QString NotTakenSearch = QStringLiteral("不是有效应答, 未采用, 继续查找: ");
// The chosen port and rate could not be written to the settings file: %1 its path.
inline const QString SettingsNotSaved = QStringLiteral("设置未能保存到 %1");

// The reply rule's further reasons (see NotTakenStation): %1 what the frame has, %2 what the
// request asks for.
inline const QString NotTakenLength = QStringLiteral("长度不符 (%1 字节, 应为 %2), 未采用");
inline const QString NotTakenByteCount = QStringLiteral("字节数不符 (%1, 应为 %2), 未采用");
// A block that holds a frame and more is taken apart: bytes in it that are no frame, followed by
// them; a frame that would answer the request but has a later answer behind it in the same block;
// an answer that came after its request's time had passed (the request was reported unanswered).
inline const QString NotTakenNoFrame = QStringLiteral("不是有效帧, 未采用: ");
inline const QString NotTakenFollowed = QStringLiteral("其后另有应答, 未采用");
inline const QString NotTakenLate = QStringLiteral("超过应答时限, 未采用");
// The search's monitor lines: an attempt's start and end (%1 the port number, %2 the rate, %3
// what the attempt found), the answer taken, and the search's end.
inline const QString SearchAttempt = QStringLiteral("开始检测: COM-%1, 波特率 = %2");
inline const QString SearchAttemptEnd = QStringLiteral("完成检测: COM-%1, 波特率 = %2, %3");
inline const QString SearchAnswered = QStringLiteral("通讯正常");
inline const QString SearchTimedOut = QStringLiteral("通讯超时");
inline const QString SearchReceived = QStringLiteral("收到: \r\n    ");
inline const QString SearchDone = QStringLiteral("检测完成!");
// What an attempt found when its answer was not taken (NotTakenSearch): the probe's copy alone,
// bytes without a good CRC, or a good frame that is no answer to the probe.
inline const QString SearchFoundEchoOnly = QStringLiteral("只收到请求的回波");
inline const QString SearchFoundBadFrame = QStringLiteral("收到的数据校验错误");
inline const QString SearchFoundForeign = QStringLiteral("收到的不是本次查询的应答");

} // namespace UiTexts
