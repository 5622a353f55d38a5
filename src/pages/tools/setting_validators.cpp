/*
 * Turns field texts into either an error message or an empty optional. The checks build on one
 * another: the numeric ones first run wholeNumber(), which itself starts with required(), and the
 * first message found is returned. Nothing is stored between calls.
 */
#include "pages/tools/setting_validators.h"

#include "l10n/app_localizations.h"

#include <QRegularExpression>
#include <algorithm>

namespace setting_validators {

namespace {

// Surrounding spaces are accepted, so " 7892 " gives 7892. Letters, fractions and numbers too
// large for 64 bits give an empty optional.
std::optional<qint64> parseWhole(const QString &text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<QString> required(const QString &label, const QString &text)
{
    // Does not trim: a single space passes here and is caught in wholeNumber() when parsing fails.
    if (text.isEmpty())
        return appLocalizations().emptyTip(label);
    return std::nullopt;
}

std::optional<QString> wholeNumber(const QString &label, const QString &text)
{
    if (auto empty = required(label, text))
        return empty;
    if (!parseWhole(text))
        return appLocalizations().numberTip(label);
    return std::nullopt;
}

std::optional<QString> url(const QString &label, const QString &text)
{
    if (auto empty = required(label, text))
        return empty;
    static const QRegularExpression scheme(QStringLiteral("^(http|https|ftp)://"));
    if (!scheme.match(text).hasMatch())
        return appLocalizations().urlTip(label);
    return std::nullopt;
}

std::optional<QString> guardInterval(const QString &label, const QString &text)
{
    if (auto number = wholeNumber(label, text))
        return number;
    // Dereferencing is valid only because wholeNumber() has already parsed the same text.
    const qint64 seconds = *parseWhole(text);
    if (seconds < 5 || seconds > 600)
        return appLocalizations().proxyGuardIntervalDesc();
    return std::nullopt;
}

qint64 clampGuardInterval(qint64 seconds)
{
    return std::clamp<qint64>(seconds, 5, 600);
}

std::optional<QString> port(const QString &label, const QString &text, bool mixed, const QStringList &others)
{
    if (auto number = wholeNumber(label, text))
        return number;
    const qint64 value = *parseWhole(text);
    // Comes before the range and conflict checks, so several ports may be 0 together. A mixed port
    // of 0 goes on and fails the range check.
    if (value == 0 && !mixed)
        return std::nullopt;
    if (value < minPort || value > maxPort)
        return appLocalizations().portTip(label);
    for (const QString &other : others) {
        // A text that does not parse never equals the value; its own field reports it.
        if (parseWhole(other) == value)
            return appLocalizations().portConflictTip();
    }
    return std::nullopt;
}

} // namespace setting_validators
