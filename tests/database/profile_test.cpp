/*
 * Pins down how profile data is read, written and kept free of label clashes. Subscription headers
 * are read leniently, with unusable numbers becoming zero, while JSON is strict about types but
 * fills in defaults for some missing or null values. The label tests build small profile lists and
 * check the names and positions that come out. The tests use plain values, with no database or
 * event loop.
 */
#include "models/profile.h"

#include <gtest/gtest.h>

namespace {

TEST(SubscriptionInfoTest, HeaderValues)
{
    struct Case
    {
        // An absent header and an empty one are separate cases with the same result.
        std::optional<QString> header;
        SubscriptionInfo expected;
    };
    // Expected values are in the order upload, download, total, expire. Names are case-sensitive,
    // and blanks around names and values are ignored. A value that is not a whole number counts as
    // 0, so 1.5 gives 0 while -2 is kept. For a repeated name the last entry wins even when it is
    // unusable: 'upload=1;upload=x' ends at 0, not 1.
    const Case cases[] = {
        {QStringLiteral("upload=1;download=2;total=3;expire=4"), {1, 2, 3, 4}},
        {QStringLiteral("upload=1; download=2;total=3 ; expire="), {1, 2, 3, 0}},
        {QStringLiteral("Upload=1;Download=2;Total=3;Expire=4"), {}},
        {QStringLiteral("upload = 5 ; ;=7; total=; download=x"), {5, 0, 0, 0}},
        {QStringLiteral("expire"), {}},
        {QStringLiteral("upload==3"), {}},
        {QStringLiteral("upload=1.5; download=-2; total=99999999999999"), {0, -2, 99999999999999, 0}},
        {QStringLiteral("upload=1;upload=9"), {9, 0, 0, 0}},
        {QStringLiteral("upload=1;upload=x"), {}},
        {QStringLiteral(""), {}},
        {std::nullopt, {}},
    };
    for (const Case &testCase : cases)
        EXPECT_EQ(SubscriptionInfo::formHString(testCase.header), testCase.expected)
            << testCase.header.value_or(QStringLiteral("<absent>")).toStdString();
}

TEST(SubscriptionInfoTest, JsonReadsAnyNumberAndMissingKeysAsZero)
{
    // Fractions are cut off, not rounded, so 1.9 gives 1. The null total and the absent download
    // both read as 0.
    EXPECT_EQ(fromJson<SubscriptionInfo>(Json::parse(R"({"upload": 1.9, "total": null, "expire": 4})")),
              (SubscriptionInfo{1, 0, 0, 4}));
    // The text is compared exactly, so the keys must come out in this order; sorting them would
    // put download first.
    EXPECT_EQ(toJson(SubscriptionInfo{1, 2, 3, 4}).dump(),
              R"({"upload":1,"download":2,"total":3,"expire":4})");
    // Digits inside a JSON string are refused, though the header reader does turn text into
    // numbers.
    EXPECT_THROW(fromJson<SubscriptionInfo>(Json::parse(R"({"upload": "1"})")), JsonReadError);
}

TEST(ProfileTest, JsonRoundTripAndDefaults)
{
    Profile profile = Profile::defaultSubscriptionProfile();
    EXPECT_EQ(profile.id, 999999);
    // 86,400,000,000 microseconds are 24 hours.
    EXPECT_EQ(profile.autoUpdateDuration, std::chrono::microseconds(86400000000));
    EXPECT_TRUE(profile.autoUpdate);
    // The type follows from the url: this profile counts as a file until a url is set below.
    EXPECT_EQ(profile.type(), ProfileType::file);
    EXPECT_EQ(profile.updatingKey(), QStringLiteral("profile_999999"));

    profile.url = QStringLiteral("https://example.com/sub");
    // Deliberately not in alphabetical order, so that a sorted output would be noticed.
    profile.unfoldSet = {QStringLiteral("b"), QStringLiteral("a")};
    profile.selectedMap = {{QStringLiteral("g"), QStringLiteral("p")}};
    // The 123 milliseconds would be lost if the date were written in whole seconds.
    profile.lastUpdateDate = QDateTime::fromMSecsSinceEpoch(1700000000123);
    profile.subscriptionInfo = SubscriptionInfo{1, 2, 3, 4};
    profile.overwriteType = OverwriteType::script;
    profile.scriptId = 5;
    EXPECT_EQ(profile.type(), ProfileType::url);

    const Json json = toJson(profile);
    const std::vector<std::string> keys{"id",
                                        "label",
                                        "currentGroupName",
                                        "url",
                                        "lastUpdateDate",
                                        "autoUpdateDuration",
                                        "subscriptionInfo",
                                        "autoUpdate",
                                        "selectedMap",
                                        "unfoldSet",
                                        "overwriteType",
                                        "scriptId",
                                        "order"};
    std::vector<std::string> written;
    for (const auto &[key, value] : json.items())
        written.push_back(key);
    // Compares names and order together, so a new, missing or moved key fails the test.
    EXPECT_EQ(written, keys);
    EXPECT_EQ(json["autoUpdateDuration"], 86400000000);
    // Checked on its own because sets compare without regard to order, so the round trip below
    // would not notice a changed one.
    EXPECT_EQ(json["unfoldSet"], Json::parse(R"(["b","a"])"));
    // An unset value is written as null; the key is not left out.
    EXPECT_TRUE(json["order"].is_null());
    EXPECT_EQ(fromJson<Profile>(json), profile);
}

TEST(ProfileTest, JsonReading)
{
    // The two fractional numbers are cut to 7 and 1000. A null label becomes empty, but a null
    // autoUpdate becomes true, and the repeated "a" is stored once.
    const Profile minimal = fromJson<Profile>(Json::parse(
        R"({"id": 7.9, "autoUpdateDuration": 1000.5, "label": null, "autoUpdate": null, "unfoldSet": ["a","a"]})"));
    EXPECT_EQ(minimal.id, 7);
    EXPECT_EQ(minimal.autoUpdateDuration, std::chrono::microseconds(1000));
    EXPECT_EQ(minimal.label, QString());
    EXPECT_TRUE(minimal.autoUpdate);
    EXPECT_EQ(minimal.unfoldSet.size(), 1);
    EXPECT_EQ(minimal.overwriteType, OverwriteType::standard);

    // The id and the duration are required, and an id given as text is refused. So are an
    // unreadable date and a number as a selectedMap value. An unknown overwriteType is an error
    // too, although a missing one reads as standard.
    const char *broken[] = {
        R"({"autoUpdateDuration": 1})",
        R"({"id": 1})",
        R"({"id": "1", "autoUpdateDuration": 1})",
        R"({"id": 1, "autoUpdateDuration": 1, "lastUpdateDate": "yesterday"})",
        R"({"id": 1, "autoUpdateDuration": 1, "selectedMap": {"g": 1}})",
        R"({"id": 1, "autoUpdateDuration": 1, "overwriteType": "override"})",
    };
    for (const char *text : broken)
        EXPECT_THROW(fromJson<Profile>(Json::parse(text)), JsonReadError) << text;
}

TEST(ProfileTest, UnfoldSetComparesByContent)
{
    EXPECT_EQ((OrderedStringSet{QStringLiteral("a"), QStringLiteral("b")}),
              (OrderedStringSet{QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_NE((OrderedStringSet{QStringLiteral("a")}),
              (OrderedStringSet{QStringLiteral("a"), QStringLiteral("b")}));
    // Sets that compare equal must hash equally, or lookups in a QHash or QSet would miss them.
    EXPECT_EQ(qHash(OrderedStringSet{QStringLiteral("a"), QStringLiteral("b")}),
              qHash(OrderedStringSet{QStringLiteral("b"), QStringLiteral("a")}));
}

Profile labelled(qint64 id, const QString &label)
{
    Profile profile;
    profile.id = id;
    profile.label = label;
    return profile;
}

TEST(ProfilesExtTest, LabelsAreMadeUnique)
{
    struct Case
    {
        QList<QString> existing; // labels of profiles 1, 2, ...
        QString label;
        // The id of the profile being named. Its own entry in the list is skipped, and a blank
        // label is replaced by this number.
        qint64 id;
        QString expected;
    };
    // A taken label gets the first free number: with Home and Home(1) present the result is
    // Home(2). A number already at the end is raised instead of a second one being added, so
    // Sub(99) becomes Sub(100). A blank label for id 42 turns into "42", which is taken here and
    // gives 42(1). Clashes are judged without outer blanks, so " Home " collides with Home.
    const Case cases[] = {
        {{QStringLiteral("Home")}, QStringLiteral("Home"), 100, QStringLiteral("Home(1)")},
        {{QStringLiteral("Home"), QStringLiteral("Home(1)")},
         QStringLiteral("Home"),
         100,
         QStringLiteral("Home(2)")},
        {{QStringLiteral("Sub(9)")}, QStringLiteral("Sub(9)"), 100, QStringLiteral("Sub(10)")},
        {{QStringLiteral("Sub(99)")}, QStringLiteral("Sub(99)"), 100, QStringLiteral("Sub(100)")},
        {{QStringLiteral("Sub(100)")}, QStringLiteral("Sub(100)"), 100, QStringLiteral("Sub(101)")},
        {{QStringLiteral("(1)")}, QStringLiteral("(1)"), 100, QStringLiteral("(2)")},
        {{QStringLiteral("42")}, QStringLiteral(""), 42, QStringLiteral("42(1)")},
        {{QStringLiteral("42")}, QStringLiteral("  "), 42, QStringLiteral("42(1)")},
        // Free labels are kept exactly as given, blanks included.
        {{QStringLiteral("Home")}, QStringLiteral(" Work "), 100, QStringLiteral(" Work ")},
        {{QStringLiteral("Home")}, QStringLiteral(" Home "), 100, QStringLiteral("Home(1)")},
        // The profile's own entry does not count.
        {{QStringLiteral("Home")}, QStringLiteral("Home"), 1, QStringLiteral("Home")},
    };
    for (const Case &testCase : cases) {
        QList<Profile> profiles;
        // Ids start at 1, so the case with id 1 meets its own entry, while 42 and 100 stand for
        // profiles not in the list.
        for (qsizetype i = 0; i < testCase.existing.size(); ++i)
            profiles.append(labelled(i + 1, testCase.existing[i]));
        EXPECT_EQ(ProfilesExt::uniqueLabel(profiles, testCase.label, testCase.id), testCase.expected)
            << testCase.label.toStdString();
    }
}

TEST(ProfilesExtTest, CopyAndAddReplacesInPlaceOrAppends)
{
    const QList<Profile> profiles{labelled(1, QStringLiteral("a")), labelled(2, QStringLiteral("b"))};
    // Id 1 is already present, so its entry is replaced where it stands, and its unchanged label
    // does not clash with itself.
    const auto [replaced, stored] =
        ProfilesExt::copyAndAddProfile(profiles, labelled(1, QStringLiteral("a")));
    EXPECT_EQ(replaced, profiles);
    EXPECT_EQ(stored.label, QStringLiteral("a"));
    // Id 3 is new and goes to the end. Label "b" belongs to profile 2, so the stored copy becomes
    // b(1), and the second result carries that final label back to the caller.
    const auto [appended, added] = ProfilesExt::copyAndAddProfile(profiles, labelled(3, QStringLiteral("b")));
    ASSERT_EQ(appended.size(), 3);
    EXPECT_EQ(appended.last().id, 3);
    EXPECT_EQ(added.label, QStringLiteral("b(1)"));
    EXPECT_EQ(profiles.size(), 2);

    EXPECT_EQ(ProfilesExt::getProfile(profiles, 2)->label, QStringLiteral("b"));
    // No id and an unknown id both give an empty result, so callers must check it before reading
    // the profile.
    EXPECT_EQ(ProfilesExt::getProfile(profiles, std::nullopt), std::nullopt);
    EXPECT_EQ(ProfilesExt::getProfile(profiles, 9), std::nullopt);
}

} // namespace
