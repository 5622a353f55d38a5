#include "common/secure_preferences.h"

#include <QtCore/QStringList>
#include <utility>

namespace {

bool isEncrypted(const QString &value)
{
    return value.startsWith(QLatin1String(PrefsCipher::marker));
}

} // namespace

SecurePreferences::SecurePreferences(Preferences &store, const PrefsCipher &cipher, Encrypt encrypt)
    : m_store(store), m_cipher(cipher), m_encrypt(std::move(encrypt))
{
}

bool SecurePreferences::isSensitiveKey(QStringView key) noexcept
{
    for (const char *sensitive : SecureKeys::all) {
        if (key == QLatin1String(sensitive))
            return true;
    }
    for (const char *prefix : SecureKeys::prefixes) {
        if (key.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

std::optional<QString> SecurePreferences::encrypted(const QString &value) const noexcept
{
    try {
        return m_encrypt ? m_encrypt(value) : m_cipher.encrypt(value);
    } catch (...) {
        // The reason may quote cipher internals; the caller only needs to know that nothing was written.
        return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> SecurePreferences::getString(QString key)
{
    Read result = co_await read(std::move(key));
    co_return std::move(result.value);
}

QCoro::Task<SecurePreferences::Read> SecurePreferences::read(QString key)
{
    // Taken before the first wait: writes issued after this point are newer than what we are about to read.
    const quint64 generation = generationOf(key);
    std::optional<QString> stored = co_await m_store.getString(key);
    if (!stored || stored->isEmpty() || !isSensitiveKey(key))
        co_return Read{.value = std::move(stored)};
    if (isEncrypted(*stored)) {
        try {
            co_return Read{.value = m_cipher.decrypt(*stored)};
        } catch (...) {
            // Encrypted under another key or damaged: most callers treat it as absent (e.g. signed out).
            co_return Read{.value = std::nullopt, .undecryptable = true};
        }
    }
    co_await upgradeLegacyValue(key, *stored, generation);
    co_return Read{.value = std::move(stored)};
}

QCoro::Task<> SecurePreferences::upgradeLegacyValue(QString key, QString plain, quint64 generation)
{
    // While the store is still opening, this write queues behind operations issued after the read, so a
    // newer value written meanwhile would otherwise be replaced by the old one.
    if (generationOf(key) != generation)
        co_return;
    const std::optional<QString> sealed = encrypted(plain);
    if (!sealed)
        co_return; // stays plain and is retried on the next read
    co_await m_store.setString(key, *sealed);
}

QCoro::Task<bool> SecurePreferences::setString(QString key, QString value)
{
    if (!isSensitiveKey(key))
        co_return co_await m_store.setString(key, value);
    if (value.isEmpty()) {
        noteWrite(key);
        co_return co_await m_store.remove(key);
    }
    const std::optional<QString> sealed = encrypted(value);
    if (!sealed)
        co_return false;
    noteWrite(key);
    co_return co_await m_store.setString(key, *sealed);
}

QCoro::Task<bool> SecurePreferences::remove(QString key)
{
    if (isSensitiveKey(key))
        noteWrite(key);
    co_return co_await m_store.remove(key);
}

QCoro::Task<> SecurePreferences::migrateLegacyPlaintext()
{
    if (!co_await m_store.isInit())
        co_return;
    const QStringList keys = co_await m_store.keys();
    for (const QString &key : keys) {
        if (!isSensitiveKey(key))
            continue;
        const quint64 generation = generationOf(key);
        // Read again now: an earlier key's write may have let another caller change this one.
        const std::optional<QString> stored = co_await m_store.getString(key);
        if (!stored || stored->isEmpty() || isEncrypted(*stored))
            continue;
        co_await upgradeLegacyValue(key, *stored, generation);
    }
}

SecurePreferences &securePreferences()
{
    static SecurePreferences instance(preferences());
    return instance;
}
