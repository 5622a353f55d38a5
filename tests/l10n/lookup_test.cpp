/*
 * Follows a translated text from catalogue bytes to the finished string: a template with named
 * placeholders is parsed, a flat JSON object is read into entries, a message is found by its key,
 * and English steps in where the catalogue has nothing usable. The later tests replay a program
 * start, in which a start-up load comes first and a window then makes its own choice. The locale
 * in force is shared by the whole process, so each test that loads one first opens a
 * ScopedRegistry over the fixture catalogues.
 */
#include "l10n/app_localizations.h"
#include "l10n/intl/message_lookup.h"
#include "l10n/intl/messages_all.h"
#include "l10n_fixture.h"

#include <QObject>
#include <QStringList>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>

namespace {

// The tests rely on what these catalogues lack or get wrong. The zh_CN one has no addRule, a lone
// brace in "add" and a placeholder in "delete" that gets no argument; ja puts maxAttempts before
// attempt; ko is not JSON. The name for zh_TW stands only in the English catalogue, and adding it
// to another would empty the language-name cases of their point.
QHash<QString, QByteArray> fixtureCatalogues()
{
    return {
        {"en",
         R"j({"about": "About", "defaultText": "Default", "retryWithCount": "Retry ({attempt}/{maxAttempts})",
                   "rule": "Smart", "zh_TW": "中文繁体"})j"},
        {"zh_CN",
         R"j({"about": "关于", "defaultText": "默认", "retryWithCount": "重试 ({attempt}/{maxAttempts})",
                      "rule": "智能分流", "landingProxyDeleteConfirm": "确定要删除 \"{name}\" 吗？",
                      "add": "添加 {", "delete": "{label}"})j"},
        {"zh_TW", R"j({"about": "關於"})j"},
        {"ja", R"j({"about": "情報", "retryWithCount": "{maxAttempts}回中{attempt}回目"})j"},
        {"ko", "not json"},
    };
}

// value() throws for a name that gives no locale, so a mistyped name fails the test instead of
// running it with another language.
AppLocale locale(const QString &name)
{
    return appLocaleForString(name).value();
}

// Records the locale names that LocaleNotifier announces while it lives.
class ChangeRecorder
{
  public:
    ChangeRecorder()
        : _connection(QObject::connect(&localeNotifier(), &LocaleNotifier::changed,
                                       [this](const QString &name) { names.append(name); }))
    {
    }
    // The connection has no context object and its lambda holds this, so Qt would not drop it when
    // the recorder goes. A later announcement would then append to a destroyed list.
    ~ChangeRecorder() { QObject::disconnect(_connection); }

    QStringList names;

  private:
    QMetaObject::Connection _connection;
};

} // namespace

TEST(Message, ParsesPlaceholdersAndDoubledBraces)
{
    struct Case
    {
        const char *source;
        // An empty list means the source parses and has no placeholders; nullopt means that
        // parsing must refuse it.
        std::optional<QStringList> placeholders;
    };
    const Case cases[] = {
        {"plain", QStringList{}},
        {"", QStringList{}},
        {"{days} days ago", QStringList{"days"}},
        {"Retry ({attempt}/{maxAttempts})", QStringList{"attempt", "maxAttempts"}},
        {"{{literal}} {x}", QStringList{"x"}},
        {"{{}}", QStringList{}},
        {"lone {", std::nullopt},
        {"lone }", std::nullopt},
        {"{}", std::nullopt},
        {"{1st}", std::nullopt},
        {"{a b}", std::nullopt},
        {"{open", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        const std::optional<Message> message = Message::parse(QString::fromUtf8(c.source));
        // Has to be an ASSERT: it leaves the test on a mismatch, so the expected list is only
        // dereferenced below when it exists.
        ASSERT_EQ(message.has_value(), c.placeholders.has_value());
        if (message) {
            EXPECT_EQ(message->placeholders(), *c.placeholders);
        }
    }
    EXPECT_EQ(Message::parse(u"{{literal}}")->text(), "{literal}");
    // The braces left over from {{a}} are plain text by the time x is filled in, so {a} is not
    // taken for a placeholder that lacks an argument.
    EXPECT_EQ(Message::parse(u"{{a}} {x}")->render({{u"x", "1"}}), "{a} 1");
}

TEST(Message, RendersEachArgumentOnceWithoutExpandingIt)
{
    const Message message = *Message::parse(u"Retry ({attempt}/{maxAttempts})");
    EXPECT_EQ(message.render({{u"attempt", "2"}, {u"maxAttempts", "3"}}), "Retry (2/3)");
    // Arguments are matched by name, so their order in the call does not matter.
    EXPECT_EQ(message.render({{u"maxAttempts", "3"}, {u"attempt", "2"}}), "Retry (2/3)");
    // An argument that looks like a placeholder stays as it is.
    EXPECT_EQ(message.render({{u"attempt", "{maxAttempts}"}, {u"maxAttempts", "{{x}}"}}),
              "Retry ({maxAttempts}/{{x}})");
    // An empty argument still counts as given and leaves just the slash. A missing one, as in the
    // next check, makes the whole rendering fail instead of leaving {maxAttempts} in the text.
    EXPECT_EQ(message.render({{u"attempt", ""}, {u"maxAttempts", ""}}), "Retry (/)");
    EXPECT_EQ(message.render({{u"attempt", "2"}}), std::nullopt);
}

TEST(CatalogueReader, KeepsFileOrderAndRefusesWhatIsNotAFlatObjectOfTexts)
{
    // The reader keeps both entries for "b" in file order. Which of them counts is settled later,
    // by MessageLookup.
    const auto entries = readCatalogueEntries(R"({"b": "1", "a": "2", "b": "3"})");
    const std::vector<CatalogueEntry> expected{{"b", "1"}, {"a", "2"}, {"b", "3"}};
    EXPECT_EQ(entries, expected);
    // The inputs cover an empty file, roots that are not objects, values that are not texts, and
    // text after the closing brace. The last one holds the byte 0xFF, which cannot occur in UTF-8.
    for (const char *bad : {"", "[]", "\"text\"", R"({"a": 1})", R"({"a": null})", R"({"a": {"b": "c"}})",
                            R"({"a": ["b"]})", R"({"a": "b"} trailing)", "{\"a\": \"\xff\"}"}) {
        EXPECT_THROW(readCatalogueEntries(bad), CatalogueError) << bad;
    }
}

TEST(MessageLookup, LastTextOfAKeyCountsAndMalformedTextsAreLeftOut)
{
    const MessageLookup lookup("zh_CN", R"j({"a": "1", "b": "2", "a": "3", "c": "ok", "c": "bad {",
                                             "d": "bad }", "d": "{n} 个", "键": "值", "e": "\u4e2d\"{{x}}\""})j");
    // Gives nullopt both for a key without a message and for a message that cannot be rendered.
    // Every text gets the argument n; those without that placeholder ignore it, so "a" is still
    // "3".
    const auto text = [&lookup](const QString &key) -> std::optional<QString> {
        const Message *message = lookup.message(key);
        return message ? message->render({{u"n", "2"}}) : std::nullopt;
    };
    EXPECT_EQ(text("a"), "3");
    EXPECT_EQ(text("b"), "2");
    // The last text decides even when it is malformed: the earlier "ok" does not come back. "d" is
    // the opposite case, where a good text follows a bad one.
    EXPECT_EQ(text("c"), std::nullopt);
    EXPECT_EQ(text("d"), "2 个");
    EXPECT_EQ(text("键"), "值");
    EXPECT_EQ(text("e"), "中\"{x}\"");
    EXPECT_EQ(text("f"), std::nullopt);
    EXPECT_EQ(text(""), std::nullopt);
    // There are six different keys, a, b, c, d, e and 键; c is left out because its last text is
    // malformed.
    EXPECT_EQ(lookup.size(), 5);
    // A message handed out stays valid, and the same, while others are parsed after it.
    const Message *first = lookup.message("a");
    for (const char *key : {"b", "d", "e"})
        lookup.message(key);
    // Compares addresses, not texts: storage that moved its messages as more were parsed would
    // leave callers with a dangling pointer.
    EXPECT_EQ(lookup.message("a"), first);
    EXPECT_EQ(first->text(), "3");
    // A fault in the structure refuses the whole catalogue at construction, whereas a text with
    // bad braces costs only its own key.
    EXPECT_THROW(MessageLookup("en", R"({"a": 1})"), CatalogueError);
}

TEST(Lookup, BeforeAnyLoadEveryTextIsEnglish)
{
    ScopedRegistry scope(fixtureCatalogues());
    // This check and the next must come before the first appLocalizations() call, which puts a
    // locale in force by itself. current() does not do that; it throws.
    EXPECT_THROW(AppLocalizations::current(), std::logic_error);
    EXPECT_EQ(AppLocalizations::localeName(), "");
    EXPECT_EQ(appLocalizations().about(), "About");
    EXPECT_EQ(appLocalizations().retryWithCount(1, 5), "Retry (1/5)");
    // The key comes back although the English fixture has "Smart" for it, because no catalogue has
    // been loaded at this point.
    EXPECT_EQ(appLocalizations().lookup("rule"), "rule");
    // The first lookup settles the locale in force on en_US.
    EXPECT_EQ(AppLocalizations::localeName(), "en_US");
    // Settling on en_US registers no catalogue, so the English texts above did not come from the
    // fixture.
    EXPECT_FALSE(scope.registry().hasRegistry());
}

TEST(Lookup, CurrentCatalogueAnswersAndMissingTextsFallBackToEnglish)
{
    ScopedRegistry scope(fixtureCatalogues());
    AppLocalizations::load(locale("zh_CN"));
    const AppLocalizations &l10n = AppLocalizations::current();

    EXPECT_EQ(l10n.about(), "关于");
    EXPECT_EQ(l10n.retryWithCount(2, 5), "重试 (2/5)");
    EXPECT_EQ(l10n.landingProxyDeleteConfirm("{name}"), "确定要删除 \"{name}\" 吗？");
    // Absent from the catalogue.
    EXPECT_EQ(l10n.addRule(), "Add rule");
    EXPECT_EQ(l10n.daysAgo(3), "3 days ago");
    // Present but unusable: malformed braces, or a placeholder where no argument is passed.
    EXPECT_EQ(l10n.add(), "Add");
    EXPECT_EQ(l10n.delete_(), "Delete");

    // Computed keys show the key itself when the catalogue lacks it, not the English text.
    EXPECT_EQ(l10n.lookup("rule"), "智能分流");
    EXPECT_EQ(l10n.lookup("zh_TW"), "zh_TW");
    // The translated text itself serves as the key here. No entry is called 默认, so it is returned
    // unchanged.
    EXPECT_EQ(l10n.lookup(l10n.defaultText()), "默认");
    EXPECT_EQ(l10n.lookup(""), "");
}

TEST(Lookup, TemplatesPlaceArgumentsInTheirOwnOrder)
{
    ScopedRegistry scope(fixtureCatalogues());
    AppLocalizations::load(locale("ja"));
    // The template is {maxAttempts}回中{attempt}回目, so 5 comes first although it is the second
    // argument. In the next check the value given for attempt looks like the other placeholder and
    // must not turn into 9.
    EXPECT_EQ(appLocalizations().retryWithCount(2, 5), "5回中2回目");
    EXPECT_EQ(lookupMessage("retryWithCount", u"Retry ({attempt}/{maxAttempts})",
                            {{u"attempt", "{maxAttempts}"}, {u"maxAttempts", "9"}}),
              "9回中{maxAttempts}回目");
}

TEST(Lookup, UnreadableCatalogueLoadsAndAnswersInEnglish)
{
    ScopedRegistry scope(fixtureCatalogues());
    AppLocalizations::load(locale("ko"));
    EXPECT_EQ(AppLocalizations::localeName(), "ko");
    EXPECT_EQ(appLocalizations().about(), "About");
    // The locale name and the registry can differ: ko is in force although its catalogue could not
    // be registered.
    EXPECT_EQ(scope.registry().registeredLocaleNames(), QStringList());
}

TEST(Lookup, LanguageNamesMissingFromTheCurrentCatalogueComeFromTheEnglishOne)
{
    ScopedRegistry scope(fixtureCatalogues());
    struct Case
    {
        const char *inForce;
        const char *tag;
        const char *name;
    };
    const Case cases[] = {
        // The current catalogue lacks the name, or there is no current catalogue at all.
        {"zh_CN", "zh_TW", "中文繁体"},
        {"ja", "zh_TW", "中文繁体"},
        {"de_DE", "zh_TW", "中文繁体"},
        // The current catalogue's own text wins.
        {"zh_CN", "rule", "智能分流"},
        // Neither catalogue has it: the tag itself.
        {"zh_CN", "fr", "fr"},
        {"ja", "ko", "ko"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.inForce) + " " + c.tag);
        // All rows share one registry, so what earlier rows loaded is still there. A row is
        // decided by the locale in force, not by which catalogues happen to be registered.
        AppLocalizations::load(locale(QString::fromLatin1(c.inForce)));
        EXPECT_EQ(appLocalizations().languageName(QString::fromLatin1(c.tag)), QString::fromUtf8(c.name));
    }
    // Only the computed-key lookup keeps showing the key.
    EXPECT_EQ(appLocalizations().lookup(QStringLiteral("zh_TW")), QStringLiteral("zh_TW"));
}

TEST(LoadSequence, StartupAndWindowLoadsForPlatformAndSettingLocales)
{
    struct Case
    {
        const char *title;
        std::optional<QString> setting;
        QString platform;
        QString startupAbout;     // texts between the start-up load and the first window
        QString windowLocaleName; // the language in force once the window has chosen
        QString windowAbout;
        QStringList registered;
    };
    // At start-up ja_JP already shows the ja texts, while zh_HK and zh_Hant_TW show English until
    // the window maps them to zh_CN and zh_TW. In the last row the four-part setting is passed
    // over at both steps and the platform's ja_JP decides.
    const Case cases[] = {
        {"platform en_US", std::nullopt, "en_US", "About", "en", "About", {"en"}},
        {"setting zh_TW", "zh_TW", "de_DE", "關於", "zh_TW", "關於", {"zh_TW"}},
        {"platform zh_HK", std::nullopt, "zh_HK", "About", "zh_CN", "关于", {"zh_CN"}},
        {"platform zh_Hant_TW", std::nullopt, "zh_Hant_TW", "About", "zh_TW", "關於", {"zh_TW"}},
        {"platform ja_JP", std::nullopt, "ja_JP", "情報", "ja", "情報", {"ja"}},
        {"platform de_DE", std::nullopt, "de_DE", "About", "en", "About", {"en"}},
        {"setting of four parts", "zh_Hant_TW_x", "ja_JP", "情報", "ja", "情報", {"ja"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        // A new registry for each case, because the registered names are compared as a whole and a
        // catalogue left from an earlier row would appear among them.
        ScopedRegistry scope(fixtureCatalogues());
        const QList<AppLocale> platform{locale(c.platform)};

        AppLocalizations::load(startupLocale(c.setting, platform));
        EXPECT_EQ(appLocalizations().about(), c.startupAbout);

        WindowLocale window;
        EXPECT_EQ(window.apply(c.setting, platform).name(), c.windowLocaleName);
        EXPECT_EQ(AppLocalizations::localeName(), c.windowLocaleName);
        EXPECT_EQ(appLocalizations().about(), c.windowAbout);
        EXPECT_EQ(scope.registry().registeredLocaleNames(), c.registered);
    }
}

TEST(LoadSequence, StartupWithEnUsKeepsTheFullNameInForce)
{
    ScopedRegistry scope(fixtureCatalogues());
    AppLocalizations::load(startupLocale(std::nullopt, {locale("en_US")}));
    // The texts come from the "en" catalogue, yet the name keeps its country part. It is the
    // window's choice, not made in this test, that turns en_US into en.
    EXPECT_EQ(AppLocalizations::localeName(), "en_US");
    EXPECT_EQ(scope.registry().registeredLocaleNames(), QStringList{"en"});
}

TEST(LoadSequence, SwitchingBackRegistersNothingAndOldInstancesFollow)
{
    ScopedRegistry scope(fixtureCatalogues());
    ChangeRecorder changes;
    // Stored by value on purpose of the checks below: even a copy keeps no language of its own and
    // answers in whichever one is in force when it is asked.
    const AppLocalizations captured = AppLocalizations::load(locale("zh_CN"));
    // Only the loaded language is read.
    EXPECT_EQ(scope.registry().readLocaleNames(), QStringList{"zh_CN"});

    AppLocalizations::load(locale("ja"));
    EXPECT_EQ(captured.about(), "情報");
    AppLocalizations::load(locale("zh_CN"));
    EXPECT_EQ(captured.about(), "关于");
    EXPECT_EQ(appLocalizations().about(), "关于");
    // zh_CN was loaded first and twice, yet it is listed once and after ja: the names are in
    // alphabetical order, not in load order.
    EXPECT_EQ(scope.registry().registeredLocaleNames(), (QStringList{"ja", "zh_CN"}));
    EXPECT_EQ(scope.registry().readLocaleNames(), (QStringList{"ja", "zh_CN"}));

    // Loading the language already in force announces nothing.
    AppLocalizations::load(locale("zh_CN"));
    // Four loads give three announcements, since the last one names the language already in force.
    EXPECT_EQ(changes.names, (QStringList{"zh_CN", "ja", "zh_CN"}));
}

TEST(LoadSequence, WindowLoadsOnlyWhenItsChoiceChanges)
{
    ScopedRegistry scope(fixtureCatalogues());
    ChangeRecorder changes;
    WindowLocale window;
    window.apply(std::nullopt, {locale("zh_HK")});
    // Another platform locale that resolves to the same choice keeps what is loaded.
    window.apply(std::nullopt, {locale("zh_SG")});
    window.apply(QString("ja"), {locale("zh_HK")});
    window.apply(std::nullopt, {locale("zh_HK")});
    // Four calls give three loads. zh_HK chooses zh_CN and zh_SG chooses it again, which loads
    // nothing; the setting then brings ja, and dropping the setting returns to the platform's
    // zh_CN.
    EXPECT_EQ(changes.names, (QStringList{"zh_CN", "ja", "zh_CN"}));
    EXPECT_EQ(window.chosen(), locale("zh_CN"));
}
