/*
 * Checks the path object and the file helpers against real files. Each test gets its own temporary
 * directory, and the home, temporary and download paths given to AppPath lie beneath it without
 * existing yet, so a test can tell which calls create something. Results are read back from disk
 * through the small helpers for mode and content. The start-up tests plant a table of files, run
 * secureAppFilesAtStart and then compare what is left with the table, with and without a lock held
 * on one of the folders.
 */
#include "common/app_path.h"
#include "database/profiles_dao.h"
#include "database/scripts_dao.h"
#include "db_fixture.h"
#include "models/common.h"
#include "models/profile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using dbtest::run;

namespace {

// Uses lstat, so a link would report its own mode and not that of its target. The mask keeps the
// nine permission bits and drops the file type, which lets callers compare with plain values such
// as 0600.
mode_t modeOf(const QString &path)
{
    // The empty braces zero the structure: if lstat fails, the non-fatal EXPECT records it and the
    // function still returns a defined value, 0.
    struct stat st
    {
    };
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 0777;
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// ASSERT macros return from the function they stand in, so this has to be void, and a failure here
// ends the helper but not the calling test. An existing file is truncated to the single byte.
void makeFile(const QString &path, mode_t mode)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    // The mode is set afterwards by chmod because the umask takes no part in it: a file created
    // with 0666 under a umask of 022 would end up as 0644.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

class AppPathTest : public ::testing::Test
{
  protected:
    QString home() const { return m_tmp.path() + QStringLiteral("/home"); }
    QString temp() const { return m_tmp.path() + QStringLiteral("/tmp"); }

    // Must stay declared before m_paths: members are initialised in declaration order, and the
    // initialiser of m_paths reads this one through home() and temp().
    QTemporaryDir m_tmp;
    AppPath m_paths{{.home = home(), .temp = temp(), .downloads = m_tmp.path() + QStringLiteral("/dl")}};
};

TEST_F(AppPathTest, Layout)
{
    const QString h = home();
    struct Case
    {
        QString actual;
        QString expected;
    };
    // The expected side is spelled out as literals, so a changed file or folder name fails here;
    // with such a change, an existing installation's files would no longer be found under the
    // names the program asks for.
    const Case cases[] = {
        {m_paths.homeDirPath(), h},
        {m_paths.configFilePath(), h + "/config.yaml"},
        {m_paths.databasePath(), h + "/database.sqlite"},
        {m_paths.sharedPreferencesPath(), h + "/shared_preferences.json"},
        {m_paths.profilesPath(), h + "/profiles"},
        {m_paths.getProfilePath(QStringLiteral("999999")), h + "/profiles/999999.yaml"},
        {m_paths.getProvidersRootPath(), h + "/profiles/providers"},
        {m_paths.getProvidersDirPath(QStringLiteral("999999")), h + "/profiles/providers/999999"},
        {m_paths.scriptsDirPath(), h + "/scripts"},
        {m_paths.getScriptPath(QStringLiteral("12")), h + "/scripts/12.js"},
        {m_paths.downloadDirPath(), m_tmp.path() + "/dl"},
    };
    for (const Case &testCase : cases)
        EXPECT_EQ(testCase.actual, testCase.expected);
    // Nothing is made by asking.
    EXPECT_FALSE(QFileInfo::exists(h));
}

TEST_F(AppPathTest, CorePathNeedsNoDirectoryLookup)
{
    // Building the object with no directories succeeds; the error comes only when one of them is
    // asked for. The core and executable paths are static and need no instance at all.
    AppPath unknown({});
    EXPECT_EQ(AppPath::corePath(), AppPath::executableDirPath() + QStringLiteral("/tarvoCore"));
    EXPECT_TRUE(QFileInfo(AppPath::executableDirPath()).isDir());
    EXPECT_THROW(unknown.homeDirPath(), AppPathError);
    EXPECT_THROW(unknown.tempFilePath(), AppPathError);
    EXPECT_THROW(unknown.downloadDirPath(), AppPathError);
}

TEST_F(AppPathTest, TemporaryFilesArePrivateAndFresh)
{
    // Only the base folder is made by the test. The folder beneath it comes from the tempFilePath
    // calls, since its mode is read before createTempFile runs.
    ASSERT_TRUE(QDir().mkpath(temp()));
    const QString first = m_paths.tempFilePath();
    const QString second = m_paths.tempFilePath();
    EXPECT_NE(first, second);
    for (const QString &path : {first, second}) {
        EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("temp")));
        EXPECT_TRUE(path.startsWith(temp() + QLatin1Char('/')));
    }
    const QString directory = QFileInfo(first).absolutePath();
    EXPECT_EQ(modeOf(directory), 0700u);
    const QString created = m_paths.createTempFile();
    EXPECT_EQ(modeOf(created), 0600u);
    EXPECT_EQ(QFileInfo(created).size(), 0);

    // A directory of that name that is not private (here: too open) is not used.
    const QString fixed = temp() + QStringLiteral("/morvane-%1").arg(::getuid());
    // Succeeds only if the folder exists, so it also proves that the first object chose this fixed
    // name, which carries the user's id.
    ASSERT_EQ(::chmod(QFile::encodeName(fixed).constData(), 0777), 0);
    // A second object has to judge the folder afresh after its mode was widened to 0777. It must
    // settle on another one, again with 0700.
    AppPath other({.home = home(), .temp = temp(), .downloads = {}});
    const QString elsewhere = QFileInfo(other.tempFilePath()).absolutePath();
    EXPECT_NE(elsewhere, fixed);
    EXPECT_EQ(modeOf(elsewhere), 0700u);
}

TEST_F(AppPathTest, SafeWritesCreateDirectoriesAndReplaceWhole)
{
    const QString target = home() + QStringLiteral("/profiles/providers/1/file.yaml");
    // Nothing under home() exists yet, so this one write has to create home, profiles, providers
    // and 1. The task's result is the path written.
    EXPECT_EQ(run(FileExt::safeWriteAsBytes(target, QByteArray("first version, long"))), target);
    EXPECT_EQ(contentOf(target), QByteArray("first version, long"));
    EXPECT_EQ(modeOf(target), 0600u);
    // Looks at a folder in the middle of the chain: each parent created on the way needs the
    // private mode, not just the last one.
    EXPECT_EQ(modeOf(home() + QStringLiteral("/profiles/providers")), 0700u);

    // The new text is shorter on purpose: six Cyrillic letters take 12 bytes in UTF-8 against the
    // 19 bytes before. Writing over the old file without truncating it would leave 7 old bytes at
    // the end.
    run(FileExt::safeWriteAsString(target, QStringLiteral("второй")));
    EXPECT_EQ(contentOf(target), QStringLiteral("второй").toUtf8());
    // No temporary left behind.
    EXPECT_EQ(QDir(QFileInfo(target).absolutePath()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // A link at the target is replaced, its target left alone.
    const QString outside = m_tmp.path() + QStringLiteral("/outside.txt");
    {
        // The inner scope closes the file, which flushes "keep" to disk before the link to it is
        // used.
        QFile file(outside);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep");
    }
    const QString link = home() + QStringLiteral("/config.yaml");
    ASSERT_TRUE(QFile::link(outside, link));
    run(FileExt::safeWriteAsString(link, QStringLiteral("new")));
    EXPECT_EQ(contentOf(outside), QByteArray("keep"));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(contentOf(link), QByteArray("new"));

    // A failure reaches the caller: the parent is a file.
    EXPECT_THROW(run(FileExt::safeWriteAsString(target + QStringLiteral("/below"), QStringLiteral("x"))),
                 std::runtime_error);
}

TEST_F(AppPathTest, SafeDeleteAndCopy)
{
    const QString missing = home() + QStringLiteral("/missing");
    // Deleting what does not exist counts as success, so callers need not check first.
    run(FileExt::safeDelete(missing));
    EXPECT_FALSE(QFileInfo::exists(missing));

    const QString dir = home() + QStringLiteral("/profiles/providers/5");
    run(FileExt::safeWriteAsString(dir + QStringLiteral("/a.yaml"), QStringLiteral("a")));
    // The folder still holds a.yaml. Without the second argument a folder with content is refused
    // by an exception; with true it goes together with its content.
    EXPECT_THROW(run(FileExt::safeDelete(dir)), std::runtime_error);
    run(FileExt::safeDelete(dir, true));
    EXPECT_FALSE(QFileInfo::exists(dir));

    // Copy from a missing source: the source appears, empty; the target does not.
    const QString source = home() + QStringLiteral("/in/source.yaml");
    const QString target = home() + QStringLiteral("/out/target.yaml");
    run(FileExt::safeCopy(source, target));
    EXPECT_TRUE(QFileInfo::exists(source));
    EXPECT_EQ(QFileInfo(source).size(), 0);
    EXPECT_FALSE(QFileInfo::exists(target));

    run(FileExt::safeWriteAsString(source, QStringLiteral("proxies: []")));
    // The test itself never makes the "out" folder, so the copy has to provide the target's
    // parent, as a write does.
    EXPECT_EQ(run(FileExt::safeCopy(source, target)), target);
    EXPECT_EQ(contentOf(target), QByteArray("proxies: []"));
}

TEST_F(AppPathTest, OverrideNests)
{
    // Both path objects are declared outside the scopes below and so outlive the overrides that
    // refer to them.
    AppPath outer({.home = QStringLiteral("/outer")});
    AppPath inner({.home = QStringLiteral("/inner")});
    {
        AppPathOverride first(outer);
        EXPECT_EQ(appPath().homeDirPath(), QStringLiteral("/outer"));
        {
            // An override's destructor puts back the one that was active before it, here "/outer",
            // and not the program's default. This relies on overrides ending in the reverse order
            // of their creation, which nested scopes give.
            AppPathOverride second(inner);
            EXPECT_EQ(appPath().homeDirPath(), QStringLiteral("/inner"));
        }
        EXPECT_EQ(appPath().homeDirPath(), QStringLiteral("/outer"));
    }
}

// An installation from before the data was kept private, after a crash.
TEST_F(AppPathTest, StartTightensModesAndRemovesWhatACrashLeft)
{
    const QString h = home();
    ASSERT_TRUE(QDir().mkpath(temp()));
    const QString privateTemp = m_paths.privateTempDirPath();
    struct Entry
    {
        QString path;
        mode_t before;
        mode_t after; // 0: removed
    };
    // The kept entries are near misses of a leftover's name: nothing after "tmp-", three
    // characters at the end where six are needed, a hyphen among the six, no id before ".yaml", or
    // a stem that is not one of the program's files. Kept files under home are still tightened to
    // 0600, while "other" in the private temporary folder keeps 0644. The last entry has a fitting
    // name but lies outside the private folder, so it is not touched.
    const Entry files[] = {
        {h + "/shared_preferences.json", 0644, 0600},
        {h + "/shared_preferences.json.corrupt-20240101T000000Z", 0644, 0600},
        {h + "/config.yaml", 0644, 0600},
        {h + "/database.sqlite", 0664, 0600},
        {h + "/profiles/1.yaml", 0644, 0600},
        {h + "/profiles/providers/1/provider.yaml", 0644, 0600},
        {h + "/scripts/2.js", 0666, 0600},
        {h + "/.shared_preferences.json.tmp-Ab12Cd", 0600, 0},
        {h + "/.config.yaml.aB3xYz", 0600, 0},
        {privateTemp + "/temp1700000000000000abcdefgh", 0600, 0},
        {privateTemp + "/.temp1700000000000000abcdefgh.Xy12Ab", 0600, 0},
        // Not leftovers of ours: kept.
        {h + "/.shared_preferences.json.tmp-", 0644, 0600},
        {h + "/notes.tmp-1", 0644, 0600},
        {h + "/.config.yaml.aB3", 0644, 0600},
        {h + "/.notes.txt.aB3xYz", 0644, 0600},
        {h + "/profiles/..yaml.aB3xYz", 0644, 0600},
        {h + "/profiles/.1.yaml.aB-xYz", 0644, 0600},
        {privateTemp + "/other", 0644, 0644},
        {temp() + "/temp1700000000000000zzzzzzzz", 0644, 0644},
    };
    for (const Entry &file : files)
        makeFile(file.path, file.before);
    const QString outside = m_tmp.path() + QStringLiteral("/outside.yaml");
    makeFile(outside, 0644);
    ASSERT_TRUE(QFile::link(outside, h + QStringLiteral("/profiles/linked.yaml")));
    // The name begins with "temp" like the leftovers beside it, but it is a folder, and only files
    // are cleared.
    ASSERT_TRUE(QDir().mkpath(privateTemp + QStringLiteral("/tempdir")));
    const QString directories[] = {h, h + "/profiles", h + "/profiles/providers", h + "/profiles/providers/1",
                                   h + "/scripts"};
    // Set after makeFile has created the folders, so that the starting mode is 0755 whatever the
    // umask and a later 0700 can only be the work of the call under test.
    for (const QString &directory : directories)
        ASSERT_EQ(::chmod(QFile::encodeName(directory).constData(), 0755), 0);

    secureAppFilesAtStart(m_paths);

    for (const QString &directory : directories)
        EXPECT_EQ(modeOf(directory), 0700u) << directory.toStdString();
    for (const Entry &file : files) {
        if (file.after == 0)
            EXPECT_FALSE(QFileInfo::exists(file.path)) << file.path.toStdString();
        else
            EXPECT_EQ(modeOf(file.path), file.after) << file.path.toStdString();
    }
    // A link is neither followed nor removed.
    EXPECT_EQ(modeOf(outside), 0644u);
    EXPECT_TRUE(QFileInfo(h + QStringLiteral("/profiles/linked.yaml")).isSymLink());
    EXPECT_TRUE(QFileInfo(privateTemp + QStringLiteral("/tempdir")).isDir());
}

// Of the names in the profiles and scripts folders, only the half-written copies the program's atomic
// writes make of its own files go: those of a profile or a script the database holds, or of the managed
// subscription profile. Everything else there is the user's, a link of the program's very form included
// (its writes never make one).
TEST_F(AppPathTest, OnlyTheProgramsOwnHalfWrittenCopiesAreRemovedAtStart)
{
    {
        // The enclosing block ends this object before the sweep, where the ids are read from the
        // file by path.
        Database database([path = m_paths.databasePath()] { return path; },
                          dbtest::memoryFlag(std::make_shared<dbtest::FlagStore>()));
        // The id is replaced by 1, so the database holds profile 1 and script 2 but no row 999999.
        // The half-written copy of 999999.yaml must go all the same.
        Profile profile = Profile::defaultSubscriptionProfile();
        profile.id = 1;
        Batch batch;
        ProfilesDao::setAllWithBatch(batch, {profile});
        ScriptsDao::setAllWithBatch(batch, {Script{.id = 2,
                                                   .label = QStringLiteral("script"),
                                                   .lastUpdateTime = QDateTime::fromSecsSinceEpoch(0)}});
        run(database.commit(std::move(batch)));
    }

    const QString h = home();
    const QString outside = m_tmp.path() + QStringLiteral("/outside.yaml");
    makeFile(outside, 0600);
    enum Kind { file, link };
    // A fitting suffix is not enough: "backup" is six letters too, and that file stays because
    // "notes" is no known id. Ids count per folder, so .2.yaml and .1.js stay although 2 is a
    // script and 1 a profile. The id must also be written exactly as the program writes it, which
    // rules out "01", and so must the extension, which rules out ".yml".
    const struct
    {
        QString path;
        Kind kind;
        bool removed;
    } entries[] = {
        {h + "/.config.yaml.aB3xYz", file, true},          {h + "/profiles/.1.yaml.Ab12Cd", file, true},
        {h + "/profiles/.999999.yaml.Q1w2E3", file, true}, {h + "/scripts/.2.js.zz09AA", file, true},
        {h + "/profiles/.notes.yaml.backup", file, false}, {h + "/profiles/.7.yaml.Ab12Cd", file, false},
        {h + "/profiles/.2.yaml.Ab12Cd", file, false},     {h + "/profiles/.01.yaml.Ab12Cd", file, false},
        {h + "/profiles/.1.yml.Ab12Cd", file, false},      {h + "/profiles/.1.yaml.Ab_2Cd", file, false},
        {h + "/scripts/.1.js.Ab12Cd", file, false},        {h + "/.config.yaml.LINK01", link, false},
        {h + "/profiles/.1.yaml.LINK02", link, false},
    };
    for (const auto &entry : entries) {
        if (entry.kind == file)
            makeFile(entry.path, 0600);
        else
            ASSERT_TRUE(QDir().mkpath(QFileInfo(entry.path).absolutePath()) &&
                        QFile::link(outside, entry.path));
    }
    secureAppFilesAtStart(m_paths, [this] { return Database::ownFileIds(m_paths.databasePath()); });

    // exists() follows a link, so isSymLink() is asked as well: a link then counts as present even
    // if its target were gone.
    for (const auto &entry : entries)
        EXPECT_EQ(QFileInfo(entry.path).exists() || QFileInfo(entry.path).isSymLink(), !entry.removed)
            << entry.path.toStdString();
    EXPECT_EQ(contentOf(outside), QByteArray("x"));
}

TEST_F(AppPathTest, LeftoversStayWhileAnotherInstanceRuns)
{
    ASSERT_TRUE(QDir().mkpath(temp()));
    const QString ownLeftover = home() + "/.shared_preferences.json.tmp-Ab12Cd";
    const QString sharedLeftover = m_paths.privateTempDirPath() + "/temp1700000000000000abcdefgh";
    struct Case
    {
        const char *name;
        // The folder the other copy holds.
        QString held;
        // Whether this start may clear the data folder's leftovers.
        bool ownCleared;
    };
    const Case cases[] = {
        {"another copy of this data folder", home(), false},
        // Its own data folder; the temporary folder is one for every copy of this user.
        {"another copy with a data folder of its own", m_paths.privateTempDirPath(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew in each round, because the last call of the previous round removed both files
        // and the mode check needs 0644 to start from.
        for (const QString &path : {ownLeftover, sharedLeftover})
            makeFile(path, 0644);

        // flock belongs to the open file description, not to the process, so this separate open
        // conflicts with the start-up code's own lock just as another process would.
        const int other = ::open(QFile::encodeName(c.held).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(other, 0);
        ASSERT_EQ(::flock(other, LOCK_SH), 0);
        secureAppFilesAtStart(m_paths);
        // With home held, neither leftover may go, although nobody holds the temporary folder.
        // With the temporary folder held, only the data folder's leftover goes.
        EXPECT_EQ(QFileInfo::exists(ownLeftover), !c.ownCleared);
        EXPECT_TRUE(QFileInfo::exists(sharedLeftover)) << "the other copy may be checking it";
        if (!c.ownCleared) {
            EXPECT_EQ(modeOf(ownLeftover), 0600u) << "modes are tightened all the same";
        }

        ::close(other);
        // Closing the only descriptor released the lock. The same path object now clears both
        // files, so the outcome of the earlier attempt must not be remembered between calls.
        secureAppFilesAtStart(m_paths);
        for (const QString &path : {ownLeftover, sharedLeftover})
            EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    }
}

} // namespace
