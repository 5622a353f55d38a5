/*
 * Does exact decimal and cent arithmetic on integers. A Decimal is a count of units and a scale,
 * so 12.5 is 125 at scale 1; texts and fractional JSON numbers go through read, which ends in
 * normalised so that equal numbers have equal fields. Calculations widen to 128 bits, and a result
 * that may not fit is checked before it is narrowed, giving nothing when it is too large. The
 * Money functions treat overflow of plain cents the same way.
 */
#include "models/money.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

using Wide = __int128;

constexpr qint64 kMaxUnits = std::numeric_limits<qint64>::max();
constexpr qint64 kMinUnits = std::numeric_limits<qint64>::min();

// 10^exponent for exponent 0..38: everything a sum of a decimal's scale and two more digits can need.
Wide powerOfTen(int exponent)
{
    Wide value = 1;
    for (int i = 0; i < exponent; ++i)
        value *= 10;
    return value;
}

// `numerator` / `denominator` rounded to the nearest integer, halves away from zero (denominator > 0).
Wide roundedQuotient(Wide numerator, Wide denominator)
{
    // Division truncates toward zero, so the remainder decides whether to step one further out:
    // -25 / 10 gives -2 with remainder 5 and becomes -3. The step takes its sign from the
    // numerator because the quotient may be 0, as in -7 / 10, which becomes -1.
    Wide quotient = numerator / denominator;
    Wide remainder = numerator % denominator;
    if (remainder < 0)
        remainder = -remainder;
    // remainder < denominator ≤ 10^38, so twice it still fits.
    if (remainder * 2 >= denominator)
        quotient += numerator < 0 ? -1 : 1;
    return quotient;
}

bool fits(Wide value)
{
    return value >= Wide(kMinUnits) && value <= Wide(kMaxUnits);
}

quint64 magnitude(qint64 value)
{
    // Subtracting in unsigned arithmetic also handles the lowest qint64, whose plain negation
    // would overflow.
    return value < 0 ? quint64(0) - quint64(value) : quint64(value);
}

} // namespace

Decimal Decimal::normalised(qint64 units, int scale)
{
    // Only zeros of the fraction go: 1250 at scale 2 becomes 125 at scale 1, while 100 at scale 0
    // stays.
    while (scale > 0 && units % 10 == 0) {
        units /= 10;
        --scale;
    }
    return Decimal(units, units == 0 ? 0 : scale);
}

// Collects the digits without the point and counts the places, then lets the exponent shift that
// count. "-1.250e1" gives digits 1250 and scale 3, the exponent makes the scale 2, and trimming
// leaves 125 at scale 1, so -12.5. `into` is written only when the result is Reading::number.
Decimal::Reading Decimal::read(QStringView text, Decimal &into)
{
    const QStringView trimmed = text.trimmed();
    qsizetype at = 0;
    bool negative = false;
    if (at < trimmed.size() && (trimmed[at] == u'+' || trimmed[at] == u'-')) {
        negative = trimmed[at] == u'-';
        ++at;
    }
    QString digits;
    int scale = 0;
    bool point = false;
    bool anyDigit = false;
    for (; at < trimmed.size(); ++at) {
        const QChar c = trimmed[at];
        if (c == u'.' && !point) {
            point = true;
            continue;
        }
        // Accepted only after a digit, so "e5" fails the digit test below; the break leaves `at`
        // on the letter, which is how the exponent part knows there is one.
        if ((c == u'e' || c == u'E') && anyDigit)
            break;
        if (c < u'0' || c > u'9')
            return Reading::notANumber;
        anyDigit = true;
        // Leading zeros carry nothing; a fraction's zeros still move the point.
        if (!digits.isEmpty() || c != u'0')
            digits.append(c);
        if (point)
            ++scale;
    }
    if (!anyDigit)
        return Reading::notANumber;
    // An exponent, as a JSON number's text may carry one ("1e+20"): it only moves the point.
    qint64 exponent = 0;
    if (at < trimmed.size()) {
        ++at;
        bool exponentNegative = false;
        if (at < trimmed.size() && (trimmed[at] == u'+' || trimmed[at] == u'-')) {
            exponentNegative = trimmed[at] == u'-';
            ++at;
        }
        if (at == trimmed.size())
            return Reading::notANumber;
        for (; at < trimmed.size(); ++at) {
            const QChar c = trimmed[at];
            if (c < u'0' || c > u'9')
                return Reading::notANumber;
            // Capped so that a long run of exponent digits cannot overflow the integer.
            exponent = std::min<qint64>(exponent * 10 + (c.unicode() - u'0'), 100000);
        }
        if (exponentNegative)
            exponent = -exponent;
    }
    // No digits left means the value is zero, settled before the range checks so that "0e999" is
    // zero and not out of range.
    if (digits.isEmpty()) {
        into = Decimal();
        return Reading::number;
    }
    qint64 shifted = qint64(scale) - exponent;
    if (shifted < 0) {
        // Tested before the zeros are appended, so a huge exponent never builds a huge string:
        // "1e20" would need 21 digits and stops here.
        if (digits.size() - shifted > maxDigits)
            return Reading::outOfRange;
        digits.append(QString(qsizetype(-shifted), u'0'));
        shifted = 0;
    }
    // A loose bound that keeps the narrowing to int in range; 1.5 followed by twenty zeros passes
    // and is trimmed to 1.5 before the strict limits apply.
    if (shifted > 4 * maxScale)
        return Reading::outOfRange;
    scale = int(shifted);
    // Trailing zeros of the fraction carry nothing either.
    while (scale > 0 && !digits.isEmpty() && digits.back() == u'0') {
        digits.chop(1);
        --scale;
    }
    if (digits.isEmpty()) {
        into = Decimal();
        return Reading::number;
    }
    if (digits.size() > maxDigits || scale > maxScale)
        return Reading::outOfRange;
    bool fitsUnits = false;
    // Nineteen digits can still exceed a qint64, so the conversion has the last word. It reads the
    // magnitude alone, which makes the later negation free of overflow.
    const qint64 units = digits.toLongLong(&fitsUnits);
    if (!fitsUnits)
        return Reading::outOfRange;
    into = normalised(negative ? -units : units, scale);
    return Reading::number;
}

std::optional<Decimal> Decimal::parse(QStringView text)
{
    Decimal value;
    if (read(text, value) != Reading::number)
        return std::nullopt;
    return value;
}

std::optional<Decimal> Decimal::fromJson(const Json &value)
{
    if (value.is_boolean())
        return Decimal(value.get<bool>() ? 1 : 0);
    // Comes before the signed test because the JSON library counts unsigned values as integers
    // too, and one above the qint64 maximum would wrap there.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > quint64(kMaxUnits))
            return std::nullopt;
        return Decimal(qint64(number));
    }
    if (value.is_number_integer())
        return Decimal(value.get<std::int64_t>());
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (!std::isfinite(number))
            return std::nullopt;
        // The shortest text that reads back to the same double: the number the panel wrote.
        char buffer[400];
        const auto written = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed);
        if (written.ec != std::errc())
            return std::nullopt;
        // to_chars writes no terminating zero, so the length must be passed along.
        return parse(QString::fromLatin1(buffer, written.ptr - buffer));
    }
    if (value.is_string())
        return parse(QString::fromStdString(value.get<std::string>()));
    return std::nullopt;
}

qint64 Decimal::rounded() const
{
    // |units| / 10^scale ≤ |units|, so the result always fits.
    return qint64(roundedQuotient(Wide(m_units), powerOfTen(m_scale)));
}

std::optional<qint64> Decimal::percentOf(qint64 amount, Rounding rounding) const
{
    // |amount × units| < 2^126: the product itself never overflows the wide type.
    const Wide product = Wide(amount) * Wide(m_units);
    // The two extra powers of ten are the division by 100. For 12.5 percent of 999, 999 × 125 =
    // 124875 over 1000 is 124.875: 125 to the nearest, 124 toward zero.
    const Wide divisor = powerOfTen(m_scale + 2);
    // Integer division drops the fraction toward zero.
    const Wide result =
        rounding == Rounding::towardZero ? product / divisor : roundedQuotient(product, divisor);
    if (!fits(result))
        return std::nullopt;
    return qint64(result);
}

std::optional<Decimal> Decimal::hundredMinus() const
{
    // 100 is first brought to this scale: for 12.5 it is 1000 - 125 = 875, so 87.5. With 17 or
    // more places the scaled 100 exceeds a qint64, so a small value gives nothing.
    const Wide units = Wide(100) * powerOfTen(m_scale) - Wide(m_units);
    if (!fits(units))
        return std::nullopt;
    return normalised(qint64(units), m_scale);
}

std::optional<Decimal> Decimal::tenth() const
{
    // A final zero divides out, 50 becoming 5; otherwise the point moves instead, 95 becoming 95
    // at scale 1.
    if (m_units % 10 == 0)
        return normalised(m_units / 10, m_scale);
    if (m_scale + 1 > maxScale + 1)
        return std::nullopt;
    return Decimal(m_units, m_scale + 1);
}

Decimal Decimal::roundedTo(int places) const
{
    // Beyond this point at least one place is dropped: 8.755 to two places is 8755 / 10, rounded
    // to 876, so 8.76. Rounding can create new zeros, hence the normalising: 1.999 gives 200 at
    // scale 2, then 2.
    if (m_scale <= places)
        return *this;
    // Dividing never grows the units, so the result always fits.
    return normalised(qint64(roundedQuotient(Wide(m_units), powerOfTen(m_scale - places))), places);
}

QString Decimal::toString() const
{
    QString digits = QString::number(magnitude(m_units));
    if (m_scale > 0) {
        // Pads until one digit stands before the point: 5 at scale 2 becomes "005", then "0.05".
        if (digits.size() <= m_scale)
            digits.prepend(QString(m_scale - digits.size() + 1, u'0'));
        digits.insert(digits.size() - m_scale, u'.');
    }
    return m_units < 0 ? u'-' + digits : digits;
}

namespace Money {

std::optional<qint64> add(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return std::nullopt;
    return sum;
}

std::optional<qint64> subtract(qint64 a, qint64 b)
{
    qint64 difference = 0;
    if (__builtin_sub_overflow(a, b, &difference))
        return std::nullopt;
    return difference;
}

std::optional<qint64> multiply(qint64 a, qint64 b)
{
    qint64 product = 0;
    if (__builtin_mul_overflow(a, b, &product))
        return std::nullopt;
    return product;
}

QString magnitudeText(qint64 cents)
{
    const quint64 whole = magnitude(cents);
    // The remainder is padded to two digits, so 1905 reads "19.05" and not "19.5".
    return QString::number(whole / 100) + u'.' + QStringLiteral("%1").arg(whole % 100, 2, 10, QChar(u'0'));
}

} // namespace Money
