#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The checks of the settings dialogs: each gives the message shown under the field, or nothing when the
// text may be submitted. Labels are the field's shown name.
namespace setting_validators {

// Not empty.
std::optional<QString> required(const QString &label, const QString &text);
// A whole number of any sign (the keep-alive interval takes zero and negative numbers too).
std::optional<QString> wholeNumber(const QString &label, const QString &text);
// "http://", "https://" or "ftp://" at the start, written in small letters.
std::optional<QString> url(const QString &label, const QString &text);
// The system-proxy guard's interval: a whole number of seconds from 5 to 600.
std::optional<QString> guardInterval(const QString &label, const QString &text);

inline constexpr int minPort = 1024;
inline constexpr int maxPort = 49151;
// One of the five listening ports. 0 turns a port off, except the mixed port, which is always on; two
// ports on the same number conflict (compared as numbers, so "07892" is 7892). `others` holds the texts
// of the other four fields, shown or not.
std::optional<QString> port(const QString &label, const QString &text, bool mixed, const QStringList &others);
// The guard interval as stored: the number clamped to 5 … 600.
qint64 clampGuardInterval(qint64 seconds);

} // namespace setting_validators
