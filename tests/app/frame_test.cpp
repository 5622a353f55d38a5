#include "application.h"
#include "api/panel_session.h"
#include "core/core_controller.h"
#include "manager/navigation.h"
#include "manager/navigation_binder.h"
#include "manager/shell_hooks.h"
#include "manager/window.h"
#include "manager/window_position.h"
#include "pages/auth/auth_page_kit.h"
#include "pages/auth/login_page.h"
#include "pages/auth/register_page.h"
#include "pages/auth/reset_password_page.h"
#include "pages/home/home_page.h"
#include "pages/tools/tools_view.h"
#include "providers/app.h"
#include "providers/profiles_action.h"
#include "providers/runtime_state.h"
#include "providers/system_action.h"
#include "state.h"
#include "support/run_task.h"
#include "widgets/base_navigator.h"
#include "widgets/icon_button.h"
#include "widgets/keyboard_focus.h"
#include "widgets/screen_placeholder.h"
#include "widgets/side_bar.h"
#include "widgets/window_container.h"
#include "widgets/window_header.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

using namespace std::chrono_literals;

// One program start for the whole suite, as the entry makes it: the global state initialised against a
// private home, the frame over its store, the development core beside the test program. The exit is
// kept from ending the test process.
class FrameTest : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        home = new QTemporaryDir;
        const QString path = home->path();
        qputenv("HOME", path.toUtf8());
        qputenv("XDG_DATA_HOME", (path + QStringLiteral("/.local/share")).toUtf8());
        qputenv("XDG_CONFIG_HOME", (path + QStringLiteral("/.config")).toUtf8());
        qputenv("XDG_CACHE_HOME", (path + QStringLiteral("/.cache")).toUtf8());
        qunsetenv("XDG_CURRENT_DESKTOP");

        GlobalState &state = globalState();
        auto props = std::make_shared<std::optional<WindowProps>>();
        state.startupHooks.initWindow = [props](WindowProps stored) -> QCoro::Task<> {
            *props = std::move(stored);
            co_return;
        };
        state.startupHooks.viewSeeds = [](const AppState &seed) {
            return std::vector<store::Seed>{currentPageLabelProvider.seed(seed.pageLabel),
                                            backBlockProvider.seed(seed.backBlock)};
        };
        store = testsupport::run(state.init(0));
        ASSERT_NE(store, nullptr);

        frame = new Application(*store,
                                Application::Options{.signalHandlers = false, .platformListeners = false});
        SystemAction::Services services = SystemAction::Services::defaults();
        services.hasSystemProxyPlatform = [] { return false; };
        services.stopSystemProxy = []() -> QCoro::Task<bool> { co_return true; };
        services.endProcess = [] {};
        store->read(systemActionProvider).setServices(std::move(services));
        ASSERT_TRUE(props->has_value());
        appWindow().init(**props);
        QObject::connect(frame, &Application::attachFinished, [](bool ok) { attachResult = ok; });
        QObject::connect(frame, &Application::firstFramePainted, [] {
            routeAtFirstFrame = frame->currentRoute();
            coreRanAtFirstFrame = coreService().corePid() != 0;
        });
        frame->start();
    }

    static void TearDownTestSuite()
    {
        if (store)
            testsupport::run(store->read(systemActionProvider).handleExit());
        delete frame;
        frame = nullptr;
        delete home;
        // The program never runs static destructors: it ends through _Exit after its clean exit. The
        // process-wide database cannot join its worker thread once the application object is gone, so
        // this test program ends the same way, with the suite's verdict as its status.
        std::atexit([] {
            std::fflush(nullptr);
            std::_Exit(::testing::UnitTest::GetInstance()->Passed() ? 0 : 1);
        });
    }

    static bool attached()
    {
        return testsupport::runUntil([] { return attachResult.has_value(); }, 30s);
    }

    static inline QTemporaryDir *home = nullptr;
    static inline store::Store *store = nullptr;
    static inline Application *frame = nullptr;
    static inline std::optional<bool> attachResult;
    static inline std::optional<QString> routeAtFirstFrame;
    static inline std::optional<bool> coreRanAtFirstFrame;
};

TEST_F(FrameTest, AttachConnectsTheCoreAndMarksItReady)
{
    ASSERT_TRUE(attached());
    EXPECT_TRUE(*attachResult);
    EXPECT_TRUE(store->read(initProvider));
    EXPECT_TRUE(globalState().isAttached);
    // The periodic profile update is armed once the first attach is through.
    EXPECT_TRUE(frame->autoUpdateArmed());
}

TEST_F(FrameTest, TheFirstFrameShowsTheGateAndHeldWorkRunsAfterIt)
{
    // The splash of the gate is the first frame; the sign-in page is built only after it.
    ASSERT_TRUE(testsupport::runUntil([] { return routeAtFirstFrame.has_value(); }, 10s));
    EXPECT_EQ(*routeAtFirstFrame, QStringLiteral("/"));
    // The core is started once the frame stands (and then connected: AttachConnectsTheCoreAndMarksItReady).
    EXPECT_FALSE(*coreRanAtFirstFrame);
    ASSERT_TRUE(testsupport::runUntil([] { return frame->currentRoute() == QStringLiteral("/login"); }, 5s));

    // Once the first frame stands, held work is queued at once rather than run in place.
    bool ran = false;
    frame->afterFirstFrame([&ran] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_TRUE(testsupport::runUntil([&ran] { return ran; }, 5s));
}

TEST_F(FrameTest, WindowOpensCentredAtTheDefaultSizeWithHeaderAndSideBar)
{
    WindowContainer *window = frame->window();
    ASSERT_TRUE(testsupport::runUntil([window] { return window->isVisible(); }, 10s));
    EXPECT_EQ(window->size(), QSize(750, 600));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(window->geometry().topLeft(), WindowPlacement::centredPosition(QSize(750, 600), area));
    EXPECT_GE(window->minimumWidth(), 380);
    EXPECT_GE(window->minimumHeight(), 400);

    EXPECT_TRUE(window->header()->isVisible());
    EXPECT_EQ(window->header()->height(), WindowHeader::headerHeight);

    // Without a saved session the gate hands over to the sign-in page.
    ASSERT_TRUE(testsupport::runUntil([] { return frame->currentRoute() == QStringLiteral("/login"); }, 5s));
    // The home frame: side bar beside the page of the current navigation item.
    ASSERT_TRUE(frame->pushNamed(QStringLiteral("/home")));
    ASSERT_NE(frame->home(), nullptr);
    ASSERT_TRUE(testsupport::runUntil([] { return frame->home()->sideBar()->isVisible(); }, 5s));
    ASSERT_TRUE(testsupport::runUntil([] { return !frame->home()->sideBar()->items().isEmpty(); }, 5s));
    EXPECT_TRUE(frame->home()->sideBar()->items().first().selected);
}

TEST_F(FrameTest, BackgroundAndForegroundSwitchTheLowPowerUpdateMode)
{
    ShellHooks &hooks = shellHooks();
    ASSERT_TRUE(hooks.setLowPowerUpdateMode);
    const auto wired = hooks.setLowPowerUpdateMode;
    std::vector<bool> calls;
    hooks.setLowPowerUpdateMode = [&](bool on) {
        calls.push_back(on);
        wired(on);
    };
    WindowContainer *window = frame->window();

    Q_EMIT window->blurred();
    EXPECT_TRUE(globalState().lowPowerUpdateMode);
    Q_EMIT window->focused();
    EXPECT_FALSE(globalState().lowPowerUpdateMode);
    appWindow().hide();
    EXPECT_TRUE(globalState().lowPowerUpdateMode);
    EXPECT_FALSE(window->isVisible());
    appWindow().show();
    EXPECT_FALSE(globalState().lowPowerUpdateMode);
    EXPECT_TRUE(window->isVisible());

    hooks.setLowPowerUpdateMode = wired;
    // Hiding also takes the focus away, which asks for the same mode again.
    calls.erase(std::unique(calls.begin(), calls.end()), calls.end());
    EXPECT_EQ(calls, (std::vector<bool>{true, false, true, false}));
}

TEST_F(FrameTest, EveryFrameActionIsWired)
{
    const ShellHooks &hooks = shellHooks();
    EXPECT_TRUE(hooks.handleClose && hooks.handleExit && hooks.isExiting && hooks.updateTray &&
                hooks.savePreferencesDebounce && hooks.setLowPowerUpdateMode && hooks.resumeUpdateTasks &&
                hooks.updateAutoLaunchStatus && hooks.updateTun && hooks.updateSystemProxy &&
                hooks.updateAutoLaunch && hooks.updateGroupsDebounce && hooks.isStart &&
                hooks.setCoreListener && hooks.updateBrightness && hooks.renderPause && hooks.renderResume &&
                hooks.renderForceResume && hooks.renderActive);
    Presenter &presenter = globalState().presenter();
    EXPECT_TRUE(presenter.hasNavigator && presenter.notify && presenter.message && presenter.askPassword);
    EXPECT_TRUE(presenter.hasNavigator());

    const ProfilesAction::Hooks &profiles = store->read(profilesActionProvider).hooks();
    EXPECT_NE(profiles.profiles, nullptr);
    EXPECT_TRUE(profiles.applyProfileDebounce && profiles.updateStatus && profiles.subscribeHosts);
}

// The account forms and the screens that are not built yet (the tools opened by the side bar's gear) can
// be left: their back button and Escape go back to where they were opened from.
TEST_F(FrameTest, ScreensGoBackWhereTheyWereOpened)
{
    ASSERT_TRUE(frame->pushNamed(QStringLiteral("/login")));
    const auto escape = [](QWidget *widget) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &press);
    };

    ASSERT_TRUE(frame->pushNamed(QStringLiteral("/register")));
    QPointer<RegisterPage> registration = frame->window()->findChild<RegisterPage *>();
    ASSERT_NE(registration, nullptr);
    ASSERT_NE(registration->backButton(), nullptr);
    registration->backButton()->click();
    EXPECT_EQ(frame->currentRoute(), QStringLiteral("/login"));
    EXPECT_EQ(frame->routeStack().last(), QStringLiteral("/login"));
    // The screen left is dropped; it is built afresh when opened again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(registration.isNull());

    ASSERT_TRUE(frame->pushNamed(QStringLiteral("/reset_password")));
    auto *reset = frame->window()->findChild<ResetPasswordPage *>();
    ASSERT_NE(reset, nullptr);
    escape(reset);
    EXPECT_EQ(frame->currentRoute(), QStringLiteral("/login"));
    // Nothing lies below the first route.
    while (frame->routeStack().size() > 1)
        ASSERT_TRUE(frame->popRoute());
    EXPECT_FALSE(frame->popRoute());

    ASSERT_TRUE(frame->pushNamed(QStringLiteral("/home")));
    BaseNavigator *navigator = frame->navigator();
    ASSERT_EQ(navigator->depth(), 0);
    // The side bar's gear opens the tools; Escape closes them again.
    for (int round = 0; round < 2; ++round) {
        Q_EMIT frame->home()->sideBar()->settingsRequested();
        QPointer<ToolsView> tools;
        ASSERT_TRUE(testsupport::runUntil([&] { return (tools = frame->window()->findChild<ToolsView *>()) != nullptr; }, 5s));
        escape(tools);
        ASSERT_TRUE(testsupport::runUntil([&] { return tools.isNull(); }, 5s));
        EXPECT_EQ(navigator->depth(), 0);
    }
}

// A new start of the routes (a sign-out, an expired session) closes the pages opened over the whole
// window too: they belonged to the account that left.
TEST_F(FrameTest, ANewStartOfTheRoutesClosesThePagesOverTheWindow)
{
    ASSERT_TRUE(frame->pushNamed(QStringLiteral("/home")));
    BaseNavigator *navigator = frame->navigator();
    QPointer<QWidget> page = new QWidget;
    auto pushed = navigator->push(page);
    ASSERT_EQ(navigator->depth(), 1);
    frame->resetRouteStack(QStringLiteral("/login"));
    EXPECT_EQ(navigator->depth(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(page.isNull());
    EXPECT_EQ(frame->currentRoute(), QStringLiteral("/login"));
}

// After a start, a sign-in, a sign-out or an expired session the keyboard is on the new page's first
// control (the sign-in page's e-mail field, the home page's first control, never its side bar or a blank
// filler), and the page around it is a panel named by its title: a screen reader names the page as the
// keyboard comes to it.
TEST_F(FrameTest, EveryNewPageOfTheWindowTakesTheKeyboardOnItsFirstControl)
{
    const auto signInField = []() -> QWidget * {
        auto *page = qobject_cast<LoginPage *>(frame->window()->findChild<QStackedWidget *>()->currentWidget());
        return page ? page->emailField()->editor() : nullptr;
    };
    const auto homeControl = []() -> QWidget * {
        HomePage *home = frame->homePage();
        QWidget *shown = home ? home->pageView()->shownPage() : nullptr;
        QWidget *focused = frame->window()->focusWidget();
        return shown && focused && shown->isAncestorOf(focused) && isTabStop(focused) ? focused : nullptr;
    };
    const auto pageTitle = [](const QWidget *control) {
        for (QWidget *up = control ? control->parentWidget() : nullptr; up; up = up->parentWidget()) {
            QAccessibleInterface *face = QAccessible::queryAccessibleInterface(up);
            if (face && face->role() == QAccessible::Pane)
                return face->text(QAccessible::Name);
        }
        return QString();
    };
    struct Step
    {
        const char *name;
        std::function<void()> go;
        std::function<QWidget *()> first;
        QString title;
    };
    const Step steps[] = {
        {"a start", [] { frame->resetRouteStack(QStringLiteral("/")); }, signInField, QStringLiteral("Login")},
        {"a sign-in", [] { frame->resetRouteStack(QStringLiteral("/home")); }, homeControl, QStringLiteral("Home")},
        {"a sign-out", [] { frame->resetRouteStack(QStringLiteral("/login")); }, signInField,
         QStringLiteral("Login")},
        {"a sign-in again", [] { frame->resetRouteStack(QStringLiteral("/home")); }, homeControl,
         QStringLiteral("Home")},
        {"an expired session", [] { panelSessionHooks().showLoginPage(); }, signInField, QStringLiteral("Login")},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.go();
        // The gate hands over to the sign-in page once its first frame stands.
        QWidget *first = nullptr;
        ASSERT_TRUE(testsupport::runUntil([&] { return (first = step.first()) != nullptr; }, 10s));
        EXPECT_EQ(frame->window()->focusWidget(), first);
        EXPECT_EQ(pageTitle(first), step.title);
    }
}

TEST_F(FrameTest, RoutesOpenByNameAndUnknownNamesAreRefused)
{
    EXPECT_EQ(Application::routeNames().first(), QStringLiteral("/"));
    EXPECT_TRUE(frame->pushNamed(QStringLiteral("/login")));
    EXPECT_EQ(frame->currentRoute(), QStringLiteral("/login"));
    EXPECT_FALSE(frame->pushNamed(QStringLiteral("/nowhere")));
    EXPECT_EQ(frame->currentRoute(), QStringLiteral("/login"));
    EXPECT_TRUE(frame->pushNamed(QStringLiteral("/home")));
    EXPECT_EQ(frame->currentRoute(), QStringLiteral("/home"));
}
