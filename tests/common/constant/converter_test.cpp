/*
 * Checks the conversions between what the user, the panel and the remote configuration supply and
 * what the program uses: URLs and host lists, error texts, loose JSON numbers and byte chunks.
 * Most tests are tables of inputs and expected results, so a new rule usually means a new row.
 * Where a function reports through a callback, the lines are collected and compared too. The
 * common thread is bad input: it yields a fallback, the unchanged input, an empty result or 0, and
 * these rows pin which.
 */
#include "common/constant.h"
#include "common/converter.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <optional>
#include <ostream>
#include <stdexcept>

// Makes gtest print a QString as quoted text. It is found by argument-dependent lookup, so it has
// to stand in the global namespace beside QString and not in the anonymous one below.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

const QString kBuiltIn = builtInTestUrl;

// std::nullopt means the setting is absent, which must act the same as an empty or blank text.
// lines holds the expected reports in order, the user's before the remote's.
struct TestUrlCase
{
    const char *name;
    std::optional<QString> user;
    std::optional<QString> remote;
    QString expected;
    QStringList lines;
};

TEST(Converter, ResolveTestUrl)
{
    const QString remote = QStringLiteral("https://remote.example/generate_204");
    const QString mine = QStringLiteral("http://mine.example/204");
    const TestUrlCase cases[] = {
        {"nothing set", std::nullopt, std::nullopt, kBuiltIn, {}},
        {"blank user, empty remote", QStringLiteral("  "), QString(), kBuiltIn, {}},
        {"user wins over remote", mine, remote, mine, {}},
        {"user trimmed", QStringLiteral("  ") + mine + QStringLiteral("\t"), remote, mine, {}},
        {"ftp is a URL",
         QStringLiteral("ftp://files.example/x"),
         remote,
         QStringLiteral("ftp://files.example/x"),
         {}},
        {"remote when the user has none",
         std::nullopt,
         QStringLiteral(" ") + remote + QStringLiteral(" "),
         remote,
         {}},
        // The stored default is not a choice of the user's: the provider's URL wins over it.
        {"user equal to the built-in URL", kBuiltIn, remote, remote, {}},
        {"user equal to the built-in URL, blanks around",
         QStringLiteral(" ") + kBuiltIn + QStringLiteral(" "),
         std::nullopt,
         kBuiltIn,
         {}},
        {"invalid user, valid remote",
         QStringLiteral("example.com/204"),
         remote,
         remote,
         {QStringLiteral("invalid user testUrl, using build default: example.com/204")}},
        {"invalid user, no remote",
         QStringLiteral(" www.x "),
         std::nullopt,
         kBuiltIn,
         {QStringLiteral("invalid user testUrl, using build default: www.x")}},
        {"capital scheme is not a URL",
         QStringLiteral("HTTP://mine.example/204"),
         remote,
         remote,
         {QStringLiteral("invalid user testUrl, using build default: HTTP://mine.example/204")}},
        {"invalid remote",
         std::nullopt,
         QStringLiteral(" remote.example "),
         kBuiltIn,
         {QStringLiteral("invalid OSS TestUrl, ignored: remote.example")}},
        {"both invalid",
         QStringLiteral("a"),
         QStringLiteral("b"),
         kBuiltIn,
         {QStringLiteral("invalid user testUrl, using build default: a"),
          QStringLiteral("invalid OSS TestUrl, ignored: b")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList lines;
        // The remote URL is the first argument and the user's the second, the reverse of the order
        // in the rows.
        const QString url =
            resolveTestUrl(c.remote, c.user, [&lines](const QString &line) { lines.append(line); });
        EXPECT_EQ(url, c.expected);
        EXPECT_EQ(lines, c.lines);
    }
    // The table compares with kBuiltIn itself and would follow a change of the constant, so its
    // scheme and path are pinned here.
    EXPECT_TRUE(kBuiltIn.startsWith(QLatin1String("http://")));
    EXPECT_TRUE(kBuiltIn.endsWith(QLatin1String("/generate_204")));
}

struct UrlCase
{
    const char *name;
    const char *input;
    const char *base;
    const char *expected;
};

// Scheme, host and port come from the base, while path, query and fragment come from the URL; the
// base's own path is dropped. The query is rebuilt key by key, so a=1&b=2&a=3 becomes a=3&b=2 and
// a bare flag becomes flag=, but escapes such as %2B stay as written. If either side is empty or
// the base has no host or a bad port, the URL comes back unchanged.
TEST(Converter, ReplaceSubscribeUrlDomain)
{
    const UrlCase cases[] = {
        {"host, scheme and explicit port from the base",
         "http://old.example/api/v1/client/subscribe?token=abc&flag=clash",
         "https://panel.example:8443/api/v1",
         "https://panel.example:8443/api/v1/client/subscribe?token=abc&flag=clash"},
        {"no port when the base names none", "https://old.example:9000/s?token=1", "https://panel.example",
         "https://panel.example/s?token=1"},
        {"a repeated key once, with its last value, in its first place", "https://old.example/s?a=1&b=2&a=3",
         "https://panel.example", "https://panel.example/s?a=3&b=2"},
        {"escapes survive", "https://old.example/s?token=a%2Bb%2F%3D&name=x+y", "https://panel.example",
         "https://panel.example/s?token=a%2Bb%2F%3D&name=x+y"},
        {"key without value", "https://old.example/s?flag&token=1", "https://panel.example",
         "https://panel.example/s?flag=&token=1"},
        {"empty query dropped", "https://old.example/s?", "https://panel.example", "https://panel.example/s"},
        {"fragment kept", "https://old.example/s?t=1#part", "https://panel.example",
         "https://panel.example/s?t=1#part"},
        {"base without scheme keeps the URL's scheme", "http://old.example/s", "//panel.example",
         "http://panel.example/s"},
        {"empty URL", "", "https://panel.example", ""},
        {"empty base", "https://old.example/s?t=1", "", "https://old.example/s?t=1"},
        {"base without host", "https://old.example/s?t=1", "/api/v1", "https://old.example/s?t=1"},
        {"bad base port", "https://old.example/s", "https://panel.example:99999", "https://old.example/s"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(replaceSubscribeUrlDomain(QString::fromUtf8(c.input), QString::fromUtf8(c.base)),
                  QString::fromUtf8(c.expected));
    }

    // A base that does not parse also sends one line to the optional callback. Only its fixed
    // prefix is compared, which leaves the rest of the message free.
    QStringList lines;
    const QString unchanged = replaceSubscribeUrlDomain(
        QStringLiteral("https://old.example/s"), QStringLiteral("https://panel.example:port/"),
        [&lines](const QString &line) { lines.append(line); });
    EXPECT_EQ(unchanged, QStringLiteral("https://old.example/s"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("URL解析失败: ")));
}

// Entries are reduced to lower-case hosts without scheme, port or path, and duplicates keep their
// first place. The first two entries both become api.example.com; the blank ones and the one with
// a space inside are skipped. The seven entries thus leave three hosts, and the base's host is
// appended as the fourth.
TEST(Converter, OssApiHostsForSubscribe)
{
    const QStringList hosts{QStringLiteral("https://API.example.com"),
                            QStringLiteral(" http://api.example.com:8080 "),
                            QStringLiteral(""),
                            QStringLiteral("   "),
                            QStringLiteral("backup.example.net/path"),
                            QStringLiteral("https://exa mple.org"),
                            QStringLiteral("third.example.org")};
    EXPECT_EQ(ossApiHostsForSubscribe(hosts, QStringLiteral("https://panel.example.io/api")),
              (QStringList{QStringLiteral("api.example.com"), QStringLiteral("backup.example.net"),
                           QStringLiteral("third.example.org"), QStringLiteral("panel.example.io")}));
    // A base already listed adds nothing; an empty base adds nothing.
    EXPECT_EQ(ossApiHostsForSubscribe(hosts, QStringLiteral("https://backup.example.net:8443")).size(), 3);
    EXPECT_EQ(ossApiHostsForSubscribe(QStringList{}, QString()), QStringList{});
    // Without a remote configuration there are no hosts at all, not even the base's.
    EXPECT_EQ(ossApiHostsForSubscribe(std::nullopt, QStringLiteral("https://panel.example.io")),
              QStringList{});
}

// A path is placed at the root of the base's origin, so images/pay/alipay.png with a base ending
// in :8443/api/v1 loses /api/v1 but keeps the port. A full http or data URL needs no base and is
// only trimmed, its scheme being recognised in capitals too. std::nullopt means there is no usable
// address.
TEST(Converter, ResolvePanelStaticAssetUrl)
{
    struct AssetCase
    {
        const char *name;
        std::optional<QString> path;
        const char *base;
        std::optional<QString> expected;
    };
    const QString base = QStringLiteral("https://panel.example:8443/api/v1");
    const AssetCase cases[] = {
        {"relative path on the origin", QStringLiteral("images/pay/alipay.png"),
         "https://panel.example:8443/api/v1",
         QStringLiteral("https://panel.example:8443/images/pay/alipay.png")},
        {"absolute path", QStringLiteral(" /icon.svg "), "https://panel.example/api",
         QStringLiteral("https://panel.example/icon.svg")},
        {"full URL as it is", QStringLiteral(" HTTPS://cdn.example/a.png "), "",
         QStringLiteral("HTTPS://cdn.example/a.png")},
        {"data URL in capitals", QStringLiteral("DATA:image/png;base64,AAAA"), "",
         QStringLiteral("DATA:image/png;base64,AAAA")},
        {"missing path", std::nullopt, "https://panel.example", std::nullopt},
        {"blank path", QStringLiteral("   "), "https://panel.example", std::nullopt},
        {"no base", QStringLiteral("a.png"), "", std::nullopt},
        {"base without host", QStringLiteral("a.png"), "/api/v1", std::nullopt},
        {"base that does not parse", QStringLiteral("a.png"), "https://panel.example:port", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resolvePanelStaticAssetUrl(c.path, QString::fromUtf8(c.base)), c.expected);
    }
}

// The matchers look for a known phrase inside a longer message, so a prefix such as "Error: " does
// no harm. The English phrases are case-sensitive: "Order status: Unpaid" matches and "unpaid"
// does not.
TEST(Converter, PanelTextMatchers)
{
    // Before any catalogue is loaded the texts are English.
    EXPECT_TRUE(isSubscriptionPlanNotExistError(QStringLiteral("错误: 订阅计划不存在")));
    EXPECT_TRUE(isSubscriptionPlanNotExistError(QStringLiteral("Error: Subscription plan does not exist.")));
    // The exception overload must read what() as UTF-8 for the Chinese phrase to match.
    EXPECT_TRUE(isSubscriptionPlanNotExistError(std::runtime_error("订阅计划不存在")));
    EXPECT_FALSE(isSubscriptionPlanNotExistError(QStringLiteral("subscription plan does not exist")));
    EXPECT_FALSE(isSubscriptionPlanNotExistError(QString()));

    for (const char *message :
         {"订单未付款", "服务开通中", "Order status: Unpaid", "Opening service, please wait"}) {
        SCOPED_TRACE(message);
        EXPECT_TRUE(messageIndicatesPendingOrder(QString::fromUtf8(message)));
    }
    for (const char *message : {"", "Paid", "unpaid", "订单已完成"}) {
        SCOPED_TRACE(message);
        EXPECT_FALSE(messageIndicatesPendingOrder(QString::fromUtf8(message)));
    }
}

// The inputs are JSON texts, so R"("5")" is a string holding 5 while "5" is the number.
TEST(Converter, BoolToIntConverter)
{
    struct FlagCase
    {
        const char *json;
        qint64 expected;
    };
    // Strings may have blanks around them, a sign and a 0x prefix: "-0x10" gives -16. Whatever is
    // not a whole number gives 0, including the number 1.0. A value too large for qint64 also
    // gives 0 rather than the nearest limit: 9223372036854775807 is the largest kept, and
    // 18446744073709551615 becomes 0.
    const FlagCase cases[] = {
        {"true", 1},
        {"false", 0},
        {"5", 5},
        {"-3", -3},
        {R"("5")", 5},
        {R"("  42 ")", 42},
        {R"("-7")", -7},
        {R"("+8")", 8},
        {R"("0x1F")", 31},
        {R"("0X1f")", 31},
        {R"("-0x10")", -16},
        {R"("abc")", 0},
        {R"("1.5")", 0},
        {R"("")", 0},
        {R"("0x")", 0},
        {R"("99999999999999999999")", 0},
        {"1.0", 0},
        {"null", 0},
        {"[1]", 0},
        {R"({"a": 1})", 0},
        {"9223372036854775807", 9223372036854775807LL},
        {"18446744073709551615", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(BoolToIntConverter::fromJson(Json::parse(c.json)), c.expected);
    }
    // Writing is not the mirror of reading: the integer goes out as a number, never as a boolean.
    EXPECT_EQ(BoolToIntConverter::toJson(7), Json(7));
}

TEST(Converter, ByteChunksBecomeIntegerLists)
{
    // One inner list for each add(), so the test also sees that chunks are neither merged nor
    // split.
    QList<QList<int>> received;
    bool closed = false;
    auto adapter = uint8ListToListIntConverter.startChunkedConversion(
        IntListSink{[&received](QList<int> chunk) { received.append(chunk); }, [&closed] { closed = true; }});
    // The length is given because the first byte is zero; without it the constructor would stop
    // there and make an empty array. Bytes from 0x80 up check that they arrive as 128 to 255 and
    // not as negative numbers.
    QByteArray chunk("\x00\x7f\x80\xff", 4);
    adapter.add(chunk);
    chunk[0] = 'A'; // the adapter passed on a copy
    // An empty chunk is still passed on, as the empty list at the end of the expected result.
    adapter.add(QByteArray());
    EXPECT_FALSE(closed);
    adapter.close();
    EXPECT_TRUE(closed);
    EXPECT_EQ(received, (QList<QList<int>>{{0, 127, 128, 255}, {}}));
}

} // namespace
