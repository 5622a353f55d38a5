/*
 * Reads the knowledge base and its articles from JSON into typed records and writes them back. How
 * much is forgiven depends on the level: the list reader turns an unusable "data" into an empty
 * list, the item and detail readers insist on an object but tolerate odd fields, and the detail
 * response insists on an object inside "data" too. Field values pass through lenientInt and
 * lenientText, which keeps the item and detail readers in step.
 */
#include "models/knowledge.h"

#include "models/user_info.h"

namespace {

void requireKnowledgeObject(const Json &json)
{
    if (!json.is_object())
        json_detail::throwWrongKind(json, "object");
}

// Integers and truncated numbers, parsed texts; nothing for anything else (booleans included).
std::optional<qint64> lenientInt(const Json &value)
{
    // Turned away first, so true and false give no number whatever jsonInt would make of them.
    if (value.is_boolean())
        return std::nullopt;
    return AccountJson::jsonInt(value);
}

QString lenientText(const Json &value)
{
    return AccountJson::textOf(value).value_or(QString());
}

} // namespace

template <> KnowledgeItem fromJson<KnowledgeItem>(const Json &json)
{
    requireKnowledgeObject(json);
    // Panels send ids and times as numbers or numeric text and titles as text or numbers: read them as the
    // article itself is read, so no article drops out of its category over a field's kind.
    const auto at = [&json](const char *key) -> const Json & { return AccountJson::valueAt(json, key); };
    return KnowledgeItem{
        .id = lenientInt(at("id")).value_or(0),
        .category = lenientText(at("category")),
        .title = lenientText(at("title")),
        .updatedAt = lenientInt(at("updated_at")),
    };
}

Json toJson(const KnowledgeItem &item)
{
    return Json{
        {"id", item.id}, {"category", item.category}, {"title", item.title}, {"updated_at", item.updatedAt}};
}

template <> KnowledgeListResponse fromJson<KnowledgeListResponse>(const Json &json)
{
    KnowledgeListResponse response;
    const Json &data = AccountJson::valueAt(json, "data");
    if (!data.is_object())
        return response;
    for (const auto &[name, list] : data.items()) {
        KnowledgeCategory category{.name = QString::fromStdString(name)};
        // A category whose value is not a list is still kept, with no items, so its name is not
        // lost.
        if (list.is_array()) {
            for (const Json &entry : list) {
                try {
                    // The item reader throws for an entry that is not an object; with the try
                    // inside the loop, ["x", {"id": 7}] still yields item 7.
                    category.items.append(fromJson<KnowledgeItem>(entry));
                } catch (const JsonReadError &) {
                    // One broken entry must not hide the rest of the category.
                }
            }
        }
        response.categories.push_back(std::move(category));
    }
    return response;
}

Json toJson(const KnowledgeListResponse &response)
{
    Json data = Json::object();
    for (const KnowledgeCategory &category : response.categories) {
        Json items = Json::array();
        for (const KnowledgeItem &item : category.items)
            items.push_back(toJson(item));
        // The name becomes the key, so when two categories share one, the later list replaces the
        // earlier.
        data[category.name.toStdString()] = std::move(items);
    }
    return Json{{"data", std::move(data)}};
}

template <> KnowledgeDetail fromJson<KnowledgeDetail>(const Json &json)
{
    requireKnowledgeObject(json);
    const auto at = [&json](const char *key) -> const Json & { return AccountJson::valueAt(json, key); };
    // The id falls back to 0, while sort, show and the two times stay empty when unreadable, so a
    // caller can tell a missing value from a real 0.
    return KnowledgeDetail{
        .id = lenientInt(at("id")).value_or(0),
        .language = lenientText(at("language")),
        .category = lenientText(at("category")),
        .title = lenientText(at("title")),
        .body = lenientText(at("body")),
        .sort = lenientInt(at("sort")),
        .show = lenientInt(at("show")),
        .createdAt = lenientInt(at("created_at")),
        .updatedAt = lenientInt(at("updated_at")),
    };
}

Json toJson(const KnowledgeDetail &detail)
{
    return Json{{"id", detail.id},
                {"language", detail.language},
                {"category", detail.category},
                {"title", detail.title},
                {"body", detail.body},
                {"sort", detail.sort},
                {"show", detail.show},
                {"created_at", detail.createdAt},
                {"updated_at", detail.updatedAt}};
}

template <> KnowledgeDetailResponse fromJson<KnowledgeDetailResponse>(const Json &json)
{
    requireKnowledgeObject(json);
    const Json &data = AccountJson::valueAt(json, "data");
    // Checked here, ahead of the detail reader's own test, so that the error names "data" as the
    // place that failed.
    if (!data.is_object())
        throw JsonReadError("data", "expected an object, got " + json_detail::kindName(data));
    return KnowledgeDetailResponse{.data = fromJson<KnowledgeDetail>(data)};
}

Json toJson(const KnowledgeDetailResponse &response)
{
    return Json{{"data", toJson(response.data)}};
}
