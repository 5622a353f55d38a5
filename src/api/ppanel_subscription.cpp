/*
 * Turns PPanel account replies into the legacy user and subscription records, and builds
 * subscription URLs for rows that carry none. A subscription reply goes through three stages: its
 * rows are extracted, one row is chosen, and that row is rewritten as an envelope with legacy
 * keys, which fromJson reads into the record. Key spellings are tried in a fixed order, and the
 * first non-null one decides, even when its value turns out unreadable. URL building gathers hosts
 * from the site settings, the API base and the caller, then assembles and re-parses one candidate
 * per host. The chosen row and its id are the shared state here, kept in PpanelAdapters and
 * overwritten by each reply that has a usable row.
 */
#include "api/ppanel_subscription.h"

#include "common/date_time_ext.h"
#include "models/plan.h"
#include "models/ppanel_adapters.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QUrl>
#include <initializer_list>
#include <utility>

namespace PpanelSubscription {

namespace {

using AccountJson::textOf;
using AccountJson::valueAt;

// One shared null that outlives each call, so functions and conditional expressions that yield a
// const reference have something to refer to when there is no value.
const Json &nullJson()
{
    static const Json null;
    return null;
}

// The value of the first key present and not null, else null.
const Json &firstOf(const Json &object, std::initializer_list<const char *> keys)
{
    // The result refers into `object` or to the shared null, so the object must outlive it. Null
    // entries are skipped but empty texts are not: {"message": "", "msg": "x"} gives the empty
    // text.
    for (const char *key : keys) {
        const Json &value = valueAt(object, key);
        if (!value.is_null())
            return value;
    }
    return nullJson();
}

// ni of the first key present and not null (a present key whose value ni cannot read still wins).
std::optional<qint64> intOf(const Json &object, std::initializer_list<const char *> keys)
{
    return PpanelAdapters::ni(firstOf(object, keys));
}

// As intOf, for amounts: a fractional number rounds to the nearest cent.
std::optional<qint64> centsOf(const Json &object, std::initializer_list<const char *> keys)
{
    return ShopJson::cents(firstOf(object, keys), PpanelAdapters::ni);
}

// None becomes JSON null instead of 0, so the record reader can tell an absent value from a real
// zero.
Json optionalNumber(const std::optional<qint64> &value)
{
    return value ? Json(*value) : Json(nullptr);
}

QString stripScheme(QString entry)
{
    for (const QLatin1String scheme : {QLatin1String("http://"), QLatin1String("https://")}) {
        if (entry.startsWith(scheme))
            return entry.mid(scheme.size());
    }
    return entry;
}

// "host[:port]" of an entry: scheme (lower case only) removed, cut at the first "/".
QString hostEntryOf(const QString &entry)
{
    // Trimmed before the scheme test, because a leading space would hide the scheme. " host:8443/x
    // " becomes "host:8443"; an entry that starts with "/" becomes empty, which callers treat as
    // no host.
    QString host = stripScheme(entry.trimmed());
    const qsizetype slash = host.indexOf(u'/');
    if (slash >= 0)
        host.truncate(slash);
    return host.trimmed();
}

// A token or type used as a host label must be one: letters, digits and "-", at most 63.
bool isHostLabel(const QString &text)
{
    static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9-]{1,63}$"));
    return label.match(text).hasMatch();
}

// Reserved characters are escaped, so "a&b" becomes "a%26b" and cannot start another query
// parameter. The encoded bytes are plain ASCII, hence fromLatin1 loses nothing.
QString encoded(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

// ---- Replies ----

std::optional<QString> _messageWithoutData(const Json &body)
{
    if (!body.is_object())
        return std::nullopt;
    const std::optional<QString> text = textOf(firstOf(body, {"message", "msg"}));
    if (!text || text->isEmpty())
        return std::nullopt;
    const Json &data = valueAt(body, "data");
    // An empty list, an empty object or 0 still counts as data, so a message beside "data": [] is
    // not reported.
    if (data.is_null() || (data.is_boolean() && !data.get<bool>()))
        return text;
    return std::nullopt;
}

// ---- User ----

UserInfoResponse userToUserInfoResponse(const Json &body)
{
    const Json &data = valueAt(body, "data");
    // A "data" that is no object is replaced by an empty one, so the lookups below find nothing
    // and the amounts end at 0.
    const Json user = data.is_object() ? data : Json::object();
    UserInfoResponse response;
    response.data.email = resolveUserEmailFromPanelJson(user);
    response.data.balance = centsOf(user, {"balance"}).value_or(0);
    response.data.commissionBalance =
        centsOf(user, {"commission_balance", "commissionBalance", "commission"}).value_or(0);
    response.data.giftBalance = centsOf(user, {"gift_amount"}).value_or(0);
    return response;
}

// ---- Subscription ----

SubscribeResponse userSubscribeListToSubscribeResponse(const Json &body, const QString &apiBase,
                                                       const std::optional<Json> &siteData)
{
    // Chosen before anything is recorded: a reply without a usable row returns here, ahead of the
    // two assignments to the shared state.
    const std::optional<Json> row = _firstSubscribeRow(_extractListEnvelope(body));
    if (!row)
        return SubscribeResponse{.data = SubscribeInfo::empty()};
    // The id is sent back to name this subscription: one that names nothing is not held.
    PpanelAdapters::currentUserSubscribeId = PpanelAdapters::idOf(valueAt(*row, "id"));
    // Recorded ahead of the conversion, so the row and its id stay recorded even if the conversion
    // throws and the caller receives the empty subscription.
    PpanelAdapters::currentUserSubscribeRow = *row;
    try {
        return fromJson<SubscribeResponse>(subscribeEnvelopeFromRow(*row, apiBase, siteData));
    } catch (...) {
        // The envelope is built from readable values only; this is a last guard for the promise that
        // nothing here throws.
        return SubscribeResponse{.data = SubscribeInfo::empty()};
    }
}

std::optional<Json> _extractListEnvelope(const Json &body)
{
    if (!body.is_object())
        return std::nullopt;
    const Json &data = valueAt(body, "data");
    // in_place copies the Json straight into the optional; Json converts implicitly to and from
    // many types, which the optional's converting constructors could otherwise pick up.
    if (data.is_array())
        return std::optional<Json>(std::in_place, data);
    if (!data.is_object())
        return std::nullopt;
    // Tested before the list keys, because a single row may itself hold a "subscribe" entry.
    // Presence is enough: a "token" that is null still marks the object as a row.
    for (const char *key : {"token", "subscribe_id", "plan_id", "subscribe_url"}) {
        if (data.contains(key))
            return Json::array({data});
    }
    // The first key holding a list ends the search even if that list is empty: with "list": [] and
    // a filled "records", the result is the empty list and no row is chosen.
    for (const char *key : {"list", "subscribe", "subscriptions", "records", "rows"}) {
        const Json &value = valueAt(data, key);
        if (value.is_array())
            return std::optional<Json>(std::in_place, value);
    }
    return std::nullopt;
}

std::optional<Json> _firstSubscribeRow(const std::optional<Json> &rows)
{
    if (!rows || !rows->is_array())
        return std::nullopt;
    const Json *firstMap = nullptr;
    for (const Json &row : *rows) {
        if (!row.is_object())
            continue;
        if (!firstMap)
            firstMap = &row;
        // A status that ni cannot read counts as absent and is accepted. With statuses 3, 1 the
        // second row is taken; with 3, 2 none matches and the first object row is the fallback.
        const std::optional<qint64> status = PpanelAdapters::ni(valueAt(row, "status"));
        if (!status || *status == 1)
            return std::optional<Json>(std::in_place, row);
    }
    if (firstMap)
        return std::optional<Json>(std::in_place, *firstMap);
    return std::nullopt;
}

Json subscribeEnvelopeFromRow(const Json &row, const QString &apiBase, const std::optional<Json> &siteData)
{
    const Json plan = _planMapFromRow(row);

    // The three spellings are tried one at a time instead of in a single firstOf call, because
    // firstOf would stop at a blank "subscribe_url" and hide a filled "subscription_url".
    std::optional<QString> url = optionalUrl(firstOf(row, {"subscribe_url"}));
    if (!url)
        url = optionalUrl(firstOf(row, {"subscription_url"}));
    if (!url)
        url = optionalUrl(firstOf(row, {"sub_url"}));
    // A URL is built when the row has none of its own and the API base is not blank. With a blank
    // base "subscribe_url" stays null, even if the site settings name a domain.
    if (!url && !apiBase.trimmed().isEmpty())
        url = resolveSubscribeUrl(PpanelAdapters::normalizePpanelApiBase(apiBase), row, siteData);

    const Json &nested = valueAt(row, "subscribe");
    const std::optional<qint64> nestedDeviceLimit =
        nested.is_object() ? PpanelAdapters::ni(valueAt(nested, "device_limit")) : std::nullopt;
    std::optional<qint64> deviceLimit = intOf(row, {"device_limit"});
    // The test is on the raw value, not on the parsed one: the plan's limit steps in when the
    // row's key is absent or null, while an unreadable row value stays none.
    if (valueAt(row, "device_limit").is_null())
        deviceLimit = nestedDeviceLimit;

    Json data = Json::object();
    // The traffic numbers fall back to 0, while the expiry, reset day, device limit and address
    // count below become null when unknown.
    data["u"] = intOf(row, {"u", "upload", "used_upload"}).value_or(0);
    data["d"] = intOf(row, {"d", "download", "used_download"}).value_or(0);
    data["transfer_enable"] = intOf(row, {"transfer_enable", "total_traffic", "traffic"}).value_or(0);
    data["expired_at"] = optionalNumber(_expiredAtFromRow(row));
    data["plan"] = plan;
    data["subscribe_url"] = url ? Json(url->toStdString()) : Json(nullptr);
    // The clock is read here and handed over, so _resetDayFromRow depends on its arguments alone.
    data["reset_day"] = optionalNumber(_resetDayFromRow(row, QDateTime::currentMSecsSinceEpoch()));
    data["device_limit"] = optionalNumber(deviceLimit);
    data["alive_ip"] = optionalNumber(intOf(row, {"alive_ip", "alive_ip_count"}));
    data["allow_new_period"] = PpanelAdapters::_truthy(valueAt(row, "allow_new_period"));
    return Json{{"data", std::move(data)}};
}

Json _planMapFromRow(const Json &row)
{
    // The first of the two that is an object wins, even an empty one. Its name is then final:
    // "plan_name" of the row is read on the flat path below, not as a fallback here.
    for (const char *key : {"plan", "subscribe"}) {
        const Json &nested = valueAt(row, key);
        if (!nested.is_object())
            continue;
        std::optional<qint64> id = intOf(nested, {"id", "plan_id"});
        if (!id)
            id = intOf(row, {"subscribe_id", "plan_id"});
        std::optional<qint64> monthPrice = centsOf(nested, {"month_price", "unit_price"});
        // As with the device limit, the row's price replaces an absent or null one, not one that
        // is present but unreadable.
        if (firstOf(nested, {"month_price", "unit_price"}).is_null())
            monthPrice = centsOf(row, {"month_price"});
        return Json{{"id", id.value_or(0)},
                    {"name", textOf(valueAt(nested, "name")).value_or(QString()).toStdString()},
                    {"month_price", optionalNumber(monthPrice)}};
    }
    // The flat path prefers "plan_id", whereas the fallback above prefers "subscribe_id": for a
    // row with plan_id 3 and subscribe_id 7 the id is 3 here, but 7 beside a nested plan without
    // an id.
    return Json{{"id", intOf(row, {"plan_id", "subscribe_id"}).value_or(0)},
                {"name", textOf(valueAt(row, "plan_name")).value_or(QString()).toStdString()},
                {"month_price", optionalNumber(centsOf(row, {"month_price", "plan_month_price"}))}};
}

std::optional<qint64> _expiredAtFromRow(const Json &row)
{
    const std::optional<qint64> value = intOf(row, {"expired_at", "expired_time", "expire_time"});
    // Since 0 is not null, "expired_at": 0 is the value chosen and gives none, even when
    // "expire_time" holds a later moment.
    if (!value || *value < 1)
        return std::nullopt;
    return value;
}

std::optional<qint64> _resetDayFromRow(const Json &row, qint64 nowMs)
{
    // Below this a number is a count of days, not a moment (10^9 seconds is September 2001).
    constexpr qint64 firstTimestamp = 1'000'000'000;
    constexpr qint64 msPerDay = 86'400'000;
    const std::optional<qint64> value = intOf(row, {"reset_day", "reset_time"});
    // The size of the number decides, not the key it came from: 15 is returned as 15 days from
    // either key, and a "reset_day" of 10^9 or more is treated as a moment.
    if (!value || *value < firstTimestamp)
        return value;
    const qint64 untilMs = unixEpochToMillis(*value) - nowMs;
    if (untilMs <= 0)
        return 0;
    // Rounds a started day up: 90'000'000 ms left is 1 day plus 3'600'000 ms and gives 2, while
    // exactly 86'400'000 ms gives 1.
    return untilMs / msPerDay + (untilMs % msPerDay != 0 ? 1 : 0);
}

std::optional<QString> optionalUrl(const Json &value)
{
    const QString text = textOf(value).value_or(QString()).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// ---- Subscription URLs ----

std::optional<QString> resolveSubscribeUrl(const QString &apiBase, const Json &row,
                                           const std::optional<Json> &siteData)
{
    // The candidates keep the host order, so a usable site domain comes ahead of the API host.
    const QStringList candidates =
        resolveSubscribeUrlCandidates(apiBase, {}, row, siteData, QStringLiteral("clash"));
    if (candidates.isEmpty())
        return std::nullopt;
    return candidates.front();
}

QStringList resolveSubscribeUrlCandidates(const QString &apiBase, const QStringList &extraHosts,
                                          const Json &row, const std::optional<Json> &siteData,
                                          const std::optional<QString> &subscribeType)
{
    const QString token = textOf(valueAt(row, "token")).value_or(QString()).trimmed();
    if (token.isEmpty())
        return {};
    const Json &settings = siteData ? valueAt(*siteData, "subscribe") : nullJson();

    QString path = textOf(valueAt(settings, "subscribe_path")).value_or(QString()).trimmed();
    // The path is later appended directly to the host, so a missing slash must be added: "sub"
    // becomes "/sub", otherwise "host" and "sub" would merge into "hostsub".
    if (path.isEmpty())
        path = defaultSubscribeClientPath(apiBase);
    else if (!path.startsWith(u'/'))
        path.prepend(u'/');
    const bool panDomain = PpanelAdapters::_truthy(valueAt(settings, "pan_domain"));
    // A blank type is treated like none, which avoids an empty "&type=" or an empty host label.
    std::optional<QString> type = subscribeType ? std::optional(subscribeType->trimmed()) : std::nullopt;
    if (type && type->isEmpty())
        type.reset();

    QStringList result;
    // Hosts that yield no URL are left out, so the list can be shorter than the host list, or
    // empty.
    for (const QString &host : _collectSubscribeDomains(apiBase, extraHosts, siteData)) {
        const std::optional<QString> url = _buildSubscribeUrlForDomain(host, panDomain, path, token, type);
        if (url && !result.contains(*url))
            result.append(*url);
    }
    return result;
}

QStringList _collectSubscribeDomains(const QString &apiBase, const QStringList &extraHosts,
                                     const std::optional<Json> &siteData)
{
    QStringList hosts;
    // Entries are reduced to their host before the comparison, so "host/a" and "host/b" count
    // once. The comparison is case-sensitive and includes the port.
    const auto add = [&hosts](const std::optional<QString> &entry) {
        if (!entry)
            return;
        const QString host = hostEntryOf(*entry);
        if (!host.isEmpty() && !hosts.contains(host))
            hosts.append(host);
    };

    const Json &settings = siteData ? valueAt(*siteData, "subscribe") : nullJson();
    const std::optional<QString> domains = textOf(valueAt(settings, "subscribe_domain"));
    if (domains && !domains->trimmed().isEmpty()) {
        // Runs of separators count as one, so "a,;b" gives "a" and "b". Spaces are not separators;
        // they are trimmed from each piece, and empty pieces are dropped by `add`.
        static const QRegularExpression separators(QStringLiteral("[\\n\\r,;]+"));
        for (const QString &piece : domains->split(separators))
            add(piece);
    }
    add(_hostFromApiBase(apiBase));
    for (const QString &extra : extraHosts)
        add(extra);
    return hosts;
}

std::optional<QString> _hostFromApiBase(const QString &apiBase)
{
    QString text = apiBase.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // Without a scheme QUrl would read "host/path" as a relative path and report no host.
    if (!text.startsWith(QLatin1String("http://")) && !text.startsWith(QLatin1String("https://")))
        text.prepend(QLatin1String("https://"));
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    // The port is dropped here, unlike in site domains and extra hosts: a base "host:8443"
    // contributes "host".
    return url.host();
}

// For host "h.example", token "abc" and type "clash", the wildcard form has the host
// "abc.clash.h.example" and uses neither path nor query. The plain form is the host and path
// followed by "?token=abc&type=clash".
std::optional<QString> _buildSubscribeUrlForDomain(const QString &hostEntry, bool panDomain,
                                                   const QString &path, const QString &token,
                                                   const std::optional<QString> &subscribeType)
{
    const QString host = hostEntryOf(hostEntry);
    if (host.isEmpty())
        return std::nullopt;
    // The host the candidate is meant for, as a URL parser reads it (without port).
    const QUrl intended(QStringLiteral("https://") + host, QUrl::StrictMode);
    const QString intendedHost = intended.host();
    if (!intended.isValid() || intendedHost.isEmpty())
        return std::nullopt;

    QString url;
    if (panDomain) {
        // Host labels cannot be percent-encoded like query values: a "." would add a label and a
        // "/" would end the host, so an unfit token or type drops the candidate.
        if (!isHostLabel(token) || (subscribeType && !isHostLabel(*subscribeType)))
            return std::nullopt;
        url = QStringLiteral("https://") + token + u'.';
        if (subscribeType)
            url += *subscribeType + u'.';
        url += host;
    } else {
        url = QStringLiteral("https://") + host + path + QStringLiteral("?token=") + encoded(token);
        if (subscribeType)
            url += QStringLiteral("&type=") + encoded(*subscribeType);
    }

    // A path or entry that moves the URL to another host ("@", "\\", "#" tricks) yields no candidate.
    const QUrl built(url, QUrl::StrictMode);
    if (!built.isValid() || built.scheme() != QLatin1String("https"))
        return std::nullopt;
    const QString builtHost = built.host();
    // Both sides are hosts without port, so an entry's port does not disturb the comparison. The
    // wildcard test includes the leading dot: "abc.h.example" is under "h.example", "xh.example"
    // is not.
    const bool sameHost = builtHost.compare(intendedHost, Qt::CaseInsensitive) == 0;
    const bool underHost = builtHost.endsWith(u'.' + intendedHost, Qt::CaseInsensitive);
    if (panDomain ? !underHost : !sameHost)
        return std::nullopt;
    // The assembled text is returned, not the parsed QUrl, which serves just for the checks.
    return url;
}

QString defaultSubscribeClientPath(const QString &apiBase)
{
    const QString prefix =
        PpanelAdapters::apiPathPrefixFromBase(PpanelAdapters::normalizePpanelApiBase(apiBase));
    // The prefix has to begin with "/", because resolveSubscribeUrlCandidates adds a missing slash
    // to the site's path but not to this default.
    if (!prefix.isEmpty())
        return prefix + QStringLiteral("/client/subscribe");
    return QStringLiteral("/v1/client/subscribe");
}

} // namespace PpanelSubscription
