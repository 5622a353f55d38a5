#pragma once

#include "common/store/store.h"
#include "enums/enums.h"
#include "models/network_props.h"
#include "models/profile.h"
#include "models/state.h"
#include "providers/app_state.h"

#include <QList>
#include <QMetaObject>
#include <QString>
#include <optional>

class Profiles;

// Values computed from other slices: the current profile, whether the running proxy is suspended, and
// the rules behind the layout class, the system-proxy state and its guard. Each slice watches only the
// part of its inputs it uses, so unrelated changes recompute nothing.

// The stored profile list as the store sees it: the profiles store of the database, mirrored by a
// ProfilesStoreLink. Keep-alive, so the mirror holds while no view watches it.
class StoredProfiles : public store::AutoDisposeNotifierMixin<QList<Profile>>
{
  public:
    QList<Profile> build() { return {}; }
};

inline const store::NotifierProvider<StoredProfiles> profilesProvider{"profilesProvider",
                                                                      store::Lifetime::KeepAlive};

// Copies the profiles store's list into profilesProvider now and after every change, for as long as it
// lives. The program keeps one for the whole run.
class ProfilesStoreLink
{
  public:
    ProfilesStoreLink(store::Store &store, Profiles &profiles);
    ~ProfilesStoreLink();
    ProfilesStoreLink(const ProfilesStoreLink &) = delete;
    ProfilesStoreLink &operator=(const ProfilesStoreLink &) = delete;

  private:
    QMetaObject::Connection m_connection;
};

// The profile whose id is the current profile id; none when the id is empty or no profile has it.
// Notifies only when that profile itself changes, not on changes of other profiles.
std::optional<Profile> computeCurrentProfile(store::WatchRef &ref);
inline const store::Provider<std::optional<Profile>> currentProfileProvider{
    "currentProfileProvider", store::Lifetime::AutoDispose, computeCurrentProfile};

// The same for a given id.
std::optional<Profile> computeProfile(store::WatchRef &ref, const std::optional<qint64> &profileId);
inline const store::Family<std::optional<qint64>, store::Provider<std::optional<Profile>>> profileProvider{
    "profileProvider", store::Lifetime::AutoDispose, computeProfile};

// Whether the running proxy stands down because the machine is on an excluded Wi-Fi network. Needs the
// permission to read the network's name, which the desktop never grants, so it stays false.
bool computeSuspend(store::WatchRef &ref);
inline const store::Provider<bool> suspendProvider{"suspendProvider", store::Lifetime::AutoDispose,
                                                   computeSuspend};

// The rules of the slices whose other inputs live elsewhere, so each slice is one line over its inputs.
namespace DerivedStateExt {

// mobile up to 600 logical pixels, laptop up to 840, desktop above (and for a width that is not a
// number). The boundaries belong to the narrower class.
ViewMode viewModeOf(double viewWidth);

bool suspendOf(WifiSsidPermission permission, const std::optional<QString> &ssid,
               const QList<QString> &excludeSSIDs);

// The desktop's proxy setting: on while the proxy runs and is not suspended.
ProxyState proxyStateOf(bool running, bool suspended, bool systemProxy, const QList<QString> &bypassDomain,
                        qint64 mixedPort);

// The guard runs only while the proxy runs with the system proxy and the guard both on; its interval is
// the setting bounded to 5..600 seconds.
std::optional<ProxyGuardParams> proxyGuardParamsOf(bool running, const NetworkProps &network,
                                                   qint64 mixedPort);

inline constexpr int proxyGuardMinSeconds = 5;
inline constexpr int proxyGuardMaxSeconds = 600;

// a: running with TUN really in effect; b: the automatic system-DNS setting.
VM2<bool, bool> autoSetSystemDnsStateOf(bool running, bool realTunEnable, bool autoSetSystemDns);

} // namespace DerivedStateExt
