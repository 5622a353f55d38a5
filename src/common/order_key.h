#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <stdexcept>

// Fractional order keys: texts that sort as plain strings and between any two of which another key can
// always be made, so moving one row of an ordered table rewrites only that row's key.
//
// A key is an integer part (a head letter that fixes how many base-62 digits follow: "a".."z" give 1..26,
// "Z".."A" give 1..26 and sort before the lower-case ones) and an optional fraction that never ends in "0".
// Every failure throws std::invalid_argument with the user-visible message.
class Indexing
{
  public:
    // A key strictly between a and b; an absent side is an open end. Both absent gives "a0".
    static QString generateKeyBetween(const std::optional<QString> &a, const std::optional<QString> &b);

    // n ascending keys starting at "a0", each the next integer after the previous; n < 1 gives none.
    static QList<QString> generateNKeysBetween(int n);
};

// Stateless: the one shared instance only exists so call sites read like the rest of the helpers.
inline constexpr Indexing indexing{};
