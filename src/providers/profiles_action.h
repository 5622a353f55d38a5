#pragma once

#include "common/store/store.h"
#include "models/profile.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class CancelToken;
class Profiles;

// The profile operations of the action layer: update one profile (and re-apply it when it is current),
// add one, delete one with its files, update every due profile, and remove stale copies of the managed
// subscription profile at start. It keeps no state of its own; it works on the profile list, the current
// profile id and the per-profile "updating" flags of the state store.
class ProfilesAction
{
  public:
    // What the actions need from parts of the program that are wired up at start.
    struct Hooks
    {
        // The profile list container (the database-backed Profiles of the global state).
        Profiles *profiles = nullptr;
        // Requests the debounced re-application of the current profile (SetupAction.applyProfileDebounce).
        std::function<void()> applyProfileDebounce;
        // Starts or stops the proxy (SetupAction.updateStatus); deleting the last profile stops it.
        std::function<QCoro::Task<>(bool)> updateStatus;
        // The hosts that serve the panel subscription (ossApiHostsForSubscribe): besides the managed
        // profile's own host, the only hosts whose profiles the start-up clean-up may remove.
        std::function<QStringList()> subscribeHosts;
        // Empties the core's configuration once no profile is left (SetupAction.clearCoreConfig).
        std::function<QCoro::Task<>()> clearCoreConfig;
    };

    explicit ProfilesAction(const store::Ref &ref);
    // Downloads still on their way are stopped once the event loop next runs.
    ~ProfilesAction();
    ProfilesAction(const ProfilesAction &) = delete;
    ProfilesAction &operator=(const ProfilesAction &) = delete;

    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }
    const Hooks &hooks() const { return m_hooks; }

    // Downloads the profile, stores the result and, when it is the current profile, asks for the
    // debounced apply. The profile's "updating" flag is lowered afterwards in every case; a failure is
    // then passed on.
    QCoro::Task<> updateProfile(Profile profile);
    // Stores the profile; it becomes current when no profile is.
    void putProfile(const Profile &profile);
    // Removes the profile from the list at once and its files in the background. When it was current,
    // the first remaining profile becomes current; when none remains, nothing is current and the proxy
    // is stopped. Completes when the selection is settled.
    QCoro::Task<> deleteProfile(qint64 id);
    // Removes profiles/<id>.yaml and profiles/providers/<id>, in-process and only inside the
    // application-support directory.
    QCoro::Task<> clearEffect(qint64 id);
    // Updates, one after the other, every profile with a URL that updates itself and is due (never
    // updated, or its last update plus its interval lies in the past); the managed subscription profile
    // is left to its own sync. Failures are logged and the next profile is tried.
    QCoro::Task<> autoUpdateProfiles();
    // When the managed subscription profile exists with a URL, starts deleting every other profile whose
    // URL contains "subscribe" and points at the managed profile's host or at one of the subscription
    // hosts. Never fails.
    void cleanupDuplicateSubscriptionProfiles();

  private:
    Profiles &profiles() const;
    std::optional<qint64> currentProfileId() const;
    void setCurrentProfileId(std::optional<qint64> id) const;

    const store::Ref &m_ref;
    Hooks m_hooks;
    // Lowered when the store drops this action (the store ends). Updates and deletions are often started
    // and not awaited: one still waiting then must touch neither this object nor the store afterwards.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // Stops the downloads of this action's updates.
    std::shared_ptr<CancelToken> m_stopDownloads;
};

inline const store::ActionProvider<ProfilesAction> profilesActionProvider{"profilesActionProvider"};

// Deletes the managed subscription profile (id 999999) when there is one, through the profile actions
// of `store`. Never fails: a failure is logged.
QCoro::Task<> clearSubscriptionProfile(store::Store &store);
