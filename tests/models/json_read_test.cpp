/*
 * Checks the JSON reading helpers through a sample record that is written with toJson, read with
 * fromJson and compared by value. The Sample reader uses one helper per field and hands nested
 * rows to the Item reader, so a bad value deep in a list surfaces as a JsonReadError with its path
 * from the root and the problem. Failure tests go through readFailurePath to compare both parts.
 * Later tests call some helpers directly, among them the tolerant readers, which return a fallback
 * where the strict ones throw.
 */
#include "common/json_read.h"
#include "enums/enums.h"

#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace {

// A record that uses every kind of field the conventions cover.
struct Item
{
    QString name;
    int count = 0;

    bool operator==(const Item &) const = default;
};

struct Sample
{
    QString text = QStringLiteral("fallback");
    qint64 size = 7;
    int small = 0;
    double ratio = 0;
    bool flag = true;
    DnsMode mode = DnsMode::normal;
    std::optional<QString> note;
    std::optional<ResultType> result;
    QList<QString> tags;
    QList<Item> items;
    QMap<QString, int> ports;
    QDateTime when;
    Json extra;

    bool operator==(const Sample &) const = default;
};

Json toJson(const Item &item)
{
    return Json{{"name", item.name}, {"count", item.count}};
}

Json toJson(const Sample &s)
{
    return Json{{"text", s.text},  {"size", s.size},   {"small", s.small}, {"ratio", s.ratio},
                {"flag", s.flag},  {"mode", s.mode},   {"note", s.note},   {"result", s.result},
                {"tags", s.tags},  {"items", s.items}, {"ports", s.ports}, {"when", s.when},
                {"extra", s.extra}};
}

} // namespace

// A specialization must sit in the namespace of its template, so the unnamed namespace closes
// above and reopens below. Item's comes first because Sample's reads a list of items and needs it
// declared.
template <> Item fromJson<Item>(const Json &json)
{
    return Item{.name = readRequired<QString>(json, "name"), .count = readField<int>(json, "count")};
}

template <> Sample fromJson<Sample>(const Json &json)
{
    // Defaults come from a default-built record, which keeps them in one place. small and ratio
    // pass none and rely on zero; if either gets another initializer, its read below must pass it
    // too.
    const Sample defaults;
    return Sample{
        .text = readField<QString>(json, "text", defaults.text),
        .size = readField<qint64>(json, "size", defaults.size),
        .small = readField<int>(json, "small"),
        .ratio = readField<double>(json, "ratio"),
        .flag = readField<bool>(json, "flag", defaults.flag),
        .mode = readField<DnsMode>(json, "mode", defaults.mode),
        .note = readOptional<QString>(json, "note"),
        .result = readOptional<ResultType>(json, "result"),
        .tags = readList<QString>(json, "tags"),
        .items = readList<Item>(json, "items"),
        .ports = readField<QMap<QString, int>>(json, "ports"),
        .when = readField<QDateTime>(json, "when"),
        .extra = readField<Json>(json, "extra"),
    };
}

namespace {

// Returns the path of the caught error, and its problem if asked for. An empty path is a real
// answer, given when the document itself has the wrong kind, so success needs its own marker text;
// problem then stays untouched.
std::string readFailurePath(const Json &json, std::string *problem = nullptr)
{
    try {
        fromJson<Sample>(json);
    } catch (const JsonReadError &error) {
        if (problem)
            *problem = error.problem();
        return error.path();
    }
    return "<no failure>";
}

TEST(JsonRead, MissingKeyAndNullBothGiveTheDefault)
{
    const Sample defaults;
    Json allNull = toJson(defaults);
    // The keys come from the written form, so a field added to toJson is covered here too. value
    // refers to the element inside allNull, so assigning changes the object.
    for (auto &[key, value] : allNull.items())
        value = nullptr;

    EXPECT_EQ(fromJson<Sample>(Json::object()), defaults);
    EXPECT_EQ(fromJson<Sample>(allNull), defaults);
}

TEST(JsonRead, WriteThenReadGivesAnEqualRecord)
{
    // The values are picked to expose losses: the largest qint64 would not survive a trip through
    // double, and note holds an empty text, which must stay distinct from no note at all.
    const Sample sample{
        .text = "ü and \"quotes\"",
        .size = std::numeric_limits<qint64>::max(),
        .small = -3,
        .ratio = 0.25,
        .flag = false,
        .mode = DnsMode::fakeIp,
        .note = QString(),
        .result = ResultType::error,
        .tags = {"a", "b"},
        .items = {{"x", 1}, {"y", 2}},
        .ports = {{"http", 80}, {"https", 443}},
        .when = QDateTime(QDate(2024, 5, 1), QTime(12, 34, 56, 789)),
        .extra = Json{{"nested", {1, 2}}},
    };
    const Json written = toJson(sample);
    EXPECT_EQ(written["mode"], "fake-ip");
    EXPECT_EQ(written["result"], -1);
    EXPECT_EQ(written["note"], "");
    EXPECT_EQ(written["when"], "2024-05-01T12:34:56.789");
    EXPECT_EQ(fromJson<Sample>(written), sample);
    // Through text, too, as the records travel.
    EXPECT_EQ(fromJson<Sample>(Json::parse(written.dump())), sample);
}

TEST(JsonWrite, EveryKeyInDeclarationOrderAbsentAsNull)
{
    // Sorted keys would begin with "extra", so this also requires Json to keep insertion order. An
    // unset date-time is written as null, but an empty list stays a list.
    const Json written = toJson(Sample{});
    std::vector<std::string> keys;
    for (const auto &[key, value] : written.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"text", "size", "small", "ratio", "flag", "mode", "note",
                                              "result", "tags", "items", "ports", "when", "extra"}));
    EXPECT_TRUE(written["note"].is_null());
    EXPECT_TRUE(written["result"].is_null());
    EXPECT_TRUE(written["when"].is_null());
    EXPECT_EQ(written["tags"], Json::array());
}

TEST(JsonRead, IntegersTakeAnyNumberTruncatedTowardZero)
{
    // -0.5 gives 0, where rounding down would give -1. The last literal is 2^53 + 1, which double
    // cannot hold, so it is already 2^53 before the reader sees it.
    const struct
    {
        Json value;
        qint64 expected;
    } cases[] = {
        {3, 3},
        {3.99, 3},
        {-3.99, -3},
        {-0.5, 0},
        {1e15, 1000000000000000},
        {9007199254740993.0, 9007199254740992},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fromJson<Sample>(Json{{"size", c.value}}).size, c.expected) << c.value.dump();
}

TEST(JsonRead, NumbersThatDoNotFitFail)
{
    // 1e19 exceeds the qint64 limit of about 9.22e18, and the largest uint64 would become -1 if
    // simply cast. 3000000000 fits 64 bits but not int; the last two rows lie one step outside
    // int.
    const struct
    {
        const char *key;
        Json value;
    } cases[] = {
        {"size", 1e19},
        {"size", -1e19},
        {"size", std::numeric_limits<std::uint64_t>::max()},
        {"small", 3000000000LL},
        {"small", -2147483649.0},
        {"small", 2147483648.0},
    };
    for (const auto &c : cases) {
        std::string problem;
        EXPECT_EQ(readFailurePath(Json{{c.key, c.value}}, &problem), c.key) << c.value.dump();
        EXPECT_EQ(problem, "number out of range");
    }
    // The range applies after truncation: -2147483648.9 is cut to -2147483648, the smallest int,
    // and fits.
    EXPECT_EQ(fromJson<Sample>(Json{{"small", -2147483648.9}}).small, std::numeric_limits<int>::min());
}

TEST(JsonRead, AValueOfTheWrongKindFailsTheWholeRead)
{
    // nlohmann turns a brace list into an object when each element is a pair starting with a text,
    // otherwise into a list: {{"http", "80"}} is an object, {"a", nullptr} a list. Null gives a
    // plain field its default, but it is an error as a list element or a required name, where it
    // is told apart from a missing key.
    const struct
    {
        Json json;
        std::string path;
        std::string problem;
    } cases[] = {
        {{{"text", 5}}, "text", "expected text, got number"},
        {{{"size", "12"}}, "size", "expected number, got text"},
        {{{"size", true}}, "size", "expected number, got boolean"},
        {{{"ratio", "0.5"}}, "ratio", "expected number, got text"},
        {{{"flag", 1}}, "flag", "expected boolean, got number"},
        {{{"mode", 1}}, "mode", "expected text, got number"},
        {{{"note", Json::array()}}, "note", "expected text, got list"},
        {{{"result", "error"}}, "result", "expected number, got text"},
        {{{"tags", "a"}}, "tags", "expected list, got text"},
        {{{"tags", {"a", nullptr}}}, "tags[1]", "expected text, got null"},
        {{{"items", {{{"name", "x"}}, {{"name", 3}}}}}, "items[1].name", "expected text, got number"},
        {{{"items", {{{"name", "x"}}, {{"count", 3}}}}}, "items[1].name", "missing"},
        {{{"items", {{{"name", "x"}}, {{"name", nullptr}}}}}, "items[1].name", "must not be null"},
        {{{"items", {5}}}, "items[0]", "expected object, got number"},
        {{{"ports", {{"http", "80"}}}}, "ports.http", "expected number, got text"},
        {{{"when", "yesterday"}}, "when", "not an ISO 8601 date-time: \"yesterday\""},
        {{{"when", 0}}, "when", "expected date-time text, got number"},
        {Json::array(), "", "expected object, got list"},
    };
    for (const auto &c : cases) {
        std::string problem;
        EXPECT_EQ(readFailurePath(c.json, &problem), c.path) << c.json.dump();
        EXPECT_EQ(problem, c.problem) << c.json.dump();
    }
}

TEST(JsonRead, EnumerationsReadByExactWireName)
{
    EXPECT_EQ(fromJson<Sample>(Json{{"mode", "redir-host"}}).mode, DnsMode::redirHost);
    EXPECT_EQ(fromJson<Sample>(Json{{"result", 0}}).result, ResultType::success);
    // Near misses: the C++ spelling, another case, a trailing blank and an empty text. The reader
    // must neither trim nor fold case.
    for (const char *text : {"fakeIp", "FAKE-IP", "fake-ip ", ""}) {
        std::string problem;
        EXPECT_EQ(readFailurePath(Json{{"mode", text}}, &problem), "mode") << text;
        EXPECT_EQ(problem, "unknown DnsMode name " + Json(text).dump());
    }
    std::string problem;
    EXPECT_EQ(readFailurePath(Json{{"result", 1}}, &problem), "result");
    EXPECT_EQ(problem, "unknown ResultType code 1");
}

TEST(JsonRead, ErrorTextNamesThePath)
{
    try {
        fromJson<Sample>(Json{{"items", {{{"name", 3}}}}});
        // Without this, a read that succeeded would pass the test unnoticed.
        FAIL();
    } catch (const JsonReadError &error) {
        EXPECT_STREQ(error.what(), "items[0].name: expected text, got number");
    }
}

TEST(JsonRead, DateTimesKeepTheirOffset)
{
    const QDateTime when = fromJson<Sample>(Json{{"when", "2024-05-01T12:34:56.123456789+08:00"}}).when;
    // The fraction is cut to milliseconds, and 12:34 at +08:00 is 04:34 UTC. QDateTime compares
    // instants, so equality alone would miss a lost offset; the written texts below check it.
    EXPECT_EQ(when, QDateTime(QDate(2024, 5, 1), QTime(4, 34, 56, 123), Qt::UTC));
    Sample sample;
    sample.when = when;
    EXPECT_EQ(toJson(sample)["when"], "2024-05-01T12:34:56.123+08:00");
    sample.when = when.toUTC();
    EXPECT_EQ(toJson(sample)["when"], "2024-05-01T04:34:56.123Z");
}

TEST(JsonRead, ParsedTextsReportTheParserFailureAtTheKey)
{
    const auto readType = [](const Json &json) {
        return readParsed(json, "type", [](const QString &text) { return GroupTypeExtension::parse(text); });
    };
    EXPECT_EQ(readType(Json{{"type", "URLTest"}}), GroupType::URLTest);

    const struct
    {
        Json json;
        std::string problem;
    } failures[] = {
        {{{"type", "vmess"}}, "not accepted: \"vmess\""},
        {{{"type", 3}}, "expected text, got number"},
        {Json::object(), "missing"},
    };
    for (const auto &c : failures) {
        try {
            readType(c.json);
            // ADD_FAILURE records the miss and lets the remaining rows run, where FAIL would leave
            // the test.
            ADD_FAILURE() << c.json.dump();
        } catch (const JsonReadError &error) {
            EXPECT_EQ(error.path(), "type");
            EXPECT_EQ(error.problem(), c.problem);
        }
    }
}

TEST(JsonRead, TolerantReadersFallBackInsteadOfFailing)
{
    // Tolerant does not mean converting: port is the text "7890" and yields 80. In the list, "a"
    // and null are dropped and 2.7 is cut to 2, so positions in the result need not match the
    // input.
    const Json json{{"port", "7890"}, {"name", "n"}, {"list", {1, "a", nullptr, 2.7}}, {"broken", 5}};
    EXPECT_EQ(readTolerant<int>(json, "port", 80), 80);
    EXPECT_EQ(readTolerant<QString>(json, "name"), "n");
    EXPECT_EQ(readTolerant<QString>(Json::array(), "name", "x"), "x");
    EXPECT_EQ(readListTolerant<int>(json, "list"), (QList<int>{1, 2}));
    EXPECT_EQ(readListTolerant<int>(json, "broken"), QList<int>{});
    EXPECT_EQ(readListTolerant<int>(json, "absent"), QList<int>{});
}

TEST(JsonRead, ConvertsThroughNlohmannGetToo)
{
    const Json json{{"name", "x"}, {"count", 2.5}};
    // get() applies the same rules as fromJson: 2.5 is truncated to 2, and a bad name throws
    // JsonReadError, not one of nlohmann's own exceptions.
    EXPECT_EQ(json.get<Item>(), (Item{"x", 2}));
    EXPECT_EQ(Json("fake-ip").get<DnsMode>(), DnsMode::fakeIp);
    EXPECT_THROW(Json("fakeIp").get<DnsMode>(), JsonReadError);
    EXPECT_EQ(Json(nullptr).get<std::optional<QString>>(), std::nullopt);
}

} // namespace
