/*
 * Builds the DNS settings page: a switch for the override, a section of DNS options, a section of
 * fallback filter settings, and a reset button for the page. Each row is bound to a value in the
 * store, and its callback fills in title, subtitle and delegate from that value. An edit takes the
 * opposite path: the delegate's change handler writes to the store and leaves the row itself
 * alone. The row helpers differ only in the delegate they install, and take a reader and a writer
 * for one field. The store is held by reference in the handlers, so it must outlive the rows.
 */
#include "pages/tools/dns_items.h"

#include "enums/enum_names.h"
#include "pages/tools/setting_validators.h"
#include "pages/tools/settings_row.h"
#include "providers/config.h"
#include "state.h"
#include "widgets/common_min_button_theme.h"
#include "widgets/icon_button.h"
#include "widgets/list_input_page.h"
#include "widgets/list_section.h"

using settings_row::bindRow;

namespace {

using Label = std::function<QString()>;
using Text = std::function<std::optional<QString>()>;

// Every row edit except the override switch goes through here. The edit changes one part of the
// DNS settings, and the rest of the configuration is handed back as it was.
void writeDns(store::Store &store, const std::function<void(Dns &)> &edit)
{
    // The callback takes the configuration by value, so the edit works on its own copy and reaches
    // the store only through the return. Both this lambda and the callers' edits capture by
    // reference, which requires update to run them before it returns.
    store.notifier(patchClashConfigProvider).update([&](ClashConfig config) {
        edit(config.dns);
        return config;
    });
}

// A row with a switch for one boolean. The reader is a template parameter, so the type its lambda
// returns decides what the binding selects, while the writer is a std::function and can be stored
// in the handlers.
template <class Read>
ListItem *dnsSwitch(store::Store &store, const QString &name, Label title, Text subtitle, Read read,
                    std::function<void(Dns &, bool)> write)
{
    ListItem *row = settings_row::make(name);
    bindRow(row, store,
            store::select(patchClashConfigProvider, [read](const ClashConfig &c) { return read(c.dns); }),
            [&store, title, subtitle, write](ListItem *item, bool on) {
                item->setTitle(title());
                item->setSubtitle(subtitle());
                item->setDelegate(SwitchDelegate{on, [&store, write](bool next) {
                                                     writeDns(store, [&](Dns &dns) { write(dns, next); });
                                                 }});
            });
    return row;
}

// A row whose value is a single string, shown as the subtitle and edited in an input. For the
// listen row, the reader yields the listen field, the input starts from it, and an accepted text
// is assigned back to that same field.
template <class Read>
ListItem *dnsText(store::Store &store, const QString &name, Label title, int maxLength, Read read,
                  std::function<void(Dns &, const QString &)> write)
{
    ListItem *row = settings_row::make(name);
    bindRow(row, store,
            store::select(patchClashConfigProvider, [read](const ClashConfig &c) { return read(c.dns); }),
            [&store, title, maxLength, write](ListItem *item, const QString &value) {
                item->setTitle(title());
                item->setSubtitle(value);
                InputDelegate input;
                input.title = title();
                input.value = value;
                input.maxLength = maxLength;
                // The title is passed along with the text, so it is looked up when the validator
                // runs, not when the row is built.
                input.validator = [title](const QString &text) {
                    return setting_validators::required(title(), text);
                };
                input.onChanged = [&store, write](std::optional<QString> text) {
                    // No value means there is nothing to store and the setting stays as it is. An
                    // empty string is a different case: it would pass this test and be written.
                    if (!text)
                        return;
                    writeDns(store, [&](Dns &dns) { write(dns, *text); });
                };
                item->setDelegate(std::move(input));
            });
    return row;
}

// A row that opens an editor page for a list of strings. The result replaces the whole list, so
// the page must return the entries that were kept as well as the new ones.
template <class Read>
ListItem *dnsList(store::Store &store, const QString &name, Label title, Text subtitle, int maxLength,
                  bool forceFull, Read read, std::function<void(Dns &, const QStringList &)> write)
{
    ListItem *row = settings_row::make(name);
    bindRow(
        row, store,
        store::select(patchClashConfigProvider, [read](const ClashConfig &c) { return read(c.dns); }),
        [&store, title, subtitle, maxLength, forceFull, write](ListItem *item, const QList<QString> &values) {
            item->setTitle(title());
            item->setSubtitle(subtitle());
            OpenDelegate<QStringList> open;
            open.maxWidth = 400;
            open.forceFull = forceFull;
            // The page is built when the view is called, from the copy of the values captured at
            // the last run of the binding.
            open.view = [title, values, maxLength](SheetType) {
                return makeListInputPage(title(), values, maxLength);
            };
            open.onChanged = [&store, write](std::optional<QStringList> list) {
                // Without a result the stored list stays; an empty list is a result and clears it.
                if (!list)
                    return;
                writeDns(store, [&](Dns &dns) { write(dns, *list); });
            };
            item->setDelegate(std::move(open));
        });
    return row;
}

// For rows without a subtitle. It still has to be callable, because the row helpers call the
// subtitle unconditionally.
Text none()
{
    return [] { return std::nullopt; };
}

// Keeps a pointer to the message's method, not its text, so each call asks the current
// localizations. A plain string would freeze the language in use when the row was made.
Text text(QString (AppLocalizations::*message)() const)
{
    return [message] { return std::optional<QString>((appLocalizations().*message)()); };
}

Label label(QString (AppLocalizations::*message)() const)
{
    return [message] { return (appLocalizations().*message)(); };
}

// For titles that are the same in every language, such as IPv6, wrapped so that they fit the
// helpers' callable title.
Label fixed(const QString &title)
{
    return [title] { return title; };
}

} // namespace

// This switch has its own provider, apart from the DNS settings, so it does not go through
// writeDns and resetDns leaves it unchanged.
ListItem *overrideDnsItem(store::Store &store)
{
    ListItem *row = settings_row::make(QStringLiteral("overrideDnsItem"));
    bindRow(row, store, overrideDnsProvider, [&store](ListItem *item, bool on) {
        item->setTitle(appLocalizations().overrideDns());
        item->setSubtitle(appLocalizations().overrideDnsDesc());
        item->setDelegate(
            SwitchDelegate{on, [&store](bool next) { store.notifier(overrideDnsProvider).setValue(next); }});
    });
    return row;
}

// Mode and policy need delegates the helpers do not offer, so they are built first and then placed
// in the returned list, whose order is the order of the rows: mode comes eighth and policy
// twelfth.
QList<ListItem *> dnsOptionItems(store::Store &store)
{
    ListItem *mode = settings_row::make(QStringLiteral("dnsModeItem"));
    bindRow(mode, store,
            store::select(patchClashConfigProvider, [](const ClashConfig &c) { return c.dns.enhancedMode; }),
            [&store](ListItem *item, DnsMode current) {
                item->setTitle(appLocalizations().dnsMode());
                item->setSubtitle(qName(current));
                OptionsDelegate<DnsMode> options;
                options.options = {DnsMode::normal, DnsMode::fakeIp, DnsMode::redirHost, DnsMode::hosts};
                options.title = appLocalizations().dnsMode();
                options.value = current;
                // The same naming function serves the choices and the subtitle, so the row shows
                // the chosen mode just as the list does.
                options.textBuilder = [](const DnsMode &m) { return qName(m); };
                options.onChanged = [&store](std::optional<DnsMode> chosen) {
                    if (chosen)
                        writeDns(store, [&](Dns &dns) { dns.enhancedMode = *chosen; });
                };
                item->setDelegate(std::move(options));
            });

    ListItem *policy = settings_row::make(QStringLiteral("nameserverPolicyItem"));
    bindRow(
        policy, store,
        store::select(patchClashConfigProvider, [](const ClashConfig &c) { return c.dns.nameserverPolicy; }),
        [&store](ListItem *item, const TextMap &map) {
            item->setTitle(appLocalizations().nameserverPolicy());
            item->setSubtitle(appLocalizations().nameserverPolicyDesc());
            OpenDelegate<TextEntries> open;
            open.maxWidth = 400;
            // The editor works on a list of key and value pairs, so the map is flattened here and
            // rebuilt when a result arrives.
            const TextEntries entries = map.entries();
            open.view = [entries](SheetType) {
                return makeMapInputPage(appLocalizations().nameserverPolicy(), entries, 512, 2048);
            };
            open.onChanged = [&store](std::optional<TextEntries> result) {
                if (!result)
                    return;
                // Starting from an empty map is what makes deletions work. If the old map held a
                // and b and the result holds only b, the new map holds only b; inserting into the
                // old one would keep a.
                TextMap next;
                for (const auto &[key, value] : *result)
                    next.insert(key, value);
                writeDns(store, [&](Dns &dns) { dns.nameserverPolicy = next; });
            };
            item->setDelegate(std::move(open));
        });

    return {
        dnsSwitch(
            store, QStringLiteral("dnsStatusItem"), label(&AppLocalizations::status),
            text(&AppLocalizations::statusDesc), [](const Dns &d) { return d.enable; },
            [](Dns &d, bool on) { d.enable = on; }),
        dnsText(
            store, QStringLiteral("dnsListenItem"), label(&AppLocalizations::listen), 255,
            [](const Dns &d) { return d.listen; }, [](Dns &d, const QString &v) { d.listen = v; }),
        dnsSwitch(
            store, QStringLiteral("useHostsItem"), label(&AppLocalizations::useHosts), none(),
            [](const Dns &d) { return d.useHosts; }, [](Dns &d, bool on) { d.useHosts = on; }),
        dnsSwitch(
            store, QStringLiteral("useSystemHostsItem"), label(&AppLocalizations::useSystemHosts), none(),
            [](const Dns &d) { return d.useSystemHosts; }, [](Dns &d, bool on) { d.useSystemHosts = on; }),
        dnsSwitch(
            store, QStringLiteral("dnsIpv6Item"), fixed(QStringLiteral("IPv6")), none(),
            [](const Dns &d) { return d.ipv6; }, [](Dns &d, bool on) { d.ipv6 = on; }),
        dnsSwitch(
            store, QStringLiteral("respectRulesItem"), label(&AppLocalizations::respectRules),
            text(&AppLocalizations::respectRulesDesc), [](const Dns &d) { return d.respectRules; },
            [](Dns &d, bool on) { d.respectRules = on; }),
        dnsSwitch(
            store, QStringLiteral("preferH3Item"), fixed(QStringLiteral("PreferH3")),
            text(&AppLocalizations::preferH3Desc), [](const Dns &d) { return d.preferH3; },
            [](Dns &d, bool on) { d.preferH3 = on; }),
        mode,
        dnsText(
            store, QStringLiteral("fakeIpRangeItem"), label(&AppLocalizations::fakeipRange), 64,
            [](const Dns &d) { return d.fakeIpRange; }, [](Dns &d, const QString &v) { d.fakeIpRange = v; }),
        dnsList(
            store, QStringLiteral("fakeIpFilterItem"), label(&AppLocalizations::fakeipFilter), none(), 512,
            true, [](const Dns &d) { return d.fakeIpFilter; },
            [](Dns &d, const QStringList &v) { d.fakeIpFilter = v; }),
        dnsList(
            store, QStringLiteral("defaultNameserverItem"), label(&AppLocalizations::defaultNameserver),
            text(&AppLocalizations::defaultNameserverDesc), 2048, false,
            [](const Dns &d) { return d.defaultNameserver; },
            [](Dns &d, const QStringList &v) { d.defaultNameserver = v; }),
        policy,
        dnsList(
            store, QStringLiteral("nameserverItem"), label(&AppLocalizations::nameserver),
            text(&AppLocalizations::nameserverDesc), 2048, false, [](const Dns &d) { return d.nameserver; },
            [](Dns &d, const QStringList &v) { d.nameserver = v; }),
        dnsList(
            store, QStringLiteral("fallbackItem"), label(&AppLocalizations::fallback),
            text(&AppLocalizations::fallbackDesc), 2048, false, [](const Dns &d) { return d.fallback; },
            [](Dns &d, const QStringList &v) { d.fallback = v; }),
        dnsList(
            store, QStringLiteral("proxyNameserverItem"), label(&AppLocalizations::proxyNameserver),
            text(&AppLocalizations::proxyNameserverDesc), 2048, false,
            [](const Dns &d) { return d.proxyServerNameserver; },
            [](Dns &d, const QStringList &v) { d.proxyServerNameserver = v; }),
    };
}

// The same helpers, with readers and writers that go one level deeper. Each writer assigns a
// single field of the nested filter, so its other fields survive an edit.
QList<ListItem *> fallbackFilterItems(store::Store &store)
{
    return {
        dnsSwitch(
            store, QStringLiteral("geoipItem"), fixed(QStringLiteral("Geoip")), none(),
            [](const Dns &d) { return d.fallbackFilter.geoip; },
            [](Dns &d, bool on) { d.fallbackFilter.geoip = on; }),
        dnsText(
            store, QStringLiteral("geoipCodeItem"), label(&AppLocalizations::geoipCode), 16,
            [](const Dns &d) { return d.fallbackFilter.geoipCode; },
            [](Dns &d, const QString &v) { d.fallbackFilter.geoipCode = v; }),
        dnsList(
            store, QStringLiteral("geositeItem"), fixed(QStringLiteral("Geosite")), none(), 128, true,
            [](const Dns &d) { return d.fallbackFilter.geosite; },
            [](Dns &d, const QStringList &v) { d.fallbackFilter.geosite = v; }),
        dnsList(
            store, QStringLiteral("ipcidrItem"), label(&AppLocalizations::ipcidr), none(), 64, false,
            [](const Dns &d) { return d.fallbackFilter.ipcidr; },
            [](Dns &d, const QStringList &v) { d.fallbackFilter.ipcidr = v; }),
        dnsList(
            store, QStringLiteral("domainItem"), label(&AppLocalizations::domain), none(), 512, false,
            [](const Dns &d) { return d.fallbackFilter.domain; },
            [](Dns &d, const QStringList &v) { d.fallbackFilter.domain = v; }),
    };
}

QWidget *makeDnsListView(store::Store &store)
{
    // The rows are copied one by one because a list of ListItem pointers does not convert to a
    // list of QWidget pointers, though each pointer does.
    QList<QWidget *> options;
    for (ListItem *row : dnsOptionItems(store))
        options.append(row);
    QList<QWidget *> filter;
    for (ListItem *row : fallbackFilterItems(store))
        filter.append(row);
    // The override row stands first, outside both sections. The section headings are passed as
    // functions, like the row titles.
    QList<QWidget *> column{overrideDnsItem(store)};
    column += settings_row::section(options, [] { return appLocalizations().options(); });
    column += settings_row::section(filter, [] { return appLocalizations().fallbackFilter(); });
    return settings_row::listBody(column);
}

// Asks first, then puts the DNS settings back to their defaults. The store reference is used again
// after the wait, so it must still be valid when the answer comes.
QCoro::Task<> resetDns(store::Store &store)
{
    auto asking = globalState().showMessage(appLocalizations().resetTip(), appLocalizations().reset());
    const std::optional<bool> confirmed = co_await std::move(asking);
    // Comparing the optional with true covers both refusals: no answer and false each differ from
    // true and end here, and only an explicit yes goes on.
    if (confirmed != true)
        co_return;
    store.notifier(patchClashConfigProvider).update([](ClashConfig config) {
        // Only the DNS part is replaced, fallback filter included; the other settings in the
        // configuration are kept.
        config.dns = Dns();
        return config;
    });
}

QWidget *makeDnsView(store::Store &store, SheetType type)
{
    auto *reset = new IconButton(materialIcon(Icons::replay), &AppLocalizations::reset);
    reset->setObjectName(QStringLiteral("dnsResetButton"));
    // The button is also the context object, so the connection ends with it.
    QObject::connect(reset, &QAbstractButton::clicked, reset, [&store] {
        // A QCoro task starts running at the call and carries on after its task object is gone, so
        // the handler need not wait for the answer. After the wait, the coroutine uses the store
        // and none of this page's widgets.
        auto resetting = resetDns(store);
        Q_UNUSED(resetting);
    });
    QWidget *page = settings_row::page(type, QStringLiteral("DNS"), makeDnsListView(store), {reset});
    page->setObjectName(QStringLiteral("dnsView"));
    return page;
}
