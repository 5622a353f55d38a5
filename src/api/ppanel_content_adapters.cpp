/*
 * Rewrites the JSON that PPanel sends for tickets, documents, announcements, invitations, traffic,
 * withdrawals and commission into the shape of the legacy panel. The envelope functions find the
 * list in a reply, drop entries that are no objects and hand each remaining row to a row
 * converter. The converters read members through the small helpers at the top, which put null, 0
 * or an empty text in place of what is missing. Nothing is kept between calls except constant
 * tables and texts, so the functions can be called in any order.
 */
#include "api/ppanel_content_adapters.h"

#include "models/ppanel_adapters.h"
#include "models/traffic_log.h"

#include <QStringList>
#include <algorithm>

namespace {

using json = nlohmann::ordered_json;

// One null that lives as long as the program, so that lookups can return a reference even when
// they find nothing.
const json &nullJson()
{
    static const json null;
    return null;
}

// The value of `key`; null when absent or when `object` is no object.
const json &at(const json &object, const char *key)
{
    // Because null is no object either, lookups can be nested: at(at(x, "a"), "b") is null when
    // "a" is missing.
    if (!object.is_object())
        return nullJson();
    const auto it = object.find(key);
    return it == object.end() ? nullJson() : *it;
}

// Tells a key that is absent from one that is present with null, which `at` reports alike.
bool has(const json &object, const char *key)
{
    return object.is_object() && object.contains(key);
}

// A value's text form: a text as it is, anything else as its JSON text; nothing for null.
std::optional<QString> contentTextOf(const json &value)
{
    if (value.is_null())
        return std::nullopt;
    if (value.is_string())
        return QString::fromStdString(value.get_ref<const std::string &>());
    // Invalid UTF-8 is replaced instead of making dump throw, so one bad byte does not lose the
    // whole reply.
    return QString::fromStdString(value.dump(-1, ' ', false, json::error_handler_t::replace));
}

QString textOr(const json &value, const QString &fallback = QString())
{
    return contentTextOf(value).value_or(fallback);
}

qint64 intOr0(const json &value)
{
    return PpanelAdapters::ni(value).value_or(0);
}

// Keeps an unknown value as null where intOr0 would turn it into a real-looking 0.
json optionalInt(const json &value)
{
    const std::optional<qint64> number = PpanelAdapters::ni(value);
    return number ? json(*number) : json();
}

// The first of the keys that is present and not null.
const json &firstNonNull(const json &object, std::initializer_list<const char *> keys)
{
    // Only null is passed over: an empty text or a 0 under an earlier key still wins. The result
    // points into `object`, so it must not outlive it.
    for (const char *key : keys) {
        const json &value = at(object, key);
        if (!value.is_null())
            return value;
    }
    return nullJson();
}

// ni of the first key that reads as an integer.
std::optional<qint64> firstInt(const json &object, std::initializer_list<const char *> keys)
{
    // Goes by readability, not presence: a value that `ni` cannot read lets the next key have its
    // turn, whereas firstNonNull would stop at it.
    for (const char *key : keys) {
        if (const std::optional<qint64> value = PpanelAdapters::ni(at(object, key)))
            return value;
    }
    return std::nullopt;
}

// A sort key read as an integer, missing (or unreadable) as 0.
qint64 sortKey(const json &row, const char *key)
{
    return intOr0(at(row, key));
}

} // namespace

const QString PpanelContentAdapters::defaultCategory = QStringLiteral("默认");
// The notice filter compares this text exactly, and announcements get it added below; both must
// use this one constant or pinned and pop-up notices would no longer pass the filter.
const QString PpanelContentAdapters::clientTag = QStringLiteral("Lumivo");

// ---- Tickets ----

qint64 PpanelContentAdapters::_mapTicketStatus(const json &row)
{
    // PPanel: 1 pending and 2 waiting for the user are both still open, 3 is resolved, 4 closed.
    const qint64 status = intOr0(at(row, "status"));
    // A missing or unreadable status has become 0 and so counts as open. Status 3 gives 2, and 4
    // or anything higher gives 1.
    if (status <= 2)
        return 0;
    return status == 3 ? 2 : 1;
}

bool PpanelContentAdapters::_followIsFromUser(const json &follow)
{
    // The panel writes "System" for whatever its operators send; the user's side writes anything else.
    return textOr(at(follow, "from")).trimmed().compare(QLatin1String("system"), Qt::CaseInsensitive) != 0;
}

bool PpanelContentAdapters::_followIsImage(const json &follow)
{
    // An empty optional never equals 2, so a follow without a readable type is treated as text.
    return PpanelAdapters::ni(at(follow, "type")) == 2;
}

// Gives 1 when the operators spoke last and 0 otherwise; a ticket that is not open gives 0
// whatever its follows say.
qint64 PpanelContentAdapters::_inferTicketReplyStatus(const json &row)
{
    if (_mapTicketStatus(row) != 0)
        return 0;
    // Status 2 is the panel's own word that the operators answered last; the list rows carry no follows
    // to tell it from.
    if (intOr0(at(row, "status")) == 2)
        return 1;
    const json &follows = at(row, "follow");
    if (!follows.is_array() || follows.empty())
        return 0;
    // Walks from the end, which relies on the follows being listed oldest first. The last entry
    // that is an object decides: a user's follow, then one from "System", then a null gives 1.
    for (auto it = follows.rbegin(); it != follows.rend(); ++it) {
        if (it->is_object())
            return _followIsFromUser(*it) ? 0 : 1;
    }
    return 0;
}

// `userId` is the ticket owner's and is written on operators' messages too, so "is_me" is what
// tells the two sides apart. `ticketId` is used only when the follow names no readable ticket of
// its own.
json PpanelContentAdapters::followRowToLegacyMessage(const json &follow, qint64 ticketId, qint64 userId)
{
    // The creation time stands in only for a null or missing update time; an explicit 0 is kept.
    const json &updated =
        at(follow, "updated_at").is_null() ? at(follow, "created_at") : at(follow, "updated_at");
    return json{
        {"id", intOr0(at(follow, "id"))},
        {"user_id", userId},
        {"ticket_id", PpanelAdapters::ni(at(follow, "ticket_id")).value_or(ticketId)},
        {"message", textOr(at(follow, "content")).toStdString()},
        {"created_at", intOr0(at(follow, "created_at"))},
        {"updated_at", intOr0(updated)},
        {"is_me", _followIsFromUser(follow)},
        {"is_image", _followIsImage(follow)},
    };
}

json PpanelContentAdapters::ticketRowToLegacyJson(const json &row)
{
    const qint64 id = intOr0(at(row, "id"));
    const qint64 userId = intOr0(at(row, "user_id"));
    const qint64 createdAt = intOr0(at(row, "created_at"));

    json messages = json::array();
    const QString description = textOr(at(row, "description"));
    // The description becomes the first message, with id 0 and the ticket's own times, so that the
    // conversation starts with the user's question. Trimming serves only this test; the text
    // itself is kept with its blanks. A blank description adds no message.
    if (!description.trimmed().isEmpty()) {
        messages.push_back(json{{"id", 0},
                                {"user_id", userId},
                                {"ticket_id", id},
                                {"message", description.toStdString()},
                                {"created_at", createdAt},
                                {"updated_at", createdAt},
                                {"is_me", true}});
    }
    const json &follows = at(row, "follow");
    if (follows.is_array()) {
        for (const json &follow : follows) {
            if (follow.is_object())
                messages.push_back(followRowToLegacyMessage(follow, id, userId));
        }
    }

    return json{
        {"id", id},
        {"user_id", userId},
        {"subject", textOr(firstNonNull(row, {"title", "subject"})).toStdString()},
        {"level", intOr0(at(row, "level"))},
        {"status", _mapTicketStatus(row)},
        {"reply_status", _inferTicketReplyStatus(row)},
        {"created_at", createdAt},
        {"updated_at", intOr0(at(row, "updated_at"))},
        {"message", std::move(messages)},
    };
}

// Must name each member that ticketRowToLegacyJson and its helpers read. In a row reduced to these
// paths a forgotten member is simply absent, so it would turn into 0 or an empty text without an
// error. The "follow[]." paths apply to the entries of the list.
const std::vector<std::string> &PpanelContentAdapters::ticketRowMembers()
{
    static const std::vector<std::string> members{"id",
                                                  "user_id",
                                                  "title",
                                                  "subject",
                                                  "level",
                                                  "status",
                                                  "description",
                                                  "created_at",
                                                  "updated_at",
                                                  "follow[].id",
                                                  "follow[].ticket_id",
                                                  "follow[].from",
                                                  "follow[].type",
                                                  "follow[].content",
                                                  "follow[].created_at",
                                                  "follow[].updated_at"};
    return members;
}

// ---- Knowledge ----

QString PpanelContentAdapters::_documentCategory(const json &row)
{
    const json &tags = at(row, "tags");
    // Only the first tag decides the category. It may be a plain value or an object with a name; a
    // blank one falls back to the default, so no item ends up under an empty heading.
    if (!tags.is_array() || tags.empty())
        return defaultCategory;
    const json &first = tags.front();
    QString name;
    if (first.is_object())
        name = textOr(firstNonNull(first, {"name", "title", "label"})).trimmed();
    else
        name = textOr(first).trimmed();
    return name.isEmpty() ? defaultCategory : name;
}

json PpanelContentAdapters::documentRowToLegacyKnowledgeItem(const json &row)
{
    return json{
        {"id", intOr0(at(row, "id"))},
        {"category", _documentCategory(row).toStdString()},
        {"title", textOr(at(row, "title")).toStdString()},
        {"updated_at", optionalInt(at(row, "updated_at"))},
    };
}

// Gives an object with one list of items per category. A body that is no object, or one without a
// list, gives an empty object and not a failure.
json PpanelContentAdapters::documentsEnvelopeToLegacyKnowledgeData(const json &body)
{
    json data = json::object();
    if (!body.is_object())
        return data;
    const std::optional<json> rows = PpanelAdapters::listFromEnvelope(body);
    if (!rows)
        return data;
    for (const json &row : *rows) {
        if (!row.is_object())
            continue;
        // A row is hidden only by a "show" that is there and not truthy; a row without the key is
        // kept.
        if (has(row, "show") && !PpanelAdapters::_truthy(at(row, "show")))
            continue;
        json item = documentRowToLegacyKnowledgeItem(row);
        // Read before the item is moved into its list below; after the move the item no longer
        // holds its category.
        const std::string category = textOr(item["category"], defaultCategory).toStdString();
        // The ordered JSON type keeps keys in the order they were added, so categories appear in
        // the order of their first visible row.
        if (!data.contains(category))
            data[category] = json::array();
        data[category].push_back(std::move(item));
    }
    for (auto &[category, items] : data.items()) {
        // Newest first within each category. Items without an update time count as 0 and come
        // after the dated ones, and equal times keep the panel's order.
        std::stable_sort(items.begin(), items.end(), [](const json &a, const json &b) {
            return sortKey(a, "updated_at") > sortKey(b, "updated_at");
        });
    }
    return data;
}

// "language" is what the caller passes, not something read from the document. Unlike the list,
// this does not drop a hidden document: "show" is passed on for the caller to judge.
json PpanelContentAdapters::documentToLegacyKnowledgeDetail(const json &document, const QString &language)
{
    return json{
        {"id", intOr0(at(document, "id"))},
        {"language", language.toStdString()},
        {"category", _documentCategory(document).toStdString()},
        {"title", textOr(at(document, "title")).toStdString()},
        {"body", textOr(firstNonNull(document, {"content", "body"})).toStdString()},
        {"show", PpanelAdapters::_truthy(at(document, "show"))},
        {"sort", optionalInt(at(document, "sort"))},
        {"created_at", optionalInt(at(document, "created_at"))},
        {"updated_at", optionalInt(at(document, "updated_at"))},
    };
}

// ---- Notices ----

json PpanelContentAdapters::announcementRowToLegacyNoticeJson(const json &row)
{
    QStringList tags;
    const json &rawTags = at(row, "tags");
    if (rawTags.is_array()) {
        for (const json &tag : rawTags) {
            // A null tag becomes an empty text here and is dropped. Comparing after trimming makes
            // "a" and " a " one tag.
            const QString text = textOr(tag).trimmed();
            if (!text.isEmpty() && !tags.contains(text))
                tags.append(text);
        }
    } else if (rawTags.is_string()) {
        // A bare text counts as one tag, whole: it is not split at commas.
        const QString text = textOr(rawTags).trimmed();
        if (!text.isEmpty())
            tags.append(text);
    }
    const bool pinned = PpanelAdapters::_truthy(at(row, "pinned"));
    // Gives pop-up and pinned announcements the tag that noticeHasClientTag looks for. With tags
    // ["a", " a "] and "pinned" true, the list becomes "a", the client tag, "pinned".
    if ((PpanelAdapters::_truthy(at(row, "popup")) || pinned) && !tags.contains(clientTag))
        tags.append(clientTag);
    if (pinned)
        tags.append(QStringLiteral("pinned"));

    json tagList = json::array();
    for (const QString &tag : tags)
        tagList.push_back(tag.toStdString());
    // Kept optional so that a missing image stays null and is not mistaken for an image with an
    // empty address.
    const std::optional<QString> image = contentTextOf(at(row, "img_url"));
    return json{
        {"id", intOr0(at(row, "id"))},
        {"title", textOr(at(row, "title")).toStdString()},
        {"content", textOr(at(row, "content")).toStdString()},
        {"show", PpanelAdapters::_truthy(at(row, "show"))},
        {"img_url", image ? json(image->toStdString()) : json()},
        {"created_at", intOr0(at(row, "created_at"))},
        {"updated_at", intOr0(at(row, "updated_at"))},
        {"pinned", at(row, "pinned")},
        {"popup", at(row, "popup")},
        {"tags", std::move(tagList)},
    };
}

std::vector<json> PpanelContentAdapters::announcementRowsFromEnvelope(const json &body)
{
    std::vector<json> rows;
    const std::optional<json> list = PpanelAdapters::listFromEnvelope(body);
    if (!list)
        return rows;
    for (const json &row : *list) {
        if (!row.is_object())
            continue;
        if (has(row, "show") && !PpanelAdapters::_truthy(at(row, "show")))
            continue;
        rows.push_back(announcementRowToLegacyNoticeJson(row));
    }
    return rows;
}

// ---- Invitations ----

std::optional<json> PpanelContentAdapters::inviteConfigFromSiteData(const std::optional<json> &siteConfig)
{
    if (!siteConfig)
        return std::nullopt;
    const json &invite = at(*siteConfig, "invite");
    if (!invite.is_object())
        return std::nullopt;
    // Holds its own copy, so the result stays valid after `siteConfig` is gone.
    return std::optional<json>(std::in_place, invite);
}

qint64 PpanelContentAdapters::resolveReferralPercentage(const std::optional<json> &siteConfig,
                                                        const json &user)
{
    const std::optional<qint64> own = PpanelAdapters::ni(at(user, "referral_percentage"));
    // The user's own rate wins only when it is above 0. With a site rate of 10, a user rate of 15
    // gives 15, while a user rate of 0 or none gives 10.
    if (own && *own > 0)
        return *own;
    const std::optional<json> invite = inviteConfigFromSiteData(siteConfig);
    return invite ? intOr0(at(*invite, "referral_percentage")) : 0;
}

json PpanelContentAdapters::inviteCodeResponseToLegacyJson(const std::optional<json> &counts,
                                                           const std::optional<json> &siteConfig,
                                                           const json &user)
{
    const qint64 userId = intOr0(at(user, "id"));
    const QString code = textOr(at(user, "refer_code")).trimmed();
    json codes = json::array();
    // PPanel keeps a single code on the user, so the list has at most one entry, identified by the
    // user's id. Without a code the list is empty, but the figures below are still given.
    if (!code.isEmpty()) {
        codes.push_back(json{{"id", userId},
                             {"user_id", userId},
                             {"code", code.toStdString()},
                             {"status", 0},
                             {"pv", 0},
                             {"created_at", intOr0(at(user, "created_at"))},
                             {"updated_at", intOr0(at(user, "updated_at"))}});
    }
    const json &noCounts = nullJson();
    // Both branches are references to constant JSON, so nothing is copied. Without counts, the
    // lookups read from null and the first two figures become 0.
    const json &figures = counts ? *counts : noCounts;
    // The figures have no keys: their position alone tells them apart, so the order must stay
    // registrations, total commission, commission balance, percentage.
    const json stat = json::array({
        intOr0(at(figures, "registers")),
        intOr0(at(figures, "total_commission")),
        intOr0(firstNonNull(user, {"commission", "commission_balance"})),
        resolveReferralPercentage(siteConfig, user),
    });
    return json{{"codes", std::move(codes)}, {"stat", stat}};
}

// ---- Traffic ----

json PpanelContentAdapters::trafficLogMapFromRow(const json &row)
{
    qint64 recordAt = firstInt(row, {"record_at", "timestamp"}).value_or(0);
    // A time of 0 is treated like a missing one. Only then is "date" tried, as the start of that
    // day in local time in milliseconds; a date that cannot be read leaves 0.
    if (recordAt == 0) {
        if (const std::optional<QString> date = contentTextOf(at(row, "date")))
            recordAt = localDayStartMillis(*date).value_or(recordAt);
    }
    // The rate is carried as text, so a number 2 becomes "2" and a missing rate "1.0".
    return json{
        {"u", firstInt(row, {"u", "upload"}).value_or(0)},
        {"d", firstInt(row, {"d", "download"}).value_or(0)},
        {"record_at", recordAt},
        {"server_rate",
         textOr(firstNonNull(row, {"server_rate", "traffic_ratio"}), QStringLiteral("1.0")).toStdString()},
    };
}

std::vector<json> PpanelContentAdapters::trafficLogMapsFromTrafficStatsResponse(const json &body)
{
    std::vector<json> rows;
    if (!body.is_object())
        return rows;
    const json &data = at(body, "data");
    // A failure message ends the read only when "data" is null or false; when it stands beside
    // real data, the data is still read.
    if (PpanelAdapters::failureMessage(body) && (data.is_null() || (data.is_boolean() && !data.get<bool>())))
        return rows;
    const json *list = nullptr;
    if (data.is_object()) {
        // The first key holding a list wins, even when that list is empty: with "list": [] and a
        // filled "records", the result is empty.
        for (const char *key : {"list", "stats", "records", "items", "traffic_stats", "traffic"}) {
            if (at(data, key).is_array()) {
                // Points into `body`, which outlives the loop below, so a long list is not copied.
                list = &at(data, key);
                break;
            }
        }
    } else if (data.is_array()) {
        list = &data;
    }
    if (!list)
        return rows;
    for (const json &row : *list) {
        if (row.is_object())
            rows.push_back(trafficLogMapFromRow(row));
    }
    return rows;
}

// ---- Withdrawal settings ----

json PpanelContentAdapters::withdrawCompatFromSiteConfig(const json &siteConfig)
{
    const json &currency = at(siteConfig, "currency");
    const QString symbol = currency.is_object() ? textOr(at(currency, "currency_symbol")) : QString();

    json methods = json::array();
    // A filled list replaces whatever was found before, while an object gives its keys as the
    // method names only when nothing was found yet. Empty lists change nothing.
    const auto trySet = [&methods](const json &value) {
        if (value.is_array() && !value.empty()) {
            methods = value;
        } else if (value.is_object() && methods.empty()) {
            json keys = json::array();
            for (const auto &[key, unused] : value.items())
                keys.push_back(key);
            methods = std::move(keys);
        }
    };
    // The order of these calls sets the precedence: among filled lists the last one wins. With
    // ["a"] here and ["b"] under "invite" the result is ["b"]; with an object under "invite" it
    // stays ["a"].
    trySet(at(siteConfig, "withdraw_methods"));
    trySet(at(at(siteConfig, "invite"), "withdraw_methods"));
    trySet(at(at(siteConfig, "commission"), "withdraw_methods"));
    const json &withdraw = at(siteConfig, "withdraw");
    if (withdraw.is_object())
        trySet(firstNonNull(withdraw, {"methods", "list", "withdraw_methods"}));
    return json{{"currency_symbol", symbol.toStdString()}, {"withdraw_methods", std::move(methods)}};
}

// ---- Commission ----

json PpanelContentAdapters::commissionLogToLegacyJson(const json &row, qint64 position)
{
    // Tested for emptiness rather than null, so that an "order_no" sent as "" still gives way to
    // "trade_no".
    QString tradeNo = textOr(at(row, "order_no"));
    if (tradeNo.isEmpty())
        tradeNo = textOr(at(row, "trade_no"));
    qint64 amount = intOr0(firstNonNull(row, {"amount", "get_amount"}));
    // Refunds (333), withdrawals (334) and conversions to the balance (336) take commission away: the
    // legacy shape carries them as negative amounts.
    const std::optional<qint64> type = PpanelAdapters::ni(at(row, "type"));
    // Only a positive amount is flipped: 500 of type 334 becomes -500, and an amount already sent
    // as -500 stays so. A missing type matches none of the three.
    if (type == 333 || type == 334 || type == 336)
        amount = amount > 0 ? -amount : amount;
    return json{
        {"id", PpanelAdapters::ni(at(row, "id")).value_or(position)},
        {"trade_no", tradeNo.toStdString()},
        {"order_amount", intOr0(at(row, "order_amount"))},
        {"get_amount", amount},
        {"created_at", intOr0(firstNonNull(row, {"timestamp", "created_at"}))},
    };
}

// Has to keep step with commissionLogToLegacyJson: a member read there but not named here would be
// missing from a reduced row. Without "type", for instance, withdrawals would show as income.
const std::vector<std::string> &PpanelContentAdapters::commissionLogRowMembers()
{
    static const std::vector<std::string> members{"id",           "order_no",   "trade_no",
                                                  "amount",       "get_amount", "type",
                                                  "order_amount", "timestamp",  "created_at"};
    return members;
}

json PpanelContentAdapters::commissionLogsEnvelopeToLegacyJson(const json &body)
{
    if (!body.is_object())
        return json{{"data", json::array()}, {"total", 0}};
    std::optional<json> rows;
    qint64 total = 0;
    const json &data = at(body, "data");
    if (data.is_object()) {
        if (at(data, "list").is_array())
            rows = at(data, "list");
        // The panel's total may be larger than the rows at hand, since it can count further pages.
        // The number of rows stands in only when no readable total is named.
        total = PpanelAdapters::ni(at(data, "total")).value_or(rows ? qint64(rows->size()) : 0);
    } else {
        rows = PpanelAdapters::listFromEnvelope(body);
        total = rows ? qint64(rows->size()) : 0;
    }
    json converted = json::array();
    if (rows) {
        for (const json &row : *rows) {
            // The position counts converted rows from 1, so a skipped entry leaves no gap in the
            // ids given to rows without their own.
            if (row.is_object())
                converted.push_back(commissionLogToLegacyJson(row, qint64(converted.size()) + 1));
        }
    }
    // A total of 0 beside rows is replaced by the count: two rows with "total": 0 give 2. An empty
    // list keeps 0.
    if (total == 0)
        total = qint64(converted.size());
    return json{{"data", std::move(converted)}, {"total", total}};
}
