#pragma once

#include "common/json_read.h"
#include "common/store/store.h"
#include "core/core_params.h"
#include "enums/enums.h"
#include "models/clash_config.h"
#include "models/common.h"

#include <QList>
#include <QString>
#include <optional>

class Database;

// The core takes its configuration two ways: a full set-up (a new configuration file, then
// setupConfig) and a live update of the running core (updateConfig). SetupState gathers everything
// whose change needs the full set-up; UpdateParams everything the running core takes live. Ports,
// mode, TUN and the other live fields are deliberately absent from SetupState, and hosts, geodata URLs,
// the global User-Agent, the route mode and the system-DNS switch from both: those wait for the next
// forced set-up.

struct SetupState
{
    std::optional<qint64> profileId{};
    // Milliseconds since the epoch.
    std::optional<qint64> profileLastUpdateDate{};
    OverwriteType overwriteType = OverwriteType::standard;
    // The profile's own rules and groups; only for the custom overwrite type.
    QList<Rule> rules{};
    QList<ProxyGroup> proxyGroups{};
    // The rules in force for a profile of the standard overwrite type.
    QList<Rule> addedRules{};
    // Only for the script overwrite type.
    std::optional<Script> script{};
    bool overrideDns = false;
    Dns dns{};

    bool operator==(const SetupState &) const = default;
};

// "SetupState(profileId: 1, profileLastUpdateDate: ..., ...)".
QString textForm(const SetupState &state);
size_t qHash(const SetupState &state, size_t seed = 0);

namespace SetupStateExt {
// Whether going from `last` (the state of the last set-up) to `fresh` needs a new full set-up. Without
// a last state there is nothing to compare with: false (the first set-up is always forced).
bool needSetup(const SetupState &fresh, const std::optional<SetupState> &last);
} // namespace SetupStateExt

// UpdateParams, the payload of updateConfig, is the core link's record (core/core_params.h).

namespace UpdateParamsExt {
// The live part of the patch configuration: its TUN section as the core gets it for the route mode,
// the other fields copied, the controller's secret only while the controller is open.
UpdateParams fromPatch(const ClashConfig &patch, RouteMode routeMode, const QString &secret);
} // namespace UpdateParamsExt

// Whether TUN can really be used: true only once the core executable is owned by root with the
// set-user-id bit (found so, or made so with the user's consent); false again when enabling TUN was
// refused. Starts false in every run.
class RealTunEnable : public store::AutoDisposeNotifierMixin<bool>
{
  public:
    bool build() { return false; }
};

// The link to the core process: connecting, connected or disconnected.
class CoreStatusState : public store::AutoDisposeNotifierMixin<CoreStatus>
{
  public:
    CoreStatus build() { return CoreStatus::disconnected; }
};

inline const store::NotifierProvider<RealTunEnable> realTunEnableProvider{"realTunEnableProvider",
                                                                          store::Lifetime::KeepAlive};
inline const store::NotifierProvider<CoreStatusState> coreStatusProvider{"coreStatusProvider",
                                                                         store::Lifetime::KeepAlive};

// The rules in force for a standard profile, read from the database and read again after every
// committed change of rules or links.
QCoro::Task<QList<Rule>> computeAddedRules(store::WatchRef &ref, qint64 profileId);
inline const store::Family<qint64, store::FutureProvider<QList<Rule>>> addedRuleStreamProvider{
    "addedRuleStreamProvider", store::Lifetime::AutoDispose, computeAddedRules};

// The set-up state of one profile (or of none). Rebuilt when the profile's override settings, the DNS
// section of the patch, the DNS override or (standard type) the profile's added rules change. The
// custom rules, custom groups and script are read once per build: a later change of them in the
// database does not rebuild the state by itself.
QCoro::Task<SetupState> computeSetupState(store::WatchRef &ref, std::optional<qint64> profileId);
inline const store::Family<std::optional<qint64>, store::FutureProvider<SetupState>> setupStateProvider{
    "setupStateProvider", store::Lifetime::AutoDispose, computeSetupState};

// The loaded set-up state of the current profile; none while it loads (also while it is rebuilt) or
// after it failed.
std::optional<SetupState> computeCurrentSetupState(store::WatchRef &ref);
inline const store::Provider<std::optional<SetupState>> currentSetupStateProvider{
    "currentSetupStateProvider", store::Lifetime::AutoDispose, computeCurrentSetupState};

// The live settings for the core; changes only when one of them changes, not on edits of other patch
// fields.
UpdateParams computeUpdateParams(store::WatchRef &ref);
inline const store::Provider<UpdateParams> updateParamsProvider{
    "updateParamsProvider", store::Lifetime::AutoDispose, computeUpdateParams};

// The database the set-up state reads: the program's one unless a test put another in place.
Database &setupStateDatabase();

// Makes setupStateDatabase() return `database` for the lifetime of this object.
class SetupStateDatabaseOverride
{
  public:
    explicit SetupStateDatabaseOverride(Database &database);
    ~SetupStateDatabaseOverride();
    SetupStateDatabaseOverride(const SetupStateDatabaseOverride &) = delete;
    SetupStateDatabaseOverride &operator=(const SetupStateDatabaseOverride &) = delete;

  private:
    Database *m_previous;
};
