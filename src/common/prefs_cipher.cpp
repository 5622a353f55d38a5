/*
 * Turns single texts into marked, encrypted Base64 and back. encrypt() seals the UTF-8 bytes and
 * puts the marker in front; decrypt() looks for that marker first and hands unmarked text back as
 * it is. Both take their key from key(), which the shared instance fills on demand.
 */
#include "common/prefs_cipher.h"

#include <QByteArray>

namespace {
// sizeof counts the terminating zero: 6 - 1 = 5 characters for "enc1:".
constexpr qsizetype markerLength = sizeof(PrefsCipher::marker) - 1;
constexpr auto base64Url = QByteArray::Base64UrlEncoding;
} // namespace

const PrefsCipher &PrefsCipher::instance()
{
    static const PrefsCipher cipher;
    return cipher;
}

const AesKey &PrefsCipher::key() const
{
    // A derivation that throws leaves the flag unset, so the next call tries again; threads
    // arriving meanwhile wait here.
    if (!derived_)
        std::call_once(once_, [this] { key_ = configEncryptionKey(); });
    return key_;
}

void PrefsCipher::prepare() const
{
    try {
        // Sealing once also sets up the cipher and the random source, which a first use would otherwise.
        (void)encrypt(QString());
    } catch (...) {
    }
}

QString PrefsCipher::encrypt(const QString &plainText) const
{
    const QByteArray utf8 = plainText.toUtf8();
    std::string sealed;
    sealed.reserve(aes_gcm::ivSize + std::size_t(utf8.size()) + aes_gcm::tagSize);
    aes_gcm::seal(key(), std::string_view(utf8.constData(), std::size_t(utf8.size())), sealed);
    // fromRawData() only borrows the bytes of `sealed`; toBase64() copies them out within the same
    // statement.
    const QByteArray encoded =
        QByteArray::fromRawData(sealed.data(), qsizetype(sealed.size())).toBase64(base64Url);
    return QLatin1String(marker) + QLatin1String(encoded);
}

QString PrefsCipher::decrypt(const QString &value) const
{
    if (!value.startsWith(QLatin1String(marker)))
        return value;
    const auto decoded = QByteArray::fromBase64Encoding(value.mid(markerLength).toLatin1(),
                                                        base64Url | QByteArray::AbortOnBase64DecodingErrors);
    // toLatin1() turns anything outside Latin-1 into '?', which the decoder then rejects.
    if (!decoded)
        throw CipherFormatError("prefs cipher blob is not valid Base64");
    const QByteArray &blob = *decoded;
    if (blob.size() < qsizetype(aes_gcm::ivSize) + 1)
        throw CipherFormatError("prefs cipher blob too short");
    const std::string plain =
        aes_gcm::open(key(), std::string_view(blob.constData(), std::size_t(blob.size())));
    return QString::fromUtf8(plain.data(), qsizetype(plain.size()));
}
