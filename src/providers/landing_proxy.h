#pragma once

#include "common/json_read.h"

#include <QString>
#include <optional>
#include <stdexcept>

// The chained landing proxy: every proxy of the profile gets a copy that reaches the user's landing
// server through it, and every group that named the proxy names the copy instead.
//
// The stored form (secure preferences, key "landing_proxy"; it holds proxy passwords):
//   {"activeId": "<id or null>", "items": [{"id", "label", "ip", "port", "username", "password",
//    "protocol"}, ...]}

// The stored text is not JSON, or the store or the configuration has a part of the wrong kind.
class LandingProxyError : public std::runtime_error
{
  public:
    // `kind` names the failure without quoting any of the stored text.
    explicit LandingProxyError(const std::string &kind) : std::runtime_error(kind) {}
};

// Chains the active landing proxy into `config`; nothing changes when no entry is active, the active
// entry is missing or its server address is empty. Everything is checked before anything is changed, so
// on LandingProxyError `config` is as it came in.
void injectLandingProxy(Json &config, const QString &stored);

// The same for the set-up: without a stored text the configuration is returned as it is, and a failing
// injection is logged by its kind only (never the stored text, which holds passwords) and the
// configuration is returned as it came in.
Json withLandingProxy(Json config, const std::optional<QString> &stored);

namespace LandingProxyLabels {
// The label of an entry that has none.
inline constexpr char defaultLabel[] = "落地代理";
} // namespace LandingProxyLabels
