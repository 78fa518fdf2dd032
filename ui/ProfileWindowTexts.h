// The texts of the profile window "配置", in one place. Simplified Chinese. The items' labels are
// Kx20Texts', a refused profile file's reasons and a failed backup's words are ProfileTexts', the
// values are written as the profile file writes them (ProfileValueText).
#pragma once

#include <QString>

namespace ProfileWindowTexts {

// The main window's button beside "趋势", and the window's title.
inline const QString OpenButton = QStringLiteral("配置");
inline const QString Title = QStringLiteral("配置");

// Its buttons.
inline const QString ReadModule = QStringLiteral("读取模块");
inline const QString SaveProfile = QStringLiteral("保存为配置文件…");
inline const QString LoadProfile = QStringLiteral("载入配置文件…");
inline const QString ApplyProfile = QStringLiteral("写入差异…");
inline const QString Stop = QStringLiteral("停止");
inline const QString SaveTitle = QStringLiteral("保存配置文件");
inline const QString LoadTitle = QStringLiteral("载入配置文件");
inline const QString ConfirmTitle = QStringLiteral("写入配置");

// The table's columns.
inline const QString ColumnItem = QStringLiteral("项目");
inline const QString ColumnModule = QStringLiteral("模块");
inline const QString ColumnProfile = QStringLiteral("配置文件");
inline const QString ColumnCompared = QStringLiteral("比较");
inline const QString ColumnWrite = QStringLiteral("写入");
inline const QString ColumnReadBack = QStringLiteral("读回");
inline const QString ColumnVerified = QStringLiteral("核对");

// The comparison of an item, and its check after an apply.
inline const QString Same = QStringLiteral("相同");
inline const QString Differs = QStringLiteral("不同");
inline const QString Verified = QStringLiteral("一致");
inline const QString NotVerified = QStringLiteral("不一致");
inline const QString Unknown = QStringLiteral("未知");

// What became of each write.
inline const QString WriteNotNeeded = QStringLiteral("无需写入");
inline const QString WritePlanned = QStringLiteral("未写入");
inline const QString WriteWritten = QStringLiteral("已写入");
// %1 the module's exception code.
inline const QString WriteRefused = QStringLiteral("模块拒绝 (异常码 %1)");
inline const QString WriteNotEchoed = QStringLiteral("应答不符, 不确定是否写入");
inline const QString WriteNoAnswer = QStringLiteral("无应答, 不确定是否写入");
inline const QString WriteUnknown = QStringLiteral("中断, 不确定是否写入");

// The module read: %1 the station, %2 the line, %3 its random number.
inline const QString ModuleAt = QStringLiteral("模块: 站地址 %1, %2, 硬件随机编号 %3");
// The profile loaded: %1 the file; with where it came from, %2 the module's random number, %3
// the time, %4 the program and its version.
inline const QString ProfileFrom
    = QStringLiteral("配置文件: %1 (来自硬件随机编号 %2 的模块, %3, %4)");
inline const QString ProfileFile = QStringLiteral("配置文件: %1");
inline const QString NoProfile = QStringLiteral("配置文件: 未载入");

// Why a run cannot start; nothing is sent.
inline const QString NoPortOpen = QStringLiteral("串口未打开, 请先在主窗口打开串口。");
// %1 the station field as it is.
inline const QString BadStation
    = QStringLiteral("站地址 \"%1\" 无效, 请在主窗口的 \"地址\" 中填写 0 到 255 的站地址。");
inline const QString SearchRunning = QStringLiteral("正在自动查找, 请等查找结束。");
inline const QString NoModuleRead = QStringLiteral("请先读取模块。");
inline const QString NoProfileLoaded = QStringLiteral("请先载入配置文件。");
inline const QString Busy = QStringLiteral("正在与模块通信, 请等当前操作结束。");
// %1 the station, %2 the line.
inline const QString SeveralAtStation
    = QStringLiteral("站地址 %1 (%2) 有不止一个模块应答: 无法分辨是哪个模块, 不能读取或写入。"
                     "请在线上只留一个模块, 或先把其他模块改为别的站地址。");
inline const QString NothingToWrite = QStringLiteral("模块与配置文件一致, 无需写入。");

// The confirmation: %1 the station, %2 the line, %3 how many items; then one line per item
// (ConfirmItem), the restart's line where there is one, and the question.
inline const QString ConfirmHead = QStringLiteral("将向站地址 %1 (%2) 的模块写入以下 %3 项:");
// %1 the item's label, %2 the module's value, %3 the profile's.
inline const QString ConfirmItem = QStringLiteral("    %1: %2 → %3");
// %1 the station, %2 the line the module answers at after its restart.
inline const QString ConfirmRestart = QStringLiteral(
    "站地址和通讯参数最后写入; 写入后模块将重启, 之后在站地址 %1 (%2) 通信, 主窗口随之切换。");
// %1 the folder.
inline const QString ConfirmBackup = QStringLiteral("写入前, 模块原有设置将备份到 %1。");
inline const QString ConfirmQuestion = QStringLiteral("是否写入?");
// The module's settings changed between the confirmation and the write: nothing is written.
inline const QString ChangedSinceConfirm
    = QStringLiteral("模块的设置在确认后已改变, 未写入任何内容。请重新比较后再写入。");

// The log's and the status line's words.
// %1 the station, %2 the line.
inline const QString Reading = QStringLiteral("读取站地址 %1 (%2) 的模块…");
inline const QString Applying = QStringLiteral("写入站地址 %1 (%2) 的模块…");
inline const QString ReadDone = QStringLiteral("已读取模块的全部设置。");
inline const QString CompareSame = QStringLiteral("模块与配置文件一致。");
// %1 how many items differ.
inline const QString CompareDiffers = QStringLiteral("模块有 %1 项与配置文件不同。");
// %1 how many items were written.
inline const QString ApplyDone = QStringLiteral("写入完成: 已写入 %1 项, 全部设置读回核对一致。");
// %1 the items that did not read back as the profile says.
inline const QString ApplyNotVerified = QStringLiteral("写入后读回核对未通过: %1。");
// %1 the station, %2 the line.
inline const QString AddressTaken
    = QStringLiteral("站地址 %1 (%2) 已有设备应答, 模块改到那里会与之冲突; 未写入任何内容。");
// %1 the station, %2 the line.
inline const QString NotFound = QStringLiteral("模块重启后在站地址 %1 (%2) 没有应答。");
// %1 the station, %2 the random number that answered there, %3 the module's.
inline const QString OtherModule
    = QStringLiteral("重启后在站地址 %1 应答的模块硬件随机编号为 %2, 不是写入的模块 (%3)。");
// %1 the station, %2 the line.
inline const QString NoAnswer = QStringLiteral("站地址 %1 (%2) 的模块没有应答。");
// %1 the exception code.
inline const QString ReadRefused = QStringLiteral("模块拒绝读取 (异常码 %1)。");
inline const QString Garbled
    = QStringLiteral("收到的应答无法识别 (可能有多个模块同时应答, 或线路干扰)。");
inline const QString PortLost = QStringLiteral("串口已关闭或无法以所需的通讯参数打开。");
inline const QString Stopped = QStringLiteral("已停止。");
inline const QString NothingWritten = QStringLiteral("未写入任何内容。");
// %1 the writes, each as WrittenItem, joined by "; ".
inline const QString WrittenList = QStringLiteral("已发送的写入: %1。");
// %1 the item's label, %2 the value before, %3 the value written, %4 its result.
inline const QString WrittenItem = QStringLiteral("%1 %2 → %3 (%4)");
// The restart's record: %1 its result.
inline const QString RestartItem = QStringLiteral("重启 (%1)");
// %1 the items as the module holds them now.
inline const QString HoldsNow = QStringLiteral("模块现在的设置: %1。");
// %1 the label, %2 the value.
inline const QString ItemValue = QStringLiteral("%1 %2");
// %1 the backup's path.
inline const QString BackedUpTo = QStringLiteral("模块原有设置已备份到 %1");
// %1 the station, %2 the line.
inline const QString Followed = QStringLiteral("主窗口已切换到站地址 %1 (%2)。");
// %1 the file.
inline const QString Saved = QStringLiteral("已保存配置文件 %1");
inline const QString Loaded = QStringLiteral("已载入配置文件 %1");
// %1 the file, %2 why.
inline const QString SaveFailed = QStringLiteral("配置文件未能保存到 %1: %2");

} // namespace ProfileWindowTexts
