#pragma once

#include "common/json_read.h"
#include "models/profile.h"
#include "models/subscribe_info.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace store {
class Store;
}

// A precondition of the import does not hold (signed out, no subscription). Its text is "Bad state: "
// followed by the message, the form in which the failure texts quote it.
class SubscriptionStateError : public std::runtime_error
{
  public:
    explicit SubscriptionStateError(const QString &message);
    const QString &message() const { return m_message; }

  private:
    QString m_message;
};

// The import ran but produced nothing usable. Its text is "Exception: " followed by the message.
class SubscriptionSyncException : public std::runtime_error
{
  public:
    explicit SubscriptionSyncException(const QString &message);
    const QString &message() const { return m_message; }

  private:
    QString m_message;
};

// What importOrUpdateNodesWithFallback reports.
struct ImportNodesResult
{
    // The localised failure text to show; none on success.
    std::optional<QString> errorMessage{};
    // The stored and applied managed profile; none on failure.
    std::optional<Profile> profile{};
    // The panel could not be asked and the profile's saved URL was downloaded instead.
    bool usedLocalFallback = false;

    bool operator==(const ImportNodesResult &) const = default;
};

// Keeps the managed subscription profile (id 999999) in step with the signed-in user's panel
// subscription: makes sure the core link and the panel session are ready, fetches the subscription
// record, tries the subscription URL and its alternates until the core accepts a download, stores the
// profile and applies it. Stateless: everything it keeps is the profile itself, the current profile id
// and the profile's file. The store passed in is the application's state store.
//
// Subscription URLs carry the user's credentials, so they never reach the log: lines name the profile
// id or the host instead.
class SubscriptionProfileSync
{
  public:
    static constexpr std::chrono::milliseconds importBound{std::chrono::seconds(90)};
    static constexpr std::chrono::milliseconds applyBound{std::chrono::seconds(60)};
    static constexpr std::chrono::milliseconds fetchBound{std::chrono::seconds(50)};
    static constexpr std::chrono::milliseconds initCoreBound{std::chrono::seconds(35)};
    static constexpr std::chrono::milliseconds sessionStepBound{std::chrono::seconds(20)};
    static constexpr std::chrono::milliseconds downloadBound{std::chrono::seconds(12)};
    // The core's check of a downloaded profile: a large one checked while the core is busy (testing
    // delays, say) takes longer than any download, so it is not held to the download's bound.
    static constexpr std::chrono::milliseconds checkBound{std::chrono::seconds(45)};
    static constexpr std::chrono::milliseconds corePollPeriod{100};
    static constexpr std::chrono::milliseconds corePollLimit{std::chrono::seconds(15)};

    // What the sync needs from the panel client and the action layer. The defaults call the panel
    // client, the setup action and the core action; tests replace members.
    struct Services
    {
        // ApiService::fetchSubscribeInfoResolvingUrl(force, sessionPrepared).
        std::function<QCoro::Task<SubscribeResponse>(bool force, bool sessionPrepared)>
            fetchSubscribeInfoResolvingUrl;
        // ApiService::prepareSubscribeSession; never fails.
        std::function<QCoro::Task<>()> prepareSubscribeSession;
        // PpanelAdapters::resolveSubscribeUrlCandidates without a subscribe type.
        std::function<QStringList(const QString &apiBase, const QStringList &extraHosts, const Json &row,
                                  const std::optional<Json> &siteData)>
            resolveSubscribeUrlCandidates;
        // SetupAction::applyProfileReporting(force) of the store: its failure is raised.
        std::function<QCoro::Task<>(store::Store &store, bool force)> applyProfile;
        // CoreAction::initCore of the store.
        std::function<QCoro::Task<>(store::Store &store)> initCore;
    };

    static Services &services();

    // Makes services() give `replacement` while the object lives; overrides nest.
    class ServicesOverride
    {
      public:
        explicit ServicesOverride(Services replacement);
        ~ServicesOverride();
        ServicesOverride(const ServicesOverride &) = delete;
        ServicesOverride &operator=(const ServicesOverride &) = delete;

      private:
        Services m_replacement;
        Services *m_previous;
    };

    // ---- The whole import ----

    // Fetches the subscription, downloads the first candidate the core accepts, stores it as the managed
    // profile, makes it current and applies it; bounded by 90 s. Fails with SubscriptionStateError when
    // signed out or without a subscription URL, SubscriptionSyncException when no candidate worked,
    // ResponseTooLargeError for a download over the size cap, or the error of the step that failed.
    static QCoro::Task<Profile> importOrUpdateNodes(store::Store &store);
    // importOrUpdateNodes, and when that fails for any reason but an ended sign-in or a download over the
    // size cap, the managed profile's saved URL as a fallback (unbounded). Only session-invalid errors
    // are thrown, unchanged.
    static QCoro::Task<ImportNodesResult> importOrUpdateNodesWithFallback(store::Store &store);

    // ---- Building blocks (the home frame's loader calls them in its own order) ----

    // ensureSessionReady, then the subscription record (asked again while it lacks a URL), bounded by
    // 50 s.
    static QCoro::Task<SubscribeResponse> fetchSubscribeInfo(bool force);
    // The remote configuration, a running availability check, the start-up session (20 s) and the
    // subscription session (20 s). Fails only on those two bounds.
    static QCoro::Task<> ensureSessionReady();
    // Waits (100 ms steps, at most 15 s) for the application's init flag; then initialises the core
    // itself, bounded by 35 s.
    static QCoro::Task<> ensureCoreReady(store::Store &store);
    // The managed profile, else the default subscription profile.
    static Profile readSubscriptionProfile(store::Store &store);
    // Whether any profile has a source URL; false when the list cannot be read.
    static bool hasUrlProfile(store::Store &store);

    // tryFetchProfileYaml over the URL's PPanel alternates, the URL and the saved URL.
    static QCoro::Task<std::optional<Profile>>
    tryFetchProfileYamlForSubscribe(QString subscribeUrl, Profile profile,
                                    std::optional<QString> savedUrl = std::nullopt,
                                    std::shared_ptr<QString> firstFailure = nullptr);
    // Tries each candidate in turn; the first accepted download (not yet stored), or none when every
    // candidate failed. A download over the size cap ends the search with ResponseTooLargeError.
    // `firstFailure`, when given, receives the failure of the first candidate tried.
    static QCoro::Task<std::optional<Profile>>
    tryFetchProfileYaml(QStringList alternateUrls, std::optional<QString> savedUrl, QString primaryUrl,
                        Profile profile, std::shared_ptr<QString> firstFailure = nullptr);
    // Why nothing could be downloaded for the panel's `subscribeUrl`: a link that is not http(s) is
    // refused as such; else the failure of the first download tried (a localised text or the core's
    // verdict on the file) when there is one, else `cannotGetConfigError`.
    static QString nothingFetchedText(const QString &subscribeUrl, const QString &firstFailure = QString());
    // The primary URL, the alternates in order, the saved URL: trimmed, without blanks or repeats.
    static QStringList candidateSubscribeUrls(const QStringList &alternateUrls, const QString &primaryUrl,
                                              const std::optional<QString> &savedUrl);
    // The other subscribe URLs the PPanel row of the last subscription fetch yields; empty for the
    // legacy dialect or without a row or base URL.
    static QStringList ppanelSubscribeUrlAlternates(const QString &subscribeUrl);
    // One download of the URL (12 s) and the core's check of what came (45 s), retried once on the panel
    // API host when the legacy panel's subscription host failed (not when the download was over the size
    // cap, nor when the core did not finish its check: another host would only bring the same file).
    static QCoro::Task<Profile> fetchProfileYaml(QString url, Profile profile);
    // Whether a failed download of the URL is retried on the panel API host: legacy dialect, a base URL
    // set, and a different host.
    static bool _shouldTryApiDomainSubscribeFallback(const QString &url);

    // Makes 999999 current, stores the profile and applies it (60 s); gives the profile as passed. An
    // apply that fails fails this too, with a text that says the applying failed.
    static QCoro::Task<Profile> persistAndApply(store::Store &store, Profile profile);
    // Applies the current profile, bounded by 60 s; a failure is shown as a toast, never raised.
    static QCoro::Task<> applyCurrentProfile(store::Store &store, bool force = true);

  private:
    static QCoro::Task<Profile> importOrUpdateNodesUnbounded(store::Store &store);
    static QCoro::Task<Profile> fetchOne(QString url, Profile profile);
};
