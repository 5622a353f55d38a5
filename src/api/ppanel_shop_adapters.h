#pragma once

#include <QString>
#include <QtGlobal>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The PPanel shop replies reshaped into the legacy shapes the shop records read: plan catalogues, order
// rows, payment methods and checkout answers. Pure functions; only checkoutResultFromEnvelope throws (a
// refused envelope's own message).
class PpanelShopAdapters
{
  public:
    using Json = nlohmann::ordered_json;

    // Catalogue and orders.

    // The shown rows of a catalogue as legacy plans, sorted by "sort" (stable).
    static Json subscribeCatalogToLegacyPlans(const Json &rows);
    // The first object row whose "id" reads as `planId`.
    static std::optional<Json> findSubscribeRowById(const Json &rows, qint64 planId);
    // One PPanel order row as a legacy order map. An order status PPanel does not define becomes -1
    // (shown as unknown, never as awaiting payment); a missing one stays 0. Its "trade_no", the number every
    // order operation passes back, is the row's "order_no"; the row's own "trade_no" is kept as
    // "callback_no". Its amounts: "amount" the total to pay (the fee in it), "fee_amount" the handling,
    // "coupon_discount" the coupon's and "gift_amount" the gift balance's deduction, besides the keys only
    // PPanel has: "price" as "original_amount", "discount" (the quantity tier's) as "tier_discount_amount"
    // and the plan's "unit_time".
    static Json orderRowToLegacyOrderJson(const Json &row);
    // What of an order row the order list reads (panelpages::Members): what orderRowToLegacyOrderJson
    // reads, of the plan only what the list shows.
    static const std::vector<std::string> &orderRowMembers();
    // The plan of an order row: its "subscribe" map as a legacy plan, else a minimal plan of that id.
    static Json _planJsonFromOrderRow(const Json &row);
    // PPanel order status -> legacy order status.
    static qint64 legacyOrderStatus(const Json &status);

    // Payments.

    // A payment method id as the order requests send it: a JSON number (the panel binds it to an integer
    // and reads text as 0), as it is. The panel's own balance method is -1, and 0 names no method at all.
    static qint64 orderPaymentFieldValue(qint64 paymentMethodId);

    // The checkout answer of a PPanel reply body as (type, text); none when the body holds no payment
    // data (a card payment answers {"type": "stripe", "stripe": {...}} without a link). A balance payment
    // ({"type": "balance"}) is paid: (1, "true"). Throws std::runtime_error with the envelope's message
    // when the envelope reports a failure.
    static std::optional<std::pair<qint64, QString>> checkoutResultFromEnvelope(const Json &body);
    // 0 for a QR-code text, 1 for a payment link.
    static qint64 _checkoutTypeToInt(const Json &typeValue, const QString &candidate);
    // Where the web checkout returns to: the portal origin, "/#/payment?order_no=" and the quoted,
    // percent-encoded order number; none for a blank order number or no origin.
    static std::optional<QString> checkoutReturnUrl(const QString &apiBase, const QString &orderNo);
    // Scheme, host and a non-default port of the API base ("https://" assumed when it names no scheme);
    // empty without a host.
    static QString portalOriginFromApiBase(const QString &apiBase);
};
