/*
 * Builds the final configuration for the core from a profile's raw configuration, the user's
 * settings and the custom rules and groups. makeRealProfile moves the raw configuration out of its
 * state and edits it in place: it clears some keys, writes the patch's values over the profile's,
 * relocates provider caches, and then settles DNS, groups and rules. A required section of the
 * wrong kind raises ProfileShapeError instead of giving a partial result. makeRealProfileTask runs
 * the same work in the background. The state can also be compared, hashed and converted, with
 * helpers in json_value that ignore the order of object keys.
 */
#include "providers/make_real_profile.h"

#include "common/string_ext.h"
#include "common/task.h"
#include "models/record_support.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <array>
#include <functional>
#include <utility>

using record_text::textOf;

namespace {

// makeRealProfile sets these to "" whether or not the profile has them, so the profile's own
// values are lost; "secret" may be filled again afterwards.
constexpr std::array<const char *, 10> kClearedKeys{
    "external-controller",
    "external-controller-tls",
    "external-controller-unix",
    "external-controller-pipe",
    "external-ui",
    "external-ui-url",
    "external-ui-name",
    "external-doh-server",
    "secret",
    "interface-name",
};

constexpr char kSystemNameserver[] = "system://";

// Every top-level key the merge may add: the emptied ones, the patch's, and the sections.
constexpr std::size_t kAddedKeysAtMost = 48;

template <NamedEnum E> std::string nameOf(E value)
{
    return std::string(wireName(value));
}

// A section that must be an object: made empty when missing or null; any other kind fails the set-up.
Json &objectSection(Json &config, const char *key)
{
    // operator[] creates a missing key as null, so one test covers both cases. The returned
    // reference can dangle once new keys are added to `config` beyond the reserved room.
    Json &section = config[key];
    if (section.is_null())
        section = Json::object();
    else if (!section.is_object())
        throw ProfileShapeError(std::string("\"") + key + "\" must be a mapping");
    return section;
}

// The text form of a scalar as the core would read it: 443 becomes "443", a text stays as it is.
std::string scalarText(const Json &value)
{
    if (value.is_string())
        return value.get<std::string>();
    return value.dump();
}

// A host or policy value: several addresses separated by commas, blanks or semicolons become a list;
// a single one stays the text as written.
Json splitAddresses(const QString &value)
{
    // Not shared between calls: the merge may run on two workers at once.
    const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    const QStringList pieces = value.split(separators, Qt::SkipEmptyParts);
    if (pieces.size() > 1)
        return Json(pieces);
    return Json(value);
}

// Whether the path could reach outside the folder it is resolved in.
bool escapesFolder(const QString &path)
{
    if (path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\')))
        return true;
    // Both kinds of slash separate, and whole pieces are compared: "a/../b" and "a\..\b" count as
    // escaping, "a..b" does not.
    const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    return path.split(separators).contains(QStringLiteral(".."));
}

// Provider caches live in the profile's own folder: downloaded ones under a name made from their URL, so
// two providers with one URL share one cache; a path that would leave the folder is replaced by one
// inside it, made from that path.
void placeProviders(Json &config, const char *key, const QString &folder)
{
    auto it = config.find(key);
    if (it == config.end() || !it->is_object())
        return;
    for (auto &[name, provider] : it->items()) {
        if (!provider.is_object())
            continue;
        const auto type = provider.find("type");
        const auto url = provider.find("url");
        // A downloaded provider gets its path replaced even when the profile names one. The file
        // name depends on the URL alone, so the cache is found again on the next build.
        if (type != provider.end() && *type == "http" && url != provider.end() && url->is_string()) {
            provider["path"] = folder + QLatin1Char('/') +
                               StringExtension::toMd5(QString::fromStdString(url->get<std::string>()));
            continue;
        }
        const auto path = provider.find("path");
        if (path == provider.end() || !path->is_string())
            continue;
        const QString original = QString::fromStdString(path->get<std::string>());
        if (escapesFolder(original))
            provider["path"] = folder + QLatin1Char('/') + StringExtension::toMd5(original);
    }
}

// The profile's own rules, which must be texts, taken out of the configuration ("rules" keeps its place
// and gets the final list at the end).
Json takeRuleLines(Json &config)
{
    const auto it = config.find("rules");
    if (it == config.end() || it->is_null())
        return Json::array();
    if (!it->is_array())
        throw ProfileShapeError("\"rules\" must be a list");
    // Every line is checked before the list is moved out, and lastMatchTarget relies on this when
    // it reads each line as a text.
    for (const Json &line : *it) {
        if (!line.is_string())
            throw ProfileShapeError("\"rules\" must be a list of texts");
    }
    // The move leaves null under "rules" but keeps the key, and so its position.
    return std::move(*it);
}

bool targetsMatch(const Rule &rule)
{
    return rule.ruleTarget && rule.ruleTarget->toUpper() == QLatin1String("MATCH");
}

// The target of the profile's last MATCH line that names one, searched from the end.
std::optional<QString> lastMatchTarget(const Json &base)
{
    for (auto it = base.rbegin(); it != base.rend(); ++it) {
        Rule parsed;
        try {
            // A fixed id: the shared generator is not for workers, and the id is not used.
            parsed = Rule::parse(QString::fromStdString(it->get<std::string>()), 0);
        } catch (const std::invalid_argument &) {
            continue; // a line without a target decides nothing here
        }
        if (parsed.ruleAction == RuleAction::MATCH && parsed.ruleTarget && !parsed.ruleTarget->isEmpty())
            return parsed.ruleTarget;
    }
    return std::nullopt;
}

Json finalRules(Json &config, const MakeRealProfileState &state)
{
    // Custom rules replace the profile's own and the added ones.
    if (!state.rules.isEmpty()) {
        // takeRuleLines is not called on this path, so the profile's "rules" are neither checked
        // nor used; makeRealProfile overwrites them.
        Json lines = Json::array();
        for (const Rule &rule : state.rules)
            lines.push_back(RuleExt::rawValue(rule).toStdString());
        return lines;
    }
    Json base = takeRuleLines(config);
    if (state.addedRules.isEmpty())
        return base;
    // Added rules aimed at MATCH go where the profile's own catch-all goes.
    QList<Rule> added = state.addedRules;
    // If the profile ends in "MATCH,Proxy", an added rule with the target MATCH is sent to Proxy.
    // Without such a line the added rules keep MATCH as their target.
    if (std::any_of(added.cbegin(), added.cend(), targetsMatch)) {
        if (const auto target = lastMatchTarget(base)) {
            for (Rule &rule : added) {
                if (targetsMatch(rule))
                    rule.ruleTarget = target;
            }
        }
    }
    Json lines = Json::array();
    lines.get_ref<Json::array_t &>().reserve(static_cast<std::size_t>(added.size()) + base.size());
    // Added rules come first because the core takes the first rule that matches, so they win over
    // the profile's own.
    for (const Rule &rule : added)
        lines.push_back(RuleExt::rawValue(rule).toStdString());
    for (Json &line : base)
        lines.push_back(std::move(line));
    return lines;
}

// The user's DNS section replaces the profile's when overriding is on or when the profile's DNS is
// not enabled; otherwise the profile's section stays. The system nameserver is added afterwards if
// asked for.
void applyDns(Json &config, const MakeRealProfileState &state)
{
    Json &profileDns = objectSection(config, "dns");
    const auto enable = profileDns.find("enable");
    // A missing "enable" and a non-boolean one, such as the text "true", count as off.
    const bool profileDnsOn = enable != profileDns.end() && enable->is_boolean() && enable->get<bool>();
    if (state.overrideDns || !profileDnsOn) {
        Dns dns = state.realPatchConfig.dns;
        if (!profileDnsOn)
            dns.nameserver.append(QString::fromLatin1(kSystemNameserver));
        Json section = toJson(dns);
        // The policy is built anew so that a value such as "a,b" becomes a list, then put over
        // whatever toJson wrote.
        Json policy = Json::object();
        for (const auto &[domain, servers] : dns.nameserverPolicy)
            policy[domain.toStdString()] = splitAddresses(servers);
        section["nameserver-policy"] = std::move(policy);
        config["dns"] = std::move(section);
    }
    if (state.appendSystemDns) {
        Json &nameservers = config["dns"]["nameserver"];
        if (nameservers.is_null())
            nameservers = Json::array();
        else if (!nameservers.is_array())
            throw ProfileShapeError("\"dns\".\"nameserver\" must be a list");
        // The server may already be there, from the profile or from the append above, and must not
        // be listed twice.
        const Json system = kSystemNameserver;
        if (std::find(nameservers.begin(), nameservers.end(), system) == nameservers.end())
            nameservers.push_back(system);
    }
}

// Custom groups as the core reads them: without the program's own bookkeeping keys.
Json coreGroups(const QList<ProxyGroup> &groups)
{
    Json list = Json::array();
    for (const ProxyGroup &group : groups) {
        Json entry = toJson(group);
        entry.erase("profileId");
        entry.erase("id");
        entry.erase("order");
        list.push_back(std::move(entry));
    }
    return list;
}

size_t mix(size_t seed, size_t value)
{
    // The result depends on the order of the mixed values, which suits lists; contentHash
    // therefore sums an object's entries instead of chaining them.
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

} // namespace

// `state` is taken by value so that its raw configuration can be moved out and edited without a
// copy; state.rawConfig must not be read after the first line, while the other fields stay usable.
Json makeRealProfile(MakeRealProfileState state)
{
    Json config = std::move(state.rawConfig);
    if (config.is_null())
        config = Json::object();
    if (!config.is_object())
        throw ProfileShapeError("the profile's configuration must be a mapping");
    // Room is made before any reference such as `tun` or `hosts` is taken, because adding a key
    // may move the entries.
    json_value::reserveKeys(config, kAddedKeysAtMost);
    const ClashConfig &patch = state.realPatchConfig;

    for (const char *key : kClearedKeys)
        config[key] = "";
    // This must follow the clearing loop, which would wipe the secret. With the controller closed,
    // or no secret set, it stays "".
    if (patch.externalController == ExternalControllerStatus::open &&
        !state.externalControllerSecret.isEmpty())
        config["secret"] = state.externalControllerSecret;

    config["tcp-concurrent"] = patch.tcpConcurrent;
    config["unified-delay"] = patch.unifiedDelay;
    config["ipv6"] = patch.ipv6;
    config["log-level"] = nameOf(patch.logLevel);
    // Zero first so that a profile without them gets the ports in this order, with the patch's values.
    config["port"] = 0;
    config["socks-port"] = 0;
    config["keep-alive-interval"] = patch.keepAliveInterval;
    config["mixed-port"] = patch.mixedPort;
    config["port"] = patch.port;
    config["socks-port"] = patch.socksPort;
    config["redir-port"] = patch.redirPort;
    config["tproxy-port"] = patch.tproxyPort;
    config["find-process-mode"] = nameOf(patch.findProcessMode);
    config["allow-lan"] = patch.allowLan;
    config["mode"] = nameOf(patch.mode);

    // Only the keys set here are overwritten; other tun settings of the profile remain.
    Json &tun = objectSection(config, "tun");
    tun["enable"] = patch.tun.enable;
    tun["device"] = patch.tun.device;
    tun["dns-hijack"] = patch.tun.dnsHijack;
    tun["stack"] = nameOf(patch.tun.stack);
    tun["route-address"] = patch.tun.routeAddress;
    tun["auto-route"] = patch.tun.autoRoute;

    config["geodata-loader"] = nameOf(patch.geodataLoader);

    // A sniffer part of another shape is skipped, not refused. Ports become texts, so [80,
    // "8000-9000"] turns into ["80", "8000-9000"].
    if (auto sniffer = config.find("sniffer"); sniffer != config.end() && sniffer->is_object()) {
        if (auto sniff = sniffer->find("sniff"); sniff != sniffer->end() && sniff->is_object()) {
            for (auto &[protocol, entry] : sniff->items()) {
                if (!entry.is_object())
                    continue;
                auto ports = entry.find("ports");
                if (ports == entry.end() || !ports->is_array())
                    continue;
                for (Json &port : *ports)
                    port = scalarText(port);
            }
        }
    }

    // Makes sure "profile" is a mapping, so that setting "store-selected" below cannot hit a list
    // or a text.
    objectSection(config, "profile");

    // For profile 7 this is profilesPath followed by "/providers/7", with separate folders for
    // proxies and rules, so profiles do not share caches.
    const QString providersFolder =
        state.profilesPath + QStringLiteral("/providers/") + QString::number(state.profileId);
    placeProviders(config, "proxy-providers", providersFolder + QStringLiteral("/proxies"));
    placeProviders(config, "rule-providers", providersFolder + QStringLiteral("/rules"));

    config["profile"]["store-selected"] = false;
    config["geox-url"] = toJson(GeoResourceUrlMapExt::raw(patch.geoXUrl));
    config["global-ua"] = patch.globalUa ? *patch.globalUa : state.defaultUA;

    // Entries of the profile stay unless the patch has the same host, whose value then wins.
    Json &hosts = objectSection(config, "hosts");
    for (const auto &[host, value] : patch.hosts)
        hosts[host.toStdString()] = splitAddresses(value);

    applyDns(config, state);

    // finalRules may move the profile's lines out and leave null under "rules" until the
    // assignment below, so nothing in between may read that key.
    Json rules = finalRules(config, state);
    if (!state.proxyGroups.isEmpty())
        config["proxy-groups"] = coreGroups(state.proxyGroups);
    config["rules"] = std::move(rules);
    return config;
}

QCoro::Task<Json> makeRealProfileTask(MakeRealProfileState state)
{
    // `mutable` is needed for the move: in a const lambda the captured state would be copied, raw
    // configuration and all.
    auto built =
        runInBackground([state = std::move(state)]() mutable { return makeRealProfile(std::move(state)); });
    co_return co_await std::move(built);
}

bool MakeRealProfileState::operator==(const MakeRealProfileState &other) const
{
    // A field added to the state belongs here and in qHash, fromJson, toJson and textForm. The raw
    // configuration goes through sameContent, so a mere change of key order leaves two states
    // equal.
    return profilesPath == other.profilesPath && profileId == other.profileId &&
           json_value::sameContent(rawConfig, other.rawConfig) && realPatchConfig == other.realPatchConfig &&
           overrideDns == other.overrideDns && appendSystemDns == other.appendSystemDns &&
           proxyGroups == other.proxyGroups && rules == other.rules && addedRules == other.addedRules &&
           defaultUA == other.defaultUA && externalControllerSecret == other.externalControllerSecret;
}

template <> MakeRealProfileState fromJson<MakeRealProfileState>(const Json &json)
{
    const Json *raw = json_detail::present(json, "rawConfig");
    if (raw != nullptr && !raw->is_object())
        throw JsonReadError("rawConfig", "expected object, got " + json_detail::kindName(*raw));
    const Json *patch = json_detail::present(json, "realPatchConfig");
    ClashConfig realPatchConfig;
    if (patch != nullptr) {
        try {
            realPatchConfig = fromJson<ClashConfig>(*patch);
        } catch (const JsonReadError &error) {
            throw error.under("realPatchConfig");
        }
    }
    return MakeRealProfileState{
        .profilesPath = readField<QString>(json, "profilesPath"),
        .profileId = readField<qint64>(json, "profileId"),
        .rawConfig = raw != nullptr ? *raw : Json::object(),
        .realPatchConfig = std::move(realPatchConfig),
        .overrideDns = readField<bool>(json, "overrideDns"),
        .appendSystemDns = readField<bool>(json, "appendSystemDns"),
        .proxyGroups = readList<ProxyGroup>(json, "proxyGroups"),
        .rules = readList<Rule>(json, "rules"),
        .addedRules = readList<Rule>(json, "addedRules"),
        .defaultUA = readField<QString>(json, "defaultUA"),
        .externalControllerSecret = readField<QString>(json, "externalControllerSecret"),
    };
}

Json toJson(const MakeRealProfileState &state)
{
    // The keys match those fromJson reads. The secret is written out in full here, unlike in
    // textForm.
    return Json{
        {"profilesPath", state.profilesPath},
        {"profileId", state.profileId},
        {"rawConfig", state.rawConfig},
        {"realPatchConfig", state.realPatchConfig},
        {"overrideDns", state.overrideDns},
        {"appendSystemDns", state.appendSystemDns},
        {"proxyGroups", state.proxyGroups},
        {"rules", state.rules},
        {"addedRules", state.addedRules},
        {"defaultUA", state.defaultUA},
        {"externalControllerSecret", state.externalControllerSecret},
    };
}

QString textForm(const MakeRealProfileState &state)
{
    // Only the number of keys is shown, as in "{12 keys}", and the secret only as "set" or "none",
    // so the raw configuration's content and the secret stay out of the text.
    const QString raw = state.rawConfig.is_object() ? QStringLiteral("{%1 keys}").arg(state.rawConfig.size())
                                                    : QString::fromLatin1(state.rawConfig.type_name());
    return QStringLiteral("MakeRealProfileState(profilesPath: ") + state.profilesPath +
           QStringLiteral(", profileId: ") + textOf(state.profileId) + QStringLiteral(", rawConfig: ") + raw +
           QStringLiteral(", realPatchConfig: ") + textForm(state.realPatchConfig) +
           QStringLiteral(", overrideDns: ") + textOf(state.overrideDns) +
           QStringLiteral(", appendSystemDns: ") + textOf(state.appendSystemDns) +
           QStringLiteral(", proxyGroups: ") + textOf(state.proxyGroups) + QStringLiteral(", rules: ") +
           textOf(state.rules) + QStringLiteral(", addedRules: ") + textOf(state.addedRules) +
           QStringLiteral(", defaultUA: ") + state.defaultUA +
           QStringLiteral(", externalControllerSecret: ") +
           (state.externalControllerSecret.isEmpty() ? QStringLiteral("none") : QStringLiteral("set")) +
           QStringLiteral(")");
}

size_t qHash(const MakeRealProfileState &state, size_t seed)
{
    // contentHash has to pair with sameContent in operator==: a hash that depended on key order
    // would differ for equal states.
    return qHashMulti(seed, state.profilesPath, state.profileId, json_value::contentHash(state.rawConfig),
                      state.realPatchConfig, state.overrideDns, state.appendSystemDns, state.proxyGroups,
                      state.rules, state.addedRules, state.defaultUA, state.externalControllerSecret);
}

namespace json_value {

bool sameContent(const Json &a, const Json &b)
{
    if (a.is_object() && b.is_object()) {
        // With equal sizes and unique keys, finding each key of `a` in `b` also proves that `b`
        // has no extra ones. {"x":1,"y":2} equals {"y":2,"x":1}.
        if (a.size() != b.size())
            return false;
        for (const auto &[key, value] : a.items()) {
            const auto other = b.find(key);
            if (other == b.end() || !sameContent(value, *other))
                return false;
        }
        return true;
    }
    if (a.is_array() && b.is_array()) {
        // Order counts in lists. The size test must come first, since std::equal is given no end
        // for `b` and would read past it.
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), sameContent);
    }
    // Scalars (numbers of different kinds included) compare as the library does: 1 == 1.0.
    return a == b;
}

size_t contentHash(const Json &value, size_t seed)
{
    switch (value.type()) {
    case Json::value_t::object: {
        // A sum of the entries' hashes does not depend on their order.
        size_t sum = 0;
        for (const auto &[key, item] : value.items())
            sum += mix(std::hash<std::string>{}(key), contentHash(item));
        return mix(seed, mix(0x6f, sum));
    }
    case Json::value_t::array: {
        size_t hash = mix(seed, 0x61);
        for (const Json &item : value)
            hash = mix(hash, contentHash(item));
        return hash;
    }
    // Numbers are hashed as double, so 1 and 1.0 agree. Large integers that round to one double
    // share a hash, which costs a collision but no correctness.
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        // Equal numbers of different kinds must hash alike.
        return mix(seed, std::hash<double>{}(value.get<double>()));
    default:
        return mix(seed, std::hash<Json>{}(value));
    }
}

} // namespace json_value
