#pragma once

#include "yaml_json.h"

#include <QString>
#include <QtGlobal>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace devcore {

enum class Mode { rule, global, direct };
enum class LogLevel { debug, info, warning, error, silent };

// Case-insensitive, as the core's configuration writes them.
std::optional<Mode> modeFromName(std::string_view name);
std::optional<LogLevel> logLevelFromName(std::string_view name);
std::string_view logLevelName(LogLevel level);

// A configuration the core refuses; what() is the reason handed back to the program.
class ProfileError : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

struct ProxyNode
{
    std::string name;
    std::string type; // as the configuration writes it ("http", "socks5", "vmess", ...)
    std::string server;
    quint16 port = 0;
    std::string username;
    std::string password;
    bool tls = false;
    bool udp = false;
    // The proxy or group this node's own connection is dialled through ("dialer-proxy"); empty: directly.
    std::string dialerProxy;

    bool operator==(const ProxyNode &) const = default;
};

enum class GroupKind { select, urlTest, fallback, loadBalance, relay };

struct ProxyGroup
{
    std::string name;
    GroupKind kind = GroupKind::select;
    std::vector<std::string> members;
    std::string testUrl; // the group's own "url"
    int intervalSeconds = 0;
    int tolerance = 0;
    bool hidden = false;
    std::string icon;
    bool synthetic = false; // GLOBAL made by the core because the configuration has none

    std::string selected; // select groups: the chosen member
    std::string now;      // url-test and fallback groups: the member the last health check chose
    std::string fixed;    // url-test and fallback groups: a member the user pinned

    bool operator==(const ProxyGroup &) const = default;
};

enum class RuleKind { domain, domainSuffix, domainKeyword, ipCidr, ipCidr6, dstPort, match, other };

struct Rule
{
    RuleKind kind = RuleKind::other;
    std::string type;    // the type as written ("DOMAIN-SUFFIX")
    std::string payload; // the argument as written
    std::string target;
    bool operator==(const Rule &) const = default;
};

struct ProviderInfo
{
    std::string name;
    std::string type;        // "Proxy" or "Rule"
    std::string vehicleType; // "HTTP", "File" or "Inline"
    std::string path;        // resolved path, empty for inline providers
    std::vector<std::string> proxyNames;
    qint64 updatedAtMs = 0; // file time of the provider's cache, or the load time
};

struct Destination
{
    std::string host; // a domain name or an IP literal (without brackets)
    quint16 port = 0;
};

struct Route
{
    enum class Kind { direct, reject, upstream, refused };
    Kind kind = Kind::direct;
    ProxyNode node;                 // the upstream proxy when kind is upstream (its server as dialled)
    std::vector<ProxyNode> hops;    // upstream: the proxies in the order they are dialled, node last
    std::vector<std::string> chain; // the node first, then each group on the way outwards
    std::string reason;             // why a refused route was refused
    std::string dialHost;           // direct routes: the address the hosts table pins the destination to
};

struct Decision
{
    Route route;
    std::string rule;        // the matched rule's kind as connection records name it, empty without one
    std::string rulePayload; // its argument
};

// One loaded configuration: proxies, groups with their selections, rules and the listener settings.
class Profile
{
  public:
    static constexpr int kDefaultMixedPort = 7890;

    // Reads a configuration; throws ProfileError with the reason when the core would refuse it.
    // Relative provider paths are taken from baseDir.
    static Profile load(const Json &config, const QString &baseDir);

    int mixedPort = kDefaultMixedPort;
    Mode mode = Mode::rule;
    LogLevel logLevel = LogLevel::info;

    const std::vector<ProxyNode> &nodes() const { return nodes_; }
    const std::vector<ProxyGroup> &groups() const { return groups_; }
    const std::vector<Rule> &rules() const { return rules_; }
    const std::vector<ProviderInfo> &providers() const { return providers_; }

    const ProxyNode *findNode(std::string_view name) const;
    const ProxyGroup *findGroup(std::string_view name) const;

    // {"proxies": {name: description}, "all": [names]} as getProxies answers it.
    Json proxiesReport() const;

    // Makes proxy the choice of group; empty on success, else the reason it was refused.
    std::string select(const std::string &group, const std::string &proxy);

    // The member a group currently leads to (its selection, pin or health-check choice).
    std::string currentMember(const ProxyGroup &group, std::string_view balanceKey = {}) const;

    // Follows a proxy or group name down to the way out. balanceKey spreads load-balance groups.
    Route resolve(const std::string &name, std::string_view balanceKey = {}) const;

    // The way out for one connection under the current mode and rules.
    Decision decide(const Destination &destination) const;

    // The address the hosts table pins `host` to while "use-hosts" is on; empty when none does.
    std::string pinnedAddress(std::string_view host) const;

    // Records a health check of a url-test or fallback group: delays by member, -1 for failures.
    void applyHealthCheck(const std::string &group, const std::vector<std::pair<std::string, int>> &delays);

  private:
    Decision decideRoute(const Destination &destination) const;
    Route resolveAt(const std::string &name, std::string_view balanceKey, int depth) const;
    ProxyGroup *findGroupMutable(std::string_view name);

    std::vector<ProxyNode> nodes_;
    std::vector<ProxyGroup> groups_;
    std::vector<Rule> rules_;
    std::vector<ProviderInfo> providers_;
    std::map<std::string, std::string> hosts_; // lower-case name -> address; empty while use-hosts is off
};

// True for the names the core defines itself ("DIRECT", "REJECT", ...).
bool isBuiltinProxyName(std::string_view name);

// The type name the core reports for a configuration type ("socks5" -> "Socks5", "url-test" -> "URLTest").
std::string reportedNodeType(std::string_view configType);
std::string_view reportedGroupType(GroupKind kind);

} // namespace devcore
