#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

// The TXT texts of a DNS-over-HTTPS answer ({"Answer": [{"type": 16, "data": ...}, ...]}) joined in answer
// order (other record types skipped), each read as DNS character-strings, then stripped of every blank;
// none when the answer holds no records or nothing is left.
std::optional<QString> dnsTxtPayload(const nlohmann::ordered_json &answer);
