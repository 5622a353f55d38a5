#pragma once

#include "common/clock.h"
#include "common/store/store.h"
#include "core/core_event_listener.h"
#include "providers/setup_state.h"
#include "providers/status_manager.h"

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Turns the core's pushed events into changes of the state store: log lines into the bounded log list,
// connection records into the connection list in bursts, delay results and loaded providers into a
// debounced refresh of the proxy groups, crashes into a disconnected core, geodata progress into toasts
// and updating flags. What belongs to other parts of the program goes through the hooks; an unset hook
// is skipped.
class CoreEventConsumer : public CoreEventListener
{
  public:
    // A burst of connection records is applied at the latest this long after its first record...
    static constexpr std::chrono::milliseconds flushDelay{300};
    // ...or at once when this many records wait.
    static constexpr int flushCount = 100;
    // Quiet time after the last delay result or loaded provider before the groups are refreshed.
    static constexpr std::chrono::milliseconds groupsRefreshDelay{5000};

    struct Hooks
    {
        // Shows a short message to the user in the tone of what it reports.
        std::function<void(const QString &text, MessageTone tone)> showNotifier;
        // Stores one delay-test result at once.
        std::function<void(const Delay &delay)> setDelay;
        // Refreshes the proxy groups (itself debounced).
        std::function<void()> updateGroupsDebounce;
        // Reads the named provider from the core and stores it; false when the core could not describe
        // it, which leaves the groups alone. Unset: the groups are refreshed without it.
        std::function<QCoro::Task<bool>(QString providerName)> refreshProvider;
        // Runs after the core was marked disconnected: tells the user (when the window is in front) and
        // shuts the core link down.
        std::function<void(const QString &message)> handleCrash;

        // The watches of initState().
        // The current profile changed: the core gets a full set-up.
        std::function<void()> fullSetup;
        // The live settings changed: the running core gets them (debounced).
        std::function<void()> updateConfigDebounce;
        // The logs setting: the core's log stream on or off.
        std::function<void()> startLog;
        std::function<void()> stopLog;
    };

    // Registers with `listeners` (the process-wide hub when not given) until dispose() or destruction.
    explicit CoreEventConsumer(store::Store &store, Hooks hooks = {},
                               CoreEventListeners *listeners = nullptr);
    ~CoreEventConsumer() override;
    CoreEventConsumer(const CoreEventConsumer &) = delete;
    CoreEventConsumer &operator=(const CoreEventConsumer &) = delete;

    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    // Starts watching the store: a new current profile calls fullSetup, new live settings call
    // updateConfigDebounce (neither at once), and the logs setting calls startLog or stopLog now and on
    // every change. Once only; dispose() ends the watches.
    void initState();

    // Unregisters, stops the flush timer and drops the records still waiting. Runs once.
    void dispose();

    void onLog(const Log &log) override;
    void onDelay(const Delay &delay) override;
    void onRequest(const TrackerInfo &record) override;
    void onLoaded(const QString &providerName) override;
    void onCrash(const QString &message) override;
    void onGeoUpdate(const QString &type, bool updating, bool skipped,
                     const std::optional<QString> &error) override;

    int pendingRequestCount() const { return int(pendingRequests_.size()); }

  private:
    void flushRequests();
    void scheduleGroupsRefresh(FunctionTag tag);
    void onSetupState(const std::optional<SetupState> &state);

    store::Store &store_;
    Hooks hooks_;
    CoreEventListeners *listeners_;
    bool disposed_ = false;
    std::vector<TrackerInfo> pendingRequests_;
    Timer flushTimer_;
    // Lets a provider refresh still running find out that this consumer is gone.
    std::shared_ptr<CoreEventConsumer *> self_;
    store::Subscription profileSubscription_;
    store::Subscription paramsSubscription_;
    store::Subscription logSwitchSubscription_;
    // The profile id of the last loaded set-up state. The state is briefly absent while it is rebuilt,
    // so only loaded states are compared, or every rebuild would look like a change of profile.
    std::optional<std::optional<qint64>> lastProfileId_;
};

// Whether an error-level core log line is one of the two complaints about a missing or empty
// configuration file, which are logged but not shown.
bool isQuietConfigFileComplaint(const QString &payload);
