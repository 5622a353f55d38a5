/*
 * Computes the shell's derived slices and carries two outside sources into the store. The compute
 * functions read their inputs through ref.watch, mostly narrowed by store::select so that only a
 * change of the projected value triggers a recompute, and pass plain values to the rules in
 * DerivedStateExt. syncSubscriptionStatus goes the other way and writes a slice, which
 * computeDashboardCanConnect then reads. The remote configuration has no watchable input, so
 * RemoteConfigStoreLink invalidates the slices built on it when its source signals a change.
 */
#include "providers/shell_state.h"

#include "common/common_print.h"
#include "models/clash_config.h"
#include "providers/config.h"
#include "providers/derived_state.h"
#include "providers/proxies_state.h"
#include "providers/runtime_state.h"
#include "providers/setup_state.h"
#include "providers/theme_state.h"
#include "state.h"

#include <QObject>

namespace {

// Whether the proxy runs: the run time is set. A projection, so the ticking run time itself does not
// recompute anything.
bool watchRunning(store::WatchRef &ref)
{
    // Presence is what counts, not the number: a run time of 0 is already running, and going from
    // 5 to 6 leaves the projection at true.
    return ref.watch(store::select(runTimeProvider,
                                   [](const std::optional<qint64> &runTime) { return runTime.has_value(); }));
}

qint64 watchMixedPort(store::WatchRef &ref)
{
    return ref.watch(store::select(patchClashConfigProvider, &ClashConfig::mixedPort));
}

} // namespace

DashboardState computeDashboardState(store::WatchRef &ref)
{
    return DashboardState{
        .dashboardWidgets = ref.watch(store::select(appSettingProvider, &AppSettingProps::dashboardWidgets)),
        .contentWidth = ref.watch(contentWidthProvider),
    };
}

void syncSubscriptionStatus(store::Store &store, const SubscribeInfo &info)
{
    // This takes the store itself rather than a WatchRef because it writes: it registers no
    // dependency and has to be called again for each new `info`.
    store.notifier(subscriptionStatusProvider).setValue(subscriptionStatusFromInfo(info));
}

bool computeDashboardCanConnect(store::WatchRef &ref)
{
    // Each input is watched only when the ones before it did not decide, so a signed-in account with a
    // valid plan is not disturbed by profile or group refreshes.
    if (ref.watch(store::select(subscriptionStatusProvider, &SubscriptionStatus::isValid)))
        return true;
    // A plan that exists but is not valid (expired, used up) keeps the controls off.
    if (ref.watch(store::select(subscribeInfoProvider, [](const std::optional<SubscribeInfo> &info) {
            // A plan id of 0 counts as no plan, so such an account falls through to the profile
            // and group checks below instead of being refused here.
            return info.has_value() && info->plan.id != 0;
        })))
        return false;
    if (ref.watch(store::select(profilesProvider, &DerivedStateExt::hasSubscriptionProfileOf)))
        return true;
    // Reached only without a valid status, a plan or a subscription profile; any proxy group at
    // all then enables the controls.
    return ref.watch(
        store::select(groupsProvider, [](const QList<Group> &groups) { return !groups.isEmpty(); }));
}

double computeOverlayTopOffset(store::WatchRef &ref)
{
    // Both results are dropped on purpose: the calls only register the dependencies, and the
    // returned offset uses neither value.
    ref.watch(isMobileViewProvider);
    ref.watch(versionProvider);
    return DerivedStateExt::overlayTopOffset;
}

ProxyState computeProxyState(store::WatchRef &ref)
{
    const bool suspended = ref.watch(suspendProvider);
    const bool running = watchRunning(ref);
    // Both fields travel in one projection, so edits of other network settings, such as the guard
    // duration, do not recompute the proxy state.
    const VM2<bool, QList<QString>> network =
        ref.watch(store::select(networkSettingProvider, [](const NetworkProps &props) {
            return VM2<bool, QList<QString>>{props.systemProxy, props.bypassDomain};
        }));
    // Unlike in computeProxyGuardParams, the port is watched even while the proxy is stopped,
    // since the rule takes all five values in every case.
    const qint64 port = watchMixedPort(ref);
    return DerivedStateExt::proxyStateOf(running, suspended, network.a, network.b, port);
}

std::optional<ProxyGuardParams> computeProxyGuardParams(store::WatchRef &ref)
{
    const bool running = watchRunning(ref);
    // The positions carry the meaning: a is the system proxy switch, b the guard switch, c the
    // guard duration and d the bypass list. Reordering the initialiser would still compile for a
    // and b, but would swap their roles below.
    const VM4<bool, bool, qint64, QList<QString>> guard =
        ref.watch(store::select(networkSettingProvider, [](const NetworkProps &props) {
            return VM4<bool, bool, qint64, QList<QString>>{props.systemProxy, props.enableProxyGuard,
                                                           props.proxyGuardDuration, props.bypassDomain};
        }));
    if (!running || !guard.a || !guard.b)
        return std::nullopt;
    return ProxyGuardParams{
        .port = watchMixedPort(ref),
        .bypassDomain = guard.d,
        .duration = DerivedStateExt::proxyGuardIntervalOf(guard.c),
    };
}

VM2<bool, bool> computeAutoSetSystemDnsState(store::WatchRef &ref)
{
    const bool running = watchRunning(ref);
    // Watched even while stopped, so the pair is ready the moment the proxy starts.
    const bool realTunEnable = ref.watch(realTunEnableProvider);
    const bool autoSetSystemDns =
        ref.watch(store::select(networkSettingProvider, &NetworkProps::autoSetSystemDns));
    return DerivedStateExt::autoSetSystemDnsStateOf(running, realTunEnable, autoSetSystemDns);
}

std::optional<RemoteConfig> computeRemoteConfig(store::WatchRef &)
{
    return currentRemoteConfig();
}

std::optional<qint64> computeEffectivePrimaryColor(store::WatchRef &ref)
{
    const ThemeProps &theme = ref.watch(themeSettingProvider);
    const std::optional<RemoteConfig> &remote = ref.watch(remoteConfigProvider);
    // Without a remote configuration the colour stays empty, so the resolver can tell a missing
    // configuration from one that is present.
    const std::optional<QString> remoteColor =
        remote ? std::optional<QString>(remote->primaryColor) : std::optional<QString>();
    return resolveEffectivePrimaryColor(remoteColor, theme,
                                        [](const QString &line) { commonPrint().log(line); });
}

std::string colorSchemeRequestText(const ColorSchemeRequest &request)
{
    std::string text = request.brightness == Brightness::dark ? "Brightness.dark" : "Brightness.light";
    text += ", color: ";
    // The colour is padded to eight lower-case hex digits, so 0x000000FF reads Color(0x000000ff)
    // and a zero alpha stays visible.
    text += request.color
                ? QStringLiteral("Color(0x%1)").arg(*request.color, 8, 16, QLatin1Char('0')).toStdString()
                : std::string("null");
    text += ", ignoreConfig: ";
    text += request.ignoreConfig ? "true" : "false";
    return text;
}

ColorScheme computeGenColorScheme(store::WatchRef &ref, const ColorSchemeRequest &request)
{
    const SchemeVariant variant = ref.watch(store::select(themeSettingProvider, &ThemeProps::schemeVariant));
    std::optional<qint64> configured;
    // `configured` stays empty when the request brings its own colour or ignores the
    // configuration. Skipping the watch also keeps such schemes from being rebuilt when the
    // configured colour changes.
    if (!request.color && !request.ignoreConfig)
        configured = ref.watch(effectivePrimaryColorProvider);
    // The accent colour is read from the global state without ref.watch, so this slice registers
    // no dependency on it.
    const QRgb seed =
        DerivedStateExt::colorSchemeSeedOf(request.color, configured, globalState().accentColor);
    return colorSchemeFromSeed(seed, variant, request.brightness);
}

RemoteConfigStoreLink::RemoteConfigStoreLink(store::Store &store)
{
    // The context object is the source, not this link, so Qt would not drop the connection when
    // the link goes; the handle is kept for the destructor. The lambda holds the store by
    // reference, so the store must outlive the link.
    m_connection = QObject::connect(&remoteConfigSource(), &RemoteConfigSource::changed,
                                    &remoteConfigSource(), [&store] {
                                        store.invalidate(remoteConfigProvider);
                                        store.invalidate(effectivePrimaryColorProvider);
                                    });
}

RemoteConfigStoreLink::~RemoteConfigStoreLink()
{
    // Without this the lambda would stay connected and go on using its store reference after the
    // link is gone.
    QObject::disconnect(m_connection);
}
