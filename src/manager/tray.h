#pragma once

#include "widgets/tray_state.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

// One entry of the tray's context menu.
struct TrayMenuEntry
{
    enum class Kind { normal, checkbox, separator, submenu };
    enum class Action { none, show, tun, systemProxy, autoLaunch, copyEnv, exit };

    Kind kind = Kind::normal;
    QString label{};
    bool checked = false;
    Action action = Action::none;
    // For copyEnv: the shell key.
    QString shellKey{};
    QList<TrayMenuEntry> children{};

    bool operator==(const TrayMenuEntry &) const = default;
};

// The menu for a tray state, in order: Show; TUN, System proxy and a separator while the proxy runs;
// Auto launch; the environment-variable submenu (Bash, Fish, Nushell, CMD, PowerShell, not localised);
// a separator; Exit. Labels come from the message catalogue in force.
QList<TrayMenuEntry> trayMenuEntries(const TrayState &state);

// The icon in the desktop's tray with its context menu. On a desktop without a tray host there is no
// tray: updates do nothing and that is said once in the log.
class Tray : public QObject
{
    Q_OBJECT

  public:
    using Availability = std::function<bool()>;
    using ActionHandler = std::function<void(const TrayMenuEntry &)>;

    // `availability` says whether the desktop has a tray host (the platform's answer by default).
    explicit Tray(Availability availability = {}, QObject *parent = nullptr);
    ~Tray() override;

    // What a chosen menu entry does; by default the frame's actions (shellHooks) and the window.
    void setActionHandler(ActionHandler handler);

    // Installs the menu and the icon of `state`; creates the tray icon on first use.
    void update(const TrayState &state);
    // No title is shown beside the icon on this desktop.
    void updateTrayTitle(bool) {}
    // Removes the icon and its menu.
    void destroy();

    // False when the desktop has no tray host (or after destroy).
    bool exists() const { return bool(m_icon); }
    QMenu *menu() const { return m_menu.get(); }
    TrayIconColor iconColor() const { return m_color; }

    // A menu built from entries; choosing an item calls `onChosen` with the entry.
    static std::unique_ptr<QMenu> buildMenu(const QList<TrayMenuEntry> &entries,
                                            const ActionHandler &onChosen);
    // The default handling of a chosen entry.
    static void runDefaultAction(const TrayMenuEntry &entry, qint64 port);

  Q_SIGNALS:
    // Left click on the icon.
    void iconClicked();
    // After a menu entry's own action ran.
    void menuItemClicked();

  private:
    bool available();

    Availability m_availability;
    ActionHandler m_handler;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::unique_ptr<QMenu> m_menu;
    TrayIconColor m_color = TrayIconColor::default_;
    bool m_loggedUnavailable = false;
    bool m_destroyed = false;
};

// The process-wide tray.
Tray &tray();
