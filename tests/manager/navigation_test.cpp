/*
 * Checks page navigation from the plain rules up to live widgets: which pages are offered for
 * given settings, remote configuration and width, how a chosen page reaches the side bar and the
 * page host, and who holds the keyboard while pages are stacked. In the store tests an action or a
 * side bar activation changes currentPageLabelProvider, and the NavigationBinder or
 * NavigationPageHost on the same store follows it. The navigator tests use no store; they push
 * pages over a root and wait for the task that a pop completes. Locale, page builders and the
 * remote configuration are shared between tests, so a test that changes them sets them back before
 * it ends. No event loop runs by itself here, so queued work and animations advance only where a
 * test processes events.
 */
#include "l10n/app_localizations.h"
#include "manager/navigation.h"
#include "manager/navigation_binder.h"
#include "manager/navigation_page_host.h"
#include "providers/config.h"
#include "providers/shell_state.h"
#include "shell_fixture.h"
#include "support_ui/focus_walk.h"
#include "widgets/base_navigator.h"
#include "widgets/open_container.h"
#include "widgets/scaffold.h"

#include <QAccessible>
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVariantAnimation>
#include <algorithm>
#include <map>
#include <memory>

namespace {

using ItemMode = NavigationItemMode;

// Keeps the order of the items, so one comparison checks both which pages are there and how they
// are sorted.
QList<PageLabel> labelsOf(const QList<NavigationItem> &items)
{
    QList<PageLabel> labels;
    for (const NavigationItem &item : items)
        labels.append(item.label);
    return labels;
}

// The three switches never add or remove an item: a page that is not offered stays in the list
// with empty modes. The other tests rely on this when they read logs, plans and more at the fixed
// positions 2, 3 and 4.
TEST(NavigationItemsTest, AlwaysSixPagesWithTheirModes)
{
    struct Case
    {
        bool openLogs, hasMore, hasStore;
        QList<ItemMode> logs, plans, more;
    };
    // The two cases set each switch to opposite values, so logs, plans and more are each seen both
    // offered and with empty modes.
    for (const Case &c :
         {Case{false, false, true, {}, {ItemMode::desktop, ItemMode::mobile}, {}},
          Case{true, true, false, {ItemMode::desktop, ItemMode::more}, {}, {ItemMode::desktop, ItemMode::mobile}}}) {
        const QList<NavigationItem> items = Navigation::getItems(c.openLogs, c.hasMore, c.hasStore);
        ASSERT_EQ(labelsOf(items),
                  (QList<PageLabel>{PageLabel::dashboard, PageLabel::resources, PageLabel::logs,
                                    PageLabel::plans, PageLabel::more, PageLabel::profile}));
        EXPECT_EQ(items.at(0).modes, (QList<ItemMode>{ItemMode::mobile, ItemMode::desktop}));
        // With the mode more alone, resources appears in neither of the lists the width test
        // expects, narrow or wide.
        EXPECT_EQ(items.at(1).modes, QList<ItemMode>{ItemMode::more});
        EXPECT_EQ(items.at(2).modes, c.logs);
        EXPECT_EQ(items.at(3).modes, c.plans);
        EXPECT_EQ(items.at(4).modes, c.more);
        EXPECT_EQ(items.at(5).description, QStringLiteral("profileDesc"));
        for (const NavigationItem &item : items) {
            EXPECT_TRUE(item.keep);
            EXPECT_FALSE(item.path.has_value());
        }
    }
    EXPECT_TRUE(textForm(Navigation::getItems().first()).startsWith(QStringLiteral("NavigationItem(icon: ")));
}

// The first flag is for the more page, the second for the shop. With no configuration the result
// is more off and shop on, and a configuration moves away from that only through a link source, a
// banner with an image, or a store value of 0.
TEST(NavigationItemsTest, RemoteConfigurationDecidesMoreAndShop)
{
    using NavigationExt::remoteFlags;
    EXPECT_EQ(remoteFlags(false, QString(), {}, std::nullopt), (NavigationExt::RemoteFlags{false, true}));
    // A list of banners is not enough: both images are empty here, so more stays off. In the next
    // call one image out of two turns it on.
    EXPECT_EQ(remoteFlags(true, QString(), {QString(), QString()}, 1),
              (NavigationExt::RemoteFlags{false, true}));
    EXPECT_EQ(remoteFlags(true, QString(), {QString(), QStringLiteral("https://img")}, 1),
              (NavigationExt::RemoteFlags{true, true}));
    EXPECT_EQ(remoteFlags(true, QStringLiteral("links"), {}, 0), (NavigationExt::RemoteFlags{true, false}));
}

TEST(NavigationItemsTest, WidthDecidesWhichItemsAreOfferedAndTheIndexFallsBack)
{
    // With all three switches on, the width alone decides what is left out.
    const QList<NavigationItem> all = Navigation::getItems(true, true, true);
    // 600 still counts as narrow: logs has only the modes desktop and more, so it is missing here,
    // and at 600.5 it comes in between dashboard and plans.
    EXPECT_EQ(
        labelsOf(NavigationExt::currentItems(all, 600)),
        (QList<PageLabel>{PageLabel::dashboard, PageLabel::plans, PageLabel::more, PageLabel::profile}));
    EXPECT_EQ(labelsOf(NavigationExt::currentItems(all, 600.5)),
              (QList<PageLabel>{PageLabel::dashboard, PageLabel::logs, PageLabel::plans, PageLabel::more,
                                PageLabel::profile}));

    // With every switch off only dashboard and profile remain at this width, which is why profile
    // is expected at index 1 below.
    const QList<NavigationItem> noStore =
        NavigationExt::currentItems(Navigation::getItems(false, false, false), 900);
    const NavigationState state =
        NavigationExt::navigationStateOf(PageLabel::plans, noStore, ViewMode::desktop, {});
    // The page asked for is not among the offered ones, so the index falls back to 0 while
    // pageLabel still says plans. Index and label may therefore disagree, and the index alone does
    // not tell which page is current.
    EXPECT_EQ(state.currentIndex, 0);
    EXPECT_EQ(state.pageLabel, PageLabel::plans);
    EXPECT_EQ(NavigationExt::currentIndex(noStore, PageLabel::profile), 1);
}

class NavigationStoreTest : public ShellFixture
{
  protected:
    // A member of the fixture outlives the locals of a test body, so the subscriptions, links,
    // hosts and binders made in a test are destroyed before the store they use.
    store::Store store;
};

TEST_F(NavigationStoreTest, ActionsChangeThePageAndTheBackBlock)
{
    EXPECT_EQ(store.read(currentPageLabelProvider), PageLabel::dashboard);
    store.notifier(navigationActionProvider).toPage(PageLabel::profile);
    EXPECT_EQ(store.read(currentPageLabelProvider), PageLabel::profile);
    store.notifier(navigationActionProvider).backBlock();
    EXPECT_TRUE(store.read(backBlockProvider));
    store.notifier(navigationActionProvider).unBackBlock();
    EXPECT_FALSE(store.read(backBlockProvider));
}

TEST_F(NavigationStoreTest, LogsAreOfferedWhenTheSettingTurnsOn)
{
    std::vector<QList<ItemMode>> logModes;
    // Declared after the list its handler writes to, so it is destroyed before that list. The
    // handler runs once on watching, with the present value, which is why the first entry shows
    // the state before any change.
    store::Subscription watching =
        store.watch(navigationItemsStateProvider,
                    [&](const NavigationItemsState &state) { logModes.push_back(state.value.at(2).modes); });
    store.notifier(appSettingProvider).update([](AppSettingProps props) {
        props.openLogs = true;
        return props;
    });
    // Changes a setting the items do not depend on. The watcher must stay quiet, so the count is
    // still 2: the entry from watching and the one from openLogs.
    store.notifier(appSettingProvider).update([](AppSettingProps props) {
        props.autoRun = !props.autoRun;
        return props;
    });
    ASSERT_EQ(logModes.size(), 2u);
    EXPECT_TRUE(logModes.front().isEmpty());
    EXPECT_EQ(logModes.back(), (QList<ItemMode>{ItemMode::desktop, ItemMode::more}));
}

TEST_F(NavigationStoreTest, ShopFollowsTheRemoteStoreSwitch)
{
    // Must exist before the source is changed: the test only touches remoteConfigSource(), and the
    // link is what brings its configuration into this store.
    RemoteConfigStoreLink link(store);
    std::vector<QList<ItemMode>> planModes;
    store::Subscription watching =
        store.watch(navigationItemsStateProvider,
                    [&](const NavigationItemsState &state) { planModes.push_back(state.value.at(3).modes); });
    const QList<ItemMode> offered{ItemMode::desktop, ItemMode::mobile};
    // Without a configuration the shop is on; "Store" 0 takes it away, any other value brings it back.
    remoteConfigSource().setCurrent(RemoteConfig{.store = 0});
    remoteConfigSource().setCurrent(RemoteConfig{.store = 2});
    // Having no configuration offers the shop just as the value 2 did, so this adds no fourth
    // entry. It also leaves the source empty for the tests that follow.
    remoteConfigSource().setCurrent(std::nullopt);
    ASSERT_EQ(planModes.size(), 3u);
    EXPECT_EQ(planModes.at(0), offered);
    EXPECT_TRUE(planModes.at(1).isEmpty());
    EXPECT_EQ(planModes.at(2), offered);
}

TEST_F(NavigationStoreTest, MoreIsOfferedForALinkSourceOrABannerWithAnImage)
{
    RemoteConfigStoreLink link(store);
    std::vector<QList<ItemMode>> moreModes;
    store::Subscription watching =
        store.watch(navigationItemsStateProvider,
                    [&](const NavigationItemsState &state) { moreModes.push_back(state.value.at(4).modes); });
    // The two banners below are opposites: one has an address and no image, the other an image and
    // no address. Only the image counts.
    const QList<ItemMode> offered{ItemMode::desktop, ItemMode::mobile};
    const Carousel imageless{.carouselimages = QString(), .carouseladdress = QStringLiteral("https://a.example")};
    const Carousel pictured{.carouselimages = QStringLiteral("https://a.example/b.png"), .carouseladdress = QString()};
    remoteConfigSource().setCurrent(RemoteConfig{.more = QStringLiteral("links.example")});
    // Replaces the whole configuration, so the link source is gone and more is withdrawn. The
    // order of these steps matters: an entry is recorded only on a change, and this banner coming
    // first would leave the empty modes as they were and record nothing.
    remoteConfigSource().setCurrent(RemoteConfig{.carousel = {imageless}});
    remoteConfigSource().setCurrent(RemoteConfig{.carousel = {imageless, pictured}});
    remoteConfigSource().setCurrent(std::nullopt);
    // The first entry is the list before any configuration.
    ASSERT_EQ(moreModes.size(), 5u);
    EXPECT_TRUE(moreModes.at(0).isEmpty());
    EXPECT_EQ(moreModes.at(1), offered);
    EXPECT_TRUE(moreModes.at(2).isEmpty()) << "a banner without an image does not make a page";
    EXPECT_EQ(moreModes.at(3), offered);
    EXPECT_TRUE(moreModes.at(4).isEmpty());
}

TEST_F(NavigationStoreTest, PageHostBuildsPagesOnFirstVisitAndKeepsThem)
{
    NavigationPageHost host;
    host.bindTo(store);
    QWidget *dashboard = host.page(PageLabel::dashboard);
    ASSERT_NE(dashboard, nullptr);
    EXPECT_EQ(host.currentWidget(), dashboard);
    // page() only looks up and does not build: a page not yet visited gives null.
    EXPECT_EQ(host.page(PageLabel::profile), nullptr);

    store.notifier(navigationActionProvider).toPage(PageLabel::profile);
    QWidget *profile = host.page(PageLabel::profile);
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(host.currentWidget(), profile);
    store.notifier(navigationActionProvider).toPage(PageLabel::dashboard);
    EXPECT_EQ(host.currentWidget(), dashboard);
    // The same pointer as before: leaving a page hides it but does not destroy it, so what the
    // page holds survives a visit elsewhere.
    EXPECT_EQ(host.page(PageLabel::profile), profile);
}

TEST_F(NavigationStoreTest, RegisteredBuilderReplacesThePlaceholder)
{
    // Registered before the host is made, because a host keeps the page it has once built and
    // would not ask a later builder.
    Navigation::setPageBuilder(PageLabel::more, [](QWidget *parent) -> QWidget * {
        auto *label = new QLabel(parent);
        label->setObjectName(QStringLiteral("realMore"));
        return label;
    });
    NavigationPageHost host;
    // This host is bound to no store, so items and current page are given by hand. The second
    // switch is on so that more is among the offered pages.
    host.setItems(Navigation::getItems(false, true, true));
    host.setCurrentPage(PageLabel::more);
    ASSERT_NE(host.page(PageLabel::more), nullptr);
    EXPECT_EQ(host.page(PageLabel::more)->objectName(), QStringLiteral("realMore"));
    // An empty builder takes the registration back; it is held by Navigation rather than by the
    // host, and would otherwise reach later tests.
    Navigation::setPageBuilder(PageLabel::more, {});
}

TEST_F(NavigationStoreTest, SideBarFollowsTheStateAndChoosesPages)
{
    AppLocalizations::load(AppLocale{"en", {}, "US"});
    SideBarContainer container;
    NavigationBinder binder(store, &container);
    binder.setViewWidth(900);
    const QList<SideBarItem> items = container.sideBar()->items();
    // With default settings logs and more are not offered, which leaves dashboard, plans and
    // profile. The positions used below count these offered items, not the values of PageLabel.
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items.at(0).label, QStringLiteral("Home"));
    EXPECT_TRUE(items.at(0).selected);
    EXPECT_EQ(items.at(2).label, QStringLiteral("My Profile"));

    // Stands for a click on the third entry. The binder turns the position into a page and writes
    // it to the store, and the change comes back from there to its own state and to the bar's
    // selection.
    Q_EMIT container.sideBar()->itemActivated(2);
    EXPECT_EQ(store.read(currentPageLabelProvider), PageLabel::profile);
    EXPECT_EQ(binder.state().currentIndex, 2);
    EXPECT_TRUE(container.sideBar()->items().at(2).selected);

    binder.setViewWidth(500);
    EXPECT_EQ(binder.state().viewMode, ViewMode::mobile);
}

// The side bar is as wide as its widest label asks: a language switched to while the window runs gives
// the bar a start in that language gives, whichever languages came before.
TEST_F(NavigationStoreTest, TheSideBarsWidthDependsOnTheLanguageShownNotOnTheOnesBefore)
{
    const AppLocale en{"en", {}, "US"}, zh{"zh", {}, "CN"}, ru{"ru", {}, "RU"};
    // Builds the bar in the first language of the history, then switches through the rest while it
    // is shown. A history of one language therefore gives the width of a plain start, against
    // which the longer ones are measured.
    const auto barWidthAfter = [this](const QList<AppLocale> &history) {
        AppLocalizations::load(history.first());
        SideBarContainer container;
        NavigationBinder binder(store, &container);
        binder.setViewWidth(900);
        container.resize(900, 600);
        container.show();
        for (const AppLocale &locale : history.mid(1)) {
            AppLocalizations::load(locale);
            // The bar needs turns of the event loop to take up the new labels and lay itself out;
            // the width read without them could still belong to the language before.
            nextTurn();
        }
        return container.sideBar()->width();
    };
    const std::map<QString, int> fromTheStart{
        {en.name(), barWidthAfter({en})}, {zh.name(), barWidthAfter({zh})}, {ru.name(), barWidthAfter({ru})}};
    // If English and Russian gave equal widths, a bar that kept its old width would pass
    // unnoticed, so the comparison below would prove nothing.
    ASSERT_NE(fromTheStart.at(en.name()), fromTheStart.at(ru.name())) << "labels of no different width";
    for (const QList<AppLocale> &history :
         {QList<AppLocale>{zh, en}, QList<AppLocale>{ru, en}, QList<AppLocale>{en, ru},
          QList<AppLocale>{ru, zh}, QList<AppLocale>{en, ru, zh, en}}) {
        QStringList names;
        for (const AppLocale &locale : history)
            names.append(locale.name());
        SCOPED_TRACE(names.join(QStringLiteral(" then ")).toStdString());
        EXPECT_EQ(barWidthAfter(history), fromTheStart.at(history.last().name()));
    }
    AppLocalizations::load(en);
}

class NavigatorTest : public ShellFixture
{
  protected:
    // A QCoro task starts at once, so the page is already pushed when this returns to the test.
    // The rest runs when the page is popped, and the tests see finished set right after pop()
    // without processing events.
    QCoro::Task<> pushAndRecord(QWidget *page)
    {
        auto pushed = navigator.push(page);
        result = co_await pushed;
        finished = true;
    }

    BaseNavigator navigator;
    QVariant result;
    bool finished = false;
};

TEST_F(NavigatorTest, PushedPageCompletesWithThePopResult)
{
    navigator.resize(600, 400);
    navigator.setRoot(new QWidget);
    auto *page = new QWidget;
    pushAndRecord(page);
    // Depth counts the pushed pages and not the root: one push gives 1. That is also why the
    // second pop() below returns false, as only the root is left.
    EXPECT_EQ(navigator.depth(), 1);
    EXPECT_EQ(navigator.topPage(), page);
    EXPECT_EQ(navigator.topRouteKind(), BaseNavigator::RouteKind::desktop);
    EXPECT_FALSE(finished);

    EXPECT_TRUE(navigator.pop(42));
    EXPECT_TRUE(finished);
    EXPECT_EQ(result, QVariant(42));
    EXPECT_FALSE(navigator.pop());
}

TEST_F(NavigatorTest, NarrowLayoutSlidesAndBlockedBackKeepsThePage)
{
    navigator.resize(500, 400);
    navigator.setMobileLayout(true);
    bool blocked = true;
    // The navigator asks this on each back(), so changing the local variable is enough to lift the
    // block.
    navigator.setBackBlocked([&] { return blocked; });
    auto *page = new QWidget;
    pushAndRecord(page);
    EXPECT_EQ(navigator.topRouteKind(), BaseNavigator::RouteKind::common);
    EXPECT_FALSE(navigator.back());
    EXPECT_EQ(navigator.depth(), 1);
    blocked = false;
    EXPECT_TRUE(navigator.back());
    EXPECT_TRUE(finished);
    // Going back completes the push as a pop does, but with an invalid QVariant, by which the
    // waiting code can tell that no result was chosen.
    EXPECT_FALSE(result.isValid());
}

TEST_F(NavigatorTest, PushFindsTheNearestNavigator)
{
    auto *root = new QWidget;
    navigator.setRoot(root);
    auto *child = new QWidget(root);
    EXPECT_EQ(BaseNavigator::of(child), &navigator);
    EXPECT_EQ(BaseNavigator::of(nullptr), nullptr);
}

// A pushed page takes the keyboard on its first control and is a panel named by its title, so a screen
// reader names the page as the keyboard comes to it; also when the bus had asked for the page before it was
// pushed, and after its title changed.
TEST_F(NavigatorTest, APushedPageIsNamedByItsTitleAndTakesTheKeyboard)
{
    QWidget window;
    window.resize(600, 400);
    auto *stack = new BaseNavigator(&window);
    stack->resize(window.size());
    auto *root = new QWidget;
    auto *opener = new QPushButton(QStringLiteral("Buy"), root);
    stack->setRoot(root);
    window.show();
    QApplication::setActiveWindow(&window);
    // The focus starts on the root's button, so finding it inside the page later shows that the
    // push moved it.
    opener->setFocus(Qt::TabFocusReason);

    auto *body = new QWidget;
    new QPushButton(QStringLiteral("Buy now"), body);
    ScaffoldOptions frame;
    frame.title = QStringLiteral("Plan detail");
    frame.body = body;
    auto *page = new CommonScaffold(frame);
    // Qt keeps the accessible interface it makes for an object and hands out the same one later.
    // Asking before the push therefore checks that role and name are worked out when read, not
    // fixed when the interface was made.
    ASSERT_NE(QAccessible::queryAccessibleInterface(page), nullptr);
    auto pushing = stack->push(page);
    Q_UNUSED(pushing);

    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(page);
    EXPECT_EQ(face->role(), QAccessible::Pane);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Plan detail"));
    QWidget *focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(page->isAncestorOf(focused));
    EXPECT_TRUE(focused->focusPolicy() & Qt::TabFocus);
    page->setTitle(QStringLiteral("套餐详情"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(page)->text(QAccessible::Name), QStringLiteral("套餐详情"));
}

// Once a page has come in, it alone takes the keyboard: Tab never stops at a control of a page it covers
// (which would take Space out of sight), in every kind of push; popping it gives the focus back to the
// control that held it below.
TEST_F(NavigatorTest, OnlyThePageInFrontTakesTheKeyboard)
{
    struct Case
    {
        const char *name;
        bool narrow;
        // The first page grows from the root's button.
        bool grown;
        int depth;
    };
    const Case cases[] = {
        {"a page fading in", false, false, 1},
        {"a page sliding in", true, false, 1},
        {"a page grown from a row", false, true, 1},
        {"a page over another page", false, false, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(600, 400);
        auto *stack = new BaseNavigator(&window);
        stack->resize(window.size());
        stack->setMobileLayout(c.narrow);
        // Each level a page of two buttons.
        QList<QPointer<QWidget>> pages;
        QList<QPointer<QPushButton>> buttons;
        // Puts two buttons on each page and appends them to one list, so level n owns buttons 2n
        // and 2n+1, with the root as level 0. The index sums below rest on this.
        const auto level = [&] {
            auto *page = new QWidget;
            for (int i = 0; i < 2; ++i) {
                auto *button = new QPushButton(QStringLiteral("level %1").arg(pages.size()), page);
                button->setGeometry(20, 20 + 50 * i, 200, 40);
                buttons.append(button);
            }
            pages.append(page);
            return page;
        };
        stack->setRoot(level());
        window.show();
        QApplication::setActiveWindow(&window);
        buttons.at(1)->setFocus(Qt::TabFocusReason);
        for (int i = 1; i <= c.depth; ++i) {
            // The second button of the level below: index 1 for the first push, 3 for the second.
            // Using the second one tells a focus that is given back from one that merely lands on
            // a page's first control.
            QWidget *below = buttons.at(2 * i - 1);
            below->setFocus(Qt::TabFocusReason);
            QWidget *page = level();
            if (c.grown && i == 1) {
                auto opening = openContainer(below, page);
                Q_UNUSED(opening);
            } else {
                auto pushing = stack->push(page);
                Q_UNUSED(pushing);
            }
            // Until its transition is over.
            QElapsedTimer waited;
            waited.start();
            // True once the page on top has come to rest. A grown page must also have reached the
            // value 1, since an animation that has not started yet is not animating either; for
            // other pages no animation beneath them may be running.
            const auto still = [stack] {
                QWidget *top = stack->topPage();
                if (auto *grown = qobject_cast<ContainerTransformPage *>(top))
                    return !grown->animation().isAnimating() && grown->animation().value() == 1;
                const QList<QVariantAnimation *> moving = top->findChildren<QVariantAnimation *>();
                return std::none_of(moving.begin(), moving.end(), [](const QVariantAnimation *animation) {
                    return animation->state() == QAbstractAnimation::Running;
                });
            };
            while (!still() && waited.elapsed() < 10000)
                QApplication::processEvents(QEventLoop::AllEvents, 20);
            ASSERT_TRUE(still());
        }

        // Taken from the navigator because the top of a grown push can be a ContainerTransformPage
        // and not the page made above.
        QWidget *front = stack->topPage();
        const std::vector<focuswalk::Stop> stops = focuswalk::walk(&window, buttons.last());
        for (const focuswalk::Stop &stop : stops) {
            EXPECT_TRUE(stop.widget && front->isAncestorOf(stop.widget)) << stop.name.toStdString();
        }

        ASSERT_TRUE(stack->pop());
        // The button that had the focus before the last push: 1 for a depth of 1, 3 for a depth of
        // 2.
        QWidget *before = buttons.at(2 * c.depth - 1);
        QElapsedTimer waited;
        waited.start();
        // The focus may return only when the closing transition is over, so the wait turns the
        // event loop, for ten seconds at most.
        while (!before->hasFocus() && waited.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_TRUE(before->hasFocus() && before->isVisible());
    }
}

TEST(SafeSetStateTest, UpdatesOnlyWhileTheViewExists)
{
    int applied = 0;
    auto view = std::make_unique<QObject>();
    // With true as the last argument the change is applied before the call returns.
    safeSetState(
        view.get(), [&] { ++applied; }, true);
    EXPECT_EQ(applied, 1);
    // With false it waits for the event loop: the count stays 1 until events are processed, then
    // becomes 2.
    safeSetState(
        view.get(), [&] { ++applied; }, false);
    EXPECT_EQ(applied, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(applied, 2);

    safeSetState(
        view.get(), [&] { ++applied; }, false);
    // The view goes while its change is still queued. The change must then be dropped, or it would
    // run on a destroyed view.
    view.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(applied, 2);
    // A null view counts as one that is gone, so even an immediate change is not applied.
    safeSetState(
        nullptr, [&] { ++applied; }, true);
    EXPECT_EQ(applied, 2);
}

} // namespace
