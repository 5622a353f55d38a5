/*
 * Turns a parsed configuration into a Profile and answers routing questions from it. Profile::load
 * checks general settings, proxies, providers, groups, hosts and rules in that order, since later
 * parts refer to names claimed by earlier ones, and throws ProfileError at the first fault.
 * decide() picks a target from the mode and the rules, then resolve() follows groups through
 * currentMember() to a node or a built-in name. select() and applyHealthCheck() change the group
 * state that currentMember() reads, so the next decision follows them.
 */
#include "profile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <map>
#include <regex>
#include <set>

namespace devcore {
namespace {

// Bounds the recursion of resolveAt(), which counts steps through groups and through dialer
// proxies alike. load() looks for loops in group membership alone, so a circle of dialer proxies
// ends here, as a refused route.
constexpr int kMaxGroupDepth = 32;
// 64 MiB, or 67108864 bytes. readYamlFile() treats a larger file as unreadable.
constexpr qint64 kMaxProviderFileSize = 64LL * 1024 * 1024;

std::string lower(std::string_view text)
{
    std::string out(text);
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char may hold for bytes outside ASCII.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Strips spaces and tabs at both ends; a text of nothing else becomes empty.
std::string trim(std::string_view text)
{
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos)
        return {};
    const auto end = text.find_last_not_of(" \t");
    return std::string(text.substr(begin, end - begin + 1));
}

// Pairs the spelling used in a configuration with the one used in reports. readNode() compares the
// first exactly, so case matters.
struct NodeType
{
    std::string_view config;
    std::string_view reported;
};

// The proxy types a configuration may name, with the names the core reports for them.
constexpr std::array<NodeType, 17> kNodeTypes{{
    {"direct", "Direct"},
    {"http", "Http"},
    {"socks5", "Socks5"},
    {"ss", "Shadowsocks"},
    {"ssr", "ShadowsocksR"},
    {"snell", "Snell"},
    {"vmess", "Vmess"},
    {"vless", "Vless"},
    {"trojan", "Trojan"},
    {"hysteria", "Hysteria"},
    {"hysteria2", "Hysteria2"},
    {"tuic", "Tuic"},
    {"wireguard", "WireGuard"},
    {"ssh", "Ssh"},
    {"mieru", "Mieru"},
    {"anytls", "AnyTLS"},
    {"dns", "Dns"},
}};

// Read in both directions: load() goes from the configured spelling to the kind,
// reportedGroupType() from the kind to the reported name. A kind listed twice would be reported
// under its first entry.
struct GroupTypeName
{
    std::string_view config;
    std::string_view reported;
    GroupKind kind;
};

constexpr std::array<GroupTypeName, 5> kGroupTypes{{
    {"select", "Selector", GroupKind::select},
    {"url-test", "URLTest", GroupKind::urlTest},
    {"fallback", "Fallback", GroupKind::fallback},
    {"load-balance", "LoadBalance", GroupKind::loadBalance},
    {"relay", "Relay", GroupKind::relay},
}};

struct RuleTypeName
{
    std::string_view config;
    std::string_view reported;
    RuleKind kind;
};

// The configured names must be upper case here, because parseRule() upper-cases a rule's type
// before comparing. Both CIDR spellings are reported under one name.
constexpr std::array<RuleTypeName, 7> kRuleTypes{{
    {"DOMAIN", "Domain", RuleKind::domain},
    {"DOMAIN-SUFFIX", "DomainSuffix", RuleKind::domainSuffix},
    {"DOMAIN-KEYWORD", "DomainKeyword", RuleKind::domainKeyword},
    {"IP-CIDR", "IPCIDR", RuleKind::ipCidr},
    {"IP-CIDR6", "IPCIDR", RuleKind::ipCidr6},
    {"DST-PORT", "DstPort", RuleKind::dstPort},
    {"MATCH", "Match", RuleKind::match},
}};

// Names that can be used without being defined. Own proxies and groups may not take them, and
// provider nodes that carry one are skipped.
constexpr std::array<std::string_view, 5> kBuiltinNames{"DIRECT", "REJECT", "REJECT-DROP", "PASS",
                                                        "COMPATIBLE"};

// Goes by the kind and not by the written type, so a rule spelled "FINAL" or "match" is reported
// as "Match".
std::string reportedRuleType(const Rule &rule)
{
    for (const auto &entry : kRuleTypes)
        if (entry.kind == rule.kind)
            return std::string(entry.reported);
    return rule.type;
}

// Treats an explicit null like an absent key, so a key left blank in YAML counts as not given. The
// result points into the object and lives no longer than it does.
const Json *member(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

// Accepts whole numbers as texts, since YAML reads an unquoted name or password such as 12345 as a
// number; the result is then "12345". "required" concerns a missing value alone: an empty text
// passes, so callers that need content check for it themselves.
std::string text(const Json &object, const char *key, const std::string &where, bool required)
{
    const Json *value = member(object, key);
    if (!value) {
        if (required)
            throw ProfileError(where + ": missing \"" + key + "\"");
        return {};
    }
    if (value->is_string())
        return value->get<std::string>();
    if (value->is_number_integer())
        return std::to_string(value->get<std::int64_t>());
    throw ProfileError(where + ": \"" + key + "\" must be a text");
}

// An absent key is false, while a value that is not a boolean, such as a quoted "true", throws.
bool flag(const Json &object, const char *key, const std::string &where)
{
    const Json *value = member(object, key);
    if (!value)
        return false;
    if (!value->is_boolean())
        throw ProfileError(where + ": \"" + key + "\" must be true or false");
    return value->get<bool>();
}

std::optional<std::int64_t> integer(const Json &object, const char *key, const std::string &where)
{
    const Json *value = member(object, key);
    if (!value)
        return std::nullopt;
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    if (value->is_string()) {
        const std::string s = value->get<std::string>();
        try {
            std::size_t used = 0;
            const long long parsed = std::stoll(s, &used);
            // The whole text must be a number. For "80a", std::stoll stops after 2 of 3
            // characters, so the value falls through to the error below, as does one that makes
            // std::stoll throw.
            if (used == s.size())
                return parsed;
        } catch (const std::exception &) {
        }
    }
    throw ProfileError(where + ": \"" + key + "\" must be a whole number");
}

const Json *list(const Json &object, const char *key, const std::string &where)
{
    const Json *value = member(object, key);
    if (value && !value->is_array())
        throw ProfileError(where + ": \"" + key + "\" must be a list");
    return value;
}

// Builds one node from its mapping, or throws with a message that starts with "where". Uniqueness
// of the name is not checked here, because own proxies and provider nodes handle a clash
// differently in load().
ProxyNode readNode(const Json &entry, const std::string &where)
{
    if (!entry.is_object())
        throw ProfileError(where + ": a proxy must be a mapping");
    ProxyNode node;
    node.name = text(entry, "name", where, true);
    // From here on messages carry the proxy's name as well as its place in the list.
    const std::string named = where + " \"" + node.name + "\"";
    if (node.name.empty())
        throw ProfileError(where + ": empty proxy name");
    node.type = text(entry, "type", named, true);
    const bool known = std::any_of(kNodeTypes.begin(), kNodeTypes.end(),
                                   [&](const NodeType &t) { return t.config == node.type; });
    if (!known)
        throw ProfileError(named + ": unsupported proxy type: " + node.type);
    node.server = text(entry, "server", named, false);
    node.udp = flag(entry, "udp", named);
    node.dialerProxy = text(entry, "dialer-proxy", named, false);
    if (node.type == "http" || node.type == "socks5") {
        // The two types this core drives itself are checked fully; for the others only name and type
        // matter until traffic would use them.
        if (node.server.empty())
            throw ProfileError(named + ": missing \"server\"");
        const auto port = integer(entry, "port", named);
        if (!port || *port < 1 || *port > 65535)
            throw ProfileError(named + ": \"port\" must be between 1 and 65535");
        node.port = static_cast<quint16>(*port);
        node.username = text(entry, "username", named, false);
        node.password = text(entry, "password", named, false);
        node.tls = flag(entry, "tls", named);
    } else if (const auto port = member(entry, "port"); port && port->is_number_integer()) {
        // A port of another type is brought into range instead of rejected: 70000 becomes 65535
        // and -5 becomes 0. One written as a text is ignored here.
        node.port = static_cast<quint16>(std::clamp<std::int64_t>(port->get<std::int64_t>(), 0, 65535));
    }
    return node;
}

// Turns the library's regex error into a ProfileError, so that a bad pattern is reported as a
// fault of the configuration. Callers use std::regex_search, so the pattern may match anywhere in
// a name unless it is anchored.
std::regex compileFilter(const std::string &pattern, const std::string &where)
{
    try {
        return std::regex(pattern, std::regex::ECMAScript);
    } catch (const std::regex_error &) {
        throw ProfileError(where + ": invalid filter: " + pattern);
    }
}

// A document that is not a mapping, such as the null that stands for an unreadable file, gives no
// proxies and no error. A faulty entry throws, and load() decides whether that matters.
std::vector<ProxyNode> readProviderProxies(const Json &document, const std::string &where)
{
    std::vector<ProxyNode> out;
    if (!document.is_object())
        return out;
    const Json *proxies = list(document, "proxies", where);
    if (!proxies)
        return out;
    for (const auto &entry : *proxies)
        out.push_back(readNode(entry, where));
    return out;
}

// Relative paths start at baseDir: "./lists/a.yaml" under "/srv/cfg" becomes
// "/srv/cfg/lists/a.yaml". An absolute path is just normalised.
QString resolvePath(const std::string &path, const QString &baseDir)
{
    const QString p = QString::fromStdString(path);
    if (QDir::isAbsolutePath(p))
        return QDir::cleanPath(p);
    return QDir::cleanPath(QDir(baseDir).filePath(p));
}

// Returns null for a file that cannot be opened, is too large or is not valid YAML, so the caller
// has one case to handle.
Json readYamlFile(const QString &path)
{
    QFile file(path);
    // The size is checked before readAll(), which would otherwise load a huge file into memory
    // first.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxProviderFileSize)
        return nullptr;
    const QByteArray bytes = file.readAll();
    try {
        return parseYaml(std::string_view(bytes.constData(), bytes.size()));
    } catch (const YamlError &) {
        return nullptr;
    }
}

// Compares without regard to ASCII case, by lowering both sides. Kinds that do not concern domains
// give false.
bool matchesDomain(const Rule &rule, const std::string &host)
{
    const std::string h = lower(host);
    const std::string p = lower(rule.payload);
    switch (rule.kind) {
    case RuleKind::domain:
        return h == p;
    case RuleKind::domainSuffix:
        // The character before the suffix must be a dot. With payload "example.com" (11
        // characters), "a.example.com" (13) has a dot at index 1 and matches, while
        // "badexample.com" (14) has "d" at index 2 and does not.
        return h == p || (h.size() > p.size() && h.ends_with(p) && h[h.size() - p.size() - 1] == '.');
    case RuleKind::domainKeyword:
        return h.find(p) != std::string::npos;
    default:
        return false;
    }
}

// The payload is a list separated by slashes, of single ports and inclusive ranges. For
// "80/443/8000-8100" and port 8050, the first two parts differ and the third matches, as 8000 <=
// 8050 <= 8100.
bool matchesPort(const std::string &payload, quint16 port)
{
    std::size_t start = 0;
    while (start <= payload.size()) {
        // For the last part find() gives npos, which std::min cuts to the payload's length; start
        // then moves past the end and the loop stops.
        const std::size_t end = std::min(payload.find('/', start), payload.size());
        const std::string part = trim(std::string_view(payload).substr(start, end - start));
        const auto dash = part.find('-');
        // A part that is not a number makes std::stoi throw. It is passed over, and the remaining
        // parts still count.
        try {
            if (dash == std::string::npos) {
                if (!part.empty() && std::stoi(part) == port)
                    return true;
            } else if (std::stoi(part.substr(0, dash)) <= port && port <= std::stoi(part.substr(dash + 1))) {
                return true;
            }
        } catch (const std::exception &) {
        }
        start = end + 1;
    }
    return false;
}

bool matchesCidr(const std::string &payload, const std::string &host)
{
    const QHostAddress address(QString::fromStdString(host));
    if (address.isNull())
        return false; // names are not resolved for rule matching
    const auto subnet = QHostAddress::parseSubnet(QString::fromStdString(payload));
    if (subnet.first.isNull())
        return false;
    return address.isInSubnet(subnet);
}

// Splits "TYPE,PAYLOAD,TARGET[,params]" (or "MATCH,TARGET"); logical rules keep their bracketed payload.
Rule parseRule(const std::string &line, const std::string &where)
{
    std::vector<std::string> parts;
    int depth = 0;
    std::string current;
    for (char c : line) {
        if (c == '(')
            ++depth;
        else if (c == ')')
            --depth;
        // Commas inside brackets do not split, so "AND,((DOMAIN,a.com),(DST-PORT,443)),Proxy"
        // yields three parts, with the bracketed text whole as the second.
        if (c == ',' && depth == 0) {
            parts.push_back(trim(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    // Runs for an empty line too, so parts has at least one element and parts[0] below is valid.
    parts.push_back(trim(current));

    Rule rule;
    rule.type = parts[0];
    // The comparison ignores case, while rule.type keeps the spelling of the configuration.
    std::string upperType = rule.type;
    std::transform(upperType.begin(), upperType.end(), upperType.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    if (upperType == "MATCH" || upperType == "FINAL") {
        if (parts.size() < 2 || parts[1].empty())
            throw ProfileError(where + ": missing target");
        rule.kind = RuleKind::match;
        rule.target = parts[1];
        return rule;
    }
    // Only the target has to be non-empty; an empty payload is let through.
    if (parts.size() < 3 || parts[2].empty())
        throw ProfileError(where + ": expected TYPE,PAYLOAD,TARGET");
    rule.payload = parts[1];
    rule.target = parts[2];
    // Parts after the target are dropped. A type absent from the table is no error: the rule keeps
    // the kind that a new Rule starts with.
    for (const auto &entry : kRuleTypes)
        if (entry.config == upperType)
            rule.kind = entry.kind;
    return rule;
}

} // namespace

// Ignores case. An unknown name gives nullopt, which leaves the wording of the error to the
// caller.
std::optional<Mode> modeFromName(std::string_view name)
{
    const std::string n = lower(name);
    if (n == "rule")
        return Mode::rule;
    if (n == "global")
        return Mode::global;
    if (n == "direct")
        return Mode::direct;
    return std::nullopt;
}

// Works like modeFromName(): case is ignored and an unknown name gives nullopt.
std::optional<LogLevel> logLevelFromName(std::string_view name)
{
    const std::string n = lower(name);
    if (n == "debug")
        return LogLevel::debug;
    if (n == "info")
        return LogLevel::info;
    if (n == "warning")
        return LogLevel::warning;
    if (n == "error")
        return LogLevel::error;
    if (n == "silent")
        return LogLevel::silent;
    return std::nullopt;
}

std::string_view logLevelName(LogLevel level)
{
    switch (level) {
    case LogLevel::debug:
        return "debug";
    case LogLevel::info:
        return "info";
    case LogLevel::warning:
        return "warning";
    case LogLevel::error:
        return "error";
    case LogLevel::silent:
        return "silent";
    }
    // Reached only by a value outside the enumeration; the switch covers the named levels.
    return "info";
}

bool isBuiltinProxyName(std::string_view name)
{
    return std::find(kBuiltinNames.begin(), kBuiltinNames.end(), name) != kBuiltinNames.end();
}

// A type missing from the table is returned with its first letter raised, so "foo" gives "Foo"; an
// empty one stays empty.
std::string reportedNodeType(std::string_view configType)
{
    for (const auto &entry : kNodeTypes)
        if (entry.config == configType)
            return std::string(entry.reported);
    std::string out(configType);
    if (!out.empty())
        out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
}

std::string_view reportedGroupType(GroupKind kind)
{
    for (const auto &entry : kGroupTypes)
        if (entry.kind == kind)
            return entry.reported;
    return "Selector";
}

// Builds the profile in a local object, so a throw leaves the caller with no half-read state.
// baseDir is where relative provider paths start.
Profile Profile::load(const Json &config, const QString &baseDir)
{
    if (config.is_null())
        throw ProfileError("configuration file is empty");
    if (!config.is_object())
        throw ProfileError("configuration must be a mapping");

    Profile profile;
    // An absent setting leaves the value a new Profile starts with; the same holds for the mode
    // and the log level below. Port 0 is accepted.
    if (const auto port = integer(config, "mixed-port", "mixed-port")) {
        if (*port < 0 || *port > 65535)
            throw ProfileError("mixed-port must be between 0 and 65535");
        profile.mixedPort = static_cast<int>(*port);
    }
    if (const Json *mode = member(config, "mode")) {
        const auto parsed = mode->is_string() ? modeFromName(mode->get<std::string>()) : std::nullopt;
        if (!parsed)
            throw ProfileError("mode must be rule, global or direct");
        profile.mode = *parsed;
    }
    if (const Json *level = member(config, "log-level")) {
        const auto parsed = level->is_string() ? logLevelFromName(level->get<std::string>()) : std::nullopt;
        if (!parsed)
            throw ProfileError("log-level must be debug, info, warning, error or silent");
        profile.logLevel = *parsed;
    }

    // One set for proxies, provider nodes and groups together, because group members, rule targets
    // and dialers refer to them by bare name. A name used twice would make such a reference
    // ambiguous.
    std::set<std::string> names;
    const auto claim = [&](const std::string &name, const std::string &where) {
        if (isBuiltinProxyName(name))
            throw ProfileError(where + ": the name " + name + " is reserved");
        if (!names.insert(name).second)
            throw ProfileError(where + ": duplicate name " + name);
    };

    // Kept apart from the provider nodes, since a group can ask for either collection separately.
    std::vector<std::string> ownNodeNames;
    if (const Json *proxies = list(config, "proxies", "proxies")) {
        for (std::size_t i = 0; i < proxies->size(); ++i) {
            ProxyNode node = readNode((*proxies)[i], "proxy " + std::to_string(i));
            claim(node.name, "proxy " + std::to_string(i));
            ownNodeNames.push_back(node.name);
            profile.nodes_.push_back(std::move(node));
        }
    }

    std::map<std::string, std::vector<std::string>> providerMembers;
    std::vector<std::string> providerNodeNames;
    // Handles both provider sections. Proxy providers add their nodes to the profile, while rule
    // providers are recorded for reports but their rules are not evaluated.
    const auto readProviders = [&](const char *key, const char *kind) {
        const Json *providers = member(config, key);
        if (!providers)
            return;
        if (!providers->is_object())
            throw ProfileError(std::string(key) + " must be a mapping");
        for (const auto &[name, definition] : providers->items()) {
            const std::string where = std::string(key) + " \"" + name + "\"";
            if (!definition.is_object())
                throw ProfileError(where + ": must be a mapping");
            const std::string vehicle = text(definition, "type", where, true);
            ProviderInfo info;
            info.name = name;
            info.type = kind;
            // A starting value, replaced below by the file's modification time if the provider has
            // an existing file.
            info.updatedAtMs = QDateTime::currentMSecsSinceEpoch();
            Json document;
            if (vehicle == "inline") {
                info.vehicleType = "Inline";
                // The payload is wrapped to look like a provider file, so readProviderProxies()
                // can read both. Without a payload the list is empty.
                document = Json{{"proxies", definition.value("payload", Json::array())}};
            } else if (vehicle == "file" || vehicle == "http") {
                info.vehicleType = vehicle == "file" ? "File" : "HTTP";
                // A path is mandatory for "file" alone. An "http" provider without one keeps a
                // null document and so ends up with no nodes.
                const std::string path = text(definition, "path", where, vehicle == "file");
                if (!path.empty()) {
                    const QString resolved = resolvePath(path, baseDir);
                    info.path = resolved.toStdString();
                    // Remote providers are not fetched here: a cached copy at their path is used as is.
                    document = readYamlFile(resolved);
                    const QFileInfo fileInfo(resolved);
                    if (fileInfo.exists())
                        info.updatedAtMs = fileInfo.lastModified().toMSecsSinceEpoch();
                }
            } else {
                throw ProfileError(where + ": unsupported provider type: " + vehicle);
            }
            if (std::string_view(kind) == "Proxy") {
                std::vector<ProxyNode> loaded;
                try {
                    loaded = readProviderProxies(document, where);
                } catch (const ProfileError &) {
                    // Inline proxies are part of the configuration itself, so a fault in them
                    // fails the load.
                    if (vehicle == "inline")
                        throw;
                    loaded.clear(); // a broken cache leaves the provider empty, as a failed download would
                }
                // Filters stand outside the try block above: an invalid pattern fails the load
                // even when the provider's file is missing or broken.
                const std::string filterText = text(definition, "filter", where, false);
                const std::string excludeText = text(definition, "exclude-filter", where, false);
                const std::optional<std::regex> filter =
                    filterText.empty() ? std::nullopt : std::optional(compileFilter(filterText, where));
                const std::optional<std::regex> exclude =
                    excludeText.empty() ? std::nullopt : std::optional(compileFilter(excludeText, where));
                // The filters run before the name is claimed, so a node they drop leaves its name
                // free for a later provider or a group.
                for (auto &node : loaded) {
                    if (filter && !std::regex_search(node.name, *filter))
                        continue;
                    if (exclude && std::regex_search(node.name, *exclude))
                        continue;
                    if (isBuiltinProxyName(node.name) || !names.insert(node.name).second)
                        continue; // a name taken elsewhere stays with its first owner
                    info.proxyNames.push_back(node.name);
                    providerNodeNames.push_back(node.name);
                    profile.nodes_.push_back(std::move(node));
                }
                // Entered even when no node was kept, so that a group may "use" an empty provider.
                // Rule providers are not entered, and naming one in "use" is therefore an error.
                providerMembers[name] = info.proxyNames;
            }
            profile.providers_.push_back(std::move(info));
        }
    };
    // Runs after the own proxies and before the groups. An own proxy thus wins over a provider
    // node of the same name, whereas a group that repeats a provider node's name is rejected as a
    // duplicate.
    readProviders("proxy-providers", "Proxy");
    readProviders("rule-providers", "Rule");

    // Groups: first their names (members may name groups defined later), then their members.
    const Json *groupList = list(config, "proxy-groups", "proxy-groups");
    // Runs parallel to profile.groups_: entry i belongs to group i. The pointers lead into config,
    // which stays unchanged during the load.
    std::vector<const Json *> groupDefinitions;
    if (groupList) {
        for (std::size_t i = 0; i < groupList->size(); ++i) {
            const Json &entry = (*groupList)[i];
            const std::string where = "proxy group " + std::to_string(i);
            if (!entry.is_object())
                throw ProfileError(where + ": a proxy group must be a mapping");
            ProxyGroup group;
            group.name = text(entry, "name", where, true);
            if (group.name.empty())
                throw ProfileError(where + ": empty group name");
            const std::string named = "proxy group \"" + group.name + "\"";
            const std::string type = text(entry, "type", named, true);
            const auto typeIt = std::find_if(kGroupTypes.begin(), kGroupTypes.end(),
                                             [&](const GroupTypeName &t) { return t.config == type; });
            if (typeIt == kGroupTypes.end())
                throw ProfileError(named + ": unsupported group type: " + type);
            group.kind = typeIt->kind;
            // Claims the name in this first pass, so the second pass can check members against the
            // complete set of names.
            claim(group.name, named);
            group.testUrl = text(entry, "url", named, false);
            // Without an interval or a tolerance the value is 0.
            group.intervalSeconds = static_cast<int>(integer(entry, "interval", named).value_or(0));
            group.tolerance = static_cast<int>(integer(entry, "tolerance", named).value_or(0));
            group.hidden = flag(entry, "hidden", named);
            group.icon = text(entry, "icon", named, false);
            profile.groups_.push_back(std::move(group));
            groupDefinitions.push_back(&entry);
        }
    }

    // Tells whether a name can be referred to. It is called after all nodes and groups have been
    // claimed, so the order of definition does not matter.
    const auto known = [&](const std::string &name) {
        return isBuiltinProxyName(name) || names.count(name) > 0;
    };
    for (std::size_t i = 0; i < profile.groups_.size(); ++i) {
        ProxyGroup &group = profile.groups_[i];
        const Json &entry = *groupDefinitions[i];
        const std::string named = "proxy group \"" + group.name + "\"";
        const Json *explicitMembers = list(entry, "proxies", named);
        const Json *use = list(entry, "use", named);
        const bool includeAll = flag(entry, "include-all", named);
        const bool includeAllProxies = flag(entry, "include-all-proxies", named);
        const bool includeAllProviders = flag(entry, "include-all-providers", named);
        // An empty "proxies" list counts as given and passes; the group is then filled with
        // "COMPATIBLE" below unless another source adds members.
        if (!explicitMembers && !use && !includeAll && !includeAllProxies && !includeAllProviders)
            throw ProfileError(named + ": \"use\" or \"proxies\" missing");

        std::vector<std::string> members;
        // Members written out come first, in their given order, and are not subject to the group's
        // filters.
        if (explicitMembers) {
            for (const auto &name : *explicitMembers) {
                if (!name.is_string())
                    throw ProfileError(named + ": members must be texts");
                const std::string n = name.get<std::string>();
                if (!known(n))
                    throw ProfileError(named + ": proxy " + n + " not found");
                members.push_back(n);
            }
        }
        // Names collected in bulk, filtered below. With explicit member "DIRECT", "include-all",
        // own nodes "HK 1" and "US 1" and the filter "HK", the group ends up with "DIRECT" and "HK
        // 1".
        std::vector<std::string> gathered;
        if (includeAll || includeAllProxies)
            gathered.insert(gathered.end(), ownNodeNames.begin(), ownNodeNames.end());
        // When all providers are included, "use" is not read at all, so an unknown name in it goes
        // unreported.
        if (includeAll || includeAllProviders) {
            gathered.insert(gathered.end(), providerNodeNames.begin(), providerNodeNames.end());
        } else if (use) {
            for (const auto &provider : *use) {
                if (!provider.is_string() || !providerMembers.count(provider.get<std::string>()))
                    throw ProfileError(
                        named + ": proxy provider " +
                        (provider.is_string() ? provider.get<std::string>() : provider.dump()) +
                        " not found");
                const auto &fromProvider = providerMembers[provider.get<std::string>()];
                gathered.insert(gathered.end(), fromProvider.begin(), fromProvider.end());
            }
        }
        const std::string filterText = text(entry, "filter", named, false);
        const std::string excludeText = text(entry, "exclude-filter", named, false);
        const std::optional<std::regex> filter =
            filterText.empty() ? std::nullopt : std::optional(compileFilter(filterText, named));
        const std::optional<std::regex> exclude =
            excludeText.empty() ? std::nullopt : std::optional(compileFilter(excludeText, named));
        for (const auto &name : gathered) {
            if (filter && !std::regex_search(name, *filter))
                continue;
            if (exclude && std::regex_search(name, *exclude))
                continue;
            // Skips a name that is already a member, so the first position counts, which matters
            // where order decides, as in a fallback group.
            if (std::find(members.begin(), members.end(), name) == members.end())
                members.push_back(name);
        }
        if (members.empty()) {
            members.push_back("COMPATIBLE"); // an empty group refuses traffic rather than vanishing
        }
        group.members = std::move(members);
    }

    // A selection that leads back to its own group could never pick a way out.
    std::map<std::string, int> state; // 0 unvisited, 1 on the current path, 2 done
    // Walks the groups depth first, using a std::function because the lambda calls itself. If A
    // contains B and B contains A, visiting A marks it 1, then B finds A still marked 1 and throws
    // with "B -> A". State 2 spares a group shared by several others a second walk.
    std::function<void(const ProxyGroup &)> visit = [&](const ProxyGroup &group) {
        state[group.name] = 1;
        for (const auto &m : group.members) {
            const ProxyGroup *next = profile.findGroup(m);
            // Nodes and built-in names are no groups and end the path.
            if (!next)
                continue;
            if (state[m] == 1)
                throw ProfileError("loop detected in proxy groups at " + group.name + " -> " + m);
            if (state[m] == 0)
                visit(*next);
        }
        state[group.name] = 2;
    };
    for (const auto &group : profile.groups_)
        if (state[group.name] == 0)
            visit(group);

    // Global mode resolves the name "GLOBAL", so a group of that name has to exist; one defined in
    // the configuration is kept. The generated one holds the groups, then the nodes, then two
    // built-in names, so with no selection it uses the first group if there is one.
    if (!profile.findGroup("GLOBAL")) {
        ProxyGroup global;
        global.name = "GLOBAL";
        global.kind = GroupKind::select;
        global.synthetic = true;
        for (const auto &group : profile.groups_)
            global.members.push_back(group.name);
        for (const auto &node : profile.nodes_)
            global.members.push_back(node.name);
        global.members.push_back("DIRECT");
        global.members.push_back("REJECT");
        // Inserting at the front shifts the groups and ends their match with groupDefinitions, so
        // this must stay after the loop that fills in the members.
        profile.groups_.insert(profile.groups_.begin(), std::move(global));
    }

    // The core reads its hosts table unless the DNS section turns "use-hosts" off.
    bool useHosts = true;
    if (const Json *dns = member(config, "dns"); dns && dns->is_object()) {
        // Presence is tested first because flag() gives false for an absent key, which would
        // switch the table off by default.
        if (member(*dns, "use-hosts"))
            useHosts = flag(*dns, "use-hosts", "dns");
    }
    if (const Json *hosts = member(config, "hosts"); hosts && useHosts) {
        if (!hosts->is_object())
            throw ProfileError("hosts must be a mapping");
        for (const auto &[name, value] : hosts->items()) {
            // A name may map to several addresses; the first is dialled. Entries this core cannot dial
            // (no address text) are passed over.
            const Json *address = value.is_array() && !value.empty() ? &value.front() : &value;
            // Also skips an empty list, for which address still points at the list itself.
            if (!address->is_string())
                continue;
            // Keys are stored in lower case, the form in which pinnedAddress() looks them up. If
            // two names differ in case alone, the later one wins.
            profile.hosts_[QString::fromStdString(name).toLower().toStdString()] = address->get<std::string>();
        }
    }

    if (const Json *rules = list(config, "rules", "rules")) {
        for (std::size_t i = 0; i < rules->size(); ++i) {
            const Json &line = (*rules)[i];
            const std::string where = "rule " + std::to_string(i);
            if (!line.is_string())
                throw ProfileError(where + ": a rule must be a text");
            Rule rule = parseRule(line.get<std::string>(), where + " [" + line.get<std::string>() + "]");
            // "GLOBAL" is allowed separately because a generated group of that name was never
            // claimed in names.
            if (!known(rule.target) && rule.target != "GLOBAL")
                throw ProfileError(where + " [" + line.get<std::string>() + "]: proxy " + rule.target +
                                   " not found");
            profile.rules_.push_back(std::move(rule));
        }
    }
    return profile;
}

// Returns a pointer into nodes_, or null when there is no such node; it must not outlive a change
// to that list.
const ProxyNode *Profile::findNode(std::string_view name) const
{
    for (const auto &node : nodes_)
        if (node.name == name)
            return &node;
    return nullptr;
}

const ProxyGroup *Profile::findGroup(std::string_view name) const
{
    for (const auto &group : groups_)
        if (group.name == name)
            return &group;
    return nullptr;
}

// Reuses the const lookup. Casting const away is valid because this method itself runs on a
// non-const profile.
ProxyGroup *Profile::findGroupMutable(std::string_view name)
{
    return const_cast<ProxyGroup *>(findGroup(name));
}

// Names the member that traffic would take now. For tested groups a choice made by select() goes
// before the result of the last health check, and the first member stands in when there is
// neither. Relay groups have no single member and give an empty name.
std::string Profile::currentMember(const ProxyGroup &group, std::string_view balanceKey) const
{
    if (group.members.empty())
        return {};
    switch (group.kind) {
    case GroupKind::select:
        return group.selected.empty() ? group.members.front() : group.selected;
    case GroupKind::urlTest:
    case GroupKind::fallback:
        if (!group.fixed.empty())
            return group.fixed;
        return group.now.empty() ? group.members.front() : group.now;
    case GroupKind::loadBalance:
        // The same key leads to the same member as long as the list has the same length and order:
        // a hash of 17 with 5 members gives index 2.
        return group.members[std::hash<std::string_view>{}(balanceKey) % group.members.size()];
    case GroupKind::relay:
        return {};
    }
    return {};
}

Json Profile::proxiesReport() const
{
    // One entry per proxy, its name unique by now: appended to the object's list rather than looked up
    // first, which would cost the square of the number of proxies. Room is made first: growing the list
    // copies every entry, its keys being const.
    Json proxies = Json::object();
    auto &entries = static_cast<Json::object_t::Container &>(proxies.get_ref<Json::object_t &>());
    // The 3 leaves room for "DIRECT", "REJECT" and "COMPATIBLE".
    entries.reserve(nodes_.size() + groups_.size() + 3);
    const auto put = [&entries](const std::string &name, Json entry) {
        entries.emplace_back(name, std::move(entry));
    };
    Json all = Json::array();
    const auto builtin = [&](const char *name, const char *type) {
        put(name,
            Json{{"name", name}, {"type", type}, {"udp", true}, {"alive", true}, {"history", Json::array()}});
        all.push_back(name);
    };
    builtin("DIRECT", "Direct");
    builtin("REJECT", "Reject");
    // "COMPATIBLE" is reported only when a group contains it, usually because load() put it into
    // an empty group.
    const bool compatibleUsed = std::any_of(groups_.begin(), groups_.end(), [](const ProxyGroup &g) {
        return std::find(g.members.begin(), g.members.end(), "COMPATIBLE") != g.members.end();
    });
    if (compatibleUsed)
        builtin("COMPATIBLE", "Compatible");
    for (const auto &node : nodes_) {
        put(node.name, Json{{"name", node.name},
                            {"type", reportedNodeType(node.type)},
                            {"udp", node.udp},
                            {"alive", true},
                            {"history", Json::array()}});
        all.push_back(node.name);
    }
    for (const auto &group : groups_) {
        Json entry{{"name", group.name}, {"type", reportedGroupType(group.kind)}, {"all", group.members}};
        // The member of a load-balance group depends on the destination and a relay group has
        // none, so neither reports a current one.
        if (group.kind != GroupKind::loadBalance && group.kind != GroupKind::relay)
            entry["now"] = currentMember(group);
        entry["hidden"] = group.hidden;
        entry["icon"] = group.icon;
        if (!group.testUrl.empty())
            entry["testUrl"] = group.testUrl;
        entry["udp"] = true;
        entry["alive"] = true;
        entry["history"] = Json::array();
        put(group.name, std::move(entry));
        all.push_back(group.name);
    }
    // The "all" list repeats the names in report order: built-in names, nodes, then groups.
    return Json{{"proxies", std::move(proxies)}, {"all", std::move(all)}};
}

// Returns an empty text on success and otherwise the reason. Requiring membership keeps
// currentMember() from returning a name outside the group.
std::string Profile::select(const std::string &groupName, const std::string &proxy)
{
    ProxyGroup *group = findGroupMutable(groupName);
    if (!group)
        return "proxy group " + groupName + " not found";
    if (std::find(group->members.begin(), group->members.end(), proxy) == group->members.end())
        return "proxy " + proxy + " is not a member of " + groupName;
    switch (group->kind) {
    case GroupKind::select:
        group->selected = proxy;
        return {};
    case GroupKind::urlTest:
    case GroupKind::fallback:
        // Stored apart from "now", so later health checks do not overwrite the choice.
        group->fixed = proxy;
        return {};
    case GroupKind::loadBalance:
    case GroupKind::relay:
        break;
    }
    return "proxy group " + groupName + " does not take a selection";
}

Route Profile::resolve(const std::string &name, std::string_view balanceKey) const
{
    return resolveAt(name, balanceKey, 0);
}

// Follows a name to its way out and reports failures as a refused route instead of throwing. The
// chain starts at the way out: for group "Auto" holding group "HK" holding "n1" it is "n1", "HK",
// "Auto".
Route Profile::resolveAt(const std::string &name, std::string_view balanceKey, int depth) const
{
    Route route;
    // Depth starts at 0, so 33 levels are resolved and the next is refused.
    if (depth > kMaxGroupDepth) {
        route.kind = Route::Kind::refused;
        route.reason = "proxy group loop at " + name;
        return route;
    }
    if (name == "DIRECT") {
        route.kind = Route::Kind::direct;
        route.chain.push_back(name);
        return route;
    }
    if (name == "REJECT" || name == "REJECT-DROP" || name == "COMPATIBLE" || name == "PASS") {
        route.kind = Route::Kind::reject;
        route.chain.push_back(name);
        return route;
    }
    if (const ProxyNode *node = findNode(name)) {
        route.chain.push_back(name);
        if (node->type == "direct") {
            route.kind = Route::Kind::direct;
        } else if ((node->type == "http" || node->type == "socks5") && !node->tls) {
            route.kind = Route::Kind::upstream;
            route.node = *node;
            // A server name listed in the hosts table is replaced by its address. This is done on
            // the route's copy, so the stored node keeps its name.
            if (std::string pinned = pinnedAddress(node->server); !pinned.empty())
                route.node.server = std::move(pinned);
            if (!node->dialerProxy.empty()) {
                // The node is reached through the way out of its dialer, which may itself be chained.
                Route dialer = resolveAt(node->dialerProxy, balanceKey, depth + 1);
                // Without a working dialer the node is unreachable, so even a dialer that merely
                // rejects makes the route refused. A dialer name that does not exist also ends
                // here, since load() does not check it.
                if (dialer.kind == Route::Kind::reject || dialer.kind == Route::Kind::refused) {
                    route.kind = Route::Kind::refused;
                    route.reason = "dialer proxy " + node->dialerProxy + " of " + name + ": " +
                                   (dialer.kind == Route::Kind::reject ? "rejects" : dialer.reason);
                    return route;
                }
                route.hops = std::move(dialer.hops);
            }
            // The node comes after its dialer's hops: if A is dialled through B, the hops are B,
            // A. A direct dialer adds none. The copy with the pinned address is stored.
            route.hops.push_back(route.node);
        } else {
            route.kind = Route::Kind::refused;
            route.reason = "proxy " + name + " of type " + node->type + (node->tls ? " with tls" : "") +
                           " is not supported by the development core";
        }
        return route;
    }
    if (const ProxyGroup *group = findGroup(name)) {
        if (group->kind == GroupKind::relay) {
            route.kind = Route::Kind::refused;
            route.reason = "relay group " + name + " is not supported by the development core";
            route.chain.push_back(name);
            return route;
        }
        // The result of the member is taken over whole, refusals included, and the group's own
        // name is appended afterwards, which gives the chain its order.
        route = resolveAt(currentMember(*group, balanceKey), balanceKey, depth + 1);
        route.chain.push_back(name);
        return route;
    }
    route.kind = Route::Kind::refused;
    route.reason = "proxy " + name + " not found";
    return route;
}

// Finds the exact name, ignoring case; an empty result means there is no entry. The early return
// spares profiles without hosts the conversion.
std::string Profile::pinnedAddress(std::string_view host) const
{
    if (hosts_.empty())
        return {};
    const auto found = hosts_.find(QString::fromUtf8(host.data(), qsizetype(host.size())).toLower().toStdString());
    return found != hosts_.end() ? found->second : std::string();
}

Decision Profile::decide(const Destination &destination) const
{
    Decision decision = decideRoute(destination);
    // Applies to direct routes because there the core dials the destination itself. The rules have
    // already been matched against the original host, so an address from the hosts table does not
    // influence an IP rule.
    if (decision.route.kind == Route::Kind::direct)
        decision.route.dialHost = pinnedAddress(destination.host);
    return decision;
}

// Direct and global mode skip the rules and leave the decision's rule fields as they started. In
// rule mode the first match decides, so the order of the rules matters.
Decision Profile::decideRoute(const Destination &destination) const
{
    Decision decision;
    const std::string &key = destination.host;
    switch (mode) {
    case Mode::direct:
        decision.route = resolve("DIRECT");
        return decision;
    case Mode::global:
        decision.route = resolve("GLOBAL", key);
        return decision;
    case Mode::rule:
        break;
    }
    for (const auto &rule : rules_) {
        bool matched = false;
        switch (rule.kind) {
        case RuleKind::domain:
        case RuleKind::domainSuffix:
        case RuleKind::domainKeyword:
            matched = matchesDomain(rule, destination.host);
            break;
        case RuleKind::ipCidr:
        case RuleKind::ipCidr6:
            matched = matchesCidr(rule.payload, destination.host);
            break;
        case RuleKind::dstPort:
            matched = matchesPort(rule.payload, destination.port);
            break;
        case RuleKind::match:
            matched = true;
            break;
        case RuleKind::other:
            break; // geodata, rule sets, processes and logic rules are not evaluated here
        }
        // A match that targets "PASS" counts as none, and the search goes on with the next rule.
        if (!matched || rule.target == "PASS")
            continue;
        // The host serves as the balance key, so requests to one host stay on one member of a
        // load-balance group.
        decision.route = resolve(rule.target, key);
        decision.rule = reportedRuleType(rule);
        decision.rulePayload = rule.payload;
        return decision;
    }
    // Traffic that no rule claims goes out directly, with no rule named.
    decision.route = resolve("DIRECT");
    return decision;
}

// Updates "now" of a fallback or url-test group from measured delays; other kinds are left alone.
// A delay counts as a success only when it is above 0, and a member without a measurement gets -1.
// If no member succeeded, the earlier choice stays.
void Profile::applyHealthCheck(const std::string &groupName,
                               const std::vector<std::pair<std::string, int>> &delays)
{
    ProxyGroup *group = findGroupMutable(groupName);
    if (!group || delays.empty())
        return;
    const auto delayOf = [&](const std::string &name) {
        for (const auto &[n, d] : delays)
            if (n == name)
                return d;
        return -1;
    };
    if (group->kind == GroupKind::fallback) {
        // Takes the first working member in list order, however slow, so a preferred member
        // regains its place once it responds again.
        for (const auto &m : group->members) {
            if (delayOf(m) > 0) {
                group->now = m;
                return;
            }
        }
        return;
    }
    if (group->kind != GroupKind::urlTest)
        return;
    std::string best;
    int bestDelay = 0;
    for (const auto &m : group->members) {
        const int d = delayOf(m);
        // The strict comparison leaves a tie with the member listed first.
        if (d > 0 && (best.empty() || d < bestDelay)) {
            best = m;
            bestDelay = d;
        }
    }
    if (best.empty())
        return;
    // Stay on the current member unless the best one is faster by more than the tolerance.
    const int current = group->now.empty() ? -1 : delayOf(group->now);
    // With tolerance 50 and the current member at 120, a best delay of 80 changes nothing (40 <=
    // 50), while 60 causes a switch (60 > 50). A current member that failed or was not measured is
    // replaced whatever the tolerance.
    if (current > 0 && current - bestDelay <= group->tolerance)
        return;
    group->now = best;
}

} // namespace devcore
