#pragma once

#include "common/json_read.h"
#include "enums/enums.h"

#include <QList>
#include <QString>
#include <optional>

// The proxy groups of the running configuration as the core reports them.

// One member of a group: a proxy node or another group.
struct Proxy
{
    QString name;
    // The core's type name, kept as text.
    QString type;
    // For a member that is itself a group, that group's current member; absent for a node.
    std::optional<QString> now;

    bool operator==(const Proxy &) const = default;
};

template <> Proxy fromJson<Proxy>(const Json &json);
Json toJson(const Proxy &proxy);
QString textForm(const Proxy &proxy);
size_t qHash(const Proxy &proxy, size_t seed = 0);

struct Group
{
    GroupType type = GroupType::Selector;
    // Compared element by element, in order.
    QList<Proxy> all;
    // The member the core currently uses for this group.
    std::optional<QString> now;
    std::optional<bool> hidden;
    std::optional<QString> testUrl;
    QString icon;
    QString name;

    bool operator==(const Group &) const = default;
};

// "type" is read leniently (GroupTypeExtension::parse: "URLTest" and "url-test" alike) and written by
// its wire name; "type" and "name" are required.
template <> Group fromJson<Group>(const Json &json);
Json toJson(const Group &group);
QString textForm(const Group &group);
size_t qHash(const Group &group, size_t seed = 0);

namespace GroupExt {
// The member that counts as the group's current selection, given the user's stored choice (empty
// when there is none): for groups whose member the core picks itself, the core's live choice wins;
// for the others, the stored choice wins.
QString getCurrentSelectedName(const Group &group, const QString &proxyName);
} // namespace GroupExt

namespace GroupsExt {
// The first group named exactly `groupName`.
std::optional<Group> getGroup(const QList<Group> &groups, const QString &groupName);
} // namespace GroupsExt

// The sort key of one member of a group. It has no JSON form.
struct DelayState
{
    // Milliseconds: positive is measured, 0 is unknown or testing, negative is a failed test.
    int delay = 0;
    bool group = false;

    bool operator==(const DelayState &) const = default;
};

QString textForm(const DelayState &state);
size_t qHash(const DelayState &state, size_t seed = 0);

namespace DelayStateExt {
// Negative when `a` comes first, zero when both rank alike, positive when `b` comes first: measured
// delays first (fastest first), then unknown ones, then failures (-5 before -1); on equal delays a
// group comes before a node.
int compareTo(const DelayState &a, const DelayState &b);
} // namespace DelayStateExt
