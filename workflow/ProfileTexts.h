// The words of profiles, for both programs (the window's profile window and kx20ctl): why a
// profile file is refused, and how a backup that could not be written is said. Simplified Chinese.
// The items' own labels are Kx20Texts'; the file's and items' names are the file's own.
#pragma once

#include <QString>

namespace ProfileTexts {

// Where a refusal was found: %1 the file, %2 the line; then the reason.
inline const QString AtFile = QStringLiteral("配置文件 %1: %2");
inline const QString AtFileLine = QStringLiteral("配置文件 %1 第 %2 行: %3");

// The reasons. %1, %2, ... as each says.
// %1 why (the file rule's words or the system's).
inline const QString Unreadable = QStringLiteral("无法读取 (%1)");
inline const QString Missing = QStringLiteral("文件不存在");
inline const QString TooLarge = QStringLiteral("文件过大 (%1 字节), 不是配置文件");
inline const QString NotUtf8 = QStringLiteral("不是 UTF-8 文本");
// %1 column, %2 the parser's words.
inline const QString Malformed = QStringLiteral("第 %1 列 JSON 格式错误 (%2)");
inline const QString Truncated
    = QStringLiteral("文件不完整, 在结尾之前中断 (可能只复制或保存了一部分)");
inline const QString NotAnObject = QStringLiteral("内容应为一个 JSON 对象 { ... }");
// %1 the format expected.
inline const QString WrongFormat = QStringLiteral("不是 KX20 配置文件 (\"format\" 应为 \"%1\")");
// %1 the version in the file, %2 the newest this program reads.
inline const QString NewerVersion
    = QStringLiteral("配置文件版本 %1 比本程序能读的版本 %2 新, 请用新版本的程序打开");
inline const QString BadVersion = QStringLiteral("\"version\" 应为 1 起的整数, 文件中是 %1");
// %1 the field.
inline const QString UnknownField
    = QStringLiteral("未知的字段 \"%1\" (可用 format, version, items, source)");
// %1 the field (items or source).
inline const QString NotAnObjectField = QStringLiteral("\"%1\" 应为 JSON 对象 { ... }");
inline const QString NoItems = QStringLiteral("没有任何设置项 (\"items\" 为空或缺少)");
// %1 the name, %2 the names a profile takes.
inline const QString UnknownItem = QStringLiteral("未知的项 \"%1\" (可用 %2)");
// %1 the name, %2 its label.
inline const QString NotASetting
    = QStringLiteral("\"%1\" (%2) 是模块的读数, 不是设置, 不能写入配置文件");
// %1 the name.
inline const QString Duplicate = QStringLiteral("\"%1\" 出现了不止一次");
// %1 the label, %2 the value as written, %3 the choices.
inline const QString NotInList = QStringLiteral("%1的值 %2 不在模块的可选值中 (可选 %3)");
// %1 the label, %2 the value, %3 lowest, %4 highest.
inline const QString OutOfRange = QStringLiteral("%1的值 %2 超出范围 (%3 到 %4)");
inline const QString NotTenths = QStringLiteral("%1的值 %2 应精确到 0.1");
// %1 lowest, %2 highest.
inline const QString AddressZero
    = QStringLiteral("站地址不能为 0 (0 是广播地址, 线上所有模块都会执行; 应为 %1 到 %2)");
// %1 the rate.
inline const QString RateNotOnPc
    = QStringLiteral("波特率 %1 PC 端不支持: 写入后将无法再与模块通信");
// %1 the label, %2 the value as written.
inline const QString NotANumber = QStringLiteral("%1的值 %2 应为数字");
inline const QString NotAName = QStringLiteral("%1的值 %2 应为名称 (文本)");
// %1 the field of source, %2 the value as written.
inline const QString BadSource = QStringLiteral("\"source\" 中 \"%1\" 的值 %2 不正确");

// A backup that could not be written: %1 the file, %2 why.
inline const QString BackupFailed = QStringLiteral("无法备份模块原有设置到 %1: %2");
inline const QString FolderNotMade = QStringLiteral("无法建立文件夹");

} // namespace ProfileTexts
