// The shop requests of the PPanel dialect: the plan catalogue, orders, previews, coupons, payment
// methods, checkout, top-up, gift cards and check-in.

#include "api/panel_pages.h"
#include "api/panel_reply.h"
#include "api/ppanel_http.h"
#include "api/ppanel_shop_adapters.h"
#include "l10n/app_localizations.h"
#include "models/order.h"
#include "models/payment_method.h"
#include "models/plan.h"
#include "models/ppanel_adapters.h"
#include "models/ppanel_pricing.h"
#include "models/remote_config.h"
#include "models/user_info.h"

#include <stdexcept>
#include <utility>

namespace {

using panelreply::fail;

using Json = nlohmann::ordered_json;
using AccountJson::textOf;
using AccountJson::valueAt;

// An absent key and an explicit null count as the same thing here, which the reply checks below
// depend on: {"data": null} and {} both mean that the panel sent no data.
bool isNull(const Json &body, std::string_view key)
{
    return valueAt(body, key).is_null();
}

// An object body whose "message" is not null while its "data" is absent or null: the panel's refusal.
std::optional<QString> refusalMessage(const Json &body)
{
    // The envelope's own success code is not looked at. {"message": "closed", "data": null} is a
    // refusal, while the same message beside a "data" object is not, because panels also send a
    // text along with good data.
    if (!body.is_object() || isNull(body, "message") || !isNull(body, "data"))
        return std::nullopt;
    return textOf(valueAt(body, "message"));
}

// No coupon, an empty one and one made of blanks all become the empty string, so callers need a
// single isEmpty() test or can send the result as it is.
QString trimmedCoupon(const std::optional<QString> &coupon)
{
    return coupon.value_or(QString()).trimmed();
}

// The panel checks a coupon in the preview and again as it makes the order: either refusal is the
// coupon's, in the window's language.
void failOnCouponRefusal(const Json &body)
{
    // Does nothing for any other reply, so the caller goes on to its own checks. It has to run
    // before a check that passes the panel's raw text on, or the user would read that text instead
    // of the translated one.
    if (PpanelAdapters::refusesCoupon(body))
        fail(appLocalizations().checkCouponFailed());
}

} // namespace

// ---- Plans ----

QCoro::Task<PlanResponse> PpanelHttp::fetchPlans(CancelTokenPtr cancelToken)
{
    // The catalogue comes from the cache or from the panel, as a bare array of plans already in
    // the legacy form. It is put back under a "data" key so that the plan reader gets an envelope,
    // as it would from a reply.
    auto fetching = _fetchSubscribeCatalog(std::move(cancelToken));
    const Json catalogue = co_await std::move(fetching);
    co_return readPlanResponseDroppingBadRows(Json{{"data", catalogue}});
}

// Answers from subscribeCatalog while the language is unchanged, else asks the panel and replaces
// the cache. The cached array holds converted, visible and sorted plans, not the panel's rows.
// fetchPlanDetailJson and fetchOrders read the same cache without filling it, so what they find
// depends on whether this has run.
QCoro::Task<Json> PpanelHttp::_fetchSubscribeCatalog(CancelTokenPtr cancelToken)
{
    // Resolved once, before the request, and stored with the result. If the language changes while
    // the reply is awaited, the cache is still labelled with the language it was asked in, and the
    // next call fetches again.
    const QString language = PpanelAdapters::resolvePpanelLanguage();
    // An empty catalogue is a valid cached answer too: the optional then holds an empty array. The
    // caller gets a copy, so changing it leaves the cache as it was.
    if (subscribeCatalog && subscribeCatalogLanguage == language)
        co_return Json(*subscribeCatalog);

    PanelRequestOptions options = _jsonOpts();
    options.cancelToken = std::move(cancelToken);
    auto sending = _send("GET", QStringLiteral("public/subscribe/list"),
                         Json{{"language", language.toStdString()}}, Json::object(), options);
    const PanelResponse reply = co_await std::move(sending);
    if (reply.statusCode == 200) {
        if (const std::optional<Json> rows = PpanelAdapters::listFromEnvelope(reply.body)) {
            Json plans = PpanelShopAdapters::subscribeCatalogToLegacyPlans(*rows);
            // Catalogue and language are written together, and only after a reply that read as a
            // list. A failed request leaves the earlier pair in place.
            subscribeCatalog = plans;
            subscribeCatalogLanguage = language;
            co_return plans;
        }
    }
    fail(appLocalizations().gettingPlanInfoFailed());
}

// Looks in the cached catalogue first and asks the panel only when the plan is not there. The
// cache leaves out hidden plans, so opening one of those by id costs a request each time. The
// fetched list is searched and dropped; it does not refresh the cache.
QCoro::Task<Json> PpanelHttp::fetchPlanDetailJson(qint64 planId, CancelTokenPtr cancelToken)
{
    const QString language = PpanelAdapters::resolvePpanelLanguage();
    if (subscribeCatalog && subscribeCatalogLanguage == language && subscribeCatalog->is_array()) {
        for (const Json &plan : *subscribeCatalog) {
            // ni gives an optional, and an empty optional does not equal any number, so a plan
            // whose id does not read is passed over and not taken for plan 0.
            if (PpanelAdapters::ni(valueAt(plan, "id")) == planId)
                co_return Json(plan);
        }
    }

    PanelRequestOptions options = _jsonOpts();
    options.cancelToken = std::move(cancelToken);
    auto sending = _send("GET", QStringLiteral("public/subscribe/list"),
                         Json{{"language", language.toStdString()}}, Json::object(), options);
    const PanelResponse reply = co_await std::move(sending);
    // The three failures have separate texts: a bad HTTP status is shown with its number, a body
    // that is no list is a format error, and a good list without this id means that the plan does
    // not exist.
    if (reply.statusCode != 200)
        fail(appLocalizations().getPlanDetailFailed() + QStringLiteral(": ") +
             QString::number(reply.statusCode));
    const std::optional<Json> rows = PpanelAdapters::listFromEnvelope(reply.body);
    if (!rows)
        fail(appLocalizations().getPlanDetailFailedFormatError());
    // Hidden plans are found here too: a plan can be opened by id even when the shop does not list it.
    if (const std::optional<Json> row = PpanelShopAdapters::findSubscribeRowById(*rows, planId))
        co_return PpanelPricing::subscribeRowToLegacyPlanJson(*row);
    fail(appLocalizations().subscriptionPlanNotExist());
}

// ---- Orders ----

QCoro::Task<OrderResponse> PpanelHttp::fetchOrders()
{
    // Ten orders a page, with the total beside them.
    auto reading = panelpages::readPages(
        [this](panelpages::PageAsk ask) -> QCoro::Task<std::optional<panelpages::Page>> {
            auto sending =
                _send("GET", QStringLiteral("public/order/list"), Json{{"page", ask.page}, {"size", 10}},
                      Json::object(), ask.options(_jsonOpts()));
            PanelResponse reply = co_await std::move(sending);
            // Checked before the HTTP status, so that a refusal sent with an error status still
            // shows the panel's own words.
            if (const std::optional<QString> message = refusalMessage(reply.body))
                fail(*message);
            if (reply.statusCode == 200 && !reply.body.is_null()) {
                const Json &data = valueAt(reply.body, "data");
                // The total has to be read before the body is moved into listFromEnvelope below:
                // "data" is a reference into that body and must not be used afterwards.
                const std::optional<qint64> total = AccountJson::jsonInt(valueAt(data, "total"));
                // The published server answers an account without orders with "list": null (or no "list"):
                // no orders, not a failure, or the hold on new orders could never end for it.
                if (data.is_object() && valueAt(data, "list").is_null() && PpanelAdapters::isOkEnvelope(reply.body))
                    co_return panelpages::Page{Json::array(), total, std::size_t(reply.bodyBytes)};
                if (std::optional<Json> rows = PpanelAdapters::listFromEnvelope(std::move(reply.body)))
                    co_return panelpages::Page{std::move(*rows), total, std::size_t(reply.bodyBytes)};
            }
            fail(appLocalizations().getOrderDataFailedServerError());
        },
        "order_no", PpanelShopAdapters::orderRowMembers(), appLocalizations().getOrderDataFailed());
    const panelpages::Page read = co_await std::move(reading);
    OrderResponse response;
    // Entries that are not objects are skipped, whereas an object that does not read as an order
    // fails the whole call below.
    for (const Json &row : read.rows) {
        if (!row.is_object())
            continue;
        // The converted order has a "unit_time" key in every case, null when the row names no
        // unit, so the test below looks at a real value.
        Json order = PpanelShopAdapters::orderRowToLegacyOrderJson(row);
        // A row that does not name its plan's unit takes it from the plans already fetched; the list is
        // not fetched for it.
        if (order["unit_time"].is_null() && subscribeCatalog && subscribeCatalog->is_array()) {
            for (const Json &plan : *subscribeCatalog) {
                // The converted "plan_id" is 0 when the row named no plan, so such an order finds
                // a unit only if the catalogue has a plan with id 0. With no match the unit stays
                // null.
                if (PpanelAdapters::ni(valueAt(plan, "id")) == PpanelAdapters::ni(order["plan_id"])) {
                    order["unit_time"] = valueAt(plan, "unit_time");
                    break;
                }
            }
        }
        // A row that does not read fails the whole list, as on the legacy panel.
        try {
            response.data.append(fromJson<Order>(order));
        } catch (const JsonReadError &error) {
            fail(panelreply::unreadable(appLocalizations().getOrderDataFailed(), error));
        }
    }
    co_return response;
}

// Succeeds only when the HTTP status is 200 and the envelope is accepted; all else ends in an
// exception, so false is not returned. Requests in these methods that change something go through
// sentOnce, while reads and previews use the plain options.
QCoro::Task<bool> PpanelHttp::cancelOrder(QString orderNo)
{
    auto sending =
        _send("POST", QStringLiteral("public/order/close"), Json::object(),
              Json{{"orderNo", orderNo.toStdString()}}, sentOnce(PanelChange::account, _jsonOpts()));
    const PanelResponse reply = co_await std::move(sending);
    // Read before success is decided but used only after it, since an accepted envelope may carry
    // a text as well. A refused envelope under HTTP 200 fails with its own message; a refusal
    // without one gets the general text.
    const std::optional<QString> message = PpanelAdapters::failureMessage(reply.body);
    // A refused close must not show as done, whatever the HTTP status.
    if (reply.statusCode == 200 && PpanelAdapters::isOkEnvelope(reply.body))
        co_return true;
    if (message && (reply.statusCode != 200 || !PpanelAdapters::isOkEnvelope(reply.body)))
        fail(*message);
    fail(appLocalizations().cancelOrderFailed());
}

// The status is the legacy number, as fetchOrderDetail has already converted it: the panel's 2
// arrives here as 1, its 5 as 3, and a number the conversion does not know as -1.
QCoro::Task<qint64> PpanelHttp::checkOrderStatus(QString orderNo)
{
    auto fetching = fetchOrderDetail(std::move(orderNo));
    const OrderDetail detail = co_await std::move(fetching);
    co_return detail.status;
}

QCoro::Task<OrderDetail> PpanelHttp::fetchOrderDetail(QString orderNo)
{
    auto sending = _send("GET", QStringLiteral("public/order/detail"),
                         Json{{"order_no", orderNo.toStdString()}}, Json::object(), _jsonOpts());
    const PanelResponse reply = co_await std::move(sending);
    // The envelope is judged before the HTTP status, so the panel's reason is kept even when it
    // comes with an error status. A refusal without a message goes on to the tests below.
    if (reply.body.is_object() && !PpanelAdapters::isOkEnvelope(reply.body)) {
        if (const std::optional<QString> message = PpanelAdapters::failureMessage(reply.body))
            fail(*message);
    }
    if (reply.statusCode == 200 && !reply.body.is_null()) {
        if (const std::optional<Json> row = PpanelAdapters::mapFromEnvelope(reply.body))
            co_return panelreply::readRecord<OrderDetail>(PpanelShopAdapters::orderRowToLegacyOrderJson(*row),
                                                          appLocalizations().getOrderDetailFailed());
    }
    fail(appLocalizations().getOrderDetailFailedServerError());
}

// Places an order without choosing a payment method and returns its number. A traffic reset is
// sent to its own path and uses neither the plan id nor the coupon. For the other periods the
// panel is told a quantity, and a period that has none fails before anything is sent.
QCoro::Task<QString> PpanelHttp::createOrder(qint64 planId, QString period, std::optional<QString> couponCode)
{
    if (period == QLatin1String("reset_price")) {
        auto resetting = _resetTrafficOrder(std::nullopt);
        co_return co_await std::move(resetting);
    }

    const std::optional<qint64> quantity = PpanelPricing::periodTypeToQuantity(period);
    if (!quantity)
        fail(appLocalizations().createOrderFailed());
    Json body{{"subscribe_id", planId}, {"quantity", *quantity}};
    // The "coupon" key is left out when there is no code, unlike in _placePeriodOrder, which sends
    // it empty.
    const QString coupon = trimmedCoupon(couponCode);
    if (!coupon.isEmpty())
        body["coupon"] = coupon.toStdString();
    auto sending = _send("POST", QStringLiteral("public/order/purchase"), Json::object(), body,
                         sentOnce(PanelChange::order, _jsonOpts()));
    const PanelResponse reply = co_await std::move(sending);
    co_return _orderNoFromResponse(reply);
}

// Shared by createOrder, which has no payment method yet, and purchasePlanWithPayment, which
// passes one. Without a method the "payment" key is left out of the body and not sent as 0.
QCoro::Task<QString> PpanelHttp::_resetTrafficOrder(std::optional<qint64> paymentMethodId)
{
    // The reset applies to the subscription the user holds; without one there is nothing to reset.
    auto finding = _heldUserSubscribeId();
    const std::optional<qint64> userSubscribeId = co_await std::move(finding);
    if (!userSubscribeId)
        fail(appLocalizations().createOrderFailed());
    Json body{{"user_subscribe_id", *userSubscribeId}};
    if (paymentMethodId)
        body["payment"] = PpanelShopAdapters::orderPaymentFieldValue(*paymentMethodId);
    auto sending = _send("POST", QStringLiteral("public/order/reset"), Json::object(), body,
                         sentOnce(PanelChange::order, _jsonOpts()));
    const PanelResponse reply = co_await std::move(sending);
    co_return _orderNoFromResponse(reply);
}

// Places the order with its payment method named and leaves "checkout" empty: the result holds
// only the order number, which submitPayment takes as its next step. For a traffic reset the
// coupon, the plan id and the quantity are not sent.
QCoro::Task<PurchaseResult> PpanelHttp::purchasePlanWithPayment(std::optional<QString> couponCode,
                                                                qint64 paymentMethodId, QString period,
                                                                qint64 planId, std::optional<qint64> quantity)
{
    // The traffic-reset package has no quantity: the panel prices it from the subscription it resets.
    if (period == QLatin1String("reset_price")) {
        auto resetting = _resetTrafficOrder(paymentMethodId);
        QString orderNo = co_await std::move(resetting);
        co_return PurchaseResult{.checkout = std::nullopt, .orderNo = std::move(orderNo)};
    }
    // Settled before the request, so a period and quantity that do not resolve leave no order
    // behind on the panel.
    const std::optional<qint64> resolved = PpanelPricing::resolvePurchaseQuantity(period, quantity);
    if (!resolved)
        fail(appLocalizations().createOrderFailed());
    auto placing = _placePeriodOrder(QStringLiteral("public/order/purchase"), Json{{"subscribe_id", planId}},
                                     *resolved, paymentMethodId, std::move(couponCode));
    co_return co_await std::move(placing);
}

// Differs from a purchase in what the order names: the subscription the user holds instead of a
// plan. The quantity is resolved first, so an unusable period fails without looking the
// subscription up.
QCoro::Task<PurchaseResult> PpanelHttp::renewSubscriptionWithPayment(std::optional<QString> couponCode,
                                                                     qint64 paymentMethodId, QString period,
                                                                     std::optional<qint64> quantity)
{
    // The reset names no plan: the panel resets the subscription it is given.
    if (period == QLatin1String("reset_price")) {
        // The 0 stands in for a plan id and reaches no request, because purchasePlanWithPayment
        // takes its reset branch before it reads the plan.
        auto resetting = purchasePlanWithPayment(std::move(couponCode), paymentMethodId, std::move(period), 0,
                                                 quantity);
        co_return co_await std::move(resetting);
    }
    const std::optional<qint64> resolved = PpanelPricing::resolvePurchaseQuantity(period, quantity);
    if (!resolved)
        fail(appLocalizations().createOrderFailed());
    // A renewal cannot go on without the held id, as it is the only thing in the body that says
    // what to renew. previewOrder is more lenient and simply leaves the id out.
    auto finding = _heldUserSubscribeId();
    const std::optional<qint64> userSubscribeId = co_await std::move(finding);
    if (!userSubscribeId)
        fail(appLocalizations().createOrderFailed());
    auto placing = _placePeriodOrder(QStringLiteral("public/order/renewal"),
                                     Json{{"user_subscribe_id", *userSubscribeId}}, *resolved, paymentMethodId,
                                     std::move(couponCode));
    co_return co_await std::move(placing);
}

// The common end of purchase and renewal. The caller passes a body with the one key that differs,
// "subscribe_id" or "user_subscribe_id", and the fields both share are added here. The parameters
// are taken by value, so they live in the coroutine and stay valid while the reply is awaited.
QCoro::Task<PurchaseResult> PpanelHttp::_placePeriodOrder(QString path, Json body, qint64 quantity,
                                                          qint64 paymentMethodId, std::optional<QString> couponCode)
{
    body["quantity"] = quantity;
    body["payment"] = PpanelShopAdapters::orderPaymentFieldValue(paymentMethodId);
    // Sent even when there is no coupon, then as an empty string.
    body["coupon"] = trimmedCoupon(couponCode).toStdString();
    auto sending = _send("POST", path, Json::object(), body, sentOnce(PanelChange::order, _jsonOpts()));
    const PanelResponse reply = co_await std::move(sending);
    // _orderNoFromResponse either returns a number that is not empty or throws, so a result that
    // reaches the caller stands for an order that was made.
    co_return PurchaseResult{.checkout = std::nullopt, .orderNo = _orderNoFromResponse(reply)};
}

// Returns PpanelAdapters::currentUserSubscribeId, which is shared state and not a member of this
// class. When it is empty, the subscription info is fetched first and the value read again. It can
// still be empty after that, so each caller has to decide what a missing subscription means.
QCoro::Task<std::optional<qint64>> PpanelHttp::_heldUserSubscribeId()
{
    // The id goes into an order that the panel does not check against its caller: it must be the id of
    // the account the order is sent for.
    const quint64 signIn = m_api.signInNumber();
    if (!PpanelAdapters::currentUserSubscribeId) {
        // The returned info is dropped; the call is made for the id that is read again below.
        auto fetching = fetchSubscribeInfo();
        co_await std::move(fetching);
        // Another account may have signed in during the fetch. Without this check its subscription
        // id could go into an order of the account that started the call.
        m_api.requireSignIn(signIn, "the held subscription");
    }
    co_return PpanelAdapters::currentUserSubscribeId;
}

// Asks the panel for the price of an order without placing it. A reply that reads as a preview is
// returned at once; otherwise the failures are told apart from the most specific to the most
// general: coupon, quota, an accepted reply without an amount, the panel's text, and last the
// general text.
QCoro::Task<PpanelOrderPre> PpanelHttp::previewOrder(std::optional<QString> couponCode, qint64 quantity,
                                                     qint64 planId, qint64 paymentMethodId, bool renewal)
{
    if (!m_api._isPpanel())
        throw std::logic_error("previewPpanelOrder is only for PPanel");
    // The panel looks the payment method up unless it is 0, and then previews without its fee: 0 until
    // the user has chosen one.
    Json body{{"subscribe_id", planId},
              {"quantity", quantity},
              {"payment", PpanelShopAdapters::orderPaymentFieldValue(paymentMethodId)},
              {"coupon", trimmedCoupon(couponCode).toStdString()}};
    // Named, the held subscription spares a renewal the limit of how often one user may buy the plan.
    if (renewal) {
        auto finding = _heldUserSubscribeId();
        // A renewal without a known subscription is still previewed, as an ordinary purchase of
        // the plan.
        if (const std::optional<qint64> held = co_await std::move(finding))
            body["user_subscribe_id"] = *held;
    }
    auto sending = _send("POST", QStringLiteral("public/order/pre"), Json::object(), body, _jsonOpts());
    const PanelResponse reply = co_await std::move(sending);
    if (const std::optional<PpanelOrderPre> preview = PpanelOrderPre::fromEnvelope(reply.body))
        co_return PpanelOrderPre(*preview);
    // Has to stay ahead of the general text below, which would show the same refusal in the
    // panel's words.
    failOnCouponRefusal(reply.body);
    // Thrown as its own type, so a caller can catch the quota case apart from the other failures.
    if (PpanelAdapters::refusesQuota(reply.body))
        throw PpanelQuotaRefusal(PpanelAdapters::failureMessage(reply.body).value_or(QString()).toStdString());
    // An accepted preview that names no amount to pay: its "msg" is the panel's "success", not a reason.
    if (PpanelAdapters::isOkEnvelope(reply.body) && valueAt(reply.body, "data").is_object())
        fail(appLocalizations().createOrderFailedServerError());
    // A "message" that is not null hides "msg". With {"message": "", "msg": "sold out"} the text
    // is empty, and the general failure below is shown.
    if (reply.body.is_object()) {
        const Json &message =
            isNull(reply.body, "message") ? valueAt(reply.body, "msg") : valueAt(reply.body, "message");
        const QString text = textOf(message).value_or(QString());
        if (!text.isEmpty())
            fail(text);
    }
    fail(appLocalizations().createOrderFailedServerError());
}

// Returns the coupon data when three things hold: HTTP status 200, a "data" that is not null and
// an accepted envelope. A message without data is reported first, whatever the status.
QCoro::Task<Json> PpanelHttp::checkCoupon(QString code, qint64 planId)
{
    auto sending = _send("POST", QStringLiteral("public/user/coupon/check"), Json::object(),
                         Json{{"code", code.toStdString()}, {"plan_id", planId}}, _jsonOpts());
    const PanelResponse reply = co_await std::move(sending);
    if (const std::optional<QString> message = refusalMessage(reply.body))
        fail(*message);
    // A refused envelope is no coupon, even with a "data" beside it.
    if (reply.statusCode == 200 && reply.body.is_object() && !isNull(reply.body, "data") &&
        PpanelAdapters::isOkEnvelope(reply.body))
        co_return normalizeStringKeyMap(valueAt(reply.body, "data"));
    fail(appLocalizations().checkCouponFailedServerError());
}

// ---- Payment methods ----

QCoro::Task<QList<PaymentMethod>> PpanelHttp::fetchPaymentMethods()
{
    const quint64 signIn = m_api.signInNumber();
    // Doubles as the mark of success. An empty list from the first path still fills it, so no
    // second request is made for an account without payment methods.
    std::optional<Json> rows;
    try {
        auto loading = _loadPaymentMethodRows(QStringLiteral("public/portal/payment-method"));
        rows.emplace(co_await std::move(loading));
    } catch (...) {
        // Older panels serve the list at the user path only.
    }
    // The second request stands here and not in the handler because C++ does not allow co_await
    // inside a catch block.
    if (!rows) {
        // The first request may have been waiting while the account changed; the check keeps the
        // fallback from loading the list for a different sign-in than the one that asked.
        m_api.requireSignIn(signIn, "the payment methods");
        auto loading = _loadPaymentMethodRows(QStringLiteral("public/user/order/getPaymentMethod"));
        rows.emplace(co_await std::move(loading));
    }

    co_return readPaymentMethodRows(*rows, &PpanelHttp::_normalizePpanelPaymentMethodRow);
}

// Accepts the rows either as "data" itself or as "data.list" and returns a copy, since the reply
// ends with this coroutine. Every other shape throws, which is what makes fetchPaymentMethods move
// on to its second path.
QCoro::Task<Json> PpanelHttp::_loadPaymentMethodRows(QString path)
{
    PanelRequestOptions options = _jsonOpts();
    auto sending = _send("GET", path, Json::object(), Json::object(), options);
    const PanelResponse reply = co_await std::move(sending);
    const Json &body = reply.body;
    // A message beside data is an error only when the HTTP status is not 200; with 200 the data is
    // used and the message ignored.
    if (body.is_object() && !isNull(body, "message") && (isNull(body, "data") || reply.statusCode != 200))
        fail(textOf(valueAt(body, "message")).value_or(QString()));
    if (reply.statusCode == 200 && body.is_object()) {
        const Json &data = valueAt(body, "data");
        if (data.is_array())
            co_return Json(data);
        if (data.is_object() && valueAt(data, "list").is_array())
            co_return Json(valueAt(data, "list"));
    }
    fail(appLocalizations().getPaymentMethodFailedServerError());
}

// Fills the names that the payment method model reads from the names this panel uses. Each test
// reads the untouched row while the changes go into the copy, so one rule cannot influence the
// next, and a value that is already present under the expected name is kept.
Json PpanelHttp::_normalizePpanelPaymentMethodRow(const Json &row)
{
    Json method = row;
    const QString platform = textOf(valueAt(row, "platform")).value_or(QString());
    if (!platform.isEmpty() && textOf(valueAt(row, "payment")).value_or(QString()).isEmpty())
        method["payment"] = platform.toStdString();
    const Json &icon = valueAt(row, "icon");
    // An icon of blanks is removed altogether, so that it counts as no icon and not as an address
    // to load.
    if (icon.is_string() && QString::fromStdString(icon.get<std::string>()).trimmed().isEmpty())
        method.erase("icon");
    // The fee is handed on as text, whether the panel sent a number or a string. The fixed fee
    // below follows the same rule.
    if (isNull(row, "handling_fee_percent") && !isNull(row, "fee_percent"))
        method["handling_fee_percent"] = textOf(valueAt(row, "fee_percent"))->toStdString();
    if (isNull(row, "handling_fee_fixed") && !isNull(row, "fee_amount"))
        method["handling_fee_fixed"] = textOf(valueAt(row, "fee_amount"))->toStdString();
    return method;
}

// ---- Checkout, top-up, gift cards, check-in ----

QCoro::Task<CheckoutResult> PpanelHttp::submitPayment(QString orderNo, QString token,
                                                      std::optional<QString> returnUrl)
{
    Json body{{"orderNo", orderNo.toStdString()}};
    const QString trimmedReturn = returnUrl.value_or(QString()).trimmed();
    if (!trimmedReturn.isEmpty())
        body["returnUrl"] = trimmedReturn.toStdString();
    PanelRequestOptions options = sentOnce(PanelChange::order, _jsonOpts());
    // The token comes from the caller and is added to this one request's headers.
    options.headers.append({"Authorization", token.toUtf8()});
    auto sending =
        _send("POST", QStringLiteral("public/portal/order/checkout"), Json::object(), body, options);
    const PanelResponse reply = co_await std::move(sending);
    // Can throw as well: a refused envelope that names a reason leaves from inside
    // checkoutResultFromEnvelope, before any of the checks below.
    if (const auto pair = PpanelShopAdapters::checkoutResultFromEnvelope(reply.body))
        co_return CheckoutResult{.type = pair->first, .data = pair->second};
    // An accepted checkout without anything to open, such as the card form that the panel's own web
    // page would run. Its "msg" is the panel's "success", which must not become the failure text; only
    // a reply without data may explain itself.
    if (reply.statusCode == 200 && PpanelAdapters::isOkEnvelope(reply.body)) {
        // With "data" null and "msg" "success" the user is told that the method is not supported
        // in the app; with "data" null and "msg" "order expired" that text is shown instead.
        const std::optional<QString> message = PpanelAdapters::failureMessage(reply.body);
        if (isNull(reply.body, "data") && message &&
            message->compare(QLatin1String("success"), Qt::CaseInsensitive) != 0)
            fail(*message);
        throw CheckoutNotCompletableInApp(appLocalizations().paymentMethodNotSupportedInApp().toStdString());
    }
    if (const std::optional<QString> message = PpanelAdapters::failureMessage(reply.body))
        fail(*message);
    fail(appLocalizations().submitPaymentFailedServerError());
}

// The amount is in cents and is sent unchanged, so a top-up of 15.00 goes out as 1500. The reply
// may carry payment data next to the order number, which is why this result, unlike that of a plan
// order, can have "checkout" set.
QCoro::Task<PurchaseResult> PpanelHttp::createBalanceRechargeOrder(qint64 amountCents, qint64 paymentMethodId)
{
    const Json body{{"amount", amountCents},
                    {"payment", PpanelShopAdapters::orderPaymentFieldValue(paymentMethodId)}};
    auto sending = _send("POST", QStringLiteral("public/order/recharge"), Json::object(), body,
                         sentOnce(PanelChange::order, _jsonOpts()));
    const PanelResponse reply = co_await std::move(sending);
    // The order number is read first because it throws when no order was made; payment data is
    // looked for only after that.
    PurchaseResult result{.checkout = std::nullopt, .orderNo = _orderNoFromResponse(reply)};
    std::optional<CheckoutResult> checkout = _checkoutMapFromResponse(reply);
    // A "data" that is just the order number carries no payment data.
    if (checkout && checkout->data != result.orderNo)
        result.checkout = std::move(checkout);
    co_return result;
}

// Only a "data" that is the boolean true counts as redeemed, and then a message beside it is
// ignored. The result is true or an exception.
QCoro::Task<bool> PpanelHttp::redeemGiftCard(QString code)
{
    auto sending = _send("POST", QStringLiteral("public/user/redeemgiftcard"), Json::object(),
                         Json{{"giftcard", code.toStdString()}}, sentOnce(PanelChange::account, _jsonOpts()));
    const PanelResponse reply = co_await std::move(sending);
    if (reply.body.is_object()) {
        const Json &data = valueAt(reply.body, "data");
        if (data.is_boolean() && data.get<bool>())
            co_return true;
        if (!isNull(reply.body, "message"))
            fail(textOf(valueAt(reply.body, "message")).value_or(QString()));
    }
    fail(appLocalizations().redeemGiftCardFailed());
}

// The outcome is in the text field "status" here, not in "data" as for redeemGiftCard. A status
// other than "success" or "fail", or an HTTP error, fails with the message if there is one.
QCoro::Task<bool> PpanelHttp::redeemXboardGiftCard(QString code)
{
    auto sending = _send("POST", QStringLiteral("public/user/gift-card/redeem"), Json::object(),
                         Json{{"code", code.toStdString()}}, sentOnce(PanelChange::account, _jsonOpts()));
    const PanelResponse reply = co_await std::move(sending);
    const Json &body = reply.body;
    if (body.is_object()) {
        const Json &status = valueAt(body, "status");
        const std::optional<QString> message = textOf(valueAt(body, "message"));
        if (reply.statusCode == 200 && status == "success")
            co_return true;
        if (reply.statusCode == 200 && status == "fail")
            fail(message.value_or(appLocalizations().redeemGiftCardFailed()));
        if (message)
            fail(*message);
    }
    fail(appLocalizations().redeemGiftCardFailed());
}

// Sent as a GET, yet it changes the account, so it takes the sentOnce options like the POST
// requests that do.
QCoro::Task<QString> PpanelHttp::checkIn()
{
    auto sending = _send("GET", QStringLiteral("public/user/checkin"), Json::object(), Json::object(),
                         sentOnce(PanelChange::account, _jsonOpts()));
    const PanelResponse reply = co_await std::move(sending);
    const Json &body = reply.body;
    if (!body.is_object())
        fail(appLocalizations().checkinFailed());
    const Json &message = valueAt(body, "message");
    // A text from the panel is returned as the result before "data" is looked at. The app's own
    // success text is used only when the message is empty or missing and "data" is true.
    if (message.is_string() && !message.get<std::string>().empty())
        co_return QString::fromStdString(message.get<std::string>());
    const Json &data = valueAt(body, "data");
    if (data.is_boolean() && data.get<bool>())
        co_return appLocalizations().checkinSuccess();
    // An empty message is passed on as it is; the dialog shows its own text for it.
    if (message.is_string())
        fail(QString());
    fail(appLocalizations().checkinFailed());
}

// ---- Reply rules ----

QString PpanelHttp::_orderNoFromResponse(const PanelResponse &reply)
{
    const Json &body = reply.body;
    if (!body.is_object())
        fail(appLocalizations().createOrderFailedServerError());
    failOnCouponRefusal(body);
    // A "message" that is present wins, even when empty.
    const Json &messageValue = isNull(body, "message") ? valueAt(body, "msg") : valueAt(body, "message");
    const QString replyText = textOf(messageValue).value_or(QString());
    const Json &data = valueAt(body, "data");
    // A text is a failure only when "data" is absent, null or false. {"msg": "success", "data":
    // {"order_no": "A17"}} gives A17, while {"msg": "sold out", "data": null} fails with "sold
    // out".
    if (!replyText.isEmpty() && (data.is_null() || (data.is_boolean() && !data.get<bool>())))
        fail(replyText);
    // A "data" of true, a list, or an object without an order number falls through to the general
    // failure, as does any status other than 200.
    if (reply.statusCode == 200 && !data.is_null()) {
        if (data.is_object()) {
            const QString orderNo = textOf(valueAt(data, "order_no")).value_or(QString());
            if (!orderNo.isEmpty())
                return orderNo;
        } else if (data.is_string() || data.is_number()) {
            const QString orderNo = textOf(data).value_or(QString());
            if (!orderNo.isEmpty() && orderNo != QLatin1String("null"))
                return orderNo;
        }
    }
    fail(appLocalizations().createOrderFailedServerError());
}

// Gives nothing when the reply holds no payment data. A refused envelope that names a reason
// throws instead, so callers read the order number first.
std::optional<CheckoutResult> PpanelHttp::_checkoutMapFromResponse(const PanelResponse &reply)
{
    const auto pair = PpanelShopAdapters::checkoutResultFromEnvelope(reply.body);
    if (!pair)
        return std::nullopt;
    return CheckoutResult{.type = pair->first, .data = pair->second};
}
