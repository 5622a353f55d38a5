#pragma once

#include "models/subscribe_info.h"
#include "models/user_info.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <nlohmann/json.hpp>
#include <optional>

// How the PPanel dialect's account replies become the legacy records: the user-subscribe rows (several
// spellings of the same keys, a row chosen among many) and the subscription URL, which PPanel rows
// usually do not carry and the client builds from the row's token and the site configuration.
//
// Pure functions that never throw: missing or mistyped values give none, 0, the empty text, an empty
// list or the empty subscription. The one side effect is userSubscribeListToSubscribeResponse, which
// records the chosen row in PpanelAdapters::currentUserSubscribeId / currentUserSubscribeRow.
//
// Built URLs are always https. Token and type go into query values percent-encoded; in the wildcard-host
// form (token and type as labels in front of the host) a candidate is made only when both are plain
// host labels, and any built URL whose host does not end with the intended host is dropped.
namespace PpanelSubscription {

using Json = nlohmann::ordered_json;

// ---- Replies ----

// The account replies of both dialects fail on a message without data: for an object body, its
// "message", else "msg" (the first present and not null) as text, when that is non-empty and "data" is
// null, absent or false. A message next to real data ("success") is no failure.
std::optional<QString> _messageWithoutData(const Json &body);

// ---- User ----

// The reply of "public/user/info" as the legacy user: its "data" (an empty object when not an object)
// with the e-mail resolved from the sign-in methods, "balance", and "commission_balance" /
// "commissionBalance" / "commission" (0 when absent).
UserInfoResponse userToUserInfoResponse(const Json &body);

// ---- Subscription ----

// The reply of "public/user/subscribe" (already judged by status and message) read into the legacy
// record. No usable row gives SubscribeInfo::empty() and leaves the recorded row as it was.
SubscribeResponse userSubscribeListToSubscribeResponse(const Json &body, const QString &apiBase,
                                                       const std::optional<Json> &siteData);
// The rows of the reply: "data" when a list; a "data" object that is a row itself (it has "token",
// "subscribe_id", "plan_id" or "subscribe_url") as a list of one; else the first list among its "list",
// "subscribe", "subscriptions", "records", "rows".
std::optional<Json> _extractListEnvelope(const Json &body);
// The first object row whose "status" is absent or 1, else the first object row.
std::optional<Json> _firstSubscribeRow(const std::optional<Json> &rows);
// {"data": {"u", "d", "transfer_enable", "expired_at", "plan", "subscribe_url", "reset_day",
// "device_limit", "alive_ip", "allow_new_period"}} from one row.
Json subscribeEnvelopeFromRow(const Json &row, const QString &apiBase, const std::optional<Json> &siteData);
// {"id", "name", "month_price"} from the row's nested "plan" or "subscribe" object, else its flat keys.
Json _planMapFromRow(const Json &row);
// Days until the next traffic reset: "reset_day" as it is, else "reset_time". PPanel sends "reset_time"
// as the moment of the next reset (milliseconds; seconds are accepted too): such a value gives the whole
// days from `nowMs` until then, rounded up, and 0 once it has passed. Small values are day counts.
std::optional<qint64> _resetDayFromRow(const Json &row, qint64 nowMs);
// "expired_at", "expired_time" or "expire_time"; none when absent or below 1 (seconds or milliseconds).
std::optional<qint64> _expiredAtFromRow(const Json &row);
// The value's text, trimmed, when non-empty; none for null and blank values.
std::optional<QString> optionalUrl(const Json &value);

// ---- Subscription URLs ----

// The first candidate for the type "clash", or none.
std::optional<QString> resolveSubscribeUrl(const QString &apiBase, const Json &row,
                                           const std::optional<Json> &siteData);
// One URL per subscription host (the site's "subscribe_domain" entries, then the API host, then
// `extraHosts`), unique, in that order. Empty when the row has no token. The path is the site's
// "subscribe_path", else defaultSubscribeClientPath; with the site's "pan_domain" on, the token (and the
// type) become labels in front of the host instead.
QStringList resolveSubscribeUrlCandidates(const QString &apiBase, const QStringList &extraHosts,
                                          const Json &row, const std::optional<Json> &siteData,
                                          const std::optional<QString> &subscribeType = std::nullopt);
// The hosts of resolveSubscribeUrlCandidates, each without scheme and path (a port stays), unique.
QStringList _collectSubscribeDomains(const QString &apiBase, const QStringList &extraHosts,
                                     const std::optional<Json> &siteData);
// The host (without port) of the API base, read as https when it names no scheme.
std::optional<QString> _hostFromApiBase(const QString &apiBase);
// One candidate, or none when the entry names no host or the safe form cannot be built.
std::optional<QString> _buildSubscribeUrlForDomain(const QString &hostEntry, bool panDomain,
                                                   const QString &path, const QString &token,
                                                   const std::optional<QString> &subscribeType);
// The API path of the base followed by "/client/subscribe"; "/v1/client/subscribe" without one.
QString defaultSubscribeClientPath(const QString &apiBase);

} // namespace PpanelSubscription
