#pragma once

#include "common/json_read.h"
#include "enums/enum_names.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <optional>
#include <type_traits>

// Small helpers shared by the records' text forms and hashes.

namespace record_text {
// "2024-05-01 12:34:56.789", with "Z" or the offset when the time is not local.
QString dateTimeText(const QDateTime &dateTime);

// The text of one field value inside a record's text form: texts as they are, absent values as
// "null", lists as "[a, b]", enumerations in their "Type.value" form, records in their own form.
template <typename T> QString textOf(const T &value)
{
    if constexpr (std::is_same_v<T, QString>) {
        return value;
    } else if constexpr (std::is_same_v<T, bool>) {
        return value ? QStringLiteral("true") : QStringLiteral("false");
    } else if constexpr (std::is_arithmetic_v<T>) {
        return QString::number(value);
    } else if constexpr (NamedEnum<T>) {
        return textForm(value);
    } else if constexpr (std::is_same_v<T, QDateTime>) {
        return dateTimeText(value);
    } else if constexpr (std::is_same_v<T, Json>) {
        return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
    } else if constexpr (json_detail::IsOptional<T>::value) {
        return value ? textOf(*value) : QStringLiteral("null");
    } else if constexpr (json_detail::IsList<T>::value) {
        QString text = QStringLiteral("[");
        for (qsizetype i = 0; i < value.size(); ++i) {
            if (i > 0)
                text += QStringLiteral(", ");
            text += textOf(value[i]);
        }
        return text + QStringLiteral("]");
    } else {
        return textForm(value);
    }
}
} // namespace record_text

namespace record_hash {
// Qt has no qHash for std::optional; an absent value hashes apart from every present one.
template <typename T> size_t hashOf(const std::optional<T> &value, size_t seed = 0)
{
    return value ? qHashMulti(seed, true, *value) : qHash(false, seed);
}
} // namespace record_hash
