#include "models/group_compute.h"

#include "common/string_ext.h"
#include "models/record_support.h"

#include <QHash>
#include <algorithm>
#include <limits>
#include <numeric>
#include <utility>
#include <vector>

namespace {
// The walk itself, with the group lookup left to the caller: a scan of the list for single questions,
// an index when a whole build resolves thousands of names.
template <typename FindGroup>
SelectedProxyState walk(SelectedProxyState state, const SelectedMap &selectedMap, QSet<QString> &visited,
                        const FindGroup &findGroup)
{
    while (true) {
        if (state.proxyName.isEmpty())
            return state;
        // Stored selections that no longer match the groups can form a loop; stop where it closes.
        if (visited.contains(state.proxyName))
            return state;
        const Group *group = findGroup(state.proxyName);
        SelectedProxyState next = state;
        next.group = true;
        if (!group)
            return next;
        visited.insert(state.proxyName);
        const QString selected =
            GroupExt::getCurrentSelectedName(*group, selectedMap.value(state.proxyName, QString()));
        if (selected.isEmpty())
            return next;
        state = SelectedProxyState{.proxyName = selected, .group = true, .testUrl = group->testUrl};
    }
}

SelectedProxyState startOf(const QString &name)
{
    return SelectedProxyState{.proxyName = name, .group = false, .testUrl = std::nullopt};
}

const Group *scanFor(const QList<Group> &groups, const QString &name)
{
    for (const Group &group : groups) {
        if (group.name == name)
            return &group;
    }
    return nullptr;
}

QString validOrEmpty(const std::optional<QString> &text, const QString &fallback)
{
    return StringNullExt::takeFirstValid(text, {fallback});
}

int delayUnder(const DelayMap &delayMap, const QString &url, const QString &proxyName)
{
    const auto perUrl = delayMap.constFind(url);
    if (perUrl == delayMap.constEnd())
        return 0;
    const auto entry = perUrl->constFind(proxyName);
    if (entry == perUrl->constEnd() || !entry->has_value())
        return 0;
    return **entry;
}

// DelayStateExt::compareTo folded into one integer, so sorting compares numbers instead of calling it:
// the delay class (measured, unknown, failed), then the delay, then groups before nodes.
quint64 delayRank(const DelayState &state)
{
    const quint64 delayClass = state.delay > 0 ? 0 : (state.delay == 0 ? 1 : 2);
    const quint64 delay = quint64(qint64(state.delay) - qint64(std::numeric_limits<int>::min()));
    return (delayClass << 34) | (delay << 1) | (state.group ? 0 : 1);
}

// Everything one build needs to rate members quickly: the groups by name (the first of each name wins,
// as a scan would find it; members left out, the walk never reads them), which member ids name a group,
// and the rank of each member id per sorting test URL, which is the same in every group sorted under
// that URL.
class DelayRater
{
  public:
    DelayRater(const DelayMap &delayMap, const QList<Group> &groups, const SelectedMap &selectedMap,
               const group_compute_detail::MemberIds &ids)
        : m_delayMap(delayMap), m_selectedMap(selectedMap), m_groupOf(ids.count, -1)
    {
        m_headers.reserve(std::size_t(groups.size()));
        m_index.reserve(groups.size());
        for (qsizetype g = 0; g < groups.size(); ++g) {
            const Group &group = groups.at(g);
            if (m_index.contains(group.name))
                continue;
            Group header = group;
            header.all = {};
            m_index.insert(group.name, qint32(m_headers.size()));
            m_groupOf[ids.groups[std::size_t(g)]] = qint32(m_headers.size());
            m_headers.push_back(std::move(header));
        }
    }

    // The ranks of one sorting URL; the per-URL delays are looked up once here, not per member.
    struct UrlRanks
    {
        QString url;
        const QHash<QString, std::optional<int>> *delays = nullptr;
        // Member id -> rank; unrated until first asked.
        std::vector<quint64> ranks;
    };

    UrlRanks &ranksUnder(const QString &testUrl)
    {
        for (UrlRanks &ranks : m_urls) {
            if (ranks.url == testUrl)
                return ranks;
        }
        UrlRanks &added = m_urls.emplace_back();
        added.url = testUrl;
        const auto perUrl = m_delayMap.constFind(testUrl);
        added.delays = perUrl == m_delayMap.constEnd() ? nullptr : &*perUrl;
        added.ranks.assign(m_groupOf.size(), unrated);
        return added;
    }

    quint64 rank(UrlRanks &under, quint32 id, const QString &name)
    {
        if (under.ranks[id] != unrated)
            return under.ranks[id];
        DelayState state;
        const qint32 group = m_groupOf[id];
        if (group < 0) {
            // A node (or a name no group has): the walk would stop at once, flagging any non-empty name.
            state = DelayState{.delay = delayIn(under.delays, name), .group = !name.isEmpty()};
        } else {
            QSet<QString> visited;
            const auto find = [this](const QString &groupName) -> const Group * {
                const auto found = m_index.constFind(groupName);
                return found == m_index.constEnd() ? nullptr : &m_headers[std::size_t(*found)];
            };
            const SelectedProxyState real = walk(startOf(name), m_selectedMap, visited, find);
            const QString url = validOrEmpty(real.testUrl, under.url);
            const int delay = url == under.url ? delayIn(under.delays, real.proxyName)
                                               : delayUnder(m_delayMap, url, real.proxyName);
            state = DelayState{.delay = delay, .group = real.group};
        }
        under.ranks[id] = delayRank(state);
        return under.ranks[id];
    }

  private:
    // No rank reaches it: the delay class takes bits 34 and 35 at most.
    static constexpr quint64 unrated = std::numeric_limits<quint64>::max();

    static int delayIn(const QHash<QString, std::optional<int>> *delays, const QString &proxyName)
    {
        if (!delays)
            return 0;
        const auto entry = delays->constFind(proxyName);
        return entry == delays->constEnd() || !entry->has_value() ? 0 : **entry;
    }

    const DelayMap &m_delayMap;
    const SelectedMap &m_selectedMap;
    std::vector<Group> m_headers;
    QHash<QString, qint32> m_index;
    // Member id -> index in m_headers, or -1 for a name that is no group of this build.
    std::vector<qint32> m_groupOf;
    std::vector<UrlRanks> m_urls;
};

// Moves the members into the order given (position k receives the member at order[k]) by following
// the permutation's cycles: no second list, no copies, on lists of thousands of members.
void applyOrder(QList<Proxy> &proxies, const std::vector<qsizetype> &order)
{
    const qsizetype count = proxies.size();
    std::vector<bool> placed(std::size_t(count), false);
    Proxy *data = proxies.data();
    for (qsizetype start = 0; start < count; ++start) {
        if (placed[std::size_t(start)] || order[std::size_t(start)] == start) {
            placed[std::size_t(start)] = true;
            continue;
        }
        Proxy held = std::move(data[start]);
        qsizetype at = start;
        while (true) {
            placed[std::size_t(at)] = true;
            const qsizetype from = order[std::size_t(at)];
            if (from == start) {
                data[at] = std::move(held);
                break;
            }
            data[at] = std::move(data[from]);
            at = from;
        }
    }
}

void sortOfName(QList<Proxy> &proxies)
{
    std::vector<qsizetype> order(std::size_t(proxies.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    const Proxy *data = proxies.constData();
    // Ties broken by position: the same order as a stable sort, without its buffer.
    std::sort(order.begin(), order.end(), [data](qsizetype a, qsizetype b) {
        const int byName = QString::compare(data[a].name, data[b].name);
        return byName != 0 ? byName < 0 : a < b;
    });
    applyOrder(proxies, order);
}

void sortOfDelay(QList<Proxy> &proxies, const std::vector<quint32> &ids, DelayRater &rater,
                 const QString &testUrl)
{
    // Each member is rated once and the ratings are sorted, instead of resolving both sides of every
    // comparison again: the same order for a fraction of the work on large groups. Ties keep their
    // positions, as a stable sort would.
    DelayRater::UrlRanks &ranks = rater.ranksUnder(testUrl);
    std::vector<std::pair<quint64, qsizetype>> keys;
    keys.reserve(std::size_t(proxies.size()));
    const Proxy *data = proxies.constData();
    for (qsizetype i = 0; i < proxies.size(); ++i)
        keys.emplace_back(rater.rank(ranks, ids[std::size_t(i)], data[i].name), i);
    std::sort(keys.begin(), keys.end());
    std::vector<qsizetype> order;
    order.reserve(keys.size());
    for (const auto &key : keys)
        order.push_back(key.second);
    applyOrder(proxies, order);
}

// Ids by name, for callers that hand in groups without them.
group_compute_detail::MemberIds idsByName(const QList<Group> &groups)
{
    group_compute_detail::MemberIds ids;
    QHash<QString, quint32> byName;
    const auto idOf = [&](const QString &name) {
        const auto known = byName.constFind(name);
        if (known != byName.constEnd())
            return *known;
        byName.insert(name, ids.count);
        return ids.count++;
    };
    ids.members.reserve(std::size_t(groups.size()));
    ids.groups.reserve(std::size_t(groups.size()));
    for (const Group &group : groups) {
        ids.groups.push_back(idOf(group.name));
        std::vector<quint32> &members = ids.members.emplace_back();
        members.reserve(std::size_t(group.all.size()));
        for (const Proxy &member : group.all)
            members.push_back(idOf(member.name));
    }
    return ids;
}
} // namespace

QString textForm(const SelectedProxyState &state)
{
    using record_text::textOf;
    return QStringLiteral("SelectedProxyState(proxyName: ") + state.proxyName + QStringLiteral(", group: ") +
           textOf(state.group) + QStringLiteral(", testUrl: ") + textOf(state.testUrl) + QStringLiteral(")");
}

size_t qHash(const SelectedProxyState &state, size_t seed)
{
    seed = qHashMulti(seed, QStringLiteral("SelectedProxyState"), state.proxyName, state.group);
    return record_hash::hashOf(state.testUrl, seed);
}

QList<Group> computeSort(const QString &defaultTestUrl, const DelayMap &delayMap, QList<Group> groups,
                         const SelectedMap &selectedMap, ProxiesSortType sortType)
{
    if (sortType != ProxiesSortType::delay)
        return group_compute_detail::sortWithIds(defaultTestUrl, delayMap, std::move(groups), selectedMap,
                                                 sortType, {});
    const group_compute_detail::MemberIds ids = idsByName(groups);
    return group_compute_detail::sortWithIds(defaultTestUrl, delayMap, std::move(groups), selectedMap,
                                             sortType, ids);
}

DelayState computeProxyDelayState(const DelayMap &delayMap, const QList<Group> &groups,
                                  const QString &proxyName, const SelectedMap &selectedMap,
                                  const QString &testUrl)
{
    const SelectedProxyState real = computeRealSelectedProxyState(proxyName, groups, selectedMap);
    const QString url = validOrEmpty(real.testUrl, testUrl);
    return DelayState{.delay = delayUnder(delayMap, url, real.proxyName), .group = real.group};
}

SelectedProxyState computeRealSelectedProxyState(const QString &proxyName, const QList<Group> &groups,
                                                 const SelectedMap &selectedMap)
{
    return getRealSelectedProxyState(startOf(proxyName), groups, selectedMap);
}

SelectedProxyState getRealSelectedProxyState(const SelectedProxyState &state, const QList<Group> &groups,
                                             const SelectedMap &selectedMap, QSet<QString> visited)
{
    return walk(state, selectedMap, visited,
                [&groups](const QString &name) { return scanFor(groups, name); });
}

namespace group_compute_detail {
QList<Group> sortWithIds(const QString &defaultTestUrl, const DelayMap &delayMap, QList<Group> groups,
                         const SelectedMap &selectedMap, ProxiesSortType sortType, const MemberIds &ids)
{
    switch (sortType) {
    case ProxiesSortType::none:
        break;
    case ProxiesSortType::name:
        for (Group &group : groups)
            sortOfName(group.all);
        break;
    case ProxiesSortType::delay: {
        // Members are resolved against the whole build, hidden groups and GLOBAL included.
        DelayRater rater(delayMap, groups, selectedMap, ids);
        for (qsizetype g = 0; g < groups.size(); ++g) {
            Group &group = groups[g];
            sortOfDelay(group.all, ids.members[std::size_t(g)], rater,
                        validOrEmpty(group.testUrl, defaultTestUrl));
        }
        break;
    }
    }
    return groups;
}
} // namespace group_compute_detail
