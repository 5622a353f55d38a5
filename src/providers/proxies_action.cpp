/*
 * Carries proxy groups, delays and providers from the core into the store, and the user's proxy
 * choices into the core and the current profile. A refresh gathers its inputs from the store, asks
 * the core and publishes the groups together with the kind of failure. Changing a proxy sends the
 * choice to the core and then asks for a debounced refresh, while remembering a choice in the
 * profile is a separate step. Delay results are collected and written in batches, and steps that
 * depend on them flush the batch first. Work that resumes later holds a weak pointer to the alive
 * flag and checks it before using the action.
 */
#include "providers/proxies_action.h"

#include "common/common_print.h"
#include "common/debouncer.h"
#include "common/future_ext.h"
#include "common/tag_key.h"
#include "core/core_controller.h"
#include "database/profiles_store.h"
#include "enums/enums.h"
#include "providers/config.h"
#include "providers/derived_state.h"
#include "providers/profiles_action.h"
#include "providers/proxies_state.h"
#include "providers/runtime_state.h"

#include <QTimer>
#include <exception>
#include <stdexcept>
#include <utility>

using namespace std::chrono_literals;

namespace {
const QString kGlobalGroup = QStringLiteral("GLOBAL");

// Rethrowing is the way to reach the type behind an exception_ptr. The pointer must not be null,
// as rethrowing a null one is undefined.
QString proxiesErrorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(std::move(error));
    } catch (const std::exception &caught) {
        return QString::fromUtf8(caught.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

void logGroupsError(std::exception_ptr error)
{
    commonPrint().log(QStringLiteral("updateGroups error: ") + proxiesErrorText(std::move(error)),
                      LogLevel::warning);
}

// What one attempt of a refresh sends, read from the store when the attempt starts.
struct GroupsRequest
{
    QString testUrl;
    DelayMap delayMap;
    // Stays empty when there is no current profile.
    SelectedMap selectedMap;
    ProxiesSortType sortType = ProxiesSortType::none;
};

// Takes the request by value, so the coroutine's own frame holds it while the core's answer is
// awaited.
QCoro::Task<QList<Group>> fetchGroups(GroupsRequest request)
{
    auto fetching = coreController().getProxiesGroups(std::move(request.testUrl), std::move(request.delayMap),
                                                      std::move(request.selectedMap), request.sortType);
    QList<Group> groups = co_await std::move(fetching);
    co_return groups;
}

// Runs on its own once started: nobody waits for a debounced proxy change.
QCoro::Task<> changeThenRefresh(ProxiesAction *action, std::weak_ptr<bool> alive, QString groupName,
                                QString proxyName)
{
    // The caller has just checked that the action lives, and the coroutine runs at once up to its
    // first wait. After that wait `action` may dangle, hence the check before the refresh.
    try {
        auto changing = action->changeProxy(groupName, proxyName);
        co_await std::move(changing);
    } catch (...) {
        commonPrint().log(QStringLiteral("changeProxy error: ") + proxiesErrorText(std::current_exception()),
                          LogLevel::warning);
    }
    // The core may have taken the change even when the reply failed: the refresh shows what it uses.
    if (!alive.expired())
        action->updateGroupsDebounce();
}

// The function comes by value: if it is a lambda coroutine, its captures live in the function
// object, which must last until the task ends even when the action does not.
QCoro::Task<> syncTestUrlDetached(std::function<QCoro::Task<>()> sync)
{
    try {
        auto syncing = sync();
        co_await std::move(syncing);
    } catch (...) {
        commonPrint().log(QStringLiteral("sync core test url error: ") + proxiesErrorText(std::current_exception()),
                          LogLevel::warning);
    }
}
} // namespace

// Publishes a result even after a failure: the groups then become empty, and the failure value
// tells an oversized answer from everything else. Errors of the fetch are logged here and do not
// reach the caller.
QCoro::Task<> ProxiesAction::updateGroups()
{
    const std::weak_ptr<bool> alive = m_alive;
    commonPrint().log(QStringLiteral("updateGroups"), LogLevel::info);
    // Every attempt reads its inputs afresh, so a retry sends the selections and delays of its moment.
    const auto attempt = [this, alive]() -> QCoro::Task<QList<Group>> {
        // Comes before any use of `this`, as a later attempt may start after the action has gone.
        if (alive.expired())
            throw std::runtime_error("the proxies action has ended");
        // Results still waiting for the end of their turn count for this sort.
        storePendingDelays();
        GroupsRequest request;
        request.sortType = m_ref.read(proxiesStyleSettingProvider).sortType;
        request.delayMap = m_ref.read(delayDataSourceProvider);
        request.testUrl = m_ref.read(effectiveTestUrlProvider);
        if (const std::optional<Profile> profile = currentProfile())
            request.selectedMap = profile->selectedMap;
        // The lambda is not a coroutine itself: the store is read during the call, and the request
        // then moves into fetchGroups' frame, so nothing waiting there depends on the captures.
        return fetchGroups(std::move(request));
    };
    // Without a profile the core holds none of the user's configuration, at most the empty one left when
    // the last profile went, whose built-in GLOBAL group of DIRECT and REJECT would pass for something
    // to connect through. So there are no groups, as after a start without a profile, whichever
    // account or profile came before.
    const auto hasProfile = [this] { return m_ref.read(currentProfileIdProvider).has_value(); };
    QList<Group> groups;
    GroupsFailure failure = GroupsFailure::none;
    if (hasProfile()) {
        try {
            // An empty list counts as a reason to try again, since the core may answer before it
            // has groups to give.
            auto fetching = retry(attempt, [](const QList<Group> &list) { return list.isEmpty(); });
            groups = co_await std::move(fetching);
        } catch (const AnswerTooLargeError &) {
            logGroupsError(std::current_exception());
            failure = GroupsFailure::answerTooLarge;
        } catch (...) {
            logGroupsError(std::current_exception());
        }
    }
    if (alive.expired())
        co_return;
    // A refresh that began before the last profile went ends after it: its groups are gone as well.
    if (!hasProfile()) {
        groups.clear();
        failure = GroupsFailure::none;
    }
    // Set before the groups, so that a listener woken by the new list already finds the failure
    // that belongs to it.
    m_ref.store().notifier(groupsFailureProvider).setValue(failure);
    m_ref.store().notifier(groupsProvider).setValue(std::move(groups));
}

// All callers share one tag, so requests close together merge into one refresh. Without a duration
// the choice is left to the debouncer.
void ProxiesAction::updateGroupsDebounce(std::optional<std::chrono::milliseconds> duration)
{
    debouncer().call(
        FunctionTag::updateGroups,
        [this, alive = std::weak_ptr<bool>(m_alive)] {
            if (alive.expired())
                return;
            // Dropping the task object does not stop the coroutine; it runs on by itself.
            [[maybe_unused]] auto running = updateGroups();
        },
        duration);
}

QCoro::Task<> ProxiesAction::changeProxy(QString groupName, QString proxyName)
{
    const std::weak_ptr<bool> alive = m_alive;
    ChangeProxyParams params{std::move(groupName), std::move(proxyName)};
    // The reply is not examined: the next refresh shows what the core really uses.
    auto sending = coreController().changeProxy(std::move(params));
    // An exception from here passes to the caller and skips the connection handling below.
    co_await std::move(sending);
    if (alive.expired())
        co_return;
    // Read after the wait, so the setting in force once the core has answered decides.
    if (m_ref.read(appSettingProvider).closeConnections)
        coreController().closeConnections();
    else
        coreController().resetConnections();
}

void ProxiesAction::changeProxyDebounce(const QString &groupName, const QString &proxyName)
{
    // One debounce per group: a quick choice in a second group must not swallow the first group's.
    debouncer().call(TagKey(FunctionTag::changeProxy, groupName),
                     [this, alive = std::weak_ptr<bool>(m_alive), groupName, proxyName] {
                         if (alive.expired())
                             return;
                         [[maybe_unused]] auto running = changeThenRefresh(this, alive, groupName, proxyName);
                     });
}

void ProxiesAction::updateCurrentGroupName(const QString &groupName)
{
    std::optional<Profile> profile = currentProfile();
    // An unchanged name ends here, which spares a write to the profile list and the notifications
    // that may follow.
    if (!profile || profile->currentGroupName == groupName)
        return;
    profile->currentGroupName = groupName;
    putProfile(*profile);
}

// Returns the name that really applies, which can differ from the one asked for: DIRECT chosen in
// GLOBAL with members DIRECT, REJECT and Node A stores and returns Node A. Without a current
// profile the name is still worked out but not stored.
QString ProxiesAction::updateCurrentSelectedMap(const QString &groupName, const QString &proxyName)
{
    const QString name = handleGlobalGroupSpecialProxy(groupName, proxyName);
    std::optional<Profile> profile = currentProfile();
    if (!profile)
        return name;
    const auto stored = profile->selectedMap.constFind(groupName);
    if (stored != profile->selectedMap.constEnd() && *stored == name)
        return name;
    profile->selectedMap.insert(groupName, name);
    putProfile(*profile);
    return name;
}

// Tries three sources in order: the choice of the current rule group, the selection GLOBAL already
// has, and GLOBAL's first real member. Gives nothing when none of them yields a name.
std::optional<QString> ProxiesAction::fixGlobalGroupProxySelection()
{
    syncRuleGroupProxyToGlobal(kGlobalGroup);
    std::optional<QString> name = m_ref.read(getSelectedProxyNameProvider(kGlobalGroup));
    if (!name || name->isEmpty()) {
        const std::optional<Group> global = findGroup(kGlobalGroup);
        if (!global)
            return std::nullopt;
        name = findFirstAvailableProxy(*global);
        if (!name || name->isEmpty())
            return std::nullopt;
    }
    // Stored through the same path as a user's choice, so a selection of DIRECT or REJECT found
    // above is still swapped for a real proxy where GLOBAL has one.
    return updateCurrentSelectedMap(kGlobalGroup, *name);
}

void ProxiesAction::setDelay(const Delay &delay)
{
    m_pendingDelays.append(delay);
    // The first result of a batch has already set the timer. With 50 results in one turn of the
    // event loop, one timer runs and the store gets one list of 50.
    if (m_pendingDelays.size() > 1)
        return;
    QTimer::singleShot(0, [this, alive = std::weak_ptr<bool>(m_alive)] {
        if (!alive.expired())
            storePendingDelays();
    });
}

void ProxiesAction::storePendingDelays()
{
    if (m_pendingDelays.isEmpty())
        return;
    // Emptied before the store is told, so a result that arrives from within a notification starts
    // a new batch with its own timer.
    const QList<Delay> delays = std::exchange(m_pendingDelays, {});
    store::Store &store = m_ref.store();
    // The delays go in before the tests are marked as finished, so whoever reacts to the end of a
    // test can read its result.
    store.notifier(delayDataSourceProvider).setDelays(delays);
    DelayTesting &testing = store.notifier(delayTestingProvider);
    for (const Delay &delay : delays)
        testing.finish(delay.url, delay.name);
    testing.announceNow();
}

// Unlike updateGroups, a failed request passes to the caller, and the stored providers stay as
// they were.
QCoro::Task<> ProxiesAction::updateProviders()
{
    const std::weak_ptr<bool> alive = m_alive;
    auto fetching = coreController().getExternalProviders();
    QList<ExternalProvider> providers = co_await std::move(fetching);
    if (alive.expired())
        co_return;
    m_ref.store().notifier(providersProvider).setValue(std::move(providers));
}

void ProxiesAction::onEffectiveTestUrlChanged()
{
    commonPrint().log(QStringLiteral("effective test url changed, refreshing delay cache"), LogLevel::info);
    // Delays measured under another URL say nothing about this one, also those that just arrived.
    storePendingDelays();
    // Follows the flush on purpose: results left pending would be written into the emptied map by
    // their timer.
    m_ref.store().notifier(delayDataSourceProvider).setValue(DelayMap{});
    if (m_ref.read(initProvider) && m_syncCoreTestUrl) {
        [[maybe_unused]] auto running = syncTestUrlDetached(m_syncCoreTestUrl);
    }
    updateGroupsDebounce(300ms);
}

void ProxiesAction::pruneStaleDelayCache()
{
    storePendingDelays();
    const QString url = m_ref.read(effectiveTestUrlProvider);
    const DelayMap &delays = m_ref.read(delayDataSourceProvider);
    // Keeps the cache when it is empty or holds nothing but the present URL. With entries for URLs
    // A and B and A in force, the whole map is dropped, A's delays included, and measured values
    // start afresh.
    if (delays.isEmpty() || (delays.size() == 1 && delays.contains(url)))
        return;
    onEffectiveTestUrlChanged();
}

std::optional<Group> ProxiesAction::findGroup(const QString &name) const
{
    return GroupsExt::getGroup(m_ref.read(groupsProvider), name);
}

// Goes by the group's own order and gives nothing when it holds just DIRECT and REJECT, or no
// members.
std::optional<QString> ProxiesAction::findFirstAvailableProxy(const Group &group)
{
    for (const Proxy &member : group.all) {
        if (!isSpecialProxy(member.name))
            return member.name;
    }
    return std::nullopt;
}

bool ProxiesAction::isSpecialProxy(const QString &name)
{
    return name == QLatin1String("DIRECT") || name == QLatin1String("REJECT");
}

bool ProxiesAction::isGlobalGroup(const QString &name)
{
    return name == kGlobalGroup;
}

QString ProxiesAction::handleGlobalGroupSpecialProxy(const QString &groupName, const QString &proxyName) const
{
    // GLOBAL never stays on DIRECT or REJECT while it has a real proxy to offer.
    if (!isGlobalGroup(groupName) || !isSpecialProxy(proxyName))
        return proxyName;
    const std::optional<Group> global = findGroup(groupName);
    if (!global)
        return proxyName;
    // When GLOBAL has no real member, the special name is kept as asked.
    return findFirstAvailableProxy(*global).value_or(proxyName);
}

// Copies the choice of the profile's current group to GLOBAL: if that group uses Node A and GLOBAL
// lists Node A, GLOBAL selects it too. In every other case GLOBAL's selection is left alone.
void ProxiesAction::syncRuleGroupProxyToGlobal(const QString &globalGroupName)
{
    const std::optional<Profile> profile = currentProfile();
    if (!profile || !profile->currentGroupName)
        return;
    const QString current = *profile->currentGroupName;
    if (current == globalGroupName || isGlobalGroup(current))
        return;
    const std::optional<QString> name = m_ref.read(getSelectedProxyNameProvider(current));
    // A rule group set to DIRECT or REJECT must not push that onto GLOBAL.
    if (!name || name->isEmpty() || isSpecialProxy(*name))
        return;
    const std::optional<Group> global = findGroup(globalGroupName);
    if (!global)
        return;
    // A name GLOBAL does not list could not be selected there, so it is stored only after it has
    // been found.
    for (const Proxy &member : global->all) {
        if (member.name == *name) {
            updateCurrentSelectedMap(globalGroupName, *name);
            return;
        }
    }
}

// Returns a copy: changes to it take effect only once they are handed to putProfile.
std::optional<Profile> ProxiesAction::currentProfile() const
{
    return m_ref.read(currentProfileProvider);
}

// Borrows the list from the profile actions' hooks, so those must be set before a choice is
// stored; until then this throws.
void ProxiesAction::putProfile(const Profile &profile) const
{
    Profiles *profiles = m_ref.read(profilesActionProvider).hooks().profiles;
    if (!profiles)
        throw std::logic_error("ProxiesAction: the profile list is not connected");
    profiles->put(profile);
}
