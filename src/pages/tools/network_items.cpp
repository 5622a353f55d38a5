/*
 * Builds the network settings page and its rows, along with two VPN rows. Simple flags go through
 * two helpers that take a pointer to the bool member; the interval, the domain list and the TUN
 * rows have code of their own, as their values have another type or sit in a nested struct.
 * Bindings redraw a row from the store, and user input goes back through a notifier's update.
 * Three providers are involved: network settings, VPN settings and the core configuration, which
 * holds the TUN values. The callbacks refer to the store, so it must outlive the rows.
 */
#include "pages/tools/network_items.h"

#include "enums/enum_names.h"
#include "pages/tools/setting_validators.h"
#include "pages/tools/settings_row.h"
#include "providers/config.h"
#include "widgets/list_input_page.h"
#include "widgets/list_section.h"

using settings_row::bindRow;

namespace {

// One member pointer serves both directions: the binding selects through it and the switch writes
// through it, so the field shown and the field written cannot differ. Without an icon, the
// overload of make that takes just the name is used.
ListItem *networkSwitch(store::Store &store, std::optional<IconName> icon, const QString &name,
                        std::function<QString()> title, std::function<QString()> subtitle,
                        bool NetworkProps::*field)
{
    ListItem *row = icon ? settings_row::make(*icon, name) : settings_row::make(name);
    bindRow(row, store, store::select(networkSettingProvider, field),
            [&store, title, subtitle, field](ListItem *item, bool on) {
                item->setTitle(title());
                item->setSubtitle(subtitle());
                item->setDelegate(
                    SwitchDelegate{on, [&store, field](bool next) {
                                       // Only the chosen member changes and the whole object is
                                       // returned. field and next are captured by reference, so
                                       // update has to run the function before it returns.
                                       store.notifier(networkSettingProvider).update([&](NetworkProps props) {
                                           props.*field = next;
                                           return props;
                                       });
                                   }});
            });
    return row;
}

// The counterpart of networkSwitch for VpnProps. A pointer to member is tied to its class, so one
// plain function could not take the fields of both structs.
ListItem *vpnSwitch(store::Store &store, const QString &name, std::function<QString()> title,
                    std::function<QString()> subtitle, bool VpnProps::*field)
{
    ListItem *row = settings_row::make(name);
    bindRow(row, store, store::select(vpnSettingProvider, field),
            [&store, title, subtitle, field](ListItem *item, bool on) {
                item->setTitle(title());
                item->setSubtitle(subtitle());
                item->setDelegate(
                    SwitchDelegate{on, [&store, field](bool next) {
                                       store.notifier(vpnSettingProvider).update([&](VpnProps props) {
                                           props.*field = next;
                                           return props;
                                       });
                                   }});
            });
    return row;
}

} // namespace

ListItem *systemProxyItem(store::Store &store)
{
    return networkSwitch(
        store, std::nullopt, QStringLiteral("systemProxyItem"),
        [] { return appLocalizations().systemProxy(); }, [] { return appLocalizations().systemProxyDesc(); },
        &NetworkProps::systemProxy);
}

ListItem *proxyGuardItem(store::Store &store)
{
    return networkSwitch(
        store, std::nullopt, QStringLiteral("proxyGuardItem"), [] { return appLocalizations().proxyGuard(); },
        [] { return appLocalizations().proxyGuardDesc(); }, &NetworkProps::enableProxyGuard);
}

// The row is visible only while the proxy guard is on; hiding it does not touch the stored
// interval.
ListItem *proxyGuardIntervalItem(store::Store &store)
{
    ListItem *row = settings_row::make(Icons::shield, QStringLiteral("proxyGuardIntervalItem"));
    // Both fields are selected together because the flag decides the visibility and the duration
    // the texts. A binding on the duration alone would miss the guard being switched.
    bindRow(row, store,
            store::select(networkSettingProvider,
                          [](const NetworkProps &p) {
                              return std::make_pair(p.enableProxyGuard, p.proxyGuardDuration);
                          }),
            [&store](ListItem *item, const std::pair<bool, qint64> &guard) {
                const auto [on, seconds] = guard;
                item->setVisible(on);
                const AppLocalizations &text = appLocalizations();
                item->setTitle(text.proxyGuardInterval());
                item->setSubtitle(QString::number(seconds) + QLatin1Char(' ') + text.seconds());
                InputDelegate input;
                input.title = text.proxyGuardInterval();
                input.value = QString::number(seconds);
                input.suffixText = text.seconds();
                input.resetValue = QStringLiteral("30");
                input.validator = [](const QString &value) {
                    return setting_validators::guardInterval(appLocalizations().proxyGuardInterval(), value);
                };
                input.onChanged = [&store](std::optional<QString> value) {
                    if (!value)
                        return;
                    bool ok = false;
                    // Spaces around the number are dropped. Empty text, other characters or a
                    // number too large for 64 bits make ok false, and the stored duration stays as
                    // it is.
                    const qint64 parsed = value->trimmed().toLongLong(&ok);
                    if (!ok)
                        return;
                    store.notifier(networkSettingProvider).update([parsed](NetworkProps props) {
                        // The number goes through clampGuardInterval at the point of storing, so
                        // the stored value does not depend on the validator alone.
                        props.proxyGuardDuration = setting_validators::clampGuardInterval(parsed);
                        return props;
                    });
                };
                item->setDelegate(std::move(input));
            });
    return row;
}

ListItem *bypassDomainItem(store::Store &store)
{
    ListItem *row = settings_row::make(QStringLiteral("bypassDomainItem"));
    bindRow(row, store, store::select(networkSettingProvider, &NetworkProps::bypassDomain),
            [&store](ListItem *item, const QList<QString> &bypass) {
                item->setTitle(appLocalizations().bypassDomain());
                item->setSubtitle(appLocalizations().bypassDomainDesc());
                OpenDelegate<QStringList> open;
                open.maxWidth = 400;
                // The list is copied into the builder, so the page starts from the domains of the
                // last redraw.
                open.view = [bypass](SheetType) {
                    return makeListInputPage(appLocalizations().bypassDomain(), bypass, 512);
                };
                open.onChanged = [&store](std::optional<QStringList> list) {
                    // No value means no change, whereas an empty list is a value and clears the
                    // stored domains.
                    if (!list)
                        return;
                    store.notifier(networkSettingProvider).update([&](NetworkProps props) {
                        props.bypassDomain = *list;
                        return props;
                    });
                };
                item->setDelegate(std::move(open));
            });
    return row;
}

// enable sits in the nested tun struct of the core configuration, which a single pointer to member
// cannot reach, so the row selects it with a lambda and does not use networkSwitch.
ListItem *tunItem(store::Store &store)
{
    ListItem *row = settings_row::make(QStringLiteral("tunItem"));
    bindRow(row, store,
            store::select(patchClashConfigProvider, [](const ClashConfig &c) { return c.tun.enable; }),
            [&store](ListItem *item, bool on) {
                item->setTitle(appLocalizations().tun());
                item->setSubtitle(appLocalizations().tunDesc());
                item->setDelegate(SwitchDelegate{
                    on, [&store](bool next) {
                        store.notifier(patchClashConfigProvider).update([next](ClashConfig config) {
                            config.tun.enable = next;
                            return config;
                        });
                    }});
            });
    return row;
}

// The subtitle and the options take their text from the same qName call, so the current stack
// reads the same on the row and in the dialog.
ListItem *tunStackItem(store::Store &store)
{
    ListItem *row = settings_row::make(QStringLiteral("tunStackItem"));
    bindRow(row, store,
            store::select(patchClashConfigProvider, [](const ClashConfig &c) { return c.tun.stack; }),
            [&store](ListItem *item, TunStack stack) {
                item->setTitle(appLocalizations().stackMode());
                item->setSubtitle(qName(stack));
                OptionsDelegate<TunStack> options;
                options.options = {TunStack::gvisor, TunStack::system, TunStack::mixed};
                options.title = appLocalizations().stackMode();
                options.value = stack;
                options.textBuilder = [](const TunStack &s) { return qName(s); };
                options.onChanged = [&store](std::optional<TunStack> chosen) {
                    // An empty choice has to stop here, since chosen is dereferenced below; the
                    // stored stack then stays.
                    if (!chosen)
                        return;
                    store.notifier(patchClashConfigProvider).update([&](ClashConfig config) {
                        config.tun.stack = *chosen;
                        return config;
                    });
                };
                item->setDelegate(std::move(options));
            });
    return row;
}

ListItem *vpnItem(store::Store &store)
{
    return vpnSwitch(
        store, QStringLiteral("vpnItem"), [] { return QStringLiteral("VPN"); },
        [] { return appLocalizations().vpnEnableDesc(); }, &VpnProps::enable);
}

// Uses the same texts as systemProxyItem but another setting: this one writes
// VpnProps::systemProxy and leaves NetworkProps::systemProxy alone.
ListItem *vpnSystemProxyItem(store::Store &store)
{
    return vpnSwitch(
        store, QStringLiteral("vpnSystemProxyItem"), [] { return appLocalizations().systemProxy(); },
        [] { return appLocalizations().systemProxyDesc(); }, &VpnProps::systemProxy);
}

// The first section holds the rows that write the network settings, the second those that write
// the TUN part of the core configuration. The interval row is in the list even while the guard is
// off, because its own binding shows and hides it.
QWidget *makeNetworkListView(store::Store &store)
{
    QList<QWidget *> system{systemProxyItem(store), proxyGuardItem(store), proxyGuardIntervalItem(store),
                            bypassDomainItem(store)};
    QList<QWidget *> options{tunItem(store), tunStackItem(store)};
    QList<QWidget *> column = settings_row::section(
        system, [] { return appLocalizations().system(); }, true);
    column += settings_row::section(options, [] { return appLocalizations().options(); });
    return settings_row::listBody(column);
}

QWidget *makeNetworkView(store::Store &store)
{
    QWidget *page =
        settings_row::pageFrame([] { return appLocalizations().network(); }, makeNetworkListView(store));
    page->setObjectName(QStringLiteral("networkView"));
    return page;
}
