// The texts of the trend window and its calibration, in one place. The window speaks Simplified
// Chinese.
#pragma once

#include <QString>

namespace TrendTexts {

inline const QString Title = QStringLiteral("趋势");
// The main window's button that opens the trend window.
inline const QString OpenButton = QStringLiteral("趋势");

inline const QString Start = QStringLiteral("开始");
inline const QString Stop = QStringLiteral("停止");
inline const QString IntervalLabel = QStringLiteral("间隔 (秒)");
// %1 the shortest interval of the open line in seconds; shown beside the interval field.
inline const QString MinimumHint = QStringLiteral("最小 %1 秒");
inline const QString MinimumUnknown = QStringLiteral("最小 0.5 秒 (未打开串口)");
inline const QString SpanLabel = QStringLiteral("显示范围");
inline const QString Span1Min = QStringLiteral("1 分钟");
inline const QString Span10Min = QStringLiteral("10 分钟");
inline const QString Span1Hour = QStringLiteral("1 小时");
inline const QString Span24Hours = QStringLiteral("24 小时");
inline const QString ShowInMonitor = QStringLiteral("在监视窗显示连续读取");
// The switch that keeps the reading going through a lost port, and its tooltip.
inline const QString RideThrough = QStringLiteral("断开后自动恢复");
inline const QString RideThroughTip
    = QStringLiteral("串口断开时连续读取不停止: 每个间隔记为一次断开, 每 2 秒及每个间隔尝试以"
                     "原串口和原设置重新打开, 恢复后继续读取");
inline const QString SaveCsv = QStringLiteral("保存CSV");
inline const QString SavePng = QStringLiteral("保存图片");
inline const QString AppendCsv = QStringLiteral("连续写入CSV");
inline const QString ChooseFile = QStringLiteral("选择文件…");
inline const QString SaveCsvTitle = QStringLiteral("保存CSV");
inline const QString SavePngTitle = QStringLiteral("保存图片");
inline const QString AppendCsvTitle = QStringLiteral("连续写入CSV");
inline const QString CalibrationGroup = QStringLiteral("校准");

// The statistics table: a row per channel, a column per figure.
inline const QString Channel1 = QStringLiteral("CH1");
inline const QString Channel2 = QStringLiteral("CH2");
inline const QString StatLast = QStringLiteral("最新");
inline const QString StatMin = QStringLiteral("最小");
inline const QString StatMax = QStringLiteral("最大");
inline const QString StatMean = QStringLiteral("平均");
inline const QString StatStddev = QStringLiteral("标准差");
inline const QString StatReadings = QStringLiteral("读数");
inline const QString StatFailures = QStringLiteral("失败");
// "最新" when the newest sample has no value for the channel.
inline const QString StatLastSensorFault = QStringLiteral("故障");
inline const QString StatLastNoAnswer = QStringLiteral("无应答");
inline const QString StatLastPortLost = QStringLiteral("断开");
// Above the table: whose readings it counts. %1 the station of the newest reading.
inline const QString StatsOfStation = QStringLiteral("统计: 站地址 %1 的读数");
// The chart's mark where the station read changes: %1 the station from there on.
inline const QString ChartStation = QStringLiteral("站地址 %1");
// Across the chart's plot while no reading of either channel is in the span shown.
inline const QString ChartNoData = QStringLiteral("无数据");

// Interval refusals: %1 the text typed, or the line's minimum in seconds.
inline const QString IntervalNotNumber = QStringLiteral("间隔不是数字: \"%1\"");
inline const QString IntervalOutOfRange = QStringLiteral("间隔必须在 0.5 到 60 秒之间");
inline const QString IntervalBelowMinimum
    = QStringLiteral("间隔小于当前波特率可承受的最小值 %1 秒");
inline const QString NoPortOpen = QStringLiteral("串口未打开, 无法开始连续读取");
// %1 the station address field's text.
inline const QString BadStation = QStringLiteral("站地址无效 (\"%1\"), 必须是 0 到 255 的整数");

// Lines in the trend window's log. %1 the interval in seconds.
inline const QString Started = QStringLiteral("开始连续读取, 间隔 %1 秒");
inline const QString StoppedByOperator = QStringLiteral("连续读取已停止");
inline const QString StoppedPortClosed = QStringLiteral("串口已关闭, 连续读取已停止");
inline const QString StoppedPortLost = QStringLiteral("串口已断开, 连续读取已停止");
inline const QString StoppedBadStation = QStringLiteral("站地址无效, 连续读取已停止");
inline const QString PausedForSearch = QStringLiteral("自动查找进行中, 连续读取暂停");
// A reading that rides through a lost port: one line at the loss, one at the recovery (%1 the
// gap in seconds, %2 the intervals without a reading).
inline const QString PortLostRiding
    = QStringLiteral("串口已断开, 连续读取继续, 等待串口恢复 (每个间隔记为断开)");
inline const QString PortRecovered
    = QStringLiteral("串口已恢复, 连续读取继续 (中断 %1 秒, %2 个间隔无读数)");
// The main window's monitor when the reading had the lost port opened again: %1 the port.
inline const QString PortReopened = QStringLiteral("%1 已重新打开 (趋势: 断开后自动恢复)");
// %1 the station address field's text when its edit was finished.
inline const QString PausedBadStation
    = QStringLiteral("站地址无效 (\"%1\"), 连续读取暂停, 填入 0 到 255 的站地址后继续");
// %1 the station read from here on.
inline const QString ResumedStation = QStringLiteral("站地址 %1, 连续读取继续");
// %1 the file, %2 the reason.
inline const QString Saved = QStringLiteral("已保存 %1");
inline const QString CsvSaveFailed = QStringLiteral("CSV未能保存到 %1: %2");
inline const QString PngSaveFailed = QStringLiteral("图片未能保存到 %1: %2");
inline const QString AppendStarted = QStringLiteral("连续写入CSV: %1");
inline const QString AppendFailed = QStringLiteral("CSV无法写入, 连续写入已停止: %1 (%2)");
inline const QString NoReadings = QStringLiteral("没有读数可保存");

} // namespace TrendTexts

// The offset calibration: CalibrationPanel, and how it words the refusals of Calibration.
namespace TrendTexts {

inline const QString CalibrationChannel = QStringLiteral("通道");
inline const QString CalibrationReference = QStringLiteral("参考温度 (°C)");
inline const QString CalibrationReferenceHint = QStringLiteral("%1 到 %2 °C");
inline const QString CalibrationCount = QStringLiteral("读数个数 N");
inline const QString CalibrationCountHint
    = QStringLiteral("取最近 N 个有效读数的平均值 (%1 到 %2)");
inline const QString CalibrationCalculate = QStringLiteral("计算");
inline const QString CalibrationWrite = QStringLiteral("写入");
inline const QString CalibrationCurrentOffset = QStringLiteral("当前偏移");
inline const QString CalibrationMeasuredMean = QStringLiteral("测量平均");
inline const QString CalibrationProposedOffset = QStringLiteral("建议偏移");
inline const QString CalibrationAfterWrite = QStringLiteral("写入后");
// Refusals name what was wrong and what is accepted. %1 and %2 the range of N.
inline const QString CalibrationBadCount
    = QStringLiteral("读数个数错误!\n请输入%1到%2之间的整数。");
// %1 and %2 the range of the reference, in degrees.
inline const QString CalibrationBadReference
    = QStringLiteral("参考温度错误!\n请输入%1到%2之间的数值 (°C)。");
inline const QString CalibrationBadChannel = QStringLiteral("通道错误!\n只有通道1和通道2。");
// %1 the channel, %2 N, %3 the good readings there are.
inline const QString CalibrationTooFew
    = QStringLiteral("有效读数不足: 通道%1需要最近 %2 个有效读数, 现有 %3 个。");
// Readings of another station, or taken before the station's last write, do not count: %1 the
// channel, %2 the station, %3 N, %4 the good readings there are since.
inline const QString CalibrationTooFewInSeries
    = QStringLiteral("有效读数不足: 通道%1需要站地址 %2 自上次写入以来的最近 %3 个有效读数, "
                     "现有 %4 个 (其他站的和写入之前的读数不计)。");
// %1 the proposed offset, %2 and %3 the module's offset range.
inline const QString CalibrationOutOfRange
    = QStringLiteral("建议偏移 %1 超出模块的偏移范围 (%2 到 %3), 不能写入。");
// What "计算" shows: %1 the mean in degrees, %2 how many readings it took.
inline const QString CalibrationMean = QStringLiteral("%1 °C (%2 个读数)");
// The log's line for a proposal: %1 the channel, %2 the current offset, %3 the mean, %4 the
// readings, %5 the reference, %6 the proposed offset.
inline const QString CalibrationProposed = QStringLiteral(
    "通道%1校准: 当前偏移 %2, 测量平均 %3 °C (%4 个读数), 参考 %5 °C, 建议偏移 %6");
// %1 the channel.
inline const QString CalibrationReadingOffset = QStringLiteral("读取通道%1的当前偏移…");
inline const QString CalibrationNoAnswerRead = QStringLiteral("读取当前偏移无应答, 未计算。");
// Why a reply to an offset read held no offset: an exception (%1 its code, %2 what it means) or
// a frame without the value.
inline const QString CalibrationException = QStringLiteral("模块返回异常 %1 (%2)");
inline const QString CalibrationNoOffsetInReply = QStringLiteral("应答中没有偏移值");
// %1 one of the two reasons above.
inline const QString CalibrationReadFailed = QStringLiteral("读取当前偏移失败: %1, 未计算。");
// An input changed while the offset was being read, or the station changed before "写入".
inline const QString CalibrationStale = QStringLiteral("输入已改变, 请重新计算。");
inline const QString CalibrationStationChanged
    = QStringLiteral("站地址已改变 (计算时为 %1), 请重新计算。");
// A write reached the station after the proposal was made (the main window's "设置", say).
inline const QString CalibrationWrittenSince
    = QStringLiteral("计算后模块已被写入, 建议偏移作废, 请重新计算。");
// %1 the channel, %2 the offset being written.
inline const QString CalibrationWriting = QStringLiteral("写入通道%1的偏移 %2…");
// %1 the offset sent: the module may or may not hold it now.
inline const QString CalibrationNoAnswerWrite
    = QStringLiteral("写入偏移 %1 无应答, 模块中的偏移未知, 请读取确认。");
// %1 the offset, %2 the exception as CalibrationException gives it.
inline const QString CalibrationWriteRefused = QStringLiteral("写入偏移 %1 被拒绝: %2");
// %1 the offset written, %2 the offset read back.
inline const QString CalibrationWritten = QStringLiteral("已写入 %1, 读回 %2");
inline const QString CalibrationReadBackDiffers = QStringLiteral("已写入 %1, 读回 %2, 不一致!");
inline const QString CalibrationReadBackNoAnswer = QStringLiteral("已写入 %1, 读回无应答。");
// %1 the offset written, %2 why the read back gave no value.
inline const QString CalibrationReadBackFailed = QStringLiteral("已写入 %1, 读回失败: %2");
// The readings after a write: %1 how many, %2 their mean, %3 the mean minus the reference (with
// its sign), %4 the reference.
inline const QString CalibrationAfter
    = QStringLiteral("%1 个读数, 平均 %2 °C, 与参考 %4 °C 相差 %3 °C");
inline const QString CalibrationAfterNone = QStringLiteral("尚无有效读数");

// The calibration's record: figures and verdicts shown, the record's fields and its saving. The
// record's own words (labels, verdicts) are CertificateTexts', the same as on the certificate.
inline const QString CalibrationTolerance = QStringLiteral("允差 (±°C)");
inline const QString CalibrationToleranceHint = QStringLiteral("%1 到 %2 °C, 默认 %3 °C");
// %1 used, %2 wanted, %3 error (signed), %4 standard deviation, %5 span in seconds, %6 verdict.
inline const QString CalibrationFigures
    = QStringLiteral("%1/%2 个读数, 误差 %3 °C, 标准差 %4 °C, 历时 %5 秒: %6");
inline const QString CalibrationRecordGroup = QStringLiteral("校准记录");
inline const QString CalibrationDueHint = QStringLiteral("yyyy-MM-dd");
inline const QString CalibrationAmbientHint = QStringLiteral("可选, -50 到 100 °C");
inline const QString CalibrationFolder = QStringLiteral("保存位置");
inline const QString CalibrationChooseFolder = QStringLiteral("选择…");
inline const QString CalibrationSave = QStringLiteral("保存记录");
inline const QString CalibrationBadTolerance = QStringLiteral("允差错误!\n允差应为 %1 到 %2 °C。");
inline const QString CalibrationBadDue
    = QStringLiteral("有效期错误!\n参考仪器证书有效期应为日期 yyyy-MM-dd (如 2027-06-30)。");
inline const QString CalibrationBadAmbient
    = QStringLiteral("环境温度错误!\n环境温度可不填, 或为 -50 到 100 °C。");
inline const QString CalibrationOverdue = QStringLiteral("参考仪器证书已过有效期 (%1)!");
inline const QString CalibrationIdentifying = QStringLiteral("读取模块的随机编号和传感器类型…");
inline const QString CalibrationIdentifyNoAnswer = QStringLiteral("读取模块编号无应答");
inline const QString CalibrationIdentifyFailed = QStringLiteral("读取模块编号失败");
inline const QString CalibrationAddPoint = QStringLiteral("添加验证点");
// A verification point: %1 its name (CertificateTexts::Verification), %2 its reference, %3 its
// figures as CalibrationFigures.
inline const QString CalibrationPointLine = QStringLiteral("%1 (%2 °C): %3");
inline const QString CalibrationNothingToRecord = QStringLiteral("尚无校准结果, 请先计算。");
// %1 the reason the folder gave.
inline const QString CalibrationFolderRefused = QStringLiteral("记录无法保存: %1");
// %1 the certificate number, %2 the folder.
inline const QString CalibrationSaved = QStringLiteral("记录 %1 已保存到 %2");
// %1 why; the calibration stays as it is.
inline const QString CalibrationSaveFailed = QStringLiteral("记录未能保存: %1 (校准本身不受影响)");

} // namespace TrendTexts
