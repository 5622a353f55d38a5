#pragma once

#include <QString>

class DbContext;

// Bringing a database file to schema version 3, on the worker, before any other statement of the run.
//
//   version 0 (new file)  create the six tables and the four indexes
//   version 1             add proxy_groups and icon_records, convert the old one-column rules table,
//                         clean old rule data and renumber the link keys (twice, as version 2 does)
//   version 2             clean old rule data, renumber the link keys
//   version 3             nothing
//   version 4 or later    nothing (the file is taken as version 3)
//
// Then, unless this installation has done it before, the old rule data is cleaned once more. All of it,
// the version write included, is one transaction: a step that fails leaves the file exactly as it was,
// and the next start tries again.
namespace SchemaMigration {

struct Outcome
{
    // The version the file had.
    int fromVersion = 0;
    // Whether the one-time cleaning ran (the caller then records that it did).
    bool sanitized = false;
};

Outcome open(DbContext &context, bool alreadySanitized);

int userVersion(DbContext &context);
void create(DbContext &context);
void upgrade(DbContext &context, int from, int to);

// Only the schema's own table names are accepted; anything else throws std::invalid_argument.
bool tableExists(DbContext &context, const QString &table);
bool columnExists(DbContext &context, const QString &table, const QString &column);

void migrateRules(DbContext &context);
void sanitizeLegacyRuleData(DbContext &context);

} // namespace SchemaMigration
