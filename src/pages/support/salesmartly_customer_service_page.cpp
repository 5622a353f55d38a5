/*
 * Hosts the chat page at one address in a ChatFrame that fills the widget, and carries the saved
 * chat state across openings. The prepare step reads the state stored under the cache key and adds
 * it to the script that goes with the page. The same key is given to the frame, along with the
 * script that reads local storage.
 */
#include "pages/support/salesmartly_customer_service_page.h"

#include "common/secure_preferences.h"
#include "pages/support/chat_frame.h"
#include "providers/customer_service.h"

#include <QUrl>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

SalesmartlyCustomerServicePage::SalesmartlyCustomerServicePage(QString address, std::optional<UserInfo> userInfo,
                                                               QWidget *parent)
    : QWidget(parent), m_address(std::move(address)), m_userInfo(std::move(userInfo))
{
    setObjectName(QStringLiteral("salesmartlyCustomerServicePage"));
    const QString key = cacheKey();
    ChatFrame::Config config;
    config.automaticRetries = false;
    config.prepare = [address = m_address, key]() -> QCoro::Task<ChatViewSetup> {
        std::optional<QString> saved;
        try {
            auto reading = securePreferences().getString(key);
            saved = chatStateObject(co_await std::move(reading));
        } catch (...) {
            // A failed read counts as no saved state: the page then loads with the form data patch
            // alone.
            saved.reset();
        }
        QString script = chatscript::formDataPatch(QStringLiteral("_salesmartlyXhrPatched"));
        if (saved)
            script += QLatin1Char('\n') + chatscript::restoreLocalStorage(*saved);
        co_return ChatViewSetup{.url = QUrl(address), .documentScript = script};
    };
    config.stateKey = key;
    config.readState = chatscript::readLocalStorage();
    config.storedForm = [](const QString &json) { return chatStateObject(json); };
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_chat = new ChatFrame(std::move(config), this);
    column->addWidget(m_chat);
}

QString SalesmartlyCustomerServicePage::cacheKey() const
{
    // Without a user the key is built from the address and no e-mail.
    return buildCustomerServiceCacheKey(m_address, m_userInfo ? std::optional<QString>(m_userInfo->email) : std::nullopt);
}
