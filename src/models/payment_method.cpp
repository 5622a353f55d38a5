#include "models/payment_method.h"

#include "common/string_ext.h"
#include "l10n/app_localizations.h"
#include "models/plan.h"
#include "models/user_info.h"

#include <QUrl>
#include <cmath>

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

// A fixed fee in cents; one computed in floating point ("29.999999999999996") rounds to the nearest cent.
std::optional<qint64> fixedFeeCents(const QString &text)
{
    bool ok = false;
    const qint64 whole = text.trimmed().toLongLong(&ok);
    if (ok)
        return whole;
    const double fractional = text.trimmed().toDouble(&ok);
    return ok ? ShopJson::roundCents(fractional) : std::nullopt;
}

double parsedPercent(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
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
    return method;
}

Json toJson(const PaymentMethod &method)
{
    return Json{{"id", method.id},
                {"name", method.name.toStdString()},
                {"payment", method.payment.toStdString()},
                {"icon", optionalMethodText(method.icon)},
                {"handling_fee_fixed", optionalMethodText(method.handlingFeeFixed)},
                {"handling_fee_percent", optionalMethodText(method.handlingFeePercent)}};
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

qint64 calculateHandlingFeeCents(qint64 amountCents, const PaymentMethod &method)
{
    qint64 fee = 0;
    if (isSet(method.handlingFeePercent)) {
        const double percent = parsedPercent(*method.handlingFeePercent);
        if (percent > 0)
            fee += ShopJson::roundCents(double(amountCents) * percent / 100.0).value_or(0);
    }
    if (isSet(method.handlingFeeFixed))
        fee += fixedFeeCents(*method.handlingFeeFixed).value_or(0);
    return fee;
}

qint64 calculatePayAmountWithHandlingFee(qint64 amountCents, const std::optional<PaymentMethod> &method)
{
    return method ? amountCents + calculateHandlingFeeCents(amountCents, *method) : amountCents;
}

bool paymentMethodHasHandlingFee(const PaymentMethod &method)
{
    if (isSet(method.handlingFeePercent) && *method.handlingFeePercent != QLatin1String("0"))
        return parsedPercent(*method.handlingFeePercent) > 0;
    if (!isSet(method.handlingFeeFixed) || *method.handlingFeeFixed == QLatin1String("0"))
        return false;
    return fixedFeeCents(*method.handlingFeeFixed).value_or(0) > 0;
}

QString formatPaymentHandlingFeeLabel(const PaymentMethod &method, const std::function<QString(qint64)> &format)
{
    QStringList parts;
    if (isSet(method.handlingFeePercent) && *method.handlingFeePercent != QLatin1String("0"))
        parts.append(*method.handlingFeePercent + u'%');
    if (isSet(method.handlingFeeFixed) && *method.handlingFeeFixed != QLatin1String("0")) {
        const qint64 fixed = fixedFeeCents(*method.handlingFeeFixed).value_or(0);
        if (fixed > 0)
            parts.append(format(fixed));
    }
    const AppLocalizations &l10n = appLocalizations();
    return l10n.handlingAmount() + u':' +
           (parts.isEmpty() ? l10n.noAvailable() : parts.join(QStringLiteral(" + ")));
}

bool CheckoutResult::isPaid() const
{
    return data == QLatin1String("true") || data == QLatin1String("1") || data == QLatin1String("success");
}

bool CheckoutResult::isUsable() const
{
    return isPaid() || isQrCode() || isOpenablePaymentLink(data);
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
