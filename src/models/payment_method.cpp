#include "models/payment_method.h"

#include "common/string_ext.h"
#include "l10n/app_localizations.h"
#include "models/money.h"
#include "models/plan.h"
#include "models/user_info.h"

#include <QUrl>
#include <algorithm>

namespace {

using AccountJson::valueAt;

Json optionalMethodText(const std::optional<QString> &value)
{
    return value ? Json(value->toStdString()) : Json(nullptr);
}

bool isSet(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}

// A fee part as the panel wrote it, read as an exact decimal. `outOfRange` is a number too long to hold:
// such a method cannot be priced and is refused rather than charged a wrong amount.
struct FeeReading
{
    Decimal::Reading reading = Decimal::Reading::notANumber;
    Decimal value{};
};

FeeReading readFee(const std::optional<QString> &text)
{
    FeeReading fee;
    if (isSet(text))
        fee.reading = Decimal::read(*text, fee.value);
    return fee;
}

bool isNumber(const FeeReading &fee)
{
    return fee.reading == Decimal::Reading::number;
}

// The fixed part in cents: a whole number as it is; one computed in floating point ("29.999999999999996")
// counts to the nearest cent. Below zero it is no fee, as a negative percentage is: the pay button never
// shows a total below the order's amount.
qint64 fixedFeeCents(const FeeReading &fee)
{
    return isNumber(fee) ? std::max<qint64>(0, fee.value.rounded()) : 0;
}

// The fee texts the panel charges: a PPanel fee mode keeps the stored values of the part it does not
// charge out of every sum and label.
struct ChargedFees
{
    std::optional<QString> percent{};
    std::optional<QString> fixed{};
    FeeReading percentReading{};
    FeeReading fixedReading{};
    bool unknownMode = false;

    // Whether a charged part is too long to hold or the mode is unknown: the method cannot be priced.
    bool unpriceable() const
    {
        return unknownMode || percentReading.reading == Decimal::Reading::outOfRange ||
               fixedReading.reading == Decimal::Reading::outOfRange;
    }
};

ChargedFees chargedFees(const PaymentMethod &method)
{
    const qint64 mode = method.feeMode.value_or(3);
    if (mode < 0 || mode > 3)
        return ChargedFees{.unknownMode = true};
    ChargedFees fees{.percent = mode & 1 ? method.handlingFeePercent : std::nullopt,
                     .fixed = mode & 2 ? method.handlingFeeFixed : std::nullopt};
    fees.percentReading = readFee(fees.percent);
    fees.fixedReading = readFee(fees.fixed);
    return fees;
}

// A fee mode sent as a whole number (or its decimal text); anything else (null, a fraction, a truth value)
// is no mode this program can price by, never rounded or defaulted into one.
qint64 feeModeOf(const Json &value)
{
    const std::optional<Decimal> mode = value.is_boolean() ? std::nullopt : Decimal::fromJson(value);
    return mode && mode->scale() == 0 ? mode->units() : PaymentMethod::unreadableFeeMode;
}

} // namespace

template <> PaymentMethod fromJson<PaymentMethod>(const Json &json)
{
    if (!json.is_object())
        json_detail::throwWrongKind(json, "object");
    PaymentMethod method;
    method.id = ShopJson::safeIntRequired(valueAt(json, "id"));
    method.name = readField<QString>(json, "name");
    method.payment = readField<QString>(json, "payment");
    method.icon = ShopJson::safeText(valueAt(json, "icon"));
    method.handlingFeeFixed = ShopJson::safeText(valueAt(json, "handling_fee_fixed"));
    method.handlingFeePercent = ShopJson::safeText(valueAt(json, "handling_fee_percent"));
    if (json.contains("fee_mode"))
        method.feeMode = feeModeOf(json.at("fee_mode"));
    return method;
}

Json toJson(const PaymentMethod &method)
{
    Json json{{"id", method.id},
              {"name", method.name.toStdString()},
              {"payment", method.payment.toStdString()},
              {"icon", optionalMethodText(method.icon)},
              {"handling_fee_fixed", optionalMethodText(method.handlingFeeFixed)},
              {"handling_fee_percent", optionalMethodText(method.handlingFeePercent)}};
    if (method.feeMode)
        json["fee_mode"] = *method.feeMode;
    return json;
}

QList<PaymentMethod> readPaymentMethodRows(const Json &rows, const std::function<Json(const Json &)> &reshape)
{
    QList<PaymentMethod> methods;
    if (!rows.is_array())
        return methods;
    for (const Json &row : rows) {
        if (!row.is_object())
            continue;
        try {
            PaymentMethod method = fromJson<PaymentMethod>(reshape ? reshape(row) : row);
            const bool named = std::any_of(methods.cbegin(), methods.cend(),
                                           [&method](const PaymentMethod &earlier) { return earlier.id == method.id; });
            if (!named)
                methods.append(std::move(method));
        } catch (const JsonReadError &) {
        }
    }
    return methods;
}

bool paymentMethodIsBalance(const PaymentMethod &method)
{
    return method.payment.toLower() == QLatin1String("balance") || method.id == -1;
}

QList<PaymentMethod> rechargeEligiblePaymentMethods(const QList<PaymentMethod> &methods)
{
    QList<PaymentMethod> eligible;
    for (const PaymentMethod &method : methods) {
        if (!paymentMethodIsBalance(method))
            eligible.append(method);
    }
    return eligible;
}

std::optional<qint64> calculateHandlingFeeCents(qint64 amountCents, const PaymentMethod &method)
{
    const ChargedFees fees = chargedFees(method);
    const FeeReading &percent = fees.percentReading;
    const FeeReading &fixed = fees.fixedReading;
    if (fees.unpriceable())
        return std::nullopt;
    qint64 fee = 0;
    if (isNumber(percent) && percent.value.signum() > 0) {
        // PPanel (a method with a fee mode) drops the fraction of a cent of its percentage.
        const std::optional<qint64> part = percent.value.percentOf(
            amountCents, method.feeMode ? Decimal::Rounding::towardZero : Decimal::Rounding::halfAwayFromZero);
        if (!part)
            return std::nullopt;
        fee = *part;
    }
    return Money::add(fee, fixedFeeCents(fixed));
}

std::optional<qint64> calculatePayAmountWithHandlingFee(qint64 amountCents, const std::optional<PaymentMethod> &method)
{
    if (!method)
        return amountCents;
    const std::optional<qint64> fee = calculateHandlingFeeCents(amountCents, *method);
    return fee ? Money::add(amountCents, *fee) : std::nullopt;
}

bool paymentMethodHasHandlingFee(const PaymentMethod &method)
{
    const ChargedFees fees = chargedFees(method);
    const FeeReading &percent = fees.percentReading;
    const FeeReading &fixed = fees.fixedReading;
    // A method that cannot be priced still shows its line: the tile must say why it is refused.
    if (fees.unpriceable())
        return true;
    if (isSet(fees.percent) && *fees.percent != QLatin1String("0"))
        return isNumber(percent) && percent.value.signum() > 0;
    if (!isSet(fees.fixed) || *fees.fixed == QLatin1String("0"))
        return false;
    return fixedFeeCents(fixed) > 0;
}

bool paymentMethodIsRefused(const PaymentMethod &method, std::optional<qint64> amountCents)
{
    return !calculatePayAmountWithHandlingFee(amountCents.value_or(0), method).has_value();
}

QString formatPaymentHandlingFeeLabel(const PaymentMethod &method, const std::function<QString(qint64)> &format)
{
    const AppLocalizations &l10n = appLocalizations();
    const ChargedFees fees = chargedFees(method);
    const FeeReading &percent = fees.percentReading;
    const FeeReading &fixed = fees.fixedReading;
    if (fees.unpriceable())
        return l10n.handlingFeeOutOfRange();
    QStringList parts;
    // Only a percentage that is a number and not below zero is shown, in the panel's own writing
    // ("1.50%"): "NaN%", "xyz%" or "-50%" would name a fee that is never charged.
    if (isSet(fees.percent) && *fees.percent != QLatin1String("0") && isNumber(percent) &&
        !percent.value.isNegative())
        parts.append(fees.percent->trimmed() + u'%');
    if (isSet(fees.fixed) && *fees.fixed != QLatin1String("0")) {
        const qint64 cents = fixedFeeCents(fixed);
        if (cents > 0)
            parts.append(format(cents));
    }
    return l10n.handlingAmount() + u':' +
           (parts.isEmpty() ? l10n.noAvailable() : parts.join(QStringLiteral(" + ")));
}

bool CheckoutResult::isPaid() const
{
    return data == QLatin1String("true") || data == QLatin1String("1") || data == QLatin1String("success");
}

template <> CheckoutResult fromJson<CheckoutResult>(const Json &json)
{
    if (!json.is_object())
        json_detail::throwWrongKind(json, "object");
    return CheckoutResult{.type = readField<qint64>(json, "type", 1),
                          .data = readField<QString>(json, "data")};
}

Json toJson(const CheckoutResult &result)
{
    return Json{{"type", result.type}, {"data", result.data.toStdString()}};
}

bool isOpenablePaymentLink(const QString &link)
{
    return StringExtension::isHttpLink(link);
}
