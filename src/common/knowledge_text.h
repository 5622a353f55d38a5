#pragma once

#include "common/date_time_ext.h"

#include <QDateTime>
#include <QString>
#include <optional>

// The language the knowledge base is asked in, from the stored language choice ("zh_CN", "ja", none):
// no usable choice asks for "zh-CN"; Chinese is "zh-TW" for Taiwan and "zh-CN" otherwise; any other
// language its code alone.
QString knowledgeRequestLanguage(const std::optional<QString> &locale);

// An article's age: minutes under an hour, hours under a day, days under a week, else the local date
// "yyyy-MM-dd". A time in the future counts as now ("0 minutes ago").
QString knowledgeRelativeTime(const QDateTime &then, const QDateTime &now, const AgeTexts &texts);
