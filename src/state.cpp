/*
 * Implements the program-wide state: it brings the program up, supplies User-Agent texts, reports
 * failed actions to the user and runs the periodic tasks. init may run once; it builds the store
 * from seeds gathered along the way, then loads the profiles and texts and opens the window. Code
 * that needs the store before that point either falls back or gets an exception. The periodic part
 * shares two task lists, two timers and a generation number, which each stop raises so that a
 * start still waiting notices it and gives up.
 */
#include "state.h"

#include "api/embedded_proxy_service.h"
#include "api/panel_session.h"
#include "common/common_print.h"
#include "common/exception_text.h"
#include "common/package_info.h"
#include "common/preferences.h"
#include "common/startup_trace.h"
#include "common/store/store.h"
#include "common/system.h"
#include "common/user_agent.h"
#include "database/data_migration.h"
#include "database/database.h"
#include "database/legacy_data_restorer.h"
#include "database/profiles_dao.h"
#include "database/profiles_store.h"
#include "l10n/app_localizations.h"
#include "providers/app.h"
#include "providers/app_state.h"
#include "providers/config.h"
#include "providers/core_config_file.h"
#include "providers/derived_state.h"
#include "providers/logs.h"
#include "providers/profiles_action.h"
#include "providers/proxies_state.h"
#include "providers/runtime_state.h"
#include "providers/status_manager.h"
#include "providers/theme_state.h"

#include <QCoro/QCoroFuture>
#include <cstdlib>
#include <stdexcept>
#include <typeinfo>
#include <utility>

using namespace std::chrono_literals;

namespace {

// Not owned. While it is null, globalState() uses its built-in instance.
GlobalState *g_override = nullptr;

// Used when the desktop was asked for its accent and gave none, or an invalid colour.
constexpr QRgb defaultAccentColor = 0xFF1976D2;
constexpr std::chrono::milliseconds tickInterval = 1s;
constexpr std::chrono::milliseconds updateInterval = 2s;
constexpr std::chrono::milliseconds lowPowerInterval = 5s;

// The text a user sees for a failure: what a std::exception says, else a generic word.
QString errorText(const std::exception_ptr &error)
{
    // Rethrowing is how an exception_ptr is looked into. It must not be null, so callers pass one
    // only after a real failure.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return appLocalizations().unknown();
    }
}

// Writes one line of the form "tick task ===> message, kind".
void logFailure(const QString &what, const std::exception_ptr &error)
{
    commonPrint().log(what + QStringLiteral(" ===> ") + errorText(error) + QStringLiteral(", ") +
                          exceptionKind(error),
                      LogLevel::warning);
}

// Runs a task nobody waits for; its failure is logged rather than lost.
QCoro::Task<> runUnawaited(GlobalState::UpdateTask task, QString what)
{
    try {
        // The task object is a by-value parameter and so lives in this coroutine's frame. A lambda
        // coroutine reads its captures from that object, which therefore has to last until the
        // wait is over.
        auto running = task();
        co_await std::move(running);
    } catch (...) {
        logFailure(what, std::current_exception());
    }
}

// For a task that is already running. An exception thrown before its first wait is stored in the
// task and comes out at the co_await, so it is logged as well.
QCoro::Task<> runUnawaited(QCoro::Task<> running, QString what)
{
    try {
        co_await std::move(running);
    } catch (...) {
        logFailure(what, std::current_exception());
    }
}

// The services below the state read what they need of it through these. Each reads globalState() when
// it is used, so a test's GlobalStateOverride reaches them as well.
void connectServices()
{
    setUserAgentSource([]() -> const UserAgentSource & { return globalState(); });
    systemService().setWindowPrompts(System::WindowPrompts{
        .notify = [](const QString &text) { globalState().showNotifier(text); },
        .askPassword = [] { return globalState().presenter().askPassword; },
    });
    embeddedProxyHost() = EmbeddedProxyHost{
        .isMainProxyRunning =
            [] {
                GlobalState &state = globalState();
                // container() throws before the store exists, so this is checked first; the proxy
                // then simply counts as not running.
                if (!state.isAttached || !state.hasContainer())
                    return false;
                return state.container().read(isStartProvider);
            },
        .writeCoreConfig = [](Json config) -> QCoro::Task<> {
            // The file is the one a profile apply writes: the next apply must not take it for its own.
            globalState().lastSetupState.reset();
            auto writing = writeCoreConfigFile(std::move(config));
            co_await std::move(writing);
        },
    };
    panelSessionHooks().clearSubscriptionProfile = []() -> QCoro::Task<> {
        // Before start-up has made the store there is no profile to delete.
        if (!globalState().hasContainer())
            co_return;
        auto clearing = clearSubscriptionProfile(globalState().container());
        co_await std::move(clearing);
    };
}

} // namespace

// The hooks are process-wide but none of them captures this object, so making a second state just
// installs the same hooks again.
GlobalState::GlobalState()
{
    connectServices();
}
GlobalState::~GlobalState() = default;

// ---- start-up ----

QCoro::Task<store::Store *> GlobalState::init(int version)
{
    if (m_initStarted)
        throw std::logic_error("the global state is initialised once");
    // Set before the first wait, so a second call is refused even while the first is still under
    // way. A failed start-up cannot be repeated on the same object either.
    m_initStarted = true;
    // A program that went through start-up is no pre-release run: the crash test goes away.
    isPre = false;
    auto color = initDynamicColor();
    co_await std::move(color);
    startupTrace("state: accent colour");
    auto data = initData(version);
    co_return co_await std::move(data);
}

// Without a hook, or when the hook throws, accentColor keeps its value; an empty or invalid answer
// gives the default colour.
QCoro::Task<> GlobalState::initDynamicColor()
{
    if (!startupHooks.accentColor)
        co_return;
    try {
        auto asking = startupHooks.accentColor();
        const std::optional<QColor> accent = co_await std::move(asking);
        accentColor = accent && accent->isValid() ? *accent : QColor::fromRgba(defaultAccentColor);
    } catch (...) {
        // Without the desktop's accent the theme falls back to its own seed colour.
    }
}

// A hook can supply its own preferences; otherwise the program's shared ones are used. The
// migration and database in initData are chosen the same way.
Preferences &GlobalState::startupPreferences() const
{
    return startupHooks.preferences ? *startupHooks.preferences : preferences();
}

// The steps depend on each other: the settings must be migrated before the store can be seeded,
// the store must exist before the profiles are linked to it, and the texts are loaded before the
// window is opened.
QCoro::Task<store::Store *> GlobalState::initData(int version)
{
    auto platformKind = systemService().initPlatformKind();
    co_await std::move(platformKind);
    startupTrace("state: platform kind");

    // Only the brightness and the version are known this early; the other fields seed their
    // providers with the record's defaults.
    AppState seedState;
    seedState.brightness =
        startupHooks.platformBrightness ? startupHooks.platformBrightness() : Brightness::light;
    seedState.version = version;
    std::vector<store::Seed> seeds = buildAppStateOverrides(seedState);
    if (startupHooks.viewSeeds) {
        // The view layer derives its seeds from the same record, so both groups start from
        // matching values.
        for (store::Seed &seed : startupHooks.viewSeeds(seedState))
            seeds.push_back(std::move(seed));
    }

    setPackageInfo(AppPackageInfo{
        .appName = PackageInfo::appName(),
        .packageName = PackageInfo::appName(),
        .version = PackageInfo::version(),
        .buildNumber = QString(),
    });

    // Without a stored language the window speaks the shipped language that the platform's locales
    // resolve to: its catalogue is parsed on a worker while the settings are read from disk.
    const QList<AppLocale> preferred =
        startupHooks.platformLocales ? startupHooks.platformLocales() : platformPreferredLocales();
    AppLocalizations::prepare(resolveLocale(preferred));

    Preferences &prefs = startupPreferences();
    Migration &migrator = startupHooks.migration ? *startupHooks.migration : migration();
    Database &db = startupHooks.database ? *startupHooks.database : database();
    // The file is opened (and on a first start created) on its own thread while the settings are read
    // and migrated; the profiles are read from it only after the migration has written to it.
    db.open();

    prefs.waitUntilOpened();
    auto reading = prefs.getConfigMap();
    std::optional<Json> configMap = co_await std::move(reading);
    startupTrace("state: preferences read");
    // Lives in this coroutine's frame, so it is still there for the migration handler while the
    // migration is awaited below.
    DatabaseLegacyRestorer restorer(db);
    auto migrating =
        migrator.migrationIfNeeded(std::move(configMap), makeStartupMigrationHandler(restorer, prefs));
    const Config config = co_await std::move(migrating);
    startupTrace("state: migration");

    // The store receives its seeds at construction, so it can be built only now that the migrated
    // settings are known.
    for (store::Seed &seed : buildConfigOverrides(config))
        seeds.push_back(std::move(seed));
    auto owned = std::make_unique<store::Store>(std::move(seeds));
    // Registered before ownership moves, so a refusal by setContainer frees the new store and
    // leaves the old one in place. Moving the unique_ptr does not change the address.
    setContainer(owned.get());
    m_ownedContainer = std::move(owned);
    startupTrace("state: store built");

    auto loading = db.profilesDao().all();
    const QList<Profile> stored = co_await loading;
    startupTrace("state: profiles read");
    m_profiles = std::make_unique<Profiles>(db);
    // The list is filled before the link to the store is made, so the link starts from the stored
    // profiles.
    m_profiles->setAndReorder(stored);
    m_profilesLink = std::make_unique<ProfilesStoreLink>(*m_container, *m_profiles);
    startupTrace("state: profiles set");

    // Uses the same preferred list as prepare above, so the catalogue parsed early is meant for
    // the case where no language is stored.
    AppLocalizations::load(startupLocale(config.appSettingProps.locale, preferred));
    startupTrace("state: catalogue loaded");

    if (startupHooks.initWindow) {
        auto window = startupHooks.initWindow(config.windowProps);
        co_await std::move(window);
    }
    co_return m_container;
}

// Turns the record into the start values of the matching providers. A field added to AppState has
// no effect on the store until it gets a line here or in the view's seeds.
std::vector<store::Seed> buildAppStateOverrides(const AppState &state)
{
    // currentPageLabelProvider and backBlockProvider belong to the view layer, which seeds them from the
    // same record (StartupHooks::viewSeeds).
    std::vector<store::Seed> seeds;
    seeds.push_back(initProvider.seed(state.isInit));
    seeds.push_back(packagesProvider.seed(state.packages));
    seeds.push_back(sortNumProvider.seed(state.sortNum));
    seeds.push_back(viewSizeProvider.seed(state.viewSize));
    seeds.push_back(sideWidthProvider.seed(state.sideWidth));
    seeds.push_back(delayDataSourceProvider.seed(state.delayMap));
    seeds.push_back(groupsProvider.seed(state.groups));
    seeds.push_back(systemBrightnessProvider.seed(state.brightness));
    seeds.push_back(runTimeProvider.seed(state.runTime));
    seeds.push_back(providersProvider.seed(state.providers));
    seeds.push_back(localIpProvider.seed(state.localIp));
    seeds.push_back(requestsProvider.seed(state.requests));
    seeds.push_back(versionProvider.seed(state.version));
    seeds.push_back(logsProvider.seed(state.logs));
    seeds.push_back(trafficsProvider.seed(state.traffics));
    seeds.push_back(totalTrafficProvider.seed(state.totalTraffic));
    seeds.push_back(realTunEnableProvider.seed(state.realTunEnable));
    seeds.push_back(systemUiOverlayStyleStateProvider.seed(state.systemUiOverlayStyle));
    seeds.push_back(coreStatusProvider.seed(state.coreStatus));
    return seeds;
}

std::vector<store::Seed> buildConfigOverrides(const Config &config)
{
    return configSeeds(config);
}

// Throws before start-up has made the store; code that may run earlier asks hasContainer() first.
store::Store &GlobalState::container() const
{
    if (!m_container)
        throw std::logic_error("the state store is not made yet");
    return *m_container;
}

// Keeps a plain pointer and takes no ownership. A second store is refused, since references to the
// first may already have been handed out.
void GlobalState::setContainer(store::Store *store)
{
    if (m_container)
        throw std::logic_error("the state store is made once");
    m_container = store;
}

void GlobalState::setPackageInfo(AppPackageInfo info)
{
    if (m_packageInfo)
        throw std::logic_error("the package information is set once");
    m_packageInfo = std::move(info);
}

// ---- User-Agents ----

QString GlobalState::ua() const
{
    // A User-Agent set by the user comes first. One made only of spaces counts as unset, and
    // before the store exists the subscription's text is used.
    if (m_container) {
        const QString globalUa =
            m_container->read(patchClashConfigProvider).globalUa.value_or(QString()).trimmed();
        if (!globalUa.isEmpty())
            return globalUa;
    }
    return subscriptionUserAgent().trimmed();
}

QString GlobalState::subscriptionUserAgent() const
{
    // Before the package information has been set, the version is taken from the build directly.
    const QString version = m_packageInfo ? m_packageInfo->version : PackageInfo::version();
    const std::optional<QString> remoteTemplate = remoteSubscribeUa ? remoteSubscribeUa() : std::nullopt;
    return resolveSubscriptionUserAgent(version, remoteTemplate, extraUaTag);
}

QString GlobalState::browserUserAgent() const
{
    return buildBrowserUserAgent(extraUaTag);
}

// ---- running actions ----

QCoro::Task<bool> GlobalState::safeRun(std::function<QCoro::Task<>()> task, SafeRunOptions options)
{
    // Runs a task and turns its failure into a message, giving true on success and false on
    // failure. The exception is only stored in the handler because C++ forbids co_await there, and
    // the report below may have to wait.
    std::exception_ptr failure;
    try {
        // Inside the try, so an exception from onStart is reported like one from the task, and
        // onEnd still runs.
        if (options.onStart)
            options.onStart();
        auto running = task();
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }

    std::exception_ptr showFailure;
    if (failure) {
        try {
            logFailure(options.title.value_or(QStringLiteral("null")), failure);
            const QString text = errorText(failure);
            // A silent run shows a passing notice and goes on. Otherwise the dialog is awaited, so
            // onEnd runs only after it has been answered.
            if (options.silence) {
                showNotifier(text);
            } else {
                auto shown = showMessage(text, appLocalizations().tip());
                co_await std::move(shown);
            }
        } catch (...) {
            // Kept until onEnd has run; thrown from here, it would leave a loading indicator
            // switched on.
            showFailure = std::current_exception();
        }
    }
    if (options.onEnd)
        options.onEnd();
    if (showFailure)
        std::rethrow_exception(showFailure);
    co_return !failure;
}

// Adds a loading indicator to safeRun, whose onStart and onEnd pair the calls so that a failed
// task also ends the loading state. Without a tag no indicator is involved.
QCoro::Task<bool> GlobalState::loadingRun(std::function<QCoro::Task<>()> task, std::optional<LoadingTag> tag,
                                          bool silence)
{
    SafeRunOptions options;
    options.silence = silence;
    if (tag) {
        options.onStart = [this, tag] { container().notifier(loadingProvider(*tag)).start(); };
        options.onEnd = [this, tag] { container().notifier(loadingProvider(*tag)).stop(); };
    }
    auto run = safeRun(std::move(task), std::move(options));
    co_return co_await std::move(run);
}

// An empty result means that no dialog could be shown, which callers must tell apart from a false
// answer.
QCoro::Task<std::optional<bool>> GlobalState::showMessage(QString message, std::optional<QString> title)
{
    // Before the window stands (and without one) there is nowhere to show the dialog.
    if (!m_presenter.message || !m_presenter.hasNavigator || !m_presenter.hasNavigator())
        co_return std::nullopt;
    auto asking = m_presenter.message(title.value_or(appLocalizations().tip()), std::move(message));
    co_return co_await std::move(asking);
}

// The text is dropped without an error when it is empty or there is no window to show it in.
void GlobalState::showNotifier(const QString &text)
{
    if (text.isEmpty() || !m_presenter.notify || !m_presenter.hasNavigator || !m_presenter.hasNavigator())
        return;
    m_presenter.notify(text);
}

void GlobalState::showErrorNotifier(const QString &text)
{
    showNotifier(text, MessageTone::themeError);
}

void GlobalState::showSuccessNotifier(const QString &text)
{
    showNotifier(text, MessageTone::success);
}

void GlobalState::showNotifier(const QString &text, MessageTone tone)
{
    // Without a hook for toned notices the message still appears, just without its tone; the plain
    // overload makes its own checks.
    if (tone == MessageTone::plain || !m_presenter.notifyToned) {
        showNotifier(text);
        return;
    }
    if (text.isEmpty() || !m_presenter.hasNavigator || !m_presenter.hasNavigator())
        return;
    m_presenter.notifyToned(text, tone);
}

// ---- periodic tasks ----

std::chrono::milliseconds GlobalState::tickPeriod() const
{
    // Read when a timer is started, so changing the mode needs a restart of the timers. Low power
    // turns 1 s for ticks and 2 s for updates into 5 s for both.
    return lowPowerUpdateMode ? lowPowerInterval : tickInterval;
}

std::chrono::milliseconds GlobalState::updatePeriod() const
{
    return lowPowerUpdateMode ? lowPowerInterval : updateInterval;
}

void GlobalState::fireTickTasks()
{
    // A copy: a task may stop the schedule and replace the list while it is being walked.
    const QList<UpdateTask> tasks = tickTasks;
    // Nobody waits for these, so a slow task does not delay the others, and its next tick may
    // begin before the previous one has ended.
    for (const UpdateTask &task : tasks)
        runUnawaited(task, QStringLiteral("tick task"));
}

// Runs every task once straight away and then starts the timers, so the first values do not take a
// whole period to appear. Without an argument the lists already held are used, which is how a
// resume works.
QCoro::Task<> GlobalState::startUpdateTasks(std::optional<QList<UpdateTask>> tasks)
{
    // A call made while another start is waiting returns at once, and the tasks it was given are
    // not taken over.
    if (isStartingTasks)
        co_return;
    isStartingTasks = true;
    const quint64 generation = m_taskGeneration;
    // A stop while this start waits has cleared the flag already, and a newer start may own it now.
    struct ClearFlag
    {
        GlobalState *self;
        quint64 generation;
        // A destructor covers every way out: the early returns, an exception and the normal end.
        ~ClearFlag()
        {
            if (self->m_taskGeneration == generation)
                self->isStartingTasks = false;
        }
    } clearFlag{this, generation};

    // The first task becomes the tick and the rest become updates: a, b, c gives a tick list of a
    // and an update list of b and c. An empty list clears both.
    if (tasks) {
        tickTasks = tasks->isEmpty() ? QList<UpdateTask>{} : QList<UpdateTask>{tasks->first()};
        updateTasks = tasks->size() < 2 ? QList<UpdateTask>{} : tasks->mid(1);
    }

    // A timer that is still running is left alone; it picks up a new list by itself, because
    // fireTickTasks reads tickTasks on each tick.
    if (!tickTasks.isEmpty() && !(m_tickTimer && m_tickTimer->isActive())) {
        m_tickTimer.reset();
        // A copy, because a stop during one of the waits below clears tickTasks.
        const QList<UpdateTask> ticks = tickTasks;
        for (const UpdateTask &task : ticks) {
            try {
                auto running = task();
                co_await std::move(running);
            } catch (...) {
                // One failed tick must not keep the clock from running.
                logFailure(QStringLiteral("tick task"), std::current_exception());
            }
            // Without this check, a stop that came during the wait would be followed by a new
            // timer that nobody expects.
            if (m_taskGeneration != generation)
                co_return;
        }
        m_tickTimer = appClock().startRepeating(tickPeriod(), [this] { fireTickTasks(); });
    }

    if (!updateTasks.isEmpty() && !(m_updateTimer && m_updateTimer->isActive())) {
        m_updateTimer.reset();
        try {
            auto first = executorUpdateTask();
            co_await std::move(first);
        } catch (...) {
            // A failed first read (the core busy for a moment) must not end the updates for good: the
            // next period tries again.
            logFailure(QStringLiteral("update task"), std::current_exception());
        }
        // The same check as after the ticks: a stop or restart during the first update leaves the
        // timer to whoever came later.
        if (m_taskGeneration != generation)
            co_return;
        m_updateTimer = appClock().startRepeating(
            updatePeriod(), [this] { runUnawaited(executorUpdateTask(), QStringLiteral("update task")); });
    }
}

// Runs the update tasks one after another. If the previous round is still going when the period
// elapses, this one is skipped, and a failing task ends its round, so the tasks after it wait for
// the next.
QCoro::Task<> GlobalState::executorUpdateTask()
{
    if (isExecutingUpdate)
        co_return;
    isExecutingUpdate = true;
    std::exception_ptr failure;
    try {
        const QList<UpdateTask> tasks = updateTasks;
        for (const UpdateTask &task : tasks) {
            auto running = task();
            co_await std::move(running);
        }
    } catch (...) {
        // Held back so that the flag below is cleared first; left set, it would make every later
        // round return at once.
        failure = std::current_exception();
    }
    isExecutingUpdate = false;
    if (failure)
        std::rethrow_exception(failure);
}

// Forgets the tasks as well as the timers, so a later resume has nothing to start. To pause and
// keep the lists, use cancelUpdateTimersOnly.
void GlobalState::stopUpdateTasks()
{
    cancelUpdateTimersOnly();
    tickTasks.clear();
    updateTasks.clear();
}

void GlobalState::cancelUpdateTimersOnly()
{
    // Invalidates a start that is still waiting: it compares its own number after each wait and
    // leaves without making a timer.
    ++m_taskGeneration;
    m_tickTimer.reset();
    m_updateTimer.reset();
    isExecutingUpdate = false;
    // Cleared here so that a new start can begin at once, even though the old one has not resumed
    // yet. The old one sees the new generation and leaves the flag alone.
    isStartingTasks = false;
}

// Starts again with the lists kept by cancelUpdateTimersOnly; with empty lists it does nothing.
QCoro::Task<> GlobalState::resumeUpdateTasks()
{
    auto starting = startUpdateTasks();
    co_await std::move(starting);
}

void GlobalState::setLowPowerUpdateMode(bool on)
{
    if (on == lowPowerUpdateMode)
        return;
    lowPowerUpdateMode = on;
    // With no tasks there is nothing to restart; the mode is just remembered for the next start.
    if (tickTasks.isEmpty() && updateTasks.isEmpty())
        return;
    // A running timer keeps the period it was made with, so both are dropped and made anew. The
    // restart also runs each task once immediately.
    cancelUpdateTimersOnly();
    runUnawaited(startUpdateTasks(), QStringLiteral("update tasks"));
}

QCoro::Task<> GlobalState::handleStart(QList<UpdateTask> tasks)
{
    // A repeated start keeps the first start time, so the run time goes on counting.
    if (!startTime) {
        startTime = QDateTime::currentDateTime();
        // The start is noted on two clocks: the wall clock for the date, and the program's own for
        // measuring.
        m_startedAt = appClock().now();
    }
    auto starting = startUpdateTasks(std::move(tasks));
    co_await std::move(starting);
}

QCoro::Task<> GlobalState::handleStop()
{
    // Both start marks go together; a leftover m_startedAt would belong to a run that is over.
    startTime.reset();
    m_startedAt.reset();
    stopUpdateTasks();
    co_return;
}

bool GlobalState::isStart() const
{
    if (!startTime)
        return false;
    // The program's clock is preferred, so setting the wall clock back does not make a running
    // session look as if it had not started.
    if (m_startedAt)
        return *m_startedAt <= appClock().now();
    return *startTime <= QDateTime::currentDateTime();
}

std::optional<qint64> GlobalState::runTime() const
{
    if (!startTime)
        return std::nullopt;
    // Measured on the program's steady clock, so a change of the wall clock does not make it jump.
    if (m_startedAt)
        return qint64((appClock().now() - *m_startedAt).count());
    // Reached when only startTime is set; the difference is in milliseconds and follows changes of
    // the wall clock.
    return QDateTime::currentMSecsSinceEpoch() - startTime->toMSecsSinceEpoch();
}

GlobalState &globalState()
{
    // Checked before the statics below, so while an override is in place this function makes
    // neither the database nor the built-in state.
    if (g_override)
        return *g_override;
    // The database is made first so that it outlives the profile list the global state keeps on it.
    static Database &db = database();
    (void)db;
    static GlobalState instance;
    return instance;
}

// Remembers the override that was active before, so overrides can be nested. They must end in
// reverse order, and the given state has to outlive this object, since only its address is kept.
GlobalStateOverride::GlobalStateOverride(GlobalState &state) : m_previous(g_override)
{
    g_override = &state;
}
GlobalStateOverride::~GlobalStateOverride()
{
    g_override = m_previous;
}
