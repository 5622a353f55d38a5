/*
 * Translates the panel's shop JSON into the legacy plan and order JSON that the app's models read,
 * and its checkout replies into a type and a text to open. Rows go in as parsed JSON and come out
 * as new values; nothing is sent from here and no state is kept between calls apart from constant
 * tables. Missing values matter throughout: they become null where the reader must see that
 * nothing was given, and a default where a number is required. The last two functions work the
 * other way and build the address a payment page returns to from the API base and the order
 * number.
 */
#include "api/ppanel_shop_adapters.h"

#include "models/plan.h"
#include "models/ppanel_adapters.h"
#include "models/ppanel_pricing.h"
#include "models/user_info.h"

#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <stdexcept>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;
using AccountJson::textOf;
using AccountJson::valueAt;

// Empty when the value does not read as an integer, which leaves the choice between null, a
// default and a second key to the caller.
std::optional<qint64> ni(const Json &value)
{
    return PpanelAdapters::ni(value);
}

// `ni` of the first key, else of the second.
std::optional<qint64> niEither(const Json &row, std::string_view first, std::string_view second)
{
    // The second key is tried when the first is absent and also when its value does not read as a
    // number. A first value of 0 is a real value and is kept.
    if (std::optional<qint64> value = ni(valueAt(row, first)))
        return value;
    return ni(valueAt(row, second));
}

// As niEither, for amounts: a fractional number rounds to the nearest cent.
std::optional<qint64> centsEither(const Json &row, std::string_view first, std::string_view second)
{
    if (std::optional<qint64> value = ShopJson::cents(valueAt(row, first), PpanelAdapters::ni))
        return value;
    return ShopJson::cents(valueAt(row, second), PpanelAdapters::ni);
}

// What the order asks to be paid (ShopJson::amountToPay) under the first key, else under the second.
std::optional<qint64> amountToPayEither(const Json &row, std::string_view first, std::string_view second)
{
    if (std::optional<qint64> value = ShopJson::amountToPay(valueAt(row, first), PpanelAdapters::ni))
        return value;
    return ShopJson::amountToPay(valueAt(row, second), PpanelAdapters::ni);
}

// Keeps "not given" apart from 0: an order with a discount of 0 and an order that names no
// discount stay different in the legacy JSON.
Json optionalNumber(const std::optional<qint64> &value)
{
    return value ? Json(*value) : Json(nullptr);
}

Json optionalText(const std::optional<QString> &value)
{
    return value ? Json(value->toStdString()) : Json(nullptr);
}

// The first of `keys` present and not null.
const Json &firstPresent(const Json &object, std::initializer_list<std::string_view> keys)
{
    // Static because a reference to it is returned, and it has to outlive the call. The other
    // results refer into the object passed in, so that object must live as long as the result is
    // used.
    static const Json null;
    for (std::string_view key : keys) {
        const Json &value = valueAt(object, key);
        // Only null is skipped. An empty string counts as present and stops the search, even if a
        // later key holds a usable value.
        if (!value.is_null())
            return value;
    }
    return null;
}

} // namespace

// ---- Catalogue ----

Json PpanelShopAdapters::subscribeCatalogToLegacyPlans(const Json &rows)
{
    std::vector<Json> plans;
    if (rows.is_array()) {
        for (const Json &row : rows) {
            // Plans the panel marks as not shown are dropped here and so do not reach the cached
            // catalogue. findSubscribeRowById works on the raw rows and can still find them.
            if (row.is_object() && PpanelAdapters::_truthy(valueAt(row, "show")))
                plans.push_back(PpanelPricing::subscribeRowToLegacyPlanJson(row));
        }
    }
    // A plan without a "sort" counts as 0, and stable sorting keeps the panel's order among
    // equals. Sort values of 2, none, 1 and 0 therefore end up as none, 0, 1, 2.
    std::stable_sort(plans.begin(), plans.end(), [](const Json &a, const Json &b) {
        return ni(valueAt(a, "sort")).value_or(0) < ni(valueAt(b, "sort")).value_or(0);
    });
    return Json(std::move(plans));
}

std::optional<Json> PpanelShopAdapters::findSubscribeRowById(const Json &rows, qint64 planId)
{
    if (!rows.is_array())
        return std::nullopt;
    for (const Json &row : rows) {
        // The first row with the id wins; a row whose id does not read matches nothing. The row is
        // copied, so the result does not depend on the list it came from.
        if (row.is_object() && ni(valueAt(row, "id")) == planId)
            return std::optional<Json>(std::in_place, row);
    }
    return std::nullopt;
}

// ---- Orders ----

qint64 PpanelShopAdapters::legacyOrderStatus(const Json &status)
{
    // A missing status is taken as 0, the same as the panel's 1. A status that is present but
    // unreadable or unknown becomes -1, so it cannot pass for one of the known states.
    if (status.is_null())
        return 0;
    switch (ni(status).value_or(-1)) {
    case 1:
        return 0;
    case 2:
        return 1;
    // The panel's 3 and 4 share the legacy status 2, so the original number cannot be recovered
    // from the converted order.
    case 3:
    case 4:
        return 2;
    case 5:
        return 3;
    default:
        return -1;
    }
}

Json PpanelShopAdapters::_planJsonFromOrderRow(const Json &row)
{
    const Json &subscribe = valueAt(row, "subscribe");
    if (subscribe.is_object())
        return PpanelPricing::subscribeRowToLegacyPlanJson(subscribe);
    return Json{{"id", niEither(row, "subscribe_id", "plan_id").value_or(0)},
                {"group_id", 0},
                {"transfer_enable", 0},
                {"name", ""},
                {"show", 1},
                {"renew", 1},
                {"created_at", 0},
                {"updated_at", 0}};
}

// Builds one legacy order from one panel row, for both the order list and the order detail. Where
// a value has two possible keys, the panel's own name is tried first and the legacy one second. A
// key newly read here belongs in orderRowMembers too.
Json PpanelShopAdapters::orderRowToLegacyOrderJson(const Json &row)
{
    const qint64 type = ni(valueAt(row, "type")).value_or(0);
    const QString tradeNo = textOf(valueAt(row, "trade_no")).value_or(QString()).trimmed();
    const QString orderNo = textOf(valueAt(row, "order_no")).value_or(QString()).trimmed();

    const Json &payment = valueAt(row, "payment");
    std::optional<qint64> paymentId;
    std::optional<QString> paymentMethod;
    // The id and the name fall back separately: a payment object with a name but no id still takes
    // its id from "payment_id", and one without a name takes "method".
    if (payment.is_object()) {
        paymentId = ni(valueAt(payment, "id"));
        paymentMethod = textOf(firstPresent(payment, {"name", "platform"}));
    }
    if (!paymentId)
        paymentId = ni(valueAt(row, "payment_id"));
    if (!paymentMethod)
        paymentMethod = textOf(valueAt(row, "method"));
    // The quantity counts units of the plan's billing unit, which a row names with its plan.
    std::optional<QString> unitTime;
    if (const Json &subscribe = valueAt(row, "subscribe"); subscribe.is_object())
        unitTime = textOf(firstPresent(subscribe, {"unit_time", "unitTime"}));
    // A blank unit is turned into null, the value fetchOrders looks for when it fills the unit
    // from the cached catalogue.
    if (unitTime && unitTime->trimmed().isEmpty())
        unitTime.reset();

    // With "order_no" A17 and "trade_no" G5 the result has "trade_no" A17 and "callback_no" G5;
    // without an order number both are G5. Ids, amounts and "paid_at" become null when they do not
    // read, while the plan id, the commission values and the other times become 0.
    return Json{
        {"id", optionalNumber(ni(valueAt(row, "id")))},
        {"invite_user_id", optionalNumber(ni(valueAt(row, "invite_user_id")))},
        {"user_id", optionalNumber(ni(valueAt(row, "user_id")))},
        {"plan_id", niEither(row, "subscribe_id", "plan_id").value_or(0)},
        {"coupon_id", optionalNumber(ni(valueAt(row, "coupon_id")))},
        {"payment_id", optionalNumber(paymentId)},
        {"type", type},
        {"period", PpanelPricing::orderTypeToPeriod(type, ni(valueAt(row, "quantity"))).toStdString()},
        // The panel knows its orders by "order_no" alone; "trade_no" is the payment gateway's number (a
        // card payment's intent, or what the operators noted when they marked it paid).
        {"trade_no", (orderNo.isEmpty() ? tradeNo : orderNo).toStdString()},
        {"callback_no", tradeNo.isEmpty() ? Json(nullptr) : Json(tradeNo.toStdString())},
        // An amount that is no whole number of cents at or above zero stays unread: the order cannot be paid.
        {"total_amount", optionalNumber(amountToPayEither(row, "amount", "total_amount"))},
        {"handling_amount", optionalNumber(centsEither(row, "fee_amount", "handling_amount"))},
        {"discount_amount", optionalNumber(centsEither(row, "coupon_discount", "discount_amount"))},
        // What the user's gift balance paid of the order.
        {"balance_amount", optionalNumber(centsEither(row, "gift_amount", "balance_amount"))},
        {"status", legacyOrderStatus(valueAt(row, "status"))},
        {"commission_status", ni(valueAt(row, "commission_status")).value_or(0)},
        {"commission_balance", centsEither(row, "commission", "commission_balance").value_or(0)},
        {"paid_at", optionalNumber(ni(valueAt(row, "paid_at")))},
        {"created_at", ni(valueAt(row, "created_at")).value_or(0)},
        {"updated_at", ni(valueAt(row, "updated_at")).value_or(0)},
        {"plan", _planJsonFromOrderRow(row)},
        {"payment_method", optionalText(paymentMethod)},
        {"payment_url", optionalText(textOf(valueAt(row, "checkout_url")))},
        {"original_amount", optionalNumber(ShopJson::cents(valueAt(row, "price"), PpanelAdapters::ni))},
        {"tier_discount_amount", optionalNumber(ShopJson::cents(valueAt(row, "discount"), PpanelAdapters::ni))},
        {"unit_time", optionalText(unitTime)}};
}

// The keys that orderRowToLegacyOrderJson reads from a row, with a dot for a member of a nested
// object. fetchOrders hands the list to the page reader. It is built on first use and lives until
// the program ends, so the reference can be kept.
const std::vector<std::string> &PpanelShopAdapters::orderRowMembers()
{
    static const std::vector<std::string> members{"id",
                                                  "invite_user_id",
                                                  "user_id",
                                                  "subscribe_id",
                                                  "plan_id",
                                                  "coupon_id",
                                                  "payment_id",
                                                  "payment.id",
                                                  "payment.name",
                                                  "payment.platform",
                                                  "method",
                                                  "type",
                                                  "quantity",
                                                  "trade_no",
                                                  "order_no",
                                                  "amount",
                                                  "total_amount",
                                                  "fee_amount",
                                                  "handling_amount",
                                                  "coupon_discount",
                                                  "discount_amount",
                                                  "gift_amount",
                                                  "balance_amount",
                                                  "status",
                                                  "commission_status",
                                                  "commission",
                                                  "commission_balance",
                                                  "paid_at",
                                                  "created_at",
                                                  "updated_at",
                                                  "subscribe.name",
                                                  "subscribe.unit_time",
                                                  "subscribe.unitTime",
                                                  "checkout_url",
                                                  "price",
                                                  "discount"};
    return members;
}

// ---- Payments ----

qint64 PpanelShopAdapters::orderPaymentFieldValue(qint64 paymentMethodId)
{
    return paymentMethodId;
}

// Has three outcomes: a pair of type and text, nothing when the reply holds no payment data, and
// an exception when a refused envelope gives a reason. In the pair, type 0 is content for a QR
// code and 1 is a link or a finished payment.
std::optional<std::pair<qint64, QString>> PpanelShopAdapters::checkoutResultFromEnvelope(const Json &body)
{
    if (!body.is_object())
        return std::nullopt;
    if (!PpanelAdapters::isOkEnvelope(body)) {
        if (const std::optional<QString> message = PpanelAdapters::failureMessage(body))
            throw std::runtime_error(message->toStdString());
        return std::nullopt;
    }

    const Json &data = valueAt(body, "data");
    // A pointer because it may be set again: the type beside "data" is preferred, and the one
    // inside "data" is used when that is null. Both point into "body", so nothing is copied.
    const Json *typeValue = &valueAt(body, "type");
    if (typeValue->is_null() && data.is_object())
        typeValue = &valueAt(data, "type");
    // The panel took the amount from the balance: paid, with no link to open.
    if (textOf(*typeValue)
            .value_or(QString())
            .trimmed()
            .compare(QLatin1String("balance"), Qt::CaseInsensitive) == 0)
        return std::pair<qint64, QString>(1, QStringLiteral("true"));

    std::optional<QString> candidate;
    if (data.is_object()) {
        // The first link key present decides, even when it is empty.
        candidate = textOf(firstPresent(data, {"checkout_url", "check_url", "url", "qrcode", "qr_code"}));
        // The nested object is asked only when the outer keys gave nothing usable, so a link
        // directly under "data" takes precedence.
        const Json &stripe = valueAt(data, "stripe");
        if ((!candidate || candidate->isEmpty()) && stripe.is_object())
            candidate = textOf(firstPresent(stripe, {"url", "checkout_url"}));
    } else {
        candidate = textOf(data);
    }
    if (!candidate || candidate->isEmpty() || *candidate == QLatin1String("null"))
        return std::nullopt;

    const QString lower = candidate->toLower();
    // These words mean paid, not something to open. They have to be caught before
    // _checkoutTypeToInt, which could otherwise return 0 and have the word "success" drawn as a QR
    // code. The text is returned in its original case.
    if (lower == QLatin1String("true") || lower == QLatin1String("1") || lower == QLatin1String("success"))
        return std::pair<qint64, QString>(1, *candidate);
    return std::pair<qint64, QString>(_checkoutTypeToInt(*typeValue, *candidate), *candidate);
}

// Decides between QR content (0) and a link (1). A numeric type decides at once, then a known type
// name, and only after that the look of the text itself.
qint64 PpanelShopAdapters::_checkoutTypeToInt(const Json &typeValue, const QString &candidate)
{
    // Tested first because nlohmann's is_number_integer is also true for unsigned numbers.
    if (typeValue.is_number_unsigned())
        return typeValue.get<std::uint64_t>() == 0 ? 0 : 1;
    if (typeValue.is_number_integer())
        return typeValue.get<std::int64_t>() == 0 ? 0 : 1;
    const QString text = textOf(typeValue).value_or(QString()).trimmed().toLower();
    static const QStringList qrTypes{QStringLiteral("0"), QStringLiteral("qrcode"), QStringLiteral("qr"),
                                     QStringLiteral("qr_code"), QStringLiteral("native")};
    static const QStringList linkTypes{QStringLiteral("link"), QStringLiteral("url"),
                                       QStringLiteral("redirect"), QStringLiteral("stripe")};
    if (qrTypes.contains(text))
        return 0;
    if (linkTypes.contains(text))
        return 1;
    // Reached when the type is missing or is a name in neither list; the text "1" comes here too.
    // A web address counts as a link unless "qr" occurs somewhere in it.
    if (candidate.startsWith(QLatin1String("http")))
        return candidate.contains(QLatin1String("qr")) ? 0 : 1;
    // Text that is no web address cannot be opened in a browser, so it is treated as the content
    // of a QR code.
    return 0;
}

// Gives nothing when the order number is blank or the API base yields no host, so the caller can
// start the checkout without a return address.
std::optional<QString> PpanelShopAdapters::checkoutReturnUrl(const QString &apiBase, const QString &orderNo)
{
    const QString number = orderNo.trimmed();
    if (number.isEmpty())
        return std::nullopt;
    const QString origin = portalOriginFromApiBase(apiBase);
    if (origin.isEmpty())
        return std::nullopt;
    // The number is sent in double quotes, and these are encoded with it: A17 becomes %22A17%22.
    // The characters left unencoded are the ones JavaScript's encodeURIComponent leaves alone as
    // well. The order number stands behind the "#", which a browser keeps to itself and does not
    // send to the server.
    const QByteArray encoded = QUrl::toPercentEncoding(u'"' + number + u'"', "!~*'()");
    return origin + QStringLiteral("/#/payment?order_no=") + QString::fromLatin1(encoded);
}

// Reduces the API base to scheme, host and port; path and query are dropped. Returns an empty
// string when there is no usable host.
QString PpanelShopAdapters::portalOriginFromApiBase(const QString &apiBase)
{
    QString text = apiBase.trimmed();
    if (text.isEmpty())
        return QString();
    // The scheme is added before parsing because QUrl would read a bare host name as a path and
    // report no host.
    if (!text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
        !text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        text.prepend(QStringLiteral("https://"));
    const QUrl url(PpanelAdapters::normalizePpanelApiBase(text));
    if (!url.isValid() || url.host().isEmpty())
        return QString();
    const QString scheme = url.scheme().toLower();
    QString origin = scheme + QStringLiteral("://") + url.host();
    const int defaultPort = scheme == QLatin1String("https")  ? 443
                            : scheme == QLatin1String("http") ? 80
                                                              : -1;
    // QUrl reports -1 when no port is written. A port that is the scheme's default is left out as
    // well: https with 443 gives no port, https with 8443 gives ":8443".
    if (url.port() != -1 && url.port() != defaultPort)
        origin += u':' + QString::number(url.port());
    return origin;
}
