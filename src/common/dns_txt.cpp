/*
 * Extracts one text payload from a parsed DNS answer. dnsTxtPayload() skips malformed or non-TXT
 * records, unquotes the rest with txtCharacterStrings() and joins their bytes before decoding and
 * removing blanks.
 */
#include "common/dns_txt.h"

#include <QByteArray>

namespace {

// The text of one TXT record as a resolver shows it: one or more DNS character-strings, each in double
// quotes with `\"`, `\\` and `\DDD` escapes. Text outside quotes (some resolvers leave it bare) is taken
// as it is.
QByteArray txtCharacterStrings(const QByteArray &data)
{
    QByteArray out;
    out.reserve(data.size());
    bool quoted = false;
    for (qsizetype i = 0; i < data.size(); ++i) {
        const char c = data[i];
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (quoted && c == '\\' && i + 1 < data.size()) {
            const auto isDigit = [&](qsizetype at) {
                return at < data.size() && data[at] >= '0' && data[at] <= '9';
            };
            // Three digits are a decimal byte value: \065 gives 6 * 10 + 5 = 65, "A". Above 255,
            // as in \300, only the backslash is dropped and the digits stay as text.
            if (isDigit(i + 1) && isDigit(i + 2) && isDigit(i + 3)) {
                const int value = (data[i + 1] - '0') * 100 + (data[i + 2] - '0') * 10 + (data[i + 3] - '0');
                if (value <= 255) {
                    out.append(char(value));
                    i += 3;
                    continue;
                }
            }
            // Stepping past the escaped character here keeps an escaped quote from toggling
            // `quoted`.
            out.append(data[++i]);
            continue;
        }
        out.append(c);
    }
    return out;
}

} // namespace

std::optional<QString> dnsTxtPayload(const nlohmann::ordered_json &answer)
{
    if (!answer.is_object())
        return std::nullopt;
    const auto records = answer.find("Answer");
    if (records == answer.end() || !records->is_array() || records->empty())
        return std::nullopt;
    QByteArray joined;
    for (const auto &record : *records) {
        if (!record.is_object())
            continue;
        const auto type = record.find("type");
        // Compared as a double, so 16 and 16.0 both count.
        if (type == record.end() || !type->is_number() || type->get<double>() != 16)
            continue;
        const auto data = record.find("data");
        if (data == record.end() || !data->is_string())
            continue;
        joined += txtCharacterStrings(QByteArray::fromStdString(data->get<std::string>()));
    }
    // UTF-8 is decoded only after joining, so a character whose bytes are split between two
    // strings or records stays whole.
    QString payload;
    for (const QChar c : QString::fromUtf8(joined)) {
        if (!c.isSpace())
            payload.append(c);
    }
    if (payload.isEmpty())
        return std::nullopt;
    return payload;
}
