// The home frame: panel signals reaching the loader once, the loading overlay, page changes, the layout
// switch and the back scope.
#include "home_frame_fixture.h"

#include "common/color_scheme.h"
#include "l10n/app_localizations.h"
#include "pages/home/dashboard_view.h"
#include "providers/shell_state.h"
#include "support_ui/focus_walk.h"
#include "widgets/common_scroll_bar.h"
#include "widgets/side_bar.h"
#include "widgets/style_tokens.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QScrollBar>
#include <gmock/gmock.h>

namespace {

using testsupport::run;

// Runs are counted by the loader's generation, so one signal may be offered more than once while
// the count shows whether a second run was started. The login signal takes the frame to tick 1 and
// generation 1, the start-up signal to tick 2 and generation 2.
TEST_F(HomeFrameTest, EachSignalTickReachesTheLoaderOnce)
{
    // Raised before the frame exists, so no change notification can bring it: the frame has to
    // take up the value that the provider already holds.
    raise(&PanelRefreshSignal::notifyLoginSuccess);
    HomePage &home = open();
    // Handed over while the frame was made; the first check after the first frame offers it again.
    EXPECT_EQ(runs(), 1u);
    EXPECT_EQ(home.lastPanelTick(), 1);
    // The result tells a real signal from the initial value, not whether a run was started: tick 1
    // offered again still gives true, and the generation stays at 1.
    EXPECT_TRUE(home.handlePanelSignal(store.read(panelRefreshSignalProvider)));
    EXPECT_EQ(runs(), 1u);
    // Signed out, the run ends at once and says so.
    EXPECT_EQ(store.read(subscriptionStatusProvider).message, appLocalizations().pleaseLogin());

    // This time the frame is already open, so the signal arrives through the frame's own watch on
    // the provider. Pending events are enough for it, and the clock does not move.
    raise(&PanelRefreshSignal::notifyStartupSessionReady);
    settle();
    EXPECT_EQ(home.lastPanelTick(), 2);
    EXPECT_EQ(runs(), 2u);
    // The initial value is never handed over.
    EXPECT_FALSE(home.handlePanelSignal(PanelRefreshValue{}));
}

TEST_F(HomeFrameTest, WithoutASessionNoOverlayShowsAndTheFallbackDoesNothing)
{
    HomePage &home = open();
    // A second past the delay, so the fallback has had its turn. A signed-out run that ended at
    // once would still have counted, as in the test above, so a generation of 0 shows that none
    // was started.
    advance(HomePage::coldStartDelay + 1s);
    EXPECT_FALSE(home.isLoadingShown());
    EXPECT_FALSE(home.pageView()->loadingOverlay()->isVisible());
    EXPECT_EQ(runs(), 0u);
}

// The session is saved but no panel signal is raised, which leaves the fallback as what starts the
// run.
TEST_F(HomeFrameTest, TheFallbackChecksOnlyWhenNoSignalCameAfterStart)
{
    signIn();
    HomePage &home = open();
    // open() has already moved the clock by 50 ms, so this stops 50 ms short of the delay as
    // counted from opening. The 200 ms after it end 150 ms past the delay.
    advance(HomePage::coldStartDelay - 100ms);
    EXPECT_EQ(runs(), 0u);
    advance(200ms);
    // No groups and no profile with a link: a forced check, with the overlay up while it runs.
    EXPECT_EQ(runs(), 1u);
    // The fixture's fetch stays unanswered, so the run is still waiting there and both the running
    // state and the overlay can be checked without a race.
    EXPECT_TRUE(home.loader()->running());
    EXPECT_TRUE(home.isLoadingShown());
}

// The signal handed over at opening has already started run 1. The fallback finds that a signal
// came and must not add a second run once its delay is over.
TEST_F(HomeFrameTest, AFrameOpenedAfterASignInLeavesTheFallbackAlone)
{
    signIn();
    raise(&PanelRefreshSignal::notifyLoginSuccess);
    open();
    EXPECT_EQ(runs(), 1u);
    advance(HomePage::coldStartDelay + 1s);
    EXPECT_EQ(runs(), 1u);
}

TEST_F(HomeFrameTest, TheOverlayGoesOnATapOfTheDimAreaButNotOfTheCard)
{
    // Without a session the run would end at once and leave no overlay to tap.
    signIn();
    raise(&PanelRefreshSignal::notifyLoginSuccess);
    HomePage &home = open();
    HomeLoadingOverlay *overlay = home.pageView()->loadingOverlay();
    ASSERT_TRUE(home.isLoadingShown());
    ASSERT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->text(), appLocalizations().checkingSubscription());

    // The card is tapped first because the tap on the dim area takes the overlay away. The point
    // (4, 4) lies by the overlay's top left corner, clear of the centred card.
    input::click(overlay, overlay->cardRect().center());
    EXPECT_TRUE(overlay->isVisible());
    input::click(overlay, QPoint(4, 4));
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_FALSE(home.isLoadingShown());
    // The load itself goes on.
    EXPECT_TRUE(home.loader()->running());
}

// One row of the table: the size picks the layout, animateSetting is written to the settings, and
// slides is the outcome expected from the two together. The name labels a failing row.
struct PageSwitchCase
{
    const char *name;
    QSize size;
    bool animateSetting;
    bool slides;
};

TEST_F(HomeFrameTest, APageChangeSlidesOnlyOnTheNarrowLayoutWithAnimationOn)
{
    const PageSwitchCase cases[] = {
        {"narrow, animation on", QSize(400, 800), true, true},
        {"narrow, animation off", QSize(400, 800), false, false},
        {"wide, animation on", QSize(1000, 700), true, false},
    };
    for (const PageSwitchCase &row : cases) {
        SCOPED_TRACE(row.name);
        // Written before the frame is made, so the row's setting already holds at the first page
        // change.
        store.notifier(appSettingProvider).update([&](AppSettingProps props) {
            props.isAnimateToPage = row.animateSetting;
            return props;
        });
        // The current page lives in the store and outlasts the frame. The row before left it at
        // plans, and going there again would be no change at all.
        store.notifier(navigationActionProvider).toPage(PageLabel::dashboard);
        HomePage &home = open(row.size);
        // Lets anything that opening set in motion finish, so that an animation seen below belongs
        // to the page change.
        advance(400ms);
        const int target = home.pageView()->indexOf(PageLabel::plans);
        ASSERT_GT(target, 0);
        store.notifier(navigationActionProvider).toPage(PageLabel::plans);
        settle();
        // Read before the clock moves: a slide has just begun here, yet the current index is
        // already the target. The index does not wait for the animation.
        EXPECT_EQ(home.pageView()->isAnimating(), row.slides);
        EXPECT_EQ(home.pageView()->currentIndex(), target);
        // Long enough for the slide to end. Only then must the page that was left be hidden.
        advance(350ms);
        EXPECT_FALSE(home.pageView()->isAnimating());
        ASSERT_NE(home.pageView()->page(PageLabel::plans), nullptr);
        EXPECT_TRUE(home.pageView()->page(PageLabel::plans)->isVisible());
        EXPECT_FALSE(home.pageView()->page(PageLabel::dashboard)->isVisible());
        // open() makes the new frame before it drops the old one, so without this two frames would
        // watch the same store for a moment.
        page.reset();
    }
}

TEST_F(HomeFrameTest, ANewThemeFadesTheSurfaceToItsColour)
{
    HomePage &home = open();
    auto *surface = home.findChild<QWidget *>(QStringLiteral("homeSurface"));
    ASSERT_NE(surface, nullptr);
    // Kept by value, since setData() below changes what the current theme returns.
    const QColor before = style::Theme::current().colors().surface;
    EXPECT_EQ(surface->palette().color(QPalette::Window), before);

    style::ThemeData dark;
    dark.colors = colorSchemeFromSeed(fallbackSeedColor, SchemeVariant::tonalSpot, Brightness::dark);
    style::Theme::current().setData(dark);
    const QColor after = dark.colors.surface;
    ASSERT_NE(before, after);
    // Falls inside the fade, so the colour must differ from both ends. The next step brings the
    // total to 250 ms, when the fade has to be over.
    advance(100ms);
    const QColor halfway = surface->palette().color(QPalette::Window);
    EXPECT_NE(halfway, before);
    EXPECT_NE(halfway, after);
    advance(150ms);
    // rgb() compares 8-bit channels. Comparing the QColor objects would also look at their finer
    // stored components, where a blended colour can differ although it looks the same.
    EXPECT_EQ(surface->palette().color(QPalette::Window).rgb(), after.rgb());
    // The theme is shared by the whole program, so the default goes back for the tests that
    // follow.
    style::Theme::current().setData({});
}

TEST_F(HomeFrameTest, ALabelNotAmongTheItemsChangesNothing)
{
    HomePage &home = open();
    const int before = home.pageView()->currentIndex();
    // The label has no item and so gives -1, which must not be used as a page index.
    ASSERT_EQ(home.pageView()->indexOf(PageLabel::resources), -1);
    run(home.toPage(PageLabel::resources));
    EXPECT_EQ(home.pageView()->currentIndex(), before);
}

TEST_F(HomeFrameTest, SwitchingLayoutsKeepsTheLoaderAndThePages)
{
    // Gives the loader one run to remember, so a loader made anew or a signal handed over twice
    // would show in the counts at the end.
    raise(&PanelRefreshSignal::notifyLoginSuccess);
    HomePage &home = open(QSize(1000, 700));
    EXPECT_FALSE(home.isMobileLayout());
    EXPECT_FALSE(home.tabBar()->isVisible());
    // The addresses of the loader and the dashboard are kept to prove that the same objects
    // survive both switches, not equal new ones.
    HomeSubscriptionLoader *loader = home.loader();
    QWidget *dashboard = home.pageView()->page(PageLabel::dashboard);
    ASSERT_NE(dashboard, nullptr);

    resize(QSize(420, 800));
    EXPECT_TRUE(home.isMobileLayout());
    EXPECT_TRUE(home.tabBar()->isVisible());
    EXPECT_FALSE(home.frame()->sideBar()->isVisible());
    // The pages keep clear of the floating bar.
    EXPECT_LE(dashboard->geometry().bottom(), home.pageView()->height() - 70);

    resize(QSize(1000, 700));
    EXPECT_EQ(home.loader(), loader);
    EXPECT_EQ(home.pageView()->page(PageLabel::dashboard), dashboard);
    // Neither switch offered the signal as a new one: the tick and the generation are still 1.
    EXPECT_EQ(home.lastPanelTick(), 1);
    EXPECT_EQ(runs(), 1u);
}

TEST_F(HomeFrameTest, ATabTapOpensThatPage)
{
    HomePage &home = open(QSize(420, 800));
    const int target = home.pageView()->indexOf(PageLabel::profile);
    ASSERT_GT(target, 0);
    // The bar's signal is emitted directly, so what is tested is the frame's answer to a tap and
    // not how the bar finds the tapped item.
    Q_EMIT home.tabBar()->tapped(target);
    advance(400ms);
    // The store, the page view and the bar each hold the selection, and the three must agree after
    // the change.
    EXPECT_EQ(store.read(currentPageLabelProvider), PageLabel::profile);
    EXPECT_EQ(home.pageView()->currentIndex(), target);
    EXPECT_EQ(home.tabBar()->selectedIndex(), target);
}

TEST_F(HomeFrameTest, BackPopsARouteInsideThePageElseRunsTheCloseAction)
{
    HomePage &home = open();
    BaseNavigator *navigator = home.pageView()->navigator(PageLabel::dashboard);
    ASSERT_NE(navigator, nullptr);
    auto pushed = navigator->push(new QWidget);
    settle();
    // Depth counts the pushed routes and not the page itself: 1 with the route up, 0 with the page
    // alone.
    ASSERT_EQ(navigator->depth(), 1);

    run(home.requestBack());
    advance(400ms);
    EXPECT_EQ(navigator->depth(), 0);
    EXPECT_EQ(closes, 0);

    // With no route left to pop, the same request reaches the close action that open() installed,
    // which counts its calls.
    run(home.requestBack());
    EXPECT_EQ(closes, 1);
}

TEST_F(HomeFrameTest, ARouteOnTheNarrowLayoutTakesTheTabBarsRoomAndLeavesThePageUnderItAsItWas)
{
    // A long list scrolled to its end: a view made taller while covered would clamp its offset.
    struct Restore
    {
        // Read when the object is made, so it must come before the builder is replaced below. The
        // destructor puts it back even when an assertion ends the test early.
        PageBuilder builder = Navigation::pageBuilder(PageLabel::dashboard);
        ~Restore() { Navigation::setPageBuilder(PageLabel::dashboard, builder); }
    } restore;
    Navigation::setPageBuilder(PageLabel::dashboard, [](QWidget *parent) -> QWidget * {
        auto *list = new QScrollArea(parent);
        auto *content = new QWidget;
        content->setFixedSize(300, 2000);
        list->setWidget(content);
        return list;
    });
    // The content is 2000 high and the frame 720, so the list has a way to scroll and its end lies
    // at an offset above 0.
    HomePage &home = open(QSize(400, 720));
    BaseNavigator *navigator = home.pageView()->navigator(PageLabel::dashboard);
    auto *list = qobject_cast<QScrollArea *>(home.pageView()->page(PageLabel::dashboard));
    ASSERT_NE(navigator, nullptr);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(home.tabBar()->isVisible());
    QScrollBar *bar = list->verticalScrollBar();
    bar->setValue(bar->maximum());
    const QRect listGeometry = list->geometry();
    const int offset = bar->value();
    ASSERT_GT(offset, 0);
    // Measured in the frame's coordinates: the list's lower edge stays above the strip kept for
    // the tab bar.
    EXPECT_LE(list->mapTo(&home, QPoint(0, list->height())).y(), home.height() - style::home::tabBarClearance);

    // The pointer turns null if the navigator deletes the route first, and deleting null does
    // nothing, so the delete further down works either way.
    QPointer<QWidget> route = new QWidget;
    auto pushed = navigator->push(route);
    settle();
    ASSERT_EQ(navigator->depth(), 1);
    EXPECT_FALSE(home.tabBar()->isVisible());
    // The route reaches the frame's lower edge, over the room that the tab bar had.
    EXPECT_EQ(route->mapTo(&home, QPoint(0, route->height())).y(), home.height());
    EXPECT_EQ(list->geometry(), listGeometry);
    EXPECT_EQ(bar->value(), offset);

    navigator->pop();
    // The route is gone once its exit is over.
    delete route.data();
    settle();
    EXPECT_TRUE(home.tabBar()->isVisible());
    EXPECT_EQ(list->geometry(), listGeometry);
    EXPECT_EQ(bar->value(), offset);
}

// A covered page keeps its geometry, as the test above shows. Here the window changes meanwhile,
// so the kept geometry is out of date when the route goes and the page must be laid out anew.
TEST_F(HomeFrameTest, APageLeftAfterTheWindowWidenedUnderItsRouteFillsTheFrame)
{
    HomePage &home = open(QSize(400, 720));
    ASSERT_TRUE(home.isMobileLayout());
    BaseNavigator *navigator = home.pageView()->navigator(PageLabel::dashboard);
    QWidget *below = home.pageView()->page(PageLabel::dashboard);
    ASSERT_NE(navigator, nullptr);
    ASSERT_NE(below, nullptr);
    QPointer<QWidget> route = new QWidget;
    auto pushed = navigator->push(route);
    settle();
    ASSERT_EQ(navigator->depth(), 1);

    // The narrow window's tab bar goes while the route covers the page.
    resize(QSize(1100, 720));
    ASSERT_FALSE(home.isMobileLayout());
    navigator->pop();
    delete route.data();
    settle();
    // Both steps count: the navigator takes the page view's full height, without the room for a
    // tab bar, and the page fills the navigator.
    EXPECT_EQ(navigator->height(), home.pageView()->height());
    EXPECT_EQ(below->geometry(), navigator->rect());
}

// The frame builds the start page's real dashboard while this lives.
struct RealDashboard
{
    // The builder keeps a reference to the store and the frame calls it to make its page, so this
    // object has to be made before open() and the store must outlive the frame.
    explicit RealDashboard(store::Store &store)
    {
        Navigation::setPageBuilder(PageLabel::dashboard,
                                   [&store](QWidget *parent) -> QWidget * { return new DashboardView(store, parent); });
    }
    ~RealDashboard() { Navigation::setPageBuilder(PageLabel::dashboard, builder); }
    // Initialised before the constructor's body runs, although it is declared last, so it holds
    // the builder that was set before this object replaced it.
    PageBuilder builder = Navigation::pageBuilder(PageLabel::dashboard);
};

// Tab on the home frame stops only where a control shows it holds the focus: neither the frame, nor a
// page's navigator, nor the scroll area of the start page is a stop of its own, in either layout.
TEST_F(HomeFrameTest, EveryTabStopOnTheHomeShowsItHoldsTheFocus)
{
    const RealDashboard dashboardPage(store);
    for (const QSize size : {QSize(1000, 700), QSize(400, 720)}) {
        SCOPED_TRACE(testing::Message() << size.width());
        HomePage &home = open(size);
        // The program gives every scroll view its look and behaviour as it is first shown.
        for (QAbstractScrollArea *area : home.findChildren<QAbstractScrollArea *>())
            CommonScrollBars::adopt(area);
        auto *dashboard = home.findChild<DashboardView *>();
        ASSERT_NE(dashboard, nullptr);
        // The walk needs a control to start from: the first dashboard button that is visible and
        // takes focus by Tab.
        QWidget *first = nullptr;
        for (QAbstractButton *button : dashboard->findChildren<QAbstractButton *>()) {
            if (button->isVisible() && (button->focusPolicy() & Qt::TabFocus)) {
                first = button;
                break;
            }
        }
        ASSERT_NE(first, nullptr);
        const std::vector<focuswalk::Stop> stops = focuswalk::walk(&home, first);
        // A walk that went nowhere would have no hidden stops either, so the list must first show
        // that the focus really moved on.
        EXPECT_GT(stops.size(), 2u);
        EXPECT_THAT(focuswalk::hiddenStops(stops), testing::IsEmpty()) << focuswalk::path(stops);
        page.reset();
    }
}

// Narrowing the window hides the side bar; the focus its rail held passes to the next control, which
// shows no ring for it: no key moved the focus there.
TEST_F(HomeFrameTest, TheFocusLeftByTheHiddenSideBarShowsNoRing)
{
    const RealDashboard dashboardPage(store);
    HomePage &home = open(QSize(1000, 700));
    for (QAbstractScrollArea *area : home.findChildren<QAbstractScrollArea *>())
        CommonScrollBars::adopt(area);
    // A widget has the focus only while its window is active, so the frame is made active before
    // the rail is given it.
    home.activateWindow();
    QApplication::setActiveWindow(&home);
    auto *rail = home.findChild<NavigationRail *>();
    ASSERT_NE(rail, nullptr);
    ASSERT_TRUE(rail->isVisible());
    rail->setFocus(Qt::TabFocusReason);
    settle();
    ASSERT_TRUE(rail->hasFocus());

    resize(QSize(400, 720));
    ASSERT_TRUE(home.isMobileLayout());
    ASSERT_FALSE(rail->isVisible());
    QWidget *holder = QApplication::focusWidget();
    ASSERT_NE(holder, nullptr);
    ASSERT_NE(holder, rail);
    // Four pixels are added on each side to take in a ring drawn around the control, then the area
    // is cut to the frame.
    const QRect area =
        QRect(holder->mapTo(&home, QPoint(0, 0)), holder->size()).adjusted(-4, -4, 4, 4) & home.rect();
    // Taken while the control holds the focus that was passed on. The same area is grabbed again
    // without focus, and equal pictures mean that no ring was drawn.
    const QImage handed = home.grab(area).toImage();
    holder->clearFocus();
    settle();
    EXPECT_EQ(handed, home.grab(area).toImage()) << focuswalk::describe(holder).toStdString();
    // The keyboard still shows where the focus is.
    holder->setFocus(Qt::TabFocusReason);
    settle();
    EXPECT_TRUE(focuswalk::showsFocus(&home, holder)) << focuswalk::describe(holder).toStdString();
}

} // namespace
