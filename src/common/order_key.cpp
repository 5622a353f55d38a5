/*
 * Makes order keys that compare as plain strings, so a row can be placed between two others
 * without touching their keys. generateKeyBetween validates its bounds, splits each into integer
 * and fraction, and prefers a whole integer from incrementInteger or decrementInteger; only when
 * none fits does midpoint work out a fraction. Bad input ends in fail, which throws.
 */
#include "common/order_key.h"

#include <string_view>

namespace {

// The digits stand in ascending character code, which makes string order agree with digit value;
// digitIndex has to follow the same order.
constexpr std::string_view kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr int kBase = int(kDigits.size());
constexpr QChar kZero = u'0';
const QString kIntegerZero = QStringLiteral("a0");
// Never a key on its own, so there is always room for a key below any valid one.
const QString kSmallestInteger = QStringLiteral("A") + QString(26, kZero);

[[noreturn]] void fail(const QString &message)
{
    throw std::invalid_argument(message.toStdString());
}

int digitIndex(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'Z')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'z')
        return u - u'a' + 36;
    return -1;
}

QChar digitAt(int index)
{
    return QLatin1Char(kDigits[std::size_t(index)]);
}

// Length includes the head letter: "a" and "Z" give 2, "z" and "A" give 27. An empty key or
// another head throws.
int integerLength(const QString &key)
{
    const QChar head = key.isEmpty() ? QChar() : key.front();
    if (head >= u'a' && head <= u'z')
        return head.unicode() - u'a' + 2;
    if (head >= u'A' && head <= u'Z')
        return u'Z' - head.unicode() + 2;
    fail(QStringLiteral("Invalid order key head: ") + (key.isEmpty() ? QString() : QString(head)));
}

QString integerPart(const QString &key)
{
    const int length = integerLength(key);
    if (length > key.size())
        fail(QStringLiteral("Invalid order key: ") + key);
    return key.left(length);
}

void validateKey(const QString &key)
{
    if (key == kSmallestInteger)
        fail(QStringLiteral("Invalid order key: ") + key);
    const QString integer = integerPart(key);
    // A character outside the digit alphabet has no neighbour to step to, so it cannot take part in
    // arithmetic; treat it as malformed rather than produce an arbitrary key.
    for (qsizetype i = 1; i < key.size(); ++i) {
        if (digitIndex(key[i]) < 0)
            fail(QStringLiteral("Invalid order key: ") + key);
    }
    // With a trailing zero allowed, "a1" and "a10" would be the same number, with no key between
    // them.
    if (key.size() > integer.size() && key.back() == kZero)
        fail(QStringLiteral("Invalid order key: ") + key);
}

void validateInteger(const QString &integer)
{
    if (integer.size() != integerLength(integer))
        fail(QStringLiteral("Invalid integer part of order key: ") + integer);
}

// Adds one with carry from the last digit. "a9" becomes "aA", "az" overflows to "b00", "Yzz" to
// "Z0" and "Zz" to "a0". Gives nothing once the largest integer, "z" followed by 26 "z" digits, is
// reached.
std::optional<QString> incrementInteger(const QString &integer)
{
    validateInteger(integer);
    const QChar head = integer.front();
    QString digits = integer.mid(1);
    bool carry = true;
    for (qsizetype i = digits.size() - 1; carry && i >= 0; --i) {
        const int next = digitIndex(digits[i]) + 1;
        if (next == kBase) {
            digits[i] = kZero;
        } else {
            digits[i] = digitAt(next);
            carry = false;
        }
    }
    if (!carry)
        return QString(head) + digits;
    if (head == u'Z')
        return kIntegerZero;
    if (head == u'z')
        return std::nullopt;
    const QChar newHead(head.unicode() + 1);
    // Upper-case heads are negative and shorten towards "Z"; lower-case heads lengthen.
    if (newHead > u'a')
        digits.append(kZero);
    else
        digits.chop(1);
    return QString(newHead) + digits;
}

// Mirror of incrementInteger, borrowing from the last digit: "b00" becomes "az", "a0" becomes "Zz"
// and "Z0" becomes "Yzz". Gives nothing below the smallest integer.
std::optional<QString> decrementInteger(const QString &integer)
{
    validateInteger(integer);
    const QChar head = integer.front();
    QString digits = integer.mid(1);
    const QChar largestDigit = digitAt(kBase - 1);
    bool borrow = true;
    for (qsizetype i = digits.size() - 1; borrow && i >= 0; --i) {
        const int previous = digitIndex(digits[i]) - 1;
        if (previous == -1) {
            digits[i] = largestDigit;
        } else {
            digits[i] = digitAt(previous);
            borrow = false;
        }
    }
    if (!borrow)
        return QString(head) + digits;
    if (head == u'a')
        return QStringLiteral("Z") + largestDigit;
    if (head == u'A')
        return std::nullopt;
    const QChar newHead(head.unicode() - 1);
    if (newHead < u'Z')
        digits.append(largestDigit);
    else
        digits.chop(1);
    return QString(newHead) + digits;
}

// A digit string strictly between a and b read as fractions (b absent = 1).
QString midpoint(const QString &a, const std::optional<QString> &b)
{
    if (b && a >= *b)
        fail(QStringLiteral("Second order key must be greater than the first: ") + a + QStringLiteral(", ") +
             *b);
    if ((!a.isEmpty() && a.back() == kZero) || (b && !b->isEmpty() && b->back() == kZero))
        fail(QStringLiteral("Trailing zeros are not allowed: ") + a + QStringLiteral(", ") +
             b.value_or(QStringLiteral("null")));
    if (b) {
        // The shared prefix is kept and only the remainder is halved. Missing digits of a count as
        // zero, so "" and "01" share "0" and go on with "" and "1".
        qsizetype n = 0;
        while (n < b->size() && (n < a.size() ? a[n] : kZero) == (*b)[n])
            ++n;
        if (n > 0)
            return b->left(n) + midpoint(a.mid(n), b->mid(n));
    }
    const int digitA = a.isEmpty() ? 0 : digitIndex(a.front());
    const int digitB = (!b || b->isEmpty()) ? kBase : digitIndex(b->front());
    // A free digit lies between the two first digits, so one digit is enough: an empty a and no b
    // give 0 and 62, hence index 31, "V".
    if (digitB - digitA > 1)
        return QString(digitAt((digitA + digitB + 1) / 2));
    // The first digits are neighbours, but b goes on, so its first digit alone is above a and
    // below b: "1" and "25" give "2".
    if (b && b->size() > 1)
        return b->left(1);
    // Keeping a's digit already stays below b, so the rest only has to exceed a's remainder: "1"
    // and "2" give "1V".
    return QString(digitAt(digitA)) + midpoint(a.mid(1), std::nullopt);
}

} // namespace

QString Indexing::generateKeyBetween(const std::optional<QString> &a, const std::optional<QString> &b)
{
    if (a)
        validateKey(*a);
    if (b)
        validateKey(*b);
    if (a && b && *a >= *b)
        fail(QStringLiteral("Second order key must be greater than the first: ") + *a + QStringLiteral(", ") +
             *b);

    if (!a) {
        if (!b)
            return kIntegerZero;
        const QString ib = integerPart(*b);
        const QString fb = b->mid(ib.size());
        if (ib == kSmallestInteger)
            return ib + midpoint(QString(), fb);
        // b carries a fraction, so its bare integer already sorts below it: "a1V" gives "a1".
        if (ib < *b)
            return ib;
        // Only the smallest integer has no predecessor, and it was handled above.
        return *decrementInteger(ib);
    }

    const QString ia = integerPart(*a);
    const QString fa = a->mid(ia.size());
    if (!b) {
        const std::optional<QString> next = incrementInteger(ia);
        // The largest integer has no successor, so the key grows in its fraction instead.
        return next ? *next : ia + midpoint(fa, std::nullopt);
    }

    const QString ib = integerPart(*b);
    const QString fb = b->mid(ib.size());
    if (ia == ib)
        return ia + midpoint(fa, fb);
    const std::optional<QString> next = incrementInteger(ia);
    // The next integer serves only if it is still below b: "a0" and "a2" give "a1", while "a0" and
    // "a1" fall through to "a0V".
    if (next && *next < *b)
        return *next;
    return ia + midpoint(fa, std::nullopt);
}

QList<QString> Indexing::generateNKeysBetween(int n)
{
    QList<QString> keys;
    if (n < 1)
        return keys;
    keys.reserve(n);
    keys.append(generateKeyBetween(std::nullopt, std::nullopt));
    while (keys.size() < n)
        keys.append(generateKeyBetween(keys.back(), std::nullopt));
    return keys;
}
