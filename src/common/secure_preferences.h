#pragma once

// Credentials and cached account data kept encrypted at rest in the preferences store.
//
// Values of sensitive keys (the keys below and the three per-conversation prefixes) are stored in the
// cipher's "enc1:" form; every other key passes through to the store unchanged, even a value that happens
// to start with "enc1:". Values written before encryption existed are still read and are rewritten
// encrypted the first time they are read, or by migrateLegacyPlaintext().
//
// Nothing here throws and nothing here logs: a value that cannot be decrypted reads as absent, and a value
// that cannot be encrypted is not written at all (the plain text never reaches the file as a fallback).

#include "common/preferences.h"
#include "common/prefs_cipher.h"

#include <QCoroTask>
#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringView>
#include <array>
#include <functional>
#include <optional>

// The keys whose values are encrypted at rest.
namespace SecureKeys {
inline constexpr char authToken[] = "auth_token";
inline constexpr char email[] = "email";
inline constexpr char password[] = "password";
inline constexpr char apiBaseUrl[] = "api_base_url";
inline constexpr char cachedUserInfo[] = "cached_user_info";
inline constexpr char cachedSubscribeInfo[] = "cached_subscribe_info";
inline constexpr char cachedRemoteConfig[] = "cached_remote_config";
inline constexpr char landingProxy[] = "landing_proxy";

// Per-conversation states of the customer-service chats: the prefix followed by a conversation id.
inline constexpr char chatwootConversationPrefix[] = "chatwoot_conversation_";
inline constexpr char crispChatStatePrefix[] = "crisp_chat_state_";
inline constexpr char customerServiceCachePrefix[] = "customer_service_cache_";

inline constexpr std::array<const char *, 8> all = {
    authToken,          email,        password, apiBaseUrl, cachedUserInfo, cachedSubscribeInfo,
    cachedRemoteConfig, landingProxy,
};
inline constexpr std::array<const char *, 3> prefixes = {
    chatwootConversationPrefix,
    crispChatStatePrefix,
    customerServiceCachePrefix,
};
} // namespace SecureKeys

class SecurePreferences
{
  public:
    // Turns a plain value into its stored form; throws when it cannot.
    using Encrypt = std::function<QString(const QString &plain)>;

    // `cipher` decrypts, and encrypts unless `encrypt` is given (tests pass one that fails).
    explicit SecurePreferences(Preferences &store, const PrefsCipher &cipher = prefsCipher(),
                               Encrypt encrypt = {});
    SecurePreferences(const SecurePreferences &) = delete;
    SecurePreferences &operator=(const SecurePreferences &) = delete;

    // One of SecureKeys::all, or a key that starts with one of SecureKeys::prefixes.
    static bool isSensitiveKey(QStringView key) noexcept;

    // Nothing when the key is missing, does not hold a text, the store is unavailable, or an encrypted
    // value cannot be decrypted (wrong key, damaged or too short); that stored value is left untouched.
    // A plain value under a sensitive key is rewritten encrypted before it is returned.
    QCoro::Task<std::optional<QString>> getString(QString key);

    // What read() found under a key.
    struct Read
    {
        // As getString gives it.
        std::optional<QString> value{};
        // An encrypted value is stored but cannot be decrypted; it is left as it is.
        bool undecryptable = false;
    };
    // getString, telling a value that cannot be decrypted apart from a missing one.
    QCoro::Task<Read> read(QString key);

    // An empty value under a sensitive key removes the key. False when the store is unavailable, the
    // file could not be written, or the value could not be encrypted (then nothing is written).
    QCoro::Task<bool> setString(QString key, QString value);

    QCoro::Task<bool> remove(QString key);

    // Rewrites encrypted every sensitive key whose value is a non-empty plain text, one key after
    // another. Does nothing when the store is unavailable. Run once per start, before credentials are read.
    QCoro::Task<> migrateLegacyPlaintext();

  private:
    std::optional<QString> encrypted(const QString &value) const noexcept;
    // Rewrites a plain value read at `generation` encrypted, unless this object has issued a write of the
    // key since: that newer write decides the value and must not be overwritten by the older one.
    QCoro::Task<> upgradeLegacyValue(QString key, QString plain, quint64 generation);
    quint64 generationOf(const QString &key) const { return m_writes.value(key); }
    void noteWrite(const QString &key) { ++m_writes[key]; }

    Preferences &m_store;
    const PrefsCipher &m_cipher;
    Encrypt m_encrypt;
    // Number of writes issued through this object per sensitive key.
    QHash<QString, quint64> m_writes;
};

// The process-wide secure preferences over preferences(), created on first use.
SecurePreferences &securePreferences();
