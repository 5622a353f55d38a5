/*
 * Sets up a ChatFrame for a Chatwoot conversation and lets the frame run it. The constructor works
 * out the storage keys from server, token and identity, then fills a Config whose prepare step
 * reads the saved conversation and puts it into the widget address. When the chat ends, the frame
 * uses the same Config to read the conversation from the page and store it.
 */
#include "pages/support/chatwoot_customer_service_page.h"

#include "common/json_parse.h"
#include "common/secure_preferences.h"
#include "l10n/app_localizations.h"
#include "pages/support/chat_frame.h"
#include "providers/customer_service.h"

#include <QVBoxLayout>
#include <nlohmann/json.hpp>

ChatwootCustomerServicePage::ChatwootCustomerServicePage(QString server, QString token, std::optional<UserInfo> userInfo,
                                                         std::optional<SubscribeInfo>, QWidget *parent)
    : QWidget(parent), m_server(std::move(server)), m_token(std::move(token)), m_userInfo(std::move(userInfo))
{
    setObjectName(QStringLiteral("chatwootCustomerServicePage"));
    const QString email = m_userInfo ? m_userInfo->email : QString();
    const QString key = chatwootConversationKey(m_server, m_token, identity());
    const QString anonymousKey = chatwootConversationKey(m_server, m_token, QString());

    ChatFrame::Config config;
    config.countedRetries = false;
    config.automaticRetries = false;
    // The captures live in this closure and not in the coroutine, so the Config holding it has to
    // stay alive until a running prepare has finished.
    config.prepare = [server = m_server, token = m_token, email, key, anonymousKey]() -> QCoro::Task<ChatViewSetup> {
        std::optional<QString> conversation;
        try {
            auto reading = securePreferences().getString(key);
            conversation = co_await std::move(reading);
            // An empty saved text counts as no conversation. The second lookup needs an e-mail;
            // without one the first key was already the anonymous identity's.
            if ((!conversation || conversation->isEmpty()) && !email.isEmpty()) {
                auto readingAnonymous = securePreferences().getString(anonymousKey);
                conversation = co_await std::move(readingAnonymous);
            }
        } catch (...) {
            // A failed read does not fail the preparation: the address is built with an empty
            // conversation instead.
            conversation.reset();
        }
        co_return ChatViewSetup{
            .url = chatwootWidgetUrl(server, token, chatwootLocale(AppLocalizations::localeName()),
                                     conversation.value_or(QString())),
            .documentScript = chatscript::reactNativeStub(),
        };
    };
    // A conversation found under the anonymous key is therefore saved under the user's own key at
    // the end.
    config.stateKey = key;
    config.readState = chatscript::readChatwootConversation();
    // The page's result arrives JSON-encoded, so "abc" with its quotes is stored as plain abc. A
    // null result, from a page without a conversation, is not a string and nothing is saved.
    config.storedForm = [](const QString &json) -> std::optional<QString> {
        const auto decoded = jsontext::parse(json);
        if (!decoded.is_string() || decoded.get<std::string>().empty())
            return std::nullopt;
        return QString::fromStdString(decoded.get<std::string>());
    };
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_chat = new ChatFrame(std::move(config), this);
    column->addWidget(m_chat);
}

QString ChatwootCustomerServicePage::identity() const
{
    if (m_userInfo && !m_userInfo->email.isEmpty())
        return m_userInfo->email;
    return QStringLiteral("anonymous");
}
