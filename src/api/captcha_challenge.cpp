/*
 * Turns the loosely shaped "data" of a captcha reply into an id and checked image bytes. Parsing
 * takes the first usable key, reads its value as text, strips a "data:" prefix, decodes the Base64
 * and lets Qt decode the picture before the bytes are accepted. Each step answers failure with an
 * empty result, and the parser turns that into the imageRejected flag.
 */
#include "api/captcha_challenge.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QSize>
#include <initializer_list>

namespace PpanelCaptcha {

namespace {

using Json = nlohmann::ordered_json;

// A key holding null is passed over like an absent one. The pointer leads into the object and is
// valid only as long as it.
const Json *firstPresent(const Json &object, std::initializer_list<const char *> keys)
{
    if (!object.is_object())
        return nullptr;
    for (const char *key : keys) {
        const auto it = object.find(key);
        if (it != object.end() && !it->is_null())
            return &*it;
    }
    return nullptr;
}

QString textOf(const Json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    // The replace handler keeps dump from throwing on invalid UTF-8. The number 42 becomes "42".
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::optional<QByteArray> decodeBase64(QByteArray text)
{
    // Line-wrapped Base64 is common; the breaks carry nothing.
    text.removeIf([](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; });
    if (text.isEmpty())
        return std::nullopt;
    // Aborting on errors makes the choice work: "-_8=" fails in the standard alphabet and decodes
    // in the URL one. Text mixing both is refused.
    for (const auto alphabet : {QByteArray::Base64Encoding, QByteArray::Base64UrlEncoding}) {
        auto result =
            QByteArray::fromBase64Encoding(text, alphabet | QByteArray::AbortOnBase64DecodingErrors);
        if (result)
            return std::move(*result);
    }
    return std::nullopt;
}

// The bytes must be one image Qt can decode, within the limits, before a page is handed them.
bool isAcceptableImage(const QByteArray &bytes)
{
    if (bytes.isEmpty() || bytes.size() > maxImageBytes)
        return false;
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return false;
    QImageReader reader(&buffer);
    // A captcha is a picture: a drawing could name a local file for the renderer to read.
    if (reader.format().startsWith("svg"))
        return false;
    // Taken from the header where the format allows, so an oversized picture is refused before its
    // pixels are decoded.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || size.width() > maxImageSide || size.height() > maxImageSide)
        return false;
    const QImage image = reader.read();
    return !image.isNull() && image.width() <= maxImageSide && image.height() <= maxImageSide;
}

} // namespace

std::optional<QByteArray> decodeCaptchaImage(const Json &value)
{
    if (value.is_null())
        return std::nullopt;
    const QString text = textOf(value).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    QString payload = text;
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    // Without a comma the whole text stays and fails to decode, as ":" is in neither alphabet.
    if (text.startsWith(QLatin1String("data:")) && comma >= 0)
        payload = text.mid(comma + 1).trimmed();
    std::optional<QByteArray> bytes = decodeBase64(payload.toLatin1());
    if (!bytes || !isAcceptableImage(*bytes))
        return std::nullopt;
    return bytes;
}

ParsedCaptcha parseCaptchaGenerateData(const Json &data)
{
    ParsedCaptcha parsed;
    if (const Json *id = firstPresent(data, {"id", "captcha_id", "key"}))
        parsed.challenge.id = textOf(*id);

    const Json *source =
        firstPresent(data, {"image", "img", "b64", "base64", "image_base64", "captcha_image", "data"});
    if (source != nullptr)
        parsed.challenge.imageBytes = decodeCaptchaImage(*source);
    // For {"image": {"b64": "..."}} the first attempt reads the object's JSON text, which is no
    // Base64, so the nested keys are tried.
    if (!parsed.challenge.imageBytes && data.is_object()) {
        const auto image = data.find("image");
        if (image != data.end() && image->is_object()) {
            if (const Json *nested = firstPresent(*image, {"data", "b64", "base64"}))
                parsed.challenge.imageBytes = decodeCaptchaImage(*nested);
        }
    }
    // Stays false when no image key was present at all.
    parsed.imageRejected = source != nullptr && !parsed.challenge.imageBytes;
    return parsed;
}

} // namespace PpanelCaptcha
