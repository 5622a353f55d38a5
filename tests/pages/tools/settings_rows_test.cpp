/*
 * Builds settings rows on a store, taps them, and reads the outcome back from the store, from the
 * row's subtitle or switch, or from the page the row opened. Input and options dialogs are played
 * by the fixture, which hands out queued answers one per dialog, so an answer has to be queued
 * before its tap. Several tests queue std::nullopt first and a value second: the first tap must
 * leave the store as it was, the second must change it. The checks of typed text and the masking
 * of hosts are plain functions and are tested without a store.
 */
#include "common/constant.h"
#include "pages/tools/dns_items.h"
#include "pages/tools/general_items.h"
#include "pages/tools/network_items.h"
#include "pages/tools/setting_validators.h"
#include "support/run_task.h"
#include "tools_fixture.h"
#include "widgets/empty_state.h"
#include "widgets/list_input_page.h"
#include "widgets/list_item_controls.h"
#include "widgets/list_section.h"

#include <memory>

namespace {

// Rows made by the tests live as long as the test.
struct Rows
{
    // Takes the finished row, not a function that makes one: F is simply the pointer type passed
    // in. The vector owns the row from here on, and the returned pointer is only for use.
    template <class F> ListItem *add(F make)
    {
        ListItem *row = make;
        owned.emplace_back(row);
        return row;
    }
    std::vector<std::unique_ptr<ListItem>> owned;
};

} // namespace

TEST(SettingValidators, FieldsAreCheckedLikeTheDialogsSay)
{
    // This test has no fixture to load the language, and the messages expected below are English.
    // The load must come before the array, since the validators run while it is being filled.
    AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
    using namespace setting_validators;
    const QString none;
    // A validator hands back std::nullopt when it accepts the text and the message to show when it
    // refuses it; `got` and `expected` both follow that.
    struct Case
    {
        const char *what;
        std::optional<QString> got;
        std::optional<QString> expected;
    };
    // The third argument of port() sets the mixed port apart: with true a 0 is refused as out of
    // range, with false it passes, even when other ports are 0 too. The last argument holds the
    // other ports as text, yet they are compared by value, so 07892 clashes with 7892. Text that
    // is no number gets its own message: 80a is told it must be a number, not that it is out of
    // range.
    const Case cases[] = {
        // Keep-alive: any whole number, zero and negatives included.
        {"keep-alive -5", wholeNumber("Interval", "-5"), std::nullopt},
        {"keep-alive 0", wholeNumber("Interval", "0"), std::nullopt},
        {"keep-alive empty", wholeNumber("Interval", ""), QString("Interval cannot be empty")},
        {"keep-alive abc", wholeNumber("Interval", "abc"), QString("Interval must be a number")},
        {"keep-alive 4.5", wholeNumber("Interval", "4.5"), QString("Interval must be a number")},
        // Test URL: the scheme is checked in small letters only.
        {"url ftp", url("Test url", "ftp://host/x"), std::nullopt},
        {"url https", url("Test url", "https://host/x"), std::nullopt},
        {"url capitals", url("Test url", "HTTP://host/x"), QString("Test url must be a url")},
        {"url empty", url("Test url", ""), QString("Test url cannot be empty")},
        {"url bare host", url("Test url", "host/x"), QString("Test url must be a url")},
        // Guard interval: 5 to 600 seconds.
        {"guard 5", guardInterval("Guard interval", "5"), std::nullopt},
        {"guard 600", guardInterval("Guard interval", "600"), std::nullopt},
        {"guard 4", guardInterval("Guard interval", "4"),
         QString("Seconds between checks (5–600). Default 30.")},
        {"guard 601", guardInterval("Guard interval", "601"),
         QString("Seconds between checks (5–600). Default 30.")},
        {"guard 0", guardInterval("Guard interval", "0"),
         QString("Seconds between checks (5–600). Default 30.")},
        {"guard -5", guardInterval("Guard interval", "-5"),
         QString("Seconds between checks (5–600). Default 30.")},
        {"guard empty", guardInterval("Guard interval", ""), QString("Guard interval cannot be empty")},
        {"guard 12.5", guardInterval("Guard interval", "12.5"), QString("Guard interval must be a number")},
        // DNS texts: only emptiness is refused; blanks are kept as typed.
        {"dns blanks", required("Listen", "   "), std::nullopt},
        {"dns empty", required("Listen", ""), QString("Listen cannot be empty")},
        // Ports: 1024 … 49151, 0 turns a further port off, conflicts compare numbers.
        {"mixed 0", port("Mixed Port", "0", true, {"0", "0", "0", "0"}),
         QString("Mixed Port must be between 1024 and 49151")},
        {"mixed 1023", port("Mixed Port", "1023", true, {}),
         QString("Mixed Port must be between 1024 and 49151")},
        {"mixed 1024", port("Mixed Port", "1024", true, {}), std::nullopt},
        {"mixed 49151", port("Mixed Port", "49151", true, {}), std::nullopt},
        {"mixed 49152", port("Mixed Port", "49152", true, {}),
         QString("Mixed Port must be between 1024 and 49151")},
        {"port 0 twice", port("Port", "0", false, {"7892", "0", "0", "0"}), std::nullopt},
        {"port equal to mixed", port("Port", "7892", false, {"7892", "0", "0", "0"}),
         QString("Please enter a different port")},
        {"port equal as numbers", port("Port", "07892", false, {"7892", "0", "0", "0"}),
         QString("Please enter a different port")},
        {"port empty", port("Port", "", false, {}), QString("Port cannot be empty")},
        {"port text", port("Port", "80a", false, {}), QString("Port must be a number")},
    };
    // EXPECT and not ASSERT, so one wrong case does not hide those after it; `what` names the case
    // that failed.
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.expected) << c.what;
    // The same bounds as in guardInterval(), but a number outside them is moved to the nearer end
    // instead of being refused.
    EXPECT_EQ(clampGuardInterval(3), 5);
    EXPECT_EQ(clampGuardInterval(9000), 600);
}

TEST(HostsMask, DomainsAndAddressesAreMaskedByShape)
{
    // No text and a name without a dot both become a single group of stars. The two dotted names
    // both give three groups: the closing dot of example.com. does not leave it with fewer than
    // a.example.com.
    EXPECT_EQ(maskHostDomain(""), "****");
    EXPECT_EQ(maskHostDomain("localhost"), "****");
    EXPECT_EQ(maskHostDomain("a.example.com"), "****.****.****");
    EXPECT_EQ(maskHostDomain("example.com."), "****.****.****");
    EXPECT_EQ(maskHostAddress(""), "***");
    EXPECT_EQ(maskHostAddress("fe80::1"), "****:****:****:****");
    EXPECT_EQ(maskHostAddress("10.0.0.1"), "***.***.***.***");
    EXPECT_EQ(maskHostAddress("router"), "***.***.***.***");
}

class GeneralRowsTest : public ToolsTest
{
  protected:
    // Being a member of the derived class, this is destroyed before the fixture's navigator and
    // store. tap() may have given a row a parent in the window: a row deleted first leaves its
    // parent's children, while a parent deleted first would delete the row and the unique_ptr
    // would then delete it again.
    Rows rows;
};

TEST_F(GeneralRowsTest, FreshSettingsShowTheDefaults)
{
    // The rows are known by position here: 0 to 4 are checked by subtitle or title, 5 to 11 are
    // the switches. A row added or moved in generalItems() shifts these indexes.
    const QList<ListItem *> items = generalItems(store);
    // Ownership is taken before the count is checked, so a failing ASSERT does not leak the rows.
    for (ListItem *item : items)
        rows.owned.emplace_back(item);
    ASSERT_EQ(items.size(), 12);
    EXPECT_EQ(items[0]->options().subtitle, QString("Default"));
    EXPECT_EQ(items[1]->options().subtitle, QString("30 Seconds"));
    EXPECT_EQ(items[2]->options().subtitle, QString(builtInTestUrl));
    EXPECT_EQ(items[3]->options().subtitle, QString("7892"));
    EXPECT_EQ(items[4]->options().title, QString("Hosts"));
    // Entry i belongs to items[5 + i], before the tap as well as after it.
    const bool expectedSwitches[] = {true, false, true, false, true, true, true};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(items[5 + i]->objectName().toStdString());
        ASSERT_EQ(items[5 + i]->kind(), ListItem::Kind::toggle);
        ASSERT_NE(items[5 + i]->switchControl(), nullptr);
        EXPECT_EQ(items[5 + i]->switchControl()->value(), expectedSwitches[i]);
    }
    // The switches show IPv6 on, AllowLan off, unified delay on, append system DNS off, find process on,
    // TCP concurrent on and the low-memory loader on.
    for (int i = 0; i < 7; ++i) {
        // One tap per switch, so afterwards each setting must hold the opposite of its entry in
        // expectedSwitches.
        items[5 + i]->tap();
        QCoreApplication::processEvents();
    }
    // patch() returns a copy, which this reference keeps alive. It is a snapshot, so it has to be
    // taken after the last tap.
    const ClashConfig &c = patch();
    EXPECT_EQ(c.ipv6, !expectedSwitches[0]);
    EXPECT_EQ(c.allowLan, !expectedSwitches[1]);
    EXPECT_EQ(c.unifiedDelay, !expectedSwitches[2]);
    // The fourth switch writes to the network settings, not to the ClashConfig that the other six
    // change.
    EXPECT_EQ(store.read(networkSettingProvider).appendSystemDns, !expectedSwitches[3]);
    // This setting and the geodata loader are enums behind a switch. Both switches started on, so
    // one tap leaves them at `off` and `standard`.
    EXPECT_EQ(c.findProcessMode, FindProcessMode::off);
    EXPECT_EQ(c.tcpConcurrent, !expectedSwitches[5]);
    EXPECT_EQ(c.geodataLoader, GeodataLoader::standard);
}

// The advanced configuration's rows are parted by the thin line a section's rows have.
TEST_F(GeneralRowsTest, TheAdvancedConfigurationRowsArePartedByALine)
{
    std::unique_ptr<QWidget> page(makeAdvancedConfigView(store));
    page->resize(400, 720);
    page->show();
    // In the order from top to bottom: the loop below takes names[i - 1] as the row above
    // names[i].
    const QStringList names{"networkRow", "dnsRow", "addedRulesRow", "scriptRow"};
    QList<QWidget *> shown;
    for (const QString &name : names)
        shown.append(page->findChild<QWidget *>(name));
    ASSERT_FALSE(shown.contains(nullptr));
    // Sizes are only there once the page has been laid out, so the last row must have a height
    // before positions are read.
    ASSERT_TRUE(
        testsupport::runUntil([&] { return shown.last()->isVisible() && shown.last()->height() > 0; }, 10s));
    // Widget positions are used below as pixel positions in this image, which agree at a device
    // pixel ratio of 1.
    const QImage painted = page->grab().toImage();
    const QColor line = style::Theme::current().colors().outlineVariant;
    for (int i = 1; i < shown.size(); ++i) {
        SCOPED_TRACE(names[i].toStdString());
        const QPoint above =
            shown[i - 1]->mapTo(page.get(), QPoint(shown[i - 1]->width() / 2, shown[i - 1]->height()));
        const int below = shown[i]->mapTo(page.get(), QPoint(0, 0)).y();
        // There must be at least one pixel between the rows. If a row ends at y = 64, the next may
        // start at 65 but not at 64, where the sampled pixel would be its own.
        ASSERT_GT(below, above.y());
        EXPECT_EQ(painted.pixelColor(above).rgb(), line.rgb());
    }
}

// A row that hides itself takes its line along: with the proxy guard off its interval row is hidden, and
// the guard and the bypass domains are parted by one line, not two.
TEST_F(GeneralRowsTest, AHiddenRowTakesItsLineAlong)
{
    std::unique_ptr<QWidget> page(makeNetworkListView(store));
    page->resize(400, 720);
    page->show();
    const auto *guard = page->findChild<QWidget *>(QStringLiteral("proxyGuardItem"));
    const auto *interval = page->findChild<QWidget *>(QStringLiteral("proxyGuardIntervalItem"));
    const auto *bypass = page->findChild<QWidget *>(QStringLiteral("bypassDomainItem"));
    ASSERT_TRUE(guard && interval && bypass);
    // Off comes twice, so that hiding the row again after it was shown is tested too, not just the
    // state the page starts in.
    for (const bool on : {false, true, false}) {
        SCOPED_TRACE(on ? "guard on" : "guard off");
        store.notifier(networkSettingProvider).update([on](NetworkProps props) {
            props.enableProxyGuard = on;
            return props;
        });
        // The layout follows the store change with a delay. Waiting for the interval row alone
        // would not do: the bypass row must also have come to lie below the guard with a gap for
        // the line.
        ASSERT_TRUE(testsupport::runUntil(
            [&] {
                return interval->isVisible() == on && bypass->isVisible() &&
                       bypass->y() > guard->y() + guard->height();
            },
            10s));
        // Counts the visible dividers whose top lies between the top of the guard row and the top
        // of the bypass row. All three are mapped to the page, since y() alone is relative to each
        // widget's own parent.
        int lines = 0;
        for (const ListDivider *divider : page->findChildren<ListDivider *>()) {
            const int y = divider->mapTo(page.get(), QPoint(0, 0)).y();
            const int top = guard->mapTo(page.get(), QPoint(0, 0)).y();
            if (divider->isVisible() && y > top && y < bypass->mapTo(page.get(), QPoint(0, 0)).y())
                ++lines;
        }
        // With the guard on there are three rows and two lines between them; with it off, two rows
        // and one line.
        EXPECT_EQ(lines, on ? 2 : 1);
    }
}

TEST_F(GeneralRowsTest, EachDialogWritesItsOneFieldAndADismissedOneWritesNothing)
{
    ListItem *keepAlive = rows.add(keepAliveIntervalItem(store));
    inputAnswers = {std::nullopt, QString("-5")};
    // The whole configuration is compared, not just the interval, so a write to any other field
    // would show up too.
    const ClashConfig before = patch();
    tap(keepAlive);
    EXPECT_EQ(patch(), before);
    ASSERT_EQ(inputs.size(), 1);
    EXPECT_EQ(inputs[0].resetValue, QString("30"));
    // The recorded request still holds its validator, so the check the dialog would use can be
    // called without a dialog.
    EXPECT_EQ(inputs[0].validator("x"), QString("Interval must be a number"));
    tap(keepAlive);
    // Built from the old configuration with the one field changed, which proves that the second
    // tap wrote nothing else.
    ClashConfig expected = before;
    expected.keepAliveInterval = -5;
    EXPECT_EQ(patch(), expected);
    EXPECT_EQ(keepAlive->options().subtitle, QString("-5 Seconds"));

    // A stored User-Agent survives a dismissed dialog; only the default choice clears it.
    store.notifier(patchClashConfigProvider).update([](ClashConfig c) {
        c.globalUa = QString("agent/1");
        return c;
    });
    ListItem *ua = rows.add(uaItem(store));
    EXPECT_EQ(ua->options().subtitle, QString("agent/1"));
    // Answers of an options dialog are indexes into its list. Index 0 is the default choice, which
    // is stored as no User-Agent at all, not as an empty text.
    optionAnswers = {std::nullopt, 0};
    tap(ua);
    EXPECT_EQ(patch().globalUa, QString("agent/1"));
    tap(ua);
    EXPECT_EQ(patch().globalUa, std::nullopt);
    EXPECT_EQ(ua->options().subtitle, QString("Default"));

    ListItem *testUrl = rows.add(testUrlItem(store));
    inputAnswers = {std::nullopt, QString("https://probe.example/204")};
    tap(testUrl);
    EXPECT_EQ(store.read(appSettingProvider).testUrl, QString(builtInTestUrl));
    tap(testUrl);
    EXPECT_EQ(store.read(appSettingProvider).testUrl, QString("https://probe.example/204"));
    // last() is the request of the second tap. The validator wants the scheme in small letters, as
    // in the table of cases above.
    EXPECT_EQ(inputs.last().validator("HTTP://x"), QString("Test url must be a url"));
}

TEST_F(GeneralRowsTest, GuardedHostsAreShownMaskedAndNeverWritten)
{
    store.notifier(patchClashConfigProvider).update([](ClashConfig c) {
        c.hosts.insert("campus.example.edu", "10.1.2.3");
        c.dns.useHosts = true;
        return c;
    });
    // The hosts are guarded here because both conditions hold: the DNS override is on and the DNS
    // section uses the hosts.
    store.notifier(overrideDnsProvider).setValue(true);
    ListItem *hosts = rows.add(hostsItem(store));
    tap(hosts);
    auto *page = qobject_cast<CollectionInputPage *>(navigator->findChild<CollectionInputPage *>());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isReadOnly());
    EXPECT_EQ(page->addButton(), nullptr);
    const QModelIndex first = page->listView()->model()->index(0, 0);
    EXPECT_EQ(first.data(Qt::DisplayRole).toString(), "****.****.****");
    EXPECT_EQ(first.data(ListItemRole::subtitle).toString(), "***.***.***.***");
    // Nothing the page does changes the hosts.
    page->reorder(0, 0);
    // reorder() and toggleSelection() are called directly, without the controls a user would need,
    // so the page itself has to ignore them.
    page->toggleSelection(0);
    EXPECT_TRUE(page->selection().isEmpty());
    const TextMap before = patch().hosts;
    page->requestBack();
    // Gives the page time to close before the store is read. The search further down must also
    // find the new page and not this read-only one.
    advance(500ms);
    EXPECT_EQ(patch().hosts, before);

    // With the DNS use of hosts off the same row edits them.
    store.notifier(patchClashConfigProvider).update([](ClashConfig c) {
        // The override stays on, so useHosts alone makes the difference this time.
        c.dns.useHosts = false;
        return c;
    });
    tap(hosts);
    auto *open = navigator->findChild<CollectionInputPage *>();
    ASSERT_NE(open, nullptr);
    EXPECT_FALSE(open->isReadOnly());
    EXPECT_EQ(open->listView()->model()->index(0, 0).data().toString(), "campus.example.edu");
}

class NetworkRowsTest : public ToolsTest
{
  protected:
    Rows rows;
};

TEST_F(NetworkRowsTest, OneRowInTwoPlacesStaysInStep)
{
    ListItem *inView = rows.add(tunItem(store));
    ListItem *inSheet = rows.add(tunItem(store));
    // ListItem::tap() and not the fixture's tap(): no events are processed before the checks, so
    // the other row has to follow the store at once.
    inSheet->tap();
    EXPECT_TRUE(patch().tun.enable);
    EXPECT_TRUE(inView->switchControl()->value());
    EXPECT_TRUE(inSheet->switchControl()->value());
    inView->tap();
    EXPECT_FALSE(inSheet->switchControl()->value());
}

TEST_F(NetworkRowsTest, GuardIntervalTakesNoRoomWhileTheGuardIsOff)
{
    ListItem *interval = rows.add(proxyGuardIntervalItem(store));
    ListItem *guard = rows.add(proxyGuardItem(store));
    // isHidden() tells the row's own state, whether or not the widgets around it are on the
    // screen.
    EXPECT_TRUE(interval->isHidden());
    tap(guard);
    EXPECT_FALSE(interval->isHidden());
    EXPECT_EQ(interval->options().subtitle, QString("30 Seconds"));
    inputAnswers = {std::nullopt, QString("45")};
    tap(interval);
    EXPECT_EQ(store.read(networkSettingProvider).proxyGuardDuration, 30);
    tap(interval);
    EXPECT_EQ(store.read(networkSettingProvider).proxyGuardDuration, 45);
    tap(guard);
    EXPECT_TRUE(interval->isHidden());
    // Turning the guard off only hides the row; the 45 seconds are kept for the next time it is
    // on.
    EXPECT_EQ(store.read(networkSettingProvider).proxyGuardDuration, 45);
}

TEST_F(NetworkRowsTest, StackOffersItsThreeModesByName)
{
    ListItem *stack = rows.add(tunStackItem(store));
    EXPECT_EQ(stack->options().subtitle, QString("mixed"));
    // First a dismissal, then index 0, which is gvisor in the list checked below.
    optionAnswers = {std::nullopt, 0};
    tap(stack);
    ASSERT_EQ(options.size(), 1);
    EXPECT_EQ(options[0].options, QStringList({"gvisor", "system", "mixed"}));
    // The preselected entry is passed as an index too: mixed is the third of the three names.
    EXPECT_EQ(options[0].value, 2);
    EXPECT_EQ(patch().tun.stack, TunStack::mixed);
    tap(stack);
    EXPECT_EQ(patch().tun.stack, TunStack::gvisor);
    EXPECT_EQ(stack->options().subtitle, QString("gvisor"));
}

TEST_F(NetworkRowsTest, BypassEditorReplacesTheListOnlyWhenItHandsOneBack)
{
    ListItem *bypass = rows.add(bypassDomainItem(store));
    const QList<QString> before = store.read(networkSettingProvider).bypassDomain;
    tap(bypass);
    auto *page = navigator->findChild<CollectionInputPage *>();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->entries().size(), before.size());
    // Needs at least three entries in the default list. The first entry ends up at index 2: a, b,
    // c becomes b, c, a.
    page->reorder(0, 2);
    page->requestBack();
    advance(500ms);
    // The expected list is made with QList::move(), which counts its target index in the same way
    // as the page's reorder().
    QList<QString> expected = before;
    expected.move(0, 2);
    EXPECT_EQ(store.read(networkSettingProvider).bypassDomain, expected);
}

class DnsRowsTest : public ToolsTest
{
  protected:
    Rows rows;
};

TEST_F(DnsRowsTest, ResetPutsTheDefaultSectionBackOnlyWhenConfirmed)
{
    store.notifier(overrideDnsProvider).setValue(true);
    store.notifier(patchClashConfigProvider).update([](ClashConfig c) {
        c.dns.listen = "0.0.0.0:53";
        c.dns.directNameserver = {"1.2.3.4"};
        c.dns.directNameserverFollowPolicy = true;
        c.dns.fallbackFilter.geoipCode = "US";
        // Lies outside the DNS section and is changed so that the end of the test can show that a
        // reset leaves it alone.
        c.allowLan = true;
        return c;
    });
    const ClashConfig edited = patch();
    confirm = false;
    // Runs the event loop until the coroutine has finished, so the store can be read right after
    // it.
    QCoro::waitFor(resetDns(store));
    EXPECT_EQ(patch(), edited);
    confirm = true;
    QCoro::waitFor(resetDns(store));
    ASSERT_EQ(questions.size(), 2);
    EXPECT_EQ(questions[1], "Make sure to reset");
    const Dns dns = patch().dns;
    // Equality with a fresh Dns alone would still hold if its defaults changed, so the lines after
    // it spell out the values.
    EXPECT_EQ(dns, Dns());
    EXPECT_EQ(dns.listen, "127.0.0.1:1053");
    EXPECT_EQ(dns.fakeIpRange, "198.18.0.1/16");
    EXPECT_EQ(dns.enhancedMode, DnsMode::fakeIp);
    EXPECT_TRUE(dns.directNameserver.isEmpty());
    EXPECT_FALSE(dns.directNameserverFollowPolicy);
    EXPECT_EQ(dns.fallbackFilter.geoipCode, "CN");
    EXPECT_TRUE(patch().allowLan);
    EXPECT_TRUE(store.read(overrideDnsProvider));
}

TEST_F(DnsRowsTest, RowsWriteTheirFieldAndKeepTheDirectNameservers)
{
    store.notifier(patchClashConfigProvider).update([](ClashConfig c) {
        // These two fields differ from their defaults, and the last two checks expect them
        // untouched: a row that wrote a fresh section instead of a changed copy would lose them.
        c.dns.directNameserver = {"9.9.9.9"};
        c.dns.directNameserverFollowPolicy = true;
        return c;
    });
    const QList<ListItem *> items = dnsOptionItems(store);
    for (ListItem *item : items)
        rows.owned.emplace_back(item);
    ASSERT_EQ(items.size(), 15);
    const QList<ListItem *> filter = fallbackFilterItems(store);
    for (ListItem *item : filter)
        rows.owned.emplace_back(item);
    ASSERT_EQ(filter.size(), 5);

    // Listen: blanks are stored as typed; a dismissed dialog writes nothing.
    inputAnswers = {std::nullopt, QString("  ")};
    // Row 1 is the listen address, row 7 the mode and row 12 the name servers; the tests rely on
    // the order in dnsOptionItems().
    tap(items[1]);
    EXPECT_EQ(patch().dns.listen, "127.0.0.1:1053");
    tap(items[1]);
    EXPECT_EQ(patch().dns.listen, "  ");
    EXPECT_EQ(inputs.last().maxLength, 255);
    EXPECT_EQ(inputs.last().validator(""), QString("Listen cannot be empty"));
    // The mode dialog offers the four modes in order.
    optionAnswers = {std::nullopt, 2};
    tap(items[7]);
    EXPECT_EQ(options.last().options, QStringList({"normal", "fakeIp", "redirHost", "hosts"}));
    EXPECT_EQ(patch().dns.enhancedMode, DnsMode::fakeIp);
    tap(items[7]);
    EXPECT_EQ(patch().dns.enhancedMode, DnsMode::redirHost);
    // Fallback filter switch and GeoIP code limits.
    tap(filter[0]);
    // The GeoIP switch is on by default, so a single tap turns it off.
    EXPECT_FALSE(patch().dns.fallbackFilter.geoip);
    inputAnswers = {QString("JP")};
    tap(filter[1]);
    EXPECT_EQ(inputs.last().maxLength, 16);
    EXPECT_EQ(patch().dns.fallbackFilter.geoipCode, "JP");

    // Leaving a list editor unchanged still writes an equal copy; deleting every entry writes an empty list.
    tap(items[12]);
    auto *page = navigator->findChild<CollectionInputPage *>();
    ASSERT_NE(page, nullptr);
    page->selectAll();
    page->deleteSelected();
    // With the last entry gone the page shows its empty state, and going back must still store the
    // empty list instead of keeping the old one.
    EXPECT_FALSE(page->emptyState()->isHidden());
    page->requestBack();
    advance(500ms);
    EXPECT_TRUE(patch().dns.nameserver.isEmpty());
    EXPECT_EQ(patch().dns.directNameserver, QList<QString>{"9.9.9.9"});
    EXPECT_TRUE(patch().dns.directNameserverFollowPolicy);
}
