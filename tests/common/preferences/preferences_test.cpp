/*
 * Exercises Preferences, a key-value store kept in one JSON file, through opening, reading,
 * writing, damage and failure. Most tests seed the file directly, open a store on its directory,
 * wait for each task with run, and then read the file or open a second store to tell saved state
 * from state in memory. Opening continues after the constructor returns, and calls made meanwhile
 * wait for it and take effect in the order they were issued. A damaged file is moved aside and the
 * store starts empty. If that move or the creation of the directory fails, the store is
 * unavailable: reads give nothing and writes report false.
 */
#include "common/preferences.h"
#include "support/nested_json.h"

#include <QCoroTask>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

// waitFor turns the event loop until the task is done, which also lets the store's own queued work
// go on.
template <typename T> T run(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

void run(QCoro::Task<> task)
{
    QCoro::waitFor(std::move(task));
}

struct stat statOf(const QString &path)
{
    // Zeroed so that a failed lstat leaves defined fields for the caller to compare. Being lstat,
    // it describes a symbolic link itself and not its target.
    struct stat st
    {
    };
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st;
}

// Storage whose damaged file cannot be moved out of the way, as on a read-only mount.
class FileThatCannotBeSetAside : public KeyValueFile
{
  public:
    using KeyValueFile::KeyValueFile;
    // Only the move is replaced. The file is still read by KeyValueFile, so the store meets real
    // damaged bytes.
    bool setAside() const override { return false; }
};

class PreferencesTest : public ::testing::Test
{
  protected:
    // Not created up front: the store has to create its own directory.
    QString dir() const { return m_tmp.path() + QStringLiteral("/share/morvane"); }
    QString path() const { return dir() + QStringLiteral("/shared_preferences.json"); }

    void writeFile(const QByteArray &bytes) const
    {
        // A fatal assertion here leaves only this helper, not the test that called it. The test
        // then goes on and fails at its own checks.
        ASSERT_TRUE(QDir().mkpath(dir()));
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    void writeJson(const Json &values) const { writeFile(QByteArray::fromStdString(values.dump())); }

    QByteArray readFile(const QString &name) const
    {
        QFile file(name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    Json readJson() const
    {
        const QByteArray bytes = readFile(path());
        // With exceptions turned off, missing or broken text gives a discarded value, which equals
        // no expected object, so the test fails at its comparison instead of throwing.
        return Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    }

    QStringList entries() const
    {
        // Hidden and system entries are listed as well, so a leftover temporary file with a
        // leading dot or a dangling link would be noticed.
        return QDir(dir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                     QDir::Name);
    }
    QStringList asideFiles() const
    {
        return QDir(dir()).entryList({QStringLiteral("shared_preferences.json.corrupt-*")},
                                     QDir::AllEntries | QDir::Hidden | QDir::System);
    }

    QTemporaryDir m_tmp;
};

// Every operation of an unavailable store: reads give nothing, writes report false, nothing throws.
void expectUnavailable(Preferences &prefs)
{
    EXPECT_FALSE(run(prefs.isInit()));
    for (const char *key : {"config", "version", "auth_token", "anything"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(run(prefs.getString(QString::fromLatin1(key))), std::nullopt);
        EXPECT_EQ(run(prefs.getBool(QString::fromLatin1(key))), std::nullopt);
        EXPECT_EQ(run(prefs.getInt(QString::fromLatin1(key))), std::nullopt);
        EXPECT_FALSE(run(prefs.setString(QString::fromLatin1(key), QStringLiteral("v"))));
        EXPECT_FALSE(run(prefs.setBool(QString::fromLatin1(key), true)));
        EXPECT_FALSE(run(prefs.remove(QString::fromLatin1(key))));
    }
    // setInt takes no key: it writes one fixed entry, which appears in the file as
    // last_token_refresh_at.
    EXPECT_FALSE(run(prefs.setInt(1700000000000)));
    // The version falls back to 0 instead of to no value, so an unavailable store looks like one
    // without a version. The second read shows that the failed setVersion left nothing in memory.
    EXPECT_EQ(run(prefs.getVersion()), 0);
    EXPECT_FALSE(run(prefs.setVersion()));
    EXPECT_EQ(run(prefs.getVersion()), 0);
    EXPECT_FALSE(run(prefs.saveConfig(Json{{"a", 1}})));
    EXPECT_EQ(run(prefs.getConfigMap()), std::nullopt);
    EXPECT_EQ(run(prefs.getClashConfigMap()), std::nullopt);
    // There is no result to check, so the call only has to finish without throwing.
    run(prefs.clearClashConfig());
    EXPECT_FALSE(run(prefs.clearPreferences()));
}

TEST_F(PreferencesTest, FirstStartOpensEmptyInAPrivateDirectory)
{
    Preferences prefs(dir());
    EXPECT_TRUE(run(prefs.isInit()));
    EXPECT_EQ(run(prefs.getVersion()), 0);
    EXPECT_EQ(run(prefs.getConfigMap()), std::nullopt);
    EXPECT_EQ(run(prefs.getClashConfigMap()), std::nullopt);
    EXPECT_EQ(run(prefs.getString(QStringLiteral("auth_token"))), std::nullopt);

    // The mask drops the file type and keeps the permission and special bits. 0700 leaves access
    // to the owner alone.
    EXPECT_EQ(statOf(dir()).st_mode & 07777, 0700u);
    EXPECT_TRUE(entries().isEmpty()) << "opening alone writes nothing";
}

TEST_F(PreferencesTest, AnOpeningWaitedForInPlaceServesEveryCallerAndItsLateReportChangesNothing)
{
    writeJson(Json{{"a", "b"}});
    Preferences prefs(dir());
    // Asked before the file is open (no turn of the event loop has reported the opening yet).
    QCoro::Task<std::optional<QString>> early = prefs.getString(QStringLiteral("a"));
    // Blocks without turning the event loop and completes the reads already waiting, which is why
    // the early task must be ready on the next line.
    prefs.waitUntilOpened();
    ASSERT_TRUE(early.isReady());
    EXPECT_EQ(run(std::move(early)), QStringLiteral("b"));
    // Changes the store before the queued report of the opening is delivered. If that report
    // loaded the file's contents again, this value would be lost.
    EXPECT_TRUE(run(prefs.setString(QStringLiteral("c"), QStringLiteral("d"))));
    // The opening's own report arrives afterwards, and leaves the store as it is now.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(run(prefs.getString(QStringLiteral("c"))), QStringLiteral("d"));
    EXPECT_EQ(readJson(), (Json{{"a", "b"}, {"c", "d"}}));
}

// The parameter is a C string, so the damaged content ends at its first null byte and the pointer
// must stay valid until the tests have run.
class DamagedFileTest : public PreferencesTest, public ::testing::WithParamInterface<const char *>
{
};

TEST_P(DamagedFileTest, IsSetAsideWithItsContentAndTheStoreOpensEmpty)
{
    const QByteArray damaged(GetParam());
    writeFile(damaged);

    Preferences prefs(dir());
    EXPECT_TRUE(run(prefs.isInit()));
    EXPECT_EQ(run(prefs.getString(QStringLiteral("a"))), std::nullopt);
    EXPECT_EQ(run(prefs.getVersion()), 0);

    const QStringList aside = asideFiles();
    // Exactly one copy: the damaged file is moved once and not again by later calls.
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(dir() + QLatin1Char('/') + aside.first()), damaged);
    // The move frees the path, and no new file appears there until the first write.
    EXPECT_FALSE(QFileInfo::exists(path()));

    EXPECT_TRUE(run(prefs.setString(QStringLiteral("a"), QStringLiteral("b"))));
    EXPECT_EQ(readJson(), (Json{{"a", "b"}}));
    EXPECT_EQ(readFile(dir() + QLatin1Char('/') + aside.first()), damaged)
        << "the kept copy is never touched";
}

// The parameter list below keeps only the pointer from c_str(), so the text is held in a static
// that lives as long as the program.
const std::string &nestedTooDeep()
{
    static const std::string text = testsupport::deeplyNestedJson();
    return text;
}

// The contents fail for different reasons. Some are not JSON at all or break off, the array, the
// text and null are valid JSON but not an object, one has text after a complete object, one holds
// bytes that are not UTF-8, and the last is nested too deeply.
INSTANTIATE_TEST_SUITE_P(Contents, DamagedFileTest,
                         ::testing::Values("{\"a\": \"x\", ", // cut off mid-write
                                           "not json at all", "[1, 2, 3]", "\"just a text\"", "null",
                                           "{\"a\": \"x\"} trailing", "\xff\xfe\x01 binary",
                                           nestedTooDeep().c_str()));

TEST_F(PreferencesTest, SomethingOtherThanAFileAtThePathIsSetAside)
{
    // Creates a directory under the name the store expects for its file.
    ASSERT_TRUE(QDir().mkpath(path()));
    QFile inner(path() + QStringLiteral("/kept.txt"));
    ASSERT_TRUE(inner.open(QIODevice::WriteOnly));
    inner.write("kept");
    inner.close();

    Preferences prefs(dir());
    EXPECT_TRUE(run(prefs.isInit()));
    const QStringList aside = asideFiles();
    ASSERT_EQ(aside.size(), 1);
    // The directory is moved as a whole, so what it holds must still be found under the new name.
    EXPECT_EQ(readFile(dir() + QLatin1Char('/') + aside.first() + QStringLiteral("/kept.txt")), "kept");
    EXPECT_TRUE(run(prefs.setBool(QStringLiteral("b"), true)));
    EXPECT_EQ(readJson(), (Json{{"b", true}}));
}

TEST_F(PreferencesTest, BlankFileOpensEmptyWithoutSettingItAside)
{
    // Blank text is not valid JSON either, but it holds nothing worth keeping, so it counts as an
    // empty store and leaves no copy behind.
    writeFile(" \n");
    Preferences prefs(dir());
    EXPECT_TRUE(run(prefs.isInit()));
    EXPECT_TRUE(asideFiles().isEmpty());
}

TEST_F(PreferencesTest, DamagedFileThatCannotBeSetAsideLeavesTheStoreUnavailable)
{
    writeFile("{\"config\": \"{}\", ");
    // This constructor takes the storage itself instead of a directory, which lets the test put in
    // the one whose move fails.
    Preferences prefs(std::make_shared<const FileThatCannotBeSetAside>(path()));
    expectUnavailable(prefs);
    EXPECT_EQ(readFile(path()), "{\"config\": \"{}\", ") << "an unavailable store never writes";
}

TEST_F(PreferencesTest, DirectoryThatCannotBeCreatedLeavesTheStoreUnavailable)
{
    // The parent of the directory is a regular file, so nothing can be created below it (even as root).
    QFile blocker(m_tmp.path() + QStringLiteral("/share"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    Preferences prefs(dir());
    expectUnavailable(prefs);
}

TEST_F(PreferencesTest, MapReadersGiveNothingUnlessTheTextIsAJsonObject)
{
    // Two kinds of bad value: strings whose text is not a JSON object, and values that are not
    // strings. Json::object() is of the second kind: the maps are stored as JSON text, so even a
    // real object in that place is refused.
    const std::vector<Json> stored = {
        "[1, 2]", "not json", "\"quoted\"", "42", "", "{\"a\": ", true, 7, Json::object(), nullptr,
        nestedTooDeep(),
    };
    for (const Json &value : stored) {
        SCOPED_TRACE(value.dump());
        writeJson({{"config", value}, {"clash_config", value}});
        // A new store for each value, because a store already open answers from memory and would
        // not see the rewritten file.
        Preferences prefs(dir());
        // The file as a whole is sound, so one bad value must not keep the store from opening.
        EXPECT_TRUE(run(prefs.isInit()));
        EXPECT_EQ(run(prefs.getConfigMap()), std::nullopt);
        EXPECT_EQ(run(prefs.getClashConfigMap()), std::nullopt);
    }

    writeJson({{"config", R"({"z": 1, "a": {"b": [true]}})"}, {"clash_config", R"({"mixed-port": 7890})"}});
    Preferences prefs(dir());
    const auto config = run(prefs.getConfigMap());
    ASSERT_TRUE(config.has_value());
    // The text is compared so that key order counts: z stays before a, where a sorted map would
    // swap them.
    EXPECT_EQ(config->dump(), R"({"z":1,"a":{"b":[true]}})");
    EXPECT_EQ(run(prefs.getClashConfigMap()), (Json{{"mixed-port", 7890}}));

    run(prefs.clearClashConfig());
    EXPECT_EQ(run(prefs.getClashConfigMap()), std::nullopt);
    EXPECT_FALSE(readJson().contains("clash_config"));
    // Clearing one map must leave its neighbour in the file.
    EXPECT_TRUE(readJson().contains("config"));
}

TEST_F(PreferencesTest, SavedConfigReadsBackAsTheSameObject)
{
    const Json config = {
        {"currentProfileId", 999999}, {"appSettingProps", {{"locale", "zh_CN"}}}, {"z", "末"}};
    {
        // The block ends this store before the next one opens, so the file is the only way the
        // config can reach the second.
        Preferences prefs(dir());
        EXPECT_TRUE(run(prefs.saveConfig(config)));
        EXPECT_FALSE(run(prefs.saveConfig(Json::array({1, 2})))) << "a non-object could never be read back";
    }
    EXPECT_TRUE(readJson()["config"].is_string()) << "stored as JSON text";
    Preferences reopened(dir());
    const auto read = run(reopened.getConfigMap());
    ASSERT_TRUE(read.has_value());
    // Also shows that the refused array did not replace the object saved before it.
    EXPECT_EQ(read->dump(), config.dump());
}

TEST_F(PreferencesTest, SetVersionGivesOneAndSurvivesAReopen)
{
    {
        Preferences prefs(dir());
        EXPECT_EQ(run(prefs.getVersion()), 0);
        // setVersion takes no value and stores 1, so the version tells only whether it was ever
        // set.
        EXPECT_TRUE(run(prefs.setVersion()));
        EXPECT_EQ(run(prefs.getVersion()), 1);
    }
    EXPECT_EQ(readJson(), (Json{{"version", 1}}));
    Preferences reopened(dir());
    EXPECT_EQ(run(reopened.getVersion()), 1);
}

TEST_F(PreferencesTest, ClearPreferencesRemovesEveryKeyIncludingUnknownAndEncryptedOnes)
{
    // Mixes known keys with unknown ones, and includes a list and a fraction that no typed reader
    // returns. Clearing must not depend on being able to read a value.
    writeJson({{"config", "{}"},
               {"version", 1},
               {"auth_token", "enc1:AAAAAAAAAAAAAAAA"},
               {"chatwoot_conversation_42", "enc1:BBBB"},
               {"other.from_elsewhere", Json::array({"a", "b"})},
               {"ratio", 1.5}});
    {
        Preferences prefs(dir());
        EXPECT_TRUE(run(prefs.clearPreferences()));
        EXPECT_EQ(run(prefs.getString(QStringLiteral("auth_token"))), std::nullopt);
        EXPECT_EQ(run(prefs.getVersion()), 0);
    }
    // The file stays and holds an empty object. It is not deleted.
    EXPECT_EQ(readJson(), Json::object());
    Preferences reopened(dir());
    EXPECT_EQ(run(reopened.getConfigMap()), std::nullopt);
    EXPECT_EQ(run(reopened.getString(QStringLiteral("chatwoot_conversation_42"))), std::nullopt);
}

TEST_F(PreferencesTest, WritesReplaceTheFileAndKeepKeyOrderAndUnknownKeys)
{
    writeJson({{"z_unknown", Json::array({1, "x"})}, {"name", "old"}, {"flag", false}, {"ratio", 2.5}});
    // A rename puts another file at the path, and so another inode, while writing in place would
    // keep the same one.
    const auto inodeOf = [this] { return statOf(path()).st_ino; };
    const auto before = inodeOf();
    {
        Preferences prefs(dir());
        EXPECT_TRUE(run(prefs.setString(QStringLiteral("name"), QStringLiteral("new"))));
        EXPECT_NE(inodeOf(), before) << "the file is replaced by a rename, never rewritten in place";
        EXPECT_TRUE(run(prefs.setBool(QStringLiteral("flag"), true)));
        EXPECT_TRUE(run(prefs.setInt(1700000000123)));
        EXPECT_TRUE(run(prefs.setString(QStringLiteral("ключ"), QStringLiteral("日本語 \"quoted\""))));
    }

    // Existing keys keep their places even when their value changes, and new keys are added at the
    // end in the order they were written. Entries the store has no reader for are carried along
    // unchanged.
    const Json expected = {{"z_unknown", Json::array({1, "x"})},
                           {"name", "new"},
                           {"flag", true},
                           {"ratio", 2.5},
                           {"last_token_refresh_at", 1700000000123},
                           {"ключ", "日本語 \"quoted\""}};
    // Comparing the text makes the order of the keys part of the check.
    EXPECT_EQ(readJson().dump(), expected.dump());
    // The replacement is readable and writable by the owner alone, whatever mode the seeded file
    // was created with.
    EXPECT_EQ(statOf(path()).st_mode & 07777, 0600u);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("shared_preferences.json")}) << "no temporary file left";

    Preferences reopened(dir());
    EXPECT_EQ(run(reopened.getString(QStringLiteral("name"))), QStringLiteral("new"));
    EXPECT_EQ(run(reopened.getBool(QStringLiteral("flag"))), true);
    EXPECT_EQ(run(reopened.getInt(QStringLiteral("last_token_refresh_at"))), 1700000000123);
    EXPECT_EQ(run(reopened.getString(QStringLiteral("ключ"))), QStringLiteral("日本語 \"quoted\""));
    // Removal works by key, so a fraction can be removed although no reader returns it.
    EXPECT_TRUE(run(reopened.remove(QStringLiteral("ratio"))));
    EXPECT_FALSE(readJson().contains("ratio"));
    EXPECT_TRUE(readJson().contains("z_unknown"));
}

TEST_F(PreferencesTest, SymbolicLinkAtThePathIsReplacedNotFollowed)
{
    const QString elsewhere = m_tmp.path() + QStringLiteral("/elsewhere.json");
    QFile target(elsewhere);
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write(R"({"k":"v"})");
    target.close();
    ASSERT_TRUE(QDir().mkpath(dir()));
    ASSERT_TRUE(QFile::link(elsewhere, path()));

    Preferences prefs(dir());
    EXPECT_EQ(run(prefs.getString(QStringLiteral("k"))), QStringLiteral("v"));
    EXPECT_TRUE(run(prefs.setString(QStringLiteral("k"), QStringLiteral("w"))));
    // Reading follows the link, but the rename that ends a write replaces the link itself. The new
    // value lands in a regular file and the old target keeps its content.
    EXPECT_FALSE(QFileInfo(path()).isSymLink());
    EXPECT_EQ(readJson(), (Json{{"k", "w"}}));
    EXPECT_EQ(readFile(elsewhere), R"({"k":"v"})");
}

TEST_F(PreferencesTest, OperationsIssuedWhileOpeningRunAfterwardsInOrder)
{
    writeJson({{"k", "stored"}});
    Preferences prefs(dir());
    // None of these six calls is awaited here, and the event loop has not turned since the
    // constructor, so all of them are waiting for the opening.
    auto readStored = prefs.getString(QStringLiteral("k"));
    auto setA = prefs.setString(QStringLiteral("k"), QStringLiteral("a"));
    auto readA = prefs.getString(QStringLiteral("k"));
    auto removeK = prefs.remove(QStringLiteral("k"));
    auto readNone = prefs.getString(QStringLiteral("k"));
    auto setB = prefs.setString(QStringLiteral("k"), QStringLiteral("b"));
    EXPECT_FALSE(readStored.isReady()) << "opening must not block the caller";

    // The results trace the order of issue: stored, then a after the first write, nothing after
    // the removal, and b on disk at the end. If readA ran before setA it would give "stored"
    // again.
    EXPECT_EQ(run(std::move(readStored)), QStringLiteral("stored"));
    EXPECT_TRUE(run(std::move(setA)));
    EXPECT_EQ(run(std::move(readA)), QStringLiteral("a"));
    EXPECT_TRUE(run(std::move(removeK)));
    EXPECT_EQ(run(std::move(readNone)), std::nullopt);
    EXPECT_TRUE(run(std::move(setB)));
    EXPECT_EQ(readJson(), (Json{{"k", "b"}}));
}

TEST_F(PreferencesTest, LastOfManyWritesInARowWinsOnDisk)
{
    Preferences prefs(dir());
    // Collects the tasks so that all 40 writes are issued before any is awaited. They carry 0 to
    // 39, so an older write finishing late would leave something other than 39 on disk.
    std::vector<QCoro::Task<bool>> writes;
    for (int i = 0; i < 40; ++i)
        writes.push_back(prefs.setString(QStringLiteral("k"), QString::number(i)));
    for (auto &write : writes)
        EXPECT_TRUE(run(std::move(write)));
    EXPECT_EQ(readJson(), (Json{{"k", "39"}}));
    EXPECT_EQ(run(prefs.getString(QStringLiteral("k"))), QStringLiteral("39"));
}

TEST_F(PreferencesTest, ReadsGiveNothingForAValueOfAnotherKind)
{
    // The huge value is 2^64 - 1, beyond the largest qint64 of 9223372036854775807, so it must
    // read as nothing and not wrap to -1. In the same way 1.5 is not cut down to 1.
    writeJson({{"s", "text"},
               {"b", true},
               {"i", -42},
               {"huge", 18446744073709551615ULL},
               {"d", 1.5},
               {"l", Json::array({1})}});
    Preferences prefs(dir());
    // What each of the three readers should give for one key. No row expects more than one value,
    // since a reader does not convert from another kind.
    struct Case
    {
        const char *key;
        std::optional<QString> text;
        std::optional<bool> flag;
        std::optional<qint64> number;
    };
    const Case cases[] = {
        {"s", QStringLiteral("text"), std::nullopt, std::nullopt},
        {"b", std::nullopt, true, std::nullopt},
        {"i", std::nullopt, std::nullopt, -42},
        {"huge", std::nullopt, std::nullopt, std::nullopt},
        {"d", std::nullopt, std::nullopt, std::nullopt},
        {"l", std::nullopt, std::nullopt, std::nullopt},
        {"missing", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(run(prefs.getString(QString::fromLatin1(c.key))), c.text);
        EXPECT_EQ(run(prefs.getBool(QString::fromLatin1(c.key))), c.flag);
        EXPECT_EQ(run(prefs.getInt(QString::fromLatin1(c.key))), c.number);
    }
}

TEST_F(PreferencesTest, FailedWriteIsReportedAndTheValueReachesDiskWithTheNextWrite)
{
    Preferences prefs(dir());
    // Waits for the opening to finish, so that the failure below comes from the write and not from
    // the opening.
    ASSERT_TRUE(run(prefs.isInit()));
    ASSERT_TRUE(QDir(m_tmp.path() + QStringLiteral("/share")).removeRecursively());
    // A regular file where the parent directory was keeps the store from creating its directory
    // again, so the write has to fail.
    QFile blocker(m_tmp.path() + QStringLiteral("/share"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // False means only that the value is not on disk. It stays in memory.
    EXPECT_FALSE(run(prefs.setString(QStringLiteral("first"), QStringLiteral("1"))));

    ASSERT_TRUE(blocker.remove());
    // Once the path is free this write creates the directory again and saves the whole store,
    // which is how the earlier value gets to disk as well.
    EXPECT_TRUE(run(prefs.setString(QStringLiteral("second"), QStringLiteral("2"))));
    EXPECT_EQ(readJson(), (Json{{"first", "1"}, {"second", "2"}}));
}

TEST_F(PreferencesTest, ProcessWideStoreLivesInTheApplicationDataDirectory)
{
    const QByteArray oldXdg = qgetenv("XDG_DATA_HOME");
    const QString oldName = QCoreApplication::applicationName();
    // The expected directory is made up of this variable and the application name, so both are set
    // before preferences() is called here.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_tmp.path()));
    QCoreApplication::setApplicationName(QStringLiteral("morvane"));

    EXPECT_EQ(preferencesDirectory(), m_tmp.path() + QStringLiteral("/morvane"));
    // Both calls must give the same object, as two stores on one file would overwrite each other's
    // changes.
    EXPECT_EQ(&preferences(), &preferences());
    EXPECT_EQ(preferences().filePath(), m_tmp.path() + QStringLiteral("/morvane/shared_preferences.json"));
    EXPECT_TRUE(run(preferences().isInit()));

    QCoreApplication::setApplicationName(oldName);
    // qgetenv gives a null array for a variable that was not set. Putting it back as an empty
    // string would leave it set for later tests.
    if (oldXdg.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", oldXdg);
}

} // namespace
