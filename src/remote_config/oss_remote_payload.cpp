#include "remote_config/oss_remote_payload.h"

#include "common/json_parse.h"
#include "common/libcrypto.h"
#include "common/string_ext.h"
#include "models/remote_config.h"

#include <QByteArray>
#include <array>
#include <climits>
#include <memory>
#include <string>
#include <utility>

// The key and IV are settings of the build (MORVANE_OSS_AES_KEY, MORVANE_OSS_AES_IV), written as byte
// lists into a generated header; without it the publisher's default material applies.
#if __has_include("oss_build_settings.h")
#include "oss_build_settings.h"
#endif

namespace {

using AesBlock = std::array<unsigned char, 16>;

[[maybe_unused]] constexpr AesBlock asciiBlock(const char (&text)[17])
{
    AesBlock block{};
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<unsigned char>(text[i]);
    return block;
}

#ifdef MORVANE_OSS_AES_KEY_BYTES
constexpr AesBlock kAesKey{MORVANE_OSS_AES_KEY_BYTES};
#else
constexpr AesBlock kAesKey = asciiBlock("b1d5e7f9a3c6b2d4");
#endif
#ifdef MORVANE_OSS_AES_IV_BYTES
constexpr AesBlock kAesIv{MORVANE_OSS_AES_IV_BYTES};
#else
constexpr AesBlock kAesIv = asciiBlock("e2b8d1f6c3a9b5d7");
#endif

// The decoded value when the text looks like JSON: it starts, after leading whitespace, with "{" or "["
// and decodes as a whole.
std::optional<Json> jsonIfLooksLike(const QString &text)
{
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace())
        ++start;
    if (start == text.size() || (text.at(start) != QLatin1Char('{') && text.at(start) != QLatin1Char('[')))
        return std::nullopt;
    Json json = jsontext::parse(text);
    if (json.is_discarded())
        return std::nullopt;
    return json;
}

QString withoutWhitespace(const QString &text)
{
    QString compact;
    compact.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace())
            compact.append(c);
    }
    return compact;
}

// Standard or URL-safe alphabet (publishers use either); the length must be a multiple of four, with
// at most two "=" and only at the end.
std::optional<QByteArray> decodeBase64(const QString &text)
{
    static const auto table = [] {
        std::array<signed char, 128> t{};
        t.fill(-1);
        const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
        t['-'] = 62;
        t['_'] = 63;
        return t;
    }();
    const qsizetype length = text.size();
    if (length == 0 || length % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    if (text.at(length - 1) == QLatin1Char('='))
        padding = text.at(length - 2) == QLatin1Char('=') ? 2 : 1;
    const qsizetype digits = length - padding;
    QByteArray out;
    out.reserve(length / 4 * 3);
    quint32 bits = 0;
    int bitCount = 0;
    for (qsizetype i = 0; i < digits; ++i) {
        const char16_t c = text.at(i).unicode();
        const int value = c < 128 ? table[c] : -1;
        if (value < 0)
            return std::nullopt;
        bits = (bits << 6) | quint32(value);
        bitCount += 6;
        if (bitCount >= 8) {
            bitCount -= 8;
            out.append(char((bits >> bitCount) & 0xff));
        }
    }
    return out;
}

// AES-128-CBC with PKCS7 padding; nothing when the input is not whole blocks or the padding is wrong.
std::optional<QByteArray> decryptAes(const QByteArray &cipher)
{
    if (cipher.size() < 16 || cipher.size() % 16 != 0 || cipher.size() > INT_MAX - 16)
        return std::nullopt;
    const LibCrypto *crypto = libCrypto();
    if (!crypto)
        return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(LibCrypto::EVP_CIPHER_CTX_free)> ctx(
        crypto->EVP_CIPHER_CTX_new(), crypto->EVP_CIPHER_CTX_free);
    if (!ctx || crypto->EVP_DecryptInit_ex(ctx.get(), crypto->EVP_aes_128_cbc(), nullptr, kAesKey.data(),
                                           kAesIv.data()) != 1)
        return std::nullopt;
    QByteArray plain(cipher.size() + 16, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(plain.data());
    int written = 0;
    int finalWritten = 0;
    if (crypto->EVP_DecryptUpdate(ctx.get(), out, &written,
                                  reinterpret_cast<const unsigned char *>(cipher.constData()),
                                  int(cipher.size())) != 1 ||
        crypto->EVP_DecryptFinal_ex(ctx.get(), out + written, &finalWritten) != 1)
        return std::nullopt;
    plain.truncate(written + finalWritten);
    return plain;
}

// Some publishers pad the Base64 text once more before encrypting it. Base64 text never ends in a byte
// from 1 to 16, so a valid second padding is unambiguous; without one the plaintext is used as it is.
void stripSecondPadding(QByteArray &plain)
{
    if (plain.isEmpty())
        return;
    const int count = static_cast<unsigned char>(plain.back());
    if (count < 1 || count > 16 || count > plain.size())
        return;
    for (qsizetype i = plain.size() - count; i < plain.size(); ++i) {
        if (static_cast<unsigned char>(plain.at(i)) != count)
            return;
    }
    plain.chop(count);
}

std::optional<std::pair<QString, Json>> decodeBase64Form(const QString &compact)
{
    const std::optional<QByteArray> bytes = decodeBase64(compact);
    if (!bytes)
        return std::nullopt;
    std::optional<QString> text = StringExtension::decodeUtf8Strictly(*bytes);
    if (!text)
        return std::nullopt;
    std::optional<Json> json = jsonIfLooksLike(*text);
    if (!json)
        return std::nullopt;
    return std::pair{std::move(*text), std::move(*json)};
}

std::optional<std::pair<QString, Json>> decodeAesForm(const QString &compact)
{
    const std::optional<QByteArray> cipher = decodeBase64(compact);
    if (!cipher || cipher->size() < 16 || cipher->size() % 16 != 0)
        return std::nullopt;
    std::optional<QByteArray> plain = decryptAes(*cipher);
    if (!plain)
        return std::nullopt;
    stripSecondPadding(*plain);
    // The plaintext is itself the Base64 form of the payload.
    const std::optional<QString> inner = StringExtension::decodeUtf8Strictly(*plain);
    if (!inner)
        return std::nullopt;
    return decodeBase64Form(withoutWhitespace(*inner));
}

struct DecodedPayload
{
    QString text;
    // Set when `text` is JSON (then an object or a list).
    std::optional<Json> json;
};

DecodedPayload decodePayload(const QString &input)
{
    QString trimmed = input.trimmed();
    if (trimmed.isEmpty())
        return {std::move(trimmed), std::nullopt};
    if (std::optional<Json> json = jsonIfLooksLike(trimmed))
        return {std::move(trimmed), std::move(json)};
    const QString compact = withoutWhitespace(trimmed);
    if (auto decoded = decodeAesForm(compact))
        return {std::move(decoded->first), std::move(decoded->second)};
    if (auto decoded = decodeBase64Form(compact))
        return {std::move(decoded->first), std::move(decoded->second)};
    return {std::move(trimmed), std::nullopt};
}

} // namespace

QString decodeOssRemotePayload(const QString &text)
{
    try {
        return decodePayload(text).text;
    } catch (...) {
        return text.trimmed();
    }
}

std::optional<Json> parseOssRemoteJson(const Json &payload)
{
    try {
        if (payload.is_object())
            return normalizeStringKeyMap(payload);
        const QString text =
            payload.is_string()
                ? QString::fromStdString(payload.get_ref<const std::string &>())
                : QString::fromStdString(payload.dump(-1, ' ', false, Json::error_handler_t::replace));
        DecodedPayload decoded = decodePayload(text);
        // Without decoded JSON the text is the trimmed input, which did not start an object or list that
        // decodes, so at most a scalar could be read from it: no object either way.
        if (!decoded.json || !decoded.json->is_object())
            return std::nullopt;
        // A freshly decoded object already has the normalised form (see normalizeStringKeyMap).
        return std::move(decoded.json);
    } catch (...) {
        return std::nullopt;
    }
}
