/*
 * Filters the bypass list, keeping the remaining entries unchanged and in their order.
 */
#include "proxy/proxy_command.h"

#include "common/common_print.h"

#include <algorithm>

QList<QString> sanitizedBypass(const QList<QString> &bypassDomain)
{
    QList<QString> kept;
    kept.reserve(bypassDomain.size());
    for (const QString &entry : bypassDomain) {
        // Tab and newline are control characters (Other_Control); U+2028 and U+2029 belong to
        // other Unicode categories, so they are tested by name.
        const bool unsafe = std::any_of(entry.cbegin(), entry.cend(), [](QChar c) {
            return c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
                   c == QChar::ParagraphSeparator;
        });
        if (unsafe) {
            commonPrint().log(QStringLiteral("system proxy: bypass entry with control characters skipped"),
                              LogLevel::warning);
            continue;
        }
        kept.append(entry);
    }
    return kept;
}
