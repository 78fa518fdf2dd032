/*
 * Turns a port number into its "COM" name and parses such a name back, ignoring letter case and
 * surrounding blanks.
 */
#include "PortName.h"

#include <QRegularExpression>

namespace PortName {

QString Of(int number)
{
    return QStringLiteral("COM%1").arg(number);
}

std::optional<int> NumberOf(const QString &text)
{
    static const QRegularExpression com(QStringLiteral("^COM([0-9]{1,3})$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const auto m = com.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const int n = m.captured(1).toInt();
    // "COM0" or "COM999" match the pattern but fall outside the range.
    return n >= FirstNumber && n <= MaxNumber ? std::optional<int>(n) : std::nullopt;
}

} // namespace PortName
