/*
 * Runs the settings migration on stores filled with old, current, unreadable or newer data, and
 * compares the returned record, what the handler received and what is stored afterwards. The
 * conversion is also called directly to check the files it writes and the ids it assigns. The
 * steps under test have a fixed order: the handler restores the data and saves the record, then
 * the version is written, and the legacy entries are removed last. Several tests stop a run
 * between these steps and start again, which must give the same result without duplicates.
 */
#include "common/preferences.h"
#include "database/data_migration.h"
#include "models/config_preferences.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <exception>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <vector>

namespace {

// The blocking wait of the coroutine library loses a task's exception (and never returns); this
// carries it out of the task and throws it again here.
template <typename T> T await(QCoro::Task<T> task)
{
    // The lambda captures nothing and takes everything as parameters, because a coroutine's
    // parameters live in its frame while captures live in the lambda object. The reference to
    // error stays valid, since waitFor blocks this function until the task has finished.
    auto caught = [](QCoro::Task<T> inner, std::exception_ptr &error) -> QCoro::Task<std::optional<T>> {
        try {
            co_return co_await inner;
        } catch (...) {
            error = std::current_exception();
        }
        co_return std::nullopt;
    };
    std::exception_ptr error;
    std::optional<T> result = QCoro::waitFor(caught(std::move(task), error));
    if (error)
        std::rethrow_exception(error);
    // Without an error the optional was filled by the co_return in the try block, so it can be
    // dereferenced here. T cannot be void, as std::optional does not allow it.
    return std::move(*result);
}

// A missing file and an empty one both give an empty array, so tests of absence have to use
// QFile::exists instead.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Builds the smallest profile entry the tests expect the reader to accept. An entry with just an
// id and a label is rejected, as the test of bad old data shows.
Json profileEntry(const char *id, Json extra = Json::object())
{
    Json entry{{"id", id},
               {"label", std::string("profile ") + id},
               {"url", ""},
               {"autoUpdateDuration", 86400000000}};
    // Merges at the top level only: a key in extra replaces the whole value of the same key in the
    // entry.
    entry.update(extra);
    return entry;
}

// An old-layout settings map with one object of every kind.
Json oldLayoutMap()
{
    // The entries refer to each other by old text ids. Profile "p1" uses script "s1", disables the
    // global rule "r1" and adds "r2" of its own, while "nowhere" matches no rule. "s1" is also the
    // id of the second profile. Script "s2" lacks a label and the third profile lacks an id, so
    // both are left out of the result: the tests count one script, two rules and two profiles.
    return Json{
        {"appSetting", {{"autoRun", true}}},
        {"proxiesStyle", {{"type", "list"}}},
        {"isAccessControl", true},
        {"accessControl", {{"mode", "acceptSelected"}}},
        {"vpnProps", {{"ipv6", false}}},
        {"scripts",
         {{{"id", "s1"}, {"content", "function main(c){return c}"}, {"label", "keep"}},
          {{"id", "s2"}, {"content", "x"}}}},
        {"rules", {{{"id", "r1"}, {"ruleAction", "DOMAIN"}, {"content", "a.com"}, {"ruleTarget", "DIRECT"}}}},
        {"profiles",
         {profileEntry("p1", {{"overwrite",
                               {{"type", "script"},
                                {"standardOverwrite",
                                 {{"addedRules",
                                   {{{"id", "r2"},
                                     {"ruleAction", "DOMAIN"},
                                     {"content", "b.com"},
                                     {"ruleTarget", "REJECT"}}}},
                                  {"disabledRuleIds", {"r1", "nowhere"}}}},
                                {"scriptOverwrite", {{"scriptId", "s1"}}}}}}),
          profileEntry("s1"), Json{{"label", "no id"}}}},
        {"currentProfileId", "p1"},
    };
}

class MigrationTest : public ::testing::Test
{
  protected:
    // Gives only "p1" a file on disk; the profile "s1" has none, which the file counts in later
    // tests rely on.
    MigrationTest() { writeFile(home.filePath(QStringLiteral("profiles/p1.yaml")), "proxies: []\n"); }

    QString homePath() const { return home.path(); }

    // Runs the start-up path on what the preferences hold; the handler records what it got and gives
    // the record read from the converted map.
    Config migrate(bool failHandler = false)
    {
        // A new Migration for each call, as a new start of the program would have; what carries
        // over between calls is the preferences and the files.
        Migration migration(prefs, homePath());
        const auto map = QCoro::waitFor(prefs.getConfigMap());
        // Goes through await and not waitFor, because the handler may throw and the test needs to
        // see that exception.
        return await(
            migration.migrationIfNeeded(map, [this, failHandler](MigrationData data) -> QCoro::Task<Config> {
                // Recorded before the possible throw, so a failed run is counted too.
                handled.push_back(data);
                if (failHandler)
                    throw std::runtime_error("database refused");
                // When no settings are handed on, JSON null is read instead, which gives the
                // default record.
                co_return Config::realFromJson(data.configMap.value_or(Json()));
            }));
    }

    // The text goes in as it is, without parsing, so a test can also store something that is not
    // JSON. The version entry is written only on request; without it the version reads as 0.
    void store(bool versionOne, const QByteArray &configText)
    {
        if (versionOne) {
            ASSERT_TRUE(QCoro::waitFor(prefs.setVersion()));
        }
        ASSERT_TRUE(QCoro::waitFor(prefs.setString(QStringLiteral("config"), QString::fromUtf8(configText))));
    }

    std::optional<Config> storedConfig()
    {
        const auto map = QCoro::waitFor(prefs.getConfigMap());
        // Uses the plain reader, not realFromJson as at start-up. The start-up reader resets some
        // values, developerMode for one, and would hide what was really saved.
        return map ? std::optional<Config>(fromJson<Config>(*map)) : std::nullopt;
    }

    qint64 version() { return QCoro::waitFor(prefs.getVersion()); }
    std::optional<QString> text(const char *key)
    {
        return QCoro::waitFor(prefs.getString(QString::fromLatin1(key)));
    }

    // Declared before prefs, whose initialiser takes its folder from here, and destroyed after it.
    QTemporaryDir home;
    Preferences prefs{home.filePath(QStringLiteral("prefs"))};
    std::vector<MigrationData> handled;
};

TEST_F(MigrationTest, FirstStartHandsNothingOnAndWritesVersionOne)
{
    const Config config = migrate();
    // The handler runs even when nothing is stored. It gets empty data, and the version is written
    // once it has succeeded.
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0], MigrationData{});
    EXPECT_EQ(config, Config{});
    EXPECT_EQ(version(), 1);
}

TEST_F(MigrationTest, CurrentDataIsReadWithoutTheHandler)
{
    Config stored;
    stored.overrideDns = true;
    stored.appSettingProps.developerMode = true;
    store(true, QByteArray::fromStdString(toJson(stored).dump()));

    const Config config = migrate();
    // Version one together with a readable record in the current layout is the only combination
    // here that does without the handler.
    EXPECT_TRUE(handled.empty());
    EXPECT_TRUE(config.overrideDns);
    EXPECT_FALSE(config.appSettingProps.developerMode) << "read through the start-up reader";
}

TEST_F(MigrationTest, UnreadableCurrentDataIsKeptAsideAndOnlyConfigIsReset)
{
    struct Case
    {
        const char *name;
        QByteArray configText;
    };
    // The two texts fail at different points: the first parses as JSON but holds text where a
    // boolean belongs, while the second does not parse at all.
    const Case cases[] = {
        {"wrong kind", R"({"overrideDns": "yes"})"},
        {"not JSON", "{broken"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share the fixture's store. Without clearing it, the copy kept aside in the
        // first round would still be there and the count below would be 2.
        ASSERT_TRUE(QCoro::waitFor(prefs.clearPreferences()));
        store(true, c.configText);
        // An unrelated entry, there to show that the reset replaces the config entry and does not
        // clear the whole store.
        ASSERT_TRUE(QCoro::waitFor(prefs.setBool(QStringLiteral("api_uses_ppanel_routes"), true)));

        EXPECT_EQ(migrate(), Config{});
        EXPECT_TRUE(handled.empty());
        EXPECT_EQ(version(), 1);
        EXPECT_EQ(QCoro::waitFor(prefs.getBool(QStringLiteral("api_uses_ppanel_routes"))), true);
        EXPECT_EQ(storedConfig(), Config{});
        // The rest of the key's name is not fixed, so the keys are filtered by its known part.
        // Exactly one copy may exist, and it must hold the original text unchanged.
        QStringList aside = QCoro::waitFor(prefs.keys()).filter(QStringLiteral("config_unreadable_"));
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(text(aside[0].toLatin1().constData()), QString::fromUtf8(c.configText));
    }
}

TEST_F(MigrationTest, OldLayoutUnderVersionOneIsMigrated)
{
    // The current reader fails on it (a text profile id), but "proxiesStyle" marks the old layout.
    store(true, QByteArray::fromStdString(oldLayoutMap().dump()));

    const Config config = migrate();
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0].profiles.size(), 2);
    EXPECT_TRUE(config.appSettingProps.autoRun);
    EXPECT_EQ(config.proxiesStyleProps.type, ProxiesType::list);
    // The record named its profile as "p1"; it must now hold the number given to that profile, or
    // the selection would point at nothing.
    EXPECT_EQ(config.currentProfileId, handled[0].profiles[0].id);
    EXPECT_EQ(version(), 1);
}

TEST_F(MigrationTest, UnknownVersionHandsTheMapOnUnchanged)
{
    // Written by a newer program.
    const QString dir = home.filePath(QStringLiteral("newer"));
    // The file is written by hand, before the Preferences object is made, because setVersion takes
    // no number. The map holds "proxiesStyle", which under version one would mark the old layout;
    // under version 7 it must trigger no conversion.
    writeFile(dir + QStringLiteral("/shared_preferences.json"),
              R"({"version": 7, "config": "{\"overrideDns\":true,\"proxiesStyle\":{}}"})");
    Preferences newer(dir);
    Migration migration(newer, homePath());
    int calls = 0;
    const Config config = QCoro::waitFor(migration.migrationIfNeeded(
        QCoro::waitFor(newer.getConfigMap()), [&calls](MigrationData data) -> QCoro::Task<Config> {
            ++calls;
            // Only the settings map is filled. The empty lists show that no profiles, scripts or
            // rules were drawn from it.
            const MigrationData expected{.configMap =
                                             Json{{"overrideDns", true}, {"proxiesStyle", Json::object()}}};
            EXPECT_EQ(data, expected);
            co_return Config::realFromJson(*data.configMap);
        }));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(config.overrideDns);
    // After the handler has succeeded, the stored version is 1 here too, in place of the 7 it
    // held.
    EXPECT_EQ(QCoro::waitFor(newer.getVersion()), 1);
}

TEST_F(MigrationTest, LegacyCorePatchIsRemovedOnlyAfterASuccessfulRun)
{
    // No version is stored, so this counts as old data. The port lies in a second entry,
    // "clash_config", and has to end up in the patchClashConfig part of the one record.
    ASSERT_TRUE(
        QCoro::waitFor(prefs.setString(QStringLiteral("config"), QStringLiteral(R"({"appSetting":{}})"))));
    ASSERT_TRUE(QCoro::waitFor(
        prefs.setString(QStringLiteral("clash_config"), QStringLiteral(R"({"mixed-port":7000})"))));

    EXPECT_THROW(migrate(/*failHandler=*/true), std::runtime_error);
    // The version marks a finished migration. While it stays 0, the next start repeats the whole
    // run, and that needs the legacy entry as its source.
    EXPECT_EQ(version(), 0);
    EXPECT_TRUE(text("clash_config").has_value()) << "a failed run keeps the legacy patch for the next start";

    const Config config = migrate();
    EXPECT_EQ(config.patchClashConfig.mixedPort, 7000);
    EXPECT_EQ(version(), 1);
    EXPECT_FALSE(text("clash_config").has_value());
}

TEST_F(MigrationTest, ConversionOfEveryKindOfObject)
{
    // The files written are private whatever the umask, and whatever mode the old profile file had.
    const mode_t umaskBefore = ::umask(022);
    const MigrationData data = oldToNow(oldLayoutMap(), homePath(), homePath());
    ::umask(umaskBefore);
    // Keeps the set-id and sticky bits as well, so they must be clear to match. A path that cannot
    // be read gives -1, which equals none of the expected modes.
    const auto modeOf = [](const QString &path) {
        struct stat st
        {
        };
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
    };
    const Json &map = *data.configMap;

    // Scripts: the one without a label is dropped, without a file.
    ASSERT_EQ(data.scripts.size(), 1);
    const Script &script = data.scripts[0];
    EXPECT_EQ(script.label, QStringLiteral("keep"));
    EXPECT_EQ(readFile(home.filePath(QStringLiteral("scripts/%1.js").arg(script.id))),
              "function main(c){return c}");
    EXPECT_EQ(QDir(home.filePath(QStringLiteral("scripts"))).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(modeOf(home.filePath(QStringLiteral("scripts/%1.js").arg(script.id))), mode_t(0600));
    EXPECT_EQ(modeOf(home.filePath(QStringLiteral("scripts"))), mode_t(0700));

    // Rules: the global one and the one added to the profile; the disabled id that exists nowhere else
    // gives no link.
    ASSERT_EQ(data.rules.size(), 2);
    const qint64 globalRule = data.rules[0].id;
    const qint64 addedRule = data.rules[1].id;
    EXPECT_EQ(data.rules[1].content, QStringLiteral("b.com"));

    // Profiles: the entry without an id is skipped; "s1" shares its old id with the script and so its
    // new id too.
    ASSERT_EQ(data.profiles.size(), 2);
    const Profile &profile = data.profiles[0];
    // New ids depend on the old text id alone and not on the kind of object, so equal old ids give
    // equal new ones. References such as scriptId are resolved through the same mapping.
    EXPECT_EQ(data.profiles[1].id, script.id);
    EXPECT_EQ(profile.overwriteType, OverwriteType::script);
    EXPECT_EQ(profile.scriptId, script.id);
    // The old file's content is copied to a file named after the new id. Since the original is not
    // moved, a run that stops part way can be repeated from it.
    EXPECT_EQ(readFile(home.filePath(QStringLiteral("profiles/%1.yaml").arg(profile.id))), "proxies: []\n");
    EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral("profiles/p1.yaml")))) << "the old file stays";
    EXPECT_EQ(modeOf(home.filePath(QStringLiteral("profiles/%1.yaml").arg(profile.id))), mode_t(0600));

    // The lists are compared in order. A link without a profile makes its rule global; "r1"
    // appears a second time as disabled for this one profile, and "nowhere" adds nothing, which
    // leaves three links.
    const QList<ProfileRuleLink> links{
        {.profileId = std::nullopt, .ruleId = globalRule},
        {.profileId = profile.id, .ruleId = addedRule, .scene = RuleScene::added},
        {.profileId = profile.id, .ruleId = globalRule, .scene = RuleScene::disabled},
    };
    EXPECT_EQ(data.links, links);
    EXPECT_TRUE(data.proxyGroups.isEmpty());

    // The settings map in the current layout.
    EXPECT_EQ(map["currentProfileId"], profile.id);
    EXPECT_EQ(map["appSettingProps"], (Json{{"autoRun", true}}));
    EXPECT_EQ(map["proxiesStyleProps"], (Json{{"type", "list"}}));
    // Two old top-level entries are joined here: "accessControl" becomes the object, and the
    // separate flag "isAccessControl" becomes its "enable" field.
    EXPECT_EQ(map["vpnProps"]["accessControlProps"], (Json{{"mode", "acceptSelected"}, {"enable", true}}));
    // Reading the map back proves that the converted names and kinds are those the current reader
    // expects; a misspelt key would otherwise only show as a default value.
    const Config config = Config::realFromJson(map);
    EXPECT_TRUE(config.appSettingProps.autoRun);
    EXPECT_TRUE(config.vpnProps.accessControlProps.enable);
    EXPECT_EQ(config.currentProfileId, profile.id);
}

TEST_F(MigrationTest, MissingPartsGiveTheDefaults)
{
    // "gone" names no profile in the map, so the selection becomes null rather than keeping a
    // dangling id. Missing parts turn into an empty object or null, and the reader takes both as
    // defaults.
    const MigrationData data = oldToNow(Json{{"currentProfileId", "gone"}}, homePath(), homePath());
    EXPECT_EQ(*data.configMap, (Json{{"currentProfileId", nullptr},
                                     {"appSettingProps", Json::object()},
                                     {"proxiesStyleProps", nullptr}}));
    EXPECT_EQ(Config::realFromJson(*data.configMap), Config{});
}

TEST_F(MigrationTest, BadOldDataFailsTheConversion)
{
    // An added rule sits three levels down inside a profile's overwrite settings, so it needs a
    // case of its own besides the global rules.
    const Json addedRuleWithoutId{
        {"overwrite", {{"standardOverwrite", {{"addedRules", Json::array({Json{{"id", nullptr}}})}}}}}};
    struct Case
    {
        const char *name;
        Json map;
    };
    // These differ from the incomplete entries in the old-layout map. There, a script without a
    // label or a profile without an id is left out and the rest goes on; here, a value of the
    // wrong kind or an entry the reader rejects stops the whole conversion, so nothing is migrated
    // in part.
    const Case cases[] = {
        {"rule id is not text", Json{{"rules", {{{"id", 5}}}}}},
        {"added rule id is not text",
         Json{{"profiles", Json::array({profileEntry("p1", addedRuleWithoutId)})}}},
        {"script content of another kind",
         Json{{"scripts", {{{"id", "s"}, {"content", 1}, {"label", "l"}}}}}},
        {"profile the reader rejects", Json{{"profiles", {{{"id", "p1"}, {"label", "no duration"}}}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(oldToNow(c.map, homePath(), homePath()), std::exception);
    }
}

TEST_F(MigrationTest, OnlyPlainOldIdsNameFiles)
{
    // The old id "../outside" would turn "profiles/<id>.yaml" into exactly this file. If the id
    // were used as a file name, the content would be copied in as a profile. "p1" beside it shows
    // that ordinary ids still get their file.
    writeFile(home.filePath(QStringLiteral("outside.yaml")), "secret");
    const Json map{{"profiles", {profileEntry("../outside"), profileEntry("p1")}}};
    const MigrationData data = oldToNow(map, homePath(), homePath());
    ASSERT_EQ(data.profiles.size(), 2) << "the profile itself is kept";
    EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("profiles/%1.yaml").arg(data.profiles[0].id))));
    EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral("profiles/%1.yaml").arg(data.profiles[1].id))));
}

// Records what the handler passes on and stores nothing, so a test can tell a restore with data
// from no restore at all.
class FakeRestorer : public LegacyDataRestorer
{
  public:
    QCoro::Task<void> restore(const MigrationData &data) override
    {
        restored.push_back(data);
        co_return;
    }
    std::vector<MigrationData> restored;
};

TEST_F(MigrationTest, StartUpHandlerRestoresTheDataAndSavesTheRecord)
{
    // Stored without a version, so the record is taken as old and goes through the conversion.
    ASSERT_TRUE(QCoro::waitFor(
        prefs.setString(QStringLiteral("config"), QString::fromStdString(oldLayoutMap().dump()))));
    FakeRestorer restorer;
    Migration migration(prefs, homePath());
    const Config config = QCoro::waitFor(migration.migrationIfNeeded(
        QCoro::waitFor(prefs.getConfigMap()), makeStartupMigrationHandler(restorer, prefs)));

    ASSERT_EQ(restorer.restored.size(), 1u);
    EXPECT_EQ(restorer.restored[0].profiles.size(), 2);
    EXPECT_EQ(restorer.restored[0].scripts.size(), 1);
    // Unlike the recording handler of the fixture, the start-up handler also saves the record.
    // What is stored must equal what the caller was given, or the next start would see different
    // settings.
    EXPECT_EQ(storedConfig(), config);
    EXPECT_TRUE(config.appSettingProps.autoRun);
    EXPECT_EQ(version(), 1);
}

TEST_F(MigrationTest, AFirstStartWithTheStartUpHandlerStoresOnlyTheVersionAndReadsTheSameNextTime)
{
    // Shared by both rounds, so a restore in either of them would show up below.
    FakeRestorer restorer;
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start == 1 ? "first start" : "next start");
        Migration migration(prefs, homePath());
        const Config config = QCoro::waitFor(migration.migrationIfNeeded(
            QCoro::waitFor(prefs.getConfigMap()), makeStartupMigrationHandler(restorer, prefs)));
        EXPECT_EQ(config, Config{});
        EXPECT_TRUE(restorer.restored.empty());
        // The second start finds version one but no config entry. That must be read as defaults,
        // not as a damaged record to be kept aside or rewritten.
        EXPECT_FALSE(text("config"));
        EXPECT_EQ(version(), 1);
    }
}

// Stands in for the database as the restore writes it: profiles are upserted by id and never deleted,
// scripts, rules and links replaced by the given lists.
class UpsertingDatabase : public LegacyDataRestorer
{
  public:
    QCoro::Task<void> restore(const MigrationData &data) override
    {
        // Inserting under an existing key overwrites it. If a repeated run assigned new ids, the
        // map would grow from 2 to 4 profiles, which is how duplicates become visible.
        for (const Profile &profile : data.profiles)
            profiles.insert(profile.id, profile);
        scripts = data.scripts;
        rules = data.rules;
        co_return;
    }
    QMap<qint64, Profile> profiles;
    QList<Script> scripts;
    QList<Rule> rules;
};

// Deliberately unrelated to std::exception, so no handler for ordinary errors can catch it on the
// way out; await still carries it, as it catches everything.
struct Killed
{
};

TEST_F(MigrationTest, ARunKilledPartWayIsRepeatedWithoutDuplicates)
{
    enum class KilledAfter { restore, settings };
    for (const KilledAfter point : {KilledAfter::restore, KilledAfter::settings}) {
        SCOPED_TRACE(point == KilledAfter::restore ? "killed after the restore" : "killed after the settings");
        // Each kill point gets its own folder, and the local prefs objects hide the fixture's
        // member, so the rounds share neither settings nor files.
        QTemporaryDir dir;
        const QString prefsDir = dir.filePath(QStringLiteral("prefs"));
        writeFile(dir.filePath(QStringLiteral("profiles/p1.yaml")), "proxies: []\n");
        {
            // This object ends with the block. The next one is built anew on the same folder, as a
            // new process would do.
            Preferences prefs(prefsDir);
            ASSERT_TRUE(QCoro::waitFor(
                prefs.setString(QStringLiteral("config"), QString::fromStdString(oldLayoutMap().dump()))));
            ASSERT_TRUE(QCoro::waitFor(
                prefs.setString(QStringLiteral("clash_config"), QStringLiteral(R"({"mixed-port":7000})"))));
        }
        UpsertingDatabase database;
        {
            // The start-up handler's two steps, with the process ending after one of them: what was
            // written stays, nothing after it runs.
            Preferences prefs(prefsDir);
            Migration migration(prefs, dir.path());
            // The captures are references, which is sound because await blocks until the coroutine
            // has ended and all the captured objects are declared outside it.
            auto killed = [&](MigrationData data) -> QCoro::Task<Config> {
                const Config config = Config::realFromJson(data.configMap.value_or(Json()));
                co_await database.restore(data);
                // Both kill points include the restore; only the second one also leaves a saved
                // record behind. In neither case does control get back to the code that writes the
                // version.
                if (point == KilledAfter::settings)
                    co_await saveConfig(prefs, config);
                throw Killed{};
            };
            EXPECT_THROW(await(migration.migrationIfNeeded(QCoro::waitFor(prefs.getConfigMap()), killed)),
                         Killed);
        }
        ASSERT_EQ(database.profiles.size(), 2);
        // QMap returns its keys sorted, so the two lists can be compared directly even if the
        // profiles arrive in another order.
        const QList<qint64> firstIds = database.profiles.keys();

        Preferences prefs(prefsDir);
        Migration migration(prefs, dir.path());
        const Config config = await(migration.migrationIfNeeded(QCoro::waitFor(prefs.getConfigMap()),
                                                                makeStartupMigrationHandler(database, prefs)));
        // The repeated run has to reuse the ids of the first one. Had it drawn new ones, the old
        // profiles would remain beside the new, since the restore never deletes a profile.
        EXPECT_EQ(database.profiles.keys(), firstIds) << "the same profiles, not a second copy";
        EXPECT_EQ(database.scripts.size(), 1);
        EXPECT_EQ(database.rules.size(), 2);
        ASSERT_TRUE(config.currentProfileId.has_value());
        EXPECT_TRUE(database.profiles.contains(*config.currentProfileId));
        // After the second kill point the stored record is already in the new layout while the
        // version is still missing. Converting that record again would find no "appSetting" and
        // lose autoRun, so the repeat has to work from the original source.
        EXPECT_TRUE(config.appSettingProps.autoRun) << "the settings survive a record saved before the kill";
        EXPECT_EQ(config.patchClashConfig.mixedPort, 7000);
        EXPECT_EQ(QCoro::waitFor(prefs.getVersion()), 1);
        // A complete list of the keys: a finished run leaves neither the legacy patch nor any
        // helper entry of its own behind.
        EXPECT_EQ(QCoro::waitFor(prefs.keys()), (QStringList{QStringLiteral("config"), QStringLiteral("version")}));
        // The files were written again under the same ids.
        EXPECT_EQ(QDir(dir.filePath(QStringLiteral("profiles"))).entryList(QDir::Files).size(), 2);
        EXPECT_EQ(QDir(dir.filePath(QStringLiteral("scripts"))).entryList(QDir::Files).size(), 1);
    }
}

TEST_F(MigrationTest, ARunKilledAfterTheVersionLeavesNothingBehindAtTheNextStart)
{
    // The state right after the version was written: the record is current, but the legacy entries
    // have not been removed yet.
    store(true, QByteArray::fromStdString(toJson(Config{}).dump()));
    ASSERT_TRUE(QCoro::waitFor(prefs.setString(QStringLiteral("clash_config"), QStringLiteral("{}"))));
    ASSERT_TRUE(QCoro::waitFor(prefs.setString(QStringLiteral("legacy_migration_journal"),
                                               QStringLiteral(R"({"source":{},"ids":{}})"))));
    // The version alone decides that the migration is over. The journal must not start it again,
    // so the handler stays unused and both entries are simply removed.
    EXPECT_EQ(migrate(), Config{});
    EXPECT_TRUE(handled.empty());
    EXPECT_FALSE(text("clash_config").has_value());
    EXPECT_FALSE(text("legacy_migration_journal").has_value());
}

} // namespace
