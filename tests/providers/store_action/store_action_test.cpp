/*
 * Exercises the store's maintenance actions on a real temporary data folder: finding files that no
 * record owns, deleting them, clearing all data and saving settings after a delay.
 * StoreMaintenanceTest lays out the folders and points the program's paths at them.
 * StoreActionTest adds a database, preferences, a fake clock and a store, and gives the action
 * services that record saves and exits instead of performing them. Tests lay out files and records
 * first, then run the action and look at the disk. Debounced saves come due only when a test
 * advances the clock.
 */
#include "common/app_path.h"
#include "common/clock.h"
#include "common/common_print.h"
#include "common/debouncer.h"
#include "common/preferences.h"
#include "common/secure_preferences.h"
#include "common/task.h"
#include "database/database.h"
#include "database/profile_rule_link.h"
#include "models/common.h"
#include "models/profile.h"
#include "providers/config.h"
#include "providers/store_action.h"

#include <QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <exception>
#include "support/run_task.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

using testsupport::run;

// Both callbacks share one heap-allocated bool, which lives as long as either of them, so a set is
// seen by later reads. Each call makes a new flag that starts as false, so one database cannot
// inherit the state of another.
Database::SanitizedFlag memoryFlag()
{
    auto done = std::make_shared<bool>(false);
    return Database::SanitizedFlag{
        .read = [done]() -> QCoro::Task<std::optional<bool>> { co_return *done; },
        .set = [done]() -> QCoro::Task<bool> {
            *done = true;
            co_return true;
        },
    };
}

bool entryExists(const QString &path)
{
    struct stat st
    {
    };
    // lstat looks at the entry itself, so a link counts as existing even when its target is gone.
    // QFile::exists would follow the link and answer for the target.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// A data folder (tmp/home) with the program's layout, an unrelated folder beside it (tmp/outside) that
// links may point into, and the program's paths pointed at it.
class StoreMaintenanceTest : public ::testing::Test
{
  protected:
    QString home(const QString &relative = {}) const
    {
        return relative.isEmpty() ? tmp.filePath(QStringLiteral("home"))
                                  : tmp.filePath(QStringLiteral("home/") + relative);
    }
    QString outside(const QString &relative) const
    {
        return tmp.filePath(QStringLiteral("outside/") + relative);
    }

    // The ASSERT macros return only from this helper, not from the test that called it: a failed
    // write marks the test as failed but lets it run on.
    static void write(const QString &path, const QByteArray &content = "x")
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    static void link(const QString &target, const QString &at)
    {
        // Linking does not create missing parent folders, so they are made first.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(at).absolutePath()));
        ASSERT_TRUE(QFile::link(target, at));
    }

    // Profiles 123 and script 7 exist; every other numbered file is left over.
    void layOutFiles()
    {
        write(home(QStringLiteral("profiles/123.yaml")));
        // A file named by the bare id belongs to the record just as the one with the suffix does.
        write(home(QStringLiteral("profiles/123")));
        write(home(QStringLiteral("profiles/456.yaml")));
        write(home(QStringLiteral("profiles/notes.txt")));
        write(home(QStringLiteral("profiles/.hidden")));
        // Folder 789 has no record either, but the scan does not collect files from such
        // subfolders.
        write(home(QStringLiteral("profiles/789/inner.yaml")));
        write(outside(QStringLiteral("secret.yaml")));
        write(outside(QStringLiteral("dir/999.yaml")));
        // No record has the id 999, so this entry would count as left over if the scan took links
        // for plain files.
        link(outside(QStringLiteral("secret.yaml")), home(QStringLiteral("profiles/999.yaml")));
        link(outside(QStringLiteral("dir")), home(QStringLiteral("profiles/linkdir")));
        write(home(QStringLiteral("profiles/providers/123/proxies/a")));
        // For the unknown id 555 only the plain file beside this folder is collected; the folder
        // and its content stay.
        write(home(QStringLiteral("profiles/providers/555/proxies/b")));
        write(home(QStringLiteral("profiles/providers/555.yaml")));
        write(home(QStringLiteral("profiles/providers/123.yaml")));
        write(home(QStringLiteral("scripts/7.js")));
        write(home(QStringLiteral("scripts/8.js")));
    }

    // Declared before the paths because members are initialised in this order and the paths are
    // built from it. On destruction the override ends first and the folder is removed last.
    QTemporaryDir tmp;
    AppPath paths{AppPath::Directories{.home = tmp.filePath(QStringLiteral("home")),
                                       .temp = tmp.filePath(QStringLiteral("temp")),
                                       .downloads = tmp.filePath(QStringLiteral("downloads"))}};
    AppPathOverride usePaths{paths};
};

TEST_F(StoreMaintenanceTest, OrphanScanCollectsOnlyPlainFilesThatNoRecordOwns)
{
    layOutFiles();
    // Profile 123 and script 7 are passed as the ids that still have records.
    const QList<QString> found = run(shakingProfileTask({123}, {7}));
    const QList<QString> expected = {
        home(QStringLiteral("profiles/.hidden")),   home(QStringLiteral("profiles/456.yaml")),
        home(QStringLiteral("profiles/notes.txt")), home(QStringLiteral("profiles/providers/555.yaml")),
        home(QStringLiteral("scripts/8.js")),
    };
    // The lists are compared with their order: profiles, then providers, then scripts, with the
    // names sorted inside each folder.
    EXPECT_EQ(found, expected);

    // Without the records every plain file is left over, still never a folder or a link.
    const QList<QString> all = run(shakingProfileTask({}, {}));
    EXPECT_TRUE(all.contains(home(QStringLiteral("profiles/123.yaml"))));
    EXPECT_FALSE(all.contains(home(QStringLiteral("profiles/providers/123"))));
    EXPECT_FALSE(all.contains(home(QStringLiteral("profiles/999.yaml"))));
    EXPECT_FALSE(all.contains(home(QStringLiteral("profiles/linkdir"))));
}

TEST_F(StoreMaintenanceTest, OrphanScanOfMissingFoldersFindsNothing)
{
    write(home(QStringLiteral("profiles/1.yaml")));
    // Only the profiles folder exists at this point. The absent providers and scripts folders add
    // nothing and raise no error.
    EXPECT_EQ(run(shakingProfileTask({}, {})), QList<QString>{home(QStringLiteral("profiles/1.yaml"))});
    EXPECT_TRUE(run(shakingProfileTask({}, {},
                                       ShakingFolders{tmp.filePath(QStringLiteral("none/a")),
                                                      tmp.filePath(QStringLiteral("none/b")),
                                                      tmp.filePath(QStringLiteral("none/c"))}))
                    .isEmpty());
}

TEST_F(StoreMaintenanceTest, DeletionStaysInsideTheDataFolderAndNeverFollowsLinks)
{
    write(outside(QStringLiteral("dir/keep.yaml")));
    link(outside(QStringLiteral("dir")), home(QStringLiteral("profiles/linkdir")));

    // Through the link the file lies outside: refused, and it stays.
    EXPECT_THROW(StoreMaintenance::deleteInsideBlocking(home(QStringLiteral("profiles/linkdir/keep.yaml")),
                                                        home(), false),
                 std::runtime_error);
    EXPECT_THROW(
        StoreMaintenance::deleteInsideBlocking(outside(QStringLiteral("dir/keep.yaml")), home(), false),
        std::runtime_error);
    EXPECT_TRUE(QFile::exists(outside(QStringLiteral("dir/keep.yaml"))));

    // The link itself lies inside: removed as a link, even recursively, and its target stays whole.
    StoreMaintenance::deleteInsideBlocking(home(QStringLiteral("profiles/linkdir")), home(), true);
    // Checked without following links, so this shows that the link itself is gone and not merely
    // its target.
    EXPECT_FALSE(entryExists(home(QStringLiteral("profiles/linkdir"))));
    EXPECT_TRUE(QFile::exists(outside(QStringLiteral("dir/keep.yaml"))));

    // A missing entry is nothing to do.
    StoreMaintenance::deleteInsideBlocking(home(QStringLiteral("profiles/gone.yaml")), home(), false);
}

class StoreActionTest : public StoreMaintenanceTest
{
  protected:
    // Installs the services on first use only. The callbacks dereference db and prefs when they
    // are called, so a test may replace either one even after the action was configured, but must
    // not let the action use one that has been reset.
    StoreAction &action()
    {
        StoreAction &action = store.notifier(storeActionProvider);
        if (!configured) {
            configured = true;
            action.setServices(StoreAction::Services{
                .database = [this]() -> Database & { return *db; },
                .preferences = [this]() -> Preferences & { return *prefs; },
                .save = [this](Config config) -> QCoro::Task<bool> {
                    saved.push_back(std::move(config));
                    co_return true;
                },
                .exit = [this]() -> QCoro::Task<> {
                    ++exits;
                    co_return;
                },
            });
        }
        return action;
    }

    // Stores the records that layOutFiles assumes: profile 123 and script 7. Without them those
    // files would count as left over too.
    void storeRecords()
    {
        Profile profile;
        profile.id = 123;
        profile.label = QStringLiteral("p");
        Script script{.id = 7, .label = QStringLiteral("s"), .lastUpdateTime = QDateTime::currentDateTime()};
        run(db->restore({profile}, {script}, {}, {}, {}));
    }

    // Declared before the store, so the clock and its override are in place before the action arms
    // a delay and outlive the store that may still hold one.
    FakeClock clock;
    ClockOverride useClock{clock};
    std::unique_ptr<Database> db =
        std::make_unique<Database>([path = paths.databasePath()] { return path; }, memoryFlag());
    std::unique_ptr<Preferences> prefs = std::make_unique<Preferences>(home());
    store::Store store;
    bool configured = false;
    std::vector<Config> saved;
    int exits = 0;
};

TEST_F(StoreActionTest, ShakingStoreDeletesLeftoversInProcessAndKeepsEverythingElse)
{
    layOutFiles();
    storeRecords();
    run(action().shakingStore());

    for (const char *gone : {"profiles/456.yaml", "profiles/notes.txt", "profiles/.hidden",
                             "profiles/providers/555.yaml", "scripts/8.js"})
        EXPECT_FALSE(entryExists(home(QString::fromLatin1(gone)))) << gone;
    // Covers each reason to stay: owned by a record, inside a subfolder, or a link.
    for (const char *kept : {"profiles/123.yaml", "profiles/123", "profiles/789/inner.yaml",
                             "profiles/999.yaml", "profiles/linkdir", "profiles/providers/123.yaml",
                             "profiles/providers/555/proxies/b", "scripts/7.js"})
        EXPECT_TRUE(entryExists(home(QString::fromLatin1(kept)))) << kept;
    // The links in the profiles folder point at these targets, so a deletion that followed them
    // would show here.
    EXPECT_TRUE(QFile::exists(outside(QStringLiteral("secret.yaml"))));
    EXPECT_TRUE(QFile::exists(outside(QStringLiteral("dir/999.yaml"))));
}

TEST_F(StoreActionTest, ShakingStoreDeletesNothingWhenTheRecordsCannotBeRead)
{
    // The layout has to come first: it makes secret.yaml a plain file, so a database path below it
    // cannot be opened.
    layOutFiles();
    // A database that cannot be opened: its lists fail rather than read as empty.
    db = std::make_unique<Database>(
        [path = outside(QStringLiteral("secret.yaml/db.sqlite"))] { return path; }, memoryFlag());
    EXPECT_ANY_THROW(run(action().shakingStore()));
    // These two have no record and would go in a normal run. That they stay shows that the failure
    // came before the first deletion.
    EXPECT_TRUE(entryExists(home(QStringLiteral("profiles/456.yaml"))));
    EXPECT_TRUE(entryExists(home(QStringLiteral("scripts/8.js"))));
}

TEST_F(StoreActionTest, ClearAllDataEmptiesPreferencesDatabaseAndProfilesThenExits)
{
    layOutFiles();
    storeRecords();
    // Lies directly in the data folder and not under profiles, so clearing must leave it alone.
    write(home(QStringLiteral("config.yaml")));
    SecurePreferences secure(*prefs);
    // One entry goes in through the secure layer and one directly, so clearing has to remove both
    // kinds.
    ASSERT_TRUE(
        QCoro::waitFor(secure.setString(QString::fromLatin1(SecureKeys::authToken), QStringLiteral("t"))));
    ASSERT_TRUE(QCoro::waitFor(prefs->setString(QStringLiteral("config"), QStringLiteral("{}"))));
    // A save armed just before must not write the old settings back afterwards.
    action().savePreferencesDebounce();

    run(action().handleClear());

    EXPECT_EQ(exits, 1);
    EXPECT_TRUE(QCoro::waitFor(prefs->keys()).isEmpty());
    // The first instance is dropped so that a new one has to read the stored state; keys cleared
    // only in memory would turn up again here.
    prefs.reset();
    EXPECT_TRUE(QCoro::waitFor(Preferences(home()).keys()).isEmpty());
    EXPECT_FALSE(entryExists(paths.databasePath()));
    // SQLite keeps its write-ahead log beside the database file. It can hold records of its own,
    // so it has to go too.
    EXPECT_FALSE(entryExists(paths.databasePath() + QStringLiteral("-wal")));
    // The Hidden and System filters matter: without them a remaining dotfile or dangling link
    // would go unlisted and the folder would pass as empty.
    EXPECT_TRUE(QDir(home(QStringLiteral("profiles")))
                    .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    // What the profile folder's links pointed at, the scripts and the core's file stay.
    EXPECT_TRUE(QFile::exists(outside(QStringLiteral("secret.yaml"))));
    EXPECT_TRUE(QFile::exists(outside(QStringLiteral("dir/999.yaml"))));
    EXPECT_TRUE(QFile::exists(home(QStringLiteral("scripts/8.js"))));
    EXPECT_TRUE(QFile::exists(home(QStringLiteral("config.yaml"))));

    // One second is longer than the 600 ms save delay, so a save that was still armed would have
    // run by now.
    clock.advance(1s);
    EXPECT_TRUE(saved.empty());
}

TEST_F(StoreActionTest, ClearAllDataStillExitsWhenAStepFails)
{
    write(outside(QStringLiteral("dir/keep.yaml")));
    // Here the profiles folder is itself a link out of the data folder, so emptying it would
    // delete files that lie outside.
    link(outside(QStringLiteral("dir")), home(QStringLiteral("profiles")));
    QStringList logged;
    commonPrint().setOutput([&](const QString &line) { logged.append(line); });

    run(action().handleClear());
    // The output callback refers to the local list, so it is taken out before that list goes out
    // of scope.
    commonPrint().setOutput({});

    EXPECT_EQ(exits, 1);
    EXPECT_TRUE(QFile::exists(outside(QStringLiteral("dir/keep.yaml"))));
    EXPECT_TRUE(logged.filter(QStringLiteral("clear data: ")).size() >= 1) << logged.join('\n').toStdString();
    EXPECT_FALSE(logged.filter(QStringLiteral("clear preferences")).isEmpty());
}

TEST_F(StoreActionTest, DebouncedSaveWritesOnceWithTheSettingsAsTheDelayEnds)
{
    // Armed at 0 ms and again at 400 ms, which restarts the 600 ms delay. The save is due at 1000
    // ms: nothing has been written at 999 ms, although the first arming alone would have fired at
    // 600 ms.
    action().savePreferencesDebounce();
    clock.advance(200ms);
    store.notifier(overrideDnsProvider).setValue(true);
    clock.advance(200ms);
    action().savePreferencesDebounce();
    // Changed after the last arming and still saved, because the settings are read when the delay
    // ends and not when it starts.
    store.notifier(appSettingProvider).update([](AppSettingProps props) {
        props.autoRun = true;
        return props;
    });
    clock.advance(599ms);
    EXPECT_TRUE(saved.empty());
    clock.advance(1ms);

    ASSERT_EQ(saved.size(), 1u);
    EXPECT_TRUE(saved[0].overrideDns);
    EXPECT_TRUE(saved[0].appSettingProps.autoRun);
    EXPECT_EQ(saved[0], store.read(configProvider));
}

TEST_F(StoreActionTest, SaverEndsCleanlyWithTheStore)
{
    // A store of its own, so that it can be destroyed while the save is pending and the fixture's
    // members live on.
    auto local = std::make_unique<store::Store>();
    StoreAction &action = local->notifier(storeActionProvider);
    action.setServices(StoreAction::Services{
        .database = [this]() -> Database & { return *db; },
        .preferences = [this]() -> Preferences & { return *prefs; },
        .save = [this](Config config) -> QCoro::Task<bool> {
            saved.push_back(std::move(config));
            co_return true;
        },
        .exit = []() -> QCoro::Task<> { co_return; },
    });
    action.savePreferencesDebounce();
    // Destroying the store has to drop the armed save. A timer that survived would fire in the
    // next step and reach for a store that is gone.
    local.reset();
    clock.advance(1s);
    EXPECT_TRUE(saved.empty());
}

} // namespace
