#pragma once

#include "common/clock.h"
#include "enums/enums.h"
#include "providers/setup_state.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <exception>
#include <functional>
#include <optional>

namespace store {
class Store;
}

// What the program shows through the window: toasts and the confirm dialog. The application frame
// fills it once its window stands; until then (and in headless tests) nothing is shown.
struct Presenter
{
    // True when a window can show a toast or a dialog.
    std::function<bool()> hasNavigator;
    // A toast for 3 seconds (also logged as "message: " + text).
    std::function<void(const QString &text)> notify;
    // The confirm dialog: title, message; true for confirm, false for cancel, nothing when dismissed.
    std::function<QCoro::Task<std::optional<bool>>(QString title, QString message)> message;
    // The password prompt of the core authorisation: title; the text entered, nothing when cancelled.
    std::function<QCoro::Task<std::optional<QString>>(QString title)> askPassword;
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
class GlobalState
{
  public:
    // A periodic task; its result is awaited where the schedule says so.
    using UpdateTask = std::function<QCoro::Task<>()>;

    // Tests make their own; the program uses globalState().
    GlobalState();
    ~GlobalState();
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
    QString ua() const;
    QString browserUserAgent() const;

    Presenter &presenter() { return m_presenter; }

    // Runs the task; a failure is logged ("<title> ===> <error>, <stack>"), shown (toast or dialog) and
    // turned into an empty result. onEnd runs last in every case.
    QCoro::Task<bool> safeRun(std::function<QCoro::Task<>()> task, SafeRunOptions options = {});
    template <class T>
    QCoro::Task<std::optional<T>> safeRunValue(std::function<QCoro::Task<T>()> task, SafeRunOptions options = {})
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

    QCoro::Task<std::optional<bool>> showMessage(QString message, std::optional<QString> title = std::nullopt);
    // Drops empty texts and texts that come before the window can show them.
    void showNotifier(const QString &text);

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

    // Fields read and written by the actions.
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

  private:
    void cancelUpdateTimersOnly();

    store::Store *m_container = nullptr;
    std::unique_ptr<store::Store> m_ownedContainer;
    Presenter m_presenter;
    std::optional<Timer> m_tickTimer;
    std::optional<Timer> m_updateTimer;
    bool m_initStarted = false;
};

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
