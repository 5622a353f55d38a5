// The account requests of the PPanel dialect: the user, the user-subscribe rows and the statistics.

#include "api/panel_reply.h"
#include "api/ppanel_http.h"
#include "api/ppanel_subscription.h"
#include "l10n/app_localizations.h"
#include "models/ppanel_adapters.h"
#include "models/subscribe_info.h"
#include "models/user_info.h"

#include <stdexcept>
#include <utility>

namespace {

using panelreply::fail;

using Json = nlohmann::ordered_json;

void failOnAccountMessageWithoutData(const Json &body)
{
    if (const std::optional<QString> message = PpanelSubscription::_messageWithoutData(body))
        fail(*message);
}

bool isEmptyBody(const Json &body)
{
    return body.is_null() || (body.is_string() && body.get<std::string>().empty()) ||
           (body.is_object() && body.empty());
}

// An answer at all: an object with a success envelope whose "data" is of the expected kind. A page of
// a proxy in front of the panel, cut-off JSON or a bare list read as an empty record would say "no
// subscription" and remove the managed profile, so they are failures instead.
bool isAnswer(const Json &body, bool dataMayBeList)
{
    if (!body.is_object() || !PpanelAdapters::isOkEnvelope(body))
        return false;
    const Json &data = panelreply::member(body, "data");
    return data.is_object() || (dataMayBeList && data.is_array());
}

} // namespace

QCoro::Task<UserInfoResponse> PpanelHttp::fetchUserInfo()
{
    auto sending =
        _send("GET", QStringLiteral("public/user/info"), Json::object(), Json::object(), _jsonOpts());
    const PanelResponse reply = co_await std::move(sending);
    if (reply.body.is_object()) {
        failOnAccountMessageWithoutData(reply.body);
        if (reply.statusCode == 200 && isAnswer(reply.body, false))
            co_return PpanelSubscription::userToUserInfoResponse(reply.body);
    }
    fail(appLocalizations().getUserInfoFailedServerError());
}

QCoro::Task<Json> PpanelHttp::_fetchUserRawMap()
{
    auto sending =
        _send("GET", QStringLiteral("public/user/info"), Json::object(), Json::object(), _jsonOpts());
    const PanelResponse reply = co_await std::move(sending);
    if (reply.statusCode == 200) {
        if (std::optional<Json> data = PpanelAdapters::mapFromEnvelope(reply.body))
            co_return Json(*data);
    }
    fail(appLocalizations().getUserInfoFailedServerError());
}

QCoro::Task<SubscribeResponse> PpanelHttp::fetchSubscribeInfo(std::optional<Json> siteData)
{
    const quint64 signIn = m_api.signInNumber();
    if (!siteData) {
        try {
            auto loading = loadSiteConfigForWithdraw();
            siteData.emplace(co_await std::move(loading));
        } catch (...) {
            // Without the site data the URL comes from the row alone.
        }
        m_api.requireSignIn(signIn, "the subscription");
    }

    auto sending =
        _send("GET", QStringLiteral("public/user/subscribe"), Json::object(), Json::object(), _jsonOpts());
    const PanelResponse reply = co_await std::move(sending);
    if (reply.body.is_object())
        failOnAccountMessageWithoutData(reply.body);
    if (reply.statusCode != 200 || isEmptyBody(reply.body) || !isAnswer(reply.body, true))
        fail(appLocalizations().getSubscribeInfoFailedServerError());

    const QString apiBase =
        PpanelAdapters::normalizePpanelApiBase(ApiService::apiBaseUrl().value_or(QString()));
    SubscribeResponse result =
        PpanelSubscription::userSubscribeListToSubscribeResponse(reply.body, apiBase, siteData);
    const bool urlBlank = !result.data.subscribeUrl || result.data.subscribeUrl->trimmed().isEmpty();
    if (urlBlank && (!siteData || siteData->empty())) {
        // The row had no URL and there was nothing to build one from: the site configuration may have
        // been unreachable a moment ago.
        std::optional<Json> fresh;
        try {
            auto loading = loadSiteConfigForWithdraw();
            fresh.emplace(co_await std::move(loading));
        } catch (...) {
        }
        m_api.requireSignIn(signIn, "the subscription");
        if (fresh)
            co_return PpanelSubscription::userSubscribeListToSubscribeResponse(reply.body, apiBase, fresh);
    }
    co_return SubscribeResponse(result);
}

QCoro::Task<std::optional<std::vector<qint64>>> PpanelHttp::fetchUserStat()
{
    auto sending =
        _send("GET", QStringLiteral("public/user/getStat"), Json::object(), Json::object(), _jsonOpts());
    const PanelResponse reply = co_await std::move(sending);
    if (isEmptyBody(reply.body) || !reply.body.is_object())
        co_return std::nullopt;
    const auto data = reply.body.find("data");
    if (data == reply.body.end() || !data->is_array() || data->size() <= 2)
        co_return std::nullopt;
    co_return ApiService::_coerceIntList(*data);
}
