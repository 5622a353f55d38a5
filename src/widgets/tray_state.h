#pragma once

#include "common/color_scheme.h"
#include "common/store/store.h"
#include "enums/enum_names.h"
#include "enums/enums.h"
#include "models/group.h"

#include <QList>
#include <QMap>
#include <QString>
#include <array>
#include <optional>

// Everything the tray shows, as one value: the tray is rebuilt whenever it changes.

// The tray icon variants: the colour says whether the proxy runs and which of the system proxy and
// TUN mode is on.
enum class TrayIconColor { default_, blue, green, red };
template <> struct EnumNames<TrayIconColor>
{
    static constexpr std::string_view typeName = "TrayIconColor";
    static constexpr std::array<EnumEntry<TrayIconColor>, 4> entries{{
        {TrayIconColor::default_, "default"},
        {TrayIconColor::blue, "blue"},
        {TrayIconColor::green, "green"},
        {TrayIconColor::red, "red"},
    }};
};

struct TrayState
{
    Mode mode = Mode::rule;
    qint64 port = 0;
    bool autoLaunch = false;
    bool systemProxy = false;
    bool tunEnable = false;
    // True while the proxy runs.
    bool isStart = false;
    std::optional<QString> locale{};
    std::optional<Brightness> brightness{};
    QList<Group> groups{};
    QMap<QString, QString> selectedMap{};
    bool showTrayTitle = false;

    bool operator==(const TrayState &) const = default;
};

// "TrayState(mode: Mode.rule, port: 7892, …)", the fields in declaration order.
QString textForm(const TrayState &state);

namespace TrayStateExt {

// Stopped: the default icon whatever the settings say. Running: red with both the system proxy and
// TUN on, blue with only the system proxy, green with only TUN, default with neither.
TrayIconColor iconColor(const TrayState &state);

// The shell command that points a shell at the mixed port, for "bash", "fish", "nushell", "cmd" and
// "powershell"; none for any other key.
std::optional<QString> copyEnvText(qint64 port, const QString &shellKey);

// The submenu's entries: label and shell key, in menu order.
struct EnvShell
{
    const char *label;
    const char *key;
};
inline constexpr std::array<EnvShell, 5> envShells{{
    {"Bash", "bash"},
    {"Fish", "fish"},
    {"Nushell", "nushell"},
    {"CMD", "cmd"},
    {"PowerShell", "powershell"},
}};

} // namespace TrayStateExt

// The tray state from the settings slices and the run state. Each source is watched through just the
// fields above, so other settings changes do not rebuild the tray. The system brightness and the proxy
// groups, which change nothing the tray shows here, keep their empty values (unknown, no groups), so a
// groups refresh does not re-create the tray icon.
TrayState computeTrayState(store::WatchRef &ref);
inline const store::Provider<TrayState> trayStateProvider{"trayStateProvider", store::Lifetime::AutoDispose,
                                                          computeTrayState};
