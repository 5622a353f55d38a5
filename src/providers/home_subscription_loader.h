#pragma once

#include "models/group.h"
#include "models/profile.h"
#include "models/subscribe_info.h"
#include "providers/panel_refresh_signal.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace store {
class Store;
}
class Timer;

// Turns the signed-in user's panel subscription into the managed profile (id 999999) and makes it the
// applied configuration, without any user action: the home frame hands it every panel refresh signal
// (sign-in, start-up session restore, payment). A run makes sure the core and the panel session are
// ready, obtains the subscription record, stores it and writes the subscription status, then creates,
// downloads again or only re-applies the managed profile, or removes it when the plan is no longer
// valid. When the panel cannot be asked or gives no link, the profile's own saved link is used.
//
// One run at a time; a forced request during a run becomes one forced run afterwards. A run is bounded
// by 90 s; one abandoned at its bound is not stopped (a coroutine cannot be), but it has been superseded
// and writes nothing any more, so a slow old run can never overwrite what a newer one stored. Runs hold
// managedProfileImportLock() while they touch the profile.
//
// Create it with create(): runs keep the loader alive through a shared pointer after its owner let go.
class HomeSubscriptionLoader : public std::enable_shared_from_this<HomeSubscriptionLoader>
{
  public:
    static constexpr std::chrono::milliseconds runBound{std::chrono::seconds(90)};
    static constexpr std::chrono::milliseconds overlaySafetyBound{std::chrono::seconds(90)};
    static constexpr std::chrono::milliseconds campusRefreshBound{std::chrono::seconds(25)};
    static constexpr std::chrono::milliseconds delayTestPause{100};
    static constexpr std::chrono::seconds newProfileAutoUpdate{86'400};

    // The neighbours the loader calls through seams. Defaults: the campus-network mode's refresh of its
    // pinned hosts; the delay test is the proxies' delay test.
    struct Hooks
    {
        // Refreshes the pinned campus host entries when that mode is on; never required to succeed.
        std::function<QCoro::Task<>(store::Store &store)> campusRefreshHostsIfEnabled;
        std::function<QCoro::Task<>(store::Store &store, QList<Proxy> proxies, std::optional<QString> testUrl)>
            delayTest;
    };
    static Hooks &hooks();

    // Makes hooks() give `replacement` while the object lives; overrides nest.
    class HooksOverride
    {
      public:
        explicit HooksOverride(Hooks replacement);
        ~HooksOverride();
        HooksOverride(const HooksOverride &) = delete;
        HooksOverride &operator=(const HooksOverride &) = delete;

      private:
        Hooks m_replacement;
        Hooks *m_previous;
    };

    static std::shared_ptr<HomeSubscriptionLoader> create(store::Store &store, std::function<bool()> isPageActive,
                                                          std::function<void(bool)> onLoadingChanged);
    ~HomeSubscriptionLoader();
    HomeSubscriptionLoader(const HomeSubscriptionLoader &) = delete;
    HomeSubscriptionLoader &operator=(const HomeSubscriptionLoader &) = delete;

    // One run unless one is in progress (a forced call then asks for a forced rerun), a successful run
    // already happened and this call is not forced, or the page is gone. Never throws.
    QCoro::Task<> checkAndLoad(bool force);
    // Called by the home frame once per new tick of the panel refresh signal.
    void handlePanelRefresh(const PanelRefreshValue &signal);
    // Hides the overlay once there is something to use: a profile with a link or proxy groups.
    void _tryDismissLoading();
    // Cancels the overlay safety timer; a run in progress goes on (and finds the page inactive).
    void dispose();

    bool loadedOnce() const { return m_loadedOnce; }
    bool running() const { return m_running; }
    bool rerunForced() const { return m_rerunForced; }
    bool delayTestScheduled() const { return m_delayTestScheduled; }
    // Counts started runs; a run whose number is no longer current stops before its next write.
    quint64 generation() const { return m_generation; }

    // Whether the managed profile has to be downloaded again rather than only re-applied.
    static bool _shouldDownloadNodes(const Profile &profile, bool force, const PanelRefreshValue &signal,
                                     bool hasGroups, const QDateTime &now);
    // The profile a first sync creates for `url`.
    static Profile newSubscriptionProfile(const QString &url);

  private:
    HomeSubscriptionLoader(store::Store &store, std::function<bool()> isPageActive,
                           std::function<void(bool)> onLoadingChanged);

    bool isPageActive() const;
    bool isCurrent(quint64 generation) const { return generation == m_generation; }
    bool hasGroups() const;
    bool hasUrlProfile() const;
    void setStatus(quint64 generation, SubscriptionStatus status);
    void _setLoading(bool visible);
    void startSafetyTimer();

    QCoro::Task<> _runCheckAndLoad(bool force, quint64 generation);
    QCoro::Task<std::optional<SubscribeResponse>> _resolveSubscribeResponse(bool force, quint64 generation);
    bool _persistSubscribeInfo(const SubscribeInfo &info, quint64 generation);
    QCoro::Task<> _syncProfileNodes(bool force, QString url, quint64 generation);
    QCoro::Task<> _updateSubscriptionProfile(Profile profile, QString url, quint64 generation);
    QCoro::Task<> _refreshCampusHostsAfterNodeSync();
    QCoro::Task<> _handleMissingSubscribeUrl(bool force, quint64 generation);
    QCoro::Task<bool> _tryLocalProfileUrl(bool force, quint64 generation);
    QCoro::Task<> _handleSubscribeApiFailure(bool force, quint64 generation);
    QCoro::Task<> _deleteSubscriptionProfile(quint64 generation);
    QCoro::Task<> applyCurrentProfile(quint64 generation, bool force = true);
    void _notifyLoadFailure(const QString &message, quint64 generation);
    void _scheduleDelayTest(quint64 generation);
    QCoro::Task<> runDelayTest(quint64 generation);

    store::Store &m_store;
    std::function<bool()> m_isPageActive;
    std::function<void(bool)> m_onLoadingChanged;
    bool m_loadedOnce = false;
    bool m_running = false;
    bool m_rerunForced = false;
    bool m_delayTestScheduled = false;
    bool m_disposed = false;
    quint64 m_generation = 0;
    std::unique_ptr<Timer> m_loadingSafetyTimer;
};
