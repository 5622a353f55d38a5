#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// The cipher of the configuration file handed to the proxy core, and the key material it shares with
// the secure preferences.
//
// Stored form: standard Base64 (with padding, no line breaks) of nonce(12) ‖ AES-256-GCM ciphertext ‖
// tag(16), no associated data. The key is SHA-256 of the build's 32-byte password.
//
// Every function here is pure (apart from fresh random bytes) and safe to call from any thread.

// A failure of the cipher, the random source or the stored form. Nothing usable is produced when one
// is thrown: callers must not write or use a partial result.
class CryptoError : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

// The input is not in the expected stored form (bad Base64, too short).
class CipherFormatError : public CryptoError
{
  public:
    using CryptoError::CryptoError;
};

using AesKey = std::array<std::uint8_t, 32>;

// The build's 32-byte password, recovered from the masked form compiled into the program.
std::array<std::uint8_t, 32> decodeAesMaterial();

// The password as (UTF-8) text.
std::string configEncryptionPassword();

// SHA-256 of the password's UTF-8 bytes: the AES-256 key of the configuration file and the preferences.
AesKey configEncryptionKey();

// Encrypts the YAML text into the stored form; an empty text gives an empty text.
// There is deliberately no unencrypted or merely obfuscated fallback: if the cipher or the random source
// fails this throws CryptoError, and the caller must then write nothing.
std::string encryptConfig(std::string_view yaml);

// Reverses encryptConfig (an empty text gives an empty text). Throws CipherFormatError for text that is
// not the stored form and CryptoError when authentication fails (wrong key or altered text).
std::string decryptConfig(std::string_view stored);

// AES-256-GCM primitives shared with the preferences cipher. `out` receives iv ‖ ciphertext ‖ tag.
namespace aes_gcm {
inline constexpr std::size_t ivSize = 12;
inline constexpr std::size_t tagSize = 16;

// Draws a fresh IV and appends iv ‖ ciphertext ‖ tag of `plain` to `out`. Throws CryptoError.
void seal(const AesKey &key, std::string_view plain, std::string &out);

// Opens iv ‖ ciphertext ‖ tag; throws CryptoError when the tag does not match or the input is shorter
// than an IV and a tag.
std::string open(const AesKey &key, std::string_view sealed);
} // namespace aes_gcm
