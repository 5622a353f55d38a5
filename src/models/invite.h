#pragma once

#include "common/json_read.h"

#include <QList>
#include <QString>
#include <vector>

// One invite code of the signed-in user.
struct InviteCode
{
    qint64 id = 0;
    qint64 userId = 0;
    QString code{};
    qint64 status = 0;
    // Visits of the invitation link.
    qint64 pv = 0;
    qint64 createdAt = 0;
    qint64 updatedAt = 0;

    bool operator==(const InviteCode &) const = default;
};

// The invitation figures: the codes and the four counters of "stat".
struct InviteCodeResponse
{
    QList<InviteCode> codes{};
    // Invited users, total commission (cents), pending commission (cents), commission rate (percent).
    std::vector<qint64> stat{};

    qint64 inviteCount() const { return statAt(0); }
    qint64 totalCommission() const { return statAt(1); }
    qint64 pendingCommission() const { return statAt(2); }
    qint64 commissionRate() const { return statAt(3); }

    bool operator==(const InviteCodeResponse &) const = default;

  private:
    qint64 statAt(std::size_t i) const { return i < stat.size() ? stat[i] : 0; }
};

// Integers read leniently (numbers truncated, numeric texts parsed, 0 otherwise); "code" in its text form.
template <> InviteCode fromJson<InviteCode>(const Json &json);
Json toJson(const InviteCode &code);
// {"codes": [...], "stat": [...]}: codes that are not objects are left out; a "stat" element that is no
// number reads as 0. Throws JsonReadError when `json` is not an object.
template <> InviteCodeResponse fromJson<InviteCodeResponse>(const Json &json);
Json toJson(const InviteCodeResponse &response);
// Equal records hash alike; a response hashes its codes and figures in order.
size_t qHash(const InviteCode &code, size_t seed = 0);
size_t qHash(const InviteCodeResponse &response, size_t seed = 0);
