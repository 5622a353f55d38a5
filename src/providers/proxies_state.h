#pragma once

#include "common/store/store.h"
#include "core/core_params.h"
#include "models/group.h"
#include "providers/group_compute.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

// The proxy groups as the core reports them, the core's external providers, the delay results and the
// sort counter, with what the proxies views and actions derive from them.

// Written only by ProxiesAction::updateGroups.
class Groups : public store::AutoDisposeNotifierMixin<QList<Group>>
{
  public:
    QList<Group> build() { return {}; }
};
inline const store::NotifierProvider<Groups> groupsProvider{"groupsProvider", store::Lifetime::KeepAlive};

class Providers : public store::AutoDisposeNotifierMixin<QList<ExternalProvider>>
{
  public:
    QList<ExternalProvider> build() { return {}; }
    // Replaces the entry of the same name, in place; an unknown or absent provider changes nothing.
    void setProvider(const std::optional<ExternalProvider> &provider);
};
inline const store::NotifierProvider<Providers> providersProvider{"providersProvider", store::Lifetime::KeepAlive};

// Bumped after a group delay test so that the group list is sorted again.
class SortNum : public store::AutoDisposeNotifierMixin<int>
{
  public:
    int build() { return 0; }
    // Yields the value before the increment.
    int add();
};
inline const store::NotifierProvider<SortNum> sortNumProvider{"sortNumProvider", store::Lifetime::KeepAlive};

// Test URL -> proxy name -> delay: absent not measured, 0 under test, negative failed, positive the
// measured value as stored.
class DelayDataSource : public store::AutoDisposeNotifierMixin<DelayMap>
{
  public:
    DelayMap build() { return {}; }
    void setDelay(const Delay &delay);
};
inline const store::NotifierProvider<DelayDataSource> delayDataSourceProvider{"delayDataSourceProvider",
                                                                              store::Lifetime::KeepAlive};

// The current profile's stored selections (group name -> proxy name); empty without a profile.
QHash<QString, QString> computeSelectedMap(store::WatchRef &ref);
inline const store::Provider<QHash<QString, QString>> selectedMapProvider{
    "selectedMapProvider", store::Lifetime::AutoDispose, computeSelectedMap};

// The delay-test URL in force: the user's when valid, else the remote configuration's, else the
// built-in one.
QString computeEffectiveTestUrl(store::WatchRef &ref);
inline const store::Provider<QString> effectiveTestUrlProvider{"effectiveTestUrlProvider",
                                                               store::Lifetime::AutoDispose, computeEffectiveTestUrl};

// The proxy shown as selected in a group: the stored choice when the group has it, else the core's.
std::optional<QString> computeSelectedProxyName(store::WatchRef &ref, const QString &groupName);
inline const store::Family<QString, store::Provider<std::optional<QString>>> getSelectedProxyNameProvider{
    "getSelectedProxyNameProvider", store::Lifetime::AutoDispose, computeSelectedProxyName};
