#pragma once

#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <optional>

// A locale as the program names it: language, optional script, optional country. Empty means absent.
struct AppLocale
{
    QString languageCode;
    QString scriptCode;
    QString countryCode;

    bool operator==(const AppLocale &) const = default;

    // The parts that are present joined by "_": "en", "zh_CN", "zh_Hant_TW".
    QString name() const;
};

// The locale of a language setting: one part is a language, two are language and country, three are
// language, script and country (parts taken as written); no text or any other shape gives nothing.
std::optional<AppLocale> appLocaleForString(const std::optional<QString> &text);

// The languages the program ships, in the order offered to the user: en, ja, ko, ru, vi, zh_CN, zh_TW.
// Simplified Chinese precedes Traditional, so Chinese without a better match resolves to it.
const QList<AppLocale> &supportedLocales();

// Picks the supported locale for a list of preferred locales, most preferred first: for each preferred
// locale an exact match, then the same language and script, then the same language and country; a match
// of language alone wins at once for the first preferred locale (unless the next one has the same
// language) and otherwise once no better match follows; then a match of country alone; else the first
// supported locale. So zh_HK and zh_Hant_HK give zh_CN, zh_Hant_TW gives zh_TW, de_DE gives en.
AppLocale resolveLocale(const QList<AppLocale> &preferred,
                        const QList<AppLocale> &supported = supportedLocales());

// The user's preferred locales from LANGUAGE and the first set of LC_ALL, LC_MESSAGES and LANG (codesets
// and modifiers dropped, "C" and "POSIX" skipped); en_US when nothing usable is set.
QList<AppLocale> preferredLocalesFromEnvironment(const QProcessEnvironment &environment);
QList<AppLocale> platformPreferredLocales();
