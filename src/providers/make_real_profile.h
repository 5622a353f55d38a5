#pragma once

#include "common/json_read.h"
#include "models/clash_config.h"

#include <QCoroTask>
#include <QList>
#include <QString>

// The complete configuration the proxy core runs: a profile's own configuration (as the core parsed it,
// after the override script and the landing proxy) merged with the user's patch, DNS choices, custom or
// added rules and custom proxy groups. The merge is pure and runs on a worker, so a profile of tens of
// thousands of rules never stalls the event loop.

// Everything the merge needs, gathered on the event loop and handed to the worker in one piece.
struct MakeRealProfileState
{
    // The profiles folder; provider caches are placed under its "providers/<profileId>".
    QString profilesPath{};
    qint64 profileId = 0;
    // The profile's configuration after the script and the landing proxy; an object.
    Json rawConfig = Json::object();
    // The user's patch with the TUN section actually sent to the core.
    ClashConfig realPatchConfig{};
    bool overrideDns = false;
    bool appendSystemDns = false;
    // Custom proxy groups and rules of a custom profile; rules added to a standard profile.
    QList<ProxyGroup> proxyGroups{};
    QList<Rule> rules{};
    QList<Rule> addedRules{};
    // The User-Agent used when the patch sets none.
    QString defaultUA{};
    // The external controller's secret; written as "secret" only while the patch has the controller
    // open, so a closed controller never leaves a usable secret in the file.
    QString externalControllerSecret{};

    // rawConfig is compared deeply, objects by their entries whatever the order, lists in order.
    bool operator==(const MakeRealProfileState &other) const;
};

// Keys are the field names; "realPatchConfig" in the patch's own form, rules and groups in theirs. A
// missing key or null gives the field's default; "rawConfig" must be an object.
template <> MakeRealProfileState fromJson<MakeRealProfileState>(const Json &json);
Json toJson(const MakeRealProfileState &state);
// "MakeRealProfileState(profilesPath: ..., ...)". The profile's configuration holds proxy passwords and
// is shown only by its size; the controller secret only as set or not.
QString textForm(const MakeRealProfileState &state);
// Agrees with ==: objects of rawConfig hash by their entries whatever the order.
size_t qHash(const MakeRealProfileState &state, size_t seed = 0);

// Thrown by the merge when the profile's configuration has a section of the wrong kind ("rules" not a
// list of texts; "tun", "dns", "profile" or "hosts" not an object); the set-up then fails with it.
class ProfileShapeError : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

// The merge itself, blocking; for code already on a worker (and for tests and benchmarks).
Json makeRealProfile(MakeRealProfileState state);

// The merge on a worker: the state moves there and the final map comes back, both without a copy on the
// event loop. Fails with ProfileShapeError as makeRealProfile does.
QCoro::Task<Json> makeRealProfileTask(MakeRealProfileState state);

namespace json_value {
// Deep equality with objects compared by their entries whatever the order (numbers by value).
bool sameContent(const Json &a, const Json &b);
// Agrees with sameContent.
size_t contentHash(const Json &value, size_t seed = 0);
} // namespace json_value
