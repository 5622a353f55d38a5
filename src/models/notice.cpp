/*
 * Reads one raw notice row into the record the pages show, and writes such a record back under the
 * same keys. Only a row that is not an object fails; inside an object, a value that cannot be used
 * gives way to a default. The member list and the reader name the same keys, so a new field
 * belongs in both.
 */
#include "models/notice.h"

#include "models/user_info.h"

const std::vector<std::string> &noticeRowMembers()
{
    static const std::vector<std::string> members{"id",      "title",      "content",    "show",
                                                  "img_url", "created_at", "updated_at", "tags[]"};
    return members;
}

template <> Notice fromJson<Notice>(const Json &json)
{
    if (!json.is_object())
        json_detail::throwWrongKind(json, "object");
    const auto at = [&json](const char *key) -> const Json & { return AccountJson::valueAt(json, key); };
    // Only a boolean or a number can show a notice: the number 1 reads as true, the text "1" as
    // false.
    const Json &show = at("show");
    QStringList tags;
    if (at("tags").is_array()) {
        for (const Json &tag : at("tags")) {
            // An element without a text form is skipped, so the list can be shorter than the
            // panel's.
            if (const std::optional<QString> text = AccountJson::textOf(tag))
                tags.append(*text);
        }
    }
    return Notice{
        .id = AccountJson::userInfoInt(at("id")),
        .title = AccountJson::textOf(at("title")).value_or(QString()),
        .content = AccountJson::textOf(at("content")).value_or(QString()),
        .show = show.is_boolean() ? show.get<bool>() : (show.is_number() && show.get<double>() != 0),
        .imgUrl = AccountJson::textOf(at("img_url")),
        .createdAt = AccountJson::userInfoInt(at("created_at")),
        .updatedAt = AccountJson::userInfoInt(at("updated_at")),
        .tags = std::move(tags),
    };
}

Json toJson(const Notice &notice)
{
    return Json{{"id", notice.id},
                {"title", notice.title},
                {"content", notice.content},
                {"show", notice.show},
                {"img_url", notice.imgUrl},
                {"created_at", notice.createdAt},
                {"updated_at", notice.updatedAt},
                {"tags", notice.tags}};
}
