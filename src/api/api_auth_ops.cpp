// The pre-sign-in half of ApiService: the public registration settings (comm config), e-mail codes, the
// image captcha, registration and password reset. None of them needs a token.

#include "api/api_service.h"
#include "api/panel_reply.h"
#include "api/ppanel_http.h"
#include "common/common_print.h"
#include "l10n/app_localizations.h"
#include "remote_config/config_service.h"

#include <exception>
#include <stdexcept>

namespace {

using panelreply::fail;
using panelreply::member;

using Json = nlohmann::ordered_json;

// An explicit null counts as absent, while false, 0 and an empty text count as present. The reply
// checks below rest on this: {"data": false} passes as data, {"data": null} does not.
bool hasNonNull(const Json &body, const char *key)
{
    return !member(body, key).is_null();
}

// A server value as the legacy error rules show it: a text trimmed (blank: the fallback), any other value
// after the fallback and ": ".
QString shownText(const Json &value, const QString &fallback)
{
    // A blank message must not surface as an empty error, so "  " yields the fallback and " Code
    // expired " yields "Code expired".
    if (value.is_string()) {
        const QString text = QString::fromStdString(value.get<std::string>()).trimmed();
        return text.isEmpty() ? fallback : text;
    }
    // The replacing error handler keeps dump() from throwing on bytes that are not valid UTF-8.
    // With the fallback "Failed", the value 42 becomes "Failed: 42".
    return fallback + QStringLiteral(": ") +
           QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Form encoding for the legacy POSTs. All statuses are accepted so that a refusal comes back as a
// reply whose message can be shown, not as an exception.
PanelRequestOptions authFormOptions()
{
    return PanelRequestOptions{.contentType = QStringLiteral("application/x-www-form-urlencoded"),
                               .acceptStatus = acceptAnyStatus};
}

// A legacy site's Turnstile answer under both names its servers read, when there is one.
void addLegacyTurnstileToken(Json &form, const QString &token)
{
    // Without a token neither field is added, so the server sees them as missing and not as empty.
    if (token.isEmpty())
        return;
    form["cf_token"] = token.toStdString();
    form["turnstile_token"] = token.toStdString();
}

// Registration and reset keep the password as sign-in sends it (trimmed), so that it can sign in.
QString checkedPassword(const QString &password)
{
    // Both checks look at the trimmed text, so "  abcde " counts as five characters and is
    // refused. Callers must send the returned value and not their own argument, or the server
    // would store a password other than the one measured here.
    const QString trimmed = password.trimmed();
    if (trimmed.isEmpty())
        fail(appLocalizations().pleaseInputPassword());
    if (trimmed.size() < 6)
        fail(appLocalizations().passwordLengthCannotBeLessThan6());
    return trimmed;
}

// Every "@suffix" the whitelist names: entries as text, empty ones dropped, "@" put in front where it is
// missing. Nothing is trimmed. Applying it twice changes nothing more.
Json _processCommConfig(Json config)
{
    // A value of another type goes back unchanged, as does an object whose suffix entry is missing
    // or not an array; callers get no error from here.
    if (!config.is_object())
        return config;
    const auto it = config.find("email_whitelist_suffix");
    if (it == config.end() || !it->is_array())
        return config;
    // The new list is built aside and put in place only after the loop, because the loop still
    // reads the old array. For example ["a.com", "@b.com", "", null, 42] becomes ["@a.com",
    // "@b.com", "@42"].
    Json suffixes = Json::array();
    for (const Json &entry : *it) {
        // Stays empty for a null entry, which the check below then drops together with empty
        // texts.
        QString text;
        if (entry.is_string())
            text = QString::fromStdString(entry.get<std::string>());
        else if (!entry.is_null())
            text = QString::fromStdString(entry.dump(-1, ' ', false, Json::error_handler_t::replace));
        if (text.isEmpty())
            continue;
        if (!text.startsWith(u'@'))
            text.prepend(u'@');
        suffixes.push_back(text.toStdString());
    }
    *it = std::move(suffixes);
    return config;
}

// Makes sure a panel host is known before the comm config is asked for.
QCoro::Task<> _ensureApiReadyForCommConfig()
{
    auto loading = configService().ensureOssConfigLoaded();
    co_await std::move(loading);
    // Looked at after the load, which may have supplied the address. The availability check runs
    // only when there is still none, and its failure ends the whole fetch.
    const std::optional<QString> &base = ApiService::apiBaseUrl();
    if (base && !base->isEmpty())
        co_return;
    auto checking = configService().checkAvailability();
    const bool available = co_await std::move(checking);
    if (!available)
        fail(appLocalizations().cannotConnectApiHost());
}

// The comm-config request itself, run inside the request gate with the gate's token.
QCoro::Task<Json> fetchCommConfigInGate(ApiService &api, bool isPpanel, CancelTokenPtr cancelToken)
{
    if (isPpanel) {
        auto fetching = ppanelHttp().fetchSiteConfigAsCommConfig(cancelToken);
        // Processed before it is cached, so that the cached copy and the returned one hold the
        // same suffixes.
        Json config = _processCommConfig(co_await std::move(fetching));
        // The flag records the dialect the config came from. fetchEmailWhitelistConfig compares it
        // with the current dialect before it reuses the cache.
        configService().cacheCommConfig(config, true);
        // The raw site data serves later PPanel requests; without it they fetch it themselves.
        try {
            // A failure here is swallowed on purpose: the comm config is already cached and must
            // still be returned. The caller does wait for this second request to end.
            auto loadingSite = ppanelHttp().loadSiteConfigForWithdraw();
            Json site = co_await std::move(loadingSite);
            configService().cachePpanelSiteData(std::move(site));
        } catch (...) {
        }
        co_return config;
    }

    PanelRequestOptions options;
    // The gate's token travels with the request, so that cancelling it reaches the transfer and
    // not just the waiting coroutine.
    options.cancelToken = std::move(cancelToken);
    auto sending = api.panelRequest("GET", QStringLiteral("/guest/comm/config"), Json::object(),
                                    Json::object(), std::move(options));
    const PanelResponse reply = co_await std::move(sending);
    const Json &data = member(reply.body, "data");
    // A reply without an object under "data" is a failure and leaves the cache as it was.
    if (!data.is_object())
        fail(appLocalizations().fetchEmailWhitelistConfigFailed());
    Json config = _processCommConfig(data);
    configService().cacheCommConfig(config, false);
    co_return config;
}

} // namespace

QCoro::Task<nlohmann::ordered_json> ApiService::fetchEmailWhitelistConfig()
{
    auto ensuring = _ensureApiReadyForCommConfig();
    co_await std::move(ensuring);

    // Read once and captured by the lambda below, so that the cache check and the request agree on
    // the dialect.
    const bool isPpanel = _isPpanel();
    // A config cached for the other dialect is passed over and fetched anew. Processing a cached
    // one again is harmless, since suffixes that already start with "@" stay as they are.
    ConfigService &config = configService();
    // The host probe may have read it already (it stores it unprocessed).
    if (config.commConfig() && config.commConfigIsPpanel() == isPpanel)
        co_return _processCommConfig(*config.commConfig());

    auto gated = _executeRequest([this, isPpanel](CancelTokenPtr cancelToken) {
        return fetchCommConfigInGate(*this, isPpanel, std::move(cancelToken));
    });
    // Only failures of the gated request are mapped. Those of the readiness step above lie outside
    // the try and reach the caller as they were thrown.
    try {
        co_return co_await std::move(gated);
    } catch (...) {
        std::rethrow_exception(panelreply::mappedRefusal(
            std::current_exception(), appLocalizations().fetchEmailWhitelistConfigFailed()));
    }
}

QCoro::Task<> ApiService::sendEmailVerify(QString email, bool forPasswordReset, QString cfToken)
{
    // Only the PPanel request carries the purpose of the code; the legacy form below is the same
    // for registration and reset.
    if (_isPpanel()) {
        auto sending = ppanelHttp().sendEmailVerify(email, forPasswordReset);
        co_await std::move(sending);
        co_return;
    }

    const QString fallback = appLocalizations().sendEmailCodeFailed();
    // Declared outside the try because the try covers just building and sending. The fail() calls
    // after it throw their texts straight to the caller, without a pass through _handleError.
    PanelResponse reply;
    try {
        // The legacy panel expects the field even though the client never solves a reCAPTCHA.
        Json form{{"email", email.toStdString()}, {"recaptcha_data", ""}};
        addLegacyTurnstileToken(form, cfToken);
        auto sending = panelRequest("POST", QStringLiteral("/passport/comm/sendEmailVerify"), Json::object(),
                                    std::move(form), authFormOptions());
        reply = co_await std::move(sending);
    } catch (...) {
        std::rethrow_exception(_handleError(std::current_exception(), fallback));
    }

    const Json &body = reply.body;
    // The status is judged before the body, so an error reply that happens to carry data is not
    // taken for success.
    if (reply.statusCode != 200)
        fail(PpanelHttp::_statusFailureText(body, reply.statusCode));
    if (!body.is_object())
        fail(fallback);
    // Data wins over a message: a reply with both counts as sent, and the message is used only
    // when data is null or missing.
    if (hasNonNull(body, "data"))
        co_return;
    if (hasNonNull(body, "message"))
        fail(shownText(member(body, "message"), fallback));
    fail(fallback);
}

QCoro::Task<CaptchaChallenge> ApiService::fetchPpanelCaptchaGenerate()
{
    // Only PPanel sites have the image captcha; legacy sites never switch it on.
    auto generating = ppanelHttp().captchaGenerate();
    co_return co_await std::move(generating);
}

QCoro::Task<nlohmann::ordered_json> ApiService::registerAccount(QString captcha, QString captchaId,
                                                                QString cfToken, QString email,
                                                                QString emailCode, QString inviteCode,
                                                                QString password)
{
    const QString fallback = appLocalizations().registerFailed();
    const bool isPpanel = _isPpanel();
    if (isPpanel) {
        // Checked before the request is made. Here a refused password throws straight to the
        // caller, whereas on the legacy path the same check sits inside the try and passes through
        // _handleError.
        password = checkedPassword(password);
        auto registering =
            ppanelHttp().registerAccount(captcha, captchaId, cfToken, email, emailCode, inviteCode, password);
        co_return co_await std::move(registering);
    }

    PanelResponse reply;
    try {
        password = checkedPassword(password);
        // The invite code and the e-mail code are sent even when empty. The captcha fields below
        // are added only when they have a value.
        Json form{{"email", email.toStdString()},
                  {"password", password.toStdString()},
                  {"invite_code", inviteCode.toStdString()},
                  {"email_code", emailCode.toStdString()}};
        if (!captchaId.isEmpty())
            form["captcha_id"] = captchaId.toStdString();
        if (!captcha.isEmpty())
            form["captcha"] = captcha.toStdString();
        addLegacyTurnstileToken(form, cfToken);
        // The form is moved into the request, so it has to be complete, the Turnstile fields
        // included, before this point.
        auto sending = panelRequest("POST", QStringLiteral("/passport/auth/register"), Json::object(),
                                    std::move(form), sentOnce(PanelChange::account, authFormOptions()));
        reply = co_await std::move(sending);
    } catch (...) {
        std::rethrow_exception(_handleError(std::current_exception(), fallback));
    }

    // The body decides the outcome in a fixed order: non-null data is success, else the message
    // becomes the error, else the retry-later text is used.
    const Json &body = reply.body;
    if (!body.is_object())
        fail(fallback);
    // The caller gets the whole body and not just its "data" member.
    if (hasNonNull(body, "data"))
        co_return body;
    if (hasNonNull(body, "message"))
        fail(shownText(member(body, "message"), fallback));
    fail(appLocalizations().registerFailedRetryLater());
}

QCoro::Task<> ApiService::resetPassword(QString email, QString emailCode, QString password, QString cfToken)
{
    const QString fallback = appLocalizations().resetPasswordFailed();
    if (_isPpanel()) {
        // The variable is overwritten with the trimmed password, so the request below cannot send
        // the untrimmed one.
        password = checkedPassword(password);
        auto resetting = ppanelHttp().resetPassword(email, emailCode, password, cfToken);
        co_await std::move(resetting);
        co_return;
    }

    // As in registerAccount, the reply is judged after the try, so its error texts are not mapped
    // a second time.
    PanelResponse reply;
    try {
        password = checkedPassword(password);
        Json form{{"email", email.toStdString()},
                  {"password", password.toStdString()},
                  {"email_code", emailCode.toStdString()}};
        addLegacyTurnstileToken(form, cfToken);
        auto sending = panelRequest("POST", QStringLiteral("/passport/auth/forget"), Json::object(),
                                    std::move(form), sentOnce(PanelChange::account, authFormOptions()));
        reply = co_await std::move(sending);
    } catch (...) {
        std::rethrow_exception(_handleError(std::current_exception(), fallback));
    }

    const Json &body = reply.body;
    if (!body.is_object())
        fail(fallback);
    if (hasNonNull(body, "data"))
        co_return;
    // A message, even a blank one, takes this first branch, where shownText turns a blank into the
    // plain fallback. The retry-later text is for replies with no message at all.
    const QString failure = hasNonNull(body, "message") ? shownText(member(body, "message"), fallback)
                                                        : appLocalizations().resetPasswordFailedRetryLater();
    // Logged before fail(), which throws. The line holds just the two texts, not the e-mail, the
    // code or the password.
    commonPrint().log(fallback + QStringLiteral(": ") + failure, LogLevel::info);
    fail(failure);
}
