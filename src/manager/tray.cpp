/*
 * Turns a tray state into a tray icon with a context menu. The work goes in two steps: the state
 * becomes a plain list of entries, and that list becomes a QMenu whose actions carry copies of
 * their entries. A chosen entry goes to the handler if one is set, otherwise to the default
 * actions, and a signal follows. Each update builds a whole new menu, while the icon object is
 * made once and reused. After destroy, updates are ignored for good.
 */
#include "manager/tray.h"

#include "common/common_print.h"
#include "common/utils.h"
#include "l10n/app_localizations.h"
#include "manager/shell_hooks.h"
#include "manager/window.h"
#include "widgets/window_app_icon.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>

// Pure data without widgets, so two menus can be compared entry by entry. A stopped state gives
// five top-level entries (show, auto launch, the submenu, a separator, exit); a started one gives
// eight.
QList<TrayMenuEntry> trayMenuEntries(const TrayState &state)
{
    using Kind = TrayMenuEntry::Kind;
    using Action = TrayMenuEntry::Action;
    // The labels are copied as text into the entries, so a menu already built keeps its old
    // language until the next update.
    const AppLocalizations &texts = currentAppLocalizations();
    QList<TrayMenuEntry> entries;
    entries.append({.kind = Kind::normal, .label = texts.show(), .action = Action::show});
    if (state.isStart) {
        entries.append({.kind = Kind::checkbox,
                        .label = texts.tun(),
                        .checked = state.tunEnable,
                        .action = Action::tun});
        entries.append({.kind = Kind::checkbox,
                        .label = texts.systemProxy(),
                        .checked = state.systemProxy,
                        .action = Action::systemProxy});
        entries.append({.kind = Kind::separator});
    }
    entries.append({.kind = Kind::checkbox,
                    .label = texts.autoLaunch(),
                    .checked = state.autoLaunch,
                    .action = Action::autoLaunch});
    TrayMenuEntry copy{.kind = Kind::submenu, .label = texts.copyEnvVar()};
    for (const auto &shell : TrayStateExt::envShells) {
        copy.children.append({.kind = Kind::normal,
                              .label = QString::fromLatin1(shell.label),
                              .action = Action::copyEnv,
                              .shellKey = QString::fromLatin1(shell.key)});
    }
    entries.append(copy);
    entries.append({.kind = Kind::separator});
    entries.append({.kind = Kind::normal, .label = texts.exit(), .action = Action::exit});
    return entries;
}

Tray::Tray(Availability availability, QObject *parent)
    : QObject(parent), m_availability(std::move(availability))
{
}

Tray::~Tray() = default;

void Tray::setActionHandler(ActionHandler handler)
{
    m_handler = std::move(handler);
}

// Asked again on each update, so a tray host that appears later is picked up then; the flag keeps
// repeated failures from filling the log.
bool Tray::available()
{
    const bool present = m_availability ? m_availability() : QSystemTrayIcon::isSystemTrayAvailable();
    if (!present && !m_loggedUnavailable) {
        m_loggedUnavailable = true;
        commonPrint().log(QStringLiteral("no system tray on this desktop, running without a tray icon"));
    }
    return present;
}

std::unique_ptr<QMenu> Tray::buildMenu(const QList<TrayMenuEntry> &entries, const ActionHandler &onChosen)
{
    auto menu = std::make_unique<QMenu>();
    // A std::function rather than a plain lambda, because the body has to call itself for
    // submenus. Capturing by reference is enough, as it runs only within this call.
    std::function<void(QMenu *, const QList<TrayMenuEntry> &)> fill = [&](QMenu *target,
                                                                          const QList<TrayMenuEntry> &items) {
        for (const TrayMenuEntry &entry : items) {
            switch (entry.kind) {
            case TrayMenuEntry::Kind::separator:
                target->addSeparator();
                break;
            case TrayMenuEntry::Kind::submenu: {
                // The submenu belongs to its parent menu, so deleting the top menu frees the whole
                // tree.
                QMenu *sub = target->addMenu(entry.label);
                fill(sub, entry.children);
                break;
            }
            case TrayMenuEntry::Kind::normal:
            case TrayMenuEntry::Kind::checkbox: {
                QAction *action = target->addAction(entry.label);
                if (entry.kind == TrayMenuEntry::Kind::checkbox) {
                    action->setCheckable(true);
                    // setChecked does not emit triggered, so building a ticked entry does not run
                    // its action.
                    action->setChecked(entry.checked);
                }
                // Handler and entry are captured by value because the menu outlives both
                // arguments; update passes a temporary list. The copy keeps the checked value from
                // when the menu was built, not the one after the click.
                QObject::connect(action, &QAction::triggered, action, [onChosen, entry] {
                    if (onChosen)
                        onChosen(entry);
                });
                break;
            }
            }
        }
    };
    fill(menu.get(), entries);
    return menu;
}

// The toggles call their hooks without a new value; entry.checked is not read here. The port
// matters only for copyEnv.
void Tray::runDefaultAction(const TrayMenuEntry &entry, qint64 port)
{
    const ShellHooks &hooks = shellHooks();
    switch (entry.action) {
    case TrayMenuEntry::Action::none:
        break;
    case TrayMenuEntry::Action::show:
        appWindow().show();
        break;
    case TrayMenuEntry::Action::tun:
        callHook(hooks.updateTun);
        break;
    case TrayMenuEntry::Action::systemProxy:
        callHook(hooks.updateSystemProxy);
        break;
    case TrayMenuEntry::Action::autoLaunch:
        callHook(hooks.updateAutoLaunch);
        break;
    case TrayMenuEntry::Action::copyEnv:
        // Without a text for this shell key the clipboard keeps what it had.
        if (const auto text = TrayStateExt::copyEnvText(port, entry.shellKey)) {
            if (QClipboard *clipboard = QGuiApplication::clipboard())
                clipboard->setText(*text);
        }
        break;
    case TrayMenuEntry::Action::exit:
        if (hooks.handleExit)
            hooks.handleExit();
        else
            QCoreApplication::quit();
        break;
    }
}

void Tray::update(const TrayState &state)
{
    if (m_destroyed || !available())
        return;
    const qint64 port = state.port;
    // The port is fixed in the menu when it is built, so a changed port reaches the copied text
    // only through another update. The signal comes after the action, so listeners act once it has
    // returned.
    auto menu = buildMenu(trayMenuEntries(state), [this, port](const TrayMenuEntry &entry) {
        if (m_handler)
            m_handler(entry);
        else
            runDefaultAction(entry, port);
        Q_EMIT menuItemClicked();
    });
    // Connected only when the icon is made, so repeated updates do not multiply iconClicked. Other
    // activation reasons, such as a double or middle click, emit nothing.
    if (!m_icon) {
        m_icon = std::make_unique<QSystemTrayIcon>();
        connect(m_icon.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger)
                        Q_EMIT iconClicked();
                });
    }
    // The icon gets the new menu before the old one is let go, so it does not point at a menu due
    // for deletion.
    m_icon->setContextMenu(menu.get());
    // The old menu may be the one on screen right now; let it finish its event first.
    if (m_menu)
        m_menu.release()->deleteLater();
    m_menu = std::move(menu);

    m_color = TrayStateExt::iconColor(state);
    const std::optional<QString> colorName = qName(m_color);
    m_icon->setIcon(AppMark::icon(Utils::getTrayIconPath(colorName), AppMark::color(colorName)));
    m_icon->setToolTip(QCoreApplication::applicationName());
    m_icon->show();
    updateTrayTitle(state.showTrayTitle);
}

// The icon goes before its menu, and the flag stays set, so a late state change cannot bring the
// icon back.
void Tray::destroy()
{
    m_destroyed = true;
    if (m_icon) {
        m_icon->hide();
        m_icon.reset();
    }
    if (m_menu)
        m_menu.release()->deleteLater();
}

Tray &tray()
{
    static Tray instance;
    return instance;
}
