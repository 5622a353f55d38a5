/*
 * Checks the path from a locale name to the language the program shows. Environment variables
 * become a list of preferred locales, names are split into language, script and country, and the
 * list is resolved to one supported locale. Separate checks cover how a name is normalised and
 * matched to an existing catalogue, and which locales the delegate accepts. Most tests are tables
 * of inputs and expected results, traced by input so that a failure names its row. The environment
 * and the catalogue test are passed in as arguments.
 */
#include "l10n/app_locale.h"
#include "l10n/app_localizations.h"
#include "l10n/intl/messages_all.h"
#include "l10n_fixture.h"

#include <QProcessEnvironment>
#include <QSet>
#include <QStringList>
#include <gtest/gtest.h>
#include <optional>

namespace {

// For names known to be well formed: value() throws if the name does not parse, which fails the
// test instead of passing on an empty locale.
AppLocale parse(const QString &name)
{
    return appLocaleForString(name).value();
}

} // namespace

TEST(LocaleNames, CanonicalShortAndAliasForms)
{
    struct Case
    {
        const char *name;
        const char *canonical;
        const char *shortForm;
    };
    // A hyphen becomes an underscore and a two-letter country becomes capital, so "zh-tw" gives
    // "zh_TW". The longer tail of "sr_latn" keeps its case, and so does "EN", which has no tail,
    // although its short form is "en".
    const Case cases[] = {
        {"C", "en_ISO", "C"},
        {"en", "en", "en"},
        {"EN", "EN", "en"},
        {"zh-tw", "zh_TW", "zh"},
        {"en_us", "en_US", "en"},
        {"zh_Hant_TW", "zh_Hant_TW", "zh"},
        {"FIL_ph", "FIL_PH", "fil"},
        {"sr_latn", "sr_latn", "sr"},
        {"abcdef", "abcdef", "abcdef"},
        {"ENGLISH", "ENGLISH", "ENGLISH"},
        {"invalid", "invalid", "in"},
        {"a", "a", "a"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(canonicalizedLocale(QString::fromLatin1(c.name)), QString::fromLatin1(c.canonical));
        EXPECT_EQ(shortLocale(QString::fromLatin1(c.name)), QString::fromLatin1(c.shortForm));
    }
    const QStringList pairs{"iw", "he", "fil", "tl", "id", "in", "no", "nb"};
    // Steps over the list two at a time and checks both directions, since an alias must lead from
    // the old name to the new and back.
    for (qsizetype i = 0; i < pairs.size(); i += 2) {
        EXPECT_EQ(localeAlias(pairs[i]), pairs[i + 1]);
        EXPECT_EQ(localeAlias(pairs[i + 1]), pairs[i]);
    }
    // A language without an alias comes back as itself.
    EXPECT_EQ(localeAlias("en"), "en");
}

TEST(LocaleNames, VerificationTriesTheFormsInOrder)
{
    const QSet<QString> catalogues(catalogueLocaleNames().cbegin(), catalogueLocaleNames().cend());
    const auto exists = [&](const QString &name) { return catalogues.contains(name); };
    struct Case
    {
        const char *name;
        std::optional<QString> verified;
    };
    // An empty result means that no form of the name has a catalogue. "en_US" gets there by its
    // short form "en", but "zh_HK" shortens to "zh", which is not a catalogue name, and
    // "zh_Hant_TW" is not tried as "zh_TW".
    const Case cases[] = {
        {"zh_CN", "zh_CN"}, {"zh-cn", "zh_CN"}, {"en_US", "en"}, {"ja_JP", "ja"},
        {"zh_HK", {}},      {"zh_Hant_TW", {}}, {"de_DE", {}},   {"ZH_TW", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(verifiedLocale(QString::fromLatin1(c.name), exists), c.verified);
    }

    // The alias of the short form finds a renamed language; "fallback" is the last candidate.
    EXPECT_EQ(verifiedLocale("iw_IL", [](const QString &n) { return n == "he"; }), "he");
    EXPECT_EQ(verifiedLocale("xx", [](const QString &n) { return n == "fallback"; }), "fallback");
}

TEST(LocaleSetting, TextSplitsIntoLanguageScriptAndCountry)
{
    struct Case
    {
        std::optional<QString> text;
        std::optional<AppLocale> locale;
    };
    // Only underscores split the text, so "zh-CN" stays whole as a language. Of two parts the
    // second is the country, of three the middle one is the script, and four parts give no locale.
    const Case cases[] = {
        {std::nullopt, std::nullopt},          {"en", AppLocale{"en", {}, {}}},
        {"zh_CN", AppLocale{"zh", {}, "CN"}},  {"zh_Hans_CN", AppLocale{"zh", "Hans", "CN"}},
        {"zh-CN", AppLocale{"zh-CN", {}, {}}}, {"a_b_c_d", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.value_or("(none)").toStdString());
        EXPECT_EQ(appLocaleForString(c.text), c.locale);
    }
    EXPECT_EQ(parse("zh_Hant_TW").name(), "zh_Hant_TW");
    // The extra parentheses keep the preprocessor from taking the commas inside the braces as
    // separators between macro arguments.
    EXPECT_EQ((AppLocale{"en", {}, {}}).name(), "en");
}

TEST(LocaleResolution, PicksTheSupportedLocaleForPreferredLists)
{
    struct Case
    {
        QStringList preferred;
        const char *resolved;
    };
    // Without a language match the country can decide, so "bo_CN" gives zh_CN and "fr_TW" gives
    // zh_TW; with neither the result is "en". A script alone does not choose: "zh_Hant_HK" still
    // gives zh_CN.
    const Case cases[] = {
        {{"en_US"}, "en"},
        {{"de_DE"}, "en"},
        {{"zh_HK"}, "zh_CN"},
        {{"zh_Hant_HK"}, "zh_CN"},
        {{"zh_SG"}, "zh_CN"},
        {{"zh"}, "zh_CN"},
        {{"zh_Hant_TW"}, "zh_TW"},
        {{"zh_TW"}, "zh_TW"},
        {{"ja_JP"}, "ja"},
        {{"bo_CN"}, "zh_CN"},
        {{"fr_TW"}, "zh_TW"},
        {{}, "en"},
        // A language match of a less preferred locale waits until nothing better turns up.
        {{"fr_FR", "ru_RU"}, "ru"},
        {{"fr_CA", "de_DE", "ko_KR"}, "ko"},
        // The first locale's language match wins at once, unless the next one has the same language.
        {{"en_GB", "zh_TW"}, "en"},
        {{"zh_HK", "zh_TW"}, "zh_TW"},
        // A language match beats a country match found earlier.
        {{"fr_CN", "ja_JP"}, "ja"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.preferred.join(',').toStdString());
        QList<AppLocale> preferred;
        for (const QString &name : c.preferred)
            preferred.append(parse(name));
        EXPECT_EQ(resolveLocale(preferred).name(), QString::fromLatin1(c.resolved));
    }
}

TEST(LocaleResolution, PlatformLocalesComeFromTheEnvironment)
{
    struct Case
    {
        QStringList variables;
        QStringList locales;
    };
    // LC_ALL and LC_MESSAGES each win over LANG, and LANGUAGE may list several locales separated
    // by colons. The encoding after the dot and the modifier after "@" are dropped.
    const Case cases[] = {
        {{"LANG=en_US.UTF-8"}, {"en_US"}},
        {{"LANG=zh_HK.UTF-8"}, {"zh_HK"}},
        {{"LANGUAGE=zh_TW:zh", "LANG=zh_TW.UTF-8"}, {"zh_TW", "zh"}},
        {{"LC_ALL=de_DE.UTF-8", "LANG=fr_FR.UTF-8"}, {"de_DE"}},
        {{"LC_MESSAGES=ja_JP.UTF-8", "LANG=fr_FR.UTF-8"}, {"ja_JP"}},
        {{"LANG=sr_RS@latin"}, {"sr_RS"}},
        // The C library ignores LANGUAGE under the C locale.
        {{"LANGUAGE=ja", "LANG=C"}, {"en_US"}},
        {{"LC_MESSAGES=POSIX", "LANG=de_DE"}, {"en_US"}},
        {{}, {"en_US"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.variables.join(' ').toStdString());
        // Starts empty, so the variables of the machine running the test cannot affect the result.
        QProcessEnvironment environment;
        for (const QString &variable : c.variables)
            environment.insert(variable.section('=', 0, 0), variable.section('=', 1));
        QStringList names;
        for (const AppLocale &locale : preferredLocalesFromEnvironment(environment))
            names.append(locale.name());
        EXPECT_EQ(names, c.locales);
    }
}

TEST(LocaleResolution, DelegateSupportsEveryShippedLanguageWhateverTheRegion)
{
    const AppLocalizationDelegate delegate;
    // Only the language counts here: "zh_Hant_HK" is accepted although no catalogue carries that
    // name.
    for (const char *name : {"en_US", "en_GB", "ja", "ko_KR", "ru_RU", "vi_VN", "zh", "zh_Hant_HK", "zh_SG"})
        EXPECT_TRUE(delegate.isSupported(parse(QString::fromLatin1(name)))) << name;
    // Resolution falls back to English for "de_DE", but the delegate must still say that it does
    // not support it.
    for (const char *name : {"de_DE", "fr", "he_IL"})
        EXPECT_FALSE(delegate.isSupported(parse(QString::fromLatin1(name)))) << name;
    EXPECT_FALSE(delegate.shouldReload(AppLocalizationDelegate()));
}
