#pragma once

#include "common/json_read.h"

#include <QCoro/QCoroTask>
#include <QMetaType>
#include <QString>
#include <optional>
#include <vector>

class SecurePreferences;

// The user's landing proxies as the chain-proxy list keeps them (secure preferences, key
// "landing_proxy", in the cipher's "enc1:" form since the items hold passwords). The set-up reads the
// same value to chain the active one in (landing_proxy.h).

namespace LandingProtocols {
inline constexpr char socks5[] = "socks5";
inline constexpr char http[] = "http";
} // namespace LandingProtocols

struct LandingProxyData
{
    static constexpr qint64 defaultPort = 1080;

    // The time of creation in milliseconds since the epoch, as decimal text.
    QString id{};
    QString label{};
    QString ip{};
    qint64 port = defaultPort;
    QString username{};
    QString password{};
    // LandingProtocols::socks5 or LandingProtocols::http.
    QString protocol = QString::fromLatin1(LandingProtocols::socks5);

    bool operator==(const LandingProxyData &) const = default;

    // The label, or the address and port when it has none.
    QString title() const;
    // The label, or the address when it has none (the delete question names it so).
    QString name() const;
};

struct LandingProxyStore
{
    // The id of the active item; none (or an id no item has) when none is active.
    std::optional<QString> activeId{};
    // In the order they were added.
    std::vector<LandingProxyData> items{};

    bool operator==(const LandingProxyStore &) const = default;

    bool isActive(const LandingProxyData &item) const { return activeId && *activeId == item.id; }
    // The item with `id`, or null.
    const LandingProxyData *find(const QString &id) const;
};

// A new item's id: the current time in milliseconds, as decimal text.
QString newLandingProxyId();

// One item; missing fields take their defaults (a missing id a new one). Throws JsonReadError when a
// field is of the wrong kind, the port is neither a number nor the text of one or lies outside 1 to
// 65535, or the protocol is neither "socks5" nor "http" (in any case).
template <> LandingProxyData fromJson<LandingProxyData>(const Json &json);
Json toJson(const LandingProxyData &item);
// "activeId" first, then "items".
Json toJson(const LandingProxyStore &store);

// Decodes the stored JSON text item by item: an item that cannot be read is left out, the others keep
// their order. Nothing when the text is not a JSON object or its "items" are not a list. An "activeId"
// that is not a text reads as none.
std::optional<LandingProxyStore> decodeLandingProxyStore(const QString &text);
QString encodeLandingProxyStore(const LandingProxyStore &store);

struct LandingProxyLoad
{
    LandingProxyStore store{};
    // A value is stored that cannot be decrypted or decoded. It stays stored until a new list is saved.
    bool failed = false;
};

// Reads the list; the empty list when nothing is stored. A plain value of an earlier version is
// written back encrypted by the secure preferences as it is read.
QCoro::Task<LandingProxyLoad> loadLandingProxyStore(SecurePreferences &preferences);
// False when the value could not be written.
QCoro::Task<bool> saveLandingProxyStore(SecurePreferences &preferences, LandingProxyStore store);

Q_DECLARE_METATYPE(LandingProxyData)
