/*
 * Converts the user's landing proxy list between its stored JSON text and typed values, and loads
 * and saves it through SecurePreferences. Decoding is strict about the outer shape and lenient
 * about items: fromJson throws JsonReadError for a bad item, and decodeLandingProxyStore catches
 * it and goes on with the next. Loading turns an unreadable value into a `failed` result instead
 * of a plain empty list, so callers can tell the two apart.
 */
#include "providers/landing_proxy_store.h"

#include "common/json_parse.h"
#include "common/secure_preferences.h"

#include <QDateTime>
#include <set>
#include <utility>

namespace {

// A missing port gives 1080 and the text " 8080 " gives 8080. Numbers and texts meet in one range
// check, so 0 and "70000" both throw.
qint64 readPort(const Json &object)
{
    const auto it = object.find("port");
    if (it == object.end() || it->is_null())
        return LandingProxyData::defaultPort;
    qint64 port = 0;
    if (it->is_string()) {
        // Earlier versions and hand-edited values may give the port as text.
        bool ok = false;
        port = QString::fromStdString(it->get<std::string>()).trimmed().toLongLong(&ok, 10);
        if (!ok)
            throw JsonReadError("port", "not a number");
    } else {
        try {
            port = json_detail::readInteger<qint64>(*it);
        } catch (const JsonReadError &error) {
            throw error.under("port");
        }
    }
    if (port < 1 || port > 65535)
        throw JsonReadError("port", "out of range");
    return port;
}

QString readProtocol(const Json &object)
{
    // Lower case comes before the check, so "SOCKS5" is accepted and returned as "socks5".
    const QString protocol =
        readField<QString>(object, "protocol", QString::fromLatin1(LandingProtocols::socks5)).toLower();
    if (protocol != QLatin1String(LandingProtocols::socks5) && protocol != QLatin1String(LandingProtocols::http))
        throw JsonReadError("protocol", "unknown protocol");
    return protocol;
}

} // namespace

QString LandingProxyData::title() const
{
    return label.isEmpty() ? ip + QLatin1Char(':') + QString::number(port) : label;
}

QString LandingProxyData::name() const
{
    return label.isEmpty() ? ip : label;
}

// The pointer leads into `items` and is invalid once that vector changes or the store is gone.
const LandingProxyData *LandingProxyStore::find(const QString &id) const
{
    for (const LandingProxyData &item : items) {
        if (item.id == id)
            return &item;
    }
    return nullptr;
}

QString newLandingProxyId()
{
    // Two calls within one millisecond return the same id; decodeLandingProxyStore separates such
    // twins while reading.
    return QString::number(QDateTime::currentMSecsSinceEpoch());
}

template <> LandingProxyData fromJson<LandingProxyData>(const Json &json)
{
    if (!json.is_object())
        json_detail::throwWrongKind(json, "object");
    LandingProxyData item;
    item.id = readField<QString>(json, "id");
    if (item.id.isEmpty())
        item.id = newLandingProxyId();
    item.label = readField<QString>(json, "label");
    item.ip = readField<QString>(json, "ip");
    item.port = readPort(json);
    item.username = readField<QString>(json, "username");
    item.password = readField<QString>(json, "password");
    item.protocol = readProtocol(json);
    return item;
}

Json toJson(const LandingProxyData &item)
{
    // The password is written as plain text here; encryption is left to SecurePreferences.
    return Json{{"id", item.id},           {"label", item.label},       {"ip", item.ip},
                {"port", item.port},       {"username", item.username}, {"password", item.password},
                {"protocol", item.protocol}};
}

Json toJson(const LandingProxyStore &store)
{
    Json items = Json::array();
    for (const LandingProxyData &item : store.items)
        items.push_back(toJson(item));
    return Json{{"activeId", store.activeId}, {"items", std::move(items)}};
}

std::optional<LandingProxyStore> decodeLandingProxyStore(const QString &text)
{
    Json json;
    try {
        json = jsontext::parseOrThrow(text);
    } catch (const Json::exception &) {
        return std::nullopt;
    }
    if (!json.is_object())
        return std::nullopt;
    LandingProxyStore store;
    // The id is not checked against the items, so it may name one that is left out below; find
    // then returns null.
    if (const auto active = json.find("activeId"); active != json.end() && active->is_string())
        store.activeId = QString::fromStdString(active->get<std::string>());
    const auto items = json.find("items");
    if (items == json.end() || items->is_null())
        return store;
    if (!items->is_array())
        return std::nullopt;
    // If three items arrive with id 1000, they end up as 1000, 1001 and 1002: the first keeps its
    // id, so an activeId of 1000 still means that one.
    std::set<QString> ids;
    for (const Json &entry : *items) {
        try {
            LandingProxyData item = fromJson<LandingProxyData>(entry);
            // Items written without an id get one each; two read in the same millisecond must not share
            // it, or activating one would show both as in use.
            while (!ids.insert(item.id).second)
                item.id = QString::number(item.id.toLongLong() + 1);
            store.items.push_back(std::move(item));
        } catch (const JsonReadError &) {
            // The item is gone for good once this result is saved over the stored text.
            continue;
        }
    }
    return store;
}

QString encodeLandingProxyStore(const LandingProxyStore &store)
{
    return QString::fromStdString(toJson(store).dump());
}

QCoro::Task<LandingProxyLoad> loadLandingProxyStore(SecurePreferences &preferences)
{
    const SecurePreferences::Read stored =
        co_await preferences.read(QString::fromLatin1(SecureKeys::landingProxy));
    if (stored.undecryptable)
        co_return LandingProxyLoad{.store = {}, .failed = true};
    if (!stored.value || stored.value->isEmpty())
        co_return LandingProxyLoad{};
    std::optional<LandingProxyStore> store = decodeLandingProxyStore(*stored.value);
    if (!store)
        co_return LandingProxyLoad{.store = {}, .failed = true};
    co_return LandingProxyLoad{.store = std::move(*store)};
}

QCoro::Task<bool> saveLandingProxyStore(SecurePreferences &preferences, LandingProxyStore store)
{
    // The coroutine owns its copy of the list but refers to `preferences`, which must outlive the
    // task.
    co_return co_await preferences.setString(QString::fromLatin1(SecureKeys::landingProxy),
                                             encodeLandingProxyStore(store));
}
