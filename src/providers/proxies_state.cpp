/*
 * Holds the state behind the proxies views: small notifiers for external providers, the sort
 * counter, measured delays and running test marks, and the derived values computed from them. The
 * compute functions watch their inputs through a WatchRef and leave filtering and lookups to the
 * plain functions in ProxiesStateExt, which touch no store. Groups pass from the raw list through
 * mode and search filters into the tab state. Delays are filed by test URL and then proxy name,
 * and computeDelay builds the same key to read them back. Test marks change in a working set first
 * and reach watchers only when announced.
 */
#include "providers/proxies_state.h"

#include "common/common_print.h"
#include "common/converter.h"
#include "common/string_ext.h"
#include "core/core_texts.h"
#include "models/clash_config.h"
#include "models/record_support.h"
#include "providers/app_state.h"
#include "providers/config.h"
#include "providers/current_page_label.h"
#include "providers/derived_state.h"
#include "providers/shell_state.h"
#include "providers/theme_state.h"

#include <QHashFunctions>
#include <QTimer>
#include <limits>
#include <utility>

namespace {
const QString kGlobalGroupName = QStringLiteral("GLOBAL");

// Turns the hash yielded by computeSelectedMap back into the map type that
// computeRealSelectedProxyState takes.
SelectedMap toSelectedMap(const QHash<QString, QString> &map)
{
    SelectedMap selected;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        selected.insert(it.key(), it.value());
    return selected;
}

// Narrows by saturating: 3000000000 becomes 2147483647, where a plain cast would wrap to a
// negative delay.
int clampedDelay(qint64 value)
{
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return int(value);
}

// What GroupExt::getCurrentSelectedName reads of a group; a projection on it ignores member changes.
struct SelectionHead
{
    GroupType type = GroupType::Selector;
    std::optional<QString> now;

    bool operator==(const SelectionHead &) const = default;
};
} // namespace

// Replaces the first entry of the same name in place, so the order is kept. A null provider or an
// unknown name changes nothing; nothing is ever appended.
void Providers::setProvider(const std::optional<ExternalProvider> &provider)
{
    if (!provider)
        return;
    const QList<ExternalProvider> &current = value();
    for (qsizetype i = 0; i < current.size(); ++i) {
        if (current.at(i).name == provider->name) {
            // Edits a copy and returns straight after setValue, since `current` may refer to the
            // list that was just replaced.
            QList<ExternalProvider> next = current;
            next[i] = *provider;
            setValue(std::move(next));
            return;
        }
    }
}

// Works like a post-increment: at 4 it stores 5 and returns 4. computeNeedUpdateGroups watches the
// counter, so each call gives its watchers a new value.
int SortNum::add()
{
    const int before = value();
    setValue(before + 1);
    return before;
}

// A batch of one, so single results follow the same clamping and change check.
void DelayDataSource::setDelay(const Delay &delay)
{
    setDelays({delay});
}

void DelayDataSource::setDelays(const QList<Delay> &delays)
{
    // Built only once something changes; then the per-URL map is copied once for the whole batch.
    std::optional<DelayMap> next;
    for (const Delay &delay : delays) {
        // Stored as measured: the views and the sort show and compare the core's own figure.
        const std::optional<int> measured =
            delay.value ? std::optional<int>(clampedDelay(*delay.value)) : std::optional<int>();
        // Once the batch has its own copy, later results are compared with that. With 80 stored
        // and a batch of 90 then 80 for one proxy, the second must be seen as a change from 90;
        // compared with value() it would be skipped and 90 would stay.
        const DelayMap &current = next ? *next : value();
        // An absent entry reads as null: storing null where nothing was changes nothing.
        const auto perUrl = current.constFind(delay.url);
        const std::optional<int> stored =
            perUrl == current.constEnd() ? std::nullopt : perUrl->value(delay.name, std::nullopt);
        if (stored == measured)
            continue;
        // `current` and `perUrl` still refer to the map as it was before this copy, so the write
        // below looks its entry up afresh.
        if (!next)
            next = value();
        (*next)[delay.url][delay.name] = measured;
    }
    // A batch that only repeats what is stored never reaches setValue.
    if (next)
        setValue(std::move(*next));
}

// The fixed seed sends a name to the same bucket on every call, which insert, contains and remove
// rely on. The modulo is taken unsigned, so the index lies between 0 and kBuckets - 1.
qsizetype DelayTestingMarks::Names::bucketOf(const QString &name)
{
    return qsizetype(qHash(name, 0) % size_t(kBuckets));
}

bool DelayTestingMarks::Names::contains(const QString &name) const
{
    return buckets.at(bucketOf(name)).contains(name);
}

// Uses constFind so that asking about an unknown URL neither adds an entry nor detaches data
// shared with the announced value.
bool DelayTestingMarks::contains(const QString &url, const QString &proxyName) const
{
    const auto perUrl = m_marks.constFind(url);
    return perUrl != m_marks.constEnd() && perUrl->contains(proxyName);
}

// Returns true only when the mark is new. The check comes first because operator[] would detach
// the shared map even for a repeated mark.
bool DelayTestingMarks::insert(const QString &url, const QString &proxyName)
{
    if (contains(url, proxyName))
        return false;
    Names &names = m_marks[url];
    names.buckets[Names::bucketOf(proxyName)].insert(proxyName);
    // Counts the names over all buckets, so remove can tell that a URL has none left without
    // scanning them.
    ++names.count;
    return true;
}

// Returns true only when a mark was really there, which also keeps the count from falling below
// zero.
bool DelayTestingMarks::remove(const QString &url, const QString &proxyName)
{
    if (!contains(url, proxyName))
        return false;
    const auto perUrl = m_marks.find(url);
    // The last name takes the whole URL entry with it. An empty entry left behind would make the
    // set differ from one that never had the URL, and a test started and finished within one turn
    // would then notify watchers for nothing.
    if (--perUrl->count == 0)
        m_marks.erase(perUrl);
    else
        perUrl->buckets[Names::bucketOf(proxyName)].remove(proxyName);
    return true;
}

// Marks are a set, not a counter: starting the same pair twice leaves one mark, and a single
// finish clears it.
void DelayTesting::start(const QString &url, const QString &proxyName)
{
    if (m_marks.insert(url, proxyName))
        announceLater();
}

void DelayTesting::finish(const QString &url, const QString &proxyName)
{
    if (m_marks.remove(url, proxyName))
        announceLater();
}

void DelayTesting::announceNow()
{
    // An equal value (marks started and ended within the turn, or told already) notifies nobody. The
    // value shares the working set's buckets until the next change copies the one it touches.
    setValue(m_marks);
}

void DelayTesting::announceLater()
{
    // True means a timer is already pending. It reads m_marks when it fires, so changes made until
    // then are included and need no timer of their own.
    if (std::exchange(m_announcing, true))
        return;
    // m_announcer is the context object: Qt drops the pending call if it is destroyed first, so
    // the lambda does not run on a dead `this`.
    QTimer::singleShot(0, &m_announcer, [this] {
        // Cleared before announcing, so a mark changed by a watcher during setValue schedules
        // another announcement.
        m_announcing = false;
        announceNow();
    });
}

QString textForm(const GroupsState &state)
{
    return QStringLiteral("GroupsState(value: ") + record_text::textOf(state.value) + QStringLiteral(")");
}

size_t qHash(const GroupsState &state, size_t seed)
{
    return qHashMulti(seed, QStringLiteral("GroupsState"), state.value);
}

QString textForm(const ProxiesTabState &state)
{
    using record_text::textOf;
    return QStringLiteral("ProxiesTabState(groups: ") + textOf(state.groups) +
           QStringLiteral(", currentGroupName: ") + textOf(state.currentGroupName) +
           QStringLiteral(", proxyCardType: ") + textOf(state.proxyCardType) + QStringLiteral(", columns: ") +
           textOf(state.columns) + QStringLiteral(")");
}

// Each step seeds the next, so the position of a field counts. A field that equality ignores must
// not be hashed here, or equal states would get different hashes.
size_t qHash(const ProxiesTabState &state, size_t seed)
{
    seed = qHashMulti(seed, QStringLiteral("ProxiesTabState"), state.groups);
    seed = record_hash::hashOf(state.currentGroupName, seed);
    return qHashMulti(seed, state.proxyCardType, state.columns);
}

// An absent URL is written as null, giving "A, null" for proxy A, while an empty URL gives "A, "
// with nothing after it.
std::string delayQueryText(const DelayQuery &query)
{
    return query.proxyName.toStdString() + ", " + (query.testUrl ? query.testUrl->toStdString() : "null");
}

namespace ProxiesStateExt {

std::optional<QString> failureText(GroupsFailure failure)
{
    switch (failure) {
    case GroupsFailure::none:
        return std::nullopt;
    case GroupsFailure::answerTooLarge:
        return core_texts::coreAnswerTooLarge();
    }
    // Reached only by a value outside the enumerators. With no default case, compilers can warn
    // when a new failure is not handled above.
    return std::nullopt;
}

// Blanks the selection in groups and members alike, so two lists that differ only in what is
// selected compare equal. computeCurrentGroupsState relies on this to ignore selection changes.
QList<Group> withoutNow(const QList<Group> &groups)
{
    QList<Group> cleared = groups;
    for (Group &group : cleared) {
        group.now = QString();
        for (Proxy &member : group.all)
            member.now = QString();
    }
    return cleared;
}

// Direct mode shows no groups, global mode passes the list on unfiltered, hidden groups included,
// and rule mode leaves out GLOBAL.
QList<Group> groupsForMode(Mode mode, const QList<Group> &groups)
{
    switch (mode) {
    case Mode::direct:
        return {};
    case Mode::global:
        return groups;
    case Mode::rule:
        break;
    }
    QList<Group> shown;
    for (const Group &group : groups) {
        if (group.hidden == false && group.name != kGlobalGroupName)
            shown.append(group);
    }
    return shown;
}

// Matches the query as a case-insensitive substring of member names; the group's own name is not
// searched. Searching "hk" cuts a group holding HK-01 and JP-01 down to HK-01, and a group without
// a match disappears.
QList<Group> filterGroups(const QList<Group> &groups, const QString &query)
{
    // Also keeps groups that have no members, which the loop below would drop.
    if (query.isEmpty())
        return groups;
    const QString needle = query.toLower();
    QList<Group> filtered;
    for (const Group &group : groups) {
        QList<Proxy> members;
        for (const Proxy &member : group.all) {
            if (member.name.toLower().contains(needle))
                members.append(member);
        }
        if (members.isEmpty())
            continue;
        Group kept = group;
        kept.all = std::move(members);
        filtered.append(std::move(kept));
    }
    return filtered;
}

int proxiesColumns(double contentWidth, ProxiesLayout layout)
{
    if (contentWidth > 600)
        return 2;
    switch (layout) {
    case ProxiesLayout::loose:
        return 1;
    case ProxiesLayout::standard:
        return 2;
    case ProxiesLayout::tight:
        return 3;
    }
    return 2;
}

QString realTestUrl(const std::optional<QString> &testUrl, const QString &effectiveTestUrl)
{
    return StringNullExt::takeFirstValid(testUrl, {effectiveTestUrl});
}

// Yields nothing both for a proxy without an entry and for one whose stored result is null.
std::optional<int> delayOf(const DelayMap &delayMap, const SelectedProxyState &real, const QString &url)
{
    // The followed group's own URL comes before the given one, the same order in which the delay
    // tests choose the URL they file results under. The two must stay in step, or measured delays
    // would not be found.
    const QString key = StringNullExt::takeFirstValid(real.testUrl, {url});
    const auto perUrl = delayMap.constFind(key);
    if (perUrl == delayMap.constEnd())
        return std::nullopt;
    return perUrl->value(real.proxyName, std::nullopt);
}

} // namespace ProxiesStateExt

// The groups yielded here carry no selection; computeSelectedProxyName supplies it per group.
GroupsState computeCurrentGroupsState(store::WatchRef &ref)
{
    const Mode mode = ref.watch(store::select(patchClashConfigProvider, &ClashConfig::mode));
    const QList<Group> groups = ref.watch(store::select(groupsProvider, ProxiesStateExt::withoutNow));
    return GroupsState{ProxiesStateExt::groupsForMode(mode, groups)};
}

GroupsState computeFilterGroupsState(store::WatchRef &ref, const QString &query)
{
    const GroupsState &current = ref.watch(currentGroupsStateProvider);
    if (query.isEmpty())
        return current;
    return GroupsState{ProxiesStateExt::filterGroups(current.value, query)};
}

int computeProxiesColumns(store::WatchRef &ref)
{
    const double contentWidth = ref.watch(contentWidthProvider);
    const ProxiesLayout layout =
        ref.watch(store::select(proxiesStyleSettingProvider, &ProxiesStyleProps::layout));
    return ProxiesStateExt::proxiesColumns(contentWidth, layout);
}

ProxiesTabState computeProxiesTabState(store::WatchRef &ref)
{
    const QString query = ref.watch(queryProvider(QueryTag::proxies));
    ProxiesTabState state;
    state.groups = ref.watch(filterGroupsStateProvider(query)).value;
    state.currentGroupName =
        ref.watch(store::select(currentProfileProvider, [](const std::optional<Profile> &profile) {
            return profile ? profile->currentGroupName : std::nullopt;
        }));
    state.proxyCardType = ref.watch(store::select(proxiesStyleSettingProvider, &ProxiesStyleProps::cardType));
    state.columns = ref.watch(getProxiesColumnsProvider);
    return state;
}

// Reduces the tab state to group names and the current name, so a change in columns, card type or
// group members alone yields an equal value.
ProxiesTabControllerState computeProxiesTabControllerState(store::WatchRef &ref)
{
    return ref.watch(store::select(proxiesTabStateProvider, [](const ProxiesTabState &state) {
        QList<QString> names;
        names.reserve(state.groups.size());
        for (const Group &group : state.groups)
            names.append(group.name);
        return ProxiesTabControllerState{std::move(names), state.currentGroupName};
    }));
}

NeedUpdateGroups computeNeedUpdateGroups(store::WatchRef &ref)
{
    const bool onProxies = ref.watch(
        store::select(currentPageLabelProvider, [](PageLabel label) { return label == PageLabel::proxies; }));
    const int sortNum = ref.watch(sortNumProvider);
    const ProxiesSortType sortType =
        ref.watch(store::select(proxiesStyleSettingProvider, &ProxiesStyleProps::sortType));
    return NeedUpdateGroups{onProxies, sortNum, sortType};
}

// Empty when there is no current profile.
QHash<QString, QString> computeSelectedMap(store::WatchRef &ref)
{
    const QMap<QString, QString> stored =
        ref.watch(store::select(currentProfileProvider, [](const std::optional<Profile> &profile) {
            return profile ? profile->selectedMap : QMap<QString, QString>();
        }));
    QHash<QString, QString> map;
    map.reserve(stored.size());
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

// Yields nothing when the group has no stored choice, which stays distinct from a stored empty
// name.
std::optional<QString> computeProxyName(store::WatchRef &ref, const QString &groupName)
{
    return ref.watch(store::select(selectedMapProvider, [groupName](const QHash<QString, QString> &map) {
        const auto found = map.constFind(groupName);
        return found == map.constEnd() ? std::nullopt : std::optional<QString>(*found);
    }));
}

// Combines the stored choice with the group's type and the selection reported in its `now`. An
// unknown group yields nothing.
std::optional<QString> computeSelectedProxyName(store::WatchRef &ref, const QString &groupName)
{
    const std::optional<QString> stored = ref.watch(getProxyNameProvider(groupName));
    const std::optional<SelectionHead> head =
        ref.watch(store::select(groupsProvider, [groupName](const QList<Group> &groups) {
            for (const Group &group : groups) {
                if (group.name == groupName)
                    return std::optional<SelectionHead>(SelectionHead{group.type, group.now});
            }
            return std::optional<SelectionHead>();
        }));
    if (!head)
        return std::nullopt;
    Group group;
    group.type = head->type;
    group.now = head->now;
    return GroupExt::getCurrentSelectedName(group, stored.value_or(QString()));
}

SelectedProxyState computeRealSelectedProxyStateOf(store::WatchRef &ref, const QString &proxyName)
{
    const SelectedMap selected = toSelectedMap(ref.watch(selectedMapProvider));
    // Captures by value, because the projection may run again after this function has returned.
    return ref.watch(store::select(groupsProvider, [proxyName, selected](const QList<Group> &groups) {
        return computeRealSelectedProxyState(proxyName, groups, selected);
    }));
}

// A blank URL counts as none, so the user's setting can apply. Trimming serves the check only; the
// URL is passed on as configured.
std::optional<QString> computeRemoteTestUrl(store::WatchRef &ref)
{
    const std::optional<RemoteConfig> config = ref.watch(remoteConfigProvider);
    if (!config || config->testUrl.trimmed().isEmpty())
        return std::nullopt;
    return config->testUrl;
}

QString computeEffectiveTestUrl(store::WatchRef &ref)
{
    const std::optional<QString> remote = ref.watch(remoteTestUrlProvider);
    const QString user = ref.watch(store::select(appSettingProvider, &AppSettingProps::testUrl));
    return resolveTestUrl(remote, user,
                          [](const QString &line) { commonPrint().log(line, LogLevel::warning); });
}

QString computeRealTestUrl(store::WatchRef &ref, const std::optional<QString> &testUrl)
{
    return ProxiesStateExt::realTestUrl(testUrl, ref.watch(effectiveTestUrlProvider));
}

// Resolves the URL, follows the proxy name through group selections to its node, then watches that
// one figure. Results for other nodes leave the projected value as it was.
std::optional<int> computeDelay(store::WatchRef &ref, const DelayQuery &query)
{
    const QString url = ref.watch(realTestUrlProvider(query.testUrl));
    const SelectedProxyState real = ref.watch(realSelectedProxyStateProvider(query.proxyName));
    return ref.watch(store::select(delayDataSourceProvider, [real, url](const DelayMap &delayMap) {
        return ProxiesStateExt::delayOf(delayMap, real, url);
    }));
}
