#include "providers/proxies_delay.h"

#include "common/completer.h"
#include "common/store/store.h"
#include "common/string_ext.h"
#include "core/core_controller.h"
#include "core/core_texts.h"
#include "enums/enums.h"
#include "models/group_compute.h"
#include "providers/derived_state.h"
#include "providers/proxies_action.h"
#include "providers/proxies_state.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <exception>
#include <memory>
#include <utility>

namespace {
// A run hands its tests to the core for about this long per event-loop turn, then lets the loop turn, so
// the window answers however many proxies are tested.
constexpr std::chrono::milliseconds kStartSlice{8};

SelectedMap currentSelectedMap(store::Store &store)
{
    const std::optional<Profile> &profile = store.read(currentProfileProvider);
    return profile ? profile->selectedMap : SelectedMap();
}
// The walk stops on a group it has seen before; such a group still has a selection to follow, which a walk
// that reached its end never does. There is no node to measure then.
bool endsInCycle(const SelectedProxyState &real, const QList<Group> &groups, const SelectedMap &selectedMap)
{
    const std::optional<Group> group = GroupsExt::getGroup(groups, real.proxyName);
    return group && !GroupExt::getCurrentSelectedName(*group, selectedMap.value(group->name)).isEmpty();
}

// What one test measures: a node under a test URL.
struct DelayTarget
{
    QString url;
    QString name;
};

// What the targets of entries are resolved against, read once for many entries.
struct DelayTargets
{
    const QList<Group> &groups;
    SelectedMap selectedMap;
    std::optional<QString> testUrl;
    std::optional<QString> effectiveUrl;

    DelayTargets(store::Store &store, std::optional<QString> given)
        : groups(store.read(groupsProvider)), selectedMap(currentSelectedMap(store)),
          testUrl(std::move(given)), effectiveUrl(store.read(realTestUrlProvider(testUrl)))
    {
    }

    // Nothing for an entry that is not tested.
    std::optional<DelayTarget> of(const Proxy &proxy) const
    {
        if (isBuiltinUntestableProxy(proxy))
            return std::nullopt;
        const SelectedProxyState real = computeRealSelectedProxyState(proxy.name, groups, selectedMap);
        if (real.proxyName.isEmpty() || endsInCycle(real, groups, selectedMap))
            return std::nullopt;
        return DelayTarget{StringNullExt::takeFirstValid(real.testUrl, {testUrl, effectiveUrl}),
                           real.proxyName};
    }
};

// Files a result under the name and URL asked for, whatever the reply carries.
void storeResult(store::Store &store, const DelayTarget &target, Delay result)
{
    result.name = target.name;
    result.url = target.url;
    store.read(proxiesActionProvider).setDelay(result);
}

// The tests of one run: how many are under way, whether all have been handed out, the first failure.
struct DelayRun
{
    qsizetype running = 0;
    bool handingOut = true;
    std::exception_ptr failure;
    Completer<> ended;

    void endIfDone()
    {
        if (!handingOut && running == 0)
            safeCompleter(ended);
    }
};

void startTest(store::Store &store, const DelayTarget &target, const std::shared_ptr<DelayRun> &run,
               const std::weak_ptr<bool> &alive)
{
    store.notifier(delayTestingProvider).start(target.url, target.name);
    ++run->running;
    const auto measured = [store = &store, target, run, alive](Delay result, std::exception_ptr failure) {
        if (alive.expired()) {
            // The store is gone, and with it whoever waited for this run.
        } else if (failure) {
            // The failure is the caller's to handle, but the card must not spin for ever.
            store->notifier(delayTestingProvider).finish(target.url, target.name);
            if (!run->failure)
                run->failure = failure;
        } else {
            storeResult(*store, target, std::move(result));
        }
        --run->running;
        run->endIfDone();
    };
    try {
        coreController().testDelay(target.url, target.name, measured);
    } catch (...) {
        measured(Delay{}, std::current_exception());
    }
}

// Resumes on a later turn of the event loop, after what is waiting there.
QCoro::Task<> laterTurn()
{
    Completer<> turned;
    QTimer::singleShot(0, [turned]() mutable { turned.complete(); });
    co_await turned;
}
} // namespace

bool isBuiltinUntestableProxy(const Proxy &proxy)
{
    static const QStringList untestable{QStringLiteral("DIRECT"), QStringLiteral("REJECT"),
                                        QStringLiteral("REJECT-DROP"), QStringLiteral("PASS"),
                                        QStringLiteral("COMPATIBLE")};
    return untestable.contains(proxy.name.toUpper());
}

bool isGroupProxy(const Proxy &proxy)
{
    return GroupTypeExtension::getGroupType(proxy.type).has_value();
}

QCoro::Task<> proxyDelayTest(store::Store &store, Proxy proxy, std::optional<QString> testUrl)
{
    const std::optional<DelayTarget> target = DelayTargets(store, std::move(testUrl)).of(proxy);
    if (!target)
        co_return;
    const std::weak_ptr<bool> alive = store.read(proxiesActionProvider).lifetime();
    DelayTesting &testing = store.notifier(delayTestingProvider);
    testing.start(target->url, target->name);
    testing.announceNow();
    Delay result;
    try {
        auto asking = coreController().getDelay(target->url, target->name);
        result = co_await std::move(asking);
    } catch (...) {
        // The failure is the caller's to handle, but the card must not spin for ever.
        if (!alive.expired())
            store.notifier(delayTestingProvider).finish(target->url, target->name);
        throw;
    }
    if (!alive.expired())
        storeResult(store, *target, std::move(result));
}

QCoro::Task<> delayTest(store::Store &store, QList<Proxy> proxies, std::optional<QString> testUrl)
{
    // Every test is started, none waits for another; they are handed to the core a slice per turn.
    const auto run = std::make_shared<DelayRun>();
    const std::weak_ptr<bool> alive = store.read(proxiesActionProvider).lifetime();
    for (qsizetype next = 0; next < proxies.size();) {
        if (next > 0) {
            auto turning = laterTurn();
            co_await std::move(turning);
        }
        // Waited for as a command would, once a turn: with no core the tests not yet handed out are not
        // run, and their proxies keep what they last read.
        if (!coreController().isCompleted()) {
            auto attaching = coreController().awaitCore(ActionMethod::asyncTestDelay);
            const bool attached = co_await std::move(attaching);
            if (alive.expired())
                co_return;
            if (!attached) {
                if (!run->failure)
                    run->failure = std::make_exception_ptr(NoCoreError());
                break;
            }
        }
        if (alive.expired())
            co_return;
        const DelayTargets targets(store, testUrl);
        QElapsedTimer slice;
        slice.start();
        do {
            if (const std::optional<DelayTarget> target = targets.of(proxies.at(next)))
                startTest(store, *target, run, alive);
            ++next;
        } while (next < proxies.size() &&
                 slice.nsecsElapsed() < std::chrono::nanoseconds(kStartSlice).count());
    }
    run->handingOut = false;
    run->endIfDone();
    co_await run->ended;
    if (alive.expired())
        co_return;
    // The caller and the sort read every result, also those of this last turn.
    store.read(proxiesActionProvider).storePendingDelays();
    if (run->failure)
        std::rethrow_exception(run->failure);
    store.notifier(sortNumProvider).add();
}
