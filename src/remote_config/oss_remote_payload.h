#pragma once

#include "common/json_read.h"

#include <QString>
#include <optional>

// The remote configuration, the "More" page links and the application-update document are published as
// plain JSON, as Base64 of JSON, or as Base64 of the AES-128-CBC encryption of that Base64 text. These
// read all three forms. Neither throws: a payload that does not decode is simply no payload, so one bad
// source never stops the others.

// The JSON object a payload holds, or nothing. An object is taken as it is (a copy); a text is decoded
// with decodeOssRemotePayload; any other value is decoded from its JSON text. JSON that is not an object
// (a list, a number) gives nothing.
std::optional<Json> parseOssRemoteJson(const Json &payload);

// The JSON text inside a payload text, trying in turn: the trimmed text itself when it is JSON (an object
// or a list), the AES form, plain Base64. When none of them gives JSON the trimmed text comes back as it
// is, so the caller's JSON decoding fails on it.
QString decodeOssRemotePayload(const QString &text);
