#include "models/groups_task.h"

#include "models/record_support.h"

#include <QByteArray>
#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <array>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
    return QLatin1Char('"') + QString::fromUtf8(name.data(), qsizetype(name.size())) + QLatin1Char('"');
}

[[noreturn]] void failRead(std::string_view groupName, const std::exception &error)
{
    throw GroupsBuildError((QStringLiteral("proxy group ") + quoted(groupName) +
                            QStringLiteral(" cannot be read: ") + QString::fromUtf8(error.what()))
                               .toStdString());
}

// The report indexed by name; each member is read once however many groups list it. An entry's position
// in the index is its id: equal names, equal ids.
//
// Most of a build's time goes into looking members up here, so the index is an open-addressing table
// of hashes and positions with every name copied into one buffer: a lookup touches a few cache lines
// instead of chasing nodes and the report's scattered strings.
class ReportIndex
{
  public:
    static constexpr quint32 absent = std::numeric_limits<quint32>::max();

    explicit ReportIndex(const Json &proxies)
    {
        std::size_t textSize = 0;
        for (auto it = proxies.begin(); it != proxies.end(); ++it)
            textSize += it.key().size();
        m_text.reserve(textSize);
        std::size_t capacity = 16;
        while (capacity < proxies.size() * 2)
            capacity *= 2;
        m_slots.assign(capacity, Slot{});
        m_mask = capacity - 1;
        m_entries.reserve(proxies.size());
        for (auto it = proxies.begin(); it != proxies.end(); ++it) {
            const std::string &key = it.key();
            const std::size_t hash = hashOf(key);
            Slot &slot = m_slots[slotOf(key, hash)];
            if (slot.position != absent)
                continue; // the first entry of a name wins
            slot.hash = hash;
            slot.position = quint32(m_entries.size());
            m_entries.push_back(Entry{m_text.size(), key.size(), &it.value(), std::nullopt});
            m_text.append(key);
        }
    }

    quint32 size() const { return quint32(m_entries.size()); }

    // The id of `name`, or `absent`.
    quint32 find(std::string_view name) const
    {
        const std::size_t hash = hashOf(name);
        return m_slots[slotOf(name, hash)].position;
    }

    const Json &object(quint32 id) const { return *m_entries[id].object; }

    // Throws JsonReadError for an entry that is no proxy.
    const Proxy &member(quint32 id)
    {
        Entry &entry = m_entries[id];
        if (!entry.member)
            entry.member = fromJson<Proxy>(*entry.object);
        return *entry.member;
    }

  private:
    struct Slot
    {
        std::size_t hash = 0;
        quint32 position = absent;
    };
    struct Entry
    {
        std::size_t offset;
        std::size_t length;
        const Json *object;
        std::optional<Proxy> member;
    };

    static std::size_t hashOf(std::string_view name) { return std::hash<std::string_view>{}(name); }

    std::string_view keyOf(const Entry &entry) const
    {
        return std::string_view(m_text).substr(entry.offset, entry.length);
    }

    // The slot holding `name`, or the free slot where it would go. The table is never more than half
    // full, so a free slot always ends the search.
    std::size_t slotOf(std::string_view name, std::size_t hash) const
    {
        std::size_t at = hash & m_mask;
        while (true) {
            const Slot &slot = m_slots[at];
            if (slot.position == absent || (slot.hash == hash && keyOf(m_entries[slot.position]) == name))
                return at;
            at = (at + 1) & m_mask;
        }
    }

    std::vector<Slot> m_slots;
    std::size_t m_mask = 0;
    std::vector<Entry> m_entries;
    std::string m_text;
};

// Reads the group and appends the ids of its members to `memberIds`.
Group readGroup(const Json &object, std::string_view listedName, ReportIndex &index,
                std::vector<quint32> &memberIds)
{
    try {
        Json header = Json::object();
        for (const std::string_view key : kGroupHeaderKeys) {
            const auto value = object.find(key);
            if (value != object.end())
                header[std::string(key)] = *value;
        }
        Group group = fromJson<Group>(header);

        const auto all = object.find("all");
        if (all == object.end() || all->is_null())
            return group;
        if (!all->is_array())
            throw JsonReadError("all", "expected a list, got " + json_detail::kindName(*all));
        group.all.reserve(qsizetype(all->size()));
        memberIds.reserve(all->size());
        std::size_t position = 0;
        for (const Json &name : *all) {
            // A name that is not text cannot name an entry of the report: dropped like a missing one.
            if (name.is_string()) {
                const quint32 id = index.find(name.get_ref<const std::string &>());
                if (id != ReportIndex::absent) {
                    try {
                        group.all.append(index.member(id));
                    } catch (const JsonReadError &error) {
                        throw error.under("[" + std::to_string(position) + "]").under("all");
                    }
                    memberIds.push_back(id);
                }
            }
            ++position;
        }
        return group;
    } catch (const std::exception &error) {
        failRead(listedName, error);
    }
}

// `text` as UTF-8 in `out`, reusing its buffer: names are mostly ASCII, and converting thousands of them
// through a new allocation each shows in a build.
void utf8Into(std::string &out, const QString &text)
{
    const qsizetype size = text.size();
    out.resize(std::size_t(size));
    const ushort *units = text.utf16();
    for (qsizetype i = 0; i < size; ++i) {
        if (units[i] >= 0x80) {
            const QByteArray utf8 = text.toUtf8();
            out.assign(utf8.constData(), std::size_t(utf8.size()));
            return;
        }
        out[std::size_t(i)] = char(units[i]);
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
    seed = qHashMulti(seed, QStringLiteral("ComputeGroupsState"),
                      QByteArray::fromStdString(state.proxiesData.proxies.dump()), state.proxiesData.all,
                      state.sortType);
    // Hash order differs between equal QHash values: combine the entries order-independently.
    size_t delays = 0;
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
    if (!proxies.is_object() || proxies.empty())
        return {};

    ReportIndex index(proxies);
    QList<Group> groups;
    group_compute_detail::MemberIds ids;
    std::string key;
    for (const QString &name : state.proxiesData.all) {
        utf8Into(key, name);
        const quint32 id = index.find(key);
        if (id == ReportIndex::absent || !isGroupObject(index.object(id)))
            continue;
        groups.append(readGroup(index.object(id), key, index, ids.members.emplace_back()));
        ids.groups.push_back(id);
    }
    ids.count = index.size();
    return group_compute_detail::sortWithIds(state.defaultTestUrl, state.delayMap, std::move(groups),
                                             state.selectedMap, state.sortType, ids);
}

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
    if (outcome.error)
        throw GroupsBuildError(outcome.error->toStdString());
    co_return std::move(outcome.groups);
}
