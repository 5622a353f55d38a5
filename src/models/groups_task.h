#pragma once

#include "common/json_read.h"
#include "enums/enums.h"
#include "models/group.h"
#include "models/group_compute.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <stdexcept>

// Building the group list the proxies views show from the core's report of its proxies. The build runs
// on a worker thread with copies of its inputs, so a report of thousands of proxies never stalls the
// event loop.

// The core's answer to getProxies, as the build reads it.
struct ProxiesReport
{
    // A JSON object: proxy or group name -> the core's description of it, kept as the core sent it.
    Json proxies = Json::object();
    // Every name, in the core's order.
    QList<QString> all;

    bool operator==(const ProxiesReport &) const = default;
};

// The input of one build.
struct ComputeGroupsState
{
    ProxiesReport proxiesData;
    ProxiesSortType sortType = ProxiesSortType::none;
    DelayMap delayMap;
    // The current profile's stored selections; empty without a profile.
    SelectedMap selectedMap;
    // The effective test URL, used for groups without their own.
    QString defaultTestUrl;

    bool operator==(const ComputeGroupsState &) const = default;
};

QString textForm(const ComputeGroupsState &state);
size_t qHash(const ComputeGroupsState &state, size_t seed = 0);

// A report the build could not read (a group object of the wrong shape). No partial list is made.
class GroupsBuildError : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

// The groups of the report in the order of `all`, each with its members as the report lists them
// (members the report lacks are dropped), sorted by computeSort. An entry is a group exactly when its
// "type" is one of the core's group type names (Selector, URLTest, Fallback, LoadBalance, Relay, with
// case); a member that is itself a group is read as a Proxy whose `now` is that group's choice. An
// empty `proxies` object gives no groups whatever `all` holds. Throws GroupsBuildError.
QList<Group> buildGroups(const ComputeGroupsState &state);

// buildGroups on a worker thread; its failure is rethrown to the awaiting caller as GroupsBuildError.
QCoro::Task<QList<Group>> toGroupsTask(ComputeGroupsState state);
