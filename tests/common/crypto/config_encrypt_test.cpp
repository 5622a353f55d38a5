/*
 * Checks encryptConfig and decryptConfig by round trips and against a second decryption written
 * directly on OpenSSL, so an error mirrored in both functions would still show. The stored text is
 * standard Base64 over a 12-byte nonce, the ciphertext and a 16-byte tag, which makes the decoded
 * blob 28 bytes longer than the plaintext. The second path derives its AES-256 key by hashing the
 * build password with SHA-256 and shares nothing else with the program. Altered, malformed and
 * concurrent input then goes through the same two functions.
 */
#include "common/config_encrypt.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrent>
#include <gtest/gtest.h>
#include <memory>
#include <openssl/evp.h>

namespace {

// The proxy name holds non-ASCII characters, so the sizes compared below are counts of UTF-8
// bytes, not of characters.
const std::string sampleYaml = "mixed-port: 7890\nproxies:\n  - name: \"香港 01\"\n    type: \"ss\"\n";

QByteArray fromStandardBase64(const std::string &text)
{
    // Without the abort option Qt skips characters outside the alphabet, and URL-safe or broken
    // text would decode to wrong bytes instead of failing.
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    EXPECT_TRUE(decoded) << text;
    return *decoded;
}

// Decrypts the stored form the way the proxy core does, with nothing from the program but the password.
std::string decryptIndependently(const std::string &stored)
{
    const QByteArray blob = fromStandardBase64(stored);
    const QByteArray key = QCryptographicHash::hash(QByteArray::fromStdString(configEncryptionPassword()),
                                                    QCryptographicHash::Sha256);
    const auto *data = reinterpret_cast<const unsigned char *>(blob.constData());
    // A blob under 28 bytes makes this negative: 20 bytes give -8. The first operand of the chain
    // below then stops before OpenSSL sees a bad length or pointer.
    const int cipherLength = int(blob.size()) - 12 - 16;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        &EVP_CIPHER_CTX_free);
    // The clamp matters because a negative length converted to size_t would ask for an enormous
    // string.
    std::string plain(std::size_t(std::max(cipherLength, 0)), '\0');
    int n = 0;
    int final = 0;
    // The order is fixed by GCM: the tag has to be set before EVP_DecryptFinal_ex, which is the
    // call that verifies it. The IV length is not set because 12 bytes is OpenSSL's default for
    // this mode.
    const bool ok =
        cipherLength >= 0 &&
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                           reinterpret_cast<const unsigned char *>(key.constData()), data) == 1 &&
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()), &n, data + 12,
                          cipherLength) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16,
                            const_cast<unsigned char *>(data + 12 + cipherLength)) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()) + n, &final) == 1;
    EXPECT_TRUE(ok);
    return plain;
}

TEST(ConfigEncrypt, KeyIsSha256OfTheBuildPassword)
{
    const auto material = decodeAesMaterial();
    const std::string password = configEncryptionPassword();
    ASSERT_EQ(password.size(), 32u);
    EXPECT_EQ(password, std::string(material.begin(), material.end()));

    const QByteArray expected =
        QCryptographicHash::hash(QByteArray::fromStdString(password), QCryptographicHash::Sha256);
    const AesKey key = configEncryptionKey();
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(key.data()), qsizetype(key.size())), expected);
}

TEST(ConfigEncrypt, EmptyTextStaysEmpty)
{
    // Empty text bypasses the blob layout; in the usual form it would be stored as 28 bytes of
    // nonce and tag.
    EXPECT_EQ(encryptConfig(""), "");
    EXPECT_EQ(decryptConfig(""), "");
}

TEST(ConfigEncrypt, StoredFormIsNonceCiphertextTagInStandardBase64)
{
    const std::string first = encryptConfig(sampleYaml);
    const std::string second = encryptConfig(sampleYaml);
    EXPECT_NE(first, second) << "every call draws a fresh nonce";

    static const QRegularExpression standardBase64(QStringLiteral("^[A-Za-z0-9+/]+={0,2}$"));
    for (const std::string &stored : {first, second}) {
        EXPECT_TRUE(standardBase64.match(QString::fromStdString(stored)).hasMatch()) << stored;
        EXPECT_EQ(std::size_t(fromStandardBase64(stored).size()), sampleYaml.size() + 28);
        EXPECT_EQ(decryptIndependently(stored), sampleYaml);
        EXPECT_EQ(decryptConfig(stored), sampleYaml);
    }
    // Comparing the first 12 bytes shows that the nonces themselves differ, which unequal stored
    // texts alone would not prove.
    EXPECT_NE(fromStandardBase64(first).left(12), fromStandardBase64(second).left(12));
}

TEST(ConfigEncrypt, RoundTripsEverySizeClass)
{
    // Small texts, every Base64 remainder, and sizes around the pieces a large text is encrypted in.
    for (const std::size_t size : {1, 2, 3, 4, 5, 17, 12287, 12288, 12289, 24576, 24577, 100000}) {
        std::string yaml(size, 'y');
        // The letters repeat with period 26, which does not divide 12288: index 12288 holds 'i'
        // while index 0 holds 'a'. A piece that is repeated or swapped therefore changes the text.
        for (std::size_t i = 0; i < size; ++i)
            yaml[i] = char('a' + i * 7 % 26);
        // With 28 bytes added, sizes 1, 2 and 3 give blobs of 29, 30 and 31 bytes, so each Base64
        // padding length occurs.
        const std::string stored = encryptConfig(yaml);
        EXPECT_EQ(std::size_t(fromStandardBase64(stored).size()), size + 28) << size;
        EXPECT_EQ(decryptIndependently(stored), yaml) << size;
    }
}

TEST(ConfigEncrypt, AlteredOrForeignTextFailsToDecrypt)
{
    const std::string stored = encryptConfig(sampleYaml);
    const QByteArray blob = fromStandardBase64(stored);
    const auto reencode = [](QByteArray bytes) { return bytes.toBase64().toStdString(); };

    // Each part of the blob is covered by the tag: nonce, ciphertext and the tag itself.
    for (const qsizetype at :
         {qsizetype(0), qsizetype(11), qsizetype(12), blob.size() / 2, blob.size() - 1}) {
        QByteArray altered = blob;
        // XOR with 1 is certain to change the byte, whatever random value it holds.
        altered[at] = char(altered[at] ^ 0x01);
        EXPECT_THROW(decryptConfig(reencode(altered)), CryptoError) << "byte " << at;
    }
    EXPECT_THROW(decryptConfig(reencode(blob.left(blob.size() - 1))), CryptoError) << "shortened";

    struct Case
    {
        const char *name;
        std::string text;
    };
    // These texts have to be rejected for their form, with CipherFormatError. Dropping one
    // character breaks the multiple-of-four length, and 27 bytes is one short of nonce plus tag.
    const Case malformed[] = {
        {"not Base64", "!!!!"},
        {"bad length", stored.substr(0, stored.size() - 1)},
        {"line break inside", stored.substr(0, 4) + "\n" + stored.substr(4)},
        {"shorter than nonce and tag", reencode(QByteArray(27, 'x'))},
    };
    for (const Case &c : malformed)
        EXPECT_THROW(decryptConfig(c.text), CipherFormatError) << c.name;
}

TEST(ConfigEncrypt, WorksFromManyThreadsAtOnce)
{
    QList<int> inputs;
    for (int i = 0; i < 64; ++i)
        inputs.append(i);
    // The lambda returns a bool and leaves the assertion to the calling thread. Each input gives a
    // different text, so state mixed up between threads would show as a mismatch.
    const QList<bool> results = QtConcurrent::blockingMapped(inputs, [](int i) {
        const std::string yaml = "port: " + std::to_string(i) + "\n";
        return decryptConfig(encryptConfig(yaml)) == yaml;
    });
    EXPECT_EQ(results.count(true), inputs.size());
}

} // namespace
