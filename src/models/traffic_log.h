#pragma once

#include "common/json_read.h"

#include <QString>
#include <optional>

// One row of the daily traffic log.
struct TrafficLog
{
    qint64 u = 0;
    qint64 d = 0;
    // When the row was recorded, as the panel sends it (Unix seconds or milliseconds).
    qint64 recordAt = 0;
    // The traffic multiplier of the server, as text ("1.0", "0.5").
    QString serverRate = QStringLiteral("1.0");

    bool operator==(const TrafficLog &) const = default;
};

// The start of the local day named by a date text ("2024-05-01" or "2024-05-01T00:00:00Z", at least ten
// characters; the part before the first "T" split at "-" into three decimal numbers), in milliseconds
// since the Unix epoch; nothing for any other text. Days and months past their range roll over into the
// next month or year ("2024-02-30" is the 1st of March).
std::optional<qint64> localDayStartMillis(const QString &date);

// Lenient: "u" else "upload", "d" else "download", "record_at" else "timestamp" (when that is missing
// or 0, the local day of "date"), "server_rate" else "traffic_ratio" as text. Throws JsonReadError only
// when `json` is not an object.
template <> TrafficLog fromJson<TrafficLog>(const Json &json);
Json toJson(const TrafficLog &log);
// Equal records hash alike.
size_t qHash(const TrafficLog &log, size_t seed = 0);
// "TrafficLog(u: 1, d: 2, recordAt: 3, serverRate: 1.0)".
QString textForm(const TrafficLog &log);
