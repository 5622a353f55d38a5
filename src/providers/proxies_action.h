#pragma once

#include "common/store/store.h"
#include "core/core_params.h"
#include "models/group.h"
#include "models/profile.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Everything about proxy groups: refreshing the group list from the core, switching a group's proxy in
// the core and in the current profile's selections, keeping the GLOBAL group's selection usable,
// recording delays and refreshing the core's external providers.
//
// Profile changes (the current group name, the stored selections) are stored through the profile list
// wired into ProfilesAction (its Hooks::profiles).
class ProxiesAction
{
  public:
    explicit ProxiesAction(const store::Ref &ref) : m_ref(ref) {}

    // Hands the core the new test URL (SetupAction::syncCoreTestUrl); wired at start.
    void setSyncCoreTestUrl(std::function<QCoro::Task<>()> sync) { m_syncCoreTestUrl = std::move(sync); }

    // Fetches and builds the group list (up to three attempts while the core reports no groups) and
    // stores it; any failure is logged and leaves an empty list, and one the user is to be told of (a
    // report too large to be sent) is stored in groupsFailureProvider until the next refresh. Without a
    // current profile the list is empty and the core is not asked. Never throws.
    QCoro::Task<> updateGroups();
    // updateGroups after `duration` (600 ms when not given) of quiet; a burst gives one refresh.
    void updateGroupsDebounce(std::optional<std::chrono::milliseconds> duration = std::nullopt);
    // Tells the core, then closes or resets the connections as the settings say.
    QCoro::Task<> changeProxy(QString groupName, QString proxyName);
    // changeProxy 600 ms after the last choice for the same group, then a debounced refresh. Each
    // group is debounced on its own, so choices in several groups all reach the core.
    void changeProxyDebounce(const QString &groupName, const QString &proxyName);
    void updateCurrentGroupName(const QString &groupName);
    // Yields the proxy name actually stored.
    QString updateCurrentSelectedMap(const QString &groupName, const QString &proxyName);
    // Settles and records the proxy selected in GLOBAL; yields its name, or nothing.
    std::optional<QString> fixGlobalGroupProxySelection();
    // Records a delay result as measured and ends the mark of its test, at the end of the event-loop
    // turn: the results of one turn are stored together (one copy of the delays, one notification).
    void setDelay(const Delay &delay);
    // Stores the results handed to setDelay that are still waiting for the end of their turn.
    void storePendingDelays();
    // Expires with the store: delay tests still under way check it before they touch the store again.
    std::weak_ptr<bool> lifetime() const { return m_alive; }
    QCoro::Task<> updateProviders();
    void onEffectiveTestUrlChanged();
    void pruneStaleDelayCache();

  private:
    std::optional<Group> findGroup(const QString &name) const;
    static std::optional<QString> findFirstAvailableProxy(const Group &group);
    static bool isSpecialProxy(const QString &name);
    static bool isGlobalGroup(const QString &name);
    QString handleGlobalGroupSpecialProxy(const QString &groupName, const QString &proxyName) const;
    void syncRuleGroupProxyToGlobal(const QString &globalGroupName);
    std::optional<Profile> currentProfile() const;
    void putProfile(const Profile &profile) const;

    const store::Ref &m_ref;
    std::function<QCoro::Task<>()> m_syncCoreTestUrl;
    QList<Delay> m_pendingDelays;
    // Debounced runs and refreshes still under way check it before they touch the store: the action
    // ends with its store.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

inline const store::ActionProvider<ProxiesAction> proxiesActionProvider{"proxiesActionProvider"};
