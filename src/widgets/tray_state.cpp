/*
 * Gathers the settings and the run state the tray shows into one TrayState, and derives texts and
 * the icon's colour from such a state. computeTrayState reads the providers through the given ref;
 * textForm and iconColor work on the finished state alone. copyEnvText needs no state, just a port
 * and the name of a shell.
 */
#include "widgets/tray_state.h"

#include "models/record_support.h"
#include "providers/config.h"
#include "providers/runtime_state.h"

#include <tuple>

QString textForm(const TrayState &state)
{
    using record_text::textOf;
    QString selected = QStringLiteral("{");
    for (auto it = state.selectedMap.cbegin(); it != state.selectedMap.cend(); ++it) {
        // The separator goes before every entry but the first, so an empty map gives {} and two
        // entries give {a: x, b: y}. Keys and values are written without quoting.
        if (it != state.selectedMap.cbegin())
            selected += QStringLiteral(", ");
        selected += it.key() + QStringLiteral(": ") + it.value();
    }
    selected += QStringLiteral("}");
    const QString brightness =
        state.brightness ? (*state.brightness == Brightness::dark ? QStringLiteral("Brightness.dark")
                                                                  : QStringLiteral("Brightness.light"))
                         : QStringLiteral("null");
    return QStringLiteral("TrayState(mode: ") + textOf(state.mode) + QStringLiteral(", port: ") +
           textOf(state.port) + QStringLiteral(", autoLaunch: ") + textOf(state.autoLaunch) +
           QStringLiteral(", systemProxy: ") + textOf(state.systemProxy) + QStringLiteral(", tunEnable: ") +
           textOf(state.tunEnable) + QStringLiteral(", isStart: ") + textOf(state.isStart) +
           QStringLiteral(", locale: ") + textOf(state.locale) + QStringLiteral(", brightness: ") +
           brightness + QStringLiteral(", groups: ") + textOf(state.groups) +
           QStringLiteral(", selectedMap: ") + selected + QStringLiteral(", showTrayTitle: ") +
           textOf(state.showTrayTitle) + QStringLiteral(")");
}

namespace TrayStateExt {

TrayIconColor iconColor(const TrayState &state)
{
    // A stopped proxy has the default colour whatever the settings say.
    if (!state.isStart)
        return TrayIconColor::default_;
    // Both together must be tested before either alone, or red could never be returned. Running
    // with neither gives the default colour again.
    if (state.systemProxy && state.tunEnable)
        return TrayIconColor::red;
    if (state.systemProxy)
        return TrayIconColor::blue;
    if (state.tunEnable)
        return TrayIconColor::green;
    return TrayIconColor::default_;
}

// Shell names are compared exactly, case included, and an unknown one gives no text. The cmd and
// powershell forms set two variables, the others all_proxy as well.
std::optional<QString> copyEnvText(qint64 port, const QString &shellKey)
{
    const QString url = QStringLiteral("http://127.0.0.1:") + QString::number(port);
    const QString quoted = u'"' + url + u'"';
    if (shellKey == QLatin1String("bash"))
        return QStringLiteral("export http_proxy=") + url + QStringLiteral(" https_proxy=") + url +
               QStringLiteral(" all_proxy=") + url;
    if (shellKey == QLatin1String("fish"))
        return QStringLiteral("set -x http_proxy ") + url + QStringLiteral("; set -x https_proxy ") + url +
               QStringLiteral("; set -x all_proxy ") + url;
    if (shellKey == QLatin1String("nushell"))
        return QStringLiteral("load-env { http_proxy: ") + quoted + QStringLiteral(", https_proxy: ") +
               quoted + QStringLiteral(", all_proxy: ") + quoted + QStringLiteral(" }");
    // No quotes here, because cmd would keep them as part of the value. The line break makes the
    // pasted text run as two commands.
    if (shellKey == QLatin1String("cmd"))
        return QStringLiteral("set http_proxy=") + url + QStringLiteral("\r\nset https_proxy=") + url;
    if (shellKey == QLatin1String("powershell"))
        return QStringLiteral("$env:HTTP_PROXY=") + quoted + QStringLiteral("; $env:HTTPS_PROXY=") + quoted;
    return std::nullopt;
}

} // namespace TrayStateExt

TrayState computeTrayState(store::WatchRef &ref)
{
    // Each selector picks just the fields the tray uses. The std::get indices below follow the
    // order in these tuples, so a new field is best added at the end: autoLaunch and showTrayTitle
    // would not be told apart by the compiler if swapped.
    const auto core = ref.watch(store::select(patchClashConfigProvider, [](const ClashConfig &config) {
        return std::make_tuple(config.mode, config.mixedPort, config.tun.enable);
    }));
    const auto app = ref.watch(store::select(appSettingProvider, [](const AppSettingProps &props) {
        return std::make_tuple(props.autoLaunch, props.locale, props.showTrayTitle);
    }));
    const bool systemProxy = ref.watch(store::select(networkSettingProvider, &NetworkProps::systemProxy));

    TrayState state;
    state.mode = std::get<0>(core);
    state.port = std::get<1>(core);
    state.tunEnable = std::get<2>(core);
    state.autoLaunch = std::get<0>(app);
    state.locale = std::get<1>(app);
    state.showTrayTitle = std::get<2>(app);
    state.systemProxy = systemProxy;
    // The TUN and system-proxy entries and the icon's colour follow whether the proxy runs.
    state.isStart = ref.watch(isStartProvider);
    return state;
}
