/*
 * Mirrors the stored profile list into the store, and computes the current profile and the Wi-Fi
 * suspension from other slices. currentProfileProvider reads the current id and goes through the
 * profileProvider family, which selects one profile out of profilesProvider, the slice a
 * ProfilesStoreLink keeps filled. The functions in DerivedStateExt touch no store: they take plain
 * values and return the decision.
 */
#include "providers/derived_state.h"

#include "common/color_scheme.h"
#include "database/profiles_store.h"
#include "providers/config.h"

#include <algorithm>
#include <cmath>

ProfilesStoreLink::ProfilesStoreLink(store::Store &store, Profiles &profiles)
{
    // The signal reports only later changes, so without this first copy the slice would keep its
    // empty initial list until the next edit.
    store.notifier(profilesProvider).setValue(profiles.value());
    // The lambda holds both arguments by reference, so the store must outlive the link. With the
    // profiles object as context, the connection also ends when that object is destroyed.
    m_connection = QObject::connect(&profiles, &Profiles::changed, &profiles, [&store, &profiles] {
        store.notifier(profilesProvider).setValue(profiles.value());
    });
}

ProfilesStoreLink::~ProfilesStoreLink()
{
    QObject::disconnect(m_connection);
}

std::optional<Profile> computeCurrentProfile(store::WatchRef &ref)
{
    const std::optional<qint64> profileId = ref.watch(currentProfileIdProvider);
    return ref.watch(profileProvider(profileId));
}

std::optional<Profile> computeProfile(store::WatchRef &ref, const std::optional<qint64> &profileId)
{
    return ref.watch(store::select(profilesProvider, [profileId](const QList<Profile> &profiles) {
        return ProfilesExt::getProfile(profiles, profileId);
    }));
}

bool computeSuspend(store::WatchRef &ref)
{
    const bool granted =
        ref.watch(store::select(locationPermissionsProvider, [](WifiSsidPermission permission) {
            return permission == WifiSsidPermission::granted;
        }));
    // Returning here leaves the network name and the exclusion list unwatched in this run, so
    // their changes cannot trigger a recompute.
    if (!granted)
        return false;
    const std::optional<QString> &ssid = ref.watch(currentSSIDProvider);
    if (!ssid || ssid->isEmpty())
        return false;
    return ref.watch(excludeSSIDsProvider).contains(*ssid);
}

namespace DerivedStateExt {

ViewMode viewModeOf(double viewWidth)
{
    if (std::isnan(viewWidth))
        return ViewMode::desktop;
    if (viewWidth <= 600)
        return ViewMode::mobile;
    if (viewWidth <= 840)
        return ViewMode::laptop;
    return ViewMode::desktop;
}

// The same rule as computeSuspend over plain values; a change to one belongs in the other.
bool suspendOf(WifiSsidPermission permission, const std::optional<QString> &ssid,
               const QList<QString> &excludeSSIDs)
{
    return permission == WifiSsidPermission::granted && ssid && !ssid->isEmpty() &&
           excludeSSIDs.contains(*ssid);
}

ProxyState proxyStateOf(bool running, bool suspended, bool systemProxy, const QList<QString> &bypassDomain,
                        qint64 mixedPort)
{
    // systemProxy is passed on as configured even when isStart is false: running and suspended
    // with the setting on gives isStart false, systemProxy true.
    return ProxyState{
        .isStart = running && !suspended,
        .systemProxy = systemProxy,
        .bypassDomain = bypassDomain,
        .port = mixedPort,
    };
}

std::optional<ProxyGuardParams> proxyGuardParamsOf(bool running, const NetworkProps &network,
                                                   qint64 mixedPort)
{
    if (!running || !network.systemProxy || !network.enableProxyGuard)
        return std::nullopt;
    return ProxyGuardParams{
        .port = mixedPort,
        .bypassDomain = network.bypassDomain,
        .duration = proxyGuardIntervalOf(network.proxyGuardDuration),
    };
}

int proxyGuardIntervalOf(qint64 seconds)
{
    // Bounded while still 64 bits wide, since narrowing first could wrap: 4294967301 would become
    // 5, but here gives 600. Zero and negative values give 5.
    return int(std::clamp<qint64>(seconds, proxyGuardMinSeconds, proxyGuardMaxSeconds));
}

VM2<bool, bool> autoSetSystemDnsStateOf(bool running, bool realTunEnable, bool autoSetSystemDns)
{
    return VM2<bool, bool>{running && realTunEnable, autoSetSystemDns};
}

bool hasSubscriptionProfileOf(const QList<Profile> &profiles)
{
    return std::any_of(profiles.cbegin(), profiles.cend(), [](const Profile &profile) {
        return profile.id == Profile::subscriptionProfileId && !profile.url.isEmpty();
    });
}

bool dashboardUiActiveOf(bool windowFocused, PageLabel currentPage)
{
    return windowFocused && currentPage == PageLabel::dashboard;
}

QRgb colorSchemeSeedOf(const std::optional<QRgb> &color, const std::optional<qint64> &configuredPrimary,
                       const std::optional<QColor> &accentColor)
{
    if (color)
        return *color;
    // Only presence is tested, so a stored 0 counts as configured. The cast keeps the low 32 bits,
    // so -1 becomes 0xFFFFFFFF.
    if (configuredPrimary)
        return QRgb(quint32(*configuredPrimary));
    if (accentColor && accentColor->isValid())
        return accentColor->rgba();
    return fallbackSeedColor;
}

} // namespace DerivedStateExt
