/*
 * Builds the sorted proxy groups from the core's report on a worker thread. toGroupsTask moves the
 * state to the worker, where buildGroups indexes the report, reads the groups in listed order and
 * passes them to computeSort. The index points into the report instead of copying it, so the state
 * has to stay alive and unchanged during the build. A read failure becomes a GroupsBuildError
 * naming the group, crosses the thread as text and is thrown again in the awaiting coroutine.
 */
#include "providers/groups_task.h"

#include "models/record_support.h"

#include <QByteArray>
#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace {
// The keys Group reads besides "all"; the member list is built apart so large groups are not copied.
constexpr std::array<std::string_view, 6> kGroupHeaderKeys{"type",    "now",  "hidden",
                                                           "testUrl", "icon", "name"};

// The core's own spelling, exactly: a "selector" entry is not taken for a group.
bool isGroupObject(const Json &object)
{
    if (!object.is_object())
        return false;
    const auto type = object.find("type");
    if (type == object.end() || !type->is_string())
        return false;
    const auto &text = type->get_ref<const std::string &>();
    for (const auto &entry : EnumNames<GroupType>::entries) {
        if (entry.name == text)
            return true;
    }
    return false;
}

QString quoted(std::string_view name)
{
    // The length is passed along because a string_view need not end in a null byte.
    return QLatin1Char('"') + QString::fromUtf8(name.data(), qsizetype(name.size())) + QLatin1Char('"');
}

// Puts the group's name in front of the cause. Being noreturn, it lets readGroup end in its catch
// block without a return value.
[[noreturn]] void failRead(std::string_view groupName, const std::exception &error)
{
    throw GroupsBuildError((QStringLiteral("proxy group ") + quoted(groupName) +
                            QStringLiteral(" cannot be read: ") + QString::fromUtf8(error.what()))
                               .toStdString());
}

// The report indexed by name; each member is read once however many groups list it.
class ReportIndex
{
  public:
    // Keys and values are referenced, not copied: the report must outlive the index and must not
    // be modified meanwhile.
    explicit ReportIndex(const Json &proxies)
    {
        // A sparse table: most of a build's time is spent looking members up here.
        m_entries.max_load_factor(0.5f);
        m_entries.reserve(proxies.size());
        for (auto it = proxies.begin(); it != proxies.end(); ++it)
            m_entries.try_emplace(std::string_view(it.key()), Entry{&it.value(), std::nullopt});
    }

    const Json *object(std::string_view name) const
    {
        const auto found = m_entries.find(name);
        return found == m_entries.end() ? nullptr : found->second.object;
    }

    // Nothing for a name the report lacks. Throws JsonReadError for an entry that is no proxy.
    const Proxy *member(std::string_view name)
    {
        const auto found = m_entries.find(name);
        if (found == m_entries.end())
            return nullptr;
        Entry &entry = found->second;
        // Read on first request, so a malformed entry that no group lists does not fail the build.
        // Nothing is inserted after construction, so the returned pointer stays valid as long as
        // the index.
        if (!entry.member)
            entry.member = fromJson<Proxy>(*entry.object);
        return &*entry.member;
    }

  private:
    struct Entry
    {
        const Json *object;
        std::optional<Proxy> member;
    };
    std::unordered_map<std::string_view, Entry> m_entries;
};

Group readGroup(const Json &object, std::string_view listedName, ReportIndex &index)
{
    try {
        // Absent keys are left out rather than set to null, so reading the header still sees them
        // as missing.
        Json header = Json::object();
        for (const std::string_view key : kGroupHeaderKeys) {
            const auto value = object.find(key);
            if (value != object.end())
                header[std::string(key)] = *value;
        }
        Group group = fromJson<Group>(header);

        const auto all = object.find("all");
        // A missing or null list gives a group without members; any other value that is not a list
        // is an error.
        if (all == object.end() || all->is_null())
            return group;
        if (!all->is_array())
            throw JsonReadError("all", "expected a list, got " + json_detail::kindName(*all));
        group.all.reserve(qsizetype(all->size()));
        std::size_t position = 0;
        for (const Json &name : *all) {
            // A name that is not text cannot name an entry of the report: dropped like a missing one.
            if (name.is_string()) {
                // The appended copies of one cached member share the name's character data. The
                // delay sort keys its ratings on that data, so a member listed in many groups is
                // rated once per test URL.
                try {
                    if (const Proxy *member = index.member(name.get_ref<const std::string &>()))
                        group.all.append(*member);
                } catch (const JsonReadError &error) {
                    // The path is built from the inside out: first the index, then the list that
                    // holds it.
                    throw error.under("[" + std::to_string(position) + "]").under("all");
                }
            }
            // Dropped names are counted too, so the index matches the report: in ["A", 5, "B"] a
            // failure on B is reported at [2].
            ++position;
        }
        return group;
    } catch (const std::exception &error) {
        failRead(listedName, error);
    }
}

QString mapText(const SelectedMap &map)
{
    QStringList entries;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        entries.append(it.key() + QStringLiteral(": ") + it.value());
    return QLatin1Char('{') + entries.join(QStringLiteral(", ")) + QLatin1Char('}');
}

QString mapText(const DelayMap &map)
{
    using record_text::textOf;
    // Sorted, so equal maps read alike whatever their hash order.
    QStringList urls;
    for (auto url = map.cbegin(); url != map.cend(); ++url) {
        QStringList entries;
        for (auto it = url->cbegin(); it != url->cend(); ++it)
            entries.append(it.key() + QStringLiteral(": ") + textOf(it.value()));
        entries.sort();
        urls.append(url.key() + QStringLiteral(": {") + entries.join(QStringLiteral(", ")) +
                    QLatin1Char('}'));
    }
    urls.sort();
    return QLatin1Char('{') + urls.join(QStringLiteral(", ")) + QLatin1Char('}');
}

// When error is set, groups is empty; an empty list without an error is a valid result.
struct BuildOutcome
{
    QList<Group> groups;
    std::optional<QString> error;
};
} // namespace

QString textForm(const ComputeGroupsState &state)
{
    using record_text::textOf;
    return QStringLiteral("ComputeGroupsState(proxiesData: ProxiesReport(proxies: ") +
           textOf(state.proxiesData.proxies) + QStringLiteral(", all: ") + textOf(state.proxiesData.all) +
           QStringLiteral("), sortType: ") + textOf(state.sortType) + QStringLiteral(", delayMap: ") +
           mapText(state.delayMap) + QStringLiteral(", selectedMap: ") + mapText(state.selectedMap) +
           QStringLiteral(", defaultTestUrl: ") + state.defaultTestUrl + QStringLiteral(")");
}

size_t qHash(const ComputeGroupsState &state, size_t seed)
{
    // The report is hashed through its serialised text.
    seed = qHashMulti(seed, QStringLiteral("ComputeGroupsState"),
                      QByteArray::fromStdString(state.proxiesData.proxies.dump()), state.proxiesData.all,
                      state.sortType);
    // Hash order differs between equal QHash values: combine the entries order-independently.
    size_t delays = 0;
    // Addition gives the same sum in whatever order the entries come. URL and proxy name seed each
    // entry's hash, so swapping the delays of two proxies still changes the input to the sum.
    for (auto url = state.delayMap.cbegin(); url != state.delayMap.cend(); ++url) {
        for (auto it = url->cbegin(); it != url->cend(); ++it)
            delays += record_hash::hashOf(it.value(), qHashMulti(0, url.key(), it.key()));
    }
    seed = qHashMulti(seed, delays);
    for (auto it = state.selectedMap.cbegin(); it != state.selectedMap.cend(); ++it)
        seed = qHashMulti(seed, it.key(), it.value());
    return qHash(state.defaultTestUrl, seed);
}

QList<Group> buildGroups(const ComputeGroupsState &state)
{
    const Json &proxies = state.proxiesData.proxies;
    // No report yet, or one of another shape, means no groups rather than an error.
    if (!proxies.is_object() || proxies.empty())
        return {};

    ReportIndex index(proxies);
    QList<Group> groups;
    // The list sets the order of the groups. Names the report lacks and entries that are plain
    // proxies are skipped.
    for (const QString &name : state.proxiesData.all) {
        const std::string key = name.toStdString();
        const Json *object = index.object(key);
        if (object && isGroupObject(*object))
            groups.append(readGroup(*object, key, index));
    }
    // Sorting comes after every group is read, because rating by delay follows selections from
    // group to group.
    return computeSort(state.defaultTestUrl, state.delayMap, std::move(groups), state.selectedMap,
                       state.sortType);
}

// The state is taken by value and moved into the worker's lambda, so the build does not depend on
// the caller's objects while the coroutine is suspended.
QCoro::Task<QList<Group>> toGroupsTask(ComputeGroupsState state)
{
    // Errors come back as values: an exception thrown on a worker reaches the caller without its text.
    auto future = QtConcurrent::run([state = std::move(state)]() -> BuildOutcome {
        try {
            return BuildOutcome{buildGroups(state), std::nullopt};
        } catch (const std::exception &error) {
            return BuildOutcome{{}, QString::fromUtf8(error.what())};
        }
    });
    BuildOutcome outcome = co_await future;
    // Back in the coroutine, the text becomes an exception again, so whoever awaits the task sees
    // the same message buildGroups produced.
    if (outcome.error)
        throw GroupsBuildError(outcome.error->toStdString());
    co_return std::move(outcome.groups);
}
