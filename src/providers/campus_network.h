#pragma once

#include "common/store/store.h"
#include "models/clash_config_map.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>
#include <array>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

class QNetworkAccessManager;
struct Profile;
struct RemoteConfig;

// Campus-network mode pins the host names of the proxy servers to IPv4 addresses in the core's own
// hosts table, so a network that blocks or poisons ordinary DNS still lets the core reach its servers.
// The mode is on exactly while the core patch has `dns.useHosts` on and the program's DNS overrides the
// profile's; there is no flag of its own, so turning those two on elsewhere shows the mode as on.
//
// The pinned entries come from the remote configuration's `campusHosts` list or, when it has none, from
// DNS-over-HTTPS lookups of the current profile's server names, optionally as seen from one carrier's
// network (the "line", sent as an EDNS client subnet).
//
// Every write remembers which names it pinned and which of the user's own values it replaced, so turning
// the mode off takes away exactly the pinned entries and gives the user his own values back.

enum class CampusOperator { automatic, telecom, unicom, mobile };

inline constexpr std::array<CampusOperator, 4> allCampusOperators{
    CampusOperator::automatic, CampusOperator::telecom, CampusOperator::unicom, CampusOperator::mobile};

// The client subnet a line's lookups carry; none for the automatic line.
std::optional<QString> campusOperatorSubnet(CampusOperator line);
// The label shown for a line.
QString campusOperatorLabel(CampusOperator line);

// The chosen line lives in memory only: every start of the program begins with the automatic line.
class CampusOperatorNotifier : public store::AutoDisposeNotifierMixin<CampusOperator>
{
  public:
    CampusOperator build() { return CampusOperator::automatic; }
};
inline const store::NotifierProvider<CampusOperatorNotifier> campusOperatorProvider{"campusOperatorProvider",
                                                                                    store::Lifetime::KeepAlive};

namespace campus {

using Json = nlohmann::ordered_json;

// The names the last write pinned, as a JSON array of texts.
inline constexpr char managedHostsKey[] = "campus_managed_hosts_keys";
// The user's own values that the pinned entries replaced, as a JSON object of name -> value.
inline constexpr char replacedHostsKey[] = "campus_replaced_hosts";

// Resolving names: batches of this many, each name raced over every resolver.
inline constexpr int lookupBatchSize = 5;
inline constexpr std::chrono::milliseconds defaultLookupTimeout{std::chrono::seconds(5)};
inline constexpr int lookupMaxRedirects = 3;

// A dotted-quad IPv4 address: four decimal parts of 1 to 3 digits, each at most 255.
bool isPinnableAddress(QStringView text);
// A host name the hosts table can carry: labels of 1 to 63 letters, digits or "-", dot-separated, at most
// 253 characters in all.
bool isPinnableHostName(QStringView text);

// The `campusHosts` entries ("<address> <name>", one single space) as name -> address; entries with
// another shape, an address that is not IPv4 or a name that is not a host name are left out. A later
// entry for a name replaces an earlier one.
TextMap parseCampusHosts(const QStringList &entries);

// A server value as a profile writes it, freed of quotes, trailing keys and comments.
QString cleanServerString(const QString &value);
// The value of a quoted "server" key in a flow-style line; none when the line has none.
std::optional<QString> extractJsonStyleServerValue(const QString &line);
// The server host names in a profile's text: the proxy list is scanned line by line; IPv4 and IPv6
// literals are skipped; each name once, in order of first appearance.
QStringList parseDomainsFromYaml(const QString &text);
// The same from the core's parsed form of a profile (its "proxies" list).
QStringList domainsFromCoreConfig(const Json &config);

// The names stored under managedHostsKey; an absent, blank or unreadable value gives none.
QSet<QString> readManagedKeys(const std::optional<QString> &stored);
// The values stored under replacedHostsKey; anything unreadable gives none.
TextMap readReplacedHosts(const std::optional<QString> &stored);

// What one write of the hosts table does.
struct HostsWrite
{
    // The table to write.
    TextMap hosts;
    // What to record: the names pinned, and the user values they replaced.
    QStringList managed;
    TextMap replaced;

    bool operator==(const HostsWrite &) const = default;
};
// The user's own table: `current` with the pinned names taken out and the values they replaced put back.
TextMap userHosts(const TextMap &current, const QSet<QString> &managed, const TextMap &replaced);
// Pins `entries` over the user's own table.
HostsWrite pinHosts(const TextMap &current, const QSet<QString> &managed, const TextMap &replaced,
                    const TextMap &entries);

// The neighbours the mode works with; tests replace them.
struct Services
{
    // The DNS-over-HTTPS JSON resolvers raced for every name (full URLs).
    QStringList resolvers;
    // The shared client of the lookups; made on first use and kept.
    std::function<QNetworkAccessManager &()> client;
    // Each of the connect, send and receive bounds of one lookup.
    std::chrono::milliseconds lookupTimeout = defaultLookupTimeout;
    // The remote configuration: the one held, else fetched.
    std::function<QCoro::Task<RemoteConfig>()> remoteConfig;
    // The core's parsed form of a profile.
    std::function<QCoro::Task<Json>(qint64 profileId)> coreConfig;
    std::function<QCoro::Task<>(store::Store &store)> restartCore;
    // Downloads the profile again (and applies it when current).
    std::function<QCoro::Task<>(store::Store &store, Profile profile)> updateProfile;
};
Services &services();

// Makes services() give `replacement` while the object lives.
class ServicesOverride
{
  public:
    explicit ServicesOverride(Services replacement);
    ~ServicesOverride();
    ServicesOverride(const ServicesOverride &) = delete;
    ServicesOverride &operator=(const ServicesOverride &) = delete;

  private:
    Services m_replacement;
    Services *m_previous;
};

// One name raced over every resolver: the first A record answered wins and stops the others; none when
// every resolver answered without one or failed.
QCoro::Task<std::optional<QString>> queryDomainIp(QString name, std::optional<QString> subnet);
// name -> address for every name that resolved, looked up a batch at a time.
QCoro::Task<TextMap> buildHostsFromDomains(QStringList names, std::optional<QString> subnet);
// The current profile's server names: from its stored file, else from the core's parse of it.
QCoro::Task<QStringList> extractServerDomainsFromProfile(store::Store &store);

bool isModeOn(store::Store &store);

// Turning on: pins the entries, turns on the hosts table and the DNS override, restarts the core and
// downloads the current profile again. Fails with the text to show.
QCoro::Task<> enableCampusNetwork(store::Store &store);
// Turning off: removes the pinned entries, restores the user's values, turns both switches off and
// restarts the core.
QCoro::Task<> disableCampusNetwork(store::Store &store);
// After a subscription download: pins the entries again while the mode is on; true when that changed
// the table and restarted the core. Writes nothing when nothing changed.
QCoro::Task<bool> refreshHostsIfEnabled(store::Store &store);

} // namespace campus
