/*
 * Turns configuration text into Base64 of IV, AES-256-GCM ciphertext and tag, and back, calling
 * OpenSSL through function pointers held in LibCrypto. encryptConfig derives the key, then
 * encrypts and encodes one small piece at a time; decryptConfig decodes the whole text first and
 * leaves decryption to aes_gcm::open. Both encrypting paths go through GcmSealer, which serves one
 * message and needs its calls in order: construction, the updates, then finish. The configuration
 * functions derive the key anew on each non-empty call, and failures leave as exceptions.
 */
#include "common/config_encrypt.h"

#include "common/libcrypto.h"

#include <algorithm>
#include <array>
#include <climits>
#include <memory>

// Defined in the source generated from the build's password (cmake/config_password.cmake).
namespace config_material {
extern const unsigned char masked[32];
extern const unsigned char mask[32];
} // namespace config_material

namespace {

const LibCrypto &openSsl()
{
    const LibCrypto *loaded = libCrypto();
    if (!loaded)
        throw CryptoError("the OpenSSL library cannot be loaded");
    return *loaded;
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(LibCrypto::EVP_CIPHER_CTX_free)>;

CipherCtx newCipherCtx()
{
    const LibCrypto &ssl = openSsl();
    // The deleter is the library's own function pointer. unique_ptr does not call it for a null
    // context, so the failure below needs no clean-up.
    CipherCtx ctx(ssl.EVP_CIPHER_CTX_new(), ssl.EVP_CIPHER_CTX_free);
    if (!ctx)
        throw CryptoError("cannot create the cipher context");
    return ctx;
}

// EVP lengths are ints; a configuration never gets near that, but feed it in pieces so it cannot matter.
constexpr std::size_t maxChunk = INT_MAX / 2;

const unsigned char *bytes(std::string_view s)
{
    return reinterpret_cast<const unsigned char *>(s.data());
}

unsigned char *bytes(std::string &s, std::size_t at)
{
    // `at` may equal the size, as in aes_gcm::open once the whole plaintext is written.
    return reinterpret_cast<unsigned char *>(s.data()) + at;
}

constexpr char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Writes the Base64 of n bytes to `out` (with padding) and returns the end of what it wrote.
char *base64Encode(const unsigned char *in, std::size_t n, char *out)
{
    std::size_t i = 0;
    // Three bytes become four 6-bit digits: 4D 61 6E gives 19, 22, 5, 46, which is "TWFu". The
    // loop leaves zero, one or two bytes over.
    for (; i + 3 <= n; i += 3) {
        const std::uint32_t v = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) | in[i + 2];
        *out++ = base64Alphabet[v >> 18];
        *out++ = base64Alphabet[(v >> 12) & 63];
        *out++ = base64Alphabet[(v >> 6) & 63];
        *out++ = base64Alphabet[v & 63];
    }
    // The missing bytes count as zero bits and "=" fills the group to four: the single byte 4D
    // gives "TQ==", and 4D 61 gives "TWE=".
    if (const std::size_t rest = n - i; rest > 0) {
        std::uint32_t v = std::uint32_t(in[i]) << 16;
        if (rest == 2)
            v |= std::uint32_t(in[i + 1]) << 8;
        *out++ = base64Alphabet[v >> 18];
        *out++ = base64Alphabet[(v >> 12) & 63];
        *out++ = rest == 2 ? base64Alphabet[(v >> 6) & 63] : '=';
        *out++ = '=';
    }
    return out;
}

constexpr std::size_t base64Size(std::size_t n)
{
    // Rounds up to whole groups: 29 bytes give 31 / 3 = 10 groups, so 40 characters.
    return (n + 2) / 3 * 4;
}

// Strict: standard alphabet, padding required, nothing else allowed.
std::string base64Decode(std::string_view in)
{
    // Built once, on the first call. "=" has no entry of its own, so it stays -1 and is rejected
    // wherever it is not counted as final padding.
    static const auto table = [] {
        std::array<std::int8_t, 256> t{};
        t.fill(-1);
        for (int i = 0; i < 64; ++i)
            t[static_cast<unsigned char>(base64Alphabet[i])] = static_cast<std::int8_t>(i);
        return t;
    }();
    if (in.size() % 4 != 0)
        throw CipherFormatError("invalid Base64 length");
    std::size_t padding = 0;
    if (!in.empty() && in.back() == '=')
        padding = in.size() >= 2 && in[in.size() - 2] == '=' ? 2 : 1;
    std::string out;
    out.reserve(in.size() / 4 * 3);
    for (std::size_t i = 0; i < in.size(); i += 4) {
        const bool last = i + 4 == in.size();
        const std::size_t digits = last ? 4 - padding : 4;
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            // Padding positions add zero bits, which keeps the digits aligned: "TQ==" gives v =
            // 4D0000 hex, and with two digits only the top byte, 4D, is written.
            int d = 0;
            if (k < digits) {
                d = table[static_cast<unsigned char>(in[i + k])];
                if (d < 0)
                    throw CipherFormatError("invalid Base64 character");
            }
            v = (v << 6) | std::uint32_t(d);
        }
        out.push_back(static_cast<char>(v >> 16));
        if (digits > 2)
            out.push_back(static_cast<char>((v >> 8) & 0xff));
        if (digits > 3)
            out.push_back(static_cast<char>(v & 0xff));
    }
    return out;
}

// The derived key, wiped from memory when it goes out of scope.
struct ScopedKey
{
    // If the derivation throws, the object never comes to exist and its destructor does not run,
    // so the destructor can rely on libCrypto() not being null.
    AesKey value = configEncryptionKey();
    // The key was derived with OpenSSL, so the library is loaded.
    ~ScopedKey() { libCrypto()->OPENSSL_cleanse(value.data(), value.size()); }
};

// AES-256-GCM encryption fed in pieces: the IV is drawn on construction, the tag produced by finish().
class GcmSealer
{
  public:
    explicit GcmSealer(const AesKey &key)
    {
        // GCM loses its protection when an IV repeats under the same key, so each sealer draws its
        // own and must seal just one message.
        if (ssl_.RAND_bytes(iv_.data(), int(iv_.size())) != 1)
            throw CryptoError("the secure random source failed");
        // The cipher is chosen first without key or IV, because the IV length has to be set before
        // the IV itself is handed over.
        if (ssl_.EVP_EncryptInit_ex(ctx_.get(), ssl_.EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
            ssl_.EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_GCM_SET_IVLEN, int(iv_.size()), nullptr) != 1 ||
            ssl_.EVP_EncryptInit_ex(ctx_.get(), nullptr, nullptr, key.data(), iv_.data()) != 1)
            throw CryptoError("cannot initialise the cipher");
    }

    const std::array<unsigned char, aes_gcm::ivSize> &iv() const { return iv_; }

    // GCM is a stream mode: exactly n bytes come out for n bytes in.
    void update(const unsigned char *in, std::size_t n, unsigned char *out)
    {
        for (std::size_t at = 0; at < n; at += maxChunk) {
            const int piece = int(std::min(maxChunk, n - at));
            int produced = 0;
            if (ssl_.EVP_EncryptUpdate(ctx_.get(), out + at, &produced, in + at, piece) != 1 || produced != piece)
                throw CryptoError("encryption failed");
        }
    }

    void finish(unsigned char *tag)
    {
        // GCM holds back no partial block, so the final call must produce nothing; the array only
        // gives it a valid place to write. The tag can be read only after that call.
        unsigned char none[16];
        int produced = 0;
        if (ssl_.EVP_EncryptFinal_ex(ctx_.get(), none, &produced) != 1 || produced != 0 ||
            ssl_.EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_GCM_GET_TAG, int(aes_gcm::tagSize), tag) != 1)
            throw CryptoError("encryption failed");
    }

  private:
    // Members are initialised in this order before the constructor body runs, so the body already
    // has the library and a context to work with.
    const LibCrypto &ssl_ = openSsl();
    CipherCtx ctx_ = newCipherCtx();
    std::array<unsigned char, aes_gcm::ivSize> iv_{};
};

} // namespace

std::array<std::uint8_t, 32> decodeAesMaterial()
{
    std::array<std::uint8_t, 32> material{};
    for (std::size_t i = 0; i < material.size(); ++i)
        material[i] = config_material::masked[i] ^ config_material::mask[i];
    return material;
}

std::string configEncryptionPassword()
{
    const auto material = decodeAesMaterial();
    // Built from the iterator range, so the text has all 32 bytes even if one of them is zero.
    return std::string(material.begin(), material.end());
}

AesKey configEncryptionKey()
{
    auto material = decodeAesMaterial();
    AesKey key{};
    unsigned int length = 0;
    const LibCrypto &ssl = openSsl();
    const bool ok =
        ssl.EVP_Digest(material.data(), material.size(), key.data(), &length, ssl.EVP_sha256(), nullptr) == 1;
    // Wiped before the result is checked, so the password bytes are cleared on the failure path
    // too. OPENSSL_cleanse is used because a plain memset of a dying variable may be optimised
    // away.
    ssl.OPENSSL_cleanse(material.data(), material.size());
    if (!ok || length != key.size())
        throw CryptoError("cannot derive the configuration key");
    return key;
}

namespace aes_gcm {

void seal(const AesKey &key, std::string_view plain, std::string &out)
{
    // Created before `out` grows, so a failing random source or cipher set-up leaves `out` as it
    // was.
    GcmSealer sealer(key);
    const std::size_t start = out.size();
    out.resize(start + ivSize + plain.size() + tagSize);
    // Taken after the resize, which may move the buffer. For 100 bytes appended to an empty `out`,
    // the ciphertext starts at 12 and the tag at 112, 128 bytes in all.
    unsigned char *at = bytes(out, start);
    std::copy(sealer.iv().begin(), sealer.iv().end(), at);
    sealer.update(bytes(plain), plain.size(), at + ivSize);
    sealer.finish(at + ivSize + plain.size());
}

std::string open(const AesKey &key, std::string_view sealed)
{
    // Without this check the unsigned subtraction below would wrap around for short input.
    if (sealed.size() < ivSize + tagSize)
        throw CryptoError("sealed data is shorter than its IV and tag");
    const std::string_view iv = sealed.substr(0, ivSize);
    const std::string_view cipher = sealed.substr(ivSize, sealed.size() - ivSize - tagSize);
    // A copy, because the control call that sets the tag takes a pointer to non-const data.
    std::string tag(sealed.substr(sealed.size() - tagSize));

    const LibCrypto &ssl = openSsl();
    const auto ctx = newCipherCtx();
    if (ssl.EVP_DecryptInit_ex(ctx.get(), ssl.EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        ssl.EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(ivSize), nullptr) != 1 ||
        ssl.EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), bytes(iv)) != 1)
        throw CryptoError("cannot initialise the cipher");

    std::string plain(cipher.size(), '\0');
    std::size_t written = 0;
    for (std::size_t at = 0; at < cipher.size(); at += maxChunk) {
        const std::size_t n = std::min(maxChunk, cipher.size() - at);
        int produced = 0;
        if (ssl.EVP_DecryptUpdate(ctx.get(), bytes(plain, written), &produced, bytes(cipher) + at, int(n)) != 1)
            throw CryptoError("decryption failed");
        written += std::size_t(produced);
    }
    int produced = 0;
    // The tag has to be set before the final call, which does the comparison. Until that succeeds
    // the plaintext is unauthenticated, so on failure it is wiped and not returned.
    if (ssl.EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(tagSize), tag.data()) != 1 ||
        ssl.EVP_DecryptFinal_ex(ctx.get(), bytes(plain, written), &produced) != 1) {
        ssl.OPENSSL_cleanse(plain.data(), plain.size());
        throw CryptoError("authentication failed: wrong key or altered data");
    }
    plain.resize(written + std::size_t(produced));
    return plain;
}

} // namespace aes_gcm

std::string encryptConfig(std::string_view yaml)
{
    if (yaml.empty())
        return {};
    const ScopedKey key;
    GcmSealer sealer(key.value);

    // Encrypted and encoded piece by piece straight into the result, so a configuration of several
    // megabytes never needs a second full-size buffer. Pieces are a multiple of 3 bytes, so their
    // Base64 joins without padding; the last piece goes out together with the tag.
    std::string out(base64Size(aes_gcm::ivSize + yaml.size() + aes_gcm::tagSize), '\0');
    // The 12-byte IV becomes exactly 16 characters without padding, so the ciphertext's Base64 can
    // follow directly.
    static_assert(aes_gcm::ivSize % 3 == 0);
    char *o = base64Encode(sealer.iv().data(), sealer.iv().size(), out.data());

    constexpr std::size_t piece = 3 * 4096;
    std::array<unsigned char, piece + aes_gcm::tagSize> buffer;
    std::size_t at = 0;
    // The strict comparison keeps a full last piece for the code below, so `rest` is 1 to 12288
    // and the tag still fits in the buffer. For 30000 bytes two rounds run and 5424 bytes remain:
    // 16 + 2 * 16384 + 7256 = 40040 characters, the same as base64Size(30028).
    for (; yaml.size() - at > piece; at += piece) {
        sealer.update(bytes(yaml) + at, piece, buffer.data());
        o = base64Encode(buffer.data(), piece, o);
    }
    const std::size_t rest = yaml.size() - at;
    sealer.update(bytes(yaml) + at, rest, buffer.data());
    sealer.finish(buffer.data() + rest);
    o = base64Encode(buffer.data(), rest + aes_gcm::tagSize, o);
    if (o != out.data() + out.size())
        throw CryptoError("encryption failed");
    return out;
}

std::string decryptConfig(std::string_view stored)
{
    if (stored.empty())
        return {};
    const std::string sealed = base64Decode(stored);
    // Checked here as well as in aes_gcm::open so that short text is reported as a format error,
    // before any key is derived.
    if (sealed.size() < aes_gcm::ivSize + aes_gcm::tagSize)
        throw CipherFormatError("configuration text is too short");
    const ScopedKey key;
    return aes_gcm::open(key.value, sealed);
}
