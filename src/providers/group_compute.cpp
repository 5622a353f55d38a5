#include "providers/group_compute.h"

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

// Everything one build needs to rate members quickly: the groups by name (the first of each name wins,
// as a scan would find it; members left out, the walk never reads them) and the rating of each member
// name per test URL, which is the same in every group sorted under that URL.
class DelayRater
{
  public:
    // Members built from one report share their name strings, so the name's character data identifies
    // a member cheaply; equal names held apart are merely rated twice, with the same result.
    using Ratings = QHash<const QChar *, DelayState>;

    DelayRater(const DelayMap &delayMap, const QList<Group> &groups, const SelectedMap &selectedMap)
        : m_delayMap(delayMap), m_selectedMap(selectedMap)
    {
        m_index.reserve(groups.size());
        for (const Group &group : groups) {
            if (m_index.contains(group.name))
                continue;
            Group header = group;
            header.all = {};
            m_index.insert(group.name, std::move(header));
        }
    }

    Ratings &ratingsUnder(const QString &testUrl, qsizetype expected)
    {
        Ratings &ratings = m_ratings[testUrl];
        if (ratings.capacity() < expected)
            ratings.reserve(expected);
        return ratings;
    }

    DelayState rate(Ratings &ratings, const QString &testUrl, const QString &name)
    {
        const auto known = ratings.constFind(name.constData());
        if (known != ratings.constEnd())
            return *known;
        QSet<QString> visited;
        const auto find = [this](const QString &groupName) -> const Group * {
            const auto found = m_index.constFind(groupName);
            return found == m_index.constEnd() ? nullptr : &*found;
        };
        const SelectedProxyState real = walk(startOf(name), m_selectedMap, visited, find);
        const QString url = validOrEmpty(real.testUrl, testUrl);
        const DelayState state{.delay = delayUnder(m_delayMap, url, real.proxyName), .group = real.group};
        ratings.insert(name.constData(), state);
        return state;
    }

  private:
    const DelayMap &m_delayMap;
    const SelectedMap &m_selectedMap;
    QHash<QString, Group> m_index;
    QHash<QString, Ratings> m_ratings;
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

// DelayStateExt::compareTo folded into one integer, so sorting compares numbers instead of calling it:
// the delay class (measured, unknown, failed), then the delay, then groups before nodes.
quint64 delayRank(const DelayState &state)
{
    const quint64 delayClass = state.delay > 0 ? 0 : (state.delay == 0 ? 1 : 2);
    const quint64 delay = quint64(qint64(state.delay) - qint64(std::numeric_limits<int>::min()));
    return (delayClass << 34) | (delay << 1) | (state.group ? 0 : 1);
}

void sortOfDelay(QList<Proxy> &proxies, DelayRater &rater, const QString &testUrl)
{
    // Each member is rated once and the ratings are sorted, instead of resolving both sides of every
    // comparison again: the same order for a fraction of the work on large groups. Ties keep their
    // positions, as a stable sort would.
    DelayRater::Ratings &ratings = rater.ratingsUnder(testUrl, proxies.size());
    std::vector<std::pair<quint64, qsizetype>> keys;
    keys.reserve(std::size_t(proxies.size()));
    for (qsizetype i = 0; i < proxies.size(); ++i)
        keys.emplace_back(delayRank(rater.rate(ratings, testUrl, proxies.at(i).name)), i);
    std::sort(keys.begin(), keys.end());
    std::vector<qsizetype> order;
    order.reserve(keys.size());
    for (const auto &key : keys)
        order.push_back(key.second);
    applyOrder(proxies, order);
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
    switch (sortType) {
    case ProxiesSortType::none:
        break;
    case ProxiesSortType::name:
        for (Group &group : groups)
            sortOfName(group.all);
        break;
    case ProxiesSortType::delay: {
        // Members are resolved against the whole build, hidden groups and GLOBAL included.
        DelayRater rater(delayMap, groups, selectedMap);
        for (Group &group : groups)
            sortOfDelay(group.all, rater, validOrEmpty(group.testUrl, defaultTestUrl));
        break;
    }
    }
    return groups;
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
