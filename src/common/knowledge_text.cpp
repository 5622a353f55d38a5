/*
 * Turns a stored locale into the language code for knowledge requests, and a timestamp into a
 * short age text worded through the caller's AgeTexts.
 */
#include "common/knowledge_text.h"

#include "common/utils.h"

#include <QLocale>
#include <algorithm>

QString knowledgeRequestLanguage(const std::optional<QString> &locale)
{
    const std::optional<LocaleName> name = Utils::getLocaleForString(locale);
    if (!name || name->languageCode.isEmpty())
        return QStringLiteral("zh-CN");
    // QLocale reports deprecated codes in their current form ("iw" as "he", "BU" as "MM").
    const QLocale parsed(name->toString());
    // A code QLocale does not recognise parses as the C locale; the stored code is then passed on
    // as it is.
    const QString language =
        parsed.language() == QLocale::C ? name->languageCode : QLocale::languageToCode(parsed.language());
    if (language == QLatin1String("zh"))
        return name->countryCode.value_or(QString()).toUpper() == QLatin1String("TW")
                   ? QStringLiteral("zh-TW")
                   : QStringLiteral("zh-CN");
    return language;
}

QString knowledgeRelativeTime(const QDateTime &then, const QDateTime &now, const AgeTexts &texts)
{
    const qint64 elapsed = std::max<qint64>(0, then.msecsTo(now));
    // Integer division rounds down: 47 hours count as 1 day, and 119 minutes as 0 days and 1 hour.
    const qint64 days = elapsed / 86'400'000;
    if (days == 0) {
        const qint64 hours = elapsed / 3'600'000;
        return hours != 0 ? texts.hoursAgo(hours) : texts.minutesAgo(elapsed / 60'000);
    }
    if (days < 7)
        return texts.daysAgo(days);
    return then.toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
}
