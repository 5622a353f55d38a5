#pragma once

#include "common/json_read.h"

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
// What a legacy operation throws for `error`: the client's error rules (ApiService::_handleError).
std::exception_ptr mapped(std::exception_ptr error, const QString &fallback);
// For the operations that leave network failures as they are (so that pages can tell a time-out from a
// refused connection): a refused status or a reply that could not be read still becomes a shown text
// through the client's error rules; everything else passes unchanged.
std::exception_ptr mappedRefusal(std::exception_ptr error, const QString &fallback);
// A panel's message key that it sent untranslated ("user.ticket.withdraw.not_support_withdraw"): three or
// more lower-case words joined by dots, no blanks. Such a text means nothing to the user.
bool isUntranslatedKey(const QString &text);
// The network layer refused to follow a redirect (to another origin with the request's body, or from
// https to http).
bool isRefusedRedirect(const std::exception &error);
// "<fallback>: HTTP <status>".
QString httpStatusText(const QString &fallback, int status);
// A commission log page of either dialect: a status other than 200, an empty body or one that is no object
// fails with the commission texts.
void requireCommissionPage(int status, const Json &body);

// The text shown for a reply that could not be read: the operation's own `fallback`. The reader's words
// ("expected object, got text") mean nothing to the user and go to the log.
QString unreadable(const QString &fallback, const std::exception &error);
// fromJson<T>, failing with unreadable(fallback) when the reply does not read as a T.
template <class T> T readRecord(const Json &json, const QString &fallback)
{
    try {
        return fromJson<T>(json);
    } catch (const JsonReadError &error) {
        fail(unreadable(fallback, error));
    }
}

} // namespace panelreply
