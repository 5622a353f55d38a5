// The generated accessors against the catalogues built into the program.
#include "l10n/app_localizations.h"
#include "l10n_fixture.h"

#include <QHash>
#include <functional>
#include <gtest/gtest.h>

namespace {

// The text is held as a call rather than a string, so it is produced when the row is checked. One
// table can therefore be checked again after another language is loaded.
struct Expectation
{
    const char *accessor;
    std::function<QString()> text;
    QString expected;
};

// EXPECT_EQ lets the loop go on after a mismatch, so one run reports every wrong row. All rows
// share one source line, so the accessor name is what tells them apart in the output.
void expectAll(const std::vector<Expectation> &expectations)
{
    for (const Expectation &e : expectations)
        EXPECT_EQ(e.text(), e.expected) << e.accessor;
}

// Asks appLocalizations() anew on each call, so the captureless lambdas in the tables use whatever
// registry the running test has put in force.
const AppLocalizations &l10n()
{
    return appLocalizations();
}

const std::vector<Expectation> &englishTexts()
{
    // Built once and checked three times below; only the calls and the expected texts are kept,
    // never an answer. The rows also cover edge inputs: an empty label leaves the leading space in
    // " cannot be empty", a status of 0 is printed as 0, and an argument that looks like a
    // placeholder, "{name}", comes out as it went in.
    static const std::vector<Expectation> texts{
        {"daysAgo", [] { return l10n().daysAgo(3); }, "3 days ago"},
        {"retryWithCount", [] { return l10n().retryWithCount(2, 3); }, "Retry (2/3)"},
        {"iHavePaidCountdown", [] { return l10n().iHavePaidCountdown(5); }, "I have paid (5s)"},
        {"remainingDaysPrefix", [] { return l10n().remainingDaysPrefix("5"); }, "Remaining 5 days,renew now"},
        {"portTip", [] { return l10n().portTip(l10n().mixedPort()); },
         "Mixed Port must be between 1024 and 49151"},
        {"getSubscribeFailedWithLocalUpdateFailed",
         [] { return l10n().getSubscribeFailedWithLocalUpdateFailed("E1", "E2"); },
         "Failed to get subscription info: E1. Local profile update also failed: E2"},
        {"requestFailedRetries", [] { return l10n().requestFailedRetries(); },
         "Request failed, retried 3 times"},
        {"updateApiNoDownloadLink", [] { return l10n().updateApiNoDownloadLink(); },
         "Update API did not provide download link for Linux platform"},
        {"serverErrorWithStatus", [] { return l10n().serverErrorWithStatus(502); }, "Server error (502)"},
        {"captchaLoadFailedWithStatus", [] { return l10n().captchaLoadFailedWithStatus(0); },
         "Failed to load captcha (0)"},
        {"emptyTip", [] { return l10n().emptyTip(""); }, " cannot be empty"},
        {"landingProxyDeleteConfirm", [] { return l10n().landingProxyDeleteConfirm("{name}"); },
         "Are you sure you want to delete \"{name}\"?"},
        {"createTime", [] { return l10n().createTime(); }, "Create time: "},
        {"tip", [] { return l10n().tip(); }, "tip"},
        {"rule", [] { return l10n().rule(); }, "Smart"},
        {"register", [] { return l10n().register_(); }, "Register"},
        {"auto", [] { return l10n().auto_(); }, "Auto"},
        {"Onlinedevices", [] { return l10n().Onlinedevices(); }, "Online devices"},
    };
    return texts;
}

} // namespace

TEST(Accessors, AnswerInEnglishBeforeAnyLoadAndUnderEnglish)
{
    // Must come before the first check, because that check is about a registry in which nothing
    // has been loaded yet.
    ScopedRegistry scope;
    expectAll(englishTexts());
    AppLocalizations::load(AppLocale{"en", {}, "US"});
    expectAll(englishTexts());
    // A language without a catalogue answers in English too.
    AppLocalizations::load(AppLocale{"de", {}, "DE"});
    expectAll(englishTexts());
}

TEST(Accessors, AnswerInSimplifiedChineseUnderZhCn)
{
    ScopedRegistry scope;
    AppLocalizations::load(AppLocale{"zh", {}, "CN"});
    // The arguments differ from each other so that a swap would show: retryWithCount(2, 5) must
    // give 2/5, not 5/2.
    expectAll({
        {"requestFailedRetries", [] { return l10n().requestFailedRetries(); }, "请求失败，已重试3次"},
        {"retryWithCount", [] { return l10n().retryWithCount(2, 5); }, "重试 (2/5)"},
        {"updateApiNoDownloadLink", [] { return l10n().updateApiNoDownloadLink(); },
         "更新接口未提供Linux平台的下载链接"},
        {"landingProxyDeleteConfirm", [] { return l10n().landingProxyDeleteConfirm("A"); },
         "确定要删除 \"A\" 吗？"},
        {"daysAgo", [] { return l10n().daysAgo(3); }, "3 天前"},
        {"remainingDaysPrefix", [] { return l10n().remainingDaysPrefix("5"); }, "剩余5天,立即续费"},
        {"rule", [] { return l10n().rule(); }, "智能分流"},
        {"defaultText", [] { return l10n().defaultText(); }, "默认"},
    });
}

TEST(Accessors, ArgumentsFromOtherAccessorsFollowTheLanguage)
{
    ScopedRegistry scope;
    AppLocalizations::load(AppLocale{"zh", {}, "CN"});
    // This is a copy made while Chinese is in force. The last check needs it to answer in English
    // after the second load, so the copy must not keep the language it was made under.
    const AppLocalizations captured = l10n();
    // Kept as plain text, so it stays Chinese whatever is loaded later.
    const QString chineseName = captured.name();
    EXPECT_EQ(captured.emptyTip(captured.name()), chineseName + "不能为空");
    AppLocalizations::load(AppLocale{"en", {}, {}});
    // Both calls run after the switch: the inner one gives "Name" and the outer one puts it into
    // the English template, so no Chinese part may remain.
    EXPECT_EQ(captured.emptyTip(captured.name()), "Name cannot be empty");
}

TEST(Accessors, ComputedKeysShowTheCatalogueTextOrTheKeyItself)
{
    ScopedRegistry scope;
    AppLocalizations::load(AppLocale{"zh", {}, "CN"});
    struct Case
    {
        const char *key;
        const char *text;
    };
    // The last two rows have no text under that exact key, so the key itself comes back. "Default"
    // with a capital is one of them, which shows that the lookup does not ignore case.
    const Case cases[] = {
        {"rule", "智能分流"},    {"global", "全局代理"},    {"direct", "直连"},    {"dashboard", "主页"},
        {"profileDesc", "我的"}, {"vibrantScheme", "活力"}, {"zh_TW", "中文繁体"}, {"ko", "한국어"},
        {"en", "English"},       {"Default", "Default"},    {"zh_HK", "zh_HK"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(l10n().lookup(QString::fromUtf8(c.key)), QString::fromUtf8(c.text)) << c.key;
    // The argument is already translated text, not a key, and must pass through unchanged.
    EXPECT_EQ(l10n().lookup(l10n().defaultText()), "默认");
}

TEST(Accessors, EveryLanguageIsNamedInWordsWhateverLanguageIsInForce)
{
    // Each language is named in its own words (Korean as 한국어, the language, not 한국인, a Korean); only
    // these catalogues spell a name otherwise.
    const QStringList tags{"en", "ja", "ko", "ru", "vi", "zh_CN", "zh_TW"};
    const QStringList names{"English", "日本語", "한국어", "Русский", "Tiếng Việt", "中文简体", "中文繁体"};
    // The outer key is the language in force and the inner key is the tag being named. With ko in
    // force zh_TW is expected as 中文繁體; with ja there is no entry, so both lookups fall through to
    // names[i], 中文繁体.
    const QHash<QString, QHash<QString, QString>> ownSpelling{
        {"ko", {{"zh_TW", "中文繁體"}}},
        {"zh_TW", {{"zh_TW", "中文繁體"}}},
        {"vi", {{"zh_TW", "中文繁體"}}},
    };
    for (const QString &inForce : tags) {
        SCOPED_TRACE(inForce.toStdString());
        // Declared inside the loop so that each language starts from a fresh registry and cannot
        // be answered from the catalogue loaded in the round before.
        ScopedRegistry scope;
        AppLocalizations::load(appLocaleForString(inForce).value());
        for (qsizetype i = 0; i < tags.size(); ++i)
            EXPECT_EQ(l10n().languageName(tags[i]), ownSpelling.value(inForce).value(tags[i], names[i]));
        // A tag the program does not ship is shown as it is.
        EXPECT_EQ(l10n().languageName(QStringLiteral("fr")), QStringLiteral("fr"));
    }
}
