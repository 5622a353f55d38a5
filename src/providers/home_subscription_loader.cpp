/*
 * Runs the subscription load as a chain of coroutines. handlePanelRefresh() and checkAndLoad()
 * decide whether a run starts; _runCheckAndLoad() then gets the record, stores it and hands over
 * to _syncProfileNodes(), a fallback on the saved link, or deletion of the profile. Every run
 * carries a generation number, compared with m_generation before its writes; a stale run leaves by
 * throwing RunSuperseded, which the catch-all handlers on the way must let through. Successful
 * downloads and re-applies end by queueing a delay test, which runs on its own after the run and
 * is dropped once its generation is stale.
 */
#include "providers/home_subscription_loader.h"

#include "providers/campus_network.h"

#include "api/api_service.h"
#include "api/panel_session.h"
#include "api/session_errors.h"
#include "common/clock.h"
#include "common/common_print.h"
#include "common/future_ext.h"
#include "common/store/store.h"
#include "l10n/app_localizations.h"
#include "models/remote_config.h"
#include "providers/account_state.h"
#include "providers/campus_network.h"
#include "providers/config.h"
#include "providers/core_action.h"
#include "providers/derived_state.h"
#include "providers/managed_profile_lock.h"
#include "providers/profiles_action.h"
#include "providers/proxies_delay.h"
#include "providers/proxies_state.h"
#include "providers/runtime_state.h"
#include "providers/shell_state.h"
#include "providers/subscription_profile_sync.h"
#include "remote_config/config_service.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaObject>
#include <exception>
#include <stdexcept>
#include <utility>

namespace {

using Sync = SubscriptionProfileSync;
using namespace std::chrono_literals;

// Points at the replacement held by the innermost live HooksOverride, or is null while the
// defaults apply. It is a plain pointer without locking, so overrides and hooks() have to be used
// from one thread.
HomeSubscriptionLoader::Hooks *hooksOverride = nullptr;

const QString logPrefix = QStringLiteral("[订阅更新] ");

void log(const QString &text, LogLevel level = LogLevel::info)
{
    commonPrint().log(text, level);
}

QString errorText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &caught) {
        return QString::fromUtf8(caught.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// A missing token and an empty one both count as signed out.
bool hasToken()
{
    const std::optional<QString> token = apiService()._getToken();
    return token && !token->isEmpty();
}

// Thrown inside a run that a newer run has replaced (or whose bound expired): the run leaves without
// writing anything, and nobody reports it, since nobody waits for it any more.
class RunSuperseded : public std::runtime_error
{
  public:
    RunSuperseded() : std::runtime_error("superseded subscription load") {}
};

// How a step ended; a task cannot carry an exception_ptr as its value.
struct Outcome
{
    std::exception_ptr error;
};

// Turns a task that may throw into one that reports its error as a value. The task is taken by
// value, so the coroutine frame owns it until it ends. This lets a caller start several tasks
// first and look at their errors later, and lets startDetached() drop the result.
QCoro::Task<Outcome> errorOf(QCoro::Task<> task)
{
    Outcome outcome;
    try {
        co_await std::move(task);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

// Starts `task` without waiting; it never throws at the event loop.
void startDetached(QCoro::Task<> task)
{
    // QCoro tasks start running when they are called, up to their first suspension, and go on
    // after the Task object is dropped. Part of the work is therefore already done when this
    // function returns.
    auto running = errorOf(std::move(task));
    Q_UNUSED(running);
}

} // namespace

HomeSubscriptionLoader::Hooks &HomeSubscriptionLoader::hooks()
{
    static Hooks instance{
        .campusRefreshHostsIfEnabled = [](store::Store &store) -> QCoro::Task<> {
            auto refreshing = campus::refreshHostsIfEnabled(store);
            co_await std::move(refreshing);
        },
        .delayTest = [](store::Store &store, QList<Proxy> proxies,
                        std::optional<QString> testUrl) -> QCoro::Task<> {
            auto testing = ::delayTest(store, std::move(proxies), std::move(testUrl));
            co_await std::move(testing);
        },
    };
    return hooksOverride ? *hooksOverride : instance;
}

// m_previous takes the old pointer before the body replaces it, which is what makes nesting work.
// Nested overrides must be destroyed in reverse order of creation, since each destructor puts back
// the pointer it saw. A reference obtained from hooks() is valid only as long as the override it
// came from.
HomeSubscriptionLoader::HooksOverride::HooksOverride(Hooks replacement)
    : m_replacement(std::move(replacement)), m_previous(hooksOverride)
{
    hooksOverride = &m_replacement;
}

HomeSubscriptionLoader::HooksOverride::~HooksOverride()
{
    hooksOverride = m_previous;
}

std::shared_ptr<HomeSubscriptionLoader>
HomeSubscriptionLoader::create(store::Store &store, std::function<bool()> isPageActive,
                               std::function<void(bool)> onLoadingChanged)
{
    // The constructor is private and so out of reach of std::make_shared, hence the plain new. The
    // shared_ptr has to own the object from the start, because shared_from_this() and
    // weak_from_this() depend on it.
    return std::shared_ptr<HomeSubscriptionLoader>(
        new HomeSubscriptionLoader(store, std::move(isPageActive), std::move(onLoadingChanged)));
}

// The store is kept by reference. It must outlive not only the owner of the loader but also runs
// still under way, which hold the loader through a shared pointer.
HomeSubscriptionLoader::HomeSubscriptionLoader(store::Store &store, std::function<bool()> isPageActive,
                                               std::function<void(bool)> onLoadingChanged)
    : m_store(store), m_isPageActive(std::move(isPageActive)), m_onLoadingChanged(std::move(onLoadingChanged))
{
}

// Defined here because the header only forward-declares Timer, and std::unique_ptr needs the
// complete type to delete it.
HomeSubscriptionLoader::~HomeSubscriptionLoader() = default;

// The id is fixed, so _deleteSubscriptionProfile() can look the profile up again later. With
// automatic updates on and an interval of 86,400 seconds, an unforced run downloads it again once
// it is a day old.
Profile HomeSubscriptionLoader::newSubscriptionProfile(const QString &url)
{
    Profile profile;
    profile.id = Profile::subscriptionProfileId;
    profile.label = QString();
    profile.url = url;
    profile.autoUpdateDuration = newProfileAutoUpdate;
    profile.autoUpdate = true;
    profile.overwriteType = OverwriteType::standard;
    return profile;
}

// The order of the tests matters. Force, the kind of the latest signal, and a profile without
// link, groups or update date all demand a download before autoUpdate is looked at, so switching
// automatic updates off only stops downloads that would be due to age.
bool HomeSubscriptionLoader::_shouldDownloadNodes(const Profile &profile, bool force,
                                                  const PanelRefreshValue &signal, bool hasGroups,
                                                  const QDateTime &now)
{
    if (force)
        return true;
    if (signal.kind == PanelRefreshKind::startup || signal.kind == PanelRefreshKind::payment ||
        (signal.kind == PanelRefreshKind::login && signal.tick > 0))
        return true;
    if (profile.url.isEmpty())
        return true;
    if (!hasGroups)
        return true;
    if (!profile.lastUpdateDate)
        return true;
    if (!profile.autoUpdate)
        return false;
    // Both sides are compared in milliseconds. With a one-day interval the limit is 86,400,000: a
    // profile updated 23 hours ago gives 82,800,000 and is only re-applied, one updated exactly 24
    // hours ago is downloaded. An interval of zero or less means a download on every run.
    const auto interval = std::chrono::duration_cast<std::chrono::milliseconds>(profile.autoUpdateDuration);
    if (interval.count() <= 0)
        return true;
    return profile.lastUpdateDate->msecsTo(now) >= interval.count();
}

// After dispose() this is false whatever the page's callback says, and an empty callback also
// counts as inactive. Runs, reruns and delay tests all ask here, so this is how disposal reaches
// work that is already under way.
bool HomeSubscriptionLoader::isPageActive() const
{
    return !m_disposed && m_isPageActive && m_isPageActive();
}

bool HomeSubscriptionLoader::hasGroups() const
{
    return !m_store.read(groupsProvider).isEmpty();
}

bool HomeSubscriptionLoader::hasUrlProfile() const
{
    return Sync::hasUrlProfile(m_store);
}

// Throws on a stale generation instead of skipping the write, so the whole run unwinds and none of
// its later steps is carried out.
void HomeSubscriptionLoader::setStatus(quint64 generation, SubscriptionStatus status)
{
    if (!isCurrent(generation))
        throw RunSuperseded();
    m_store.notifier(subscriptionStatusProvider).setValue(std::move(status));
}

void HomeSubscriptionLoader::_setLoading(bool visible)
{
    if (m_onLoadingChanged)
        m_onLoadingChanged(visible);
}

void HomeSubscriptionLoader::_tryDismissLoading()
{
    if (isPageActive() && (hasUrlProfile() || hasGroups()))
        _setLoading(false);
}

// Replaces a timer that may still be pending. The callback holds only a weak pointer, so a waiting
// timer does not keep the loader alive, and it leaves the overlay alone once the page is inactive.
// It hides the overlay but does not end the run.
void HomeSubscriptionLoader::startSafetyTimer()
{
    m_loadingSafetyTimer.reset();
    std::weak_ptr<HomeSubscriptionLoader> weak = weak_from_this();
    m_loadingSafetyTimer = std::make_unique<Timer>(appClock().start(overlaySafetyBound, [weak] {
        const std::shared_ptr<HomeSubscriptionLoader> self = weak.lock();
        if (!self || !self->isPageActive())
            return;
        log(logPrefix + QStringLiteral("加载遮罩超时，自动关闭"), LogLevel::warning);
        self->_setLoading(false);
    }));
}

void HomeSubscriptionLoader::dispose()
{
    m_disposed = true;
    m_loadingSafetyTimer.reset();
}

// Maps each kind of signal to a forced or unforced load. The loads are detached, so the caller
// does not wait for them and sees no errors.
void HomeSubscriptionLoader::handlePanelRefresh(const PanelRefreshValue &signal)
{
    switch (signal.kind) {
    case PanelRefreshKind::login:
        // A login signal with tick 0 starts nothing; _shouldDownloadNodes() likewise counts a
        // login only from tick 1.
        if (signal.tick >= 1)
            startDetached(checkAndLoad(true));
        return;
    case PanelRefreshKind::payment:
        // The forced call below ignores this flag. Clearing it matters if that call is turned away
        // or fails: a later unforced call is then not refused as already loaded.
        m_loadedOnce = false;
        startDetached(checkAndLoad(true));
        return;
    case PanelRefreshKind::startup:
        // The request is kept for the end of the current run. However many arrive meanwhile, they
        // set the same flag and lead to one rerun.
        if (m_running) {
            m_rerunForced = true;
            return;
        }
        if (!hasGroups()) {
            startDetached(checkAndLoad(true));
            return;
        }
        if (!m_loadedOnce)
            startDetached(checkAndLoad(false));
        return;
    }
}

QCoro::Task<> HomeSubscriptionLoader::checkAndLoad(bool force)
{
    // Keeps the loader alive across the suspensions below, even if its owner lets go during the
    // run.
    const std::shared_ptr<HomeSubscriptionLoader> self = shared_from_this();
    if (m_running) {
        if (force)
            m_rerunForced = true;
        co_return;
    }
    if (!force && m_loadedOnce)
        co_return;
    if (!isPageActive())
        co_return;

    m_running = true;
    // Makes this run the current one. A number is also used up when a run fails: if run 1 times
    // out, the counter goes to 2 and the next run gets 3, so the abandoned run fails its check
    // both before and after the next one starts. A successful run leaves the counter alone, so its
    // delay test still counts as current.
    const quint64 generation = ++m_generation;
    // The overlay is wanted only when there is nothing to use yet, neither a profile with a link
    // nor proxy groups. Otherwise the load is silent.
    const bool overlayWanted = !hasUrlProfile() && !hasGroups();
    _setLoading(overlayWanted);
    if (overlayWanted)
        startSafetyTimer();

    std::exception_ptr failure;
    try {
        auto bounded = withTimeout(_runCheckAndLoad(force, generation), TimeoutOptions<void>{.limit = runBound});
        co_await std::move(bounded);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Whatever is still under way belongs to this run; from now on it must not write.
        if (isCurrent(generation))
            ++m_generation;
        const QString text = errorText(failure);
        bool superseded = false;
        bool timedOut = false;
        // The exception is thrown once more just to sort it by type. RunSuperseded stays
        // unreported, a timeout gets its own log text, and anything else is logged as a failed
        // check.
        try {
            std::rethrow_exception(failure);
        } catch (const RunSuperseded &) {
            superseded = true;
        } catch (const TimeoutError &) {
            timedOut = true;
        } catch (...) {
        }
        if (!superseded) {
            log(logPrefix + (timedOut ? QStringLiteral("静默加载超时: ") : QStringLiteral("检查订阅状态失败: ")) +
                    text,
                LogLevel::error);
            // The run has been written off, so the report is this call's own.
            const quint64 reporting = m_generation;
            _notifyLoadFailure(appLocalizations().updateProfileFailed(text), reporting);
        }
    }

    m_loadingSafetyTimer.reset();
    // Has to be cleared before the rerun below, or checkAndLoad() would see a run in progress and
    // merely set the flag again.
    m_running = false;
    _setLoading(false);
    // Without groups the load does not count as done, even if nothing was thrown, so a later
    // unforced call may try again.
    if (!failure && hasGroups())
        m_loadedOnce = true;
    // If the page is inactive the request stays pending, and a later run that ends with the page
    // active picks it up.
    if (m_rerunForced && isPageActive()) {
        m_rerunForced = false;
        startDetached(checkAndLoad(true));
    }
}

QCoro::Task<> HomeSubscriptionLoader::_runCheckAndLoad(bool force, quint64 generation)
{
    const std::shared_ptr<HomeSubscriptionLoader> self = shared_from_this();
    // Being signed out is a normal end, not a failure: the status asks for a login and neither the
    // lock nor the core is touched.
    if (!hasToken()) {
        setStatus(generation, SubscriptionStatus{.isValid = false, .message = appLocalizations().pleaseLogin()});
        co_return;
    }

    auto acquiring = managedProfileImportLock().acquire();
    // The guard lives in the coroutine frame, so the lock is held until this run really ends. A
    // run abandoned at its bound keeps it too, and a following run waits here on its own time
    // limit. That wait may outlast the bound, hence the generation check right after it.
    const AsyncLock::Guard guard = co_await std::move(acquiring);
    if (!isCurrent(generation))
        throw RunSuperseded();

    // Both preparations are started before either is awaited, so they overlap. errorOf() holds
    // back their errors, so both have finished before one is rethrown; if both failed, the core's
    // error is the one reported.
    auto core = errorOf(Sync::ensureCoreReady(m_store));
    auto session = errorOf(Sync::ensureSessionReady());
    const std::exception_ptr coreError = (co_await std::move(core)).error;
    const std::exception_ptr sessionError = (co_await std::move(session)).error;
    if (coreError)
        std::rethrow_exception(coreError);
    if (sessionError)
        std::rethrow_exception(sessionError);

    // The page may have closed or the user signed out during the waits above, so both conditions
    // are checked afresh before the panel is asked.
    if (!isPageActive() || !hasToken())
        co_return;

    auto resolving = _resolveSubscribeResponse(force, generation);
    const std::optional<SubscribeResponse> response = co_await std::move(resolving);
    if (!isPageActive())
        co_return;
    if (!response) {
        auto handling = _handleSubscribeApiFailure(force, generation);
        co_await std::move(handling);
        co_return;
    }

    const bool valid = _persistSubscribeInfo(response->data, generation);
    if (isPageActive() && valid) {
        const QString url = response->data.subscribeUrl.value_or(QString()).trimmed();
        if (!url.isEmpty()) {
            auto syncing = _syncProfileNodes(force, url, generation);
            co_await std::move(syncing);
        } else {
            auto handling = _handleMissingSubscribeUrl(force, generation);
            co_await std::move(handling);
        }
    }
    // Reached for a plan that is not valid; its managed profile is removed instead of
    // synchronised.
    if (!valid && hasUrlProfile()) {
        auto deleting = _deleteSubscriptionProfile(generation);
        co_await std::move(deleting);
    }
}

QCoro::Task<std::optional<SubscribeResponse>> HomeSubscriptionLoader::_resolveSubscribeResponse(bool force,
                                                                                               quint64 generation)
{
    const PanelRefreshValue signal = m_store.read(panelRefreshSignalProvider);
    // An unforced run can do without the panel if the store already holds a record with a
    // non-blank link. A start-up signal rules this out and always leads to a fetch.
    const std::optional<SubscribeInfo> held = m_store.read(subscribeInfoProvider);
    if (!force && signal.kind != PanelRefreshKind::startup && held &&
        !held->subscribeUrl.value_or(QString()).trimmed().isEmpty())
        co_return SubscribeResponse{.data = *held};

    // The error is carried out of the handler because co_await is not allowed inside a catch
    // block, and leaving for the login page has to be awaited.
    std::exception_ptr failure;
    try {
        auto fetching = Sync::fetchSubscribeInfo(force);
        SubscribeResponse response = co_await std::move(fetching);
        co_return response;
    } catch (...) {
        failure = std::current_exception();
    }
    log(logPrefix + QStringLiteral("fetchSubscribeInfo 失败: ") + errorText(failure), LogLevel::warning);
    // Only an invalid session leads to the login page. The result is still nullopt, and the caller
    // checks the page again before falling back to the saved link.
    if (isSessionInvalidApiError(failure) && isPageActive()) {
        if (!isCurrent(generation))
            throw RunSuperseded();
        try {
            auto leaving = navigateToLoginAfterSessionExpired();
            co_await std::move(leaving);
        } catch (const std::exception &error) {
            log(logPrefix + QString::fromUtf8(error.what()), LogLevel::warning);
        }
    }
    co_return std::nullopt;
}

bool HomeSubscriptionLoader::_persistSubscribeInfo(const SubscribeInfo &info, quint64 generation)
{
    if (!isCurrent(generation))
        throw RunSuperseded();
    try {
        m_store.notifier(subscribeInfoProvider).updateSubscribeInfo(info);
    } catch (const std::exception &error) {
        // Only the cache failed; the record itself still decides whether the plan can be used.
        log(logPrefix + QStringLiteral("保存订阅信息失败: ") + QString::fromUtf8(error.what()), LogLevel::warning);
    }
    // The validity returned is computed from the record itself, so neither of the two store
    // updates can change the decision by failing.
    const SubscriptionStatus status = subscriptionStatusFromInfo(info);
    try {
        syncSubscriptionStatus(m_store, info);
    } catch (const std::exception &) {
    }
    return status.isValid;
}

// Expects `url` trimmed and not empty. An empty stored link means a first sync; otherwise the
// profile is downloaded or only re-applied. If a download fails, whatever profile is there gets
// applied, so an existing configuration stays in use.
QCoro::Task<> HomeSubscriptionLoader::_syncProfileNodes(bool force, QString url, quint64 generation)
{
    const Profile profile = Sync::readSubscriptionProfile(m_store);
    const QString stored = profile.url.trimmed();
    std::exception_ptr failure;

    if (stored.isEmpty()) {
        try {
            auto creating = _updateSubscriptionProfile(newSubscriptionProfile(url), url, generation);
            // Without this handler the catch-all below would take a superseded run for a failed
            // download and go on to the fallback.
            co_await std::move(creating);
        } catch (const RunSuperseded &) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            _tryDismissLoading();
            _scheduleDelayTest(generation);
            co_return;
        }
        const QString text = errorText(failure);
        log(logPrefix + QStringLiteral("订阅配置加载失败: ") + text, LogLevel::error);
        // The failed attempt may have come as far as storing the profile, so the store is asked
        // again. This apply is the one place that passes force as false.
        if (hasUrlProfile()) {
            auto applying = applyCurrentProfile(generation, false);
            co_await std::move(applying);
        }
        _notifyLoadFailure(appLocalizations().updateProfileFailed(text), generation);
        co_return;
    }

    // A different link calls for a download even if the profile is fresh or has automatic updates
    // off. Both sides are trimmed, so surrounding blanks alone do not count as a change.
    const bool linkChanged = stored != url;
    const bool download =
        linkChanged || _shouldDownloadNodes(profile, force, m_store.read(panelRefreshSignalProvider), hasGroups(),
                                            QDateTime::currentDateTime());
    if (!download) {
        auto applying = applyCurrentProfile(generation);
        co_await std::move(applying);
        _tryDismissLoading();
        _scheduleDelayTest(generation);
        co_return;
    }

    try {
        auto updating = _updateSubscriptionProfile(profile, url, generation);
        co_await std::move(updating);
    } catch (const RunSuperseded &) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        _tryDismissLoading();
        _scheduleDelayTest(generation);
        co_return;
    }
    const QString text = errorText(failure);
    log(logPrefix +
            (linkChanged ? QStringLiteral("订阅链接已变化但更新失败: ") + text + QStringLiteral("，回退现有配置")
                         : QStringLiteral("更新订阅配置失败: ") + text + QStringLiteral("，使用现有配置")),
        LogLevel::error);
    // No failure notice is written here, since the existing profile takes over. If applying it
    // throws as well, the error reaches checkAndLoad(), which reports it.
    auto applying = applyCurrentProfile(generation);
    co_await std::move(applying);
    _scheduleDelayTest(generation);
}

// Fetches first and writes afterwards. The generation is checked between the two, as the download
// is the long wait during which the run may be superseded. An empty result is turned into an
// exception, so callers have a single way to see failure.
QCoro::Task<> HomeSubscriptionLoader::_updateSubscriptionProfile(Profile profile, QString url, quint64 generation)
{
    // Left unset for a new profile, which has no link to fall back on.
    std::optional<QString> savedUrl;
    if (!profile.url.trimmed().isEmpty())
        savedUrl = profile.url;
    const auto firstFailure = std::make_shared<QString>();
    auto fetching = Sync::tryFetchProfileYamlForSubscribe(url, profile, savedUrl, firstFailure);
    const std::optional<Profile> updated = co_await std::move(fetching);
    if (!updated)
        throw std::runtime_error(Sync::nothingFetchedText(url, *firstFailure).toStdString());
    if (!isCurrent(generation))
        throw RunSuperseded();
    auto persisting = Sync::persistAndApply(m_store, *updated);
    co_await std::move(persisting);
    auto refreshing = _refreshCampusHostsAfterNodeSync();
    co_await std::move(refreshing);
}

QCoro::Task<> HomeSubscriptionLoader::_refreshCampusHostsAfterNodeSync()
{
    const Hooks &current = hooks();
    if (!current.campusRefreshHostsIfEnabled)
        co_return;
    try {
        // Has its own bound of 25 seconds, so a slow refresh cannot use up the 90 seconds of the
        // run. The profile is already stored and applied, so a failure here is logged and the sync
        // still counts as successful.
        auto refreshing = withTimeout(current.campusRefreshHostsIfEnabled(m_store),
                                      TimeoutOptions<void>{.limit = campusRefreshBound});
        co_await std::move(refreshing);
    } catch (const std::exception &error) {
        log(logPrefix + QStringLiteral("穿透模式 hosts 刷新失败: ") + QString::fromUtf8(error.what()),
            LogLevel::warning);
    }
}

QCoro::Task<> HomeSubscriptionLoader::_handleMissingSubscribeUrl(bool force, quint64 generation)
{
    const AppLocalizations &texts = appLocalizations();
    const std::optional<RemoteConfig> &remote = currentRemoteConfig();
    const QString message = remote && ConfigService::ossDeclaresPpanel(remote)
                                ? texts.subscribeValidButSubscribeUrlBuildFailed()
                                : texts.subscribeValidButNoSubscribeUrlFromApi();
    log(logPrefix + texts.subscribeUpdateCannotFetchNodes(message), LogLevel::warning);
    if (!hasUrlProfile())
        co_return;
    auto trying = _tryLocalProfileUrl(force, generation);
    const bool ok = co_await std::move(trying);
    if (!ok) {
        auto applying = applyCurrentProfile(generation);
        co_await std::move(applying);
    }
    if (!hasGroups())
        _notifyLoadFailure(message, generation);
}

// Returns true only after a completed download, in which case the delay test is already queued.
// False tells the caller to apply the profile as it stands.
QCoro::Task<bool> HomeSubscriptionLoader::_tryLocalProfileUrl(bool force, quint64 generation)
{
    // With groups present, an unforced run does not download from the saved link.
    if (!force && hasGroups())
        co_return false;
    const Profile profile = Sync::readSubscriptionProfile(m_store);
    const QString url = profile.url.trimmed();
    if (url.isEmpty())
        co_return false;
    std::exception_ptr failure;
    try {
        auto updating = _updateSubscriptionProfile(profile, url, generation);
        co_await std::move(updating);
    } catch (const RunSuperseded &) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        log(logPrefix + QStringLiteral("本地订阅链更新节点失败: ") + errorText(failure), LogLevel::warning);
        co_return false;
    }
    _scheduleDelayTest(generation);
    co_return true;
}

QCoro::Task<> HomeSubscriptionLoader::_handleSubscribeApiFailure(bool force, quint64 generation)
{
    if (!hasUrlProfile() || !isPageActive())
        co_return;
    log(logPrefix + QStringLiteral("API 不可达，尝试用本地订阅链更新节点"), LogLevel::warning);
    auto trying = _tryLocalProfileUrl(force, generation);
    const bool ok = co_await std::move(trying);
    if (!ok) {
        auto applying = applyCurrentProfile(generation);
        co_await std::move(applying);
        _scheduleDelayTest(generation);
    }
    // The panel gave no verdict on the plan, so the status stays valid in both branches. A message
    // is added only when there are no groups to use; otherwise an older message is cleared.
    if (!hasGroups())
        setStatus(generation,
                  SubscriptionStatus{.isValid = true, .message = appLocalizations().cannotGetConfigError()});
    else
        setStatus(generation, SubscriptionStatus{.isValid = true, .message = std::nullopt});
}

QCoro::Task<> HomeSubscriptionLoader::_deleteSubscriptionProfile(quint64 generation)
{
    const std::optional<Profile> profile =
        ProfilesExt::getProfile(m_store.read(profilesProvider), Profile::subscriptionProfileId);
    if (!profile || profile->url.isEmpty())
        co_return;
    if (!isCurrent(generation))
        throw RunSuperseded();
    try {
        auto deleting = m_store.notifier(profilesActionProvider).deleteProfile(Profile::subscriptionProfileId);
        co_await std::move(deleting);
    } catch (const std::exception &error) {
        log(logPrefix + QStringLiteral("删除订阅配置失败: ") + QString::fromUtf8(error.what()), LogLevel::warning);
    }
}

QCoro::Task<> HomeSubscriptionLoader::applyCurrentProfile(quint64 generation, bool force)
{
    if (!isCurrent(generation))
        throw RunSuperseded();
    auto applying = Sync::applyCurrentProfile(m_store, force);
    co_await std::move(applying);
}

// Changes only the message and keeps isValid as it was. Nothing is written while the plan is valid
// and groups exist, because the user can then still connect.
void HomeSubscriptionLoader::_notifyLoadFailure(const QString &message, quint64 generation)
{
    if (!isPageActive() || !isCurrent(generation))
        return;
    const SubscriptionStatus current = m_store.read(subscriptionStatusProvider);
    if (current.isValid && hasGroups())
        return;
    m_store.notifier(subscriptionStatusProvider)
        .setValue(SubscriptionStatus{.isValid = current.isValid, .message = message});
}

void HomeSubscriptionLoader::_scheduleDelayTest(quint64 generation)
{
    if (m_delayTestScheduled)
        return;
    // Stays set until runDelayTest() ends, so at most one test is waiting or running at a time.
    m_delayTestScheduled = true;
    std::weak_ptr<HomeSubscriptionLoader> weak = weak_from_this();
    QCoreApplication *app = QCoreApplication::instance();
    const auto start = [weak, generation] {
        if (const std::shared_ptr<HomeSubscriptionLoader> self = weak.lock())
            startDetached(self->runDelayTest(generation));
    };
    // Queued, so the test starts from the event loop and not inside the run that asked for it.
    // Without an application object there is no loop to post to, and it starts at once.
    if (app)
        QMetaObject::invokeMethod(app, start, Qt::QueuedConnection);
    else
        start();
}

QCoro::Task<> HomeSubscriptionLoader::runDelayTest(quint64 generation)
{
    const std::shared_ptr<HomeSubscriptionLoader> self = shared_from_this();
    // Clears the flag on every way out, early returns and exceptions included. It is declared
    // after `self` and so destroyed before it, which keeps the raw pointer valid.
    struct ClearFlag
    {
        HomeSubscriptionLoader *loader;
        ~ClearFlag() { loader->m_delayTestScheduled = false; }
    } clearFlag{this};

    if (!isPageActive())
        co_return;
    if (!m_store.read(initProvider)) {
        try {
            auto initialising = m_store.notifier(coreActionProvider).initCore();
            co_await std::move(initialising);
        } catch (const std::exception &error) {
            log(QStringLiteral("延迟测试失败: ") + QString::fromUtf8(error.what()));
            co_return;
        }
    }
    // Both conditions are checked after the pause, since a new run or a closed page makes the test
    // pointless.
    co_await appClock().delay(delayTestPause);
    if (!isPageActive() || !isCurrent(generation))
        co_return;
    if (m_store.read(patchClashConfigProvider).mode == Mode::direct)
        co_return;
    const QList<Group> groups = m_store.read(currentGroupsStateProvider).value;
    if (groups.isEmpty())
        co_return;
    const std::optional<Profile> profile = m_store.read(currentProfileProvider);
    // Points into the local `groups`, which lives in the coroutine frame until the test ends. The
    // first group is the default: with groups A and B, a saved name B selects B, while an unknown
    // name C leaves A.
    const Group *chosen = &groups.first();
    if (profile && profile->currentGroupName) {
        for (const Group &group : groups) {
            if (group.name == *profile->currentGroupName) {
                chosen = &group;
                break;
            }
        }
    }
    QList<Proxy> proxies;
    for (const Proxy &proxy : chosen->all) {
        // Entries that are groups themselves and built-in ones that cannot be measured are left
        // out; if nothing remains, no test is run.
        if (!isGroupProxy(proxy) && !isBuiltinUntestableProxy(proxy))
            proxies.append(proxy);
    }
    if (proxies.isEmpty() || !hooks().delayTest)
        co_return;
    try {
        auto testing = hooks().delayTest(m_store, std::move(proxies), chosen->testUrl);
        co_await std::move(testing);
    } catch (const std::exception &error) {
        log(QStringLiteral("延迟测试失败: ") + QString::fromUtf8(error.what()));
    }
}
