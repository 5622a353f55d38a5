#pragma once

#include "common/json_read.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>

// One way to pay that the panel offers, in the legacy shape (PPanel rows are reshaped into it).
struct PaymentMethod
{
    // Sent with a checkout; -1 or the payment "balance" marks the account balance.
    qint64 id = 0;
    QString name{};
    // The channel code.
    QString payment{};
    std::optional<QString> icon{};
    // Integer cents as text.
    std::optional<QString> handlingFeeFixed{};
    // A decimal percentage as text.
    std::optional<QString> handlingFeePercent{};
    // PPanel's "fee_mode", which of the two fees the panel charges: 0 none, 1 the percentage, 2 the fixed
    // amount, 3 both. None (a legacy panel, which sends no mode) charges both; any other value, and a mode
    // that was sent but could not be read, cannot be priced.
    std::optional<qint64> feeMode{};
    // What a "fee_mode" that is not a whole number (null, "x", 2.5, true) is kept as.
    static constexpr qint64 unreadableFeeMode = -1;

    bool operator==(const PaymentMethod &) const = default;
};

// "id" read leniently (0 when unreadable); "fee_mode" none only when absent, unreadableFeeMode when it is
// no whole number; "name" and "payment" must be text or null; the other three take any value's text form.
template <> PaymentMethod fromJson<PaymentMethod>(const Json &json);
Json toJson(const PaymentMethod &method);
// The panel's list of methods: each row reshaped by `reshape` (when given) and read by fromJson. A row that
// does not read is left out, the others can still pay; a row naming an id an earlier one named is left out
// too (an id names one method: the first).
QList<PaymentMethod> readPaymentMethodRows(const Json &rows, const std::function<Json(const Json &)> &reshape = {});

bool paymentMethodIsBalance(const PaymentMethod &method);
// The methods that can pay a balance top-up (every one but the balance itself), in order.
QList<PaymentMethod> rechargeEligiblePaymentMethods(const QList<PaymentMethod> &methods);
// The fee of paying `amountCents` with `method`: the percentage part (an exact decimal, rounded half away
// from zero; on PPanel, a method with a fee mode, cut to the cent as that panel charges it) plus the fixed
// part (to the nearest cent), each only where the fee mode charges it; a part below zero counts as none.
// None when the method cannot be priced: a fee mode this program does not know, a fee text too long to
// hold, or a sum that does not fit. Such a method is refused, never charged a wrapped amount.
std::optional<qint64> calculateHandlingFeeCents(qint64 amountCents, const PaymentMethod &method);
// `amountCents` plus the fee of `method` (unchanged without a method); none when the method is refused.
std::optional<qint64> calculatePayAmountWithHandlingFee(qint64 amountCents, const std::optional<PaymentMethod> &method);
bool paymentMethodHasHandlingFee(const PaymentMethod &method);
// Whether the method cannot pay `amountCents` (0 while no amount is known) because its fee cannot be
// priced; a refused method cannot be chosen.
bool paymentMethodIsRefused(const PaymentMethod &method, std::optional<qint64> amountCents);
// The fee line of a method's tile: "Handling amount:" and the charged parts "<percent text>%" (only for a
// percentage that is a number not below zero) and the formatted fixed fee joined by " + ", or the "Not
// available" text when neither part is shown. A method that cannot be priced gives the out-of-range text.
QString formatPaymentHandlingFeeLabel(const PaymentMethod &method, const std::function<QString(qint64)> &format);

// How a checkout ended: "data" is a QR-code text (type 0) or a payment link (any other type); a "data"
// of "true", "1" or "success" means the order is already paid.
struct CheckoutResult
{
    qint64 type = 1;
    QString data{};

    bool isPaid() const;
    bool isQrCode() const { return type == 0; }

    bool operator==(const CheckoutResult &) const = default;
};

// {"type", "data"}.
template <> CheckoutResult fromJson<CheckoutResult>(const Json &json);
Json toJson(const CheckoutResult &result);

// A checkout the panel took but that this program cannot carry through (the panel's own web page would
// run its card form there); its text says so.
class CheckoutNotCompletableInApp : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

// Whether `link` may be opened as a payment page: an absolute http or https URL with a host.
bool isOpenablePaymentLink(const QString &link);

// A PPanel order created in one request: its number, and the checkout when the panel sent one with it.
struct PurchaseResult
{
    std::optional<CheckoutResult> checkout{};
    QString orderNo{};

    bool operator==(const PurchaseResult &) const = default;
};
