/*
 * Checks that the separate settings slices and the combined config record stay in step, and that
 * changes to the record reach storage after a delay. One record with changed parts seeds a store
 * or is written into it slice by slice, and the combined provider is compared with it. The saving
 * tests put a saver on a store and move a fake clock, so the 600 ms delay can be checked to the
 * millisecond. Most of them collect the saved records in a list; the last one goes through real
 * preferences in a temporary directory.
 */
#include "common/clock.h"
#include "common/debouncer.h"
#include "common/preferences.h"
#include "enums/enums.h"
#include "models/config_preferences.h"
#include "providers/config.h"
#include "providers/config_save.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A record in which every part differs from its default.
Config changedConfig()
{
    // The test that rebuilds the record slice by slice relies on these differences: a part left at
    // its default would make its edit look as if it had not reached the combined record.
    Config config;
    config.currentProfileId = 42;
    config.overrideDns = true;
    config.appSettingProps.autoRun = true;
    config.appSettingProps.locale = QStringLiteral("ja");
    config.networkProps.systemProxy = false;
    config.vpnProps.ipv6 = false;
    config.themeProps.themeMode = ThemeMode::dark;
    config.proxiesStyleProps.type = ProxiesType::list;
    config.windowProps = WindowProps{.width = 800, .height = 640, .top = 10, .left = std::nullopt};
    config.patchClashConfig.mixedPort = 7000;
    config.excludeSSIDs = {QStringLiteral("office")};
    config.externalControllerSecret = QStringLiteral("0123abcd");
    return config;
}

// One edit per settings slice: it writes the part taken from `from` into the store.
struct SliceEdit
{
    // Shown in the failure message, to tell which slice did not arrive.
    const char *name;
    // Takes the whole record and picks its own part, so that all edits share one signature and can
    // run in a loop.
    std::function<void(store::Store &, const Config &from)> write;
};

// Built on the first call and shared by the tests through a reference. A slice that changedConfig
// alters but this list lacks makes the rebuilt record differ from the full one at the end.
const std::vector<SliceEdit> &sliceEdits()
{
    static const std::vector<SliceEdit> edits{
        {"appSetting", [](store::Store &s,
                          const Config &c) { s.notifier(appSettingProvider).setValue(c.appSettingProps); }},
        {"window",
         [](store::Store &s, const Config &c) { s.notifier(windowSettingProvider).setValue(c.windowProps); }},
        {"vpn",
         [](store::Store &s, const Config &c) { s.notifier(vpnSettingProvider).setValue(c.vpnProps); }},
        {"network", [](store::Store &s,
                       const Config &c) { s.notifier(networkSettingProvider).setValue(c.networkProps); }},
        {"theme",
         [](store::Store &s, const Config &c) { s.notifier(themeSettingProvider).setValue(c.themeProps); }},
        {"currentProfileId",
         [](store::Store &s, const Config &c) {
             s.notifier(currentProfileIdProvider).setValue(c.currentProfileId);
         }},
        {"overrideDns",
         [](store::Store &s, const Config &c) { s.notifier(overrideDnsProvider).setValue(c.overrideDns); }},
        {"proxiesStyle",
         [](store::Store &s, const Config &c) {
             s.notifier(proxiesStyleSettingProvider).setValue(c.proxiesStyleProps);
         }},
        {"patchClashConfig",
         [](store::Store &s, const Config &c) {
             s.notifier(patchClashConfigProvider).setValue(c.patchClashConfig);
         }},
        {"excludeSSIDs",
         [](store::Store &s, const Config &c) { s.notifier(excludeSSIDsProvider).setValue(c.excludeSSIDs); }},
        {"externalControllerSecret",
         [](store::Store &s, const Config &c) {
             s.notifier(externalControllerSecretProvider).setValue(c.externalControllerSecret);
         }},
    };
    return edits;
}

// A saver writing into a list instead of the preferences, on a fake clock.
class ConfigSaveTest : public ::testing::Test
{
  protected:
    ConfigSaver::Save recorder()
    {
        // The record is taken by value, so each entry is a snapshot that later edits of the store
        // cannot change. The coroutine never suspends, so the entry is in the list as soon as the
        // call returns. It writes through the fixture, which must outlive the saver.
        return [this](Config config) -> QCoro::Task<bool> {
            saved.push_back(std::move(config));
            co_return true;
        };
    }

    FakeClock clock;
    // Declared after the clock it points the code at, and therefore undone before that clock is
    // destroyed.
    ClockOverride useClock{clock};
    std::vector<Config> saved;
};

TEST(SettingsSlices, StoreWithoutSeedsGivesTheDefaultRecord)
{
    store::Store store;
    // The combined record is computed from the slices, so this also shows that the slices' own
    // defaults agree with those of Config.
    EXPECT_EQ(store.read(configProvider), Config{});
    EXPECT_EQ(store.read(currentProfileIdProvider), std::nullopt);
    EXPECT_FALSE(store.read(overrideDnsProvider));
    EXPECT_TRUE(store.read(excludeSSIDsProvider).isEmpty());
}

TEST(SettingsSlices, SeedsAndEditsReachTheCombinedRecord)
{
    const Config config = changedConfig();
    store::Store seeded(configSeeds(config));
    EXPECT_EQ(seeded.read(configProvider), config);

    // Each slice carries exactly its own field: writing one part at a time rebuilds the whole record.
    store::Store store;
    // Starts as the default record and then follows the store, one slice behind.
    Config expected;
    for (const SliceEdit &edit : sliceEdits()) {
        edit.write(store, config);
        const Config partial = store.read(configProvider);
        // Catches a slice that the combined record does not read. The comparison after the loop
        // catches the other mistakes, such as a slice that lands in the wrong field or overwrites
        // an earlier one.
        EXPECT_NE(partial, expected) << edit.name << " did not reach the combined record";
        expected = partial;
    }
    EXPECT_EQ(expected, config);
}

TEST(SettingsSlices, WholeRecordRoundTripsThroughThePreferences)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Config config = changedConfig();
    {
        // The inner scope ends this object before the directory is opened again, so the record has
        // to come from what was stored and not from the first object's memory.
        Preferences prefs(dir.path());
        ASSERT_TRUE(QCoro::waitFor(saveConfig(prefs, config)));
    }
    Preferences reopened(dir.path());
    const auto map = QCoro::waitFor(reopened.getConfigMap());
    ASSERT_TRUE(map.has_value());
    EXPECT_EQ(fromJson<Config>(*map), config);
}

TEST_F(ConfigSaveTest, SettingAnEqualPartRecomputesNothingAndSavesNothing)
{
    const Config config = changedConfig();
    store::Store store(configSeeds(config));
    ConfigSaver saver(store, recorder());
    int recomputed = 0;
    auto counting = store.listen(configProvider, [&](const Config *, const Config &) { ++recomputed; });

    // The store is seeded with the same values, so each write compares equal to what is already
    // there and must stop at the slice, before the combined record is computed again.
    for (const SliceEdit &edit : sliceEdits())
        edit.write(store, Config(config)); // an equal copy of every part
    // The same rule for update: a function that returns its argument unchanged must not count as a
    // change.
    store.notifier(appSettingProvider).update([](AppSettingProps props) { return props; });

    EXPECT_EQ(recomputed, 0);
    EXPECT_FALSE(debouncer().isPending(FunctionTag::savePreferences));
    // Longer than the 600 ms delay, so a save that had been scheduled by mistake would show up in
    // the list.
    clock.advance(1s);
    EXPECT_TRUE(saved.empty());
}

TEST_F(ConfigSaveTest, BurstOfChangesGivesOneWriteAfterTheLast)
{
    store::Store store;
    ConfigSaver saver(store, recorder());

    // The changes fall at 0, 200 and 400 ms. A delay counted from the first one would save at 600
    // ms, with only part of the burst certain to be settled; counted from the last one, the save
    // is due at 1000 ms.
    store.notifier(overrideDnsProvider).setValue(true);
    clock.advance(200ms);
    store.notifier(currentProfileIdProvider).setValue(7);
    clock.advance(200ms);
    store.notifier(appSettingProvider).update([](AppSettingProps props) {
        props.autoLaunch = true;
        return props;
    });

    // 400 + 599 = 999 ms, one millisecond before the save is due.
    clock.advance(599ms);
    EXPECT_TRUE(saved.empty()) << "the delay counts from the last change";
    clock.advance(1ms);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_TRUE(saved[0].overrideDns);
    EXPECT_EQ(saved[0].currentProfileId, 7);
    EXPECT_TRUE(saved[0].appSettingProps.autoLaunch);
    EXPECT_EQ(saved[0], store.read(configProvider));

    // One burst gives one write; the saver must not repeat it while nothing changes.
    clock.advance(5s);
    EXPECT_EQ(saved.size(), 1u);
}

TEST_F(ConfigSaveTest, SaveNowWritesAtOnceAndThePendingSaveStillRuns)
{
    store::Store store;
    ConfigSaver saver(store, recorder());
    store.notifier(overrideDnsProvider).setValue(true);

    // Writes without moving the clock, so the result cannot come from the delayed save.
    EXPECT_TRUE(QCoro::waitFor(saver.saveNow()));
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_TRUE(saved[0].overrideDns);

    // The immediate write does not cancel the scheduled one. As nothing changed in between, the
    // second record equals the first.
    clock.advance(600ms);
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[1], saved[0]);
}

TEST_F(ConfigSaveTest, PendingSaveOfAGoneSaverDoesNothing)
{
    store::Store store;
    {
        // The saver dies while its save is still scheduled. When the delay runs out, the scheduled
        // call must notice this and neither save nor use the destroyed object.
        ConfigSaver saver(store, recorder());
        store.notifier(overrideDnsProvider).setValue(true);
    }
    clock.advance(600ms);
    EXPECT_TRUE(saved.empty());
}

TEST(ConfigSaveIntoPreferences, DebouncedSaveLandsUnderConfig)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FakeClock clock;
    ClockOverride useClock(clock);
    Preferences prefs(dir.path());
    store::Store store;
    // Here the saver gets the preferences themselves instead of a save function. It is declared
    // after them and the store, so it is destroyed first.
    ConfigSaver saver(store, prefs);

    store.notifier(themeSettingProvider).update([](ThemeProps props) {
        props.pureBlack = true;
        return props;
    });
    // Runs the scheduled save; the map read below is absent if nothing was written under the
    // config entry.
    clock.advance(600ms);

    const auto map = QCoro::waitFor(prefs.getConfigMap());
    ASSERT_TRUE(map.has_value());
    EXPECT_TRUE(fromJson<Config>(*map).themeProps.pureBlack);
}

} // namespace
