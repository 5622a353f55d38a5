/*
 * Taps the switch rows of the settings page and checks the stored settings, then what those
 * settings cause elsewhere: how the window closes, what reaches the start-at-login entry, and
 * whether the start-up update check runs. A tap writes to the store, and both the row and the
 * window manager follow the store. A table ties every row to its field by position, and the tests
 * find their rows through it.
 */
#include "common/clock.h"
#include "manager/window.h"
#include "manager/window_manager.h"
#include "pages/views/application_setting_view.h"
#include "providers/config.h"
#include "providers/update_action.h"
#include "shell_fixture.h"
#include "widgets/list_item.h"
#include "widgets/list_item_controls.h"
#include "widgets/window_container.h"
#include "widgets/window_header.h"

#include <QCoro/QCoroTask>
#include <memory>

using namespace std::chrono_literals;

namespace {

struct AppSwitchCase
{
    const char *name;
    // A pointer to member lets one loop read and write a different field for each row, as in
    // before.*c.field.
    bool AppSettingProps::*field;
    bool byDefault;
};

// The rows in the order the view shows them, with the field each writes and its default.
const AppSwitchCase appSwitchCases[] = {
    {"minimizeOnExit", &AppSettingProps::minimizeOnExit, true},
    {"autoLaunch", &AppSettingProps::autoLaunch, false},
    {"silentLaunch", &AppSettingProps::silentLaunch, false},
    {"autoRun", &AppSettingProps::autoRun, false},
    {"isAnimateToPage", &AppSettingProps::isAnimateToPage, true},
    {"closeConnections", &AppSettingProps::closeConnections, true},
    {"onlyStatisticsProxy", &AppSettingProps::onlyStatisticsProxy, false},
    {"autoCheckUpdate", &AppSettingProps::autoCheckUpdate, true},
};

class ApplicationSettingsTest : public ShellFixture
{
  protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        view = std::make_unique<ApplicationSettingView>(store);
        view->resize(400, 720);
        view->show();
        nextTurn();
    }
    void TearDown() override
    {
        // The view goes before the base fixture takes down its own state, so no widget is left to
        // react to that.
        view.reset();
        ShellFixture::TearDown();
    }

    const AppSettingProps &settings() { return store.read(appSettingProvider); }
    // Turns a field into a row by its position in the table, so the table must keep the order of
    // the view. A field that is not in the table gives nullptr, which the callers do not check.
    ListItem *row(bool AppSettingProps::*field)
    {
        for (std::size_t i = 0; i < std::size(appSwitchCases); ++i) {
            if (appSwitchCases[i].field == field)
                return view->rows().at(int(i));
        }
        return nullptr;
    }
    // A row without a switch counts as off.
    static bool shownOn(ListItem *row) { return row->switchControl() && row->switchControl()->value(); }

    store::Store store;
    std::unique_ptr<ApplicationSettingView> view;
};

TEST_F(ApplicationSettingsTest, EachRowFlipsOnlyItsOwnFieldAndShowsTheStoredValue)
{
    // Stops the test here when the numbers differ, since at() below would otherwise run past the
    // end of the rows.
    ASSERT_EQ(view->rows().size(), int(std::size(appSwitchCases)));
    for (std::size_t i = 0; i < std::size(appSwitchCases); ++i) {
        const AppSwitchCase &c = appSwitchCases[i];
        SCOPED_TRACE(c.name);
        ListItem *item = view->rows().at(int(i));
        // Has to be a copy: settings() returns a reference to the stored value, which the tap is
        // about to change.
        const AppSettingProps before = settings();
        EXPECT_EQ(before.*c.field, c.byDefault);
        EXPECT_EQ(shownOn(item), c.byDefault);

        item->tap();
        AppSettingProps expected = before;
        expected.*c.field = !c.byDefault;
        // Compares the whole struct, so a row that also touched a neighbouring field would fail.
        EXPECT_EQ(settings(), expected);
        EXPECT_EQ(shownOn(item), !c.byDefault);

        // A write from elsewhere (the tray menu, a restore) reaches the row's switch.
        store.notifier(appSettingProvider).update([&c](AppSettingProps props) {
            props.*c.field = c.byDefault;
            return props;
        });
        // Each round ends with the defaults restored, which the next row's first check depends on.
        EXPECT_EQ(settings(), before);
        EXPECT_EQ(shownOn(item), c.byDefault);
    }
}

TEST_F(ApplicationSettingsTest, MinimizeOnExitDecidesWhatClosingTheWindowDoes)
{
    WindowExtManager windowExt;
    auto container = std::make_unique<WindowContainer>();
    auto manager = std::make_unique<WindowManager>(store, container.get(), windowExt);
    int exits = 0;
    int saves = 0;
    bool exiting = false;
    shellHooks().isExiting = [&] { return exiting; };
    // Once this has run, isExiting answers true, so whatever follows sees a program that is
    // already on its way out.
    shellHooks().handleExit = [&]() -> QCoro::Task<> {
        ++exits;
        exiting = true;
        co_return;
    };
    shellHooks().savePreferencesDebounce = [&] { ++saves; };
    appWindow().init(WindowProps{});
    appWindow().setTrayPresent([] { return true; });
    appWindow().show();
    nextTurn();

    // On (the default): the window hides to the tray and the settings are saved at once.
    EXPECT_FALSE(container->close());
    EXPECT_FALSE(container->isVisible());
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(exits, 0);
    appWindow().setTrayPresent({});

    row(&AppSettingProps::minimizeOnExit)->tap();
    ASSERT_FALSE(settings().minimizeOnExit);
    appWindow().show();
    nextTurn();
    container->header()->closeButton()->click();
    nextTurn();
    EXPECT_EQ(exits, 1);
    // The manager was given the container's pointer, so it is destroyed first.
    manager.reset();
    container.reset();
}

TEST_F(ApplicationSettingsTest, AutoLaunchReachesTheStartAtLoginEntryOnlyOnceTheRowSettles)
{
    FakeClock clock;
    ClockOverride use(clock);
    WindowExtManager windowExt;
    auto manager = std::make_unique<WindowManager>(store, nullptr, windowExt);
    std::vector<bool> applied;
    shellHooks().updateAutoLaunchStatus = [&](bool on) { applied.push_back(on); };
    ListItem *autoLaunch = row(&AppSettingProps::autoLaunch);

    // On and off again within the debounce: only the last value goes to the entry, once (the entry
    // itself changes only when it differs).
    autoLaunch->tap();
    clock.advance(300ms);
    autoLaunch->tap();
    // The second tap starts the 600 ms again: counted from the first tap, the value goes out at
    // 900 ms, not at 600.
    clock.advance(599ms);
    EXPECT_TRUE(applied.empty());
    clock.advance(1ms);
    // The value is handed on even though it equals the one before the two taps; comparing it with
    // the entry is not done at this level.
    EXPECT_EQ(applied, std::vector<bool>{false});
    EXPECT_FALSE(settings().autoLaunch);

    autoLaunch->tap();
    clock.advance(599ms);
    EXPECT_EQ(applied.size(), 1u);
    clock.advance(1ms);
    EXPECT_EQ(applied, (std::vector<bool>{false, true}));
    EXPECT_TRUE(settings().autoLaunch);
    manager.reset();
}

TEST_F(ApplicationSettingsTest, AutoCheckUpdateDecidesWhetherTheStartUpCheckRuns)
{
    FakeClock clock;
    ClockOverride use(clock);
    int checks = 0;
    const auto check = [&checks]() -> QCoro::Task<UpdateCheck::Result> {
        ++checks;
        co_return UpdateCheck::Result{.outcome = UpdateCheck::Outcome::failed};
    };
    // Plays one program start: schedules the check, lets its delay pass on the fake clock and
    // gives the event loop a turn to run what has become due.
    const auto startUp = [&] {
        auto running = UpdateAction::scheduleAutoCheckUpdateAfterUiReady(store, UpdateCheck::Ui{}, check);
        clock.advance(UpdateAction::autoCheckDelay);
        nextTurn();
        Q_UNUSED(running);
    };
    startUp();
    EXPECT_EQ(checks, 1);

    row(&AppSettingProps::autoCheckUpdate)->tap();
    ASSERT_FALSE(settings().autoCheckUpdate);
    startUp();
    // The count from the first start is unchanged, so with the setting off the check function is
    // not called at all.
    EXPECT_EQ(checks, 1);
}

} // namespace
