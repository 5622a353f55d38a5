#pragma once

#include "common/clock.h"
#include "common/color_scheme.h"
#include "common/user_agent.h"
#include "enums/enums.h"
#include "l10n/app_locale.h"
#include "models/config.h"
#include "providers/setup_state.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace store {
class Store;
class Seed;
} // namespace store

class Database;
class Migration;
class Preferences;
class Profiles;
class ProfilesStoreLink;
struct AppState;
enum class MessageTone;

// What the program shows through the window: toasts and the confirm dialog. The application frame
// fills it once its window stands; until then (and in headless tests) nothing is shown.
struct Presenter
{
    // True when a window can show a toast or a dialog.
    std::function<bool()> hasNavigator;
    // A toast for 3 seconds (also logged as "message: " + text).
    std::function<void(const QString &text)> notify;
    // The same toast on the card of a tone other than plain (the few messages whose page gives them a
    // colour of their own); unset, they show as plain toasts.
    std::function<void(const QString &text, MessageTone tone)> notifyToned;
    // The confirm dialog: title, message; true for confirm, false for cancel, nothing when dismissed.
    std::function<QCoro::Task<std::optional<bool>>(QString title, QString message)> message;
    // The password prompt of the core authorisation: title; the text entered, nothing when cancelled.
    std::function<QCoro::Task<std::optional<QString>>(QString title)> askPassword;
};

// What start-up needs from the platform and the window layer, which this library cannot ask itself.
// Unset members take the defaults noted beside them.
struct StartupHooks
{
    // The desktop's brightness at start; light when unset.
    std::function<Brightness()> platformBrightness;
    // The desktop's accent colour (the settings portal). Unset: no accent colour at all; nothing: the
    // default blue; a failure leaves the accent colour unset.
    std::function<QCoro::Task<std::optional<QColor>>()> accentColor;
    // Sets the window up with the stored window settings; unset when there is no window.
    std::function<QCoro::Task<>(WindowProps)> initWindow;
    // Seeds of the runtime slices that the view layer declares (the page shown, the back block), taken
    // from the same start-up record and appended to the library's own.
    std::function<std::vector<store::Seed>(const AppState &)> viewSeeds;
    // The user's preferred locales; the environment's when unset.
    std::function<QList<AppLocale>()> platformLocales;
    // Storage; the program's own when null (tests point them at a temporary directory).
    Preferences *preferences = nullptr;
    Migration *migration = nullptr;
    Database *database = nullptr;
};

// Name and version of this build as start-up reads them.
struct AppPackageInfo
{
    QString appName;
    QString packageName;
    QString version;
    QString buildNumber;

    bool operator==(const AppPackageInfo &) const = default;
};

struct SafeRunOptions
{
    std::optional<QString> title{};
    std::function<void()> onStart{};
    std::function<void()> onEnd{};
    // True: a failure is shown as a toast; false: as the confirm dialog titled "tip".
    bool silence = true;
};

// The process-wide state: the one state store, the proxy's start time, the inputs of the last profile
// set-up and the periodic tick and update tasks, plus the services that run an action with uniform
// error reporting.
class GlobalState : public UserAgentSource
{
  public:
    // A periodic task; its result is awaited where the schedule says so.
    using UpdateTask = std::function<QCoro::Task<>()>;

    // Tests make their own; the program uses globalState().
    GlobalState();
    ~GlobalState() override;
    GlobalState(const GlobalState &) = delete;
    GlobalState &operator=(const GlobalState &) = delete;

    // Start-up: the accent colour, then the settings, the state store, the profiles, the catalogue and
    // the window set-up. Yields the store (owned by this object). Runs once; a second call throws.
    QCoro::Task<store::Store *> init(int version);

    // The one state store; throws std::logic_error before init (or setContainer) has made it.
    store::Store &container() const;
    bool hasContainer() const { return m_container != nullptr; }
    // For tests and for init: adopts a store made elsewhere. Once only.
    void setContainer(store::Store *store);

    // The User-Agent of subscription downloads, and the one of the program's own HTTP clients.
    QString ua() const override;
    QString browserUserAgent() const override;
    // The subscription User-Agent without the core patch's global one: version, remote template, tag.
    QString subscriptionUserAgent() const override;

    // Set by start-up; empty before. A second assignment throws std::logic_error.
    const std::optional<AppPackageInfo> &packageInfo() const { return m_packageInfo; }
    void setPackageInfo(AppPackageInfo info);

    // The database-backed profile list that start-up loaded and mirrors into profilesProvider; null
    // before init.
    Profiles *profiles() const { return m_profiles.get(); }

    Presenter &presenter() { return m_presenter; }
    // The preferences start-up reads the settings from (StartupHooks::preferences, else the program's own).
    Preferences &startupPreferences() const;

    // Runs the task; a failure is logged ("<title> ===> <error>, <stack>"), shown (toast or dialog) and
    // turned into an empty result. onEnd runs last in every case.
    QCoro::Task<bool> safeRun(std::function<QCoro::Task<>()> task, SafeRunOptions options = {});
    template <class T>
    QCoro::Task<std::optional<T>> safeRunValue(std::function<QCoro::Task<T>()> task,
                                               SafeRunOptions options = {})
    {
        auto result = std::make_shared<std::optional<T>>();
        auto ok = safeRun(
            [task = std::move(task), result]() -> QCoro::Task<> {
                auto running = task();
                *result = co_await std::move(running);
            },
            std::move(options));
        co_await std::move(ok);
        co_return std::move(*result);
    }
    // safeRun under the loading flag of `tag` (none: no indicator); failures as a dialog unless silence.
    QCoro::Task<bool> loadingRun(std::function<QCoro::Task<>()> task, std::optional<LoadingTag> tag,
                                 bool silence = false);

    QCoro::Task<std::optional<bool>> showMessage(QString message,
                                                 std::optional<QString> title = std::nullopt);
    // Drops empty texts and texts that come before the window can show them.
    void showNotifier(const QString &text);
    // The toast on the theme's error colour, for the few messages their page paints so; every other
    // failure shows on the plain toast.
    void showErrorNotifier(const QString &text);
    // The toast on the green of a success, for the few messages their page paints so.
    void showSuccessNotifier(const QString &text);
    // The toast on the card of `tone`.
    void showNotifier(const QString &text, MessageTone tone);

    // Periodic tasks: the first of `tasks` ticks every second, the rest update every 2 seconds (both
    // every 5 seconds in low-power mode). Without a list the kept lists are restarted where stopped.
    QCoro::Task<> startUpdateTasks(std::optional<QList<UpdateTask>> tasks = std::nullopt);
    QCoro::Task<> executorUpdateTask();
    void stopUpdateTasks();
    QCoro::Task<> resumeUpdateTasks();
    void setLowPowerUpdateMode(bool on);

    // The proxy's start and stop: the start time and the periodic tasks.
    QCoro::Task<> handleStart(QList<UpdateTask> tasks);
    QCoro::Task<> handleStop();
    bool isStart() const;
    // Milliseconds since handleStart, from the program's clock; nothing while stopped.
    std::optional<qint64> runTime() const;

    // Start-up inputs from the platform and the window layer; set before init.
    StartupHooks startupHooks;
    // The subscription User-Agent template of the loaded remote configuration; unset or nothing while
    // none is loaded.
    std::function<std::optional<QString>()> remoteSubscribeUa;

    // Fields read and written by the actions.
    // The pre-release flag: set while the object is new, cleared by init; the developer view offers its
    // crash test only while it is set.
    bool isPre = true;
    bool needInitStatus = true;
    std::optional<QDateTime> startTime;
    std::optional<SetupState> lastSetupState;
    bool isAttached = false;
    QString extraUaTag;
    bool lowPowerUpdateMode = false;
    bool isStartingTasks = false;
    bool isExecutingUpdate = false;
    QList<UpdateTask> tickTasks;
    QList<UpdateTask> updateTasks;
    std::optional<QColor> accentColor;

    // Stops both timers and clears both flags; the task lists stay.
    void cancelUpdateTimersOnly();

  private:
    QCoro::Task<> initDynamicColor();
    QCoro::Task<store::Store *> initData(int version);
    // Starts the tick tasks without waiting; failures are logged.
    void fireTickTasks();
    std::chrono::milliseconds tickPeriod() const;
    std::chrono::milliseconds updatePeriod() const;

    store::Store *m_container = nullptr;
    std::unique_ptr<store::Store> m_ownedContainer;
    Presenter m_presenter;
    std::optional<Timer> m_tickTimer;
    std::optional<Timer> m_updateTimer;
    bool m_initStarted = false;
    std::optional<AppPackageInfo> m_packageInfo;
    // The start on the program's clock, which runTime and isStart measure against.
    std::optional<std::chrono::milliseconds> m_startedAt;
    // Bumped whenever the timers are stopped, so a start still waiting on its first run does not
    // bring them back.
    quint64 m_taskGeneration = 0;
    // Declared after the store: the mirror goes first, then the list, then the store.
    std::unique_ptr<Profiles> m_profiles;
    std::unique_ptr<ProfilesStoreLink> m_profilesLink;
};

// The store's seeds from the start-up record, one per runtime slice of this library (the view layer
// adds the page label and the back block through StartupHooks::viewSeeds).
std::vector<store::Seed> buildAppStateOverrides(const AppState &state);
// One seed per settings slice from the stored settings.
std::vector<store::Seed> buildConfigOverrides(const Config &config);

// The process-wide instance, created on first use.
GlobalState &globalState();
// Tests point globalState() at their own instance for the lifetime of this object.
class GlobalStateOverride
{
  public:
    explicit GlobalStateOverride(GlobalState &state);
    ~GlobalStateOverride();

  private:
    GlobalState *m_previous;
};
