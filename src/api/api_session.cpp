// The session half of ApiService: sign-in in both dialects, the token in memory and in the secure
// preferences, and the silent re-sign-in at start.

#include "api/api_service.h"
#include "api/panel_reply.h"
#include "api/panel_session.h"
#include "api/ppanel_http.h"
#include "common/completer.h"
#include "common/future_ext.h"
#include "common/preferences.h"
#include "common/request.h"
#include "common/secure_preferences.h"
#include "l10n/app_localizations.h"
#include "remote_config/config_service.h"

#include <QDateTime>
#include <exception>
#include <optional>
#include <stdexcept>
#include <typeinfo>

namespace {

using panelreply::fail;

using Json = nlohmann::ordered_json;

std::exception_ptr textError(const QString &text)
{
    return std::make_exception_ptr(std::runtime_error(text.toStdString()));
}

// What login throws for a caught failure: its own texts as they are, the common network failures in
// words the user can act on, everything else through the client's error rules.
std::exception_ptr loginFailure(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TransportError &e) {
        switch (e.kind()) {
        case TransportErrorKind::connectionTimeout:
        case TransportErrorKind::sendTimeout:
        case TransportErrorKind::receiveTimeout:
            return textError(appLocalizations().networkConnectionTimeout());
        case TransportErrorKind::connectionError:
            return textError(appLocalizations().cannotConnectToServer());
        default:
            break;
        }
    } catch (const std::runtime_error &e) {
        if (typeid(e) == typeid(std::runtime_error))
            return error;
    } catch (...) {
    }
    return ApiService::_handleError(error, appLocalizations().loginFailed());
}

QString secureKey(const char *key)
{
    return QString::fromLatin1(key);
}

} // namespace

struct ApiService::Session
{
    // The start-up refresh in flight; its callers share this result.
    std::optional<Completer<bool>> startupRefresh;
    // The start-up refresh's own sign-in is running, and has stored its token: from then on the session
    // that awaitStartupSessionReady waits for is there, and the sign-in's own wait must not block on the
    // refresh that runs it.
    bool startupSignInRunning = false;
    bool startupTokenStored = false;
};

std::shared_ptr<ApiService::Session> ApiService::makeSession(ApiService &)
{
    return std::make_shared<Session>();
}

QCoro::Task<nlohmann::ordered_json> ApiService::login(QString email, QString password,
                                                      std::optional<QString> cfToken)
{
    // The trimmed password is what is sent, and what registration and reset store.
    email = email.trimmed();
    password = password.trimmed();
    if (email.isEmpty())
        fail(appLocalizations().pleaseInputEmail());
    if (password.isEmpty())
        fail(appLocalizations().pleaseInputPassword());
    if (password.size() < 6)
        fail(appLocalizations().passwordTooShort());

    std::exception_ptr failure;
    try {
        auto loading = configService().ensureOssConfigLoaded();
        co_await std::move(loading);

        Json data;
        if (_isPpanel()) {
            auto signingIn = ppanelHttp().login(email, password, cfToken);
            data = co_await std::move(signingIn);
        } else {
            Json form{{"email", email.toStdString()}, {"password", password.toStdString()}};
            if (cfToken && !cfToken->isEmpty())
                form["cf_token"] = cfToken->toStdString();
            PanelRequestOptions options{.contentType = QStringLiteral("application/x-www-form-urlencoded"),
                                        .acceptStatus = acceptAnyStatus};
            auto sending = panelRequest("POST", QStringLiteral("/passport/auth/login"), Json::object(),
                                        std::move(form), std::move(options));
            const PanelResponse reply = co_await std::move(sending);
            data = PpanelHttp::_loginDataFromReply(reply);
        }

        const std::optional<QString> token = PpanelHttp::_loginToken(data);
        if (!token)
            fail(appLocalizations().loginFailedRetry());
        auto saving = saveToken(*token, email);
        co_await std::move(saving);
        if (m_session->startupSignInRunning)
            m_session->startupTokenStored = true;

        if (const auto prepare = panelSessionHooks().prepareSubscribeSession) {
            auto preparing = prepare();
            co_await std::move(preparing);
        }
        co_return data;
    } catch (...) {
        failure = std::current_exception();
    }
    std::rethrow_exception(loginFailure(failure));
}

QCoro::Task<> ApiService::saveToken(QString token, std::optional<QString> accountEmail)
{
    m_authToken = token;
    if (accountEmail && accountEmail->trimmed() != m_accountEmail) {
        m_accountEmail = accountEmail->trimmed();
        Q_EMIT accountChanged();
    }
    try {
        auto writing = securePreferences().setString(secureKey(SecureKeys::authToken), token);
        co_await std::move(writing);
    } catch (...) {
    }
}

QCoro::Task<> ApiService::loadSavedToken()
{
    try {
        auto reading = securePreferences().getString(secureKey(SecureKeys::authToken));
        const std::optional<QString> saved = co_await std::move(reading);
        if (saved && !saved->isEmpty()) {
            m_authToken = *saved;
            // The sign-in page saves the e-mail of every sign-in beside its token.
            auto readingEmail = securePreferences().getString(secureKey(SecureKeys::email));
            const QString email = (co_await std::move(readingEmail)).value_or(QString()).trimmed();
            m_accountEmail = email.isEmpty() ? std::nullopt : std::optional<QString>(email);
            Q_EMIT accountChanged();
        }
    } catch (...) {
    }
}

QCoro::Task<> ApiService::clearSavedToken()
{
    try {
        _clearPpanelCaches();
        m_authToken.reset();
        ++m_signIn;
        m_accountEmail.reset();
        // The requests in flight belong to the sign-in that ended: the next one makes its own.
        m_accountData.reset();
        Q_EMIT accountChanged();
        auto removing = securePreferences().remove(secureKey(SecureKeys::authToken));
        co_await std::move(removing);
    } catch (...) {
    }
}

QCoro::Task<bool> ApiService::refreshTokenOnAppStartup()
{
    if (m_session->startupRefresh) {
        const Completer<bool> running = *m_session->startupRefresh;
        co_return co_await running;
    }
    const Completer<bool> done;
    m_session->startupRefresh = done;
    const std::shared_ptr<Session> session = m_session;

    bool refreshed = false;
    try {
        const std::optional<QString> token = _getToken();
        const std::optional<QString> &base = apiBaseUrl();
        if (token && !token->isEmpty() && base && !base->isEmpty()) {
            auto loading = configService().ensureOssConfigLoaded();
            co_await std::move(loading);

            auto readingEmail = securePreferences().getString(secureKey(SecureKeys::email));
            const QString email = (co_await std::move(readingEmail)).value_or(QString()).trimmed();
            auto readingPassword = securePreferences().getString(secureKey(SecureKeys::password));
            const QString password = (co_await std::move(readingPassword)).value_or(QString()).trimmed();

            if (!email.isEmpty() && !password.isEmpty()) {
                session->startupSignInRunning = true;
                session->startupTokenStored = false;
                try {
                    auto signingIn = login(email, password);
                    co_await std::move(signingIn);
                    refreshed = true;
                } catch (...) {
                    // A rejected password, an unreachable panel or a captcha it now demands: the old token
                    // stays, and the panel's own refusals end that session later.
                }
                session->startupSignInRunning = false;
                session->startupTokenStored = false;
                if (refreshed) {
                    auto writing = preferences().setInt(QDateTime::currentMSecsSinceEpoch());
                    co_await std::move(writing);
                }
            }
        }
    } catch (...) {
        refreshed = false;
    }

    // Forgotten before the waiters resume, so that a caller woken here starts a new refresh.
    session->startupRefresh.reset();
    Completer<bool> completing = done;
    completing.complete(refreshed);
    co_return refreshed;
}

QCoro::Task<> ApiService::awaitStartupSessionReady(std::chrono::milliseconds timeout)
{
    if (!m_session->startupRefresh || m_session->startupTokenStored)
        co_return;
    const Completer<bool> running = *m_session->startupRefresh;
    try {
        TimeoutOptions<bool> options{.limit = timeout, .onTimeout = [] { return false; }};
        auto waiting = withTimeout(running.future(), std::move(options));
        co_await std::move(waiting);
    } catch (...) {
    }
}
