/*
 * Turns the locale variables of the environment into an ordered list of preferred locales and
 * matches that list against the locales the program ships. Environment text goes through
 * parsePlatformLocale, which is lenient about form, while setting text goes through
 * appLocaleForString, which goes by the number of parts alone. resolveLocale works only on the
 * lists it is given, so its result depends on their order. The one lasting state is the constant
 * list of shipped locales.
 */
#include "l10n/app_locale.h"

#include <algorithm>
#include <QHash>
#include <QStringList>
#include <utility>

namespace {

// Reads "ll", "ll_CC", "ll_Ssss_CC" or "ll-Ssss-CC", ignoring a ".codeset" and an "@modifier".
std::optional<AppLocale> parsePlatformLocale(QString text)
{
    // Plain character tests: this runs at every start, where a pattern would load and compile the
    // expression engine for nothing else.
    const auto cut = std::find_if(text.cbegin(), text.cend(), [](QChar c) { return c == u'.' || c == u'@'; });
    text.truncate(cut - text.cbegin());
    // Tested after the cut, so "C.UTF-8" counts as "C" too.
    if (text.isEmpty() || text == u"C" || text == u"POSIX")
        return std::nullopt;
    const QStringList parts = text.replace(u'-', u'_').split(u'_');
    if (parts.first().isEmpty())
        return std::nullopt;
    AppLocale locale{parts.first(), {}, {}};
    // With two parts the length decides: "zh_Hant" gives a script, "zh_TW" a country. Parts after
    // the third are ignored.
    if (parts.size() == 2) {
        (parts[1].size() == 4 ? locale.scriptCode : locale.countryCode) = parts[1];
    } else if (parts.size() >= 3) {
        locale.scriptCode = parts[1];
        locale.countryCode = parts[2];
    }
    return locale;
}

// Keeps the separator for an empty part, so zh without script in CN becomes "zh__CN", unlike
// name(), which leaves absent parts out.
QString key(const QString &a, const QString &b)
{
    return a + u'_' + b;
}

} // namespace

QString AppLocale::name() const
{
    QString text = languageCode;
    if (!scriptCode.isEmpty())
        text += u'_' + scriptCode;
    if (!countryCode.isEmpty())
        text += u'_' + countryCode;
    return text;
}

std::optional<AppLocale> appLocaleForString(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    // Empty parts are kept, so empty text still yields a locale, one with an empty language.
    const QStringList parts = text->split(u'_');
    switch (parts.size()) {
    case 1:
        return AppLocale{parts[0], {}, {}};
    case 2:
        return AppLocale{parts[0], {}, parts[1]};
    case 3:
        return AppLocale{parts[0], parts[1], parts[2]};
    default:
        return std::nullopt;
    }
}

const QList<AppLocale> &supportedLocales()
{
    // Built on the first call and kept until exit, so the returned reference stays valid. The
    // order matters to resolveLocale, which falls back to the first entry.
    static const QList<AppLocale> locales{
        {QStringLiteral("en"), {}, {}},
        {QStringLiteral("ja"), {}, {}},
        {QStringLiteral("ko"), {}, {}},
        {QStringLiteral("ru"), {}, {}},
        {QStringLiteral("vi"), {}, {}},
        {QStringLiteral("zh"), {}, QStringLiteral("CN")},
        {QStringLiteral("zh"), {}, QStringLiteral("TW")},
    };
    return locales;
}

AppLocale resolveLocale(const QList<AppLocale> &preferred, const QList<AppLocale> &supported)
{
    if (supported.isEmpty())
        return {};
    if (preferred.isEmpty())
        return supported.first();
    // The first supported locale of each kind of match wins, hence insert only when absent.
    QHash<QString, AppLocale> exact, languageAndScript, languageAndCountry, language, country;
    for (const AppLocale &locale : supported) {
        // Overwriting is harmless here, as locales with the same three parts are equal.
        exact.insert(key(key(locale.languageCode, locale.scriptCode), locale.countryCode), locale);
        if (!languageAndScript.contains(key(locale.languageCode, locale.scriptCode)))
            languageAndScript.insert(key(locale.languageCode, locale.scriptCode), locale);
        if (!languageAndCountry.contains(key(locale.languageCode, locale.countryCode)))
            languageAndCountry.insert(key(locale.languageCode, locale.countryCode), locale);
        if (!language.contains(locale.languageCode))
            language.insert(locale.languageCode, locale);
        if (!country.contains(locale.countryCode))
            country.insert(locale.countryCode, locale);
    }
    std::optional<AppLocale> languageMatch;
    std::optional<AppLocale> countryMatch;
    for (qsizetype i = 0; i < preferred.size(); ++i) {
        const AppLocale &user = preferred[i];
        if (exact.contains(key(key(user.languageCode, user.scriptCode), user.countryCode)))
            return exact.value(key(key(user.languageCode, user.scriptCode), user.countryCode));
        // Without this test, zh_HK would look up "zh_" and return zh_CN at once, before a
        // following zh_TW was seen.
        if (!user.scriptCode.isEmpty()) {
            const auto it = languageAndScript.constFind(key(user.languageCode, user.scriptCode));
            if (it != languageAndScript.cend())
                return it.value();
        }
        if (!user.countryCode.isEmpty()) {
            const auto it = languageAndCountry.constFind(key(user.languageCode, user.countryCode));
            if (it != languageAndCountry.cend())
                return it.value();
        }
        // A language-only match of a more preferred locale beats anything this one offers from here on.
        if (languageMatch)
            return *languageMatch;
        if (const auto it = language.constFind(user.languageCode); it != language.cend()) {
            languageMatch = it.value();
            const bool nextHasSameLanguage =
                i + 1 < preferred.size() && preferred[i + 1].languageCode == user.languageCode;
            // For zh_HK then zh_TW the search goes on and finds zh_TW exactly; for zh_HK then ru
            // it ends here with zh_CN.
            if (i == 0 && !nextHasSameLanguage)
                return *languageMatch;
        }
        // The country test is needed because supported locales without a country are stored under
        // an empty key. Only the first country match is kept, and it waits until no language has
        // matched: fr_CN alone gives zh_CN, but fr_CN then ru gives ru.
        if (!countryMatch && !user.countryCode.isEmpty()) {
            if (const auto it = country.constFind(user.countryCode); it != country.cend())
                countryMatch = it.value();
        }
    }
    if (languageMatch)
        return *languageMatch;
    if (countryMatch)
        return *countryMatch;
    return supported.first();
}

QList<AppLocale> preferredLocalesFromEnvironment(const QProcessEnvironment &environment)
{
    QString current;
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        current = environment.value(QString::fromLatin1(name));
        // A variable that is set but empty is passed over like an unset one.
        if (!current.isEmpty())
            break;
    }
    QStringList candidates;
    // The C library ignores LANGUAGE while the locale is C, and so does this.
    const std::optional<AppLocale> currentLocale = parsePlatformLocale(current);
    if (currentLocale)
        candidates = environment.value(QStringLiteral("LANGUAGE")).split(u':', Qt::SkipEmptyParts);
    // The current locale comes last, as the fallback to LANGUAGE: "de:zh_TW" with LANG
    // "ru_RU.UTF-8" gives de, zh_TW, ru_RU. An empty or "C" value is dropped by the parsing below.
    candidates.append(current);

    QList<AppLocale> locales;
    for (const QString &candidate : std::as_const(candidates)) {
        const std::optional<AppLocale> locale = parsePlatformLocale(candidate);
        // Compares parsed locales, so "zh-CN" and "zh_CN.UTF-8" count as one and the earlier
        // position is kept.
        if (locale && !locales.contains(*locale))
            locales.append(*locale);
    }
    if (locales.isEmpty())
        locales.append(AppLocale{QStringLiteral("en"), {}, QStringLiteral("US")});
    return locales;
}

QList<AppLocale> platformPreferredLocales()
{
    return preferredLocalesFromEnvironment(QProcessEnvironment::systemEnvironment());
}
