/*
 * Reads one account's mark from the preferences under a key that carries a hash of the e-mail. A
 * mark found under the older clear-text key is moved to the hashed key during the same read.
 */
#include "common/account_marks.h"

#include "common/preferences.h"

#include <QCryptographicHash>

std::optional<QString> accountMarkKey(QLatin1String base, const QString &email)
{
    const QString trimmed = email.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // The program's own prefix keeps the key from being the same hash of the address that other places
    // may keep of it.
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayLiteral("morvane account mark\n") + trimmed.toUtf8(), QCryptographicHash::Sha256);
    return QString(base) + u'_' + QString::fromLatin1(digest.toHex());
}

QCoro::Task<std::optional<QString>> readAccountMark(QLatin1String base, QString email)
{
    const std::optional<QString> accountKey = accountMarkKey(base, email);
    if (!accountKey)
        co_return std::nullopt;
    const QString key = *accountKey;
    const QString clearKey = QString(base) + u'_' + email;
    Preferences &store = preferences();
    auto reading = store.getString(key);
    std::optional<QString> mark = co_await std::move(reading);
    auto readingClear = store.getString(clearKey);
    const std::optional<QString> clear = co_await std::move(readingClear);
    if (!clear)
        co_return mark;
    if (!mark) {
        auto moving = store.setString(key, *clear);
        co_await std::move(moving);
        mark = clear;
    }
    // Removal comes after the write, so a run that stops between the two still finds the clear key
    // next time and finishes the move.
    auto removing = store.remove(clearKey);
    co_await std::move(removing);
    co_return mark;
}
