/*
 * Checks the helpers that turn the customer service setting into a chat target and prepare what
 * the chat needs: session data, storage keys, widget addresses and saved state. The tests call
 * them directly with fixed input and compare the full result, so they need no store or network and
 * do not depend on each other. The session data test loads the English texts first because one
 * expected value is a translated word.
 */
#include "l10n/app_localizations.h"
#include "providers/customer_service.h"

#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

using Kind = CustomerServiceTarget::Kind;

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

TEST(CustomerServiceValue, TheProviderIsPickedByItsPrefixInAnyCase)
{
    struct Case
    {
        std::optional<QString> value;
        CustomerServiceTarget expected;
    };
    const Case cases[] = {
        {std::nullopt, {}},
        {s(""), {}},
        {s("   "), {}},
        {s("  abc-123 "), {.kind = Kind::crisp, .websiteId = s("abc-123")}},
        {s("CHATWOOT://Chat.Example.com/TokEn"),
         {.kind = Kind::chatwoot, .server = s("https://Chat.Example.com"), .token = s("TokEn")}},
        {s("chatwoot://chat.example.com"), {.kind = Kind::chatwootFormatError}},
        {s("chatwoot://chat.example.com/"), {.kind = Kind::chatwoot, .server = s("https://chat.example.com"), .token = s("")}},
        // A written scheme is kept; the token is everything after the first "/" behind the host.
        {s("chatwoot://http://127.0.0.1:8080/a/b"),
         {.kind = Kind::chatwoot, .server = s("http://127.0.0.1:8080"), .token = s("a/b")}},
        {s("chatwoot://HTTPS://chat.example.com/t"),
         {.kind = Kind::chatwoot, .server = s("HTTPS://chat.example.com"), .token = s("t")}},
        {s("chatwoot://httpbin.example/t"), {.kind = Kind::chatwoot, .server = s("https://httpbin.example"), .token = s("t")}},
        {s("chatwoot://exa mple/t"), {.kind = Kind::chatwootFormatError}},
        {s("chatwoot:///t"), {.kind = Kind::chatwootFormatError}},
        {s("salesmartly://"), {.kind = Kind::salesmartlyFormatError}},
        {s("SaleSmartly://https://chat.example.com/w?id=1"),
         {.kind = Kind::salesmartly, .address = s("https://chat.example.com/w?id=1")}},
        {s("salesmartly://chat.example.com/w"), {.kind = Kind::salesmartly, .address = s("https://chat.example.com/w")}},
        {s("salesmartly://javascript:alert(1)"), {.kind = Kind::salesmartlyFormatError}},
    };
    for (const Case &c : cases) {
        // Puts the input into the failure message, as the cases share one expectation.
        SCOPED_TRACE(c.value.value_or(s("<none>")).toStdString());
        EXPECT_EQ(parseCustomerServiceValue(c.value), c.expected);
    }
}

TEST(CustomerServiceValue, SessionDataWithAndWithoutASubscription)
{
    AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
    const auto bare = customerServiceSessionData(s("1.2.3"), std::nullopt);
    // The list is compared with its order, and the platform entry expects the name of a Linux
    // build.
    EXPECT_EQ(bare, (QList<QPair<QString, QString>>{{s("platform"), s("Linux")}, {s("app_version"), s("1.2.3")}}));

    SubscribeInfo info;
    info.plan.id = 7;
    info.plan.name = s("Pro");
    // A GB is 1073741824 bytes here. The LL suffix is needed because three times that does not fit
    // in an int.
    info.transferEnable = 3LL * 1073741824;
    // Upload and download both count as used: half a GB each makes 1.00 GB, and 1 of 3 GB is
    // 33.33%.
    info.u = 1073741824 / 2;
    info.d = 1073741824 / 2;
    const auto full = customerServiceSessionData(s("1.2.3"), info);
    QStringList keys;
    for (const auto &[key, value] : full)
        keys << key;
    // The order matters for the checks below, which pick values by index: 4 is expired_at and 8 is
    // usage_percentage. There is no reset_day while resetDay is unset.
    EXPECT_EQ(keys, (QStringList{s("platform"), s("app_version"), s("plan_name"), s("plan_id"), s("expired_at"),
                                 s("transfer_enable"), s("used_traffic"), s("remaining_traffic"), s("usage_percentage")}));
    EXPECT_EQ(full[4].second, s("Infinite"));
    EXPECT_EQ(full[5].second, s("3.00 GB"));
    EXPECT_EQ(full[6].second, s("1.00 GB"));
    EXPECT_EQ(full[8].second, s("33.33%"));
    // Once set, the reset day is added as the last pair, behind the nine above.
    info.resetDay = 5;
    EXPECT_EQ(customerServiceSessionData(s("1"), info).last(), (QPair<QString, QString>{s("reset_day"), s("5")}));
    EXPECT_EQ(formatCustomerServiceTraffic(0), s("0.00 GB"));
}

TEST(CustomerServiceValue, StateKeysEncodeTheirPartsUrlSafeWithPadding)
{
    EXPECT_EQ(crispChatStateKey(s("site"), s("")), s("crisp_chat_state_") + QString::fromLatin1(QByteArray("site|").toBase64(QByteArray::Base64UrlEncoding)));
    // An empty last part becomes "anonymous" here, while the Crisp key above keeps it empty.
    EXPECT_EQ(chatwootConversationKey(s("https://c"), s("t"), s("")),
              s("chatwoot_conversation_") + QString::fromLatin1(QByteArray("https://c|t|anonymous").toBase64(QByteArray::Base64UrlEncoding)));
    // An empty e-mail of a signed-in user stays empty; no user at all is "anonymous".
    EXPECT_EQ(buildCustomerServiceCacheKey(s("https://a"), s("")),
              s("customer_service_cache_") + QString::fromLatin1(QByteArray("salesmartly|https://a|").toBase64(QByteArray::Base64UrlEncoding)));
    EXPECT_EQ(buildCustomerServiceCacheKey(s("https://a"), std::nullopt),
              s("customer_service_cache_") + QString::fromLatin1(QByteArray("salesmartly|https://a|anonymous").toBase64(QByteArray::Base64UrlEncoding)));
    // "?" and ">" need the URL-safe alphabet.
    EXPECT_FALSE(crispChatStateKey(s("?\?>>"), s("")).contains(QLatin1Char('+')));
    EXPECT_FALSE(crispChatStateKey(s("?\?>>"), s("")).contains(QLatin1Char('/')));
}

TEST(CustomerServiceValue, ChatwootLocaleAndWidgetAddress)
{
    // Both separators are understood, and Hong Kong Chinese also maps to zh_CN. The other tags
    // tried, the empty one included, fall back to English.
    EXPECT_EQ(chatwootLocale(s("zh_CN")), s("zh_CN"));
    EXPECT_EQ(chatwootLocale(s("zh-HK")), s("zh_CN"));
    EXPECT_EQ(chatwootLocale(s("en_US")), s("en"));
    EXPECT_EQ(chatwootLocale(s("de_DE")), s("en"));
    EXPECT_EQ(chatwootLocale(s("")), s("en"));

    // An empty conversation leaves the cw_conversation parameter out altogether.
    const QUrl bare = chatwootWidgetUrl(s("https://chat.example.com"), s("tok"), s("en"), s(""));
    EXPECT_EQ(bare.toString(QUrl::FullyEncoded), s("https://chat.example.com/widget?website_token=tok&locale=en"));

    // Unescaped, "&" and "=" would split the token into further parameters, and many servers read
    // "+" as a space. The check below decodes the token back to its original text.
    const QUrl full = chatwootWidgetUrl(s("http://127.0.0.1:9"), s("a+b&c=d"), s("zh_CN"), s("x y+z"));
    EXPECT_EQ(full.toString(QUrl::FullyEncoded),
              s("http://127.0.0.1:9/widget?website_token=a%2Bb%26c%3Dd&locale=zh_CN&cw_conversation=x%20y%2Bz"));
    EXPECT_EQ(QUrlQuery(full).queryItemValue(s("website_token"), QUrl::FullyDecoded), s("a+b&c=d"));

    EXPECT_EQ(crispChatUrl(s("a+b"), s("https://crisp.example")).toString(QUrl::FullyEncoded),
              s("https://crisp.example/chat/embed/?website_id=a%2Bb"));
}

TEST(CustomerServiceValue, OnlyJsonObjectsCountAsSavedState)
{
    // The saved text comes back unchanged, with its inner space, so it is not written anew from
    // the parsed object.
    EXPECT_EQ(chatStateObject(s(R"({"a": "1"})")), s(R"({"a": "1"})"));
    // Valid JSON is not enough: an array is refused just like broken text.
    EXPECT_FALSE(chatStateObject(s("[1]")).has_value());
    EXPECT_FALSE(chatStateObject(s("{broken")).has_value());
    EXPECT_FALSE(chatStateObject(s("")).has_value());
    EXPECT_FALSE(chatStateObject(std::nullopt).has_value());
}

} // namespace
