/*
 * Checks the cipher for stored preference values, whose form is the marker "enc1:" followed by
 * padded URL-safe Base64 of a 12-byte IV, the ciphertext and a 16-byte tag. Two inverse helpers
 * take a stored value apart and put one together, so damaged blobs can reach decrypt behind a
 * valid marker. The instance from prefsCipher works with the configuration key, and a value
 * without the marker comes back unchanged.
 */
#include "common/prefs_cipher.h"

#include <QByteArray>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

QByteArray blobOf(const QString &stored)
{
    // Five characters are skipped for "enc1:". The strict option turns a character of the standard
    // alphabet, such as '+', into a failure instead of ignoring it.
    auto decoded = QByteArray::fromBase64Encoding(
        stored.mid(5).toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    EXPECT_TRUE(decoded) << stored.toStdString();
    return *decoded;
}

QString storedOf(const QByteArray &blob)
{
    return QStringLiteral("enc1:") + QString::fromLatin1(blob.toBase64(QByteArray::Base64UrlEncoding));
}

TEST(PrefsCipher, RoundTripsWithAFreshIvEachTime)
{
    const PrefsCipher &cipher = prefsCipher();
    static const QRegularExpression urlSafeBase64(QStringLiteral("^enc1:[A-Za-z0-9_-]*={0,2}$"));
    // The empty string is encrypted like the others and yields a 28-byte blob, unlike
    // encryptConfig, which leaves empty text empty.
    const QString values[] = {
        QStringLiteral("eyJhbGciOiJIUzI1NiJ9.token"), QStringLiteral("пароль ~ 密码 ~ 🔑"), QString(),
        QString(300, QChar(u'?')), // long enough that the standard alphabet would show '/' or '+'
    };
    for (const QString &value : values) {
        const QString first = cipher.encrypt(value);
        const QString second = cipher.encrypt(value);
        EXPECT_NE(first, second);
        for (const QString &stored : {first, second}) {
            EXPECT_TRUE(urlSafeBase64.match(stored).hasMatch()) << stored.toStdString();
            EXPECT_EQ(stored.mid(5).size() % 4, 0) << "padded";
            // The size is taken from UTF-8 because QString counts UTF-16 units: the key emoji is 2
            // units but 4 bytes.
            EXPECT_EQ(blobOf(stored).size(), value.toUtf8().size() + 28);
            EXPECT_EQ(cipher.decrypt(stored), value);
        }
        EXPECT_NE(blobOf(first).left(12), blobOf(second).left(12));
    }
}

TEST(PrefsCipher, SharesTheConfigurationKey)
{
    const PrefsCipher sameKey(configEncryptionKey());
    EXPECT_EQ(sameKey.decrypt(prefsCipher().encrypt(QStringLiteral("secret"))), QStringLiteral("secret"));

    // One flipped key bit is enough for the tag check to fail, so this also shows that the match
    // above depends on the key.
    AesKey otherKey = configEncryptionKey();
    otherKey[0] ^= 1;
    EXPECT_THROW(PrefsCipher(otherKey).decrypt(prefsCipher().encrypt(QStringLiteral("secret"))), CryptoError);
}

TEST(PrefsCipher, ValuesWithoutTheMarkerPassThrough)
{
    // The marker counts only at the very start, in lower case and with its colon; a leading blank
    // is enough to make the value plain text.
    for (const char *value : {"plain text", "", "ENC1:AAAA", "enc1", " enc1:AAAA", "enc:AAAA"})
        EXPECT_EQ(prefsCipher().decrypt(QString::fromUtf8(value)), QString::fromUtf8(value)) << value;
}

TEST(PrefsCipher, ShortOrDamagedBlobsFail)
{
    // Up to the IV alone is a format error with a fixed message; anything longer reaches the cipher.
    for (const int size : {0, 1, 12}) {
        try {
            prefsCipher().decrypt(storedOf(QByteArray(size, '\x07')));
            ADD_FAILURE() << "size " << size << " decrypted";
        } catch (const CipherFormatError &e) {
            EXPECT_STREQ(e.what(), "prefs cipher blob too short");
        }
    }
    // Lengths 13 and 27 cannot hold IV and tag, yet they are expected to fail as CryptoError, not
    // as a format error. 28 bytes means an empty ciphertext with a wrong tag. The format handler
    // stands first, so such an error is recorded as a failure.
    for (const int size : {13, 27, 28, 40}) {
        try {
            prefsCipher().decrypt(storedOf(QByteArray(size, '\x07')));
            ADD_FAILURE() << "size " << size << " decrypted";
        } catch (const CipherFormatError &e) {
            ADD_FAILURE() << "size " << size << ": " << e.what();
        } catch (const CryptoError &) {
        }
    }

    const QString stored = prefsCipher().encrypt(QStringLiteral("token"));
    QByteArray wrongTag = blobOf(stored);
    wrongTag[wrongTag.size() - 1] = char(wrongTag.back() ^ 0x80);
    EXPECT_THROW(prefsCipher().decrypt(storedOf(wrongTag)), CryptoError);

    // The three rows are a character outside the alphabet, padding in the middle, and a non-ASCII
    // letter behind an otherwise valid value.
    for (const QString &broken : {QStringLiteral("enc1:@@@@"), QStringLiteral("enc1:ab=c"), stored + u'é'})
        EXPECT_THROW(prefsCipher().decrypt(broken), CipherFormatError) << broken.toStdString();
}

TEST(PrefsCipher, MalformedUtf8PlaintextDecodesWithReplacementCharacters)
{
    std::string blob;
    // Sealing directly is needed because encrypt takes a QString, which cannot carry the raw bytes
    // 0xFF and 0xFE into the plaintext.
    aes_gcm::seal(configEncryptionKey(), "ok\xff\xfe!", blob);
    const QString stored = storedOf(QByteArray::fromStdString(blob));
    const QString decoded = prefsCipher().decrypt(stored);
    // Checking only both ends leaves open how many replacement characters the two bad bytes
    // become.
    EXPECT_TRUE(decoded.startsWith(u"ok\uFFFD")) << decoded.toStdString();
    EXPECT_TRUE(decoded.endsWith(u"\uFFFD!")) << decoded.toStdString();
}

} // namespace
