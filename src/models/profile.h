#pragma once

#include "common/json_read.h"
#include "enums/enums.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <chrono>
#include <optional>
#include <utility>

// Traffic and expiry as a subscription server reports them in its "subscription-userinfo" header: bytes
// uploaded, bytes downloaded, the byte quota and the expiry as Unix seconds, kept exactly as reported.
struct SubscriptionInfo
{
    qint64 upload = 0;
    qint64 download = 0;
    qint64 total = 0;
    qint64 expire = 0;

    // Reads a "subscription-userinfo" header value ("upload=1; download=2; total=3; expire=4"). Never
    // fails: malformed parts are skipped, a missing key or a value that is not an integer gives 0, keys
    // match exactly (case included), a later repeat of a key wins. An absent header gives all zeros.
    static SubscriptionInfo formHString(const std::optional<QString> &header);

    bool operator==(const SubscriptionInfo &) const = default;
};

template <> SubscriptionInfo fromJson<SubscriptionInfo>(const Json &json);
Json toJson(const SubscriptionInfo &info);
QString textForm(const SubscriptionInfo &info);
size_t qHash(const SubscriptionInfo &info, size_t seed = 0);

// A set of texts that remembers the order in which its members were added (the stored form lists them
// in that order); two sets are equal when they hold the same members, whatever the order.
class OrderedStringSet
{
  public:
    OrderedStringSet() = default;
    OrderedStringSet(std::initializer_list<QString> items);

    bool contains(const QString &item) const { return m_items.contains(item); }
    // False when the item was already there (the order is kept).
    bool insert(const QString &item);
    bool remove(const QString &item);
    qsizetype size() const { return m_items.size(); }
    bool isEmpty() const { return m_items.isEmpty(); }
    const QList<QString> &items() const { return m_items; }
    QList<QString>::const_iterator begin() const { return m_items.cbegin(); }
    QList<QString>::const_iterator end() const { return m_items.cend(); }

    bool operator==(const OrderedStringSet &other) const;

  private:
    QList<QString> m_items;
};

size_t qHash(const OrderedStringSet &set, size_t seed = 0);

// One proxy profile: a YAML file under profiles/ plus this record, which says where the file came from,
// when it was refreshed, how it is kept up to date, which override applies and what the user picked in
// it. Edits copy the record.
struct Profile
{
    // The managed profile that mirrors the panel subscription always has this id.
    static constexpr qint64 subscriptionProfileId = 999999;

    qint64 id = 0;
    QString label{};
    std::optional<QString> currentGroupName{};
    // Empty for a profile whose file was not downloaded (a local file).
    QString url{};
    std::optional<QDateTime> lastUpdateDate{};
    std::chrono::microseconds autoUpdateDuration{0};
    std::optional<SubscriptionInfo> subscriptionInfo{};
    bool autoUpdate = true;
    // Group name -> the proxy picked in it.
    QMap<QString, QString> selectedMap{};
    // Names of the groups shown unfolded.
    OrderedStringSet unfoldSet{};
    OverwriteType overwriteType = OverwriteType::standard;
    std::optional<qint64> scriptId{};
    std::optional<qint64> order{};

    // url when a source URL is set, else file.
    ProfileType type() const { return url.isEmpty() ? ProfileType::file : ProfileType::url; }
    // The key of this profile's "being downloaded" flag: "profile_" + id.
    QString updatingKey() const;

    // The record used wherever the managed profile is looked up but absent: id 999999, updated daily.
    static Profile defaultSubscriptionProfile();

    bool operator==(const Profile &) const = default;
};

template <> Profile fromJson<Profile>(const Json &json);
Json toJson(const Profile &profile);
QString textForm(const Profile &profile);
size_t qHash(const Profile &profile, size_t seed = 0);

namespace ProfilesExt {
// The first profile with that id; nothing when the id is absent or not listed.
std::optional<Profile> getProfile(const QList<Profile> &profiles, std::optional<qint64> id);

// The label a profile gets in the list: unchanged when no other profile (other id) has its trimmed form
// (or the id in decimal for a blank label); otherwise counted up with Utils::getOverwriteLabel until free.
QString uniqueLabel(const QList<Profile> &profiles, const QString &label, qint64 id);

// A copy of the list with the profile replacing the entry of the same id in place, or appended; the
// second member is the profile as stored, its label made unique.
std::pair<QList<Profile>, Profile> copyAndAddProfile(const QList<Profile> &profiles, const Profile &profile);
} // namespace ProfilesExt

namespace ProfileExt {
// The profile's file under the profiles directory, created empty together with its directory when it is
// missing. Throws when it cannot be created.
QString ensureFile(const Profile &profile);
} // namespace ProfileExt
