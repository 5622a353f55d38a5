#pragma once

#include "common/store/store.h"
#include "core/core_params.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

// Everything about proxy groups: refreshing the group list from the core, switching a group's proxy in
// the core and in the current profile's selections, keeping the GLOBAL group's selection usable,
// recording delays and refreshing the core's external providers.
class ProxiesAction
{
  public:
    explicit ProxiesAction(const store::Ref &ref) : m_ref(ref) {}

    // Hands the core the new test URL (SetupAction::syncCoreTestUrl); wired at start.
    void setSyncCoreTestUrl(std::function<QCoro::Task<>()> sync) { m_syncCoreTestUrl = std::move(sync); }

    QCoro::Task<> updateGroups();
    void updateGroupsDebounce(std::optional<std::chrono::milliseconds> duration = std::nullopt);
    QCoro::Task<> changeProxy(QString groupName, QString proxyName);
    void changeProxyDebounce(const QString &groupName, const QString &proxyName);
    void updateCurrentGroupName(const QString &groupName);
    // Yields the proxy name actually stored.
    QString updateCurrentSelectedMap(const QString &groupName, const QString &proxyName);
    // Settles and records the proxy selected in GLOBAL; yields its name, or nothing.
    std::optional<QString> fixGlobalGroupProxySelection();
    void setDelay(const Delay &delay);
    QCoro::Task<> updateProviders();
    void onEffectiveTestUrlChanged();
    void pruneStaleDelayCache();

  private:
    const store::Ref &m_ref;
    std::function<QCoro::Task<>()> m_syncCoreTestUrl;
};

inline const store::ActionProvider<ProxiesAction> proxiesActionProvider{"proxiesActionProvider"};
