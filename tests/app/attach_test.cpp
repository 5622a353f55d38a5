#include "application.h"
#include "common/app_path.h"
#include "common/clock.h"
#include "common/common_print.h"
#include "common/debouncer.h"
#include "common/key_value_file.h"
#include "common/preferences.h"
#include "core/core_controller.h"
#include "core/core_service.h"
#include "database/data_migration.h"
#include "database/db_fixture.h"
#include "database/profiles_store.h"
#include "manager/navigation.h"
#include "manager/window.h"
#include "models/remote_config.h"
#include "providers/app.h"
#include "providers/config.h"
#include "providers/core_action.h"
#include "providers/current_page_label.h"
#include "providers/proxies_state.h"
#include "providers/runtime_state.h"
#include "providers/setup_state.h"
#include "providers/system_action.h"
#include "remote_config/config_service.h"
#include "state.h"
#include "support/built_program.h"
#include "support/run_task.h"
#include "widgets/window_container.h"

// A loopback origin for the subscription that the first profile update fetches; no other source of
// this program builds it.
#include "core/e2e/loopback_http.cpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSessionManager>
#include <QTemporaryDir>
#include <cstddef>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace attachtest {

using core_test::OriginServer;

// Waits on the core and the loopback servers for up to 30 s.
bool spinUntil(const std::function<bool()> &done)
{
    return testsupport::runUntil(done, 30s);
}

// Lets the event loop run for a moment, for what would have happened by now if it were going to.
void settle()
{
    testsupport::runUntil([] { return false; }, 300ms);
}

// Storage of the preferences that cannot be opened at all (a directory that cannot be written).
class UnavailableFile : public KeyValueFile
{
  public:
    using KeyValueFile::KeyValueFile;
    LoadResult load() const override { return LoadResult{}; }
    bool write(const nlohmann::ordered_json &) const override { return false; }
    bool setAside() const override { return false; }
};

// One start of the program as the entry makes it, in a home of its own: the global state initialised
// from its own preferences and database, the frame over that store, the development core over a real
// socket, the program's clock a test clock. The end of the process is only recorded.
class AttachTest : public ::testing::Test
{
  protected:
    struct Start
    {
        bool silentLaunch = false;
        // The preferences cannot be opened; the answer to the question that follows.
        bool preferencesUnavailable = false;
        std::optional<bool> answer;
    };

    void SetUp() override
    {
        if (!QFileInfo(testsupport::devCoreBinary()).isExecutable())
            GTEST_SKIP() << "tarvoCore is not built at " << testsupport::devCoreBinary().toStdString();
        ASSERT_TRUE(home.isValid());
        // Start-at-login and the desktop's files are looked up under HOME and the XDG folders.
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            savedEnvironment.emplace_back(name, qgetenv(name));
            qputenv(name, QDir(home.path()).filePath(QString::fromLatin1(name)).toUtf8());
        }
        QDir().mkpath(paths.homeDirPath());
        savedRemoteConfig = currentRemoteConfig();
        remoteConfigSource().setCurrent(std::nullopt);
    }

    void TearDown() override
    {
        if (frame) {
            if (!store->read(systemActionProvider).isExiting())
                testsupport::run(store->read(systemActionProvider).handleExit());
            frame.reset();
        }
        commonPrint().detach();
        if (service)
            testsupport::run(service->destroy());
        useService.reset();
        service.reset();
        useGlobal.reset();
        global.reset();
        migration.reset();
        preferences.reset();
        database.reset();
        remoteConfigSource().setCurrent(savedRemoteConfig);
        for (const auto &[name, value] : savedEnvironment)
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }

    // Initialises the global state, builds the frame and lets it attach. `beforeStart` runs on the store
    // before the frame starts (stored settings, profiles).
    void start(Start how, const std::function<void(store::Store &)> &beforeStart = {})
    {
        if (how.preferencesUnavailable)
            preferences = std::make_unique<Preferences>(
                std::make_shared<UnavailableFile>(paths.sharedPreferencesPath()));
        else
            preferences = std::make_unique<Preferences>(paths.homeDirPath());
        migration = std::make_unique<Migration>(*preferences, paths.homeDirPath());
        database = std::make_unique<Database>([this] { return paths.databasePath(); },
                                              dbtest::memoryFlag(std::make_shared<dbtest::FlagStore>()));
        service = std::make_unique<CoreService>(
            CoreServiceOptions{QDir(home.path()).filePath(QStringLiteral("core.sock")),
                               testsupport::devCoreBinary(), nullptr, nullptr});
        useService.emplace(*service);
        ASSERT_TRUE(spinUntil([&] { return service->serverReady().isCompleted(); }));

        global.emplace();
        useGlobal.emplace(*global);
        auto props = std::make_shared<std::optional<WindowProps>>();
        global->startupHooks.initWindow = [props](WindowProps stored) -> QCoro::Task<> {
            *props = std::move(stored);
            co_return;
        };
        global->startupHooks.viewSeeds = [](const AppState &seed) {
            return std::vector<store::Seed>{currentPageLabelProvider.seed(seed.pageLabel),
                                            backBlockProvider.seed(seed.backBlock)};
        };
        global->startupHooks.preferences = preferences.get();
        global->startupHooks.migration = migration.get();
        global->startupHooks.database = database.get();
        store = testsupport::run(global->init(0));
        ASSERT_NE(store, nullptr);
        store->notifier(appSettingProvider).update([&](AppSettingProps settings) {
            settings.silentLaunch = how.silentLaunch;
            return settings;
        });
        if (beforeStart)
            beforeStart(*store);

        frame = std::make_unique<Application>(
            *store, Application::Options{.signalHandlers = false, .platformListeners = false});
        // No remote configuration but the test's own; no update check.
        frame->setPanelSteps(Application::PanelSteps{
            .restorePanelCache = []() -> QCoro::Task<> { co_return; },
            .refreshPanelDataInBackground = [] {},
            .scheduleAutoCheckUpdateAfterUiReady = [] {},
            .ensureOssConfigLoaded = [] {},
        });
        SystemAction::Services services = SystemAction::Services::defaults();
        services.hasSystemProxyPlatform = [] { return false; };
        services.stopSystemProxy = []() -> QCoro::Task<bool> { co_return true; };
        services.endProcess = [this] { ++processEnds; };
        store->read(systemActionProvider).setServices(std::move(services));
        ASSERT_TRUE(props->has_value());
        appWindow().init(**props);
        QObject::connect(frame.get(), &Application::attachFinished, [this](bool ok) { attached = ok; });
        frame->start();
        // The frame's own dialog host answers questions from here on; the test answers instead.
        global->presenter().message = [this, how](QString,
                                                  QString message) -> QCoro::Task<std::optional<bool>> {
            asked.append(message);
            co_return how.answer;
        };
    }

    // The connection shows as made no sooner than the core link's minimum time, on the test clock; that
    // much of it passes once the core has connected (its wait began with the attempt).
    bool waitForAttach()
    {
        if (!spinUntil([&] { return attached || service->isCompleted(); }))
            return false;
        if (!attached)
            clock.advance(CoreAction::minimumConnectTime);
        return spinUntil([&] { return attached.has_value(); });
    }

    bool windowVisible() const { return frame->window() && frame->window()->isVisible(); }

    QTemporaryDir home;
    AppPath paths{AppPath::Directories{QDir(home.path()).filePath(QStringLiteral("support")),
                                       QDir(home.path()).filePath(QStringLiteral("temp")),
                                       QDir(home.path()).filePath(QStringLiteral("downloads"))}};
    AppPathOverride usePaths{paths};
    FakeClock clock;
    ClockOverride useClock{clock};
    ConfigService remoteConfigs{ConfigService::Settings{}};
    ConfigServiceOverride useRemoteConfigs{remoteConfigs};
    std::vector<std::pair<const char *, QByteArray>> savedEnvironment;
    std::optional<RemoteConfig> savedRemoteConfig;

    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<Migration> migration;
    std::unique_ptr<Database> database;
    std::unique_ptr<CoreService> service;
    std::optional<CoreServiceOverride> useService;
    std::optional<GlobalState> global;
    std::optional<GlobalStateOverride> useGlobal;
    store::Store *store = nullptr;
    std::unique_ptr<Application> frame;
    std::optional<bool> attached;
    int processEnds = 0;
    QStringList asked;
};

// Silent launch keeps the window hidden and holds the first profile update back for two seconds;
// without it the window shows and the update starts at once.
class SilentLaunchTest : public AttachTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(SilentLaunchTest, DecidesTheWindowAndWhenTheFirstProfileUpdateStarts)
{
    const bool silent = GetParam();
    OriginServer subscription("proxies: []\n");
    Start how;
    how.silentLaunch = silent;
    start(how, [&](store::Store &) {
        Profile profile;
        profile.id = 1;
        profile.label = QStringLiteral("due");
        profile.url = subscription.url(QStringLiteral("/sub"));
        profile.autoUpdateDuration = std::chrono::hours(24);
        global->profiles()->put(profile);
    });
    ASSERT_TRUE(waitForAttach());
    ASSERT_TRUE(*attached);
    EXPECT_TRUE(store->read(initProvider));
    EXPECT_EQ(windowVisible(), !silent);
    if (silent) {
        settle();
        EXPECT_EQ(subscription.requests, 0);
        // The delay runs from the attach step that started it, when the test clock still read zero.
        clock.advance(Application::silentLaunchUpdateDelay - clock.now() - 1ms);
        settle();
        EXPECT_EQ(subscription.requests, 0);
        clock.advance(1ms);
    }
    EXPECT_TRUE(spinUntil([&] { return subscription.requests == 1; }));
}

INSTANTIATE_TEST_SUITE_P(Launch, SilentLaunchTest, ::testing::Bool(),
                         [](const auto &info) { return std::string(info.param ? "Silent" : "Usual"); });

// A new subscription User-Agent of the remote configuration applies the profile again, once per new
// (trimmed) text, and only once the core is ready: one that comes during start-up is not acted on.
TEST_F(AttachTest, ANewSubscriptionUserAgentAppliesTheProfileOnceTheCoreIsReady)
{
    start(Start{});
    const auto configWithUa = [](const QString &ua, const QString &color = {}) {
        RemoteConfig config;
        config.subscribeUa = ua;
        config.primaryColor = color;
        return config;
    };
    const auto reapplied = [] {
        const bool pending = debouncer().isPending(FunctionTag::applyProfile);
        debouncer().cancel(FunctionTag::applyProfile);
        return pending;
    };
    // The frame listens from its start on; the core is not ready before the attach has ended.
    ASSERT_FALSE(store->read(initProvider));
    remoteConfigSource().setCurrent(configWithUa(QStringLiteral("early/1")));
    EXPECT_FALSE(reapplied());
    ASSERT_TRUE(waitForAttach());
    ASSERT_TRUE(*attached);
    reapplied();

    struct Step
    {
        RemoteConfig config;
        bool applies;
    };
    const Step steps[] = {
        // The first notice once the core is ready, though start-up saw the same text.
        {configWithUa(QStringLiteral(" early/1 ")), true},
        {configWithUa(QStringLiteral("early/1"), QStringLiteral("#112233")), false},
        {configWithUa(QStringLiteral("later/2")), true},
        {configWithUa(QStringLiteral("later/2 "), QStringLiteral("#445566")), false},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.config.subscribeUa.toStdString());
        remoteConfigSource().setCurrent(step.config);
        EXPECT_EQ(reapplied(), step.applies);
    }
}

// A change of the effective delay-test URL drops the delays measured under the old one, but only once
// the core is ready and only for a real change.
TEST_F(AttachTest, TheTestUrlListenerActsOnlyOnARealChangeOnceTheCoreIsReady)
{
    start(Start{});
    ASSERT_TRUE(waitForAttach());
    ASSERT_TRUE(*attached);
    const auto measured = [&] {
        const QString url = store->read(effectiveTestUrlProvider);
        store->notifier(delayDataSourceProvider).setValue(DelayMap{{url, {{QStringLiteral("node"), 42}}}});
    };
    const auto setTestUrl = [&](const QString &url) {
        store->notifier(appSettingProvider).update([&](AppSettingProps settings) {
            settings.testUrl = url;
            return settings;
        });
    };
    struct Step
    {
        const char *name;
        QString url;
        bool ready;
        bool dropsDelays;
    };
    const QString first = QStringLiteral("http://127.0.0.1:9/first");
    setTestUrl(first);
    const Step steps[] = {
        {"the same URL again", first, true, false},
        {"a new URL before the core is ready", QStringLiteral("http://127.0.0.1:9/early"), false, false},
        {"a new URL", QStringLiteral("http://127.0.0.1:9/second"), true, true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        measured();
        store->notifier(initProvider).setValue(step.ready);
        setTestUrl(step.url);
        EXPECT_EQ(store->read(effectiveTestUrlProvider), step.url);
        EXPECT_EQ(store->read(delayDataSourceProvider).isEmpty(), step.dropsDelays);
    }
}

// Preferences that cannot be opened: the user is asked whether to clear them. Confirming sets the file
// aside, cancelling leaves it; either way the program ends before the core is set up.
class UnreadablePreferencesTest : public AttachTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(UnreadablePreferencesTest, TheQuestionIsAskedAndTheProgramEnds)
{
    const bool confirm = GetParam();
    const QString file = paths.sharedPreferencesPath();
    {
        QFile damaged(file);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write("{ not json");
    }
    start(Start{.silentLaunch = false, .preferencesUnavailable = true, .answer = confirm});
    ASSERT_TRUE(spinUntil([&] { return processEnds > 0; }));
    EXPECT_EQ(asked, QStringList{QStringLiteral("The cache is corrupt. Do you want to clear it?")});
    EXPECT_EQ(processEnds, 1);
    EXPECT_FALSE(store->read(initProvider));
    const QStringList aside =
        QDir(paths.homeDirPath())
            .entryList({QStringLiteral("shared_preferences.json.corrupt-*")}, QDir::Files);
    EXPECT_EQ(QFile::exists(file), !confirm);
    ASSERT_EQ(aside.size(), confirm ? 1 : 0);
    if (confirm) {
        QFile kept(QDir(paths.homeDirPath()).filePath(aside.first()));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), QByteArray("{ not json"));
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, UnreadablePreferencesTest, ::testing::Bool(), [](const auto &info) {
    return std::string(info.param ? "Confirmed" : "Cancelled");
});

// The session manager's request to save state before the session ends reaches the window's listener
// through the process-wide channel, and the program takes its clean exit.
TEST_F(AttachTest, TheSessionManagersEndOfSessionRequestRunsTheCleanExit)
{
    start(Start{});
    ASSERT_TRUE(waitForAttach());
    ASSERT_TRUE(*attached);
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    // Nothing on the way reads the manager (the platform's own object cannot be made here).
    alignas(QSessionManager) std::byte placeholder[sizeof(QSessionManager)]{};
    Q_EMIT app->commitDataRequest(*reinterpret_cast<QSessionManager *>(placeholder));
    EXPECT_TRUE(store->read(systemActionProvider).isExiting());
    ASSERT_TRUE(spinUntil([&] { return processEnds > 0; }));
    EXPECT_EQ(processEnds, 1);
    EXPECT_FALSE(windowVisible());
    // The core went with it.
    EXPECT_FALSE(service->isCompleted());
}

} // namespace attachtest
