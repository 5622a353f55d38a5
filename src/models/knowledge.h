#pragma once

#include "common/json_read.h"

#include <QList>
#include <QString>
#include <optional>
#include <vector>

// One entry of the knowledge-base list.
struct KnowledgeItem
{
    qint64 id = 0;
    QString category{};
    QString title{};
    std::optional<qint64> updatedAt{};

    bool operator==(const KnowledgeItem &) const = default;
};

struct KnowledgeCategory
{
    QString name{};
    QList<KnowledgeItem> items{};

    bool operator==(const KnowledgeCategory &) const = default;
};

// The knowledge base by category, in the order the panel lists the categories.
struct KnowledgeListResponse
{
    std::vector<KnowledgeCategory> categories{};

    bool operator==(const KnowledgeListResponse &) const = default;
};

// One knowledge-base article.
struct KnowledgeDetail
{
    qint64 id = 0;
    QString language{};
    QString category{};
    QString title{};
    QString body{};
    std::optional<qint64> sort{};
    std::optional<qint64> show{};
    std::optional<qint64> createdAt{};
    std::optional<qint64> updatedAt{};

    bool operator==(const KnowledgeDetail &) const = default;
};

struct KnowledgeDetailResponse
{
    KnowledgeDetail data{};

    bool operator==(const KnowledgeDetailResponse &) const = default;
};

// {"id", "category", "title", "updated_at"}, read leniently as the detail is: numbers truncated, numeric
// texts parsed, texts in their text form. Fails only for a value that is not an object.
template <> KnowledgeItem fromJson<KnowledgeItem>(const Json &json);
Json toJson(const KnowledgeItem &item);
// {"data": {category: [item, ...], ...}}; anything else in "data" gives an empty knowledge base. An item
// that cannot be read is left out, the rest of its category kept.
template <> KnowledgeListResponse fromJson<KnowledgeListResponse>(const Json &json);
Json toJson(const KnowledgeListResponse &response);
// Lenient: numbers truncated, numeric texts parsed; texts in their text form. Never fails for an object.
template <> KnowledgeDetail fromJson<KnowledgeDetail>(const Json &json);
Json toJson(const KnowledgeDetail &detail);
// {"data": object}; a "data" that is not an object fails with JsonReadError.
template <> KnowledgeDetailResponse fromJson<KnowledgeDetailResponse>(const Json &json);
Json toJson(const KnowledgeDetailResponse &response);
