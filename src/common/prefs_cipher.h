#pragma once

#include "common/config_encrypt.h"

#include <QString>
#include <mutex>

// Encrypts single preference values at rest. Stored form: "enc1:" followed by URL-safe Base64 (with
// padding) of iv(12) ‖ AES-256-GCM ciphertext ‖ tag(16), no associated data. The key is the one of the
// configuration file. Safe to use from any thread.
class PrefsCipher
{
  public:
    // The marker that tells an encrypted value from a plain (older) one.
    static constexpr char marker[] = "enc1:";

    // The process-wide cipher, keyed with configEncryptionKey(). The key is derived at the first
    // encryption or decryption, not at the first call: deriving it initialises the crypto library, which
    // a start with nothing encrypted stored never needs.
    static const PrefsCipher &instance();

    explicit PrefsCipher(const AesKey &key) : key_(key), derived_(true) {}

    // Encrypts with a fresh random IV, so equal values give different texts. Throws CryptoError.
    QString encrypt(const QString &plainText) const;

    // A value without the marker is returned unchanged. Otherwise throws CipherFormatError for broken
    // Base64 or a blob shorter than 13 bytes ("prefs cipher blob too short"), and CryptoError when
    // authentication fails. Malformed UTF-8 in the plaintext becomes U+FFFD.
    QString decrypt(const QString &value) const;

    // Initialises the crypto library (some milliseconds of loading) and derives the key ahead of the
    // first value, on whichever thread calls it, so that a start reading encrypted values on its way to
    // the first frame only decrypts them. Never throws: a failure shows again at that first value.
    void prepare() const;

  private:
    PrefsCipher() = default;
    const AesKey &key() const;

    mutable AesKey key_{};
    // Set at construction only; when false, key_ is filled once under `once_`.
    const bool derived_ = false;
    mutable std::once_flag once_;
};

// Shorthand for PrefsCipher::instance().
inline const PrefsCipher &prefsCipher()
{
    return PrefsCipher::instance();
}
