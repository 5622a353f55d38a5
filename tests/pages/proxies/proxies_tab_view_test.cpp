#include "core/core_texts.h"
#include "l10n/app_locale.h"
#include "l10n/app_localizations.h"
#include "pages/proxies/proxies_tab_view.h"
#include "pages/proxies/proxy_tab_bar.h"
#include "providers/proxies_delay.h"
#include "proxies_view_fixture.h"
#include "support_ui/window_fit.h"
#include "widgets/card.h"
#include "widgets/empty_state.h"

#include <QAbstractButton>
#include <QAccessibleActionInterface>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStringList>

using namespace proxiestest;

namespace {

QList<Group> groupsNamed(const QStringList &names, int members = 3)
{
    QList<Group> groups;
    for (const QString &name : names) {
        QStringList nodes;
        for (int i = 0; i < members; ++i)
            nodes.append(name + QStringLiteral("-n") + QString::number(i));
        groups.append(groupOf(name, nodes));
    }
    return groups;
}

QStringList numbered(const QString &prefix, int count)
{
    QStringList names;
    for (int i = 1; i <= count; ++i)
        names.append(prefix + QString::number(i));
    return names;
}

class ProxiesTabViewTest : public ProxiesViewTest
{
  protected:
    std::unique_ptr<ProxiesTabView> showView(QSize size = {500, 700})
    {
        auto view = std::make_unique<ProxiesTabView>(store);
        view->resize(size);
        view->show();
        pump();
        return view;
    }
};

TEST(ProxyGridRulesTest, RowHeightsAndTheSelectedRowOffset)
{
    struct Height
    {
        ProxyCardType type;
        qreal bodyMedium;
        int height;
    };
    for (const Height c : {Height{ProxyCardType::expand, 20, 56}, Height{ProxyCardType::shrink, 20, 52},
                           Height{ProxyCardType::min, 20, 48}, Height{ProxyCardType::expand, 23, 59},
                           Height{ProxyCardType::min, 30, 54}, Height{ProxyCardType::expand, 16, 56}})
        EXPECT_EQ(getSheetItemHeight(c.type, c.bodyMedium), c.height);

    // Three columns, index 7: row 2, 2 × 56 + 8; the first row gives -8 (the caller adds 16).
    EXPECT_EQ(getScrollToSelectedOffset(7, 3, 56), 120);
    EXPECT_EQ(getScrollToSelectedOffset(0, 3, 56), -8);

    const Group group = groupOf("G", {"a", "b", "c"});
    EXPECT_EQ(selectedProxyIndex(group.all, QStringLiteral("c")), 2);
    EXPECT_EQ(selectedProxyIndex(group.all, QStringLiteral("zzz")), 0);
    EXPECT_EQ(selectedProxyIndex(group.all, std::nullopt), 0);
}

TEST(ProxyGridRulesTest, GlobalModeHidesDirectAndRejectOnlyInGlobal)
{
    const Group global = groupOf("GLOBAL", {"DIRECT", "HK", "REJECT", "REJECT-DROP"});
    const Group other = groupOf("Other", {"DIRECT", "HK", "REJECT"});
    Group shown;
    shown.all = shownProxiesOf(global, Mode::global);
    EXPECT_EQ(namesOf(shown), (QStringList{"HK", "REJECT-DROP"}));
    EXPECT_EQ(shownProxiesOf(global, Mode::rule), global.all);
    EXPECT_EQ(shownProxiesOf(other, Mode::global), other.all);
}

TEST_F(ProxiesTabViewTest, NoGroupsShowsTheEmptyState)
{
    useProfile({});
    auto view = showView();
    EXPECT_FALSE(view->hasTabs());
    ASSERT_TRUE(view->emptyState()->isVisible());
    EXPECT_EQ(view->emptyState()->label(), "No Proxies at the moment");

    setGroups(groupsNamed({"A", "B"}));
    pump();
    EXPECT_TRUE(view->hasTabs());
    EXPECT_FALSE(view->emptyState()->isVisible());

    // Direct mode reports no current groups.
    store.notifier(patchClashConfigProvider).update([](ClashConfig config) {
        config.mode = Mode::direct;
        return config;
    });
    pump();
    EXPECT_TRUE(view->emptyState()->isVisible());
}

// A refresh that failed because the core's report was too large says so where the groups would be, in
// the language shown, until a refresh without that failure.
TEST_F(ProxiesTabViewTest, AReportTooLargeIsShownInPlaceOfTheGroups)
{
    useProfile({});
    auto view = showView();
    store.notifier(groupsFailureProvider).setValue(GroupsFailure::answerTooLarge);
    pump();
    ASSERT_TRUE(view->emptyState()->isVisible());
    EXPECT_EQ(view->emptyState()->label(), QStringLiteral("The core's answer was too large"));
    const std::optional<AppLocale> chinese = appLocaleForString(QStringLiteral("zh_CN"));
    ASSERT_TRUE(chinese);
    AppLocalizations::load(*chinese);
    EXPECT_EQ(view->emptyState()->label(), QStringLiteral("核心的回复过大"));
    AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});

    store.notifier(groupsFailureProvider).setValue(GroupsFailure::none);
    pump();
    EXPECT_EQ(view->emptyState()->label(), "No Proxies at the moment");
}

TEST_F(ProxiesTabViewTest, ColumnsFollowTheContentWidthAndLayout)
{
    struct Case
    {
        double width;
        ProxiesLayout layout;
        int columns;
    };
    useProfile({}, QStringLiteral("A"));
    setGroups(groupsNamed({"A"}));
    auto view = showView();
    for (const Case c : {Case{500, ProxiesLayout::loose, 1}, Case{500, ProxiesLayout::standard, 2},
                         Case{500, ProxiesLayout::tight, 3}, Case{900, ProxiesLayout::tight, 2},
                         Case{900, ProxiesLayout::loose, 2}}) {
        SCOPED_TRACE(c.width);
        setWidth(c.width);
        setLayout(c.layout);
        pump();
        ASSERT_NE(view->pageAt(0), nullptr);
        EXPECT_EQ(view->pageAt(0)->columns(), c.columns);
    }
}

TEST_F(ProxiesTabViewTest, BuildsTheShownPageItsNeighboursAndVisitedPages)
{
    const QStringList names = numbered("g", 8);
    useProfile({}, QStringLiteral("g2"));
    setGroups(groupsNamed(names));
    auto view = showView();
    EXPECT_EQ(view->currentIndex(), 1);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(view->pageAt(i) != nullptr, i <= 2) << i;

    // Visiting tab 6 builds it and its neighbours; of the old ones only the visited tab 2 stays.
    view->selectTab(5);
    pump();
    EXPECT_EQ(view->currentIndex(), 5);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(view->pageAt(i) != nullptr, i == 1 || (i >= 4 && i <= 6)) << i;
    // After the frame the profile's current group follows the tab.
    EXPECT_EQ(current()->currentGroupName, "g6");
}

TEST_F(ProxiesTabViewTest, TabsMoveOnlyWhenTheGroupNamesChange)
{
    useProfile({}, QStringLiteral("B"));
    setGroups(groupsNamed({"A", "B", "C"}));
    auto view = showView();
    EXPECT_EQ(view->currentIndex(), 1);

    // A new current group name alone does not move the tabs.
    useProfile({}, QStringLiteral("C"));
    pump();
    EXPECT_EQ(view->currentIndex(), 1);

    // New names rebuild the tabs at the current group, or at the first when it is gone.
    setGroups(groupsNamed({"C", "D", "A"}));
    pump();
    EXPECT_EQ(view->currentIndex(), 0);
    EXPECT_EQ(view->tabBar()->tabs(), (QList<QString>{"C", "D", "A"}));
    useProfile({}, QStringLiteral("A"));
    setGroups(groupsNamed({"A", "X", "Y", "C"}));
    pump();
    EXPECT_EQ(view->currentIndex(), 0);
    useProfile({}, QStringLiteral("Y"));
    pump();
    setGroups(groupsNamed({"X", "Y"}));
    pump();
    EXPECT_EQ(view->currentIndex(), 1);
    setGroups(groupsNamed({"P", "Q"}));
    pump();
    EXPECT_EQ(view->currentIndex(), 0);
}

// The group tabs are one Tab stop and a tab list to the accessibility bus: the arrows, Home and End move
// to another group as a click on its tab does, and the bus reads which tab is selected and can press one.
TEST_F(ProxiesTabViewTest, TheGroupTabsAreATabListTheKeysMoveAlong)
{
    useProfile({}, QStringLiteral("B"));
    setGroups(groupsNamed({"A", "B", "C"}));
    auto view = showView();
    ProxyTabBar *bar = view->tabBar();
    QApplication::setActiveWindow(view.get());
    bar->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(bar->hasFocus());

    struct Step
    {
        Qt::Key key;
        const char *group;
    };
    for (const Step step : {Step{Qt::Key_Right, "C"}, Step{Qt::Key_Right, "C"}, Step{Qt::Key_Home, "A"},
                            Step{Qt::Key_Left, "A"}, Step{Qt::Key_End, "C"}, Step{Qt::Key_Left, "B"}}) {
        QKeyEvent press(QEvent::KeyPress, step.key, Qt::NoModifier);
        QApplication::sendEvent(bar, &press);
        pump();
        EXPECT_EQ(current()->currentGroupName, step.group) << QKeySequence(step.key).toString().toStdString();
        EXPECT_EQ(view->pageAt(view->currentIndex())->groupName(), step.group);
    }

    QAccessibleInterface *tabs = QAccessible::queryAccessibleInterface(bar);
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->role(), QAccessible::PageTabList);
    EXPECT_EQ(tabs->text(QAccessible::Name), "Proxy group");
    ASSERT_EQ(tabs->childCount(), 3);
    for (int i = 0; i < 3; ++i) {
        QAccessibleInterface *tab = tabs->child(i);
        SCOPED_TRACE(i);
        EXPECT_EQ(tab->role(), QAccessible::PageTab);
        EXPECT_EQ(tab->text(QAccessible::Name), QString(QChar(u'A' + i)));
        EXPECT_EQ(tab->state().selected, i == 1);
        EXPECT_EQ(tab->state().focused, i == 1);
    }
    tabs->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    pump();
    EXPECT_EQ(current()->currentGroupName, "A");
    EXPECT_TRUE(tabs->child(0)->state().selected);
}

TEST_F(ProxiesTabViewTest, TheMoreButtonShowsOnlyWhileTheTabsOverflow)
{
    useProfile({}, QStringLiteral("A"));
    setGroups(groupsNamed({"A", "B"}));
    auto view = showView({800, 600});
    EXPECT_FALSE(view->isOverflowing());
    EXPECT_FALSE(view->moreButton()->isVisible());

    setGroups(groupsNamed(numbered("A rather long proxy group name ", 8)));
    pump();
    EXPECT_TRUE(view->isOverflowing());
    EXPECT_TRUE(view->moreButton()->isVisible());
    EXPECT_GT(view->tabBar()->maxScrollExtent(), 0);
}

// A group's tab is never wider than the bar: a long name ends in "…", and the chosen tab is brought into
// view whole, its start in sight and its end clear of the more button.
TEST_F(ProxiesTabViewTest, AChosenTabIsBroughtIntoViewWhole)
{
    const std::string longName = [] {
        std::string name;
        for (int i = 0; i < 7; ++i)
            name += "Premium Unlimited ";
        return name + "Select";
    }();
    useProfile({}, QStringLiteral("A"));
    setGroups(groupsNamed({"A", longName.c_str(), "B", "Another group", "The last group"}));
    auto view = showView({380, 600});
    ProxyTabBar *bar = view->tabBar();
    ASSERT_TRUE(view->isOverflowing());
    const int clear = view->moreButton()->geometry().left();
    // (The last tab ends in the row's end padding, narrower than the button, and stays partly under it.)
    for (const int index : {1, 3, 0, 1}) {
        SCOPED_TRACE(index);
        bar->setCurrentIndex(index, false);
        const QRectF tab = bar->tabRect(index);
        EXPECT_GE(tab.left(), 0);
        EXPECT_LE(tab.right(), clear);
    }
    // The group menu gives the long name a card as wide as the menu, wrapped whole inside it.
    qobject_cast<QAbstractButton *>(view->moreButton())->click();
    QWidget *card = nullptr;
    ASSERT_TRUE(settle([&] {
        for (QWidget *top : QApplication::topLevelWidgets())
            for (SettingTextCard *shown : top->findChildren<SettingTextCard *>())
                if (shown->isVisible() && shown->label()->text().startsWith(QStringLiteral("Premium")))
                    card = shown;
        return card != nullptr && card->width() > 0;
    }));
    EXPECT_EQ(whatDoesNotFit(card->window()), QStringList());
    EXPECT_GE(card->height(), card->heightForWidth(card->width()));

    PaintLog drawn;
    drawn.record(bar);
    const auto label = std::find_if(drawn.texts.cbegin(), drawn.texts.cend(), [](const PaintLog::Text &text) {
        return text.text.startsWith(QStringLiteral("Premium"));
    });
    ASSERT_NE(label, drawn.texts.cend());
    EXPECT_TRUE(label->text.endsWith(QStringLiteral("…"))) << label->text.toStdString();
}

TEST_F(ProxiesTabViewTest, ScrollToSelectedLandsOnTheSelectedRow)
{
    QStringList nodes;
    for (int i = 0; i < 60; ++i)
        nodes.append(QStringLiteral("p") + QString::number(i));
    useProfile({{"G", "p7"}}, QStringLiteral("G"));
    setGroups({groupOf("G", nodes)});
    setLayout(ProxiesLayout::tight);
    auto view = showView({500, 300});
    ProxyGroupView *page = view->pageAt(0);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->columns(), 3);
    ASSERT_EQ(page->rowHeight(), 56);

    view->scrollToGroupSelected();
    EXPECT_EQ(page->verticalScrollBar()->value(), 8 + 2 * 64);

    // A selection that is not in the list scrolls to the first row.
    useProfile({{"G", "zzz"}}, QStringLiteral("G"));
    pump();
    view->scrollToGroupSelected();
    EXPECT_EQ(page->verticalScrollBar()->value(), 8);

    // Near the end the target is clamped to the scroll extent.
    useProfile({{"G", "p59"}}, QStringLiteral("G"));
    pump();
    view->scrollToGroupSelected();
    EXPECT_EQ(page->verticalScrollBar()->value(), page->verticalScrollBar()->maximum());
}

TEST_F(ProxiesTabViewTest, APageThatDoesNotScrollStaysPut)
{
    useProfile({{"G", "c"}}, QStringLiteral("G"));
    const Group group = groupOf("G", {"a", "b", "c"});
    setGroups({group});
    auto page = showPage(group, 1);
    ASSERT_EQ(page->verticalScrollBar()->maximum(), 0);
    page->scrollToSelected();
    pump();
    EXPECT_EQ(page->verticalScrollBar()->value(), 0);
}

TEST_F(ProxiesTabViewTest, ScrollPositionsAreKeptPerProfileAndGroup)
{
    QStringList nodes;
    for (int i = 0; i < 200; ++i)
        nodes.append(QStringLiteral("n") + QString::number(i));
    useProfile({});
    const Group a = groupOf("KeepA", nodes);
    const Group b = groupOf("KeepB", nodes);
    setGroups({a, b});
    {
        auto page = showPage(a, 2);
        page->verticalScrollBar()->setValue(500);
    }
    EXPECT_EQ(showPage(a, 2)->verticalScrollBar()->value(), 500);
    EXPECT_EQ(showPage(b, 2)->verticalScrollBar()->value(), 0);
    EXPECT_EQ(proxiesPageStorageKey(1, "KeepA"), "1_proxiesTabList_KeepA");
    EXPECT_EQ(proxiesPageStorageKey(std::nullopt, "KeepA"), "null_proxiesTabList_KeepA");
}

TEST_F(ProxiesTabViewTest, AGroupOfFiveThousandPaintsOnlyItsVisibleRows)
{
    QStringList nodes;
    for (int i = 0; i < 5000; ++i)
        nodes.append(QStringLiteral("🇭🇰 node ") + QString::number(i));
    useProfile({});
    const Group group = groupOf("Big", nodes);
    setGroups({group});
    auto page = showPage(group, 2, {400, 600});
    // 600 high at 64 a row: at most 11 rows of 2 are on screen.
    const int visible = 2 * (600 / 64 + 2);
    page->viewport()->grab();
    EXPECT_GT(page->paintedCardCount(), 0);
    EXPECT_LE(page->paintedCardCount(), visible);

    page->verticalScrollBar()->setValue(page->verticalScrollBar()->maximum() / 2);
    page->viewport()->grab();
    EXPECT_LE(page->paintedCardCount(), visible);
    const qsizetype middle = page->indexAt(QPoint(20, 300));
    EXPECT_GT(middle, 2000);
    EXPECT_LT(middle, 3000);
    EXPECT_LT(page->computedLookCount(), 10 * visible);
}

class DelayTestOperationTest : public ProxiesViewTest
{
  protected:
    // Runs delayTest to its end; false when it threw.
    bool runDelayTest(QList<Proxy> proxies, std::optional<QString> testUrl = std::nullopt)
    {
        bool failed = false;
        bool done = false;
        auto run = [&]() -> QCoro::Task<> {
            try {
                auto testing = delayTest(store, std::move(proxies), std::move(testUrl));
                co_await std::move(testing);
            } catch (...) {
                failed = true;
            }
            done = true;
        };
        auto running = run();
        EXPECT_TRUE(drive([&] { return done; }, 2s));
        return !failed;
    }
};

TEST_F(DelayTestOperationTest, AnEmptyListOnlyBumpsTheSortCounter)
{
    EXPECT_TRUE(runDelayTest({}));
    EXPECT_EQ(store.read(sortNumProvider), 1);
    EXPECT_EQ(core->count("asyncTestDelay"), 0);
}

// No test waits for another: with a core that answers none of them, every one is sent and shows as
// running; each ends with its own time-out.
TEST_F(DelayTestOperationTest, StartsEveryTestWithoutWaitingForAnyAndSkipsBuiltins)
{
    useProfile({});
    const QString url = QStringLiteral("https://group.test/204");
    QStringList nodes{"DIRECT", "REJECT"};
    QHash<QString, qint64> delays;
    for (int i = 0; i < 250; ++i) {
        nodes.append(QStringLiteral("n") + QString::number(i));
        delays.insert(nodes.last(), 10 + i);
    }
    const Group group = groupOf("G", nodes);
    setGroups({group});

    bool done = false;
    auto run = [&]() -> QCoro::Task<> {
        auto testing = delayTest(store, group.all, url);
        co_await std::move(testing);
        done = true;
    };
    auto running = run();
    const auto allMarked = [&] {
        const DelayTestingMarks &marks = store.read(delayTestingProvider);
        for (int i = 0; i < 250; ++i) {
            if (!marks.contains(url, QStringLiteral("n") + QString::number(i)))
                return false;
        }
        return true;
    };
    ASSERT_TRUE(drive([&] { return core->count("asyncTestDelay") == 250 && allMarked(); }, 1s));
    EXPECT_FALSE(done);
    clock.advance(CoreHandlerInterface::delayTestTimeout);
    ASSERT_TRUE(drive([&] { return done && store.read(delayTestingProvider).isEmpty(); }, 1s));
    EXPECT_EQ(store.read(delayDataSourceProvider).value(url).value("n249"), -1);
    EXPECT_EQ(store.read(sortNumProvider), 1);

    answerDelays(delays);
    EXPECT_TRUE(runDelayTest(group.all, url));
    EXPECT_EQ(core->count("asyncTestDelay"), 500);
    EXPECT_EQ(store.read(sortNumProvider), 2);
    EXPECT_TRUE(settle([&] { return store.read(delayTestingProvider).isEmpty(); }));
    EXPECT_EQ(store.read(delayDataSourceProvider).value(url).value("n249"), 259);
}

// A run without a core tests nothing it could not hand over: a proxy that was not measured keeps what it
// last read (or stays unread) instead of reading as a time-out, none stays marked, and the run fails with
// NoCoreError, so whoever started it can say that the test could not run. What was measured before the
// core went is kept.
TEST_F(DelayTestOperationTest, WithoutACoreNoProxyIsTakenForTimedOut)
{
    struct Case
    {
        const char *name;
        // The core goes before the run, or once the run has handed every test over.
        bool goneBefore;
        std::map<std::string, int> read;
    };
    const Case cases[] = {
        {"no core when the run starts", true, {{"a", 30}, {"b", 40}}},
        {"the core lost during the run", false, {{"a", 5}, {"b", 40}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        useProfile({});
        const QString url = QStringLiteral("https://group.test/204");
        const Group group = groupOf("G", {"a", "b", "c"});
        setGroups({group});
        // Earlier readings of a and b; c was never read.
        store.notifier(delayDataSourceProvider)
            .setValue(DelayMap{{url, {{QStringLiteral("a"), 30}, {QStringLiteral("b"), 40}}}});
        core->connectCore();
        core->sent.clear();
        // a answers; b and c are never answered.
        core->answers["asyncTestDelay"] = [](const Json &request) {
            const Json params = Json::parse(request["data"].get<std::string>());
            if (params["proxy-name"] != "a")
                return Json(Json::value_t::discarded);
            return Json(Json{{"name", "a"}, {"url", params["test-url"]}, {"value", 5}}.dump());
        };
        if (c.goneBefore)
            core->disconnectCore();

        bool done = false;
        bool noCore = false;
        auto run = [&]() -> QCoro::Task<> {
            try {
                auto testing = delayTest(store, group.all, url);
                co_await std::move(testing);
            } catch (const NoCoreError &) {
                noCore = true;
            }
            done = true;
        };
        auto running = run();
        if (!c.goneBefore) {
            ASSERT_TRUE(drive(
                [&] {
                    return core->count("asyncTestDelay") == 3 &&
                           store.read(delayDataSourceProvider).value(url).value("a") == 5;
                },
                1s));
            core->disconnectCore();
        }
        // Long enough for a command to give up waiting for a core, and for a test to time out.
        clock.advance(CoreService::connectTimeout);
        ASSERT_TRUE(drive([&] { return done; }, CoreHandlerInterface::delayTestTimeout));
        EXPECT_TRUE(noCore);
        EXPECT_EQ(core->count("asyncTestDelay"), c.goneBefore ? 0 : 3);
        // The marks end with the turn that ended the tests.
        EXPECT_TRUE(settle([&] { return store.read(delayTestingProvider).isEmpty(); }));
        const auto results = store.read(delayDataSourceProvider).value(url);
        for (const char *name : {"a", "b", "c"}) {
            const auto read = c.read.find(name);
            const std::optional<int> expected =
                read == c.read.end() ? std::nullopt : std::optional<int>(read->second);
            EXPECT_EQ(results.value(QString::fromLatin1(name)), expected) << name;
        }
    }
}

TEST_F(DelayTestOperationTest, ACycleOfSelectionsIsNotTested)
{
    useProfile({{"A", "B"}, {"B", "A"}});
    Group a = groupOf("A", {"n1"});
    a.all.append(Proxy{.name = "B", .type = "Selector", .now = std::nullopt});
    Group b = groupOf("B", {"n2"});
    b.all.append(Proxy{.name = "A", .type = "Selector", .now = std::nullopt});
    setGroups({a, b});
    answerDelays({});
    EXPECT_TRUE(runDelayTest({a.all.last(), b.all.last(), a.all.first()}));
    // Only the plain node reaches the core.
    ASSERT_EQ(core->count("asyncTestDelay"), 1);
    EXPECT_EQ(core->dataOf("asyncTestDelay").at(0)["proxy-name"], "n1");
    EXPECT_EQ(store.read(sortNumProvider), 1);
}

TEST_F(DelayTestOperationTest, AFailingTestPropagatesAndLeavesTheSortAlone)
{
    useProfile({});
    const Group group = groupOf("G", {"ok", "broken"});
    setGroups({group});
    core->answers["asyncTestDelay"] = [](const Json &request) {
        const Json params = Json::parse(request["data"].get<std::string>());
        if (params["proxy-name"] == "broken")
            return Json("[]");
        return Json(Json{{"name", "ok"}, {"url", params["test-url"]}, {"value", 5}}.dump());
    };
    EXPECT_FALSE(runDelayTest(group.all));
    EXPECT_EQ(store.read(sortNumProvider), 0);
    // The finished test is stored; the broken one no longer shows as running.
    EXPECT_TRUE(store.read(delayTestingProvider).isEmpty());
}

TEST_F(ProxiesTabViewTest, DelayTestOfTheCurrentGroupTestsItsShownEntries)
{
    useProfile({}, QStringLiteral("B"));
    setGroups(groupsNamed({"A", "B"}, 4));
    answerDelays({});
    auto view = showView();
    bool done = false;
    auto run = [&]() -> QCoro::Task<> {
        auto testing = view->delayTestCurrentGroup();
        co_await std::move(testing);
        done = true;
    };
    auto running = run();
    ASSERT_TRUE(drive([&] { return done; }, 2s));
    std::vector<std::string> names;
    for (const Json &data : core->dataOf("asyncTestDelay"))
        names.push_back(data["proxy-name"].get<std::string>());
    EXPECT_EQ(names, (std::vector<std::string>{"B-n0", "B-n1", "B-n2", "B-n3"}));
    EXPECT_EQ(view->pageAt(1)->lookAt(0).chip.kind, DelayChipKind::timeout);
}

} // namespace
