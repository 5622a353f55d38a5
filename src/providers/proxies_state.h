#pragma once

#include "common/store/store.h"
#include "core/core_params.h"
#include "enums/enums.h"
#include "models/group.h"
#include "models/group_compute.h"
#include "models/state.h"

#include <QHash>
#include <QObject>
#include <QList>
#include <QSet>
#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// The proxy groups as the core reports them, the core's external providers, the delay results and the
// sort counter, with what the proxies views and actions derive from them.

// Written only by ProxiesAction::updateGroups.
class Groups : public store::AutoDisposeNotifierMixin<QList<Group>>
{
  public:
    QList<Group> build() { return {}; }
};
inline const store::NotifierProvider<Groups> groupsProvider{"groupsProvider", store::Lifetime::KeepAlive};

// Why the last refresh left no groups, when that is something to tell the user rather than an empty
// configuration: the core's report was too large to be sent. Written only by ProxiesAction::updateGroups.
enum class GroupsFailure { none, answerTooLarge };
class GroupsFailureState : public store::AutoDisposeNotifierMixin<GroupsFailure>
{
  public:
    GroupsFailure build() { return GroupsFailure::none; }
};
inline const store::NotifierProvider<GroupsFailureState> groupsFailureProvider{"groupsFailureProvider",
                                                                               store::Lifetime::KeepAlive};

class Providers : public store::AutoDisposeNotifierMixin<QList<ExternalProvider>>
{
  public:
    QList<ExternalProvider> build() { return {}; }
    // Replaces the entry of the same name, in place; an unknown or absent provider changes nothing.
    void setProvider(const std::optional<ExternalProvider> &provider);
};
inline const store::NotifierProvider<Providers> providersProvider{"providersProvider",
                                                                  store::Lifetime::KeepAlive};

// Bumped after a group delay test so that the group list is sorted again.
class SortNum : public store::AutoDisposeNotifierMixin<int>
{
  public:
    int build() { return 0; }
    // Yields the value before the increment.
    int add();
};
inline const store::NotifierProvider<SortNum> sortNumProvider{"sortNumProvider", store::Lifetime::KeepAlive};

// Test URL -> proxy name -> delay in milliseconds as the core measured it: absent or null never
// measured, negative failed, otherwise the measurement. A test under way is not written here (see
// delayTestingProvider), so a measured 0 ms never reads as "testing".
class DelayDataSource : public store::AutoDisposeNotifierMixin<DelayMap>
{
  public:
    DelayMap build() { return {}; }
    // Stores the result as measured; the same value again changes nothing and notifies nobody.
    void setDelay(const Delay &delay);
    // Stores the results in order with one copy of the map and one notification for them all.
    void setDelays(const QList<Delay> &delays);
};
inline const store::NotifierProvider<DelayDataSource> delayDataSourceProvider{"delayDataSourceProvider",
                                                                              store::Lifetime::KeepAlive};

// The delay tests under way: test URL -> proxy names. A value like any other in the store: a copy keeps
// what was announced when it was read. The names of a URL lie in buckets by hash that copies share, and a
// change copies only the bucket it touches: marking a slice of tests among a hundred thousand copies a few
// dozen names per mark, not every mark, and comparing two values compares only the buckets they do not
// share.
class DelayTestingMarks
{
  public:
    bool contains(const QString &url, const QString &proxyName) const;
    bool isEmpty() const { return m_marks.isEmpty(); }
    // Whether the mark was not there before.
    bool insert(const QString &url, const QString &proxyName);
    // Whether the mark was there.
    bool remove(const QString &url, const QString &proxyName);

    bool operator==(const DelayTestingMarks &) const = default;

  private:
    struct Names
    {
        // Enough that a bucket holds a few dozen names at a hundred thousand tests; an empty bucket
        // holds no memory.
        static constexpr qsizetype kBuckets = 4096;

        QList<QSet<QString>> buckets = QList<QSet<QString>>(kBuckets);
        qsizetype count = 0;

        static qsizetype bucketOf(const QString &name);
        bool contains(const QString &name) const;

        bool operator==(const Names &) const = default;
    };

    QHash<QString, Names> m_marks;
};

// A view marks a proxy before it asks the core; ProxiesAction ends the mark when the result for that URL
// and name is stored. Marks are gathered in a working set of the slice's own, so a mark costs the same
// however many tests run, and the slice announces the marks of one event-loop turn together, once, at the
// end of that turn, as a new value (the only copy of the set that turn): a run hands out a slice of its
// tests per turn, and the results that one read of the core's socket brings end theirs in one.
class DelayTesting : public store::AutoDisposeNotifierMixin<DelayTestingMarks>
{
  public:
    DelayTestingMarks build() { return {}; }
    void start(const QString &url, const QString &proxyName);
    void finish(const QString &url, const QString &proxyName);
    // Tells the marks changed so far at once rather than at the end of the turn: a test asked for by hand
    // shows as running at once (a second tap starts nothing), and marks end together with the results
    // that end them.
    void announceNow();

  private:
    void announceLater();

    DelayTestingMarks m_marks;
    QObject m_announcer;
    bool m_announcing = false;
};
inline const store::NotifierProvider<DelayTesting> delayTestingProvider{"delayTestingProvider",
                                                                        store::Lifetime::KeepAlive};

// The groups a view shows. Equal when the lists are equal element by element.
struct GroupsState
{
    QList<Group> value;

    bool operator==(const GroupsState &) const = default;
};
QString textForm(const GroupsState &state);
size_t qHash(const GroupsState &state, size_t seed = 0);

// What the proxies tab needs in one value, so it is rebuilt only when one of them changes.
struct ProxiesTabState
{
    QList<Group> groups;
    std::optional<QString> currentGroupName;
    ProxyCardType proxyCardType = ProxyCardType::expand;
    int columns = 2;

    bool operator==(const ProxiesTabState &) const = default;
};
QString textForm(const ProxiesTabState &state);
size_t qHash(const ProxiesTabState &state, size_t seed = 0);

// The key of getDelayProvider: a proxy name and the test URL asked for (absent: the effective one).
struct DelayQuery
{
    QString proxyName;
    std::optional<QString> testUrl;

    bool operator==(const DelayQuery &) const = default;
};
std::string delayQueryText(const DelayQuery &query);

template <> struct std::hash<DelayQuery>
{
    std::size_t operator()(const DelayQuery &query) const noexcept
    {
        return query.testUrl ? qHashMulti(0, query.proxyName, *query.testUrl)
                             : qHashMulti(1, query.proxyName);
    }
};

// The rules behind the derived slices below, as plain functions of their inputs.
namespace ProxiesStateExt {

// What the views show in place of the groups for `failure`, in the current language; none for none.
std::optional<QString> failureText(GroupsFailure failure);

// Every group and every member with `now` emptied: the core's live choices do not count as a change of
// the shown groups.
QList<Group> withoutNow(const QList<Group> &groups);
// direct: none; global: all, hidden ones and GLOBAL included; rule: the groups whose `hidden` is false,
// GLOBAL left out (an absent `hidden` hides the group).
QList<Group> groupsForMode(Mode mode, const QList<Group> &groups);
// The members whose name contains `query`, case ignored; groups left without members are dropped. An
// empty query keeps everything; the query is not trimmed.
QList<Group> filterGroups(const QList<Group> &groups, const QString &query);
// Above 600 logical pixels always 2; otherwise loose 1, standard 2, tight 3.
int proxiesColumns(double contentWidth, ProxiesLayout layout);
// The given URL trimmed when not blank, else the effective one trimmed when not blank, else "".
QString realTestUrl(const std::optional<QString> &testUrl, const QString &effectiveTestUrl);
// The entry read by getDelayProvider: under the real node's test URL when it has one, else under `url`,
// then under the real node's name; absent when either is missing.
std::optional<int> delayOf(const DelayMap &delayMap, const SelectedProxyState &real, const QString &url);

} // namespace ProxiesStateExt

// The groups shown in the current outbound mode (see ProxiesStateExt::groupsForMode), every `now`
// cleared.
GroupsState computeCurrentGroupsState(store::WatchRef &ref);
inline const store::Provider<GroupsState> currentGroupsStateProvider{
    "currentGroupsStateProvider", store::Lifetime::AutoDispose, computeCurrentGroupsState};

// The current groups filtered by a search text.
GroupsState computeFilterGroupsState(store::WatchRef &ref, const QString &query);
inline const store::Family<QString, store::Provider<GroupsState>> filterGroupsStateProvider{
    "filterGroupsStateProvider", store::Lifetime::AutoDispose, computeFilterGroupsState};

// Number of columns of the proxy grid.
int computeProxiesColumns(store::WatchRef &ref);
inline const store::Provider<int> getProxiesColumnsProvider{
    "getProxiesColumnsProvider", store::Lifetime::AutoDispose, computeProxiesColumns};

ProxiesTabState computeProxiesTabState(store::WatchRef &ref);
inline const store::Provider<ProxiesTabState> proxiesTabStateProvider{
    "proxiesTabStateProvider", store::Lifetime::AutoDispose, computeProxiesTabState};

// The tab bar's names in order and the current group name: rebuilt only when these change.
using ProxiesTabControllerState = VM2<QList<QString>, std::optional<QString>>;
ProxiesTabControllerState computeProxiesTabControllerState(store::WatchRef &ref);
inline const store::Provider<ProxiesTabControllerState> proxiesTabControllerStateProvider{
    "proxiesTabControllerStateProvider", store::Lifetime::AutoDispose, computeProxiesTabControllerState};

// On the proxies page, the sort counter and the sort type: a change of any of them asks for a fresh,
// re-sorted group list.
using NeedUpdateGroups = VM3<bool, int, ProxiesSortType>;
NeedUpdateGroups computeNeedUpdateGroups(store::WatchRef &ref);
inline const store::Provider<NeedUpdateGroups> needUpdateGroupsProvider{
    "needUpdateGroupsProvider", store::Lifetime::AutoDispose, computeNeedUpdateGroups};

// The current profile's stored selections (group name -> proxy name); empty without a profile.
QHash<QString, QString> computeSelectedMap(store::WatchRef &ref);
inline const store::Provider<QHash<QString, QString>> selectedMapProvider{
    "selectedMapProvider", store::Lifetime::AutoDispose, computeSelectedMap};

// The user's stored choice for a group, absent when there is none.
std::optional<QString> computeProxyName(store::WatchRef &ref, const QString &groupName);
inline const store::Family<QString, store::Provider<std::optional<QString>>> getProxyNameProvider{
    "getProxyNameProvider", store::Lifetime::AutoDispose, computeProxyName};

// The proxy shown as selected in a group: the stored choice when the group has it, else the core's.
// Absent for a group that is not in the group list.
std::optional<QString> computeSelectedProxyName(store::WatchRef &ref, const QString &groupName);
inline const store::Family<QString, store::Provider<std::optional<QString>>> getSelectedProxyNameProvider{
    "getSelectedProxyNameProvider", store::Lifetime::AutoDispose, computeSelectedProxyName};

// Where the selections lead from a name, over the current group list and stored selections.
SelectedProxyState computeRealSelectedProxyStateOf(store::WatchRef &ref, const QString &proxyName);
inline const store::Family<QString, store::Provider<SelectedProxyState>> realSelectedProxyStateProvider{
    "realSelectedProxyStateProvider", store::Lifetime::AutoDispose, computeRealSelectedProxyStateOf};

// The test URL the remote configuration asks for ("TestUrl"); absent without a remote configuration or
// when it names none.
std::optional<QString> computeRemoteTestUrl(store::WatchRef &ref);
inline const store::Provider<std::optional<QString>> remoteTestUrlProvider{
    "remoteTestUrlProvider", store::Lifetime::AutoDispose, computeRemoteTestUrl};

// The delay-test URL in force: the user's when valid, else the remote configuration's, else the
// built-in one.
QString computeEffectiveTestUrl(store::WatchRef &ref);
inline const store::Provider<QString> effectiveTestUrlProvider{
    "effectiveTestUrlProvider", store::Lifetime::AutoDispose, computeEffectiveTestUrl};

// A view's own test URL when given and not blank, else the effective one (blankness only, no URL check).
QString computeRealTestUrl(store::WatchRef &ref, const std::optional<QString> &testUrl);
inline const store::Family<std::optional<QString>, store::Provider<QString>> realTestUrlProvider{
    "realTestUrlProvider", store::Lifetime::AutoDispose, computeRealTestUrl};

// The stored delay of the node a proxy or group leads to; absent when never measured.
std::optional<int> computeDelay(store::WatchRef &ref, const DelayQuery &query);
inline const store::Family<DelayQuery, store::Provider<std::optional<int>>> getDelayProvider{
    "getDelayProvider", store::Lifetime::AutoDispose, computeDelay, delayQueryText};
