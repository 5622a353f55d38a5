#pragma once

#include "common/json_read.h"

#include <QString>
#include <QStringView>
#include <optional>

// A decimal number held exactly, `units` × 10^-scale, so a panel's "12.5" percent or "99.5" is the number
// the panel meant rather than the nearest binary fraction. Normalised: no trailing zero in the fraction,
// so equal numbers compare equal.
class Decimal
{
  public:
    // The most digits a value keeps (its units must also fit one signed 64-bit integer), and the most
    // places after the point.
    static constexpr int maxDigits = 19;
    static constexpr int maxScale = 18;

    constexpr Decimal() = default;
    // A whole number.
    constexpr Decimal(qint64 whole) : m_units(whole) {}

    // "[+-]digits[.digits]" (or ".5"), blanks around it ignored; no exponent, no grouping. None for
    // anything else.
    static std::optional<Decimal> parse(QStringView text);
    // Parsed, but tells a text that is too long to hold (more than maxDigits digits, more than maxScale
    // places, or beyond the 64-bit range) from one that is no number at all.
    enum class Reading { number, notANumber, outOfRange };
    static Reading read(QStringView text, Decimal &into);
    // A JSON number or text: an integer as it is, a fractional number as the shortest decimal that reads
    // back to it (0.1 is 0.1, not 0.1000000000000000055...), a text parsed. None for anything else.
    static std::optional<Decimal> fromJson(const Json &value);

    qint64 units() const { return m_units; }
    int scale() const { return m_scale; }
    bool isNegative() const { return m_units < 0; }
    bool isZero() const { return m_units == 0; }
    int signum() const { return m_units < 0 ? -1 : m_units > 0 ? 1 : 0; }

    // Rounded to a whole number, halves away from zero.
    qint64 rounded() const;
    // How a fraction of a whole number is dropped.
    enum class Rounding { halfAwayFromZero, towardZero };
    // `amount` × this / 100 as a whole number, rounded as asked (halves away from zero unless said
    // otherwise); none when the result does not fit a qint64.
    std::optional<qint64> percentOf(qint64 amount, Rounding rounding = Rounding::halfAwayFromZero) const;
    // 100 − this; none when it cannot be held.
    std::optional<Decimal> hundredMinus() const;
    // This / 10, exact.
    std::optional<Decimal> tenth() const;
    // To at most `places` places after the point, halves away from zero.
    Decimal roundedTo(int places) const;
    // Plain decimal text without exponent and without trailing zeros: "8.75", "-3", "0.05".
    QString toString() const;

    bool operator==(const Decimal &) const = default;

  private:
    constexpr Decimal(qint64 units, int scale) : m_units(units), m_scale(scale) {}
    static Decimal normalised(qint64 units, int scale);

    qint64 m_units = 0;
    int m_scale = 0;
};

// Checked integer arithmetic for cents: none where the exact result does not fit.
namespace Money {
std::optional<qint64> add(qint64 a, qint64 b);
std::optional<qint64> subtract(qint64 a, qint64 b);
std::optional<qint64> multiply(qint64 a, qint64 b);
// |cents| / 100 with two decimals and no grouping ("1999" → "19.99"), from integers alone; the sign is
// the caller's to show.
QString magnitudeText(qint64 cents);
} // namespace Money
