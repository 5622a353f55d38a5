/*
 * Turns profile records into and out of their stored JSON, gives them a text form and a hash, and
 * keeps a profile list consistent when an entry is added or edited. Reading starts at
 * fromJson<Profile>, which builds the nested traffic figures and the ordered set of unfolded
 * groups; toJson writes the same keys back. Hashes cover the very fields that equality compares.
 * The list helpers work on copies: copyAndAddProfile asks uniqueLabel for a free name before it
 * replaces or appends the record. ensureFile ties a record to its file through the id alone.
 */
#include "models/profile.h"

#include "common/app_path.h"
#include "common/utils.h"
#include "models/record_support.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>

using namespace std::chrono_literals;

// ---- SubscriptionInfo ----

SubscriptionInfo SubscriptionInfo::formHString(const std::optional<QString> &header)
{
    if (!header)
        return {};
    QHash<QString, std::optional<qint64>> values;
    const QStringList parts = header->split(QLatin1Char(';'));
    for (const QString &rawPart : parts) {
        const QString part = rawPart.trimmed();
        if (part.isEmpty())
            continue;
        const qsizetype equals = part.indexOf(QLatin1Char('='));
        // Needs at least one character on both sides of the first "=": "=5" and "total=" are
        // skipped, while "a=b=c" passes with the value "b=c", which is no integer.
        if (equals <= 0 || equals == part.size() - 1)
            continue;
        const QString key = part.left(equals).trimmed();
        const QString value = part.mid(equals + 1).trimmed();
        if (key.isEmpty() || value.isEmpty())
            continue;
        bool ok = false;
        const qint64 number = value.toLongLong(&ok);
        // An unreadable or overflowing number is stored as an empty entry rather than skipped, so
        // it still replaces an earlier one: "total=5; total=x" gives a total of 0, not 5.
        values.insert(key, ok ? std::optional<qint64>(number) : std::nullopt);
    }
    // An absent key yields an empty optional from value(), so it ends up as 0 the same way as an
    // unreadable number.
    auto take = [&values](const QString &key) { return values.value(key).value_or(0); };
    return SubscriptionInfo{
        .upload = take(QStringLiteral("upload")),
        .download = take(QStringLiteral("download")),
        .total = take(QStringLiteral("total")),
        .expire = take(QStringLiteral("expire")),
    };
}

template <> SubscriptionInfo fromJson<SubscriptionInfo>(const Json &json)
{
    if (!json.is_object())
        json_detail::throwWrongKind(json, "object");
    return SubscriptionInfo{
        .upload = readField<qint64>(json, "upload"),
        .download = readField<qint64>(json, "download"),
        .total = readField<qint64>(json, "total"),
        .expire = readField<qint64>(json, "expire"),
    };
}

Json toJson(const SubscriptionInfo &info)
{
    return Json{
        {"upload", info.upload}, {"download", info.download}, {"total", info.total}, {"expire", info.expire}};
}

QString textForm(const SubscriptionInfo &info)
{
    return QStringLiteral("SubscriptionInfo(upload: %1, download: %2, total: %3, expire: %4)")
        .arg(info.upload)
        .arg(info.download)
        .arg(info.total)
        .arg(info.expire);
}

// Mixes in all four fields that the defaulted equality compares, so equal records hash alike.
size_t qHash(const SubscriptionInfo &info, size_t seed)
{
    return qHashMulti(seed, info.upload, info.download, info.total, info.expire);
}

// ---- OrderedStringSet ----

OrderedStringSet::OrderedStringSet(std::initializer_list<QString> items)
{
    for (const QString &item : items)
        insert(item);
}

bool OrderedStringSet::insert(const QString &item)
{
    // This linear scan keeps duplicates out; remove() and operator== both rely on each text being
    // stored at most once.
    if (m_items.contains(item))
        return false;
    m_items.append(item);
    return true;
}

bool OrderedStringSet::remove(const QString &item)
{
    return m_items.removeOne(item);
}

bool OrderedStringSet::operator==(const OrderedStringSet &other) const
{
    // With no duplicates on either side, equal sizes plus one-way containment prove equality: {a,
    // b} equals {b, a}, while {a, b} and {a, c} fail on b. Without the size check, {a} would equal
    // {a, b}.
    if (m_items.size() != other.m_items.size())
        return false;
    return std::all_of(m_items.cbegin(), m_items.cend(),
                       [&other](const QString &item) { return other.contains(item); });
}

size_t qHash(const OrderedStringSet &set, size_t seed)
{
    // Order-independent, as equality is.
    return qHashRangeCommutative(set.begin(), set.end(), seed);
}

// ---- Profile ----

QString Profile::updatingKey() const
{
    return QStringLiteral("profile_") + QString::number(id);
}

// The 24 hours are stored as 86,400,000,000 microseconds. The other fields keep their defaults, so
// autoUpdate is on and, with an empty url, type() reports a file.
Profile Profile::defaultSubscriptionProfile()
{
    return Profile{.id = subscriptionProfileId, .autoUpdateDuration = std::chrono::microseconds(24h)};
}

template <> Profile fromJson<Profile>(const Json &json)
{
    if (!json.is_object())
        json_detail::throwWrongKind(json, "object");
    // Inserting name by name collapses repeats in the stored list, each name keeping its first
    // position.
    OrderedStringSet unfold;
    for (const QString &name : readList<QString>(json, "unfoldSet"))
        unfold.insert(name);
    // Designated initialisers must follow the declaration order in the struct, so a new field goes
    // in the same place in both. The duration is a plain count of microseconds, the unit toJson
    // writes; changing it on one side would misread stored profiles.
    return Profile{
        .id = readRequired<qint64>(json, "id"),
        .label = readField<QString>(json, "label"),
        .currentGroupName = readOptional<QString>(json, "currentGroupName"),
        .url = readField<QString>(json, "url"),
        .lastUpdateDate = readOptional<QDateTime>(json, "lastUpdateDate"),
        .autoUpdateDuration = std::chrono::microseconds(readRequired<qint64>(json, "autoUpdateDuration")),
        .subscriptionInfo = readOptional<SubscriptionInfo>(json, "subscriptionInfo"),
        .autoUpdate = readField<bool>(json, "autoUpdate", true),
        .selectedMap = readField<QMap<QString, QString>>(json, "selectedMap"),
        .unfoldSet = std::move(unfold),
        .overwriteType = readField<OverwriteType>(json, "overwriteType", OverwriteType::standard),
        .scriptId = readOptional<qint64>(json, "scriptId"),
        .order = readOptional<qint64>(json, "order"),
    };
}

Json toJson(const Profile &profile)
{
    return Json{
        {"id", profile.id},
        {"label", profile.label},
        {"currentGroupName", profile.currentGroupName},
        {"url", profile.url},
        {"lastUpdateDate", profile.lastUpdateDate},
        {"autoUpdateDuration", static_cast<qint64>(profile.autoUpdateDuration.count())},
        {"subscriptionInfo", profile.subscriptionInfo},
        {"autoUpdate", profile.autoUpdate},
        {"selectedMap", profile.selectedMap},
        {"unfoldSet", profile.unfoldSet.items()},
        {"overwriteType", profile.overwriteType},
        {"scriptId", profile.scriptId},
        {"order", profile.order},
    };
}

QString textForm(const Profile &profile)
{
    using record_text::textOf;
    // QMap iterates in key order, so the picks are listed by group name and not in the order they
    // were made.
    QStringList selected;
    for (auto it = profile.selectedMap.cbegin(); it != profile.selectedMap.cend(); ++it)
        selected.append(it.key() + QStringLiteral(": ") + it.value());
    const QString info =
        profile.subscriptionInfo ? textForm(*profile.subscriptionInfo) : QStringLiteral("null");
    // Concatenation leaves labels and URLs as they are; with chained arg() calls, a "%20" inside a
    // URL could be taken for a placeholder by a later call.
    return QStringLiteral("Profile(id: ") + QString::number(profile.id) + QStringLiteral(", label: ") +
           profile.label + QStringLiteral(", currentGroupName: ") + textOf(profile.currentGroupName) +
           QStringLiteral(", url: ") + profile.url + QStringLiteral(", lastUpdateDate: ") +
           textOf(profile.lastUpdateDate) + QStringLiteral(", autoUpdateDuration: ") +
           QString::number(profile.autoUpdateDuration.count()) + QStringLiteral("us, subscriptionInfo: ") +
           info + QStringLiteral(", autoUpdate: ") + textOf(profile.autoUpdate) +
           QStringLiteral(", selectedMap: {") + selected.join(QStringLiteral(", ")) +
           QStringLiteral("}, unfoldSet: {") + profile.unfoldSet.items().join(QStringLiteral(", ")) +
           QStringLiteral("}, overwriteType: ") + textOf(profile.overwriteType) +
           QStringLiteral(", scriptId: ") + textOf(profile.scriptId) + QStringLiteral(", order: ") +
           textOf(profile.order) + QStringLiteral(")");
}

size_t qHash(const Profile &profile, size_t seed)
{
    using record_hash::hashOf;
    // Each pick is hashed with the previous result as its seed. That is order-dependent, but equal
    // maps iterate in the same key order and so give the same value; an empty map gives 0.
    size_t selected = 0;
    for (auto it = profile.selectedMap.cbegin(); it != profile.selectedMap.cend(); ++it)
        selected = qHashMulti(selected, it.key(), it.value());
    return qHashMulti(seed, profile.id, profile.label, hashOf(profile.currentGroupName), profile.url,
                      hashOf(profile.lastUpdateDate), qint64(profile.autoUpdateDuration.count()),
                      hashOf(profile.subscriptionInfo), profile.autoUpdate, selected, profile.unfoldSet,
                      profile.overwriteType, hashOf(profile.scriptId), hashOf(profile.order));
}

namespace ProfilesExt {

std::optional<Profile> getProfile(const QList<Profile> &profiles, std::optional<qint64> id)
{
    if (!id)
        return std::nullopt;
    for (const Profile &profile : profiles) {
        if (profile.id == *id)
            return profile;
    }
    return std::nullopt;
}

QString uniqueLabel(const QList<Profile> &profiles, const QString &label, qint64 id)
{
    // The profile's own entry is left out, so saving it again under its present label causes no
    // clash with itself.
    QSet<QString> taken;
    for (const Profile &other : profiles) {
        if (other.id != id)
            taken.insert(other.label);
    }
    QString current = label;
    for (;;) {
        // Only the comparison uses the trimmed text; the label itself is returned as typed. A
        // blank label with id 7 is checked as "7" and stays blank if no other profile is called
        // "7". After a clash the next attempt is built from the trimmed candidate, so the loop
        // ends once getOverwriteLabel yields a label not yet taken.
        const QString trimmed = current.trimmed();
        const QString candidate = trimmed.isEmpty() ? QString::number(id) : trimmed;
        if (!taken.contains(candidate))
            return current;
        current = Utils::getOverwriteLabel(candidate);
    }
}

std::pair<QList<Profile>, Profile> copyAndAddProfile(const QList<Profile> &profiles, const Profile &profile)
{
    QList<Profile> copy = profiles;
    Profile stored = profile;
    stored.label = uniqueLabel(profiles, profile.label, profile.id);
    const auto found =
        std::find_if(copy.begin(), copy.end(), [&](const Profile &p) { return p.id == profile.id; });
    // Replacing in place keeps the profile's position in the list. Both branches copy the record,
    // because it is moved into the result afterwards.
    if (found != copy.end())
        *found = stored;
    else
        copy.append(stored);
    return {std::move(copy), std::move(stored)};
}

} // namespace ProfilesExt

namespace ProfileExt {

QString ensureFile(const Profile &profile)
{
    const QString path = appPath().getProfilePath(QString::number(profile.id));
    // Only a missing file is written, so the content of an existing profile is never replaced by
    // the empty one.
    if (!QFileInfo::exists(path))
        FileExt::safeWriteAsBytesBlocking(path, QByteArray());
    return path;
}

} // namespace ProfileExt
