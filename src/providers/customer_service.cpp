/*
 * Works out which support chat a configured value selects and builds what that chat needs:
 * addresses, storage keys, a locale and facts about the subscription. parseCustomerServiceValue()
 * comes first, and its server, token or website id are the kind of input the URL and key builders
 * take. The functions share no changing state; apart from the app's texts, the local time zone and
 * one environment variable, results depend on the arguments alone. Malformed values come back as a
 * format-error kind or as nothing.
 */
#include "providers/customer_service.h"

#include "common/date_time_ext.h"
#include "common/json_parse.h"
#include "l10n/app_localizations.h"

#include <QByteArray>
#include <QHash>
#include <nlohmann/json.hpp>

#ifndef MORVANE_CRISP_CHAT_ORIGIN
// A build may define its own origin. It has to be a string literal, because crispChatOrigin() puts
// it into QStringLiteral.
#define MORVANE_CRISP_CHAT_ORIGIN "https://go.crisp.chat"
#endif

namespace {

using Kind = CustomerServiceTarget::Kind;

// An absolute http or https address with a host.
bool isUsableWebAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")) &&
           !url.host().isEmpty();
}

// Joins the parts with "|" and encodes them as URL-safe Base64, so addresses and mail names cannot
// bring slashes or spaces into a key: "a" and "b" become "a|b" and then "YXxi". Changing the parts
// or their order gives another key, and what was kept under the old one is no longer found.
QString keyPart(const QStringList &parts)
{
    return QString::fromLatin1(parts.join(QLatin1Char('|')).toUtf8().toBase64(QByteArray::Base64UrlEncoding));
}

QString encoded(const QString &value)
{
    // Everything but the unreserved characters, so "+", "&" and "=" never read as separators.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

// The prefix decides the kind, whatever its case; a value without a known prefix is taken as a
// Crisp website id. An absent, empty or blank value gives the default target.
CustomerServiceTarget parseCustomerServiceValue(const std::optional<QString> &value)
{
    if (!value || value->isEmpty())
        return {};
    const QString lower = value->toLower();
    if (lower.startsWith(QLatin1String("chatwoot://"))) {
        // Cut from the original text, not the lower-cased copy, because the token may depend on
        // case. 11 is the length of the prefix.
        QString rest = value->mid(11);
        QString scheme = QStringLiteral("https://");
        // A scheme written after the prefix is kept, otherwise https is used. It is taken off
        // before the search for the slash, which would otherwise stop inside "://".
        for (const QLatin1String written : {QLatin1String("https://"), QLatin1String("http://")}) {
            if (rest.startsWith(written, Qt::CaseInsensitive)) {
                scheme = rest.left(written.size());
                rest = rest.mid(written.size());
                break;
            }
        }
        // The first slash ends the server and everything behind it is the token: "host/abc" gives
        // the server "host" with its scheme in front and the token "abc". Without a slash there is
        // no token, hence the format error.
        const qsizetype slash = rest.indexOf(QLatin1Char('/'));
        if (slash < 0)
            return {.kind = Kind::chatwootFormatError};
        const QString server = scheme + rest.left(slash);
        if (!isUsableWebAddress(server))
            return {.kind = Kind::chatwootFormatError};
        return {.kind = Kind::chatwoot, .server = server, .token = rest.mid(slash + 1)};
    }
    if (lower.startsWith(QLatin1String("salesmartly://"))) {
        QString address = value->mid(14);
        if (address.isEmpty())
            return {.kind = Kind::salesmartlyFormatError};
        // Only http and https count as a written scheme. Any other text gets https in front and
        // must then pass as a web address with a host.
        if (!address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
            !address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
            address.prepend(QStringLiteral("https://"));
        if (!isUsableWebAddress(address))
            return {.kind = Kind::salesmartlyFormatError};
        return {.kind = Kind::salesmartly, .address = address};
    }
    const QString websiteId = value->trimmed();
    if (websiteId.isEmpty())
        return {};
    return {.kind = Kind::crisp, .websiteId = websiteId};
}

// Lets a saved chat state through only when its top level is a JSON object; arrays, numbers and
// null are refused. The text is returned as it was, not written anew.
std::optional<QString> chatStateObject(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    if (!jsontext::parse(*text).is_object())
        return std::nullopt;
    return text;
}

QString formatCustomerServiceTraffic(qint64 bytes)
{
    // Divides by 1024 cubed, so 1610612736 bytes read as "1.50 GB".
    return QString::number(double(bytes) / 1073741824.0, 'f', 2) + QStringLiteral(" GB");
}

QString formatCustomerServiceExpiredAt(std::optional<qint64> expiredAt)
{
    if (!expiredAt)
        return appLocalizations().noExpired();
    // Converted to local time before the date is taken, so an expiry late in the UTC day can show
    // the next date further east.
    return dateTimeFromUnixEpoch(*expiredAt).toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

// Returns a list of pairs, which keeps the entries in the order they are added. Without a
// subscription only the platform and the version are given, and reset_day is left out when the
// plan has none.
QList<QPair<QString, QString>> customerServiceSessionData(const QString &appVersion,
                                                          const std::optional<SubscribeInfo> &subscription)
{
    QList<QPair<QString, QString>> data{{QStringLiteral("platform"), QStringLiteral("Linux")},
                                        {QStringLiteral("app_version"), appVersion}};
    if (!subscription)
        return data;
    const SubscribeInfo &info = *subscription;
    data.append({QStringLiteral("plan_name"), info.plan.shownName()});
    data.append({QStringLiteral("plan_id"), QString::number(info.plan.id)});
    data.append({QStringLiteral("expired_at"), formatCustomerServiceExpiredAt(info.expiredAt)});
    data.append({QStringLiteral("transfer_enable"), formatCustomerServiceTraffic(info.transferEnable)});
    data.append({QStringLiteral("used_traffic"), formatCustomerServiceTraffic(info.u + info.d)});
    data.append({QStringLiteral("remaining_traffic"), formatCustomerServiceTraffic(info.remainingTraffic())});
    data.append({QStringLiteral("usage_percentage"), QString::number(info.usagePercentage(), 'f', 2) + QStringLiteral("%")});
    if (info.resetDay)
        data.append({QStringLiteral("reset_day"), QString::number(*info.resetDay)});
    return data;
}

QString crispChatStateKey(const QString &websiteId, const QString &email)
{
    return QStringLiteral("crisp_chat_state_") + keyPart({websiteId, email});
}

QString chatwootConversationKey(const QString &server, const QString &token, const QString &identity)
{
    // An empty identity becomes "anonymous", so visitors without one share a conversation key per
    // server and token.
    return QStringLiteral("chatwoot_conversation_") +
           keyPart({server, token, identity.isEmpty() ? QStringLiteral("anonymous") : identity});
}

// Only an absent identity becomes "anonymous" here; an empty one is used as it is and gives a
// different key.
QString buildCustomerServiceCacheKey(const QString &address, const std::optional<QString> &identity)
{
    return QStringLiteral("customer_service_cache_") +
           keyPart({QStringLiteral("salesmartly"), address, identity.value_or(QStringLiteral("anonymous"))});
}

// Tries the full name, then the language alone, then English. "zh-TW" becomes "zh_TW" and is found
// directly, "zh-HK" falls back to "zh" and so to "zh_CN", and "pt-BR" ends as "en". The lookup is
// case-sensitive.
QString chatwootLocale(const QString &localeName)
{
    static const QHash<QString, QString> table{
        {QStringLiteral("zh_CN"), QStringLiteral("zh_CN")}, {QStringLiteral("zh_TW"), QStringLiteral("zh_TW")},
        {QStringLiteral("zh"), QStringLiteral("zh_CN")},    {QStringLiteral("en"), QStringLiteral("en")},
        {QStringLiteral("ja"), QStringLiteral("ja")},       {QStringLiteral("ko"), QStringLiteral("ko")},
        {QStringLiteral("ru"), QStringLiteral("ru")},       {QStringLiteral("vi"), QStringLiteral("vi")},
    };
    QString name = localeName.isEmpty() ? QStringLiteral("en") : localeName;
    name.replace(QLatin1Char('-'), QLatin1Char('_'));
    if (const auto it = table.constFind(name); it != table.cend())
        return *it;
    if (const auto it = table.constFind(name.section(QLatin1Char('_'), 0, 0)); it != table.cend())
        return *it;
    return QStringLiteral("en");
}

QUrl chatwootWidgetUrl(const QString &server, const QString &token, const QString &locale, const QString &conversation)
{
    QUrl url(server + QStringLiteral("/widget"));
    // Each value is encoded before it is joined, so a token "a&b" goes in as "a%26b" and cannot
    // start a new parameter. The conversation is added only when there is one to resume.
    QString query = QStringLiteral("website_token=") + encoded(token) + QStringLiteral("&locale=") + encoded(locale);
    if (!conversation.isEmpty())
        query += QStringLiteral("&cw_conversation=") + encoded(conversation);
    url.setQuery(query, QUrl::StrictMode);
    return url;
}

QString crispChatOrigin()
{
    // The environment variable wins over the built-in origin at run time; one holding only spaces
    // counts as unset.
    const QString configured = qEnvironmentVariable("MORVANE_CRISP_CHAT_ORIGIN").trimmed();
    return configured.isEmpty() ? QStringLiteral(MORVANE_CRISP_CHAT_ORIGIN) : configured;
}

// The origin must not end in a slash, because the path added here starts with one.
QUrl crispChatUrl(const QString &websiteId, const QString &origin)
{
    QUrl url(origin + QStringLiteral("/chat/embed/"));
    url.setQuery(QStringLiteral("website_id=") + encoded(websiteId), QUrl::StrictMode);
    return url;
}

// A fixed mobile Safari identity, whatever machine the program runs on; the platform entry of the
// session data is separate from it.
QString customerServiceUserAgent()
{
    return QStringLiteral("Mozilla/5.0 (iPhone; CPU iPhone OS 14_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like "
                          "Gecko) Version/14.0 Mobile/15E148 Safari/604.1");
}
