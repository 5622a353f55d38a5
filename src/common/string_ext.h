#pragma once

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QtConcurrent/QtConcurrentRun>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>

namespace StringExtension {
// Starts with "http://", "https://" or "ftp://" (letter case as written).
bool isUrl(const QString &text);
// An http or https URL with a host (surrounding blanks ignored): the only links the program downloads or
// hands to the browser.
bool isHttpLink(const QString &text);
bool isSvg(const QString &text);
// The bytes as UTF-8, or nothing when any of them is not well-formed UTF-8 (no replacement characters).
std::optional<QString> decodeUtf8Strictly(const QByteArray &bytes);
// Lower-case hex MD5 of the UTF-8 bytes.
QString toMd5(const QString &text);
// `text` with each stretch it quotes (between straight quotation marks, corner brackets or guillemets; an
// apostrophe inside a word quotes nothing) made one piece that a wrapping line never parts: its blanks become
// no-break spaces and a word joiner stands wherever a line could still break inside it (between two Chinese
// characters, say). For a button's name quoted in a hint, in every script.
QString keepQuotedTogether(const QString &text);

// Texts from this length on are decoded on a worker thread so a large reply does not stall the loop.
inline constexpr qsizetype kBackgroundJsonLength = 51'200;

nlohmann::ordered_json decodeJson(const QString &text);

// Decodes JSON, on a worker for long texts, and converts the result to T (nlohmann's get<T>(), which
// throws on a value of another kind). Parse errors reach the caller.
template <typename T = nlohmann::ordered_json> QCoro::Task<T> commonToJSON(QString text)
{
    nlohmann::ordered_json json;
    if (text.size() >= kBackgroundJsonLength) {
        // Awaited through a named future: g++ 12 destroys a temporary awaited in place twice.
        auto decoded = QtConcurrent::run([text = std::move(text)] { return decodeJson(text); });
        json = co_await decoded;
    } else
        json = decodeJson(text);
    if constexpr (std::is_same_v<T, nlohmann::ordered_json>)
        co_return json;
    else
        co_return json.template get<T>();
}
} // namespace StringExtension

namespace StringNullExt {
// The text trimmed when it is present and not blank; else the first such candidate, trimmed; else "".
QString takeFirstValid(const std::optional<QString> &text,
                       std::initializer_list<std::optional<QString>> candidates);
QString takeFirstValid(const std::optional<QString> &text, const QList<std::optional<QString>> &candidates);
} // namespace StringNullExt
