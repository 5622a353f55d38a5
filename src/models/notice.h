#pragma once

#include "common/json_read.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

// The panels' notices travel as JSON objects in the legacy panel's shape ("id", "title", "content",
// "show", "img_url", "created_at", "updated_at", "tags", ...): the filters judge the raw values, so the
// rows are kept as they came and read into a Notice only for display. The list is shared, not copied, as
// it passes from the reader to the cache, the store and the pages.
using NoticeRows = QList<Json>;

// What of a notice row the program reads (panelpages::Members): of "tags" the single values.
const std::vector<std::string> &noticeRowMembers();

// One notice as the pages show it.
struct Notice
{
    qint64 id = 0;
    QString title{};
    QString content{};
    bool show = false;
    std::optional<QString> imgUrl{};
    qint64 createdAt = 0;
    qint64 updatedAt = 0;
    QStringList tags{};

    bool operator==(const Notice &) const = default;
};

// Lenient: numbers truncated or parsed, texts in their text form, "show" true for true or a non-zero
// number, "tags" the text forms of a list's non-null elements. Throws JsonReadError only when `json` is
// not an object.
template <> Notice fromJson<Notice>(const Json &json);
Json toJson(const Notice &notice);
