/*
 * Routes what the core pushes into the store or out through hooks, and watches the store for
 * changes the core has to hear about. The constructor registers with the listener hub, but the
 * store watches begin only with initState(). Connection records wait in a batch until a count or a
 * timer releases them, while delay results and loaded providers both end in
 * scheduleGroupsRefresh(). dispose() closes these paths, and a provider refresh still running
 * learns of it through a weak handle.
 */
#include "providers/core_event_consumer.h"

#include "common/debouncer.h"
#include "common/utils.h"
#include "l10n/app_localizations.h"
#include "providers/app_state.h"
#include "providers/config.h"
#include "providers/logs.h"
#include "providers/setup_state.h"

#include <utility>

namespace {

// Reads the provider, then asks for the groups refresh unless the consumer went away or the core could
// not describe the provider.
QCoro::Task<> refreshProviderThenGroups(std::weak_ptr<CoreEventConsumer *> consumer,
                                        std::function<QCoro::Task<bool>(QString)> refresh, QString name,
                                        std::function<void()> whenRead)
{
    // The parameters are taken by value because they live in the coroutine's frame, which outlasts
    // the call in onLoaded(). The function object has to survive the wait too, since the task it
    // started may still use its captures.
    auto reading = refresh(std::move(name));
    const bool read = co_await reading;
    if (read && !consumer.expired())
        whenRead();
}

} // namespace

// Lower-cases the line and looks for loose fragments, so the wording around them may vary. "stat
// /x/config.yaml: no such file or directory" passes the second test; the same complaint about
// /x/rules.txt does not and is still shown.
bool isQuietConfigFileComplaint(const QString &payload)
{
    const QString text = payload.toLower();
    if (text.contains(QLatin1String("configuration file")) && text.contains(QLatin1String("is empty")))
        return true;
    return text.contains(QLatin1String("stat ")) && text.contains(QLatin1String("no such file")) &&
           (text.contains(QLatin1String("config.yaml")) || text.contains(QLatin1String(".config/mihomo")));
}

CoreEventConsumer::CoreEventConsumer(store::Store &store, Hooks hooks, CoreEventListeners *listeners)
    : store_(store), hooks_(std::move(hooks)), listeners_(listeners ? listeners : &coreEventListeners()),
      self_(std::make_shared<CoreEventConsumer *>(this))
{
    listeners_->addListener(this);
}

CoreEventConsumer::~CoreEventConsumer()
{
    dispose();
}

void CoreEventConsumer::initState()
{
    // An active profile subscription doubles as the mark that the watches already run.
    if (disposed_ || profileSubscription_.isActive())
        return;
    // Seeds the comparison with the profile loaded now, so that a rebuild of the same state does
    // not call fullSetup.
    const std::optional<SetupState> &current = store_.read(currentSetupStateProvider);
    if (current)
        lastProfileId_ = current->profileId;
    profileSubscription_ = store_.listen(
        currentSetupStateProvider, [this](const std::optional<SetupState> *,
                                          const std::optional<SetupState> &next) { onSetupState(next); });
    paramsSubscription_ =
        store_.listen(updateParamsProvider, [this](const UpdateParams *, const UpdateParams &) {
            if (hooks_.updateConfigDebounce)
                hooks_.updateConfigDebounce();
        });
    // Fires during this call, so startLog or stopLog must be set beforehand to get the initial
    // setting. The hook is looked up at each change, which lets setHooks() replace it later.
    logSwitchSubscription_ = store_.listen(
        store::select(appSettingProvider, &AppSettingProps::openLogs),
        [this](const bool *, bool open) {
            const auto &hook = open ? hooks_.startLog : hooks_.stopLog;
            if (hook)
                hook();
        },
        store::ListenOptions{.fireImmediately = true});
}

void CoreEventConsumer::onSetupState(const std::optional<SetupState> &state)
{
    if (!state)
        return;
    // The outer optional means that no state was loaded yet, the inner one that the state has no
    // profile. The first loaded state therefore only sets the baseline, while going from no
    // profile to profile 5, or from 5 to 7, counts as a change.
    const bool changed = lastProfileId_.has_value() && *lastProfileId_ != state->profileId;
    lastProfileId_ = state->profileId;
    if (changed && hooks_.fullSetup)
        hooks_.fullSetup();
}

void CoreEventConsumer::dispose()
{
    if (disposed_)
        return;
    // Set before anything is released, so that a call arriving during the teardown already finds
    // the consumer closed.
    disposed_ = true;
    profileSubscription_.reset();
    paramsSubscription_.reset();
    logSwitchSubscription_.reset();
    flushTimer_.cancel();
    pendingRequests_.clear();
    // Expires the weak handles held by running provider refreshes; their groups refresh is then
    // skipped.
    self_.reset();
    listeners_->removeListener(this);
}

void CoreEventConsumer::onLog(const Log &log)
{
    const Log masked{.logLevel = log.logLevel,
                     .payload = Utils::filterSensitiveDomains(log.payload),
                     .dateTime = log.dateTime};
    store_.notifier(logsProvider).addLog(masked);
    // The complaint test reads the line as the core wrote it: masking may rewrite the file names it
    // looks for.
    if (log.logLevel == LogLevel::error && !isQuietConfigFileComplaint(log.payload) &&
        !isQuietConfigFileComplaint(masked.payload) && hooks_.showNotifier)
        hooks_.showNotifier(masked.payload, MessageTone::plain);
}

void CoreEventConsumer::onDelay(const Delay &delay)
{
    if (hooks_.setDelay)
        hooks_.setDelay(delay);
    scheduleGroupsRefresh(FunctionTag::updateDelay);
}

void CoreEventConsumer::onRequest(const TrackerInfo &record)
{
    if (disposed_)
        return;
    pendingRequests_.push_back(record);
    // The 100th waiting record flushes at once. The timer is cancelled with it, or it would cut
    // short the wait of the next burst.
    if (int(pendingRequests_.size()) >= flushCount) {
        flushTimer_.cancel();
        flushRequests();
        return;
    }
    // Later records ride on the timer armed by the first of the burst.
    if (!flushTimer_.isActive())
        flushTimer_ = appClock().start(flushDelay, [this] { flushRequests(); });
}

void CoreEventConsumer::flushRequests()
{
    if (disposed_ || pendingRequests_.empty())
        return;
    // The batch is moved out first, so a record that arrives while the store is being changed
    // starts a new batch and does not disturb this loop.
    const std::vector<TrackerInfo> batch = std::exchange(pendingRequests_, {});
    Requests &requests = store_.notifier(requestsProvider);
    for (const TrackerInfo &record : batch)
        requests.add(record);
}

void CoreEventConsumer::onLoaded(const QString &providerName)
{
    if (!hooks_.refreshProvider) {
        scheduleGroupsRefresh(FunctionTag::loadedProvider);
        return;
    }
    std::weak_ptr<CoreEventConsumer *> weak = self_;
    auto whenRead = [weak] {
        if (const auto consumer = weak.lock())
            (*consumer)->scheduleGroupsRefresh(FunctionTag::loadedProvider);
    };
    // Runs on by itself; the frame goes away once the provider was read.
    refreshProviderThenGroups(weak, hooks_.refreshProvider, providerName, whenRead);
}

void CoreEventConsumer::onCrash(const QString &message)
{
    auto &status = store_.notifier(coreStatusProvider);
    // Only a connected core can go down here: a second crash report finds the status already
    // disconnected and does not run handleCrash again.
    if (status.value() != CoreStatus::connected)
        return;
    status.setValue(CoreStatus::disconnected);
    if (hooks_.handleCrash)
        hooks_.handleCrash(message);
}

void CoreEventConsumer::onGeoUpdate(const QString &type, bool updating, bool skipped,
                                    const std::optional<QString> &error)
{
    // Throws for an unknown resource; the dispatcher drops the event.
    const GeoResource resource = GeoResourceExt::fromJson(type.toLower());
    const QString name = qName(resource);
    const auto &texts = appLocalizations();
    // A fetch that failed updated nothing: it says what went wrong, never that the file is new.
    const bool failed = !updating && error.has_value() && !error->isEmpty();
    // The first match wins: progress comes before an error, and an error before a skip.
    const QString text = updating  ? texts.geoUpdating(name)
                         : failed  ? name + QStringLiteral(": ") + *error
                         : skipped ? texts.geoSkipped(name)
                                   : texts.geoUpdated(name);
    if (hooks_.showNotifier)
        hooks_.showNotifier(text, MessageTone::plain);
    // Every event that is not progress clears the flag, a failed fetch included, so an error does
    // not leave the resource marked as updating.
    store_.notifier(isUpdatingProvider(GeoResourceExt::updatingKey(resource))).setValue(updating);
}

void CoreEventConsumer::scheduleGroupsRefresh(FunctionTag tag)
{
    if (disposed_ || !hooks_.updateGroupsDebounce)
        return;
    debouncer().call(tag, hooks_.updateGroupsDebounce, groupsRefreshDelay);
}
