#pragma once

#include "enums/enums.h"
#include "models/group.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <optional>
#include <vector>

// The pure side of the proxies views: ordering the members of each group and following the
// selections of nested groups down to the node that actually carries the traffic. Nothing here reads
// or writes the state store; callers hand in the group list, the stored selections and the delays.

// Delays by test URL, then by proxy name, in milliseconds as the core measured them: absent or null
// means never measured, negative means the test failed.
using DelayMap = QHash<QString, QHash<QString, std::optional<int>>>;
// The current profile's choice per group: group name -> proxy name.
using SelectedMap = QMap<QString, QString>;

// Where the walk through nested groups ended.
struct SelectedProxyState
{
    // The name reached: a node, or a group without any selection.
    QString proxyName;
    // Set as soon as the walk looked at a non-empty name, node or group alike.
    bool group = false;
    // The test URL of the last group whose selection was followed (absent when that group has none).
    std::optional<QString> testUrl;

    bool operator==(const SelectedProxyState &) const = default;
};

QString textForm(const SelectedProxyState &state);
size_t qHash(const SelectedProxyState &state, size_t seed = 0);

// Each group with its members ordered by `sortType`; groups keep their order and every other field.
// none keeps the core's order; name compares names by UTF-16 code unit (upper case before lower case,
// no locale rules); delay rates every member by computeProxyDelayState under the group's own test URL,
// else `defaultTestUrl`. Members that rank alike keep their relative order. The caller's list is never
// changed (hand over a list you no longer need with std::move to spare the copy).
QList<Group> computeSort(const QString &defaultTestUrl, const DelayMap &delayMap, QList<Group> groups,
                         const SelectedMap &selectedMap, ProxiesSortType sortType);

// The sort key of member `proxyName` inside a group tested under `testUrl`: the delay of the node the
// member leads to, read under the test URL of the last group followed on the way, else under
// `testUrl`; no measurement counts as 0.
DelayState computeProxyDelayState(const DelayMap &delayMap, const QList<Group> &groups,
                                  const QString &proxyName, const SelectedMap &selectedMap,
                                  const QString &testUrl);

// Follows the selections from `proxyName` down to a name that is no group, or to a group with no
// selection. URL-test and fallback groups are followed by the core's live choice, the others by the
// stored one (GroupExt::getCurrentSelectedName). A cycle of selections ends the walk at the first name
// seen twice.
SelectedProxyState computeRealSelectedProxyState(const QString &proxyName, const QList<Group> &groups,
                                                 const SelectedMap &selectedMap);

// One step of that walk from `state`, continued to its end. `visited` holds the group names already
// followed on this walk; pass an empty set to start.
SelectedProxyState getRealSelectedProxyState(const SelectedProxyState &state, const QList<Group> &groups,
                                             const SelectedMap &selectedMap, QSet<QString> visited = {});

namespace group_compute_detail {
// Which member is which, for a sort that rates each distinct member once: equal ids stand for equal
// names, every id is below `count`. `members[g][k]` is the id of member k of group g and `groups[g]`
// the id of group g's own name.
struct MemberIds
{
    std::vector<std::vector<quint32>> members;
    std::vector<quint32> groups;
    quint32 count = 0;
};

// computeSort for a caller that already knows the ids (the build reads them off the core's report).
QList<Group> sortWithIds(const QString &defaultTestUrl, const DelayMap &delayMap, QList<Group> groups,
                         const SelectedMap &selectedMap, ProxiesSortType sortType, const MemberIds &ids);
} // namespace group_compute_detail
