#pragma once

#include "common/color_scheme.h"
#include "common/store/store.h"
#include "models/remote_config.h"
#include "models/subscribe_info.h"
#include "models/state.h"
#include "providers/account_state.h"
#include "providers/current_page_label.h"
#include "providers/derived_state.h"
#include "providers/desktop_window_focused.h"

#include <QMetaObject>
#include <QString>
#include <QtGui/qrgb.h>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

// The derived slices the shell's views and managers consume: the dashboard's inputs, the desktop's
// proxy setting and its guard, the DNS state the application-state manager follows, the remote
// configuration and the colour schemes made from the configured colours. Their rules live in
// DerivedStateExt (derived_state.h); each slice watches only the parts of its inputs that the rule uses.
// The tools the "more" list offers follow the navigation's pages, so that slice is with the navigation
// (manager/navigation.h).

// The account's plan and subscription slices; the panel client owns and writes them.
class SubscriptionStatusState : public store::AutoDisposeNotifierMixin<SubscriptionStatus>
{
  public:
    SubscriptionStatus build() { return SubscriptionStatus{}; }
};
inline const store::NotifierProvider<SubscriptionStatusState> subscriptionStatusProvider{
    "subscriptionStatusProvider", store::Lifetime::KeepAlive};

// The subscription itself (SubscribeInfoState, subscribeInfoProvider) is in account_state.h.

// Writes the status of `info` (with the localised no-plan and expired texts) into subscriptionStatusProvider.
void syncSubscriptionStatus(store::Store &store, const SubscribeInfo &info);

// The dashboard's tiles and the width it has for them.
DashboardState computeDashboardState(store::WatchRef &ref);
inline const store::Provider<DashboardState> dashboardStateProvider{
    "dashboardStateProvider", store::Lifetime::AutoDispose, computeDashboardState};

// True while the dashboard is the page shown in the focused window; the dashboard reads it to run its
// animations and polls only then.
inline const store::Provider<bool> dashboardUiActiveProvider{
    "dashboardUiActiveProvider", store::Lifetime::AutoDispose, [](store::WatchRef &ref) {
        if (!ref.watch(desktopWindowFocusedProvider))
            return false;
        return ref.watch(store::select(currentPageLabelProvider, [](PageLabel label) {
            return DerivedStateExt::dashboardUiActiveOf(true, label);
        }));
    }};

// Whether the dashboard's connect controls are enabled (DerivedStateExt::dashboardCanConnectOf).
bool computeDashboardCanConnect(store::WatchRef &ref);
inline const store::Provider<bool> dashboardCanConnectProvider{
    "dashboardCanConnectProvider", store::Lifetime::AutoDispose, computeDashboardCanConnect};

// The top offset of the status toasts. Recomputed with the layout class and the platform version,
// though neither moves it today.
double computeOverlayTopOffset(store::WatchRef &ref);
inline const store::Provider<double> overlayTopOffsetProvider{
    "overlayTopOffsetProvider", store::Lifetime::AutoDispose, computeOverlayTopOffset};

// What the desktop's proxy setting should be. The proxy manager listens to it and switches the setting
// on or off when it changes.
ProxyState computeProxyState(store::WatchRef &ref);
inline const store::Provider<ProxyState> proxyStateProvider{"proxyStateProvider",
                                                            store::Lifetime::AutoDispose, computeProxyState};

// The proxy guard's parameters; empty unless the proxy runs with the system proxy and the guard on.
// The mixed port is watched only while the guard is wanted.
std::optional<ProxyGuardParams> computeProxyGuardParams(store::WatchRef &ref);
inline const store::Provider<std::optional<ProxyGuardParams>> proxyGuardParamsProvider{
    "proxyGuardParamsProvider", store::Lifetime::AutoDispose, computeProxyGuardParams};

// a: the proxy runs with TUN really in effect; b: the automatic system-DNS setting.
VM2<bool, bool> computeAutoSetSystemDnsState(store::WatchRef &ref);
inline const store::Provider<VM2<bool, bool>> autoSetSystemDnsStateProvider{
    "autoSetSystemDnsStateProvider", store::Lifetime::AutoDispose, computeAutoSetSystemDnsState};

// The remote configuration in force. It lives outside the store, so this slice watches nothing: it is
// refreshed by invalidation when the configuration changes (RemoteConfigStoreLink).
std::optional<RemoteConfig> computeRemoteConfig(store::WatchRef &ref);
inline const store::Provider<std::optional<RemoteConfig>> remoteConfigProvider{
    "remoteConfigProvider", store::Lifetime::AutoDispose, computeRemoteConfig};

// The configured seed colour as ARGB: the user's colour, or on an untouched theme the remote one when
// it parses. Empty when the user's customised theme has no colour.
std::optional<qint64> computeEffectivePrimaryColor(store::WatchRef &ref);
inline const store::Provider<std::optional<qint64>> effectivePrimaryColorProvider{
    "effectivePrimaryColorProvider", store::Lifetime::AutoDispose, computeEffectivePrimaryColor};

// Which colour scheme to make: the brightness, a seed colour that overrides every configured one, and
// whether to skip the configured colour (then the desktop's accent colour seeds the scheme).
struct ColorSchemeRequest
{
    Brightness brightness = Brightness::light;
    std::optional<QRgb> color{};
    bool ignoreConfig = false;

    bool operator==(const ColorSchemeRequest &) const = default;
};

// "Brightness.dark, color: null, ignoreConfig: false": the member's text reads
// genColorSchemeProvider(Brightness.dark, color: null, ignoreConfig: false).
std::string colorSchemeRequestText(const ColorSchemeRequest &request);

template <> struct std::hash<ColorSchemeRequest>
{
    std::size_t operator()(const ColorSchemeRequest &request) const noexcept
    {
        std::size_t seed = std::hash<int>{}(int(request.brightness));
        seed = seed * 31 + std::hash<std::optional<QRgb>>{}(request.color);
        return seed * 31 + std::hash<bool>{}(request.ignoreConfig);
    }
};

// The colour scheme for a request, in the theme's scheme variant. The configured colour is watched only
// when the request neither gives a colour nor ignores the configuration.
ColorScheme computeGenColorScheme(store::WatchRef &ref, const ColorSchemeRequest &request);
inline const store::Family<ColorSchemeRequest, store::Provider<ColorScheme>> genColorSchemeProvider{
    "genColorSchemeProvider", store::Lifetime::AutoDispose, computeGenColorScheme, colorSchemeRequestText};

// Refreshes the store's view of the remote configuration (remoteConfigProvider and the colour derived
// from it) whenever the configuration in force changes, for as long as it lives. The application frame
// keeps one for the whole run.
class RemoteConfigStoreLink
{
  public:
    explicit RemoteConfigStoreLink(store::Store &store);
    ~RemoteConfigStoreLink();
    RemoteConfigStoreLink(const RemoteConfigStoreLink &) = delete;
    RemoteConfigStoreLink &operator=(const RemoteConfigStoreLink &) = delete;

  private:
    QMetaObject::Connection m_connection;
};
