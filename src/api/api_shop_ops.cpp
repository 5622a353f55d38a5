// The shop half of ApiService: plans, orders, coupons, payment methods, checkout, top-up, gift cards and
// the daily check-in, in both dialects. The legacy requests are sent here; PPanel requests go through
// PpanelHttp.

#include "api/api_service.h"
#include "api/panel_reply.h"
#include "api/ppanel_http.h"
#include "api/ppanel_shop_adapters.h"
#include "common/json_parse.h"
#include "common/task.h"
#include "l10n/app_localizations.h"
#include "models/order.h"
#include "models/payment_method.h"
#include "models/plan.h"
#include "models/ppanel_adapters.h"
#include "models/remote_config.h"
#include "models/user_info.h"

#include <deque>
#include <stdexcept>
#include <exception>
#include <stdexcept>
#include <utility>

namespace {

using panelreply::fail;

using Json = nlohmann::ordered_json;
using AccountJson::textOf;
using AccountJson::valueAt;

// An absent key and an explicit null count as the same here. False, 0 and an empty string count as
// present, which the callers below rely on when "data" is a plain value.
bool isNullAt(const Json &body, std::string_view key)
{
    return valueAt(body, key).is_null();
}

// The legacy refusal of the order calls: a "message" that is not null while "data" is absent or null.
void failOnShopMessageWithoutData(const Json &body)
{
    // A message beside non-null data passes, since a panel may add a note to a success. A message
    // that cannot be read as text still refuses, with an empty text.
    if (!isNullAt(body, "message") && isNullAt(body, "data"))
        fail(textOf(valueAt(body, "message")).value_or(QString()));
}

// As above, and a "message" beside any status other than 200 is a refusal too.
void failOnMessageWithoutDataOrStatus(const PanelResponse &reply)
{
    // For example, status 200 with "message":"ok" and "data":"T1" passes, while the same body with
    // status 422 is refused with "ok". Without a message nothing is thrown here, so callers must
    // still check for success themselves.
    if (!isNullAt(reply.body, "message") && (isNullAt(reply.body, "data") || reply.statusCode != 200))
        fail(textOf(valueAt(reply.body, "message")).value_or(QString()));
}

// "data": false is a success here, because only null is excluded. cancelOrder depends on this to
// return the panel's false instead of failing.
bool isSuccessWithData(const PanelResponse &reply)
{
    return reply.statusCode == 200 && !isNullAt(reply.body, "data");
}

// Every status is accepted so that a refusal sent with a 4xx or 5xx status comes back as a reply
// whose "message" can be read, not as a transport failure. Methods using these options therefore
// have to look at statusCode themselves.
PanelRequestOptions formOptions()
{
    return PanelRequestOptions{.contentType = QStringLiteral("application/x-www-form-urlencoded"),
                               .acceptStatus = acceptAnyStatus};
}

// An order request: placing or paying an order is never repeated once it may have been sent.
PanelRequestOptions orderFormOptions()
{
    return sentOnce(PanelChange::order, formOptions());
}

// The same acceptance of every status as formOptions(), but the content type is left at its
// default.
PanelRequestOptions anyStatusOptions()
{
    return PanelRequestOptions{.acceptStatus = acceptAnyStatus};
}

// The failure mapping of order creation: a transport failure whose reply names a message gives that
// message, any other transport failure the network text; everything else goes through _handleError.
std::exception_ptr createOrderError(std::exception_ptr error)
{
    // The exception is rethrown only to sort it by type. Each branch returns a new exception_ptr
    // and leaves the throwing to the caller.
    try {
        std::rethrow_exception(error);
    } catch (const TransportError &e) {
        // The response is missing when the transport failed before any reply arrived. In that
        // case, and when the reply names no message, control falls through to the network text
        // below.
        if (const std::optional<HttpResponse> &response = e.response()) {
            const Json body = jsontext::parse(response->body);
            const QString message = textOf(valueAt(body, "message")).value_or(QString());
            if (!message.isEmpty())
                return std::make_exception_ptr(std::runtime_error(message.toStdString()));
        }
        return std::make_exception_ptr(
            std::runtime_error(appLocalizations().createOrderFailedNetwork().toStdString()));
    } catch (...) {
        // Refusals raised by fail() arrive here, among them the panel's own message from
        // legacyOrderNumber and the login check in createOrder.
        return ApiService::_handleError(std::current_exception(), appLocalizations().createOrderFailed());
    }
}

// The trade number of a legacy order reply ("data" as text).
QString legacyOrderNumber(const PanelResponse &reply)
{
    if (!reply.body.is_object())
        fail(appLocalizations().createOrderFailedServerError());
    // This comes before the success test so that the panel's own wording is shown when it gives
    // one. The general server error below is left for replies that have neither a message nor
    // usable data.
    failOnMessageWithoutDataOrStatus(reply);
    if (isSuccessWithData(reply))
        return textOf(valueAt(reply.body, "data")).value_or(QString());
    fail(appLocalizations().createOrderFailedServerError());
}

// The published legacy servers sell plan periods only: a deposit order is refused as an unknown period
// (422, "Wrong plan period" or its translation), after the user has chosen the amount and the method.
bool refusesDepositPeriod(const PanelResponse &reply)
{
    // A 200 reply is never taken for this refusal, even if its message happens to speak of a
    // period.
    if (reply.statusCode == 200)
        return false;
    const QString message = textOf(valueAt(reply.body, "message")).value_or(QString());
    // Status 422 is enough by itself, whatever the message says. With any other status but 200 the
    // message has to mention the period, in any letter case: status 500 with "Wrong Plan Period"
    // matches, status 500 with "Server error" does not.
    return reply.statusCode == 422 || message.contains(QLatin1String("period"), Qt::CaseInsensitive) ||
           message.contains(QStringLiteral("周期"));
}

// Compared as a whole with the panel's message, so it must stay exactly as the panel words it. Any
// other wording of the same refusal ends in the general plan detail failure.
constexpr const char *planNotExistMessage = "订阅计划不存在";

bool namesMissingPlan(const Json &body)
{
    return textOf(valueAt(body, "message")) == QString::fromUtf8(planNotExistMessage);
}

} // namespace

// ---- Plans ----

QCoro::Task<PlanResponse> ApiService::fetchPlans()
{
    // The lambda is itself a coroutine, so its captures live in the closure object and not in the
    // coroutine frame. The closure therefore has to stay alive until the request has finished.
    auto gated = _executeRequest([this](CancelTokenPtr cancelToken) -> QCoro::Task<Json> {
        if (!_getToken())
            fail(appLocalizations().notLoggedInCannotGetData());
        if (_isPpanel()) {
            auto fetching = ppanelHttp()._fetchSubscribeCatalog(cancelToken);
            const Json catalogue = co_await std::move(fetching);
            // The bare catalogue is wrapped under "data" to give it the shape of a legacy reply,
            // so the array check and the plan reader below serve both dialects.
            co_return Json{{"data", catalogue}};
        }
        // Replies with a 4xx status are let through as well, so that the check after the request
        // can take the panel's own error from their body.
        PanelRequestOptions options{.acceptStatus = acceptStatusBelow500, .cancelToken = cancelToken};
        auto sending =
            panelRequest("GET", QStringLiteral("/user/plan/fetch"), Json::object(), Json::object(), options);
        const PanelResponse reply = co_await std::move(sending);
        if (!reply.body.is_object())
            fail(appLocalizations().gettingPlanInfoFailed());
        co_return Json(reply.body);
    });
    // The body is held outside the try so that only failures of the request itself go through
    // mappedRefusal. The refusal and the reading below throw directly to the caller.
    std::optional<Json> body;
    try {
        body.emplace(co_await std::move(gated));
    } catch (...) {
        std::rethrow_exception(
            panelreply::mappedRefusal(std::current_exception(), appLocalizations().gettingPlanInfoFailed()));
    }
    // An absent "data", null or an object all count as a failure here. An empty array passes and
    // is read like any other list.
    if (!valueAt(*body, "data").is_array())
        fail(_apiErrorFromBody(*body).value_or(appLocalizations().gettingPlanInfoFailed()));
    co_return readPlanResponseDroppingBadRows(*body);
}

// Both dialects end in one JSON object that is read into PlanDetail after the request. The legacy
// branch sorts its refusals by status and message before that.
QCoro::Task<PlanDetail> ApiService::fetchPlanDetail(qint64 planId)
{
    auto gated = _executeRequest([this, planId](CancelTokenPtr cancelToken) -> QCoro::Task<Json> {
        if (!_getToken())
            fail(appLocalizations().notLoggedInCannotGetData());
        if (_isPpanel()) {
            auto fetching = ppanelHttp().fetchPlanDetailJson(planId, cancelToken);
            co_return co_await std::move(fetching);
        }
        PanelRequestOptions options{.acceptStatus = acceptStatusBelow500, .cancelToken = cancelToken};
        // This is the same endpoint as the plan list. The "id" in the query is what asks for a
        // single plan.
        auto sending = panelRequest("GET", QStringLiteral("/user/plan/fetch"), Json{{"id", planId}},
                                    Json::object(), options);
        const PanelResponse reply = co_await std::move(sending);
        const Json &body = reply.body;
        if (reply.statusCode == 200) {
            if (body.is_object() && !isNullAt(body, "data")) {
                const Json &data = valueAt(body, "data");
                // Non-null data that is no object, such as an array, is replaced by an empty
                // object. Whether that is acceptable is then decided where PlanDetail is read from
                // it.
                co_return normalizeStringKeyMap(data.is_object() ? data : Json::object());
            }
            if (body.is_object() && namesMissingPlan(body))
                fail(appLocalizations().subscriptionPlanNotExist());
            fail(appLocalizations().getPlanDetailFailedFormatError());
        }
        // Tested before the status, so a missing plan is reported as such even if the panel sends
        // that message with 401 or 403.
        if (body.is_object() && namesMissingPlan(body))
            fail(appLocalizations().subscriptionPlanNotExist());
        // The legacy panel's answer to a missing or ended session, as the client's error rules read it.
        if (reply.statusCode == 401 || reply.statusCode == 403)
            fail(appLocalizations().loginStatusExpired());
        // The status is added to the text, so a 404 without the missing-plan message ends in ":
        // 404".
        fail(appLocalizations().getPlanDetailFailed() + QStringLiteral(": ") +
             QString::number(reply.statusCode));
    });
    // Unlike in fetchPlans, the reading of the plan is inside the try, so a plan that cannot be
    // read is mapped by mappedRefusal in the same way as a failed request.
    try {
        const Json plan = co_await std::move(gated);
        co_return fromJson<PlanDetail>(plan);
    } catch (...) {
        std::rethrow_exception(
            panelreply::mappedRefusal(std::current_exception(), appLocalizations().getPlanDetailFailed()));
    }
}

// ---- Orders ----

QCoro::Task<OrderResponse> ApiService::fetchOrders()
{
    // The login check and the PPanel branch stand outside the try, so what they throw reaches the
    // caller without passing through _handleError. Most of the legacy calls below are laid out the
    // same way.
    if (!_getToken())
        fail(appLocalizations().notLoggedInCannotGetOrder());
    if (_isPpanel()) {
        auto fetching = ppanelHttp().fetchOrders();
        co_return co_await std::move(fetching);
    }
    // Whatever is thrown inside the try is kept here, the refusals raised by fail() included, and
    // is rethrown through _handleError at the end. The last line is reached only after a failure,
    // because success returns from inside the try.
    std::exception_ptr failure;
    try {
        // The orders are read strictly as the reply is decoded (on a worker for a long history), so the
        // list is never held twice and no second pass walks it.
        struct Reading
        {
            // Collected where nothing moves as it grows, then moved once into a list of the right size.
            std::deque<Order> rows;
            // Filled only by finish. Until then the decoded orders are in rows.
            QList<Order> orders;
            // The first order that could not be read. It is separate from the outer failure of the
            // same name and is looked at only after the reply as a whole has been checked.
            std::exception_ptr failure;
        };
        // Shared ownership, because the reader's callbacks and this coroutine both use it. Each
        // callback captures its own copy of the pointer, so the state lives as long as any of
        // them.
        auto reading = std::make_shared<Reading>();
        auto reader = std::make_shared<PanelListReader>();
        // Clears rows, orders and failure together, so a decoding that starts over cannot add its
        // orders to those of an earlier one.
        reader->start = [reading] { *reading = {}; };
        reader->element = [reading](const Json &element) {
            // Once one order has failed, the rest are skipped. This keeps the first error and
            // leaves rows.size() at the index of the bad element.
            if (reading->failure)
                return;
            try {
                reading->rows.push_back(readValue<Order>(element));
            } catch (const JsonReadError &error) {
                // Every earlier element was added to rows, so its size is the index of the failing
                // one. If the third order is bad, rows holds two and the error is placed under
                // "data" at "[2]".
                reading->failure = std::make_exception_ptr(
                    error.under("[" + std::to_string(reading->rows.size()) + "]").under("data"));
            }
        };
        // An order's members, and what its plan and its list of credited orders hold.
        reader->depth = 2;
        // Moves the orders over in the sequence they were decoded. Reserving first means the list
        // does not have to grow while it is filled.
        reader->finish = [reading] {
            reading->orders.reserve(qsizetype(reading->rows.size()));
            for (Order &row : reading->rows)
                reading->orders.append(std::move(row));
            reading->rows.clear();
        };
        auto sending = panelRequest("GET", QStringLiteral("/user/order/fetch"), Json::object(), Json::object(),
                                    PanelRequestOptions{.dataListReader = reader});
        PanelResponse reply = co_await std::move(sending);
        if (!reply.body.is_object())
            fail(appLocalizations().getOrderDataFailedServerError());
        failOnShopMessageWithoutData(reply.body);
        // The orders come from the reader, but the reply still has to show "data" as an array.
        // Otherwise an object in its place could pass for an empty history.
        if (isSuccessWithData(reply) && valueAt(reply.body, "data").is_array()) {
            // Rethrown only here, so a refusal worded by the panel comes before a reading error. A
            // single unreadable order fails the whole list.
            if (reading->failure)
                std::rethrow_exception(reading->failure);
            co_return OrderResponse{.data = std::move(reading->orders)};
        }
        fail(appLocalizations().getOrderDataFailedServerError());
    } catch (...) {
        failure = std::current_exception();
    }
    std::rethrow_exception(_handleError(failure, appLocalizations().getOrderDataFailed()));
}

// The result is the panel's own answer: false means that it replied properly but did not confirm
// the cancelling, while a refusal or a failed request throws.
QCoro::Task<bool> ApiService::cancelOrder(QString orderNo)
{
    if (!_getToken())
        fail(appLocalizations().notLoggedInCannotCancelOrder());
    if (_isPpanel()) {
        auto cancelling = ppanelHttp().cancelOrder(std::move(orderNo));
        co_return co_await std::move(cancelling);
    }
    std::exception_ptr failure;
    try {
        // Marked as a change to the account, so the request is not repeated once it may have been
        // sent.
        auto sending = panelRequest("POST", QStringLiteral("/user/order/cancel"), Json::object(),
                                    Json{{"trade_no", orderNo.toStdString()}},
                                    sentOnce(PanelChange::account, formOptions()));
        const PanelResponse reply = co_await std::move(sending);
        if (!reply.body.is_object())
            fail(appLocalizations().cancelOrderFailed());
        failOnShopMessageWithoutData(reply.body);
        if (isSuccessWithData(reply)) {
            const Json &data = valueAt(reply.body, "data");
            // The confirmation is accepted in several forms: true, "TRUE" and 1 all give true. The
            // string "1" gives false, because text is compared only with "true", and so does any
            // object, array or fraction.
            if (data.is_boolean())
                co_return data.get<bool>();
            if (data.is_string())
                co_return QString::fromStdString(data.get<std::string>())
                        .compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
            if (data.is_number_integer())
                co_return data != 0;
            co_return false;
        }
        fail(appLocalizations().cancelOrderFailed());
    } catch (...) {
        failure = std::current_exception();
    }
    std::rethrow_exception(_handleError(failure, appLocalizations().cancelOrderFailed()));
}

QCoro::Task<qint64> ApiService::checkOrderStatus(QString orderNo)
{
    if (!_getToken())
        fail(appLocalizations().notLoggedInCannotCheckOrderStatus());
    if (_isPpanel()) {
        auto checking = ppanelHttp().checkOrderStatus(std::move(orderNo));
        co_return co_await std::move(checking);
    }
    std::exception_ptr failure;
    try {
        auto sending = panelRequest("GET", QStringLiteral("/user/order/check"),
                                    Json{{"trade_no", orderNo.toStdString()}});
        const PanelResponse reply = co_await std::move(sending);
        if (!reply.body.is_object())
            fail(appLocalizations().checkOrderStatusFailedServerError());
        failOnShopMessageWithoutData(reply.body);
        if (isSuccessWithData(reply)) {
            const Json &data = valueAt(reply.body, "data");
            // The status may come as a number or as text: 3 and "3" both give 3. Text that is no
            // decimal integer, such as "abc", gives 0 instead of a failure.
            if (data.is_number_integer())
                co_return data.get<qint64>();
            bool ok = false;
            const qint64 status = textOf(data).value_or(QString()).toLongLong(&ok, 10);
            co_return ok ? status : 0;
        }
        fail(appLocalizations().checkOrderStatusFailedServerError());
    } catch (...) {
        failure = std::current_exception();
    }
    std::rethrow_exception(_handleError(failure, appLocalizations().checkOrderStatusFailed()));
}

QCoro::Task<OrderDetail> ApiService::fetchOrderDetail(QString orderNo)
{
    if (!_getToken())
        fail(appLocalizations().notLoggedInCannotGetOrderDetail());
    if (_isPpanel()) {
        auto fetching = ppanelHttp().fetchOrderDetail(std::move(orderNo));
        co_return co_await std::move(fetching);
    }
    std::exception_ptr failure;
    try {
        // Every status is accepted here, so a message sent with an error status is read from the
        // body by failOnMessageWithoutDataOrStatus.
        auto sending =
            panelRequest("GET", QStringLiteral("/user/order/detail"),
                         Json{{"trade_no", orderNo.toStdString()}}, Json::object(), anyStatusOptions());
        const PanelResponse reply = co_await std::move(sending);
        if (!reply.body.is_object())
            fail(appLocalizations().getOrderDetailFailedServerError());
        failOnMessageWithoutDataOrStatus(reply);
        // This reference points into reply.body, so reply has to outlive it. Taking it before the
        // success test is fine, since a missing "data" reads as null and is_object() then rejects
        // it.
        const Json &data = valueAt(reply.body, "data");
        if (isSuccessWithData(reply) && data.is_object()) {
            // A reading error is turned into the general server error at once, so the outer catch
            // receives a localized text and not the path of a JSON member.
            try {
                co_return fromJson<OrderDetail>(data);
            } catch (const JsonReadError &) {
                fail(appLocalizations().getOrderDetailFailedServerError());
            }
        }
        fail(appLocalizations().getOrderDetailFailedServerError());
    } catch (...) {
        failure = std::current_exception();
    }
    std::rethrow_exception(_handleError(failure, appLocalizations().getOrderDetailFailed()));
}

// Everything, the login check and the PPanel branch included, runs inside the try. Failures of
// both dialects are therefore worded by createOrderError, which can show the message of a reply
// attached to a transport failure.
QCoro::Task<QString> ApiService::createOrder(qint64 planId, QString period, std::optional<QString> couponCode)
{
    std::exception_ptr failure;
    try {
        if (!_getToken())
            fail(appLocalizations().notLoggedInCannotCreateOrder());
        if (_isPpanel()) {
            auto creating = ppanelHttp().createOrder(planId, period, couponCode);
            co_return co_await std::move(creating);
        }
        // All values are sent as text, so plan 7 goes out as "7". Without a coupon the field is
        // still sent, as an empty string.
        const Json form{{"period", period.toStdString()},
                        {"plan_id", QString::number(planId).toStdString()},
                        {"coupon_code", couponCode.value_or(QString()).toStdString()}};
        auto sending = panelRequest("POST", QStringLiteral("/user/order/save"), Json::object(), form,
                                    orderFormOptions());
        const PanelResponse reply = co_await std::move(sending);
        co_return legacyOrderNumber(reply);
    } catch (...) {
        failure = std::current_exception();
    }
    std::rethrow_exception(createOrderError(failure));
}

// Failures are not mapped here: what ppanelHttp() throws reaches the caller as it is. The
// PurchaseResult is passed on whole, where createOrder returns only the order number.
QCoro::Task<PurchaseResult> ApiService::createPpanelPlanOrderWithPayment(std::optional<QString> couponCode,
                                                                         qint64 paymentMethodId,
                                                                         QString period, qint64 planId,
                                                                         std::optional<qint64> quantity)
{
    if (!_getToken())
        fail(appLocalizations().notLoggedInCannotCreateOrder());
    auto purchasing = ppanelHttp().purchasePlanWithPayment(std::move(couponCode), paymentMethodId,
                                                           std::move(period), planId, quantity);
    co_return co_await std::move(purchasing);
}

QCoro::Task<PurchaseResult> ApiService::createPpanelRenewalOrderWithPayment(std::optional<QString> couponCode,
                                                                            qint64 paymentMethodId,
                                                                            QString period,
                                                                            std::optional<qint64> quantity)
{
    // Calling this for the legacy dialect is a programming mistake and not something to tell the
    // user, hence a logic_error instead of fail(). As this is a coroutine, the caller meets the
    // exception when it awaits the task.
    if (!_isPpanel())
        throw std::logic_error("createPpanelRenewalOrderWithPayment is only for PPanel");
    if (!_getToken())
        fail(appLocalizations().notLoggedInCannotCreateOrder());
    auto renewing = ppanelHttp().renewSubscriptionWithPayment(std::move(couponCode), paymentMethodId,
                                                              std::move(period), quantity);
    co_return co_await std::move(renewing);
}

// Both new purchases and renewals are previewed through this one call, with the renewal flag
// passed on unchanged. Errors from ppanelHttp() are not mapped.
QCoro::Task<PpanelOrderPre> ApiService::previewPpanelOrder(std::optional<QString> couponCode, qint64 quantity,
                                                           qint64 planId, qint64 paymentMethodId, bool renewal)
{
    auto previewing =
        ppanelHttp().previewOrder(std::move(couponCode), quantity, planId, paymentMethodId, renewal);
    co_return co_await std::move(previewing);
}

QCoro::Task<nlohmann::ordered_json> ApiService::checkCoupon(QString code, qint64 planId)
{
    if (!_getToken())
        fail(appLocalizations().notLoggedInCannotCheckCoupon());
    if (_isPpanel()) {
        auto checking = ppanelHttp().checkCoupon(std::move(code), planId);
        co_return co_await std::move(checking);
    }
    std::exception_ptr failure;
    try {
        // Here plan_id goes in as a number, whereas createOrder sends it as text.
        const Json form{{"code", code.toStdString()}, {"plan_id", planId}};
        auto sending =
            panelRequest("POST", QStringLiteral("/user/coupon/check"), Json::object(), form, formOptions());
        const PanelResponse reply = co_await std::move(sending);
        if (reply.body.is_object()) {
            // The status plays no part in this check. A reply with status 400 that has both a
            // message and data therefore passes it and ends in the general server error below, not
            // in the panel's message.
            failOnShopMessageWithoutData(reply.body);
            if (isSuccessWithData(reply) && valueAt(reply.body, "data").is_object())
                co_return normalizeStringKeyMap(valueAt(reply.body, "data"));
        }
        fail(appLocalizations().checkCouponFailedServerError());
    } catch (...) {
        failure = std::current_exception();
    }
    std::rethrow_exception(_handleError(failure, appLocalizations().checkCouponFailed()));
}

// ---- Payment ----

QCoro::Task<QList<PaymentMethod>> ApiService::fetchPaymentMethods()
{
    if (!_getToken())
        fail(appLocalizations().notLoggedInCannotGetPaymentMethod());
    if (_isPpanel()) {
        auto fetching = ppanelHttp().fetchPaymentMethods();
        co_return co_await std::move(fetching);
    }
    std::exception_ptr failure;
    try {
        PanelRequestOptions options = formOptions();
        auto sending = panelRequest("GET", QStringLiteral("/user/order/getPaymentMethod"), Json::object(),
                                    Json::object(), options);
        const PanelResponse reply = co_await std::move(sending);
        if (!reply.body.is_object())
            fail(appLocalizations().getPaymentMethodFailedServerError());
        failOnMessageWithoutDataOrStatus(reply);
        if (isSuccessWithData(reply)) {
            const Json &data = valueAt(reply.body, "data");
            // Null data has already been ruled out, so this catches a value of the wrong kind,
            // such as an object. An empty array goes on to the reader.
            if (!data.is_array())
                fail(appLocalizations().getPaymentMethodFailedServerError());
            co_return readPaymentMethodRows(data);
        }
        fail(appLocalizations().getPaymentMethodFailedServerError());
    } catch (...) {
        failure = std::current_exception();
    }
    std::rethrow_exception(_handleError(failure, appLocalizations().getPaymentMethodFailed()));
}

QCoro::Task<CheckoutResult> ApiService::submitPayment(QString orderNo, qint64 paymentMethodId)
{
    // The token is kept, not just tested, because both dialects need its value: PPanel as an
    // argument, the legacy panel as a header.
    const std::optional<QString> token = _getToken();
    if (!token)
        fail(appLocalizations().notLoggedInCannotSubmitPayment());
    if (_isPpanel()) {
        const std::optional<QString> returnUrl =
            PpanelShopAdapters::checkoutReturnUrl(apiBaseUrl().value_or(QString()), orderNo);
        // Set only for a refused redirect. Success returns from the try and other errors leave it
        // through the bare throw, which keeps their type, so the rethrow after the block always
        // has an exception to work on.
        std::exception_ptr refused;
        try {
            auto paying = ppanelHttp().submitPayment(orderNo, *token, returnUrl);
            co_return co_await std::move(paying);
        } catch (const std::exception &error) {
            // Network failures reach the page as they are, except a refused redirect, whose internal
            // name means nothing to the user.
            if (!panelreply::isRefusedRedirect(error))
                throw;
            refused = std::current_exception();
        }
        std::rethrow_exception(_handleError(refused, appLocalizations().submitPaymentFailed()));
    }
    std::exception_ptr failure;
    try {
        PanelRequestOptions options = orderFormOptions();
        // The token is sent as it is stored, with no scheme such as "Bearer" before it. The
        // headers are added to a local copy of the options, so other order requests are not
        // affected.
        options.headers.append({"Authorization", token->toUtf8()});
        options.headers.append(_checkoutContextHeaders());
        const Json form{{"trade_no", orderNo.toStdString()}, {"method", paymentMethodId}};
        auto sending =
            panelRequest("POST", QStringLiteral("/user/order/checkout"), Json::object(), form, options);
        const PanelResponse reply = co_await std::move(sending);
        if (!reply.body.is_object())
            fail(appLocalizations().submitPaymentFailedServerError());
        failOnMessageWithoutDataOrStatus(reply);
        if (isSuccessWithData(reply)) {
            // "type" stands beside "data" at the top level of the reply, not inside it.
            const Json &typeValue = valueAt(reply.body, "type");
            // The type stays 1 unless the reply gives a whole number, as a number or as text. Thus
            // 0 gives 0 and "-1" gives -1, while an absent type, "abc" or 2.5 gives 1.
            qint64 type = 1;
            if (typeValue.is_number_integer()) {
                type = typeValue.get<qint64>();
            } else if (typeValue.is_string()) {
                bool ok = false;
                const qint64 parsed =
                    QString::fromStdString(typeValue.get<std::string>()).toLongLong(&ok, 10);
                type = ok ? parsed : 1;
            }
            // Whatever the link names, it is handed on as the panel sent it: only the checkout opens links,
            // and it refuses every one that is no web address, saying which.
            co_return CheckoutResult{.type = type, .data = textOf(valueAt(reply.body, "data")).value_or(QString())};
        }
        fail(appLocalizations().submitPaymentFailedServerError());
    } catch (...) {
        failure = std::current_exception();
    }
    std::rethrow_exception(_handleError(failure, appLocalizations().submitPaymentFailed()));
}

// Returns only the order number in both dialects. paymentMethodId is used only in the PPanel
// branch, so a legacy order still has to go through submitPayment with the method.
QCoro::Task<QString> ApiService::createBalanceRechargeOrder(qint64 amountCents, qint64 paymentMethodId)
{
    std::exception_ptr failure;
    try {
        if (!_getToken())
            fail(appLocalizations().notLoggedInCannotCreateOrder());
        if (_isPpanel()) {
            auto creating = ppanelHttp().createBalanceRechargeOrder(amountCents, paymentMethodId);
            // The rest of the PurchaseResult is dropped here. createPpanelBalanceRechargeOrder
            // makes the same request and returns all of it.
            const PurchaseResult created = co_await std::move(creating);
            co_return QString(created.orderNo);
        }
        // The legacy panel learns the payment method at the checkout.
        const Json form{{"period", "deposit"},
                        {"deposit_amount", QString::number(amountCents).toStdString()},
                        {"plan_id", "0"}};
        auto sending = panelRequest("POST", QStringLiteral("/user/order/save"), Json::object(), form,
                                    orderFormOptions());
        const PanelResponse reply = co_await std::move(sending);
        // This has to come before legacyOrderNumber, which would throw the panel's raw message
        // about a wrong period. The user is told instead that top-up is not offered.
        if (refusesDepositPeriod(reply))
            fail(appLocalizations().lookup(QStringLiteral("balanceRechargeNotOffered")));
        co_return legacyOrderNumber(reply);
    } catch (...) {
        failure = std::current_exception();
    }
    // Mapped by _handleError directly, not by createOrderError as in createOrder, so the two calls
    // can word the same transport failure differently.
    std::rethrow_exception(_handleError(failure, appLocalizations().createOrderFailed()));
}

QCoro::Task<PurchaseResult> ApiService::createPpanelBalanceRechargeOrder(qint64 amountCents,
                                                                         qint64 paymentMethodId)
{
    if (!_getToken())
        fail(appLocalizations().notLoggedInCannotCreateOrder());
    auto creating = ppanelHttp().createBalanceRechargeOrder(amountCents, paymentMethodId);
    co_return co_await std::move(creating);
}

// ---- Gift cards and check-in ----

QCoro::Task<bool> ApiService::redeemGiftCard(QString code)
{
    if (!_getToken())
        fail(appLocalizations().notLoggedInCannotRedeemGiftCard());
    if (_isPpanel()) {
        auto redeeming = ppanelHttp().redeemGiftCard(std::move(code));
        co_return co_await std::move(redeeming);
    }
    std::exception_ptr failure;
    try {
        // Sent as a one-time account change: if the first request did get through, a repeat would
        // present a code that has already been used.
        auto sending = panelRequest("POST", QStringLiteral("/user/redeemgiftcard"), Json::object(),
                                    Json{{"giftcard", code.toStdString()}}, sentOnce(PanelChange::account));
        const PanelResponse reply = co_await std::move(sending);
        if (!reply.body.is_object())
            fail(appLocalizations().redeemGiftCardFailed());
        const Json &data = valueAt(reply.body, "data");
        // Only a boolean true counts as redeemed; 1 or "true" do not. The legacy branch never
        // returns false: every other reply throws, with the panel's message if it gives one.
        if (data.is_boolean() && data.get<bool>())
            co_return true;
        fail(textOf(valueAt(reply.body, "message")).value_or(appLocalizations().redeemGiftCardFailed()));
    } catch (...) {
        failure = std::current_exception();
    }
    std::rethrow_exception(_handleError(failure, appLocalizations().redeemGiftCardFailed()));
}

// Differs from redeemGiftCard in the endpoint, in the name of the form field and in how success is
// recognised. The legacy branch again returns true or throws.
QCoro::Task<bool> ApiService::redeemXboardGiftCard(QString code)
{
    if (!_getToken())
        fail(appLocalizations().notLoggedInCannotRedeemGiftCard());
    if (_isPpanel()) {
        auto redeeming = ppanelHttp().redeemXboardGiftCard(std::move(code));
        co_return co_await std::move(redeeming);
    }
    std::exception_ptr failure;
    try {
        auto sending = panelRequest("POST", QStringLiteral("/user/gift-card/redeem"), Json::object(),
                                    Json{{"code", code.toStdString()}}, sentOnce(PanelChange::account));
        const PanelResponse reply = co_await std::move(sending);
        if (!reply.body.is_object())
            fail(appLocalizations().redeemGiftCardFailed());
        // Success is read from the text in "status" together with HTTP 200, and "data" is not
        // looked at. An absent "status" is null, which does not equal "success".
        if (reply.statusCode == 200 && valueAt(reply.body, "status") == "success")
            co_return true;
        fail(textOf(valueAt(reply.body, "message")).value_or(appLocalizations().redeemGiftCardFailed()));
    } catch (...) {
        failure = std::current_exception();
    }
    std::rethrow_exception(_handleError(failure, appLocalizations().redeemGiftCardFailed()));
}

QCoro::Task<QString> ApiService::checkIn()
{
    if (!_getToken())
        fail(appLocalizations().pleaseLogin());
    if (_isPpanel()) {
        auto checking = ppanelHttp().checkIn();
        co_return co_await std::move(checking);
    }
    std::exception_ptr failure;
    try {
        // Although this is a GET, it changes the account, so it is marked to be sent only once
        // like the POST requests above.
        auto sending = panelRequest("GET", QStringLiteral("/user/checkin"), Json::object(), Json::object(),
                                    sentOnce(PanelChange::account));
        const PanelResponse reply = co_await std::move(sending);
        if (!reply.body.is_object())
            fail(appLocalizations().checkinFailed());
        const Json &message = valueAt(reply.body, "message");
        // An absent or null message is allowed. Any other kind, such as a number, is treated as a
        // malformed reply, and the exception goes through _handleError like the refusals.
        if (!message.is_null() && !message.is_string())
            throw std::invalid_argument("check-in reply: \"message\" is not text");
        // The panel words the reward itself.
        if (message.is_string() && !message.get<std::string>().empty())
            co_return QString::fromStdString(message.get<std::string>());
        const Json &data = valueAt(reply.body, "data");
        // Reached only when the message is absent, null or empty. A reply with both "data": true
        // and a worded message has already returned the panel's words.
        if (data.is_boolean() && data.get<bool>())
            co_return appLocalizations().checkinSuccess();
        // A message that is still text at this point can only be empty, and the refusal is then
        // raised with an empty text. Without any message the general check-in failure is used.
        fail(message.is_string() ? QString() : appLocalizations().checkinFailed());
    } catch (...) {
        failure = std::current_exception();
    }
    std::rethrow_exception(_handleError(failure, appLocalizations().checkinFailed()));
}
