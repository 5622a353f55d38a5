/*
 * Builds the rows of the basic settings page and the menu of the advanced one. A basic row is made
 * empty and bound to a value selected from the store; the callback then fills in title, subtitle
 * and delegate from that value. User input goes the other way, through a notifier's update, which
 * receives the settings object, changes one field and returns the whole object; the port row
 * instead hands over to a dialog. The callbacks keep the store by reference, so it must outlive
 * the rows. The advanced rows hold no setting and only open further pages.
 */
#include "pages/tools/general_items.h"

#include "common/constant.h"
#include "enums/enum_names.h"
#include "pages/tools/dns_items.h"
#include "pages/tools/network_items.h"
#include "pages/tools/port_dialog.h"
#include "pages/tools/setting_validators.h"
#include "pages/tools/settings_row.h"
#include "pages/tools/tools_pages.h"
#include "providers/config.h"
#include "providers/proxies_state.h"
#include "widgets/list_input_page.h"
#include "widgets/list_section.h"

#include <QPointer>
#include <tuple>

using settings_row::bindRow;

namespace {

// A switch row writing one flag of the core patch configuration.
template <class Read, class Write>
ListItem *patchSwitch(store::Store &store, IconName icon, const QString &name,
                      std::function<QString()> title, std::function<std::optional<QString>()> subtitle,
                      Read read, Write write)
{
    // read picks the switch position out of the configuration and write puts it back, so a setting
    // that is not a bool can still be a switch, as in findProcessItem. The two must agree, or the
    // switch would not show the position just written.
    ListItem *row = settings_row::make(icon, name);
    bindRow(row, store, store::select(patchClashConfigProvider, read),
            [&store, title, subtitle, write](ListItem *item, bool on) {
                // title and subtitle are functions called on each run of this callback, so the
                // texts come in the language in use at that moment, not the one in use when the
                // row was made.
                item->setTitle(title());
                item->setSubtitle(subtitle());
                item->setDelegate(SwitchDelegate{
                    on, [&store, write](bool next) {
                        // The change is made on the configuration that update passes in, not on
                        // one captured when the row was drawn. write and next are captured by
                        // reference, so update has to run the function before it returns.
                        store.notifier(patchClashConfigProvider).update([&](ClashConfig config) {
                            write(config, next);
                            return config;
                        });
                    }});
            });
    return row;
}

} // namespace

QString maskHostDomain(const QString &domain)
{
    if (domain.isEmpty())
        return QStringLiteral("****");
    QStringList parts = domain.split(QLatin1Char('.'));
    for (QString &part : parts)
        part = QStringLiteral("****");
    return parts.join(QLatin1Char('.'));
}

QString maskHostAddress(const QString &address)
{
    if (address.isEmpty())
        return QStringLiteral("***");
    if (address.contains(QLatin1Char(':')))
        return QStringLiteral("****:****:****:****");
    return QStringLiteral("***.***.***.***");
}

// Shows the stored User-Agent, or the default text when none is stored, and offers one action:
// going back to the default. A custom value cannot be entered here.
ListItem *uaItem(store::Store &store)
{
    ListItem *row = settings_row::make(Icons::computer, QStringLiteral("uaItem"));
    bindRow(row, store, store::select(patchClashConfigProvider, &ClashConfig::globalUa),
            [&store](ListItem *item, const std::optional<QString> &ua) {
                item->setTitle(appLocalizations().userAgent());
                item->setSubtitle(ua.value_or(appLocalizations().defaultText()));
                // The only choice is the default; a dismissed dialog keeps what is stored.
                OptionsDelegate<int> options;
                options.options = {0};
                options.title = appLocalizations().userAgent();
                // A stored value matches no option, so nothing is preselected and the default can
                // still be picked. With "abc" stored, the subtitle is "abc" and the selection is
                // empty; picking 0 resets the optional, and 0 itself is not stored.
                options.value = ua ? std::nullopt : std::optional<int>(0);
                options.textBuilder = [](const int &) { return appLocalizations().defaultText(); };
                options.onChanged = [&store](std::optional<int> chosen) {
                    if (!chosen)
                        return;
                    store.notifier(patchClashConfigProvider).update([](ClashConfig config) {
                        config.globalUa.reset();
                        return config;
                    });
                };
                item->setDelegate(std::move(options));
            });
    return row;
}

ListItem *keepAliveIntervalItem(store::Store &store)
{
    ListItem *row = settings_row::make(Icons::timer, QStringLiteral("keepAliveIntervalItem"));
    bindRow(row, store, store::select(patchClashConfigProvider, &ClashConfig::keepAliveInterval),
            [&store](ListItem *item, qint64 seconds) {
                const AppLocalizations &text = appLocalizations();
                item->setTitle(text.keepAliveIntervalDesc());
                item->setSubtitle(QString::number(seconds) + QLatin1Char(' ') + text.seconds());
                InputDelegate input;
                input.title = text.keepAliveIntervalDesc();
                input.value = QString::number(seconds);
                input.suffixText = text.seconds();
                input.resetValue = QStringLiteral("30");
                input.validator = [](const QString &value) {
                    return setting_validators::wholeNumber(appLocalizations().interval(), value);
                };
                input.onChanged = [&store](std::optional<QString> value) {
                    if (!value)
                        return;
                    bool ok = false;
                    // The text is parsed again here, so storing does not rely on the validator.
                    // Surrounding spaces are dropped, so " 45 " stores 45; empty text, other
                    // characters or a number too large for 64 bits leave ok false and the stored
                    // interval unchanged.
                    const qint64 next = value->trimmed().toLongLong(&ok);
                    if (!ok)
                        return;
                    store.notifier(patchClashConfigProvider).update([next](ClashConfig config) {
                        config.keepAliveInterval = next;
                        return config;
                    });
                };
                item->setDelegate(std::move(input));
            });
    return row;
}

// The row has two forms, chosen on each refresh: plain text when a remote URL is set, editable
// otherwise. What it shows depends on three sources, so one function reads them all and three
// bindings call it.
ListItem *testUrlItem(store::Store &store)
{
    ListItem *row = settings_row::make(Icons::timeline, QStringLiteral("testUrlItem"));
    auto refresh = [&store, row] {
        const AppLocalizations &text = appLocalizations();
        const std::optional<QString> remote = store.read(remoteTestUrlProvider);
        row->setTitle(text.testUrl());
        if (remote && !remote->trimmed().isEmpty()) {
            // The service provider fixed the URL: shown, not edited.
            row->setSubtitle(store.read(effectiveTestUrlProvider));
            // An earlier refresh may have installed the input dialog, so an empty delegate has to
            // replace it when a remote URL arrives. The return then keeps the code below from
            // installing the dialog again.
            row->setDelegate(Delegate{});
            row->setOnTap({});
            return;
        }
        const QString own = store.read(appSettingProvider).testUrl;
        row->setSubtitle(own);
        InputDelegate input;
        input.title = text.testUrl();
        input.value = own;
        input.resetValue = QString(builtInTestUrl);
        input.validator = [](const QString &value) {
            return setting_validators::url(appLocalizations().testUrl(), value);
        };
        input.onChanged = [&store](std::optional<QString> value) {
            if (!value)
                return;
            store.notifier(appSettingProvider).update([&](AppSettingProps props) {
                props.testUrl = *value;
                return props;
            });
        };
        row->setDelegate(std::move(input));
    };
    // The value passed in is ignored, since refresh reads the sources itself. Without all three
    // bindings, the row could go stale when only the unbound source changes.
    bindRow(row, store, remoteTestUrlProvider,
            [refresh](ListItem *, const std::optional<QString> &) { refresh(); });
    bindRow(row, store, effectiveTestUrlProvider, [refresh](ListItem *, const QString &) { refresh(); });
    bindRow(row, store, store::select(appSettingProvider, &AppSettingProps::testUrl),
            [refresh](ListItem *, const QString &) { refresh(); });
    return row;
}

// The subtitle shows and follows just mixedPort. Editing is left to showPortDialog, so the row
// carries an empty delegate and a tap handler, and nothing is written to the store directly from
// here.
ListItem *portItem(store::Store &store)
{
    ListItem *row = settings_row::make(Icons::adjust, QStringLiteral("portItem"));
    bindRow(row, store, store::select(patchClashConfigProvider, &ClashConfig::mixedPort),
            [&store](ListItem *item, qint64 port) {
                item->setTitle(appLocalizations().port());
                item->setSubtitle(QString::number(port));
                item->setDelegate(Delegate{});
                item->setOnTap([&store, item] {
                    auto showing = showPortDialog(item, store);
                    Q_UNUSED(showing);
                });
            });
    return row;
}

// Opens the host list for editing or masked, depending on guarded. Entries and flag are copied
// into the page builder, so a page shows the state of the last refresh.
ListItem *hostsItem(store::Store &store)
{
    ListItem *row = settings_row::make(Icons::list, QStringLiteral("hostsItem"));
    auto refresh = [&store, row] {
        const ClashConfig &config = store.read(patchClashConfigProvider);
        // Both switches must be on. With useHosts on but the DNS override off, the list is shown
        // in clear and can be edited.
        const bool guarded = config.dns.useHosts && store.read(overrideDnsProvider);
        const TextEntries hosts = config.hosts.entries();
        row->setTitle(QStringLiteral("Hosts"));
        row->setSubtitle(appLocalizations().hostsDesc());
        OpenDelegate<TextEntries> open;
        open.maxWidth = 400;
        open.view = [hosts, guarded](SheetType) {
            if (guarded)
                return static_cast<QWidget *>(makeMapInputPage(
                    QStringLiteral("Hosts"), hosts, std::nullopt, std::nullopt, true,
                    [](const InputEntry &e) { return maskHostDomain(e.key); },
                    [](const InputEntry &e) { return maskHostAddress(e.value); }));
            return static_cast<QWidget *>(
                makeMapInputPage(QStringLiteral("Hosts"), hosts, std::nullopt, std::nullopt));
        };
        // A guarded list is only shown: nothing is written back.
        if (!guarded)
            open.onChanged = [&store](std::optional<TextEntries> map) {
                // No value leaves the stored hosts alone, while an empty list is a value: next
                // then stays empty and replaces all stored hosts.
                if (!map)
                    return;
                TextMap next;
                for (const auto &[key, value] : *map)
                    next.insert(key, value);
                store.notifier(patchClashConfigProvider).update([&](ClashConfig config) {
                    config.hosts = next;
                    return config;
                });
            };
        row->setDelegate(std::move(open));
    };
    // The selection covers the two configuration fields that refresh reads. useHosts has to be
    // part of it, or a change of that flag alone would leave the previous page builder in place.
    // The override flag has a provider of its own and so needs the second binding.
    bindRow(row, store,
            store::select(patchClashConfigProvider,
                          [](const ClashConfig &c) { return std::make_tuple(c.hosts, c.dns.useHosts); }),
            [refresh](ListItem *, const auto &) { refresh(); });
    bindRow(row, store, overrideDnsProvider, [refresh](ListItem *, bool) { refresh(); });
    return row;
}

ListItem *ipv6Item(store::Store &store)
{
    return patchSwitch(
        store, Icons::water, QStringLiteral("ipv6Item"), [] { return QStringLiteral("IPv6"); },
        [] { return std::optional<QString>(appLocalizations().ipv6Desc()); },
        [](const ClashConfig &c) { return c.ipv6; }, [](ClashConfig &c, bool on) { c.ipv6 = on; });
}

ListItem *allowLanItem(store::Store &store)
{
    return patchSwitch(
        store, Icons::hub, QStringLiteral("allowLanItem"),
        [] { return appLocalizations().allowLan(); },
        [] { return std::optional<QString>(appLocalizations().allowLanDesc()); },
        [](const ClashConfig &c) { return c.allowLan; }, [](ClashConfig &c, bool on) { c.allowLan = on; });
}

ListItem *unifiedDelayItem(store::Store &store)
{
    return patchSwitch(
        store, Icons::compress, QStringLiteral("unifiedDelayItem"),
        [] { return appLocalizations().unifiedDelay(); },
        [] { return std::optional<QString>(appLocalizations().unifiedDelayDesc()); },
        [](const ClashConfig &c) { return c.unifiedDelay; },
        [](ClashConfig &c, bool on) { c.unifiedDelay = on; });
}

// Writes to the network settings, not to the core configuration, so patchSwitch, which is tied to
// patchClashConfigProvider, cannot be used here.
ListItem *appendSystemDnsItem(store::Store &store)
{
    ListItem *row = settings_row::make(Icons::dns, QStringLiteral("appendSystemDnsItem"));
    bindRow(row, store, store::select(networkSettingProvider, &NetworkProps::appendSystemDns),
            [&store](ListItem *item, bool on) {
                item->setTitle(appLocalizations().appendSystemDns());
                item->setSubtitle(appLocalizations().appendSystemDnsTip());
                item->setDelegate(SwitchDelegate{
                    on, [&store](bool next) {
                        store.notifier(networkSettingProvider).update([next](NetworkProps props) {
                            props.appendSystemDns = next;
                            return props;
                        });
                    }});
            });
    return row;
}

// Shows an enum as a switch: on stands for always, and any other value reads as off. Turning the
// switch on and off again therefore ends at off, whatever was stored before.
ListItem *findProcessItem(store::Store &store)
{
    return patchSwitch(
        store, Icons::polymer, QStringLiteral("findProcessItem"),
        [] { return appLocalizations().findProcessMode(); },
        [] { return std::optional<QString>(appLocalizations().findProcessModeDesc()); },
        [](const ClashConfig &c) { return c.findProcessMode == FindProcessMode::always; },
        [](ClashConfig &c, bool on) {
            c.findProcessMode = on ? FindProcessMode::always : FindProcessMode::off;
        });
}

ListItem *tcpConcurrentItem(store::Store &store)
{
    return patchSwitch(
        store, Icons::double_arrow, QStringLiteral("tcpConcurrentItem"),
        [] { return appLocalizations().tcpConcurrent(); },
        [] { return std::optional<QString>(appLocalizations().tcpConcurrentDesc()); },
        [](const ClashConfig &c) { return c.tcpConcurrent; },
        [](ClashConfig &c, bool on) { c.tcpConcurrent = on; });
}

// The switch is on for memconservative alone; turning it off stores standard, whatever loader was
// set before.
ListItem *geodataLoaderItem(store::Store &store)
{
    return patchSwitch(
        store, Icons::memory, QStringLiteral("geodataLoaderItem"),
        [] { return appLocalizations().geodataLoader(); },
        [] { return std::optional<QString>(appLocalizations().geodataLoaderDesc()); },
        [](const ClashConfig &c) { return c.geodataLoader == GeodataLoader::memconservative; },
        [](ClashConfig &c, bool on) {
            c.geodataLoader = on ? GeodataLoader::memconservative : GeodataLoader::standard;
        });
}

QList<ListItem *> generalItems(store::Store &store)
{
    return {uaItem(store),
            keepAliveIntervalItem(store),
            testUrlItem(store),
            portItem(store),
            hostsItem(store),
            ipv6Item(store),
            allowLanItem(store),
            unifiedDelayItem(store),
            appendSystemDnsItem(store),
            findProcessItem(store),
            tcpConcurrentItem(store),
            geodataLoaderItem(store)};
}

QWidget *makeConfigView(store::Store &store)
{
    // Copied one by one because a QList of ListItem pointers does not convert to a QList of
    // QWidget pointers.
    QList<QWidget *> rows;
    for (ListItem *row : generalItems(store))
        rows.append(row);
    QWidget *page = settings_row::pageFrame([] { return appLocalizations().basicConfig(); },
                                            settings_row::listBody(withDividers(rows)));
    page->setObjectName(QStringLiteral("configView"));
    return page;
}

// The rows are menu entries whose pages are built by the delegate's view function, so making this
// menu does not yet create the network, DNS, rules or script page.
QWidget *makeAdvancedConfigView(store::Store &store)
{
    const AppLocalizations &text = appLocalizations();
    auto openRow = [](IconName icon, const QString &name, std::function<QString()> title,
                      std::function<std::optional<QString>()> subtitle,
                      std::function<QWidget *(SheetType)> build) {
        ListItem *row = settings_row::make(icon, name);
        // These rows have no store binding to redraw them, so their texts are set here: once by
        // the direct call below, as the signal only reports later changes, and again on each
        // language change.
        auto apply = [row, title, subtitle] {
            row->setTitle(title());
            row->setSubtitle(subtitle());
        };
        apply();
        // row is the context object of the connection, so Qt drops the connection when the row is
        // destroyed and apply is not called with a deleted row.
        QObject::connect(&localeNotifier(), &LocaleNotifier::changed, row, apply);
        OpenDelegate<QVariant> open;
        open.maxWidth = 400;
        open.view = std::move(build);
        row->setDelegate(std::move(open));
        return static_cast<QWidget *>(row);
    };
    Q_UNUSED(text);
    // The last two builders call toolsPages() when their page is opened, so its addedRules and
    // script functions have to be usable by then, not already when this menu is made.
    QList<QWidget *> rows{
        openRow(
            Icons::key, QStringLiteral("networkRow"), [] { return appLocalizations().network(); },
            [] { return std::optional<QString>(appLocalizations().networkDesc()); },
            [&store](SheetType) { return makeNetworkView(store); }),
        openRow(
            Icons::dns, QStringLiteral("dnsRow"), [] { return QStringLiteral("DNS"); },
            [] { return std::optional<QString>(appLocalizations().dnsDesc()); },
            [&store](SheetType t) { return makeDnsView(store, t); }),
        openRow(
            Icons::library_books, QStringLiteral("addedRulesRow"),
            [] { return appLocalizations().addedRules(); },
            [] { return std::optional<QString>(appLocalizations().controlGlobalAddedRules()); },
            [](SheetType t) { return toolsPages().addedRules(t); }),
        openRow(
            Icons::rocket, QStringLiteral("scriptRow"), [] { return appLocalizations().script(); },
            [] { return std::optional<QString>(appLocalizations().overrideScript()); },
            [](SheetType t) { return toolsPages().script(t); }),
    };
    QWidget *page = settings_row::pageFrame([] { return appLocalizations().advancedConfig(); },
                                            settings_row::listBody(withDividers(rows)));
    page->setObjectName(QStringLiteral("advancedConfigView"));
    return page;
}
