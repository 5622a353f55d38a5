/*
 * Converts proxies and proxy groups to and from JSON, and prints and hashes them together with
 * delay states. It also holds the rules for which proxy of a group counts as selected, for finding
 * a group by name and for ordering delays. Reading a group runs the proxy reader over its list.
 */
#include "models/group.h"

#include "models/record_support.h"

using record_text::textOf;

template <> Proxy fromJson<Proxy>(const Json &json)
{
    return Proxy{
        .name = readRequired<QString>(json, "name"),
        .type = readRequired<QString>(json, "type"),
        .now = readOptional<QString>(json, "now"),
    };
}

Json toJson(const Proxy &proxy)
{
    return Json{{"name", proxy.name}, {"type", proxy.type}, {"now", proxy.now}};
}

QString textForm(const Proxy &proxy)
{
    return QStringLiteral("Proxy(name: ") + proxy.name + QStringLiteral(", type: ") + proxy.type +
           QStringLiteral(", now: ") + textOf(proxy.now) + QStringLiteral(")");
}

size_t qHash(const Proxy &proxy, size_t seed)
{
    seed = qHashMulti(seed, QStringLiteral("Proxy"), proxy.name, proxy.type);
    return record_hash::hashOf(proxy.now, seed);
}

template <> Group fromJson<Group>(const Json &json)
{
    // "now", "hidden" and "testUrl" keep the difference between absent and empty or false; a
    // missing "icon" is just an empty text.
    return Group{
        .type = readParsed(json, "type", [](const QString &text) { return GroupTypeExtension::parse(text); }),
        .all = readList<Proxy>(json, "all"),
        .now = readOptional<QString>(json, "now"),
        .hidden = readOptional<bool>(json, "hidden"),
        .testUrl = readOptional<QString>(json, "testUrl"),
        .icon = readField<QString>(json, "icon"),
        .name = readRequired<QString>(json, "name"),
    };
}

Json toJson(const Group &group)
{
    return Json{
        {"type", group.type},       {"all", group.all},   {"now", group.now},   {"hidden", group.hidden},
        {"testUrl", group.testUrl}, {"icon", group.icon}, {"name", group.name},
    };
}

QString textForm(const Group &group)
{
    return QStringLiteral("Group(type: ") + textForm(group.type) + QStringLiteral(", all: ") +
           textOf(group.all) + QStringLiteral(", now: ") + textOf(group.now) + QStringLiteral(", hidden: ") +
           textOf(group.hidden) + QStringLiteral(", testUrl: ") + textOf(group.testUrl) +
           QStringLiteral(", icon: ") + group.icon + QStringLiteral(", name: ") + group.name +
           QStringLiteral(")");
}

size_t qHash(const Group &group, size_t seed)
{
    seed = qHashMulti(seed, QStringLiteral("Group"), group.type, group.all);
    seed = record_hash::hashOf(group.now, seed);
    seed = record_hash::hashOf(group.hidden, seed);
    seed = record_hash::hashOf(group.testUrl, seed);
    return qHashMulti(seed, group.icon, group.name);
}

namespace GroupExt {
QString getCurrentSelectedName(const Group &group, const QString &proxyName)
{
    // The two kinds of group prefer opposite sources. With now "A" and proxyName "B", a computed
    // group gives "A" and any other gives "B"; each falls back to the other name when its own is
    // empty.
    if (GroupTypeExtension::isComputedSelected(group.type))
        return group.now && !group.now->isEmpty() ? *group.now : proxyName;
    if (!proxyName.isEmpty())
        return proxyName;
    return group.now.value_or(QString());
}
} // namespace GroupExt

namespace GroupsExt {
std::optional<Group> getGroup(const QList<Group> &groups, const QString &groupName)
{
    // With duplicate names the first group wins. The result is a copy, so changing it leaves the
    // list as it was.
    for (const Group &group : groups) {
        if (group.name == groupName)
            return group;
    }
    return std::nullopt;
}
} // namespace GroupsExt

QString textForm(const DelayState &state)
{
    return QStringLiteral("DelayState(delay: ") + QString::number(state.delay) + QStringLiteral(", group: ") +
           textOf(state.group) + QStringLiteral(")");
}

size_t qHash(const DelayState &state, size_t seed)
{
    return qHashMulti(seed, QStringLiteral("DelayState"), state.delay, state.group);
}

namespace DelayStateExt {
namespace {
// Ranks positive delays first, then 0, then negative ones. Plain numeric order would put -1 and 0
// ahead of 80; with the classes, the order is 80, 300, 0, -1.
int delayClass(int delay)
{
    if (delay > 0)
        return 0;
    return delay == 0 ? 1 : 2;
}
} // namespace

int compareTo(const DelayState &a, const DelayState &b)
{
    const int classA = delayClass(a.delay);
    const int classB = delayClass(b.delay);
    if (classA != classB)
        return classA < classB ? -1 : 1;
    // Within a class the smaller number comes first. Two zeros never differ here and go on to the
    // group test.
    if (a.delay != b.delay)
        return a.delay < b.delay ? -1 : 1;
    // The two flags differ at this point, so looking at one is enough: the state with group set
    // comes first.
    if (a.group != b.group)
        return a.group ? -1 : 1;
    return 0;
}
} // namespace DelayStateExt
