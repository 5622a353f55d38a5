/*
 * Covers where and how large the window opens, and then how the program reacts to window events.
 * The placement tests hand made-up displays to the functions of WindowPlacement, so their results
 * do not depend on the real screen. The WindowTest cases join a container, a manager and a store:
 * moves, closes and focus changes end up as stored values and as calls of shellHooks(), where the
 * tests put counters. A check before nextTurn() sees what happened within the call, and one after
 * it also sees what was left for the event loop.
 */
#include "common/clock.h"
#include "manager/window.h"
#include "manager/window_manager.h"
#include "manager/window_position.h"
#include "providers/config.h"
#include "providers/desktop_window_focused.h"
#include "shell_fixture.h"
#include "widgets/window_container.h"
#include "widgets/window_header.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

// The position is given as top, then left, the reverse of a point: props(0, 0, 100, 200) stands
// for QPoint(200, 100).
WindowProps props(double width, double height, std::optional<double> top = std::nullopt,
                  std::optional<double> left = std::nullopt)
{
    WindowProps result;
    result.width = width;
    result.height = height;
    result.top = top;
    result.left = left;
    return result;
}

// Fills in the visible size, so that the fallback to size over scale factor is not used. The cases
// that test the fallback build their DisplayInfo by hand.
DisplayInfo display(QRectF visible)
{
    return DisplayInfo{.visiblePosition = visible.topLeft(),
                       .visibleSize = visible.size(),
                       .size = visible.size(),
                       .scaleFactor = 1.0};
}

struct PlacementCase
{
    const char *name;
    WindowProps props;
    QList<DisplayInfo> displays;
    // Empty when the stored position is not to be used. The window is then centred, as the init
    // test further down shows.
    std::optional<QPoint> expected;
};

class WindowPlacementTest : public ::testing::TestWithParam<PlacementCase>
{
};

TEST_P(WindowPlacementTest, RestoresOnlyPositionsOnAConnectedDisplay)
{
    // The top-left corner alone is tested, against one display after another. Left and top edges
    // count as inside, the right edge as outside, so a corner on a shared edge belongs to one
    // display.
    EXPECT_EQ(WindowPlacement::restoredPosition(GetParam().props, GetParam().displays), GetParam().expected);
}

// The first covers x from 0 up to 1920 and y from 32 up to 1080, the second x from 1920 up to 3200
// and y from 0 up to 1024. They meet at x = 1920.
const QList<DisplayInfo> twoDisplays{display(QRectF(0, 32, 1920, 1048)),
                                     display(QRectF(1920, 0, 1280, 1024))};

// A y of 10 fails on the first display, which begins at 32, but is fine on the second. The corner
// 0, 0 counts as unset. Without a visible size, 3200 pixels at scale 2.0 make 1600, so x = 1700 is
// outside, while at scale 1.0 it is inside. Without a visible position the display cannot be used.
INSTANTIATE_TEST_SUITE_P(
    Positions, WindowPlacementTest,
    ::testing::Values(
        PlacementCase{"no_position", props(800, 600), twoDisplays, std::nullopt},
        PlacementCase{"origin_means_unset", props(0, 0, 0, 0), twoDisplays, std::nullopt},
        PlacementCase{"inside_first", props(0, 0, 100, 200), twoDisplays, QPoint(200, 100)},
        PlacementCase{"inside_second", props(0, 0, 10, 2000), twoDisplays, QPoint(2000, 10)},
        PlacementCase{"display_gone", props(0, 0, 100, 4000), twoDisplays, std::nullopt},
        PlacementCase{"under_the_top_panel", props(0, 0, 10, 200), {twoDisplays.first()}, std::nullopt},
        PlacementCase{"right_edge_is_outside", props(0, 0, 100, 1920), {twoDisplays.first()}, std::nullopt},
        PlacementCase{"left_edge_is_inside", props(0, 0, 100, 1920), {twoDisplays.last()}, QPoint(1920, 100)},
        PlacementCase{
            "no_visible_size_uses_size_over_scale",
            props(0, 0, 100, 1700),
            {DisplayInfo{.visiblePosition = QPointF(0, 0), .size = QSizeF(3200, 2000), .scaleFactor = 2.0}},
            std::nullopt},
        PlacementCase{
            "no_visible_size_inside",
            props(0, 0, 100, 1700),
            {DisplayInfo{.visiblePosition = QPointF(0, 0), .size = QSizeF(3200, 2000), .scaleFactor = 1.0}},
            QPoint(1700, 100)},
        PlacementCase{"no_visible_position",
                      props(0, 0, 100, 100),
                      {DisplayInfo{.size = QSizeF(1920, 1080)}},
                      std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(WindowPlacementSizeTest, EmptySizeOpensAtDefaultAndNothingIsBelowTheMinimum)
{
    EXPECT_EQ(WindowPlacement::initialSize(WindowProps{}), QSize(750, 600));
    // One missing dimension discards both: the stored height of 500 is not combined with the
    // default width.
    EXPECT_EQ(WindowPlacement::initialSize(props(0, 500)), QSize(750, 600));
    // Each dimension is raised on its own to the minimum of 380 by 400.
    EXPECT_EQ(WindowPlacement::initialSize(props(100, 100)), QSize(380, 400));
    // Fractions are rounded to the nearest pixel, not cut off.
    EXPECT_EQ(WindowPlacement::initialSize(props(900.4, 700.6)), QSize(900, 701));
    // A window larger than the display keeps its header on it.
    EXPECT_EQ(WindowPlacement::centredPosition(QSize(2000, 1200), QRect(0, 30, 1600, 900)), QPoint(0, 30));
    // Half of what is left over on each axis: (1600 - 800) / 2 = 400 and (900 - 600) / 2 = 150.
    EXPECT_EQ(WindowPlacement::centredPosition(QSize(800, 600), QRect(0, 0, 1600, 900)), QPoint(400, 150));
}

// The first window on screens of every size and scale: the visible area is the screen's size over its
// scale factor (logical pixels), less a 32-pixel top panel.
struct FitCase
{
    const char *name;
    QSize screen;
    double scale;
    WindowProps props;
    QSize expected;
};

class FirstWindowFitTest : public ::testing::TestWithParam<FitCase>
{
};

TEST_P(FirstWindowFitTest, OpensInsideTheVisibleArea)
{
    const FitCase &fit = GetParam();
    // toSize() rounds to the nearest pixel. 1920 by 1080 at 1.75 becomes 1097 by 617, and less the
    // panel 585 rows remain, which is why that case expects 750 by 585.
    const QSize logical = (QSizeF(fit.screen) / fit.scale).toSize();
    const QRect area(0, 32, logical.width(), logical.height() - 32);
    const QSize size = WindowPlacement::initialSize(fit.props, area);
    EXPECT_EQ(size, fit.expected);
    // Size and position are checked together, because a size that fits could still be placed under
    // the panel.
    EXPECT_TRUE(area.contains(QRect(WindowPlacement::centredPosition(size, area), size)));
}

// The visible area has the last word, even over the minimum: 1280 by 720 at 3.0 is 427 by 240,
// which leaves 208 rows where 400 are the minimum. A stored 1600 by 1000 shrinks to 960 by 508 on
// a full HD screen at 2.0, but stays as it is on a screen with twice the pixels each way.
INSTANTIATE_TEST_SUITE_P(
    Screens, FirstWindowFitTest,
    ::testing::Values(FitCase{"fullhd_100", {1920, 1080}, 1.0, WindowProps{}, {750, 600}},
                      FitCase{"fullhd_125", {1920, 1080}, 1.25, WindowProps{}, {750, 600}},
                      FitCase{"fullhd_150", {1920, 1080}, 1.5, WindowProps{}, {750, 600}},
                      FitCase{"fullhd_175", {1920, 1080}, 1.75, WindowProps{}, {750, 585}},
                      FitCase{"fullhd_200", {1920, 1080}, 2.0, WindowProps{}, {750, 508}},
                      FitCase{"laptop_150", {1366, 768}, 1.5, WindowProps{}, {750, 480}},
                      FitCase{"uhd_200", {3840, 2160}, 2.0, WindowProps{}, {750, 600}},
                      // Smaller than the minimum size: the screen wins.
                      FitCase{"hd_300", {1280, 720}, 3.0, WindowProps{}, {427, 208}},
                      // Sizes kept from a larger screen or a lower scale.
                      FitCase{"restored_past_the_screen", {1920, 1080}, 1.0, props(2400, 1400), {1920, 1048}},
                      FitCase{"restored_from_a_lower_scale", {1920, 1080}, 2.0, props(1600, 1000), {960, 508}},
                      FitCase{"restored_inside", {3840, 2160}, 2.0, props(1600, 1000), {1600, 1000}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(WindowPlacementKeptInsideTest, MovesTheLeastWayAndKeepsTheHeaderOnScreen)
{
    const QRect area(0, 32, 1920, 1048);
    EXPECT_EQ(WindowPlacement::keptInside(QRect(100, 100, 800, 600), area), QPoint(100, 100));
    // The right edge would be at 2300 and the bottom at 1500, while the area ends at 1920 and
    // 1080. So x becomes 1920 - 800 = 1120 and y becomes 1080 - 600 = 480.
    EXPECT_EQ(WindowPlacement::keptInside(QRect(1500, 900, 800, 600), area), QPoint(1120, 480));
    EXPECT_EQ(WindowPlacement::keptInside(QRect(-50, 0, 800, 600), area), QPoint(0, 32));
    // A window too large for the area cannot fit at both ends, so its top-left corner is put on
    // that of the area. The size itself is left to the caller.
    EXPECT_EQ(WindowPlacement::keptInside(QRect(300, 300, 2400, 1400), area), QPoint(0, 32));
}

// The store and windowExt are plain members, so they exist before SetUp() and outlast the
// container and the manager that work with them.
class WindowTest : public ShellFixture
{
  protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        container = std::make_unique<WindowContainer>();
        // The manager gets a bare pointer to the container, which must therefore exist first.
        manager = std::make_unique<WindowManager>(store, container.get(), windowExt);
    }
    void TearDown() override
    {
        // The reverse of SetUp(): the manager goes before the container it points to, and the base
        // fixture comes last.
        manager.reset();
        container.reset();
        ShellFixture::TearDown();
    }

    // The size of the real screen is unknown to the tests, so expected positions are worked out
    // from this area and not written as numbers.
    QRect screenArea() const { return QGuiApplication::primaryScreen()->availableGeometry(); }
    const WindowProps &stored() { return store.read(windowSettingProvider); }
    bool focused() { return store.read(desktopWindowFocusedProvider); }

    store::Store store;
    WindowExtManager windowExt;
    std::unique_ptr<WindowContainer> container;
    std::unique_ptr<WindowManager> manager;
};

TEST_F(WindowTest, InitSizesAndPlacesWithoutShowing)
{
    appWindow().init(WindowProps{});
    EXPECT_FALSE(container->isVisible());
    EXPECT_EQ(container->size(), QSize(750, 600));
    EXPECT_EQ(container->pos(), WindowPlacement::centredPosition(QSize(750, 600), screenArea()));
    // Interception is what makes close() return false in the closing tests below and leaves the
    // decision to the program.
    EXPECT_TRUE(container->isCloseIntercepted());

    // init() also sets the minimum on the widget itself, so Qt holds back a later resize as well.
    container->resize(100, 100);
    EXPECT_GE(container->width(), 380);
    EXPECT_GE(container->height(), 400);

    // Measured from the corner of the available area, which need not be at 0, 0 when the desktop
    // has panels.
    const QPoint inside = screenArea().topLeft() + QPoint(40, 30);
    appWindow().init(props(500, 450, double(inside.y()), double(inside.x())));
    EXPECT_EQ(container->pos(), inside);
    EXPECT_EQ(container->size(), QSize(500, 450));

    // The stored corner lies 500 pixels past the right edge, on no display, so it is dropped and
    // the window is centred. The stored size is still used.
    appWindow().init(props(500, 450, 10, double(screenArea().right() + 500)));
    EXPECT_EQ(container->pos(), WindowPlacement::centredPosition(QSize(500, 450), screenArea()));
}

TEST_F(WindowTest, ARestoredWindowIsBroughtBackInsideTheScreen)
{
    const QRect area = screenArea();
    // Larger than the screen, from a start on another screen or at another scale.
    const QPoint corner = area.topLeft() + QPoint(200, 100);
    // The corner is on the screen and would be accepted on its own. The size is first cut to the
    // screen, and then the top-left corner is the one place where the window fits.
    appWindow().init(props(area.width() + 900, area.height() + 500, double(corner.y()), double(corner.x())));
    EXPECT_EQ(container->size(), area.size());
    EXPECT_EQ(container->pos(), area.topLeft());

    // Fits, but its stored corner would leave part of it past the right and bottom edges.
    const QPoint nearEdge = area.bottomRight() - QPoint(100, 100);
    // The corner is about 100 pixels short of the bottom right, so it passes the display test, and
    // the 500 by 450 window then has to be pushed back inside.
    appWindow().init(props(500, 450, double(nearEdge.y()), double(nearEdge.x())));
    EXPECT_EQ(container->size(), QSize(500, 450));
    EXPECT_TRUE(area.contains(container->geometry()));
}

TEST_F(WindowTest, MovesAndResizesAreStoredAndRestoredAtTheNextStart)
{
    appWindow().init(WindowProps{});
    appWindow().show();
    nextTurn();
    const QPoint target = screenArea().topLeft() + QPoint(30, 20);
    container->move(target);
    container->resize(520, 460);
    nextTurn();
    EXPECT_EQ(stored().left, target.x());
    EXPECT_EQ(stored().top, target.y());
    EXPECT_EQ(stored().width, 520);
    EXPECT_EQ(stored().height, 460);

    // A copy, as stored() returns a reference to the value in the store.
    const WindowProps saved = stored();
    WindowContainer next;
    // A second Window stands for the next start. Using appWindow() here would take the window of
    // the running manager away from it.
    Window control;
    control.attach(&next, nullptr);
    control.init(saved);
    EXPECT_EQ(next.pos(), target);
    EXPECT_EQ(next.size(), QSize(520, 460));
}

TEST_F(WindowTest, MaximisedGeometryIsNotStored)
{
    appWindow().init(props(500, 450));
    appWindow().show();
    nextTurn();
    // This must be a copy. Through a reference the later check would compare the stored value with
    // itself.
    const WindowProps before = stored();
    container->showMaximized();
    nextTurn();
    // The size from before maximising stays stored, so the next start does not open a normal
    // window at the size of the screen.
    EXPECT_EQ(stored(), before);
}

TEST_F(WindowTest, ClosingWithMinimizeOnExitHidesToTheTrayAndRebuildsItAfterTheNextTurn)
{
    int trayUpdates = 0;
    int saves = 0;
    shellHooks().updateTray = [&] { ++trayUpdates; };
    shellHooks().savePreferencesDebounce = [&] { ++saves; };
    // appWindow() outlives the test, so the check is taken out again at the end.
    appWindow().setTrayPresent([] { return true; });
    appWindow().init(WindowProps{});
    appWindow().show();
    nextTurn();

    // close() reports false because the close was intercepted, although the window has
    // disappeared.
    EXPECT_FALSE(container->close());
    EXPECT_FALSE(container->isVisible());
    EXPECT_FALSE(focused());
    EXPECT_EQ(saves, 1);
    // Hiding and saving are done by the time close() returns. The tray rebuild is put off to the
    // next turn.
    EXPECT_EQ(trayUpdates, 0);
    nextTurn();
    EXPECT_EQ(trayUpdates, 1);
    appWindow().setTrayPresent({});
}

// No tray on the desktop: the window would be lost if hidden, so it goes to the task bar instead, and
// showing it again (a second start asks for that) brings it back.
TEST_F(WindowTest, ClosingWithMinimizeOnExitAndNoTrayMinimisesToTheTaskBar)
{
    shellHooks().updateTray = [] {};
    shellHooks().savePreferencesDebounce = [] {};
    appWindow().setTrayPresent([] { return false; });
    appWindow().init(WindowProps{});
    appWindow().show();
    nextTurn();

    EXPECT_FALSE(container->close());
    nextTurn();
    // Qt counts a minimised window as visible, which tells this case apart from one hidden to the
    // tray.
    EXPECT_TRUE(container->isVisible());
    EXPECT_TRUE(container->windowState() & Qt::WindowMinimized);
    appWindow().show();
    nextTurn();
    EXPECT_FALSE(container->windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(container->isVisible());
    appWindow().setTrayPresent({});
}

TEST_F(WindowTest, ClosingWithoutMinimizeOnExitExitsAndLeavesTheTrayAlone)
{
    store.notifier(appSettingProvider).update([](AppSettingProps props) {
        props.minimizeOnExit = false;
        return props;
    });
    int exits = 0;
    int trayUpdates = 0;
    bool exiting = false;
    shellHooks().isExiting = [&] { return exiting; };
    // The hook turns isExiting() true, as a real exit would. With an exit under way, no tray
    // rebuild is expected after the close.
    shellHooks().handleExit = [&]() -> QCoro::Task<> {
        ++exits;
        exiting = true;
        co_return;
    };
    shellHooks().updateTray = [&] { ++trayUpdates; };
    appWindow().init(WindowProps{});
    appWindow().show();
    nextTurn();

    // Starts from the header's own button, so the path from the click to the exit is covered too.
    container->header()->closeButton()->click();
    nextTurn();
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(trayUpdates, 0);
}

TEST_F(WindowTest, TheFramesCloseActionIsUsedWhenWired)
{
    int closes = 0;
    int trayUpdates = 0;
    shellHooks().handleClose = [&]() -> QCoro::Task<> {
        ++closes;
        co_return;
    };
    shellHooks().updateTray = [&] { ++trayUpdates; };
    appWindow().init(WindowProps{});
    appWindow().show();
    nextTurn();
    container->close();
    nextTurn();
    // A wired handleClose takes the place of both hiding and exiting, so the window stays on show.
    // The tray rebuild still follows on the next turn.
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(container->isVisible());
    EXPECT_EQ(trayUpdates, 1);
}

TEST_F(WindowTest, ForegroundAndBackgroundModes)
{
    std::vector<bool> lowPower;
    int pauses = 0;
    int resumes = 0;
    shellHooks().setLowPowerUpdateMode = [&](bool on) { lowPower.push_back(on); };
    shellHooks().renderPause = [&] { ++pauses; };
    shellHooks().renderResume = [&] { ++resumes; };

    // The handlers are called directly, so the test does not depend on the desktop really moving
    // the focus.
    manager->onWindowBlur();
    EXPECT_FALSE(focused());
    manager->onWindowFocus();
    EXPECT_TRUE(focused());
    manager->onWindowMinimize();
    EXPECT_FALSE(focused());
    manager->onWindowRestore();
    EXPECT_TRUE(focused());
    // Losing the focus and being minimised turn low power on and pause drawing; the two opposites
    // undo it. Four events thus give two pauses and two resumes.
    EXPECT_EQ(lowPower, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(pauses, 2);
    EXPECT_EQ(resumes, 2);
    EXPECT_EQ(logCount(QStringLiteral("blur")), 1);
}

TEST_F(WindowTest, ADialogOfTheWindowKeepsItInFrontAnotherWindowDoesNot)
{
    const auto activate = [](QWidget *widget) {
        widget->show();
        widget->activateWindow();
        // The desktop activates a window in its own time, so this polls for at least five seconds,
        // 1000 rounds of 5 ms, before it gives up. The result says whether it worked, so a test
        // can stop there.
        for (int i = 0; i < 1000 && QApplication::activeWindow() != widget; ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(5);
        }
        return QApplication::activeWindow() == widget;
    };
    int pauses = 0;
    shellHooks().renderPause = [&] { ++pauses; };
    ASSERT_TRUE(activate(container.get()));
    ASSERT_TRUE(focused());

    // The restart question and its kind: the window behind them is still the program in front.
    auto *dialog = new QDialog(container.get());
    // The dialog has the container as its parent, which is what makes it part of the same window.
    // The container loses activation here without being treated as out of focus.
    ASSERT_TRUE(activate(dialog));
    EXPECT_TRUE(focused());
    EXPECT_EQ(pauses, 0);
    delete dialog;
    ASSERT_TRUE(activate(container.get()));

    QWidget elsewhere;
    // This widget has no parent in common with the container, so activating it does count as
    // leaving the program's window.
    ASSERT_TRUE(activate(&elsewhere));
    EXPECT_FALSE(focused());
    EXPECT_EQ(pauses, 1);
}

TEST_F(WindowTest, DuringTheExitOnlyMinimiseStillChangesState)
{
    int saves = 0;
    int trayUpdates = 0;
    shellHooks().isExiting = [] { return true; };
    shellHooks().savePreferencesDebounce = [&] { ++saves; };
    shellHooks().updateTray = [&] { ++trayUpdates; };

    // With an exit under way the blur is ignored and the focus flag keeps its earlier value, true.
    manager->onWindowBlur();
    EXPECT_TRUE(focused());
    manager->onWindowMinimize();
    EXPECT_FALSE(focused());
    // Neither call may turn the flag on again once the minimise has cleared it.
    manager->onWindowFocus();
    manager->onWindowRestore();
    EXPECT_FALSE(focused());
    nextTurn();
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(trayUpdates, 0);
    // The events are logged even though they change nothing during the exit.
    EXPECT_EQ(logCount(QStringLiteral("focus")), 1);
    EXPECT_EQ(logCount(QStringLiteral("restore")), 1);
}

TEST_F(WindowTest, PinningTwiceRestoresTheStateAndTheIconFollowsThePlatform)
{
    appWindow().init(WindowProps{});
    appWindow().show();
    nextTurn();
    WindowHeader *header = container->header();
    // Read instead of assumed, so the test holds whatever state the window starts in.
    const bool before = Window::isAlwaysOnTop(container.get());

    header->pinButton()->click();
    EXPECT_EQ(Window::isAlwaysOnTop(container.get()), !before);
    // The header is compared with what the window reports, not with a fixed value, so button and
    // window cannot drift apart unnoticed.
    EXPECT_EQ(header->isPinnedShown(), Window::isAlwaysOnTop(container.get()));
    EXPECT_EQ(header->pinButton()->glyph(), header->isPinnedShown() ? WindowHeaderButton::Glyph::pinFilled
                                                                    : WindowHeaderButton::Glyph::pin);
    header->pinButton()->click();
    EXPECT_EQ(Window::isAlwaysOnTop(container.get()), before);
    EXPECT_EQ(header->isPinnedShown(), before);
}

TEST_F(WindowTest, StartAtLoginFollowsTheSettingOnceABurstSettles)
{
    FakeClock clock;
    // The manager was built before this override. That is early enough, because the wait begins
    // with the setting changes below.
    ClockOverride use(clock);
    std::vector<bool> calls;
    shellHooks().updateAutoLaunchStatus = [&](bool on) { calls.push_back(on); };
    auto setAutoLaunch = [&](bool on) {
        store.notifier(appSettingProvider).update([on](AppSettingProps props) {
            props.autoLaunch = on;
            return props;
        });
    };
    setAutoLaunch(true);
    clock.advance(200ms);
    setAutoLaunch(false);
    clock.advance(200ms);
    setAutoLaunch(true);
    // The changes come at 0, 200 and 400 ms, and each one starts the 600 ms wait again. Nothing
    // may be called by 999 ms, and at 1000 ms there is one call with the last value; the false in
    // between is never passed on.
    clock.advance(599ms);
    EXPECT_TRUE(calls.empty());
    clock.advance(1ms);
    EXPECT_EQ(calls, std::vector<bool>{true});
}

TEST_F(WindowTest, TheHostsTerminateRequestStartsTheCleanExit)
{
    int exits = 0;
    shellHooks().handleExit = [&]() -> QCoro::Task<> {
        ++exits;
        co_return;
    };
    windowExt.handleMethodCall(WindowExtManager::shouldTerminate);
    // Checked without a turn of the event loop, so the exit has to start within the call.
    EXPECT_EQ(exits, 1);
    // Destroying the manager must end its interest in windowExt, which lives on. The same request
    // then starts no second exit, and the reset in TearDown() finds an empty pointer, which is
    // allowed.
    manager.reset();
    windowExt.handleMethodCall(WindowExtManager::shouldTerminate);
    EXPECT_EQ(exits, 1);
}

} // namespace
