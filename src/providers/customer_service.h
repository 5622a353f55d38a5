#pragma once

#include "models/subscribe_info.h"
#include "models/user_info.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <optional>

// What the remote configuration's `crisp` value asks for, and the data the chat pages hand over.

struct CustomerServiceTarget
{
    enum class Kind {
        // No value (or only blanks): the help text is shown instead.
        none,
        crisp,
        chatwoot,
        salesmartly,
        // A provider prefix whose remainder cannot be used: the provider's format error is shown.
        chatwootFormatError,
        salesmartlyFormatError,
    };
    Kind kind = Kind::none;
    // Crisp: the website id, trimmed.
    QString websiteId{};
    // Chatwoot: the server's address (scheme and host, maybe a port) and the website token.
    QString server{};
    QString token{};
    // SaleSmartly: the chat page's address.
    QString address{};

    bool operator==(const CustomerServiceTarget &) const = default;
};

// Reads the value: "chatwoot://" and "salesmartly://" in any letter case pick those providers (the rest
// taken as written), anything else that is not blank is a Crisp website id. A Chatwoot value keeps a
// written "http://" or "https://" and splits server and token at the first "/" after the host (a bare
// host gets "https://"); a server or chat address that is not an absolute http(s) address with a host
// counts as a format error.
CustomerServiceTarget parseCustomerServiceValue(const std::optional<QString> &value);

// A saved chat state: the text when it is a JSON object, else nothing (a broken state is ignored).
std::optional<QString> chatStateObject(const std::optional<QString> &text);

// "1.00 GB" for 2^30 bytes: two decimals, binary gigabytes.
QString formatCustomerServiceTraffic(qint64 bytes);
// The local date "yyyy-MM-dd", or "Infinite" without an expiry.
QString formatCustomerServiceExpiredAt(std::optional<qint64> expiredAt);

// The session data shown to the operator, in order: platform and version always, the plan and traffic
// figures only with a subscription.
QList<QPair<QString, QString>> customerServiceSessionData(const QString &appVersion,
                                                          const std::optional<SubscribeInfo> &subscription);

// The secure-preference keys of the saved chat states (URL-safe Base64 with padding of the UTF-8 parts
// joined by "|").
QString crispChatStateKey(const QString &websiteId, const QString &email);
// Identity: the e-mail when it is not empty, else "anonymous".
QString chatwootConversationKey(const QString &server, const QString &token, const QString &identity);
// An absent identity counts as "anonymous".
QString buildCustomerServiceCacheKey(const QString &address, const std::optional<QString> &identity);

// The Chatwoot chat language for a message locale ("zh_Hans"-like names map through their language
// part; anything unknown is "en").
QString chatwootLocale(const QString &localeName);
// server + "/widget" with website_token, locale and (when not empty) cw_conversation, every value
// percent-encoded in full.
QUrl chatwootWidgetUrl(const QString &server, const QString &token, const QString &locale,
                       const QString &conversation);

// The Crisp chat-embed page for the website id: <origin>/chat/embed/?website_id=<id>. The origin is a
// build setting (MORVANE_CRISP_CHAT_ORIGIN); the environment variable of the same name replaces it.
QString crispChatOrigin();
QUrl crispChatUrl(const QString &websiteId, const QString &origin = crispChatOrigin());

// The mobile browser the chat pages present themselves as.
QString customerServiceUserAgent();
