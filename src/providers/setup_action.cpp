#include "providers/setup_action.h"

#include "common/app_path.h"
#include "common/common_print.h"
#include "common/debouncer.h"
#include "common/exception_text.h"
#include "common/script_runner.h"
#include "common/secure_preferences.h"
#include "common/task.h"
#include "core/core_controller.h"
#include "core/core_texts.h"
#include "database/profiles_store.h"
#include "providers/app_state.h"
#include "providers/common_action.h"
#include "providers/config.h"
#include "providers/core_action.h"
#include "providers/core_config_file.h"
#include "providers/derived_state.h"
#include "providers/landing_proxy.h"
#include "providers/logs.h"
#include "providers/make_real_profile.h"
#include "providers/profile_extension.h"
#include "providers/profiles_action.h"
#include "providers/proxies_action.h"
#include "providers/proxies_state.h"
#include "providers/runtime_state.h"
#include "state.h"

#include <QStringList>
#include <exception>
#include <utility>

namespace {

const QString notInitializedReply = QStringLiteral("not initialized");

void setupLog(const QString &text, LogLevel level = LogLevel::info)
{
    commonPrint().log(text, level);
}

bool containsAll(const QString &text, std::initializer_list<const char *> parts)
{
    for (const char *part : parts)
        if (!text.contains(QLatin1String(part)))
            return false;
    return true;
}

SetupServices defaultSetupServices()
{
    return SetupServices{
        .landingProxy = []() -> QCoro::Task<std::optional<QString>> {
            auto reading = securePreferences().getString(QString::fromLatin1(SecureKeys::landingProxy));
            co_return co_await std::move(reading);
        },
        // Version, the remote configuration's template and the build's tag; not the patch's global one,
        // which the merge puts first itself.
        .defaultUserAgent = [] { return globalState().subscriptionUserAgent(); },
    };
}

SetupServices *g_setupServices = nullptr;

} // namespace

bool isConfigFileError(const QString &reply)
{
    const QString text = reply.toLower();
    return containsAll(text, {"configuration file", "is empty"}) || containsAll(text, {"yaml:", "unmarshal"}) ||
           containsAll(text, {"cannot unmarshal", "into config.rawconfig"}) ||
           text.contains(QLatin1String("unmarshalrawconfig error")) || text.contains(QLatin1String("createfile")) ||
           containsAll(text, {"cannot find the file", "system cannot find"}) ||
           containsAll(text, {"the system cannot find", "file specified"}) ||
           (containsAll(text, {"stat ", "no such file"}) &&
            (text.contains(QLatin1String("config.yaml")) || text.contains(QLatin1String(".config/mihomo"))));
}

SetupServices &setupServices()
{
    static SetupServices defaults = defaultSetupServices();
    return g_setupServices ? *g_setupServices : defaults;
}

SetupServicesOverride::SetupServicesOverride(SetupServices replacement)
    : m_replacement(std::move(replacement)), m_previous(g_setupServices)
{
    g_setupServices = &m_replacement;
}

SetupServicesOverride::~SetupServicesOverride()
{
    g_setupServices = m_previous;
}

SetupAction::SetupAction(const store::Ref &ref) : m_ref(ref)
{
    m_ref.onDispose([alive = m_alive] { *alive = false; });
}

void SetupAction::applyProfileDebounce(bool force)
{
    debouncer().call(FunctionTag::applyProfile, [this, alive = m_alive, force] {
        if (*alive)
            applyProfile(force, true);
    });
}

QCoro::Task<> SetupAction::applyProfile(bool force, bool silence, std::function<void()> preloadInvoke)
{
    // Set-ups are often started and not awaited (debounced, on a profile change): one may still be on
    // its way when the store drops this action, and must not touch it after any wait.
    const std::shared_ptr<bool> alive = m_alive;
    if (!force) {
        auto checking = needSetup();
        const bool due = co_await std::move(checking);
        if (!due || !*alive)
            co_return;
    }
    const std::optional<LoadingTag> tag =
        silence ? std::nullopt : std::optional<LoadingTag>(LoadingTag::proxies);
    auto tracked =
        trackApply([this, alive, tag, preloadInvoke = std::move(preloadInvoke)]() -> QCoro::Task<> {
            auto running = globalState().loadingRun(
                [this, alive, preloadInvoke]() -> QCoro::Task<> {
                    try {
                        auto setting = setupCurrentProfile(preloadInvoke);
                        co_await std::move(setting);
                    } catch (...) {
                        // The store is gone (the program ends): there is no one left to tell of the failure.
                        if (*alive)
                            throw;
                    }
                },
                tag, true);
            co_await std::move(running);
        });
    co_await std::move(tracked);
}

QCoro::Task<> SetupAction::applyProfileReporting(bool force)
{
    if (!force) {
        const std::shared_ptr<bool> alive = m_alive;
        auto checking = needSetup();
        const bool due = co_await std::move(checking);
        if (!due || !*alive)
            co_return;
    }
    auto tracked = trackApply([this]() -> QCoro::Task<> {
        try {
            auto setting = setupCurrentProfile();
            co_await std::move(setting);
        } catch (...) {
            setupLog(QStringLiteral("apply failed: ") + exceptionMessage(std::current_exception()),
                     LogLevel::warning);
            throw;
        }
    });
    co_await std::move(tracked);
}

QCoro::Task<> SetupAction::trackApply(std::function<QCoro::Task<>()> apply)
{
    const std::shared_ptr<bool> alive = m_alive;
    const auto run = std::make_shared<ApplyRun>(ApplyRun{.profileId = m_ref.read(currentProfileIdProvider)});
    m_lastApply = run;
    std::exception_ptr failure;
    try {
        auto running = apply();
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    run->running = false;
    // Not waited for: the caller asked for this set-up only, and the one asked for meanwhile reports as
    // any other.
    if (run->followUp && *alive)
        followUp();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> SetupAction::followUp()
{
    const std::shared_ptr<bool> alive = m_alive;
    const std::optional<qint64> profileId = m_ref.read(currentProfileIdProvider);
    if (!profileId)
        co_return;
    auto fresh = m_ref.store().future(setupStateProvider(profileId));
    const SetupState state = co_await std::move(fresh);
    if (!*alive)
        co_return;
    // The same inputs again would only configure the core twice, or fail as the last one did.
    if (m_attempted && !SetupStateExt::needSetup(state, m_attempted))
        co_return;
    setupLog(QStringLiteral("the current profile changed while it was being set up: setting it up again"));
    auto applying = applyProfile(true);
    co_await std::move(applying);
}

QCoro::Task<> SetupAction::setupCurrentProfile(std::function<void()> preloadInvoke)
{
    const std::shared_ptr<bool> alive = m_alive;
    if (!m_ref.read(currentProfileIdProvider))
        co_return;
    auto setting = setupConfig(std::move(preloadInvoke));
    co_await std::move(setting);
    if (!*alive)
        co_return;
    ProxiesAction &proxies = m_ref.store().notifier(proxiesActionProvider);
    auto groups = proxies.updateGroups();
    co_await std::move(groups);
    if (!*alive)
        co_return;
    auto providers = proxies.updateProviders();
    co_await std::move(providers);
}

QCoro::Task<> SetupAction::clearCoreConfig()
{
    const std::shared_ptr<bool> alive = m_alive;
    if (m_ref.read(currentProfileIdProvider))
        co_return;
    auto asking = coreController().isInit();
    if (!co_await std::move(asking) || !*alive)
        co_return;
    setupLog(QStringLiteral("no profile left: clearing the core's configuration"));
    auto writing = writeCoreConfigFile(Json::object());
    co_await std::move(writing);
    if (!*alive)
        co_return;
    auto sending = coreController().setupConfig(setupParams());
    const QString reply = co_await std::move(sending);
    if (!*alive)
        co_return;
    if (!reply.isEmpty())
        setupLog(QStringLiteral("clearing the core's configuration: ") + reply, LogLevel::warning);
    // The next profile is set up in full, whatever was applied before.
    globalState().lastSetupState.reset();
    auto groups = m_ref.store().notifier(proxiesActionProvider).updateGroups();
    co_await std::move(groups);
}

QCoro::Task<bool> SetupAction::needSetup()
{
    const std::optional<qint64> profileId = m_ref.read(currentProfileIdProvider);
    if (!profileId)
        co_return false;
    auto fresh = m_ref.store().future(setupStateProvider(profileId));
    const SetupState state = co_await std::move(fresh);
    co_return SetupStateExt::needSetup(state, globalState().lastSetupState);
}

QCoro::Task<> SetupAction::setupConfig(std::function<void()> preloadInvoke)
{
    const std::shared_ptr<bool> alive = m_alive;
    const std::optional<qint64> profileId = m_ref.read(currentProfileIdProvider);
    if (!profileId)
        co_return;
    setupLog(QStringLiteral("setup ===>"));

    auto initializing = ensureCoreInitialized();
    co_await std::move(initializing);
    if (!*alive)
        co_return;

    // A profile whose file went missing is downloaded again; the managed subscription profile is kept
    // up to date by its own sync and never refreshed here.
    if (const std::optional<Profile> profile = m_ref.read(currentProfileProvider);
        profile && profile->id != Profile::subscriptionProfileId) {
        auto refreshing = ProfileExtension::checkAndUpdateAndCopy(*profile);
        const std::optional<Profile> refreshed = co_await std::move(refreshing);
        if (!*alive)
            co_return;
        if (refreshed) {
            if (Profiles *list = m_ref.store().notifier(profilesActionProvider).hooks().profiles)
                list->put(*refreshed);
        }
    }

    const ClashConfig patch = m_ref.read(patchClashConfigProvider);
    auto admin = m_ref.store().notifier(coreActionProvider).requestAdmin(patch.tun.enable);
    const Result<bool> rights = co_await std::move(admin);
    // The core was just given the rights and restarted; the restart applies the profile again.
    if (rights.type == ResultType::error || !*alive)
        co_return;

    ClashConfig effective = patch;
    effective.tun.enable = m_ref.read(realTunEnableProvider);

    auto stateFuture = m_ref.store().future(setupStateProvider(profileId));
    const SetupState state = co_await std::move(stateFuture);
    if (!*alive)
        co_return;
    m_attempted = state;

    auto building = getProfile(std::move(effective), state);
    Json config = co_await std::move(building);
    auto writing = writeCoreConfigFile(std::move(config));
    co_await std::move(writing);
    if (!*alive)
        co_return;

    auto sending = coreController().setupConfig(setupParams(), preloadInvoke);
    QString reply = co_await std::move(sending);
    if (!*alive)
        co_return;
    if (reply == notInitializedReply) {
        auto init = m_ref.store().notifier(coreActionProvider).initCore();
        co_await std::move(init);
        if (!*alive)
            co_return;
        auto again = coreController().setupConfig(setupParams(), preloadInvoke);
        reply = co_await std::move(again);
    }
    if (!reply.isEmpty()) {
        if (!isConfigFileError(reply))
            throw CoreError(reply);
        setupLog(QStringLiteral("配置文件相关错误（已静默处理）: ") + reply, LogLevel::warning);
    }
    // Recorded only now: a set-up that failed on the way does not count as applied, so the next
    // request that is not forced tries again.
    globalState().lastSetupState = state;
}

QCoro::Task<> SetupAction::ensureCoreInitialized()
{
    const std::shared_ptr<bool> alive = m_alive;
    auto asking = coreController().isInit();
    if (co_await std::move(asking) || !*alive)
        co_return;
    setupLog(QStringLiteral("core not init, initializing before setupConfig"));
    auto init = m_ref.store().notifier(coreActionProvider).initCore();
    co_await std::move(init);
}

QCoro::Task<nlohmann::ordered_json> SetupAction::getProfile(ClashConfig patch, SetupState state)
{
    // A current id that names no stored profile has no file to read: the set-up goes on with an empty
    // configuration.
    if (!state.profileId || !m_ref.read(profileProvider(state.profileId)))
        co_return Json::object();
    const qint64 profileId = *state.profileId;

    MakeRealProfileState real;
    real.profilesPath = appPath().profilesPath();
    real.profileId = profileId;
    real.defaultUA = setupServices().defaultUserAgent ? setupServices().defaultUserAgent() : QString();
    const NetworkProps network = m_ref.read(networkSettingProvider);
    real.appendSystemDns = network.appendSystemDns;
    real.overrideDns = m_ref.read(overrideDnsProvider);
    real.externalControllerSecret = m_ref.read(externalControllerSecretProvider);

    auto reading = coreController().getConfig(profileId);
    Json raw = co_await std::move(reading);

    std::optional<QString> scriptText;
    switch (state.overwriteType) {
    case OverwriteType::script:
        if (state.script) {
            auto content = ScriptExt::content(*state.script, appPath().scriptsDirPath());
            scriptText = co_await std::move(content);
        }
        break;
    case OverwriteType::standard:
        real.addedRules = state.addedRules;
        break;
    case OverwriteType::custom:
        real.proxyGroups = state.proxyGroups;
        real.rules = state.rules;
        break;
    }

    real.realPatchConfig = std::move(patch);
    real.realPatchConfig.tun = TunExt::getRealTun(real.realPatchConfig.tun, network.routeMode);

    if (scriptText && !scriptText->isEmpty()) {
        auto evaluating = handleEvaluate(*scriptText, std::move(raw));
        raw = co_await std::move(evaluating);
    }

    std::optional<QString> stored;
    if (setupServices().landingProxy) {
        auto storedReading = setupServices().landingProxy();
        stored = co_await std::move(storedReading);
    }
    // The chain proxy takes a copy of every proxy of the profile: a worker's job for thousands of them.
    auto chaining = runInBackground([raw = std::move(raw), stored = std::move(stored)]() mutable {
        return withLandingProxy(std::move(raw), stored);
    });
    real.rawConfig = co_await std::move(chaining);

    auto merging = makeRealProfileTask(std::move(real));
    co_return co_await std::move(merging);
}

SetupParams SetupAction::setupParams() const
{
    SetupParams params;
    const QHash<QString, QString> selected = m_ref.read(selectedMapProvider);
    for (auto it = selected.cbegin(); it != selected.cend(); ++it)
        params.selectedMap.insert(it.key(), it.value());
    params.testUrl = m_ref.read(effectiveTestUrlProvider);
    return params;
}

void SetupAction::updateConfigDebounce()
{
    debouncer().call(FunctionTag::updateConfig, [this, alive = m_alive] {
        if (!*alive)
            return;
        globalState().safeRun([this]() -> QCoro::Task<> {
            auto updating = updateConfigNow();
            co_await std::move(updating);
        });
    });
}

QCoro::Task<> SetupAction::updateConfigNow()
{
    const std::shared_ptr<bool> alive = m_alive;
    UpdateParams params = m_ref.read(updateParamsProvider);
    auto admin = m_ref.store().notifier(coreActionProvider).requestAdmin(params.tun.enable);
    const Result<bool> rights = co_await std::move(admin);
    if (rights.type == ResultType::error || !*alive)
        co_return;
    params.tun.enable = m_ref.read(realTunEnableProvider);
    const qint64 port = params.mixedPort;
    auto sending = coreController().updateConfig(std::move(params));
    const QString reply = co_await std::move(sending);
    if (!reply.isEmpty())
        throw CoreError(reply);
    if (!*alive)
        co_return;
    // A new mixed port while the proxy runs: the desktop's proxy follows only once the core reports the
    // port as its own.
    if (m_ref.read(isStartProvider) && !m_ref.read(suspendProvider) && !coreController().holdsMixedPort(port)) {
        auto listening = coreController().startListener();
        const CoreAnswer<ListenerReport> answer = co_await std::move(listening);
        if (const std::optional<QString> failure = CoreController::listenerFailure(answer, port))
            throw CoreError(*failure);
    }
}

void SetupAction::fullSetup()
{
    if (!m_ref.read(initProvider))
        return;
    store::Store &store = m_ref.store();
    store.notifier(delayDataSourceProvider).setValue(DelayMap{});
    // The one who made the profile current often applies it right away (the subscription import at
    // sign-in does): a second set-up of the same profile beside it would only configure the core twice.
    // It may have read the profile before this change, though: once it ends, the profile is set up again
    // if what it worked from is no longer what a set-up would apply.
    const std::optional<qint64> current = m_ref.read(currentProfileIdProvider);
    if (m_lastApply && m_lastApply->running && m_lastApply->profileId == current) {
        setupLog(QStringLiteral("the new current profile is being set up already"));
        m_lastApply->followUp = true;
    } else {
        applyProfile(true);
    }
    store.notifier(logsProvider).setValue(FixedList<Log>(Requests::setupCapacity));
    store.notifier(requestsProvider).reset(Requests::setupCapacity);
}

QCoro::Task<> SetupAction::syncCoreTestUrl()
{
    if (!m_ref.read(initProvider) || !globalState().lastSetupState)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    auto initializing = ensureCoreInitialized();
    co_await std::move(initializing);
    if (!*alive)
        co_return;
    auto sending = coreController().setupConfig(setupParams());
    const QString reply = co_await std::move(sending);
    if (!reply.isEmpty())
        setupLog(QStringLiteral("syncCoreTestUrl: ") + reply, LogLevel::warning);
}

QCoro::Task<> SetupAction::initStatus()
{
    GlobalState &global = globalState();
    if (!global.needInitStatus) {
        setupLog(QStringLiteral("init status cancel"));
        co_return;
    }
    setupLog(QStringLiteral("init status"));
    if (!global.isStart() && !m_ref.read(appSettingProvider).autoRun) {
        auto applying = applyProfile(true);
        co_await std::move(applying);
        co_return;
    }
    // The start at launch has no button to report to: a start that fails (the mixed port held by
    // another program) is shown as a toast.
    auto starting = globalState().safeRun(
        [this]() -> QCoro::Task<> {
            auto updating = updateStatus(true, true);
            co_await std::move(updating);
        },
        SafeRunOptions{.title = QStringLiteral("initStatus")});
    co_await std::move(starting);
}

QCoro::Task<> SetupAction::updateStatus(bool isStart, bool isInit)
{
    const std::shared_ptr<bool> alive = m_alive;
    store::Store &store = m_ref.store();
    if (!isStart) {
        auto stopping = handleStop();
        co_await std::move(stopping);
        if (!*alive)
            co_return;
        coreController().resetTraffic();
        clearRunState();
        co_return;
    }
    if (isInit) {
        globalState().needInitStatus = false;
        // The listener starts together with setupConfig, before its reply, and the update tasks once the
        // core holds the mixed port; whether it does is awaited after the set-up.
        auto start = std::make_shared<std::optional<QCoro::Task<>>>();
        auto startWithSetup = [this, start, alive = m_alive] {
            if (*alive)
                start->emplace(handleStart(false));
        };
        std::exception_ptr failure;
        try {
            auto applying = applyProfile(true, false, startWithSetup);
            co_await std::move(applying);
        } catch (...) {
            failure = std::current_exception();
        }
        bool stopped = false;
        if (*start) {
            try {
                co_await std::move(**start);
            } catch (...) {
                // The start stopped the proxy itself: the core does not hold the port.
                stopped = true;
                if (!failure)
                    failure = std::current_exception();
            }
        }
        if (!*alive)
            co_return;
        // A set-up that failed, or never reached the core, leaves the proxy stopped: it is not shown as
        // running, and the desktop's proxy is not pointed at the core.
        if (!stopped && (failure || !*start)) {
            if (*start) {
                auto stopping = handleStop();
                co_await std::move(stopping);
            } else {
                auto ending = globalState().handleStop();
                co_await std::move(ending);
            }
            if (!*alive)
                co_return;
            store.notifier(runTimeProvider).setValue(std::nullopt);
        }
        if (failure)
            std::rethrow_exception(failure);
        co_return;
    }
    auto trying = store.notifier(coreActionProvider).tryStartCore();
    if (co_await std::move(trying) || !*alive)
        co_return;
    if (!m_ref.read(initProvider))
        co_return;
    auto starting = handleStart();
    co_await std::move(starting);
    if (*alive)
        applyProfileDebounce(true);
}

void SetupAction::clearRunState()
{
    store::Store &store = m_ref.store();
    store.notifier(trafficsProvider).clear();
    store.notifier(totalTrafficProvider).setValue(Traffic{});
    store.notifier(runTimeProvider).setValue(std::nullopt);
}

QCoro::Task<> SetupAction::endRunWithoutCore()
{
    // Nothing is asked of the core: it is gone, and a request would only wait for it to come back.
    const std::shared_ptr<bool> alive = m_alive;
    auto ending = globalState().handleStop();
    co_await std::move(ending);
    if (*alive)
        clearRunState();
}

QCoro::Task<> SetupAction::handleStop()
{
    auto stopping = coreController().stopListener();
    co_await std::move(stopping);
    auto ending = globalState().handleStop();
    co_await std::move(ending);
}

QCoro::Task<> SetupAction::handleStart(bool awaitFirstUpdate)
{
    const std::shared_ptr<bool> alive = m_alive;
    if (!m_ref.read(suspendProvider)) {
        auto listening = coreController().startListener();
        const CoreAnswer<ListenerReport> answer = co_await std::move(listening);
        if (!*alive)
            co_return;
        const qint64 port = m_ref.read(patchClashConfigProvider).mixedPort;
        if (const std::optional<QString> failure = CoreController::listenerFailure(answer, port)) {
            // Another program may listen on the port: the proxy does not run, so nothing (the start page,
            // the desktop's proxy) points anyone at it.
            auto stopping = handleStop();
            co_await std::move(stopping);
            if (!*alive)
                co_return;
            m_ref.store().notifier(runTimeProvider).setValue(std::nullopt);
            throw CoreError(*failure);
        }
    }
    store::Store &store = m_ref.store();
    QList<GlobalState::UpdateTask> tasks{
        [&store]() -> QCoro::Task<> {
            store.notifier(commonActionProvider).updateRunTime();
            co_return;
        },
        [&store]() -> QCoro::Task<> {
            auto updating = store.notifier(commonActionProvider).updateTraffic();
            co_await std::move(updating);
        },
    };
    auto starting = globalState().handleStart(std::move(tasks));
    if (awaitFirstUpdate)
        co_await std::move(starting);
}

void SetupAction::changeMode(Mode mode)
{
    store::Store &store = m_ref.store();
    store.notifier(patchClashConfigProvider).update([mode](ClashConfig config) {
        config.mode = mode;
        return config;
    });
    if (mode != Mode::global)
        return;
    ProxiesAction &proxies = store.notifier(proxiesActionProvider);
    const std::optional<QString> name = proxies.fixGlobalGroupProxySelection();
    const QString global = QStringLiteral("GLOBAL");
    proxies.updateCurrentGroupName(global);
    if (m_ref.read(isStartProvider) && name && !name->isEmpty())
        proxies.changeProxyDebounce(global, *name);
}

void wireProfileActions(store::Store &store)
{
    SetupAction &setup = store.notifier(setupActionProvider);
    ProfilesAction &profiles = store.notifier(profilesActionProvider);
    ProfilesAction::Hooks hooks = profiles.hooks();
    hooks.applyProfileDebounce = [&setup] { setup.applyProfileDebounce(); };
    hooks.updateStatus = [&setup](bool isStart) { return setup.updateStatus(isStart); };
    hooks.clearCoreConfig = [&setup] { return setup.clearCoreConfig(); };
    profiles.setHooks(std::move(hooks));
    store.notifier(proxiesActionProvider).setSyncCoreTestUrl([&setup] { return setup.syncCoreTestUrl(); });
}
