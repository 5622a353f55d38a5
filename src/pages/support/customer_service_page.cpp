/*
 * Shows the Crisp chat once a website id is known, with a spinner before that and an error with a
 * retry button if fetching the id fails. initCrisp() sets m_websiteId or m_error and then calls
 * redraw(), which picks the view from those two fields. For the chat, redraw() builds a ChatFrame
 * whose start script carries the hand-over data from handoverJson() and any saved local storage,
 * and whose closing step reads that storage back.
 */
#include "pages/support/customer_service_page.h"

#include "common/secure_preferences.h"
#include "l10n/app_localizations.h"
#include "models/remote_config.h"
#include "pages/support/chat_frame.h"
#include "pages/support/support_kit.h"
#include "providers/customer_service.h"
#include "remote_config/config_service.h"
#include "state.h"

#include <QStackedLayout>
#include <nlohmann/json.hpp>

CustomerServicePage::CustomerServicePage(std::optional<UserInfo> userInfo, std::optional<SubscribeInfo> subscribeInfo,
                                         QWidget *parent)
    : QWidget(parent), m_userInfo(std::move(userInfo)), m_subscribeInfo(std::move(subscribeInfo))
{
    setObjectName(QStringLiteral("crispCustomerServicePage"));
    m_stack = new QStackedLayout(this);
    // Puts the spinner up first. If the configuration is already loaded, initCrisp() replaces it
    // with the chat before the constructor returns; otherwise it stays during the fetch.
    redraw();
    auto starting = initCrisp();
    Q_UNUSED(starting);
}

QCoro::Task<> CustomerServicePage::initCrisp()
{
    // The page can be destroyed while the fetch is awaited, so no member may be touched after it
    // until this pointer has been checked.
    QPointer<CustomerServicePage> self(this);
    const std::optional<RemoteConfig> &current = currentRemoteConfig();
    if (current && !current->crisp.trimmed().isEmpty()) {
        m_websiteId = current->crisp.trimmed();
        m_error.reset();
        redraw();
        co_return;
    }
    std::exception_ptr failure;
    QString websiteId;
    try {
        auto fetching = configService().fetchConfig();
        const RemoteConfig config = co_await std::move(fetching);
        websiteId = config.crisp.trimmed();
        // An empty id is thrown so that it takes the same way to the error view as a failed fetch.
        if (websiteId.isEmpty())
            throw std::runtime_error(appLocalizations().noFoundSubscription().toStdString());
    } catch (...) {
        // The exception is only kept here and turned into text further down, after the check that
        // the page still exists.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        m_error = appLocalizations().loadingFailed() + QStringLiteral(": ") + supportFailureText(failure);
    } else {
        m_websiteId = websiteId;
        m_error.reset();
    }
    redraw();
}

// Without a user the nickname is the localized word for user and the e-mail is empty, which the
// hand-over script then leaves out. For a user, both are the e-mail.
QString CustomerServicePage::handoverJson() const
{
    using Json = nlohmann::ordered_json;
    Json session = Json::array();
    const QString version = globalState().packageInfo() ? globalState().packageInfo()->version : QString();
    // Json::array keeps each entry a two-element array, such as ["k","v"]. A plain brace list of
    // pairs that start with a string becomes an object in this library, which is what data below
    // relies on.
    for (const auto &[key, value] : customerServiceSessionData(version, m_subscribeInfo))
        session.push_back(Json::array({key.toStdString(), value.toStdString()}));
    const QString email = m_userInfo ? m_userInfo->email : QString();
    const QString nickname = m_userInfo ? m_userInfo->email : appLocalizations().user();
    const Json data{{"websiteId", m_websiteId.value_or(QString()).toStdString()},
                    {"nickname", nickname.toStdString()},
                    {"email", email.toStdString()},
                    {"session", std::move(session)}};
    return QString::fromStdString(data.dump());
}

void CustomerServicePage::redraw()
{
    if (m_state) {
        m_stack->removeWidget(m_state);
        // Deletion is deferred because redraw() can run inside the retry button's own click: with
        // the configuration loaded by then, initCrisp() gets here without suspending.
        m_state->deleteLater();
    }
    // An error is tested before a missing id, since after a failed first fetch both hold and the
    // spinner would hide the message.
    if (m_error) {
        auto *retry = new SupportButton(SupportButton::Kind::filled, appLocalizations().retry(), Icons::refresh);
        retry->setObjectName(QStringLiteral("crispRetry"));
        connect(retry, &QAbstractButton::clicked, this, [this] {
            auto starting = initCrisp();
            Q_UNUSED(starting);
        });
        m_state = supportMessageState(*m_error, true, retry);
    } else if (!m_websiteId) {
        m_state = supportSpinnerState();
    } else {
        if (m_chat)
            return;
        const QString websiteId = *m_websiteId;
        const QString key = crispChatStateKey(websiteId, m_userInfo ? m_userInfo->email : QString());
        // Built once, when the chat is created, and captured by value, so the preparation needs no
        // access to the page object.
        const QString handover = handoverJson();
        ChatFrame::Config config;
        config.prepare = [websiteId, key, handover]() -> QCoro::Task<ChatViewSetup> {
            std::optional<QString> saved;
            try {
                auto reading = securePreferences().getString(key);
                saved = chatStateObject(co_await std::move(reading));
            } catch (...) {
                // A broken saved state is ignored: the chat starts afresh.
            }
            // All parts run at document start, in this order: request patch, hand-over, then the
            // saved entries, so the page's own scripts find them in place.
            QString script = chatscript::formDataPatch(QStringLiteral("_crispXhrPatched")) + QLatin1Char('\n') +
                             chatscript::crispHandover(handover);
            if (saved)
                script += QLatin1Char('\n') + chatscript::restoreLocalStorage(*saved);
            co_return ChatViewSetup{.url = crispChatUrl(websiteId), .documentScript = script, .crispScheme = true};
        };
        config.stateKey = key;
        config.readState = chatscript::readLocalStorage();
        // The same filter is applied when saving and when reading, so text it rejects is neither
        // stored nor restored.
        config.storedForm = [](const QString &json) { return chatStateObject(json); };
        m_chat = new ChatFrame(std::move(config));
        m_state = m_chat;
    }
    // The chat frame was made without a parent; adding it to the layout makes it a child of this
    // page, which then owns it.
    m_stack->addWidget(m_state);
    m_stack->setCurrentWidget(m_state);
}
