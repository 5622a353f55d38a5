/*
 * Brings the managed subscription profile up to date: it readies the session and the core, asks
 * the panel for the subscription, downloads from a list of candidate URLs until one passes the
 * core's check, then stores and applies the result. The steps are static coroutines that run one
 * after another, with time limits on the slow ones, and reach the panel and the core through a
 * replaceable set of services. Failures travel as exceptions, whose types decide whether another
 * URL is worth trying. A wrapper around the whole import falls back to the URL saved in the
 * profile and turns most failures into text for the user. The subscription must be fetched before
 * the alternates are worked out, because they are built from the row that fetch leaves behind.
 */
#include "providers/subscription_profile_sync.h"

#include "api/api_service.h"
#include "api/ppanel_subscription.h"
#include "api/session_errors.h"
#include "common/clock.h"
#include "common/common_print.h"
#include "common/converter.h"
#include "common/future_ext.h"
#include "common/request.h"
#include "common/store/store.h"
#include "common/string_ext.h"
#include "l10n/app_localizations.h"
#include "models/ppanel_adapters.h"
#include "models/remote_config.h"
#include "providers/config.h"
#include "providers/core_action.h"
#include "providers/derived_state.h"
#include "providers/profile_extension.h"
#include "providers/profiles_action.h"
#include "providers/runtime_state.h"
#include "providers/setup_action.h"
#include "remote_config/config_service.h"
#include "state.h"

#include <QUrl>
#include <exception>
#include <utility>

namespace {

// A failed download as the user reads it: transport failures in words, every other failure (the
// server's refusal, the core's verdict on the file) as it was put.
QString downloadFailureText(const std::exception &error)
{
    // Transport errors are sorted by kind. A bad response leaves the switch and ends at the
    // error's own text, because there the server did answer and its words say more than a general
    // network message.
    if (const auto *transport = dynamic_cast<const TransportError *>(&error)) {
        switch (transport->kind()) {
        case TransportErrorKind::connectionTimeout:
        case TransportErrorKind::sendTimeout:
        case TransportErrorKind::receiveTimeout:
            return appLocalizations().networkConnectionTimeout();
        case TransportErrorKind::badResponse:
            break;
        default:
            return appLocalizations().networkConnectionFailed();
        }
    }
    if (dynamic_cast<const TimeoutError *>(&error))
        return appLocalizations().networkConnectionTimeout();
    return QString::fromUtf8(error.what());
}

using namespace std::chrono_literals;

// Points at the replacement held by the innermost living ServicesOverride, or is null when the
// defaults apply.
SubscriptionProfileSync::Services *servicesOverride = nullptr;

void syncLog(const QString &text, LogLevel level = LogLevel::info)
{
    commonPrint().log(text, level);
}

QString syncErrorText(const std::exception_ptr &error)
{
    // An exception_ptr can only be inspected by throwing it again, so the error is rethrown and
    // caught on the spot. Something that is not a std::exception has no text of its own and gets a
    // fixed one.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &caught) {
        return QString::fromUtf8(caught.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// What an apply failed with; nothing when it succeeded.
QCoro::Task<std::optional<QString>> applyFailure(QCoro::Task<> applying)
{
    try {
        // A time limit that runs out arrives here as an exception too and becomes text like the
        // rest. persistAndApply throws that text on, while applyCurrentProfile only shows it.
        co_await std::move(applying);
    } catch (...) {
        co_return syncErrorText(std::current_exception());
    }
    co_return std::nullopt;
}

// The host a log line may name in place of a subscription URL, which carries the user's token.
QString syncHostOf(const QString &url)
{
    const QUrl parsed(url.trimmed());
    // An address without a scheme, such as name/path, parses as a valid relative URL with no host.
    // It gets the placeholder, so the raw text stays out of the log.
    return parsed.isValid() && !parsed.host().isEmpty() ? parsed.host() : QStringLiteral("<no host>");
}

// The core did not finish checking a downloaded profile in time.
class ProfileCheckTimeoutError : public std::runtime_error
{
  public:
    ProfileCheckTimeoutError() : std::runtime_error(appLocalizations().profileCheckTimeout().toStdString()) {}
};

// A subscription over the size cap is refused as it is, not by chance, and a file the core is still
// checking is the file it would be sent again: another host of the same subscription, or the same URL
// again, would only download it once more.
bool anotherTryIsFutile(const std::exception_ptr &error)
{
    // The decision rests on the exception's type, so an error that has been turned into text or
    // wrapped in another type counts as worth another try.
    try {
        std::rethrow_exception(error);
    } catch (const ResponseTooLargeError &) {
        return true;
    } catch (const ProfileCheckTimeoutError &) {
        return true;
    } catch (...) {
        return false;
    }
}

bool declaresPpanel()
{
    // The configuration is read anew on each call, so the answer can change once
    // ensureSessionReady has loaded one.
    return ConfigService::ossDeclaresPpanel(currentRemoteConfig());
}

std::optional<QString> nonBlankApiBaseUrl()
{
    const std::optional<QString> &base = ApiService::apiBaseUrl();
    if (!base || base->trimmed().isEmpty())
        return std::nullopt;
    // Returned as it was set, with outer spaces if it has them; code that parses it has to trim it
    // first.
    return base;
}

} // namespace

SubscriptionStateError::SubscriptionStateError(const QString &message)
    : std::runtime_error((QStringLiteral("Bad state: ") + message).toStdString()), m_message(message)
{
}

SubscriptionSyncException::SubscriptionSyncException(const QString &message)
    : std::runtime_error((QStringLiteral("Exception: ") + message).toStdString()), m_message(message)
{
}

SubscriptionProfileSync::Services &SubscriptionProfileSync::services()
{
    // Built once, on the first call. The two coroutine lambdas capture nothing and take the store
    // as a parameter, so their frames do not depend on the lambda object staying alive.
    static Services instance{
        .fetchSubscribeInfoResolvingUrl =
            [](bool force, bool sessionPrepared) {
                return apiService().fetchSubscribeInfoResolvingUrl(force, sessionPrepared);
            },
        .prepareSubscribeSession = [] { return apiService().prepareSubscribeSession(); },
        .resolveSubscribeUrlCandidates =
            [](const QString &apiBase, const QStringList &extraHosts, const Json &row,
               const std::optional<Json> &siteData) {
                return PpanelSubscription::resolveSubscribeUrlCandidates(apiBase, extraHosts, row, siteData);
            },
        .applyProfile = [](store::Store &store, bool force) -> QCoro::Task<> {
            auto applying = store.notifier(setupActionProvider).applyProfileReporting(force);
            co_await std::move(applying);
        },
        .initCore = [](store::Store &store) -> QCoro::Task<> {
            auto initialising = store.notifier(coreActionProvider).initCore();
            co_await std::move(initialising);
        },
    };
    // The override is looked up on each call, so a replacement takes effect at the next use. The
    // result is a reference, and changing a member through it lasts.
    return servicesOverride ? *servicesOverride : instance;
}

SubscriptionProfileSync::ServicesOverride::ServicesOverride(Services replacement)
    : m_replacement(std::move(replacement)), m_previous(servicesOverride)
{
    // The pointer leads into this object, which is why copying is deleted. The previous value was
    // saved in the initialiser list, before this line overwrites it.
    servicesOverride = &m_replacement;
}

SubscriptionProfileSync::ServicesOverride::~ServicesOverride()
{
    // Restores what was in force at construction, which is right only if nested overrides end in
    // reverse order, as scoped objects do.
    servicesOverride = m_previous;
}

// ---- The whole import ----

QCoro::Task<Profile> SubscriptionProfileSync::importOrUpdateNodes(store::Store &store)
{
    // This limit lies over the limits of the single steps and can run out first: two session steps
    // of 20 s and the core's 15 s wait plus 35 s start already add up to 90 s before a download
    // begins.
    auto bounded =
        withTimeout(importOrUpdateNodesUnbounded(store), TimeoutOptions<Profile>{.limit = importBound});
    co_return co_await std::move(bounded);
}

// Runs the import in a fixed order: sign-in check, session, core, subscription record, download,
// store and apply. Nothing is stored before a download has been accepted, so a failure up to that
// point leaves the saved profile as it was.
QCoro::Task<Profile> SubscriptionProfileSync::importOrUpdateNodesUnbounded(store::Store &store)
{
    const AppLocalizations &texts = appLocalizations();
    // Checked first, so that a signed-out user gets an answer without waiting for the session or
    // the core.
    if (!apiService()._getToken())
        throw SubscriptionStateError(texts.notLoggedInCannotGetSubscribe());

    auto session = ensureSessionReady();
    co_await std::move(session);
    auto core = ensureCoreReady(store);
    co_await std::move(core);
    // This prepares the session once more on its own, because it is also called without the steps
    // above.
    auto fetching = fetchSubscribeInfo(true);
    const SubscribeResponse response = co_await std::move(fetching);

    const QString subscribeUrl = response.data.subscribeUrl.value_or(QString()).trimmed();
    if (subscribeUrl.isEmpty())
        throw SubscriptionStateError(texts.noFoundSubscription());

    Profile profile = readSubscriptionProfile(store);
    std::optional<QString> savedUrl;
    // A profile without a URL takes the panel's. Otherwise the stored URL is kept aside as the
    // last candidate, behind the panel's link and its alternates.
    if (profile.url.isEmpty())
        profile.url = subscribeUrl;
    else
        savedUrl = profile.url;

    // Shared with the nested coroutines, which write the first download error into it. It is read
    // here only when no candidate worked.
    const auto firstFailure = std::make_shared<QString>();
    auto trying = tryFetchProfileYamlForSubscribe(subscribeUrl, profile, savedUrl, firstFailure);
    const std::optional<Profile> fetched = co_await std::move(trying);
    if (!fetched)
        throw SubscriptionSyncException(nothingFetchedText(subscribeUrl, *firstFailure));
    auto persisting = persistAndApply(store, *fetched);
    co_return co_await std::move(persisting);
}

QCoro::Task<ImportNodesResult> SubscriptionProfileSync::importOrUpdateNodesWithFallback(store::Store &store)
{
    ImportNodesResult result;
    // The exception is carried out of the handler because co_await is not allowed inside a catch
    // block, and the fallback has to await.
    std::exception_ptr failure;
    try {
        auto importing = importOrUpdateNodes(store);
        result.profile = co_await std::move(importing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return result;
    // An ended sign-in is thrown on unchanged, before the fallback, so the caller can react to its
    // type instead of to a text.
    if (isSessionInvalidApiError(failure))
        std::rethrow_exception(failure);

    const AppLocalizations &texts = appLocalizations();
    const QString firstText = syncErrorText(failure);
    const Profile saved = readSubscriptionProfile(store);
    // There is nothing to fall back on without a saved URL, and a file that is too large or still
    // being checked would only be fetched again.
    if (saved.url.isEmpty() || anotherTryIsFutile(failure)) {
        result.errorMessage = texts.updateProfileFailed(firstText);
        co_return result;
    }

    syncLog(QStringLiteral("获取订阅信息失败，尝试使用本地配置更新: profile ") + QString::number(saved.id));
    std::exception_ptr secondFailure;
    try {
        // The saved URL is passed both as the primary and as the saved one; the candidate list
        // drops the repeat. No place for a first failure is given, because the text of the failed
        // import is shown instead.
        auto trying = tryFetchProfileYamlForSubscribe(saved.url, saved, saved.url);
        const std::optional<Profile> fetched = co_await std::move(trying);
        if (fetched) {
            auto persisting = persistAndApply(store, *fetched);
            result.profile = co_await std::move(persisting);
            result.usedLocalFallback = true;
        } else {
            result.errorMessage = texts.updateProfileFailed(firstText);
        }
    } catch (...) {
        secondFailure = std::current_exception();
    }
    if (secondFailure) {
        // A failed result carries only its text, so the profile and the fallback flag are put back
        // to their empty state.
        result.profile.reset();
        result.usedLocalFallback = false;
        result.errorMessage =
            texts.getSubscribeFailedWithLocalUpdateFailed(firstText, syncErrorText(secondFailure));
    }
    co_return result;
}

// ---- Building blocks ----

QCoro::Task<SubscribeResponse> SubscriptionProfileSync::fetchSubscribeInfo(bool force)
{
    auto session = ensureSessionReady();
    co_await std::move(session);
    // The second argument says that the session was prepared just above. The 50 s limit covers
    // this request alone; the session steps come on top of it.
    auto fetching = services().fetchSubscribeInfoResolvingUrl(force, true);
    auto bounded = withTimeout(std::move(fetching), TimeoutOptions<SubscribeResponse>{.limit = fetchBound});
    co_return co_await std::move(bounded);
}

// Readies what a subscription request relies on, in order: configuration, availability check,
// start-up session, subscription session. It is called more than once during an import, so it has
// to stay repeatable.
QCoro::Task<> SubscriptionProfileSync::ensureSessionReady()
{
    const std::optional<RemoteConfig> &remote = currentRemoteConfig();
    // A configuration with a blank subscribeUa counts as not loaded and is asked for again.
    if (!remote || remote->subscribeUa.trimmed().isEmpty()) {
        auto loading = configService().ensureOssConfigLoaded();
        co_await std::move(loading);
    }
    auto checking = configService().awaitAvailabilityCheckIfInFlight();
    co_await std::move(checking);

    // The two session steps are limited separately, so together they may take up to 40 s. QCoro
    // tasks start when they are created, so the second is created only after the first has been
    // awaited.
    auto startup =
        withTimeout(apiService().awaitStartupSessionReady(), TimeoutOptions<void>{.limit = sessionStepBound});
    co_await std::move(startup);
    auto preparing =
        withTimeout(services().prepareSubscribeSession(), TimeoutOptions<void>{.limit = sessionStepBound});
    co_await std::move(preparing);
}

QCoro::Task<> SubscriptionProfileSync::ensureCoreReady(store::Store &store)
{
    if (store.read(initProvider))
        co_return;
    Clock &clock = appClock();
    const std::chrono::milliseconds started = clock.now();
    // With a period of 100 ms and a limit of 15 s this looks at the flag about 150 times at most.
    // The time comes from the application's clock, which also does the waiting, so both follow the
    // same time.
    while (clock.now() - started < corePollLimit) {
        co_await clock.delay(corePollPeriod);
        if (store.read(initProvider))
            co_return;
    }
    syncLog(QStringLiteral("[订阅] core not ready after waiting, initialising it"), LogLevel::warning);
    // Reached only when the flag stayed unset for the whole wait. The flag is not read again
    // afterwards: the core counts as ready once this task ends without an error.
    auto initialising = withTimeout(services().initCore(store), TimeoutOptions<void>{.limit = initCoreBound});
    co_await std::move(initialising);
}

Profile SubscriptionProfileSync::readSubscriptionProfile(store::Store &store)
{
    const std::optional<Profile> found =
        ProfilesExt::getProfile(store.read(profilesProvider), Profile::subscriptionProfileId);
    // The caller gets a usable profile in both cases; importOrUpdateNodesUnbounded tells a profile
    // never filled by its empty URL.
    return found ? *found : Profile::defaultSubscriptionProfile();
}

bool SubscriptionProfileSync::hasUrlProfile(store::Store &store)
{
    try {
        const QList<Profile> profiles = store.read(profilesProvider);
        for (const Profile &profile : profiles) {
            if (profile.type() == ProfileType::url)
                return true;
        }
    } catch (const std::exception &error) {
        syncLog(QStringLiteral("hasUrlProfile: ") + QString::fromUtf8(error.what()), LogLevel::warning);
    }
    return false;
}

QCoro::Task<std::optional<Profile>>
SubscriptionProfileSync::tryFetchProfileYamlForSubscribe(QString subscribeUrl, Profile profile,
                                                         std::optional<QString> savedUrl,
                                                         std::shared_ptr<QString> firstFailure)
{
    // Worked out before the call below, because the URL is moved from there.
    const QStringList alternates = ppanelSubscribeUrlAlternates(subscribeUrl);
    auto trying = tryFetchProfileYaml(alternates, std::move(savedUrl), std::move(subscribeUrl),
                                      std::move(profile), std::move(firstFailure));
    co_return co_await std::move(trying);
}

QCoro::Task<std::optional<Profile>>
SubscriptionProfileSync::tryFetchProfileYaml(QStringList alternateUrls, std::optional<QString> savedUrl,
                                             QString primaryUrl, Profile profile,
                                             std::shared_ptr<QString> firstFailure)
{
    const QString primary = primaryUrl.trimmed();
    const QStringList candidates = candidateSubscribeUrls(alternateUrls, primaryUrl, savedUrl);
    for (const QString &candidate : candidates) {
        // Candidates are already trimmed, so the primary has to be trimmed as well or it would be
        // logged as a fallback.
        if (candidate != primary)
            syncLog(QStringLiteral("[订阅] 尝试备用订阅 URL"));
        // Each attempt gets its own copy, since fetchProfileYaml consumes the profile and the next
        // candidate needs it unchanged.
        Profile attempt = profile;
        attempt.url = candidate;
        try {
            auto fetching = fetchProfileYaml(candidate, std::move(attempt));
            Profile fetched = co_await std::move(fetching);
            co_return fetched;
        } catch (const std::exception &error) {
            const QString text = QString::fromUtf8(error.what());
            syncLog(QStringLiteral("[订阅] 拉取节点配置失败 url=") + syncHostOf(candidate) + QStringLiteral(": ") +
                        text,
                    LogLevel::warning);
            // Ends the whole search with the original exception, so that callers further up can
            // still recognise its type.
            if (anotherTryIsFutile(std::current_exception()))
                throw;
            // The panel's own link comes first; its failure says more than those of the stand-ins.
            if (firstFailure && firstFailure->isEmpty())
                *firstFailure = downloadFailureText(error);
        }
    }
    // Reached when each candidate failed with an ordinary error, and also when there was no
    // candidate at all.
    co_return std::nullopt;
}

QString SubscriptionProfileSync::nothingFetchedText(const QString &subscribeUrl, const QString &firstFailure)
{
    // Tested before the download error, because with such a link the address itself is what the
    // user has to be told about.
    if (!StringExtension::isHttpLink(subscribeUrl))
        return appLocalizations().subscribeUrlNotHttp();
    if (!firstFailure.trimmed().isEmpty())
        return firstFailure.trimmed();
    return appLocalizations().cannotGetConfigError();
}

QStringList SubscriptionProfileSync::candidateSubscribeUrls(const QStringList &alternateUrls,
                                                            const QString &primaryUrl,
                                                            const std::optional<QString> &savedUrl)
{
    QStringList result;
    // The order of the calls below is the order of the attempts. With primary a, alternates b and
    // a, and saved b, the result is a, b: a repeat keeps its earliest place.
    const auto add = [&result](const QString &url) {
        const QString trimmed = url.trimmed();
        if (!trimmed.isEmpty() && !result.contains(trimmed))
            result.append(trimmed);
    };
    add(primaryUrl);
    for (const QString &alternate : alternateUrls)
        add(alternate);
    if (savedUrl)
        add(*savedUrl);
    return result;
}

QStringList SubscriptionProfileSync::ppanelSubscribeUrlAlternates(const QString &subscribeUrl)
{
    const std::optional<Json> &row = PpanelAdapters::currentUserSubscribeRow;
    const std::optional<QString> base = nonBlankApiBaseUrl();
    // Alternates need the PPanel dialect, a row and a base URL together; if one is missing, the
    // search goes on with the primary and saved URLs alone.
    if (!declaresPpanel() || !row || !base)
        return {};
    const std::optional<RemoteConfig> &remote = currentRemoteConfig();
    const QStringList extraHosts =
        ossApiHostsForSubscribe(remote ? std::optional<QStringList>(remote->hosts) : std::nullopt, *base);
    const QStringList candidates = services().resolveSubscribeUrlCandidates(
        PpanelAdapters::normalizePpanelApiBase(*base), extraHosts, *row, configService().ppanelSiteData());
    const QString own = subscribeUrl.trimmed();
    QStringList alternates;
    for (const QString &candidate : candidates) {
        // The comparison ignores outer spaces, but the candidate is passed on untrimmed;
        // candidateSubscribeUrls trims it later.
        if (candidate.trimmed() != own)
            alternates.append(candidate);
    }
    return alternates;
}

QCoro::Task<Profile> SubscriptionProfileSync::fetchOne(QString url, Profile profile)
{
    profile.url = url;
    // Download and check have limits of their own, 12 s and 45 s, so one attempt can take 57 s and
    // an attempt with its retry 114 s. That is longer than the 90 s of the whole import, which may
    // therefore cut a retry short.
    auto downloading = withTimeout(ProfileExtension::download(std::move(profile)),
                                   TimeoutOptions<ProfileExtension::Download>{.limit = downloadBound});
    ProfileExtension::Download got = co_await std::move(downloading);
    // A check that runs out of time gets its own type, which anotherTryIsFutile recognises; a slow
    // download does not, so other hosts are still tried. The return type is spelled out because a
    // lambda that only throws would be deduced as void.
    const auto checkTimedOut = []() -> Profile { throw ProfileCheckTimeoutError(); };
    auto checking = withTimeout(ProfileExtension::saveFile(std::move(got.profile), std::move(got.body)),
                                TimeoutOptions<Profile>{.limit = checkBound, .onTimeout = checkTimedOut});
    co_return co_await std::move(checking);
}

QCoro::Task<Profile> SubscriptionProfileSync::fetchProfileYaml(QString url, Profile profile)
{
    std::exception_ptr failure;
    try {
        // Both arguments are copied here, because the second attempt may need them again.
        auto first = fetchOne(url, profile);
        Profile fetched = co_await std::move(first);
        co_return fetched;
    } catch (...) {
        failure = std::current_exception();
    }
    if (anotherTryIsFutile(failure) || !_shouldTryApiDomainSubscribeFallback(url))
        std::rethrow_exception(failure);
    const QString moved = replaceSubscribeUrlDomain(url, ApiService::apiBaseUrl().value_or(QString()));
    // An empty result gives nothing to request, and an unchanged one would repeat the download
    // that just failed. In both cases the first error is the one reported.
    if (moved.isEmpty() || moved == url)
        std::rethrow_exception(failure);

    const QUrl from(url.trimmed());
    const QUrl to(moved);
    if (from.isValid() && to.isValid() && !from.host().isEmpty() && !to.host().isEmpty())
        syncLog(QStringLiteral("订阅 URL 拉取失败，尝试 API 域回退: ") + from.host() + QStringLiteral(" -> ") +
            to.host());
    // From here on the second error is the one the caller sees. fetchOne writes the moved URL into
    // the profile before it downloads.
    auto second = fetchOne(moved, std::move(profile));
    co_return co_await std::move(second);
}

bool SubscriptionProfileSync::_shouldTryApiDomainSubscribeFallback(const QString &url)
{
    if (declaresPpanel())
        return false;
    const QString trimmed = url.trimmed();
    if (trimmed.isEmpty())
        return false;
    const std::optional<QString> base = nonBlankApiBaseUrl();
    if (!base)
        return false;
    // Strict parsing rejects a malformed address instead of repairing it, so no retry is built on
    // a guessed host.
    const QUrl parsedUrl(trimmed, QUrl::StrictMode);
    const QUrl parsedBase(base->trimmed(), QUrl::StrictMode);
    if (!parsedUrl.isValid() || !parsedBase.isValid() || parsedUrl.host().isEmpty() ||
        parsedBase.host().isEmpty())
        return false;
    // Only the hosts count: two addresses that differ just in port or path are treated as the same
    // server, and no retry follows.
    return parsedUrl.host() != parsedBase.host();
}

QCoro::Task<Profile> SubscriptionProfileSync::persistAndApply(store::Store &store, Profile profile)
{
    // The profile is made current and stored before the apply, which works on the current profile.
    // Neither step is undone if the apply fails, so the new nodes stay stored although the import
    // reports an error.
    store.notifier(currentProfileIdProvider).setValue(Profile::subscriptionProfileId);
    store.notifier(profilesActionProvider).putProfile(profile);
    // The nodes are stored; an import whose nodes the core does not take has not succeeded, and says so.
    auto applying = applyFailure(
        withTimeout(services().applyProfile(store, true), TimeoutOptions<void>{.limit = applyBound}));
    if (const std::optional<QString> failure = co_await std::move(applying))
        throw std::runtime_error(appLocalizations().profileApplyFailed(*failure).toStdString());
    co_return profile;
}

QCoro::Task<> SubscriptionProfileSync::applyCurrentProfile(store::Store &store, bool force)
{
    // Only the nodes already stored are applied again: a failure is shown, and whoever asked goes on.
    auto applying = applyFailure(
        withTimeout(services().applyProfile(store, force), TimeoutOptions<void>{.limit = applyBound}));
    // The text is shown as it came, without the wording persistAndApply puts around it, and the
    // coroutine then ends normally.
    if (const std::optional<QString> failure = co_await std::move(applying))
        globalState().showNotifier(*failure);
}
