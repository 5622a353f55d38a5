#pragma once

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

// An image captcha of the panel's registration: the challenge's id and the image to show. The image is
// kept in memory only.
struct CaptchaChallenge
{
    // Never empty in a challenge handed to a page.
    QString id{};
    // The image file as the panel sent it, checked to be a decodable image within the limits below.
    std::optional<QByteArray> imageBytes{};

    bool operator==(const CaptchaChallenge &) const = default;
};

// Reading the "data" of a PPanel captcha reply.
namespace PpanelCaptcha {

// Larger images are refused: a captcha has no business being bigger, and the page decodes what it gets.
inline constexpr qint64 maxImageBytes = 2 * 1024 * 1024;
inline constexpr int maxImageSide = 2048;

struct ParsedCaptcha
{
    CaptchaChallenge challenge{};
    // The data named an image that did not give a usable one (not Base64, not an image, too large).
    bool imageRejected = false;
};

// The id is the first non-null of "id", "captcha_id", "key" as text (empty when none); the image the
// first non-null of "image", "img", "b64", "base64", "image_base64", "captcha_image", "data", or, when
// that gives nothing and "image" is an object, the first non-null of its "data", "b64", "base64".
ParsedCaptcha parseCaptchaGenerateData(const nlohmann::ordered_json &data);

// The image bytes of a Base64 text, or of a "data:" URL (the part after the first comma); the text is
// trimmed. Nothing for null, blank or undecodable text, for bytes that are no image Qt can decode, and
// for an image beyond maxImageBytes or maxImageSide × maxImageSide.
std::optional<QByteArray> decodeCaptchaImage(const nlohmann::ordered_json &value);

} // namespace PpanelCaptcha
