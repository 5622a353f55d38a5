#pragma once

#include <QString>
#include <exception>
#include <nlohmann/json.hpp>

// Small readers of panel replies shared by the operations of both dialects.
namespace panelreply {

using Json = nlohmann::ordered_json;

// Throws the failure text as the operations' failure.
[[noreturn]] void fail(const QString &text);
// `body[key]`, or null when `body` is no object or has no such key.
const Json &member(const Json &body, const char *key);
// A value's text form: a text as it is, anything else as its JSON text.
QString textOf(const Json &value);
// The legacy refusal: a "message" with no "data" fails with the message.
void failOnMessageWithoutData(const Json &body);
// What a legacy operation throws for `error`: a reply that could not be read becomes the fallback with
// the reader's words, everything else goes through the client's error rules.
std::exception_ptr mapped(std::exception_ptr error, const QString &fallback);
// "<fallback>: HTTP <status>".
QString httpStatusText(const QString &fallback, int status);

} // namespace panelreply
