#pragma once

#include "common/json_read.h"
#include "database/profile_rule_link.h"
#include "models/clash_config_rule.h"
#include "models/common.h"
#include "models/config.h"
#include "models/profile.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class Preferences;

// What the upgrade of the old data layout hands to the start-up handler: the settings map in the
// current key layout, and the profiles, scripts, rules and rule scopes found in it with new numeric
// ids. The script texts and the profile files are already on disk under the new ids.
struct MigrationData
{
    std::optional<Json> configMap{};
    QList<Rule> rules{};
    QList<Script> scripts{};
    QList<Profile> profiles{};
    QList<ProfileRuleLink> links{};
    // Always empty: the old layout kept no proxy groups of its own.
    QList<ProxyGroup> proxyGroups{};

    bool operator==(const MigrationData &) const = default;
};

QString textForm(const MigrationData &data);

// Puts the profiles, scripts, rules, rule scopes and proxy groups of a migration into the local
// database. The database provides the real one.
class LegacyDataRestorer
{
  public:
    virtual ~LegacyDataRestorer() = default;
    virtual QCoro::Task<void> restore(const MigrationData &data) = 0;
};

// Old text id -> new numeric id.
using LegacyIds = QHash<QString, qint64>;

// Converts the old data layout (data version 0) into the current one, on the calling thread. Ids of the
// old layout were texts; every old id gets one new time-ordered id, the same for objects of different
// kinds that shared an old id. `ids`, when given, holds ids to reuse and receives every id given. Script texts are written to "<newHome>/scripts/<new id>.js" and profile
// files copied from "<oldHome>/profiles/<old id>.yaml" to "<newHome>/profiles/<new id>.yaml" (the old
// file stays). Throws on a rule or script of the wrong shape, a profile the profile reader rejects and
// a file that cannot be written; files written before the failure stay.
MigrationData oldToNow(Json configMap, const QString &oldHome, const QString &newHome,
                       LegacyIds *ids = nullptr);
// The same on a background worker, with the program's home directory as both homes.
QCoro::Task<MigrationData> oldToNowTask(Json configMap);
QCoro::Task<MigrationData> oldToNowTask(Json configMap, QString homeDir);

// Upgrades the stored data once, at start, and gives the settings record to start with.
class Migration
{
  public:
    static constexpr qint64 currentVersion = 1;
    // Receives the converted data and gives the record to use. The start-up handler stores the lists in
    // the database and saves the record.
    using Handler = std::function<QCoro::Task<Config>(MigrationData)>;

    Migration(Preferences &prefs, QString homeDir);

    // `configMap` is the stored settings map (Preferences::getConfigMap), nothing when there is none.
    //  - version 1: the record read from the map. A map that cannot be read but carries the old
    //    layout's "proxiesStyle" is migrated as version 0. Any other unreadable map is kept aside under
    //    "config_unreadable_<milliseconds>" and "config" starts again from the defaults; every other
    //    preference stays, the handler is not called and the version is not rewritten.
    //  - version 0: the legacy core patch "clash_config" joins the map as "patchClashConfig", the map is
    //    converted (oldToNowTask) and handed to the handler; afterwards version 1 is written and only
    //    then is "clash_config" removed, so a failed run can be tried again at the next start.
    //    Before the handler runs, the map and the new ids are recorded under
    //    "legacy_migration_journal": a run that ends before version 1 is written (failed or killed) is
    //    repeated from that record with the same ids, so the handler's writes repeat rather than add
    //    a second copy. The record goes once version 1 is written.
    //  - any other version: the handler gets the map as it is and empty lists; version 1 is written.
    // A failing conversion or handler fails the task; the version then stays as it was.
    QCoro::Task<Config> migrationIfNeeded(std::optional<Json> configMap, Handler handler);

  private:
    QCoro::Task<Config> resetUnreadable(QString reason);
    // The version-0 conversion with its record; nothing when there is nothing to convert.
    QCoro::Task<std::optional<MigrationData>> convertOldLayout(std::optional<Json> configMap);
    QCoro::Task<> dropFinishedJournal();

    Preferences &m_prefs;
    QString m_homeDir;
};

// The process-wide instance on the program's preferences and home directory.
Migration &migration();

// The start-up handler: the record read from the converted map (Config::realFromJson), the lists stored
// through `restorer`, then the record saved under "config".
Migration::Handler makeStartupMigrationHandler(LegacyDataRestorer &restorer, Preferences &prefs);
