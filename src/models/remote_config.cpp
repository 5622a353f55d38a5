/*
 * Reads the remote configuration from JSON, writes it back in a plain and an extended form, and
 * holds the configuration currently in force. fromJson<RemoteConfig> first reduces its input to an
 * object, then reads it key by key; the local helpers decide per key whether a gap is an error or
 * gets a default, and report errors with the path of the offending value. A parsed configuration
 * is handed to RemoteConfigSource::setCurrent, which announces real changes, and other code reads
 * it through currentRemoteConfig.
 */
#include "models/remote_config.h"

#include "common/converter.h"
#include "models/field_list_text.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

namespace {

// Takes the path from the caller, for values checked after they were read, when the reader that
// knew their place has already returned.
[[noreturn]] void throwWrongKindAt(const Json &value, std::string_view expected, const std::string &path)
{
    throw JsonReadError(path, "expected " + std::string(expected) + ", got " + json_detail::kindName(value));
}

// A flag at `key`: missing or null gives `fallback`; any other value goes through BoolToIntConverter.
// Clamped rather than wrapped, so a huge number still reads as "on".
int readFlag(const Json &object, std::string_view key, int fallback)
{
    const Json *value = json_detail::present(object, key);
    if (value == nullptr)
        return fallback;
    const qint64 number = BoolToIntConverter::fromJson(*value);
    // A plain cast of 4294967296 would wrap to 0 and turn the flag off; clamping gives 2147483647,
    // which is still non-zero.
    return static_cast<int>(
        std::clamp<qint64>(number, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// A list of records at `key`; missing or null fails when `required`, else gives the empty list.
template <typename T> std::vector<T> readVector(const Json &object, std::string_view key, bool required)
{
    const Json *value = json_detail::present(object, key);
    if (value == nullptr) {
        // present() gives no value both for a missing key and for a null, so contains() is asked
        // again to tell the two apart in the message.
        if (required)
            throw JsonReadError(std::string(key), object.contains(key) ? "must not be null" : "missing");
        return {};
    }
    if (!value->is_array())
        throwWrongKindAt(*value, "list", std::string(key));
    std::vector<T> items;
    items.reserve(value->size());
    std::size_t index = 0;
    for (const Json &item : *value) {
        // A bad element fails the whole list; none is dropped silently. The error gets the
        // element's index first and the list's key second, so its path leads from the key through
        // the index to the field that failed.
        try {
            items.push_back(readValue<T>(item));
        } catch (const JsonReadError &error) {
            throw error.under("[" + std::to_string(index) + "]").under(key);
        }
        ++index;
    }
    return items;
}

// A proxy definition must be an object; it is kept as the payload wrote it.
std::vector<Json> readProxies(const Json &object)
{
    // Elements are read as raw JSON, which accepts any kind of value, so the object check has to
    // follow here. A text in third place is reported at "proxies[2]"; a missing or null list is
    // simply empty.
    std::vector<Json> proxies = readVector<Json>(object, "proxies", false);
    for (std::size_t i = 0; i < proxies.size(); ++i) {
        if (!proxies[i].is_object())
            throwWrongKindAt(proxies[i], "object", "proxies[" + std::to_string(i) + "]");
    }
    return proxies;
}

// The update block is optional, but once present it must be an object; its content is not examined
// here.
std::optional<Json> readAppUpdate(const Json &object)
{
    std::optional<Json> update = readOptional<Json>(object, "appUpdate");
    if (update && !update->is_object())
        throwWrongKindAt(*update, "object", "appUpdate");
    return update;
}

// Lenient: anything but a non-blank text is the legacy dialect's name.
QString readType(const Json &object)
{
    const auto it = object.find("type");
    // The kind is checked before get_ref, which throws on a value that is not a text. The result
    // is trimmed but keeps its case, so " PPanel " becomes "PPanel"; panelKindFromOssType does the
    // case folding.
    if (it != object.end() && it->is_string()) {
        const QString type = QString::fromStdString(it->get_ref<const std::string &>()).trimmed();
        if (!type.isEmpty())
            return type;
    }
    return QStringLiteral("v2board");
}

// Joins what the given function returns for each item; an empty list gives "[]".
template <typename List, typename Text> QString listText(const List &items, Text text)
{
    QStringList parts;
    for (const auto &item : items)
        parts.append(text(item));
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace

// The JSON keys begin with a capital letter, unlike the member names and the text form, and toJson
// must spell them the same way. Both are read as required, so a banner without one of them makes
// the Carousel list fail.
template <> Carousel fromJson<Carousel>(const Json &json)
{
    return Carousel{
        .carouselimages = readRequired<QString>(json, "Carouselimages"),
        .carouseladdress = readRequired<QString>(json, "Carouseladdress"),
    };
}

Json toJson(const Carousel &carousel)
{
    return Json{{"Carouselimages", carousel.carouselimages}, {"Carouseladdress", carousel.carouseladdress}};
}

QString textForm(const Carousel &carousel)
{
    return FieldListText("Carousel")
        .field("carouselimages", carousel.carouselimages)
        .field("carouseladdress", carousel.carouseladdress)
        .finish();
}

// Text, icon and link are required; only needConnected may be left out, and then counts as false.
template <> MoreLink fromJson<MoreLink>(const Json &json)
{
    return MoreLink{
        .text = readRequired<QString>(json, "text"),
        .icon = readRequired<QString>(json, "icon"),
        .link = readRequired<QString>(json, "link"),
        .needConnected = readField<bool>(json, "needConnected", false),
    };
}

Json toJson(const MoreLink &link)
{
    return Json{
        {"text", link.text}, {"icon", link.icon}, {"link", link.link}, {"needConnected", link.needConnected}};
}

QString textForm(const MoreLink &link)
{
    return FieldListText("MoreLink")
        .field("text", link.text)
        .field("icon", link.icon)
        .field("link", link.link)
        .field("needConnected", link.needConnected)
        .finish();
}

// Reads its links through fromJson<MoreLink>, so the requirements of a link apply to each entry.
// The list key is required even for a group without links.
template <> MoreLinkGroup fromJson<MoreLinkGroup>(const Json &json)
{
    return MoreLinkGroup{
        .name = readRequired<QString>(json, "name"),
        .list = readRequired<QList<MoreLink>>(json, "list"),
    };
}

Json toJson(const MoreLinkGroup &group)
{
    return Json{{"name", group.name}, {"list", group.list}};
}

QString textForm(const MoreLinkGroup &group)
{
    return FieldListText("MoreLinkGroup").field("name", group.name).field("list", group.list).finish();
}

// The outermost of three levels: a configuration holds groups, and a group holds links.
// RemoteConfig does not contain this type; it reads its own "More" key as text.
template <> MoreLinkConfig fromJson<MoreLinkConfig>(const Json &json)
{
    return MoreLinkConfig{.groups = readRequired<QList<MoreLinkGroup>>(json, "groups")};
}

Json toJson(const MoreLinkConfig &config)
{
    return Json{{"groups", config.groups}};
}

QString textForm(const MoreLinkConfig &config)
{
    return FieldListText("MoreLinkConfig").field("groups", config.groups).finish();
}

PanelKind panelKindFromOssType(const std::optional<QString> &type)
{
    // An absent type is treated like an empty one and so ends up as v2board.
    const QString lowered = type.value_or(QString()).trimmed().toLower();
    QString compact;
    compact.reserve(lowered.size());
    // Dropping spaces, underscores and hyphens lets spelling variants match: " P_Panel" becomes
    // "p_panel", then "ppanel". Any text that does not reduce to exactly that selects v2board.
    for (const QChar c : lowered) {
        if (!c.isSpace() && c != QLatin1Char('_') && c != QLatin1Char('-'))
            compact.append(c);
    }
    return compact == QLatin1String("ppanel") ? PanelKind::ppanel : PanelKind::v2board;
}

template <> RemoteConfig fromJson<RemoteConfig>(const Json &json)
{
    // Input that is not an object becomes an empty one here, so it fails on the first required
    // key, host_source, rather than on its kind.
    const Json object = normalizeStringKeyMap(json);
    // Defaults differ by flag: KnowledgeCenter and Store are on when the key is missing or null,
    // the other flags off. Carousel must be present but may be empty, whereas proxies may be
    // missing altogether. The initialisers run in the order written, so with several bad keys the
    // first one listed is reported.
    return RemoteConfig{
        .hostSource = readRequired<QString>(object, "host_source"),
        .customer = readRequired<QString>(object, "Customer"),
        .crisp = readRequired<QString>(object, "crisp"),
        .inviteLink = readRequired<QString>(object, "InviteLink"),
        .updateUrl = readRequired<QString>(object, "UpdateUrl"),
        .exchange = readFlag(object, "exchange", 0),
        .trafficDetails = readFlag(object, "TrafficDetails", 0),
        .onlineTicket = readFlag(object, "OnlineTicket", 0),
        .knowledgeCenter = readFlag(object, "KnowledgeCenter", 1),
        .store = readFlag(object, "Store", 1),
        .hosts = readRequired<QList<QString>>(object, "hosts"),
        .proxies = readProxies(object),
        .carousel = readVector<Carousel>(object, "Carousel", true),
        .campusHosts = readField<QList<QString>>(object, "campusHosts"),
        .more = readField<QString>(object, "More"),
        .appUpdate = readAppUpdate(object),
        .renewalTrafficNotice = readFlag(object, "renewalTrafficNotice", 0),
        .checkIn = readFlag(object, "checkIn", 0),
        .type = readType(object),
        .subscribeUa = readField<QString>(object, "SubscribeUa"),
        .subPath = readField<QString>(object, "SubPath"),
        .testUrl = readField<QString>(object, "TestUrl"),
        .primaryColor = readField<QString>(object, "PrimaryColor"),
    };
}

// Leaves out subscribeUa, subPath, testUrl and primaryColor, so reading this form back loses them;
// toOssCacheJson is the form that carries them.
Json toJson(const RemoteConfig &config)
{
    // Starting from an explicit array matters when there is nothing to add: a default Json is
    // null, and a null Carousel would be rejected by fromJson as a required list.
    Json proxies = Json::array();
    for (const Json &proxy : config.proxies)
        proxies.push_back(proxy);
    Json carousel = Json::array();
    for (const Carousel &banner : config.carousel)
        carousel.push_back(toJson(banner));
    return Json{
        {"host_source", config.hostSource},
        {"Customer", config.customer},
        {"crisp", config.crisp},
        {"InviteLink", config.inviteLink},
        {"UpdateUrl", config.updateUrl},
        {"exchange", config.exchange},
        {"TrafficDetails", config.trafficDetails},
        {"OnlineTicket", config.onlineTicket},
        {"KnowledgeCenter", config.knowledgeCenter},
        {"Store", config.store},
        {"hosts", config.hosts},
        {"proxies", std::move(proxies)},
        {"Carousel", std::move(carousel)},
        {"campusHosts", config.campusHosts},
        {"More", config.more},
        {"appUpdate", config.appUpdate},
        {"renewalTrafficNotice", config.renewalTrafficNotice},
        {"checkIn", config.checkIn},
        {"type", config.type},
    };
}

Json toOssCacheJson(const RemoteConfig &config)
{
    Json json = toJson(config);
    // Holds pointers into config to avoid copying the texts; they are used only within this call.
    // The keys must match those fromJson<RemoteConfig> reads.
    const std::pair<const char *, const QString *> extras[] = {
        {"SubscribeUa", &config.subscribeUa},
        {"SubPath", &config.subPath},
        {"TestUrl", &config.testUrl},
        {"PrimaryColor", &config.primaryColor},
    };
    for (const auto &[key, value] : extras) {
        // Empty values are left out, so a configuration with none of the four gives exactly the
        // output of toJson.
        if (!value->isEmpty())
            json[key] = *value;
    }
    return json;
}

QString textForm(const RemoteConfig &config)
{
    // Shows a proxy by its name alone, or "?" when it has no text under that key; the rest of the
    // definition stays out of the text form.
    const QString proxies = listText(config.proxies, [](const Json &proxy) {
        const auto name = proxy.find("name");
        return name != proxy.end() && name->is_string()
                   ? QString::fromStdString(name->get_ref<const std::string &>())
                   : QStringLiteral("?");
    });
    const QString carousel =
        listText(config.carousel, [](const Carousel &banner) { return textForm(banner); });
    return FieldListText("RemoteConfig")
        .field("hostSource", config.hostSource)
        .field("customer", config.customer)
        .field("crisp", config.crisp)
        .field("inviteLink", config.inviteLink)
        .field("updateUrl", config.updateUrl)
        .field("exchange", config.exchange)
        .field("trafficDetails", config.trafficDetails)
        .field("onlineTicket", config.onlineTicket)
        .field("knowledgeCenter", config.knowledgeCenter)
        .field("store", config.store)
        .field("hosts", config.hosts)
        .field("proxies", proxies)
        .field("carousel", carousel)
        .field("campusHosts", config.campusHosts)
        .field("more", config.more)
        .field("appUpdate", config.appUpdate)
        .field("renewalTrafficNotice", config.renewalTrafficNotice)
        .field("checkIn", config.checkIn)
        .field("type", config.type)
        .field("subscribeUa", config.subscribeUa)
        .field("subPath", config.subPath)
        .field("testUrl", config.testUrl)
        .field("primaryColor", config.primaryColor)
        .finish();
}

// Any value that is not an object, null and lists included, gives an empty object, so callers can
// look up keys without checking the kind first.
Json normalizeStringKeyMap(const Json &value)
{
    // Object keys of this JSON type are texts by construction and nested values are copied with it, so
    // the deep copy is the normalised map.
    return value.is_object() ? value : Json::object();
}

void RemoteConfigSource::setCurrent(std::optional<RemoteConfig> config)
{
    // Setting an equal configuration again emits nothing, so listeners run only on a real change.
    // An empty optional is a valid value and clears the current configuration.
    if (config == m_current)
        return;
    // Stored before the signal goes out, so a directly connected listener that calls
    // currentRemoteConfig already sees the new value.
    m_current = std::move(config);
    Q_EMIT changed(m_current);
}

RemoteConfigSource &remoteConfigSource()
{
    // Created on the first call and shared by all callers, so listeners and setters must go
    // through this function to meet the same object.
    static RemoteConfigSource source;
    return source;
}

// Returns a reference rather than a copy, and the optional may be empty; a caller that needs the
// value beyond the next setCurrent has to copy it.
const std::optional<RemoteConfig> &currentRemoteConfig()
{
    return remoteConfigSource().current();
}
