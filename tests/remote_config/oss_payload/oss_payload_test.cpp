/*
 * Builds OSS payloads in each accepted form from one known JSON text and checks that decoding
 * gives that text back. The helpers form a chain: aesPayload turns JSON into Base64, pads it a
 * second time on request, encrypts it under the build's key and encodes the result again, while
 * wrapped adds line breaks. The decoding tests compare strings from decodeOssRemotePayload. The
 * parsing tests pass Json values to parseOssRemoteJson, which yields an object or nothing, and one
 * of them carries the object on into a RemoteConfig. Key and IV are shared constants, so vectors
 * and decoder must be built with the same settings.
 */
#include "models/remote_config.h"
#include "remote_config/oss_remote_payload.h"

#include <QByteArray>
#include <QString>
#include <gtest/gtest.h>
#include <memory>
#include <openssl/evp.h>
#include <string>

// The same build settings the decoder reads, so the vectors follow a build with its own key.
#if __has_include("oss_build_settings.h")
#include "oss_build_settings.h"
#endif

namespace {

// Both callers sit behind preprocessor conditions, so a build that defines neither macro leaves
// this function without a use. The attribute keeps such a build free of an unused-function
// warning.
[[maybe_unused]] QByteArray bytesOf(std::initializer_list<unsigned char> list)
{
    QByteArray bytes;
    for (const unsigned char b : list)
        bytes.append(char(b));
    return bytes;
}

#ifdef MORVANE_OSS_AES_KEY_BYTES
// The macro has to expand to a comma-separated list of byte values, since it is placed between the
// braces of an initializer list.
const QByteArray kKey = bytesOf({MORVANE_OSS_AES_KEY_BYTES});
#else
// Sixteen characters taken as sixteen raw bytes, the key length AES-128 needs. They are not read
// as hex digits, which would give eight.
const QByteArray kKey = QByteArrayLiteral("b1d5e7f9a3c6b2d4");
#endif
#ifdef MORVANE_OSS_AES_IV_BYTES
const QByteArray kIv = bytesOf({MORVANE_OSS_AES_IV_BYTES});
#else
const QByteArray kIv = QByteArrayLiteral("e2b8d1f6c3a9b5d7");
#endif

// There are no blanks at either end, so the decoder's trimmed result can be compared with this
// text directly. The values of type and SubscribeUa are read back at the end of the parsing test.
const QByteArray kConfigJson = R"({"host_source":"https://www.example.com","Customer":"","crisp":"",)"
                               R"("InviteLink":"","UpdateUrl":"","hosts":["https://api.example.com"],)"
                               R"("Carousel":[],"type":"ppanel","SubscribeUa":"demo-ua"})";

QByteArray pkcs7(QByteArray data)
{
    // The count runs from 1 to 16 and is never 0: 20 bytes get 12 bytes of value 12, and 32 bytes
    // get a whole extra block of 16. Without that extra block, a reader could not tell padding
    // from data.
    const int count = 16 - int(data.size() % 16);
    data.append(QByteArray(count, char(count)));
    return data;
}

// AES-128-CBC with the cipher's own PKCS7 padding, through OpenSSL directly.
QByteArray encrypt(const QByteArray &plain, const QByteArray &key)
{
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        &EVP_CIPHER_CTX_free);
    // Padding adds between 1 and 16 bytes, so one spare block is enough for any input length.
    QByteArray out(plain.size() + 16, '\0');
    int n = 0;
    int last = 0;
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *iv = reinterpret_cast<const unsigned char *>(kIv.constData());
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    // The calls must run in this order, and && stops at the first that fails. The final call
    // writes the last padded block directly behind the n bytes the update produced.
    const bool ok =
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, k, iv) == 1 &&
        EVP_EncryptUpdate(ctx.get(), o, &n, reinterpret_cast<const unsigned char *>(plain.constData()),
                          int(plain.size())) == 1 &&
        EVP_EncryptFinal_ex(ctx.get(), o + n, &last) == 1;
    EXPECT_TRUE(ok);
    // The buffer is at least as long as the ciphertext. For 20 bytes of input it holds 36, of
    // which n = 16 and last = 16 are used, so the 4 left over are cut off.
    out.truncate(n + last);
    return out;
}

// The published AES form: Base64(AES(Base64(json))), the inner text padded once more when asked.
QString aesPayload(const QByteArray &json, bool doublePadding, const QByteArray &key = kKey)
{
    QByteArray inner = json.toBase64();
    // The cipher pads again afterwards, so removing its padding still leaves these bytes behind
    // the inner Base64 text, and the decoder has to cope with them.
    if (doublePadding)
        inner = pkcs7(inner);
    return QString::fromLatin1(encrypt(inner, key).toBase64());
}

// Base64 broken into lines of 76 characters, as mail-style encoders write it.
QString wrapped(const QByteArray &base64)
{
    QString text;
    // mid() stops at the end of the data, so the last line may be shorter. It gets a line break as
    // well.
    for (qsizetype at = 0; at < base64.size(); at += 76)
        text += QString::fromLatin1(base64.mid(at, 76)) + QStringLiteral("\r\n");
    return text;
}

QString text(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes);
}

TEST(OssPayloadDecoding, ReadsEachPublishedForm)
{
    struct Case
    {
        const char *name;
        QString payload;
        QString expected;
    };
    // The three lengths lie around the 16-byte block size. Sixteen decoded bytes could be one AES
    // block, while 15 and 33 cannot be whole blocks. The assertions below keep an edited literal
    // from silently losing that property.
    const QByteArray json15 = R"({"a":"0123456"})";
    const QByteArray json16 = R"({"a":"01234567"})";
    const QByteArray json33 = R"({"a":"0123456789012345678901234"})";
    ASSERT_EQ(json15.size(), 15);
    ASSERT_EQ(json16.size(), 16);
    ASSERT_EQ(json33.size(), 33);
    const QByteArray urlSafeJson = R"({"k":"~~~???"})";
    const QByteArray urlSafe = urlSafeJson.toBase64(QByteArray::Base64UrlEncoding);
    ASSERT_TRUE(urlSafe.contains('-') && urlSafe.contains('_')) << urlSafe.toStdString();
    const Case cases[] = {
        {"empty", QString(), QString()},
        {"blanks", QStringLiteral(" \n\t "), QString()},
        {"plain JSON with blanks", QStringLiteral("\n   \t") + text(kConfigJson) + QStringLiteral(" \r\n"),
         text(kConfigJson)},
        {"plain list", QStringLiteral("  [1, 2]  "), QStringLiteral("[1, 2]")},
        {"Base64 over lines", wrapped(kConfigJson.toBase64()), text(kConfigJson)},
        {"URL-safe Base64", QString::fromLatin1(urlSafe), text(urlSafeJson)},
        {"AES, single padding", aesPayload(kConfigJson, false), text(kConfigJson)},
        {"AES, double padding", aesPayload(kConfigJson, true), text(kConfigJson)},
        {"AES over lines", wrapped(aesPayload(kConfigJson, true).toLatin1()), text(kConfigJson)},
        // Whole blocks that do not decrypt fall through to plain Base64.
        {"decoded length 15", QString::fromLatin1(json15.toBase64()), text(json15)},
        {"decoded length 16", QString::fromLatin1(json16.toBase64()), text(json16)},
        {"decoded length 33", QString::fromLatin1(json33.toBase64()), text(json33)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(decodeOssRemotePayload(c.payload), c.expected) << c.name;
}

TEST(OssPayloadDecoding, GivesBackTheTrimmedTextWhenNoFormApplies)
{
    // Padded Base64 has a length divisible by four. Cutting three characters leaves a remainder of
    // one, which cannot encode a byte. Replacing the last character by "!" keeps the length but
    // puts in a character outside the alphabet.
    const QString base64 = QString::fromLatin1(kConfigJson.toBase64());
    const QString cases[] = {
        // Another publisher's key: neither the AES form nor plain Base64 gives JSON.
        aesPayload(kConfigJson, false, QByteArrayLiteral("0000000000000000")),
        base64.left(base64.size() - 3),
        base64.left(base64.size() - 1) + QStringLiteral("!"),
        QStringLiteral("{\"host_source\": "),
        QStringLiteral("not a payload"),
        // Base64 of bytes that are not UTF-8.
        QString::fromLatin1(QByteArray("{\"a\":\"\xff\"}").toBase64()),
    };
    for (const QString &payload : cases) {
        const QString padded = QStringLiteral("  ") + payload + QStringLiteral("\n");
        // The expected value is trimmed too, because the unfinished object among the cases ends in
        // a blank of its own.
        EXPECT_EQ(decodeOssRemotePayload(padded), payload.trimmed()) << payload.toStdString();
        EXPECT_EQ(parseOssRemoteJson(Json(padded.toStdString())), std::nullopt) << payload.toStdString();
    }
}

TEST(OssPayloadParsing, YieldsJsonObjectsOnly)
{
    const std::optional<Json> object(std::in_place, Json::parse(kConfigJson.toStdString()));
    struct Case
    {
        const char *name;
        Json payload;
        std::optional<Json> expected;
    };
    // Lists, numbers, booleans and null are valid JSON and are still refused, whether they come as
    // values, as text or inside Base64. An expected nullopt matches only an empty result, not a
    // Json null.
    const Case cases[] = {
        {"object as it is", *object, object},
        {"JSON text", Json(kConfigJson.toStdString()), object},
        {"AES text", Json(aesPayload(kConfigJson, true).toStdString()), object},
        {"Base64 text", Json(kConfigJson.toBase64().toStdString()), object},
        {"list", Json::array({*object}), std::nullopt},
        {"list as text", Json("[{\"a\": 1}]"), std::nullopt},
        {"Base64 of a list", Json(QByteArray("[{\"a\":1}]").toBase64().toStdString()), std::nullopt},
        {"number", Json(42), std::nullopt},
        {"number as text", Json("42"), std::nullopt},
        {"null", Json(), std::nullopt},
        {"true", Json(true), std::nullopt},
        {"empty text", Json(""), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseOssRemoteJson(c.payload), c.expected) << c.name;

    // The decoded object reads as the record.
    const std::optional<Json> decoded =
        parseOssRemoteJson(Json(aesPayload(kConfigJson, false).toStdString()));
    // The assertion ends the test here if decoding failed, before the optional is dereferenced.
    ASSERT_TRUE(decoded);
    const RemoteConfig config = fromJson<RemoteConfig>(*decoded);
    EXPECT_EQ(config.subscribeUa, QStringLiteral("demo-ua"));
    EXPECT_EQ(panelKindFromOssType(config.type), PanelKind::ppanel);
}

TEST(OssPayloadParsing, RefusesNestingThatWouldExhaustTheStack)
{
    const int deep = 200000;
    // Every bracket is closed, so the text is well-formed JSON and its depth of 200000 is the
    // reason for refusal. The Base64 variant shows that the limit also holds for text found after
    // decoding.
    const std::string bomb = "{\"a\":" + std::string(deep, '[') + std::string(deep, ']') + "}";
    EXPECT_EQ(parseOssRemoteJson(Json(bomb)), std::nullopt);
    EXPECT_EQ(parseOssRemoteJson(Json(QByteArray::fromStdString(bomb).toBase64().toStdString())),
              std::nullopt);

    // Brackets inside texts do not count, and ordinary nesting passes.
    const std::string fine = "{\"a\":\"" + std::string(deep, '[') + "\",\"b\":" + std::string(100, '[') +
                             std::string(100, ']') + "}";
    const std::optional<Json> parsed = parseOssRemoteJson(Json(fine));
    ASSERT_TRUE(parsed);
    // The full length shows that the brackets in the string came through as data, next to 100
    // levels of real nesting.
    EXPECT_EQ((*parsed)["a"].get<std::string>().size(), std::size_t(deep));
}

} // namespace
