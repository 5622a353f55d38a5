/*
 * Checks how GlobalState is brought up from stored settings, and the AppState record that seeds
 * its store. The first tests take the record alone: its text form, its equality and hash, and the
 * seeds built from it. The start-up tests then run GlobalState::init against preferences, a
 * migration and a database that share one temporary directory, with the platform's answers
 * supplied through startupHooks. Whatever a test writes to those objects before init is what
 * start-up finds, and the results are read back from the store that init returns.
 */
#include "common/preferences.h"
#include "common/store/store.h"
#include "database/data_migration.h"
#include "database/database.h"
#include "database/profiles_dao.h"
#include "database/profiles_store.h"
#include "l10n/app_localizations.h"
#include "models/config_preferences.h"
#include "providers/app.h"
#include "providers/app_state.h"
#include "providers/config.h"
#include "providers/derived_state.h"
#include "providers/logs.h"
#include "providers/proxies_state.h"
#include "providers/runtime_state.h"
#include "providers/setup_state.h"
#include "providers/theme_state.h"
#include "state.h"
#include "support/run_task.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <stdexcept>

namespace {

using testsupport::run;

TEST(AppStateTest, TextFormNamesEveryFieldInOrder)
{
    // The whole text is compared, so a field added to, renamed in or moved within the text form
    // needs the same change here. The overlay style is rendered by its own textForm and spliced
    // in, which leaves its wording open.
    const AppState state;
    const QString expected =
        QStringLiteral(
            "AppState(isInit: false, backBlock: false, pageLabel: PageLabel.dashboard, packages: [], "
            "sortNum: 0, viewSize: Size(0.0, 0.0), sideWidth: 0.0, delayMap: {}, groups: [], "
            "brightness: Brightness.light, runTime: null, providers: [], localIp: null, "
            "requests: FixedList<TrackerInfo>(maxLength: 1000, length: 0), version: 0, "
            "logs: FixedList<Log>(maxLength: 1000, length: 0), "
            "traffics: FixedList<Traffic>(maxLength: 30, length: 0), "
            "totalTraffic: Traffic(up: 0, down: 0), realTunEnable: false, loading: false, "
            "systemUiOverlayStyle: ") +
        textForm(SystemUiOverlayStyle{}) + QStringLiteral(", coreStatus: CoreStatus.connecting)");
    EXPECT_EQ(textForm(state), expected);

    AppState other;
    // Both levels are filled out of key order, b before a and y before x, while the expected text
    // is sorted. An empty delay prints as null and -1 as a plain number.
    other.delayMap = {
        {QStringLiteral("https://b.test"), {{QStringLiteral("y"), 20}, {QStringLiteral("x"), std::nullopt}}},
        {QStringLiteral("https://a.test"), {{QStringLiteral("z"), -1}}}};
    other.sideWidth = 80.5;
    other.runTime = 1500;
    const QString text = textForm(other);
    EXPECT_TRUE(text.contains(
        QStringLiteral("delayMap: {https://a.test: {z: -1}, https://b.test: {x: null, y: 20}}")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("sideWidth: 80.5, ")));
    EXPECT_TRUE(text.contains(QStringLiteral("runTime: 1500, ")));
}

TEST(AppStateTest, EqualityAndHashCompareTheListsByContent)
{
    AppState a;
    AppState b;
    // Separate bounded lists with the same items and capacity: equal, unlike the lists themselves.
    ASSERT_FALSE(a.traffics == b.traffics);
    EXPECT_EQ(a, b);
    // Equal records must hash alike, here without a seed and below with the seed 7, or a hashed
    // container could miss an entry it holds.
    EXPECT_EQ(qHash(a), qHash(b));

    // One sample in b makes the records differ. The same sample added to a makes them equal again,
    // although the two lists are still separate objects.
    b.traffics.add(Traffic{.up = 1, .down = 2});
    EXPECT_NE(a, b);
    a.traffics.add(Traffic{.up = 1, .down = 2});
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a, 7), qHash(b, 7));

    // Both log lists are empty, so the difference comes from the capacity alone: 500 against the
    // default 1000.
    b.logs = FixedList<Log>(500);
    EXPECT_NE(a, b);
    // Copying a over b undoes the capacity change, which leaves the core status as the one field
    // that differs below.
    b = a;
    b.coreStatus = CoreStatus::connected;
    EXPECT_NE(a, b);
    // Unequal records may share a hash by contract, so this line checks something more: that
    // coreStatus takes part in the hash.
    EXPECT_NE(qHash(a), qHash(b));
}

TEST(AppStateTest, OverridesSeedEveryRuntimeSliceFromTheRecord)
{
    AppState state;
    state.version = 3;
    state.brightness = Brightness::dark;
    state.coreStatus = CoreStatus::disconnected;
    state.localIp = QStringLiteral("10.0.0.2");
    const std::vector<store::Seed> seeds = buildAppStateOverrides(state);
    // The number of seeds is fixed here, so a slice added to or dropped from
    // buildAppStateOverrides needs this count changed too. The reads below sample six of the 19.
    ASSERT_EQ(seeds.size(), 19u);

    store::Store store(seeds);
    EXPECT_EQ(store.read(versionProvider), 3);
    EXPECT_EQ(store.read(systemBrightnessProvider), Brightness::dark);
    EXPECT_EQ(store.read(coreStatusProvider), CoreStatus::disconnected);
    EXPECT_EQ(store.read(localIpProvider), QStringLiteral("10.0.0.2"));
    // The very lists of the record: nothing else holds them yet.
    EXPECT_TRUE(store.read(trafficsProvider) == state.traffics);
    EXPECT_TRUE(store.read(requestsProvider) == state.requests);
}

// The settings, the database and the home directory in a temporary directory.
class StartupTest : public ::testing::Test
{
  protected:
    // Members are built in the order they are declared, not the order written here, so m_dir has
    // to stay first: the other paths come from it. The database gets its path through a callback.
    // Its sanitized flag reads as already set, and setting it just reports success.
    StartupTest()
        : m_prefs(m_dir.path()), m_migration(m_prefs, m_dir.path()),
          m_database([path = m_dir.filePath(QStringLiteral("database.sqlite"))] { return path; },
                     Database::SanitizedFlag{
                         .read = []() -> QCoro::Task<std::optional<bool>> { co_return true; },
                         .set = []() -> QCoro::Task<bool> { co_return true; },
                     })
    {
        // The hooks hold plain pointers to fixture members. m_state is declared after them and so
        // destroyed before them, which keeps the pointers valid for its whole life.
        m_state.startupHooks.preferences = &m_prefs;
        m_state.startupHooks.migration = &m_migration;
        m_state.startupHooks.database = &m_database;
        // A fixed en_US answer keeps the locale chosen without a stored setting from depending on
        // the machine.
        m_state.startupHooks.platformLocales = [] {
            return QList<AppLocale>{AppLocale{QStringLiteral("en"), {}, QStringLiteral("US")}};
        };
    }
    // Start-up loads a locale that outlives the fixture, zh_CN in one test, so plain English is
    // put back for the tests that follow.
    ~StartupTest() override { AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}}); }

    QTemporaryDir m_dir;
    Preferences m_prefs;
    Migration m_migration;
    Database m_database;
    GlobalState m_state;
};

TEST_F(StartupTest, WithoutStoredSettingsTheStoreStartsFromDefaultsAndTheSeed)
{
    // Dark differs from the light default of AppState, so finding it in the store below proves
    // that the hook was asked. The 4 given to init is traced the same way, through
    // versionProvider.
    m_state.startupHooks.platformBrightness = [] { return Brightness::dark; };
    store::Store *store = run(m_state.init(4));
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store, &m_state.container());

    EXPECT_EQ(store->read(configProvider), Config{});
    EXPECT_EQ(store->read(currentProfileIdProvider), std::nullopt);
    EXPECT_FALSE(store->read(initProvider));
    EXPECT_EQ(store->read(versionProvider), 4);
    EXPECT_EQ(store->read(coreStatusProvider), CoreStatus::connecting);
    EXPECT_EQ(store->read(systemBrightnessProvider), Brightness::dark);
    EXPECT_EQ(store->read(runTimeProvider), std::nullopt);
    EXPECT_EQ(store->read(requestsProvider).maxLength(), 1000);
    EXPECT_EQ(store->read(logsProvider).maxLength(), 1000);
    EXPECT_EQ(store->read(trafficsProvider).maxLength(), 30);
    EXPECT_TRUE(store->read(trafficsProvider).isEmpty());
    EXPECT_TRUE(store->read(profilesProvider).isEmpty());
    EXPECT_EQ(AppLocalizations::localeName(), QStringLiteral("en_US"));
    ASSERT_TRUE(m_state.packageInfo().has_value());
    EXPECT_FALSE(m_state.packageInfo()->version.isEmpty());
    // No desktop accent service was offered.
    EXPECT_FALSE(m_state.accentColor.has_value());
    // Nothing was stored to migrate: only the data version is written; the defaults need no record.
    EXPECT_FALSE(run(m_prefs.getConfigMap()).has_value());
    EXPECT_EQ(run(m_prefs.getVersion()), Preferences::currentVersion);

    // A GlobalState can be started once: after a successful init, another call throws instead of
    // building a second store.
    EXPECT_THROW(run(m_state.init(4)), std::logic_error);
}

TEST_F(StartupTest, StoredSettingsProfilesLocaleAndWindowAreTakenInOrder)
{
    Config config;
    config.currentProfileId = 7;
    config.appSettingProps.locale = QStringLiteral("zh_CN");
    config.windowProps.width = 900;
    config.windowProps.height = 700;
    ASSERT_TRUE(run(m_prefs.setVersion()));
    ASSERT_TRUE(run(saveConfig(m_prefs, config)));
    // List order and id order disagree: 7 is stored before 3. A result sorted by id would come
    // back as 3, 7 and fail the checks at the end.
    Profile second{.id = 3, .label = QStringLiteral("second")};
    Profile first{.id = 7, .label = QStringLiteral("first")};
    run(m_database.profilesDao().setAll({first, second}));

    std::optional<WindowProps> windowGot;
    QString localeAtWindow;
    bool storeAtWindow = false;
    // The hook notes what exists at the moment it runs, because the final state cannot show the
    // order. The locale must be loaded and the store in place before the window is set up.
    m_state.startupHooks.initWindow = [&](WindowProps props) -> QCoro::Task<> {
        windowGot = props;
        localeAtWindow = AppLocalizations::localeName();
        storeAtWindow = m_state.hasContainer();
        co_return;
    };
    // A hook that answers with nothing is not the same as no hook: here a default colour is set,
    // while without the hook accentColor stays empty.
    m_state.startupHooks.accentColor = []() -> QCoro::Task<std::optional<QColor>> { co_return std::nullopt; };

    store::Store *store = run(m_state.init(0));
    EXPECT_EQ(store->read(currentProfileIdProvider), 7);
    EXPECT_EQ(store->read(appSettingProvider).locale, QStringLiteral("zh_CN"));
    ASSERT_TRUE(windowGot.has_value());
    EXPECT_EQ(*windowGot, config.windowProps);
    EXPECT_EQ(localeAtWindow, QStringLiteral("zh_CN"));
    EXPECT_TRUE(storeAtWindow);
    // The desktop offered no accent: the default blue.
    EXPECT_EQ(m_state.accentColor, QColor::fromRgba(0xFF1976D2));

    const QList<Profile> &profiles = store->read(profilesProvider);
    ASSERT_EQ(profiles.size(), 2);
    EXPECT_EQ(profiles[0].id, 7);
    EXPECT_EQ(profiles[1].id, 3);
    ASSERT_NE(m_state.profiles(), nullptr);
    EXPECT_EQ(m_state.profiles()->value().size(), 2);
}

TEST_F(StartupTest, AFailingAccentRequestLeavesTheColourUnsetAndStartUpGoesOn)
{
    // The co_return after the throw is never reached, but it makes the lambda a coroutine. The
    // exception is therefore kept in the task and raised where the task is awaited, not at the
    // call.
    m_state.startupHooks.accentColor = []() -> QCoro::Task<std::optional<QColor>> {
        throw std::runtime_error("portal gone");
        co_return std::nullopt;
    };
    run(m_state.init(0));
    EXPECT_FALSE(m_state.accentColor.has_value());
    EXPECT_TRUE(m_state.hasContainer());
}

TEST_F(StartupTest, AFailingWindowSetUpFailsTheStartUp)
{
    m_state.startupHooks.initWindow = [](WindowProps) -> QCoro::Task<> {
        throw std::runtime_error("no display");
        co_return;
    };
    // The window is not optional in the way the accent colour is: its exception leaves init with
    // its type unchanged.
    EXPECT_THROW(run(m_state.init(0)), std::runtime_error);
}

} // namespace
