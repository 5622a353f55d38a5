/*
 * Rewrites a profile's configuration so that its proxies are chained to one extra server picked by
 * the user. injectLandingProxy runs in two phases: it first reads the stored text and checks both
 * lists, throwing LandingProxyError on a wrong shape, and only then edits `config` in place. The
 * edit collects proxy names, appends one chained copy for each, and then uses the map from old to
 * new names to rewrite the groups. withLandingProxy wraps this for callers that must go on with
 * the plain configuration when the injection fails.
 */
#include "providers/landing_proxy.h"

#include "common/common_print.h"
#include "common/json_parse.h"
#include "providers/make_real_profile.h"

#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

constexpr qint64 kDefaultPort = 1080;

// The text form of a stored value: texts as they are, other scalars as JSON writes them, none as "".
std::string textOf(const Json *value)
{
    if (value == nullptr || value->is_null())
        return {};
    if (value->is_string())
        return value->get<std::string>();
    return value->dump();
}

// Null means the key is missing; a key that holds JSON null gives a pointer to that null, so
// callers test for both. The pointer is good only while `object` is unchanged.
const Json *member(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Unlike textOf, this takes texts only: a password stored as the number 123 reads as empty and is
// then left out of the copies.
std::string nonEmptyText(const Json &object, const char *key)
{
    const Json *value = member(object, key);
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

qint64 portOf(const Json *value)
{
    if (value == nullptr || value->is_null())
        return kDefaultPort;
    if (value->is_number_integer())
        return value->get<qint64>();
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        return number <= std::uint64_t(std::numeric_limits<qint64>::max()) ? qint64(number) : kDefaultPort;
    }
    if (value->is_number_float()) {
        // 1080.9 becomes 1080. The bound lies below the largest qint64, about 9.22e18, so the cast
        // cannot overflow.
        const double number = std::trunc(value->get<double>());
        return std::abs(number) < 9.0e18 ? qint64(number) : kDefaultPort;
    }
    bool ok = false;
    // Surrounding blanks are dropped, so " 8080 " gives 8080, while "abc" or true gives the
    // default 1080.
    const qint64 parsed = QString::fromStdString(textOf(value)).trimmed().toLongLong(&ok, 10);
    return ok ? parsed : kDefaultPort;
}

bool isNamed(const Json &value, const char *upperName)
{
    return value.is_string() &&
           QString::fromStdString(value.get<std::string>()).toUpper() == QLatin1String(upperName);
}

// A part of the configuration that must be a list when it is there at all.
void checkList(const Json &config, const char *key)
{
    const Json *value = member(config, key);
    if (value != nullptr && !value->is_null() && !value->is_array())
        throw LandingProxyError(std::string("\"") + key + "\" is not a list");
}

// The list at `key`, made when missing; checked by checkList before.
Json &listAt(Json &config, const char *key)
{
    Json &value = config[key];
    if (value.is_null())
        value = Json::array();
    return value;
}

} // namespace

void injectLandingProxy(Json &config, const QString &stored)
{
    Json store;
    try {
        // The parser's message can quote its input, which holds passwords, so a parse error is
        // replaced by a fixed text.
        store = jsontext::parseOrThrow(stored);
    } catch (const Json::exception &) {
        throw LandingProxyError("stored value is not JSON");
    }
    if (!store.is_object())
        throw LandingProxyError("stored value is not an object");
    const Json *activeId = member(store, "activeId");
    if (activeId == nullptr || !activeId->is_string() || activeId->get_ref<const std::string &>().empty())
        return;
    const Json *items = member(store, "items");
    if (items != nullptr && !items->is_null() && !items->is_array())
        throw LandingProxyError("stored items are not a list");
    const Json *item = nullptr;
    if (items != nullptr && items->is_array()) {
        for (const Json &candidate : *items) {
            if (candidate.is_object()) {
                const Json *id = member(candidate, "id");
                // JSON values are compared, so the number 5 does not match the text "5". The first
                // match wins, and `item` points into `store`, which must stay unchanged until the
                // fields are read.
                if (id != nullptr && *id == *activeId) {
                    item = &candidate;
                    break;
                }
            }
        }
    }
    if (item == nullptr)
        return;
    const std::string server = textOf(member(*item, "ip"));
    if (server.empty())
        return;
    std::string label = nonEmptyText(*item, "label");
    if (label.empty())
        label = LandingProxyLabels::defaultLabel;
    const std::string username = nonEmptyText(*item, "username");
    const std::string password = nonEmptyText(*item, "password");
    const Json *protocol = member(*item, "protocol");
    const std::string type =
        protocol == nullptr || protocol->is_null() ? std::string("socks5") : textOf(protocol);
    const qint64 port = portOf(member(*item, "port"));

    if (!config.is_object())
        throw LandingProxyError("configuration is not a mapping");
    // A missing or null list passes, since listAt turns it into an empty one.
    checkList(config, "proxies");
    checkList(config, "proxy-groups");

    // Nothing fails from here on: the configuration is only changed below, in place, so a profile of
    // thousands of proxies is never copied on the event loop. Both lists are made before either is held:
    // adding a key may move the object's other entries.
    json_value::reserveKeys(config, 2);
    listAt(config, "proxies");
    listAt(config, "proxy-groups");
    Json &proxies = config["proxies"];
    Json &groups = config["proxy-groups"];

    // Names are gathered as copies before anything is appended, because push_back on `proxies`
    // would invalidate this loop's iterators and references.
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    for (const Json &proxy : proxies) {
        if (!proxy.is_object())
            continue;
        const Json *name = member(proxy, "name");
        // A name given twice gets one copy: two proxies of one name would make the core refuse the file.
        if (name != nullptr && name->is_string() && seen.insert(name->get<std::string>()).second)
            names.push_back(name->get<std::string>());
    }

    std::unordered_map<std::string, std::string> chainedOf;
    Json chained = Json::array();
    // With the label "L", proxy "A" gets a copy named "A → L" that dials through "A". The original
    // stays in the list because the copy's dialer-proxy refers to it by name.
    for (const std::string &name : names) {
        const std::string chainedName = name + " \u2192 " + label;
        Json copy = Json::object();
        copy["name"] = chainedName;
        copy["type"] = type;
        copy["server"] = server;
        copy["port"] = port;
        copy["dialer-proxy"] = name;
        if (!username.empty())
            copy["username"] = username;
        if (!password.empty())
            copy["password"] = password;
        proxies.push_back(std::move(copy));
        chainedOf.emplace(name, chainedName);
        chained.push_back(chainedName);
    }
    chained.push_back("DIRECT");

    bool hasGlobal = false;
    for (Json &group : groups) {
        if (!group.is_object())
            continue;
        const Json *groupName = member(group, "name");
        const bool isGlobal = groupName != nullptr && isNamed(*groupName, "GLOBAL");
        // Set before the member check, so a GLOBAL group without a proxy list still prevents a
        // second GLOBAL from being appended.
        hasGlobal = hasGlobal || isGlobal;
        const auto members = group.find("proxies");
        if (members == group.end() || !members->is_array())
            continue;
        if (isGlobal) {
            // GLOBAL is rebuilt rather than renamed: it offers the copies, DIRECT, and whatever
            // REJECT entries it had; its other entries are dropped.
            Json next = chained;
            for (const Json &entry : *members) {
                if (QString::fromStdString(textOf(&entry)).toUpper() == QLatin1String("REJECT"))
                    next.push_back(entry);
            }
            *members = std::move(next);
            continue;
        }
        for (Json &entry : *members) {
            if (!entry.is_string())
                continue;
            // The keys are proxy names, so entries that name something else, such as DIRECT or
            // another group, stay as they are.
            const auto found = chainedOf.find(entry.get_ref<const std::string &>());
            if (found != chainedOf.end())
                entry = found->second;
        }
    }
    if (!hasGlobal)
        groups.push_back(Json{{"name", "GLOBAL"}, {"type", "select"}, {"proxies", chained}});
}

Json withLandingProxy(Json config, const std::optional<QString> &stored)
{
    if (!stored || stored->isEmpty())
        return config;
    try {
        injectLandingProxy(config, *stored);
    } catch (const LandingProxyError &error) {
        commonPrint().log(QStringLiteral("landing proxy inject error: ") + QString::fromUtf8(error.what()),
                          LogLevel::warning);
    } catch (const std::exception &) {
        // Only LandingProxyError promises a message free of stored text, so other exceptions are
        // logged without theirs.
        commonPrint().log(QStringLiteral("landing proxy inject error: unexpected failure"),
                          LogLevel::warning);
    }
    return config;
}
