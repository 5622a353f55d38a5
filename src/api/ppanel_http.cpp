/*
 * Sends the sign-in, captcha, registration, password-reset and site-configuration requests of the
 * PPanel dialect and turns each reply into a value or a thrown text. Each operation builds a JSON
 * body, passes it through _send and awaits one PanelResponse; since the options accept any status,
 * an HTTP error comes back as an ordinary reply and is judged here. Success rests on the envelope
 * and its "data", and in some operations on status 200 as well. The site configuration is
 * remembered together with the base URL it was fetched under, until the client's signal clears
 * both.
 */
#include "api/panel_reply.h"
#include "api/ppanel_http.h"

#include "common/common_print.h"
#include "l10n/app_localizations.h"
#include "models/ppanel_adapters.h"

#include <stdexcept>

namespace {

using panelreply::fail;
using panelreply::member;

using Json = nlohmann::ordered_json;

// A key holding null counts as absent: {"data": null} gives false, while {"data": {}} and {"data":
// false} give true.
bool ppanelHasNonNull(const Json &body, const char *key)
{
    if (!body.is_object())
        return false;
    const auto it = body.find(key);
    return it != body.end() && !it->is_null();
}

// A success of the send-code, register and reset requests: an OK envelope with a "data".
bool isOkWithData(const Json &body)
{
    return body.is_object() && PpanelAdapters::isOkEnvelope(body) && ppanelHasNonNull(body, "data");
}

// The base URL as the client uses it: trimmed, ending in "/".
QString clientBaseUrl()
{
    QString base = ApiService::apiBaseUrl().value_or(QString()).trimmed();
    // An empty address stays empty instead of turning into "/". Addresses with and without the
    // final slash come out equal, so both match the same cached configuration.
    if (!base.isEmpty() && !base.endsWith(u'/'))
        base += u'/';
    return base;
}

} // namespace

PpanelHttp::PpanelHttp(ApiService &api, QObject *parent) : QObject(parent), m_api(api)
{
    connect(&api, &ApiService::panelCachesCleared, this, &PpanelHttp::clearCaches);
}

PanelRequestOptions PpanelHttp::_jsonOpts() const
{
    return PanelRequestOptions{.contentType = QStringLiteral("application/json"),
                               .acceptStatus = acceptAnyStatus};
}

// The parameters are taken by value so that the coroutine frame owns them while it is suspended;
// references to a caller's temporaries could dangle by then.
QCoro::Task<PanelResponse> PpanelHttp::_send(QByteArray method, QString path, nlohmann::ordered_json query,
                                             nlohmann::ordered_json body, PanelRequestOptions options)
{
    // A refusal of the session (40002 to 40005) fails in the panel client itself, as the legacy refusals do.
    auto sending = m_api.panelRequest(std::move(method), std::move(path), std::move(query), std::move(body),
                                      std::move(options));
    co_return co_await std::move(sending);
}

void PpanelHttp::clearCaches()
{
    // The data and its base URL are dropped as a pair, because loadSiteConfigForWithdraw trusts
    // the data only when the URL beside it matches.
    m_siteConfigData.reset();
    m_siteConfigBaseUrl.reset();
    subscribeCatalog.reset();
    subscribeCatalogLanguage.reset();
    // The chosen subscription row is held by PpanelAdapters rather than by this object, so
    // resetting the members above would leave it behind.
    PpanelAdapters::clearUserSubscribe();
}

// ---- Reply rules ----

std::optional<QString> PpanelHttp::_loginToken(const Json &data)
{
    // The order of the keys is the order of preference. Null moves on to the next key, but an
    // empty string ends the search: {"auth_data": "", "token": "abc"} yields nothing, while
    // {"auth_data": null, "token": "abc"} yields "abc".
    for (const char *key : {"auth_data", "token", "access_token"}) {
        const Json &value = member(data, key);
        if (value.is_null())
            continue;
        // A value that is not a string is taken as its JSON text, so the number 123 becomes "123".
        // The replace handler substitutes invalid UTF-8, where the default one would throw.
        const QString token =
            value.is_string()
                ? QString::fromStdString(value.get<std::string>())
                : QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
        if (token.isEmpty())
            return std::nullopt;
        return token;
    }
    return std::nullopt;
}

Json PpanelHttp::_loginDataFromReply(const PanelResponse &reply)
{
    const Json &body = reply.body;
    if (body.is_null())
        fail(appLocalizations().loginFailedEmptyData());
    if (!body.is_object())
        fail(appLocalizations().loginFailedFormatError() + QStringLiteral("（%1）").arg(reply.statusCode));
    const Json &data = member(body, "data");
    // The token decides, not the HTTP status, which only appears in the format error above.
    // Without a token the server's own message is preferred to the general retry text.
    if (data.is_object() && _loginToken(data))
        return data;
    fail(ApiService::_apiErrorFromBody(body).value_or(appLocalizations().loginFailedRetry()));
}

QString PpanelHttp::_statusFailureText(const Json &body, int status)
{
    // A blank text is passed over like a missing one: {"message": " ", "msg": "Busy"} gives
    // "Busy".
    for (const char *key : {"message", "msg"}) {
        const Json &value = member(body, key);
        if (value.is_string()) {
            const QString text = QString::fromStdString(value.get<std::string>()).trimmed();
            if (!text.isEmpty())
                return text;
        }
    }
    return appLocalizations().serverErrorWithStatus(status);
}

// ---- Before sign-in ----

QCoro::Task<Json> PpanelHttp::login(QString email, QString password, std::optional<QString> cfToken)
{
    Json body{{"email", email.toStdString()}, {"password", password.toStdString()}};
    if (cfToken && !cfToken->isEmpty())
        body["cf_token"] = cfToken->toStdString();
    auto sending = _send("POST", QStringLiteral("auth/login"), Json::object(), std::move(body), _jsonOpts());
    const PanelResponse reply = co_await std::move(sending);
    co_return _loginDataFromReply(reply);
}

QCoro::Task<> PpanelHttp::sendEmailVerify(QString email, bool forPasswordReset)
{
    Json body{{"email", email.toStdString()}, {"type", forPasswordReset ? 2 : 1}};
    auto sending =
        _send("POST", QStringLiteral("common/send_code"), Json::object(), std::move(body), _jsonOpts());
    const PanelResponse reply = co_await std::move(sending);
    // The status is checked before the envelope, so a reply other than 200 fails even if its
    // envelope reports success.
    if (reply.statusCode != 200)
        fail(_statusFailureText(reply.body, reply.statusCode));
    if (isOkWithData(reply.body))
        co_return;
    fail(PpanelAdapters::failureMessage(reply.body).value_or(appLocalizations().sendEmailCodeFailed()));
}

QCoro::Task<CaptchaChallenge> PpanelHttp::captchaGenerate()
{
    auto sending =
        _send("POST", QStringLiteral("auth/captcha/generate"), Json::object(), Json::object(), _jsonOpts());
    const PanelResponse reply = co_await std::move(sending);
    const Json &body = reply.body;
    if (reply.statusCode != 200) {
        // The panel's own explanation wins over the bare status number, which is shown only when
        // the body offers no message.
        if (const std::optional<QString> message = PpanelAdapters::failureMessage(body))
            fail(*message);
        fail(appLocalizations().captchaLoadFailedWithStatus(reply.statusCode));
    }
    if (!body.is_object())
        fail(appLocalizations().captchaLoadFailed());
    if (!PpanelAdapters::isOkEnvelope(body))
        fail(PpanelAdapters::failureMessage(body).value_or(appLocalizations().captchaLoadFailed()));
    const Json &data = member(body, "data");
    if (!data.is_object())
        fail(appLocalizations().captchaLoadFailed());
    PpanelCaptcha::ParsedCaptcha parsed = PpanelCaptcha::parseCaptchaGenerateData(data);
    // An image that was sent but cannot be shown is as useless as none: the user could not answer it.
    if (parsed.challenge.id.isEmpty() || parsed.imageRejected)
        fail(appLocalizations().captchaLoadFailed());
    // The challenge is a member of a local, which co_return does not move implicitly; without the
    // explicit move it would be copied.
    co_return std::move(parsed.challenge);
}

QCoro::Task<Json> PpanelHttp::registerAccount(QString captcha, QString captchaId, QString cfToken,
                                              QString email, QString emailCode, QString inviteCode,
                                              QString password)
{
    Json body{{"email", email.toStdString()}, {"password", password.toStdString()}};
    // Optional values are left out when empty, so the panel sees a missing key and not an empty
    // string.
    if (!inviteCode.isEmpty())
        body["invite"] = inviteCode.toStdString();
    if (!emailCode.isEmpty())
        body["code"] = emailCode.toStdString();
    if (!cfToken.isEmpty())
        body["cf_token"] = cfToken.toStdString();
    // An answer without the challenge it answers means nothing to the panel.
    if (!captchaId.isEmpty()) {
        body["captcha_id"] = captchaId.toStdString();
        // The same answer goes out under two keys. An id without an answer is still sent alone,
        // whereas an answer without an id is dropped.
        if (!captcha.isEmpty()) {
            body["captcha"] = captcha.toStdString();
            body["captcha_code"] = captcha.toStdString();
        }
    }
    auto sending = _send("POST", QStringLiteral("auth/register"), Json::object(), std::move(body),
                         sentOnce(PanelChange::account, _jsonOpts()));
    const PanelResponse reply = co_await std::move(sending);
    // Only the envelope and a non-null "data" count here; the status is not consulted.
    if (isOkWithData(reply.body))
        co_return reply.body;
    if (reply.body.is_object())
        fail(PpanelAdapters::failureMessage(reply.body)
                 .value_or(appLocalizations().registerFailedRetryLater()));
    fail(appLocalizations().registerFailed());
}

QCoro::Task<> PpanelHttp::resetPassword(QString email, QString emailCode, QString password, QString cfToken)
{
    Json body{{"email", email.toStdString()}, {"password", password.toStdString()}};
    if (!emailCode.isEmpty())
        body["code"] = emailCode.toStdString();
    // A site that verifies resets refuses every reset without it.
    if (!cfToken.isEmpty())
        body["cf_token"] = cfToken.toStdString();
    auto sending = _send("POST", QStringLiteral("auth/reset"), Json::object(), std::move(body),
                         sentOnce(PanelChange::account, _jsonOpts()));
    const PanelResponse reply = co_await std::move(sending);
    // The "data" merely proves success and is not handed on. As in registerAccount, the status
    // plays no part.
    if (isOkWithData(reply.body))
        co_return;
    if (reply.body.is_object())
        fail(PpanelAdapters::failureMessage(reply.body)
                 .value_or(appLocalizations().resetPasswordFailedRetryLater()));
    fail(appLocalizations().resetPasswordFailed());
}

// ---- Site configuration ----

QCoro::Task<Json> PpanelHttp::fetchSiteConfigAsCommConfig(CancelTokenPtr cancelToken)
{
    PanelRequestOptions options = _jsonOpts();
    options.cancelToken = std::move(cancelToken);
    auto sending = _send("GET", QStringLiteral("common/site/config"), Json::object(), Json::object(),
                         std::move(options));
    const PanelResponse reply = co_await std::move(sending);
    const Json &body = reply.body;
    const bool ok = body.is_object() && PpanelAdapters::isOkEnvelope(body);
    if (ok && reply.statusCode == 200 && member(body, "data").is_object())
        co_return PpanelAdapters::siteConfigDataToLegacyCommConfig(member(body, "data"));
    // An envelope that reports success but has another status or no "data" object skips this
    // branch, since its message would not describe a failure; it ends in the general text below.
    if (body.is_object() && !ok) {
        if (const std::optional<QString> message = PpanelAdapters::failureMessage(body))
            fail(*message);
    }
    fail(appLocalizations().fetchEmailWhitelistConfigFailed());
}

QCoro::Task<Json> PpanelHttp::loadSiteConfigForWithdraw()
{
    // Read before the request is awaited, so the result is filed under the address in force when
    // the call began. If the address changes meanwhile, the next call finds a mismatch and fetches
    // again.
    const QString base = clientBaseUrl();
    // Copies: QCoro's co_return moves from an lvalue it is handed, which would empty the cache.
    if (m_siteConfigData && m_siteConfigBaseUrl == base)
        co_return Json(*m_siteConfigData);
    auto sending =
        _send("GET", QStringLiteral("common/site/config"), Json::object(), Json::object(), _jsonOpts());
    const PanelResponse reply = co_await std::move(sending);
    const Json &body = reply.body;
    if (reply.statusCode == 200 && body.is_object() && PpanelAdapters::isOkEnvelope(body) &&
        member(body, "data").is_object()) {
        // Stored only after every check has passed, so a failed reply leaves the cache as it was
        // and the next call asks again.
        m_siteConfigData = member(body, "data");
        m_siteConfigBaseUrl = base;
        co_return Json(*m_siteConfigData);
    }
    fail(appLocalizations().getWithdrawConfigFailedServerError());
}

// The instance is built once, on the first call, and has no parent that could delete it, so the
// returned reference stays valid for the rest of the process.
PpanelHttp &ppanelHttp()
{
    // Lives as long as the client it listens to, which is never destroyed.
    static PpanelHttp *instance = new PpanelHttp(apiService());
    return *instance;
}
