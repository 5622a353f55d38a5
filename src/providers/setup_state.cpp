/*
 * Gathers what a set-up of the core depends on into one comparable state, and builds the smaller
 * set of live parameters from the config patch. computeSetupState watches the profile and DNS
 * settings, then loads only the part that the overwrite type uses. For the standard type that part
 * comes through computeAddedRules, which turns a signal-driven stream into a coroutine result and
 * invalidates its slice on later signals. needSetup compares two such states. The stream and the
 * queries all take their database from setupStateDatabase, so an override must be in place before
 * a computation starts.
 */
#include "providers/setup_state.h"

#include "database/database.h"
#include "database/proxy_groups_dao.h"
#include "database/rules_dao.h"
#include "database/rules_store.h"
#include "database/scripts_dao.h"
#include "models/field_list_text.h"
#include "models/state.h"
#include "providers/config.h"
#include "providers/derived_state.h"

#include <QCoro/QCoroFuture>
#include <QPointer>
#include <coroutine>
#include <memory>
#include <stdexcept>
#include <utility>

QString textForm(const SetupState &state)
{
    return FieldListText("SetupState")
        .field("profileId", state.profileId)
        .field("profileLastUpdateDate", state.profileLastUpdateDate)
        .field("overwriteType", state.overwriteType)
        .field("rules", state.rules)
        .field("proxyGroups", state.proxyGroups)
        .field("addedRules", state.addedRules)
        .field("script", state.script)
        .field("overrideDns", state.overrideDns)
        .field("dns", state.dns)
        .finish();
}

// Covers the same nine fields as textForm. The first result seeds the second call, so every field
// affects the final hash.
size_t qHash(const SetupState &state, size_t seed)
{
    seed = qHashMulti(seed, QStringLiteral("SetupState"), record_hash::hashOf(state.profileId),
                      record_hash::hashOf(state.profileLastUpdateDate), state.overwriteType);
    return qHashMulti(seed, state.rules, state.proxyGroups, state.addedRules,
                      record_hash::hashOf(state.script), state.overrideDns, state.dns);
}

namespace SetupStateExt {

bool needSetup(const SetupState &fresh, const std::optional<SetupState> &last)
{
    // Without an earlier state there is nothing to compare, so the answer is false: a first set-up
    // is not requested from here.
    if (!last)
        return false;
    if (fresh.profileId != last->profileId || fresh.profileLastUpdateDate != last->profileLastUpdateDate)
        return true;
    // With the same type on both sides, only the data that type uses counts: under standard, a
    // different script alone does not ask for a set-up. With different types, going from standard
    // with two added rules to custom with an empty added list returns true.
    if (fresh.overwriteType == last->overwriteType) {
        switch (fresh.overwriteType) {
        case OverwriteType::script:
            if (fresh.script != last->script)
                return true;
            break;
        case OverwriteType::standard:
            if (fresh.addedRules != last->addedRules)
                return true;
            break;
        case OverwriteType::custom:
            if (fresh.rules != last->rules || fresh.proxyGroups != last->proxyGroups)
                return true;
            break;
        }
    } else if (fresh.addedRules != last->addedRules || fresh.script != last->script) {
        // Switching the type compares only what the other side could also carry; the custom lists of
        // one side are not held against the empty lists of the other.
        return true;
    }
    if (fresh.overrideDns != last->overrideDns)
        return true;
    // The DNS section reaches the core only while the override is on.
    return fresh.overrideDns && fresh.dns != last->dns;
}

} // namespace SetupStateExt

namespace UpdateParamsExt {

// Copies the patch except for two values: tun is worked out together with the route mode, and the
// secret stays empty unless the external controller is open.
UpdateParams fromPatch(const ClashConfig &patch, RouteMode routeMode, const QString &secret)
{
    const bool open = patch.externalController == ExternalControllerStatus::open;
    return UpdateParams{
        .tun = TunExt::getRealTun(patch.tun, routeMode),
        .mixedPort = patch.mixedPort,
        .allowLan = patch.allowLan,
        .findProcessMode = patch.findProcessMode,
        .mode = patch.mode,
        .logLevel = patch.logLevel,
        .ipv6 = patch.ipv6,
        .tcpConcurrent = patch.tcpConcurrent,
        .externalController = patch.externalController,
        .externalControllerSecret = open ? secret : QString(),
        .unifiedDelay = patch.unifiedDelay,
        .geoAutoUpdate = patch.geoAutoUpdate,
        .geoUpdateInterval = patch.geoUpdateInterval,
    };
}

} // namespace UpdateParamsExt

namespace {

// Null means the regular database. The pointer does not own its target, so the database given must
// outlive the override.
Database *g_databaseOverride = nullptr;

// The first delivery of an added-rule stream: its rules, its failure, or the end of the computation
// that waits for it (the slice was dropped or is being computed anew).
struct FirstDelivery
{
    std::optional<QList<Rule>> rules;
    std::optional<QString> failure;
    bool abandoned = false;
    std::coroutine_handle<> waiter;

    // Once any of the three outcomes is set, the first delivery is over and later signals take the
    // invalidate path.
    bool settled() const { return rules || failure || abandoned; }
    void wake()
    {
        // The handle is cleared before resuming, so a second wake does nothing. The coroutine runs
        // inside this call, so the outcome must be stored before wake is called.
        if (auto handle = std::exchange(waiter, {}))
            handle.resume();
    }
};

struct FirstDeliveryAwaiter
{
    std::shared_ptr<FirstDelivery> delivery;

    // If the outcome is already there, the coroutine goes on without suspending; otherwise no
    // later wake might come for it.
    bool await_ready() const noexcept { return delivery->settled(); }
    void await_suspend(std::coroutine_handle<> handle) noexcept { delivery->waiter = handle; }
    void await_resume() const noexcept {}
};

// Stops the stream's deliveries at once and frees it once its own signal (which may be running) is
// over.
void retire(const QPointer<AddedRuleStream> &stream)
{
    // The QPointer is null once the stream has been destroyed, which leaves nothing to do.
    if (!stream)
        return;
    QObject::disconnect(stream.data(), nullptr, nullptr, nullptr);
    stream->deleteLater();
}

} // namespace

Database &setupStateDatabase()
{
    return g_databaseOverride ? *g_databaseOverride : database();
}

// Remembers the override it replaces, so nested overrides must end in reverse order for the right
// one to come back.
SetupStateDatabaseOverride::SetupStateDatabaseOverride(Database &database) : m_previous(g_databaseOverride)
{
    g_databaseOverride = &database;
}

SetupStateDatabaseOverride::~SetupStateDatabaseOverride()
{
    g_databaseOverride = m_previous;
}

// Waits for the stream's first signal and returns its rules or throws its failure. The stream
// outlives the return: it keeps listening for changes until the slice is disposed of.
QCoro::Task<QList<Rule>> computeAddedRules(store::WatchRef &ref, qint64 profileId)
{
    // The signal handlers can run long after this computation has returned, so they hold the store
    // rather than the ref.
    store::Store *owner = &ref.store();
    // The stream has no parent; the dispose callback below is what frees it.
    QPointer<AddedRuleStream> stream = new AddedRuleStream(setupStateDatabase(), profileId);
    auto delivery = std::make_shared<FirstDelivery>();

    QObject::connect(stream.data(), &AddedRuleStream::changed, stream.data(),
                     [stream, delivery, owner, profileId] {
                         if (!delivery->settled()) {
                             delivery->rules = stream->value();
                             delivery->wake();
                             return;
                         }
                         // Every later delivery makes the slice read the list anew, which its watchers see as
                         // a change.
                         owner->invalidate(addedRuleStreamProvider(profileId));
                     });
    QObject::connect(stream.data(), &AddedRuleStream::failed, stream.data(),
                     [delivery, owner, profileId](const QString &message) {
                         if (!delivery->settled()) {
                             delivery->failure = message;
                             delivery->wake();
                             return;
                         }
                         // A failure after the first delivery is not passed on from here; it only
                         // makes the slice compute again with a new stream.
                         owner->invalidate(addedRuleStreamProvider(profileId));
                     });
    // Registered before the wait, so that a slice dropped while still waiting wakes the coroutine
    // instead of leaving it suspended. The stream is retired first, so no signal can settle the
    // delivery in between.
    ref.onDispose([stream, delivery] {
        retire(stream);
        if (!delivery->settled()) {
            delivery->abandoned = true;
            delivery->wake();
        }
    });

    FirstDeliveryAwaiter firstDelivery{delivery};
    co_await firstDelivery;
    if (delivery->failure)
        throw std::runtime_error(delivery->failure->toStdString());
    // Neither a failure nor rules means the wait was abandoned; for profile 7 the text is
    // "addedRuleStreamProvider(7) was dropped".
    if (!delivery->rules)
        throw store::StoreError("addedRuleStreamProvider(" + std::to_string(profileId) + ") was dropped");
    co_return *delivery->rules;
}

QCoro::Task<SetupState> computeSetupState(store::WatchRef &ref, std::optional<qint64> profileId)
{
    // Only the parts of the profile that shape the set-up: picking a proxy must not rebuild the state.
    using ProfileSetupParts = VM3<std::optional<qint64>, std::optional<qint64>, OverwriteType>;
    const ProfileSetupParts parts =
        ref.watch(store::select(profileProvider(profileId), [](const std::optional<Profile> &profile) {
            // A missing profile counts as standard, with no script and no update time.
            if (!profile)
                return ProfileSetupParts{std::nullopt, std::nullopt, OverwriteType::standard};
            std::optional<qint64> lastUpdate;
            if (profile->lastUpdateDate)
                lastUpdate = profile->lastUpdateDate->toMSecsSinceEpoch();
            return ProfileSetupParts{profile->scriptId, lastUpdate, profile->overwriteType};
        }));
    const Dns dns = ref.watch(store::select(patchClashConfigProvider, &ClashConfig::dns));
    const bool overrideDns = ref.watch(overrideDnsProvider);

    SetupState state{
        .profileId = profileId,
        .profileLastUpdateDate = parts.b,
        .overwriteType = parts.c,
        .overrideDns = overrideDns,
        .dns = dns,
    };
    // Without a profile the state carries only the DNS settings and the defaults, and no database
    // is read.
    if (!profileId)
        co_return state;

    const qint64 id = *profileId;
    switch (state.overwriteType) {
    case OverwriteType::standard: {
        // Watching the slice makes later rule changes recompute this state. A ready value or error
        // is used at once; only a slice still loading is awaited.
        const store::AsyncValue<QList<Rule>> added = ref.watch(addedRuleStreamProvider(id));
        if (added.hasValue()) {
            state.addedRules = *added.value();
        } else if (added.hasError()) {
            std::rethrow_exception(added.error());
        } else {
            auto pending = ref.store().future(addedRuleStreamProvider(id));
            state.addedRules = co_await std::move(pending);
        }
        break;
    }
    case OverwriteType::custom: {
        Database &db = setupStateDatabase();
        // These lists are queried once per computation, with no watch on them here, unlike the
        // added rules.
        auto rulesFuture = db.rulesDao().queryProfileCustomRules(id);
        state.rules = co_await rulesFuture;
        auto groupsFuture = db.proxyGroupsDao().query(id);
        state.proxyGroups = co_await groupsFuture;
        break;
    }
    case OverwriteType::script:
        // A script profile with no script chosen leaves the script unset and is not an error.
        if (parts.a) {
            auto scriptFuture = setupStateDatabase().scriptsDao().get(*parts.a);
            state.script = co_await scriptFuture;
        }
        break;
    }
    co_return state;
}

std::optional<SetupState> computeCurrentSetupState(store::WatchRef &ref)
{
    // The id selects which setupStateProvider slice is watched, so switching profiles moves the
    // watch to the new profile's state.
    const std::optional<qint64> profileId = ref.watch(currentProfileIdProvider);
    const store::AsyncValue<SetupState> &state = ref.watch(setupStateProvider(profileId));
    return state.value();
}

UpdateParams computeUpdateParams(store::WatchRef &ref)
{
    const RouteMode routeMode = ref.watch(store::select(networkSettingProvider, &NetworkProps::routeMode));
    // Reduced to a bool so that only opening or closing the controller matters to this watch, not
    // other edits of the patch.
    const bool open = ref.watch(store::select(patchClashConfigProvider, [](const ClashConfig &patch) {
        return patch.externalController == ExternalControllerStatus::open;
    }));
    // The secret matters only while the controller is open; a closed controller ignores its changes.
    const QString secret = open ? ref.watch(externalControllerSecretProvider) : QString();
    // Selecting the finished parameters means a patch edit that leaves them equal, such as one to
    // the DNS section, does not count as a change.
    return ref.watch(store::select(patchClashConfigProvider, [routeMode, secret](const ClashConfig &patch) {
        return UpdateParamsExt::fromPatch(patch, routeMode, secret);
    }));
}
