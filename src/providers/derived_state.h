#pragma once

#include "common/store/store.h"
#include "enums/enums.h"
#include "models/network_props.h"
#include "models/profile.h"
#include "models/state.h"
#include "providers/app_state.h"

#include <QColor>
#include <QList>
#include <QMetaObject>
#include <QString>
#include <QtGui/qrgb.h>
#include <optional>

class Profiles;

// Values computed from other slices: the current profile, whether the running proxy is suspended, and
// the rules behind the layout class, the system-proxy state and its guard, the dashboard, the "more" list
// and the colour-scheme seed (their slices are in shell_state.h). Each slice watches only the part of
// its inputs it uses, so unrelated changes recompute nothing.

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

// The guard interval for a stored setting: bounded to proxyGuardMinSeconds..proxyGuardMaxSeconds, so a
// hand-edited value can neither hammer the desktop's settings nor leave the guard asleep for hours.
int proxyGuardIntervalOf(qint64 seconds);

// a: running with TUN really in effect; b: the automatic system-DNS setting.
VM2<bool, bool> autoSetSystemDnsStateOf(bool running, bool realTunEnable, bool autoSetSystemDns);

// Whether the managed subscription profile is in the list with a download address.
bool hasSubscriptionProfileOf(const QList<Profile> &profiles);

// The dashboard animates and polls only while it is on screen in the focused window.
bool dashboardUiActiveOf(bool windowFocused, PageLabel currentPage);

// The top offset of the status toasts, in logical pixels: the same in every layout.
inline constexpr double overlayTopOffset = 96;

// The tools the "more" list offers, in their order: items offered in the "more" mode, except those the
// side bar already shows on a wide window. Item is the navigation's item type (anything with `modes`).
template <class Item> QList<Item> moreToolsItemsOf(const QList<Item> &items, ViewMode viewMode)
{
    QList<Item> offered;
    for (const Item &item : items) {
        if (!item.modes.contains(NavigationItemMode::more))
            continue;
        if (item.modes.contains(NavigationItemMode::desktop) && viewMode != ViewMode::mobile)
            continue;
        offered.append(item);
    }
    return offered;
}

// The seed of a colour scheme: the colour asked for; else the configured primary colour (the user's,
// or the remote one on an untouched theme), unless the caller ignores it (then pass none); else the
// desktop's accent colour read at start-up; else the fixed blue. A start-up that could not read the
// accent (an invalid colour or none) takes the fixed blue as well.
QRgb colorSchemeSeedOf(const std::optional<QRgb> &color, const std::optional<qint64> &configuredPrimary,
                       const std::optional<QColor> &accentColor);

} // namespace DerivedStateExt
