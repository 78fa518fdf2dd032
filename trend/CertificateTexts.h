// The words of the calibration certificate, in Simplified Chinese as the window: the same PDF
// whichever program makes it (the window or kx20ctl); and why a record's folder or number is
// refused, which both programs say.
#pragma once

#include <QString>

namespace CertificateTexts {

// Inline const variables at namespace scope are one object across every translation unit that
// includes this header, so every caller formats from the same strings.
inline const QString Title = QStringLiteral("温度变送器校准证书");
inline const QString Number = QStringLiteral("证书编号");
inline const QString Issued = QStringLiteral("校准日期时间");

// ModuleSection, ReferenceSection, ConditionsSection and ResultsSection are section headings, each
// followed by the field labels that belong under it.
inline const QString ModuleSection = QStringLiteral("被校模块");
inline const QString RandomId = QStringLiteral("硬件随机编号");
inline const QString Station = QStringLiteral("站地址");
inline const QString Sensor = QStringLiteral("传感器类型");
inline const QString Channel = QStringLiteral("通道");
// %1 takes the channel and follows the literal CH prefix.
inline const QString ChannelName = QStringLiteral("CH%1");
inline const QString OffsetBefore = QStringLiteral("校准前偏移");
inline const QString OffsetAfter = QStringLiteral("校准后偏移");
// %1 is a value followed by a note in parentheses; Overdue below follows the same pattern.
inline const QString NotWritten = QStringLiteral("%1 (未写入)");

inline const QString ReferenceSection = QStringLiteral("参考仪器");
inline const QString ReferenceName = QStringLiteral("名称/型号");
inline const QString ReferenceSerial = QStringLiteral("序列号");
inline const QString ReferenceCertificate = QStringLiteral("参考仪器证书编号");
inline const QString ReferenceDue = QStringLiteral("有效期至");
inline const QString Overdue = QStringLiteral("%1 (已过期)");

inline const QString ConditionsSection = QStringLiteral("校准条件");
inline const QString Ambient = QStringLiteral("环境温度");
inline const QString Technician = QStringLiteral("校准人员");
inline const QString Program = QStringLiteral("程序及版本");

inline const QString ResultsSection = QStringLiteral("校准结果");
inline const QString Tolerance = QStringLiteral("允差");
// %1 is the tolerance figure, placed after a plus-minus sign and before the Celsius unit.
inline const QString ToleranceValue = QStringLiteral("±%1 ℃");
inline const QString ReadingsPerPoint = QStringLiteral("每点读数");
// %1 is the reading count; the note in parentheses says that sensor faults and missing answers are
// left out of the mean.
inline const QString ReadingsValue = QStringLiteral("%1 个 (传感器故障与无应答不计入平均)");
// The results table's columns.
inline const QString ColPoint = QStringLiteral("测量点");
inline const QString ColReference = QStringLiteral("参考温度");
inline const QString ColMean = QStringLiteral("平均值");
inline const QString ColError = QStringLiteral("误差");
inline const QString ColStdDev = QStringLiteral("标准差");
inline const QString ColUsed = QStringLiteral("读数");
inline const QString ColFaults = QStringLiteral("故障/无应答");
inline const QString ColSpan = QStringLiteral("时间跨度");
inline const QString ColVerdict = QStringLiteral("结论");
// AsFound, AsLeft and AsFoundIsAsLeft label result rows; the third joins the first two names with
// an equals sign.
inline const QString AsFound = QStringLiteral("校准前");
inline const QString AsLeft = QStringLiteral("校准后");
inline const QString AsFoundIsAsLeft = QStringLiteral("校准前=校准后");
inline const QString Verification = QStringLiteral("验证点 %1");
inline const QString Seconds = QStringLiteral("%1 秒");

// These are the verdicts for a single point; the Verdict texts below are for the whole certificate
// and add a reason in parentheses.
inline const QString Within = QStringLiteral("合格");
inline const QString Outside = QStringLiteral("不合格");
inline const QString Incomplete = QStringLiteral("读数不足");
inline const QString Verdict = QStringLiteral("总结论");
inline const QString VerdictWithin = QStringLiteral("合格 (所有测量点在允差内)");
inline const QString VerdictOutside = QStringLiteral("不合格 (有测量点超出允差)");
inline const QString VerdictIncomplete = QStringLiteral("无结论 (读数不足)");
inline const QString NoWrite = QStringLiteral("未写入偏移: 模块校准后即校准前。");
inline const QString OverdueWarning = QStringLiteral("注意: 参考仪器的证书已过有效期 (%1)。");

// The disclaimer is one literal split over two source lines; adjacent string literals are joined
// at compile time, so no space or break falls at the split.
inline const QString Disclaimer = QStringLiteral(
    "本证书记录模块读数与参考温度的比较及由此计算的结果。参考仪器的量值溯源及其证书的有效性由校准人"
    "员负责, 本程序不作担保。");
inline const QString Signature = QStringLiteral("校准人员签字: ____________    审核: ____________");

// %1 is the certificate number, %2 the page and %3 the page count, which together make each page's
// footer.
inline const QString Footer = QStringLiteral("证书编号 %1    第 %2 页 共 %3 页");
inline const QString Unknown = QStringLiteral("—");

// Why a record's folder is not taken.
inline const QString FolderMissing = QStringLiteral("文件夹 %1 不存在");
// %1 is the path; FolderNotWritable and FileNotWritten add the reason as %2.
inline const QString FolderNotFolder = QStringLiteral("%1 不是文件夹");
inline const QString FolderNotWritable = QStringLiteral("文件夹 %1 不能写入: %2");
inline const QString FileNotWritten = QStringLiteral("%1 未能写入: %2");
// Why no certificate number was taken.
inline const QString CounterBusy = QStringLiteral("编号文件被另一个程序占用");
// CounterBusy, CounterNoLock and CounterDamaged take no arguments, so they are used as they stand.
inline const QString CounterNoLock = QStringLiteral("编号文件的锁无法建立");
inline const QString CounterDamaged = QStringLiteral("编号文件的内容不是编号, 为免重复不再发号");

} // namespace CertificateTexts
