/*
 * Tests the layer that keeps sensitive preferences encrypted on top of a plain JSON store. The
 * fixture owns a temporary directory, the plain store and the encrypting layer over it; a test may
 * write the file first, then calls open(), works through the layer and compares three views: what
 * the layer returns, what the plain store holds and what the file contains. Covered are the choice
 * of sensitive keys, encryption on write, the upgrade of older plain values on read or by
 * migration, damaged values, failing encryption and operations that overlap. The last test uses
 * the process-wide instances instead of the fixture's own.
 */
#include "common/config_encrypt.h"
#include "common/preferences.h"
#include "common/prefs_cipher.h"
#include "common/secure_preferences.h"

#include <QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <vector>

// Readable failure messages for the values compared below.
static void PrintTo(const QString &value, std::ostream *os)
{
    *os << '"' << value.toStdString() << '"';
}

namespace {

using Json = nlohmann::ordered_json;

// Runs the event loop until the task is done and returns its result. Tasks cannot be copied, so
// the task is moved in.
template <typename T> T run(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

void run(QCoro::Task<> task)
{
    QCoro::waitFor(std::move(task));
}

// Reads the literal as UTF-8, since test values contain Cyrillic, Chinese and emoji.
QString qs(const char *text)
{
    return QString::fromUtf8(text);
}

// Builds the stored form around arbitrary bytes without encrypting them, which is how the tests
// make values that have the right outer shape but cannot be decrypted.
QString storedOf(const QByteArray &blob)
{
    return QStringLiteral("enc1:") + QString::fromLatin1(blob.toBase64(QByteArray::Base64UrlEncoding));
}

// Looks at the prefix alone: rfind() with position 0 can match just at the start. Such a value may
// still fail to decrypt, so tests pair this with decrypted().
bool isEncryptedForm(const Json &stored)
{
    return stored.is_string() && stored.get<std::string>().rfind("enc1:", 0) == 0;
}

// get<std::string>() throws when the value is not text, so callers assert isEncryptedForm() first.
QString decrypted(const Json &stored)
{
    return prefsCipher().decrypt(QString::fromStdString(stored.get<std::string>()));
}

class SecurePreferencesTest : public ::testing::Test
{
  protected:
    QString dir() const { return m_tmp.path() + QStringLiteral("/data"); }
    QString path() const { return dir() + QStringLiteral("/shared_preferences.json"); }

    // Meant to be called before open(), so that the store starts from these contents. Truncating
    // matters because a shorter text would otherwise leave the tail of the old one behind.
    void writeJson(const Json &values) const
    {
        ASSERT_TRUE(QDir().mkpath(dir()));
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QByteArray bytes = QByteArray::fromStdString(values.dump());
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    // Never throws on the file's content: a file that cannot be opened gives null, and broken JSON
    // gives nlohmann's discarded value.
    Json readJson() const
    {
        QFile file(path());
        if (!file.open(QIODevice::ReadOnly))
            return nullptr;
        const QByteArray bytes = file.readAll();
        return Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    }

    // Opens the store over the file as it is now; the previous one (if any) is flushed first.
    SecurePreferences &open(SecurePreferences::Encrypt encrypt = {})
    {
        // The layer goes first because it was built on a reference to the store. The old store is
        // destroyed before the new one is made, so its pending writes are in the file when the new
        // one opens it. References from an earlier open() are dead after this.
        m_secure.reset();
        m_store.reset();
        m_store = std::make_unique<Preferences>(dir());
        m_secure = std::make_unique<SecurePreferences>(*m_store, prefsCipher(), std::move(encrypt));
        return *m_secure;
    }
    Preferences &store() { return *m_store; }
    // Reads past the encrypting layer, so a sensitive key gives its stored enc1: text.
    std::optional<QString> raw(const char *key) { return run(m_store->getString(qs(key))); }

    // Members are destroyed in reverse order: the layer, then the store it refers to, and the
    // directory last, so the store can still flush into it.
    QTemporaryDir m_tmp;
    std::unique_ptr<Preferences> m_store;
    std::unique_ptr<SecurePreferences> m_secure;
};

TEST(SecureKeys, SensitiveAreTheEightKeysAndThreePrefixes)
{
    for (const char *key : SecureKeys::all)
        EXPECT_TRUE(SecurePreferences::isSensitiveKey(qs(key))) << key;

    // The underscore at the end belongs to the prefix: with it even the bare prefix counts as
    // sensitive, without it the key does not. Matching is exact as to case, position and trailing
    // characters, so AUTH_TOKEN, a prefix in mid-key and "email " with a space are all plain.
    const struct
    {
        const char *key;
        bool sensitive;
    } cases[] = {
        {"chatwoot_conversation_12", true},
        {"chatwoot_conversation_", true},
        {"crisp_chat_state_website-1", true},
        {"customer_service_cache_salesmartly", true},
        {"chatwootx", false},
        {"chatwoot_conversation", false},
        {"chatwoot", false},
        {"x_chatwoot_conversation_12", false},
        {"AUTH_TOKEN", false},
        {"auth_token_old", false},
        {"my_password", false},
        {"email ", false},
        {"config", false},
        {"last_token_refresh_at", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SecurePreferences::isSensitiveKey(qs(c.key)), c.sensitive) << '"' << c.key << '"';
}

TEST_F(SecurePreferencesTest, SensitiveValuesAreStoredEncryptedOthersAsGiven)
{
    const struct
    {
        const char *key;
        const char *value;
        bool encrypted;
    } cases[] = {
        {"auth_token", "eyJhbGciOiJIUzI1NiJ9.payload.sig", true},
        {"password", "пароль 密码 🔑 \"quoted\"", true},
        {"landing_proxy", R"({"password":"p","server":"1.2.3.4"})", true},
        // Long enough that the cipher text cannot hold it by chance (a two-digit id turned up in about one
        // run in a hundred).
        {"chatwoot_conversation_12", "4242424242", true},
        // A user value that only looks encrypted is a plain value under a non-sensitive key.
        {"note", "enc1:AAAAAAAAAAAAAAAAAAAAAAAA", false},
        {"chatwootx", "plain", false},
        {"cached_currency_symbol", "", false},
    };
    {
        // The block limits this reference to the writes, because the next open() destroys the
        // object behind it.
        SecurePreferences &secure = open();
        for (const auto &c : cases)
            EXPECT_TRUE(run(secure.setString(qs(c.key), qs(c.value)))) << c.key;
    }

    open(); // read back what reached the file
    const Json file = readJson();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(file.contains(c.key));
        if (c.encrypted) {
            EXPECT_TRUE(isEncryptedForm(file[c.key]));
            // The prefix alone would not show that the text is hidden; this checks that the plain
            // value does not appear inside the stored one.
            EXPECT_EQ(file[c.key].get<std::string>().find(c.value), std::string::npos);
            EXPECT_EQ(decrypted(file[c.key]), qs(c.value));
        } else {
            EXPECT_EQ(file[c.key], c.value);
        }
        EXPECT_EQ(run(m_secure->getString(qs(c.key))), qs(c.value));
    }
    EXPECT_EQ(run(m_secure->getString(qs("note"))), qs("enc1:AAAAAAAAAAAAAAAAAAAAAAAA"));
    EXPECT_EQ(readJson(), file) << "reading changes nothing";
}

TEST_F(SecurePreferencesTest, SameValueWrittenTwiceGivesTwoStoredTextsThatBothDecrypt)
{
    SecurePreferences &secure = open();
    ASSERT_TRUE(run(secure.setString(qs("email"), qs("user@example.com"))));
    // Two writes of one value must differ in storage, so comparing stored texts cannot tell
    // whether a value has changed; it has to be decrypted first.
    const auto first = raw("email");
    ASSERT_TRUE(run(secure.setString(qs("email"), qs("user@example.com"))));
    const auto second = raw("email");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(prefsCipher().decrypt(*first), qs("user@example.com"));
    EXPECT_EQ(prefsCipher().decrypt(*second), qs("user@example.com"));
}

TEST_F(SecurePreferencesTest, EmptySensitiveValueRemovesTheKey)
{
    SecurePreferences &secure = open();
    ASSERT_TRUE(run(secure.setString(qs("auth_token"), qs("token"))));
    // For a sensitive key, writing an empty text means removal. A plain key such as
    // cached_currency_symbol above keeps its empty text instead.
    EXPECT_TRUE(run(secure.setString(qs("auth_token"), QString())));
    EXPECT_EQ(raw("auth_token"), std::nullopt);
    EXPECT_EQ(run(secure.getString(qs("auth_token"))), std::nullopt);
    EXPECT_FALSE(readJson().contains("auth_token"));

    ASSERT_TRUE(run(secure.setString(qs("api_base_url"), qs("https://panel.example"))));
    EXPECT_TRUE(run(secure.remove(qs("api_base_url"))));
    EXPECT_EQ(run(secure.getString(qs("api_base_url"))), std::nullopt);
    // Removing the last key leaves a file with an empty object, not a missing file.
    EXPECT_EQ(readJson(), Json::object());
}

TEST_F(SecurePreferencesTest, LegacyPlainValueIsUpgradedOnFirstRead)
{
    // Both values are in the plain form that predates encryption. Reading email has a side effect:
    // it returns the text and replaces it in the store with the encrypted form.
    writeJson({{"email", "legacy@example.com"}, {"cached_user_info", R"({"id":7})"}});
    SecurePreferences &secure = open();
    EXPECT_EQ(run(secure.getString(qs("email"))), qs("legacy@example.com"));

    const Json afterRead = readJson();
    ASSERT_TRUE(isEncryptedForm(afterRead["email"]));
    EXPECT_EQ(decrypted(afterRead["email"]), qs("legacy@example.com"));
    EXPECT_EQ(afterRead["cached_user_info"], R"({"id":7})") << "only the key read is rewritten";

    EXPECT_EQ(run(secure.getString(qs("email"))), qs("legacy@example.com"));
    // Encrypting again would give a different text, so equal files show that the second read wrote
    // nothing.
    EXPECT_EQ(readJson(), afterRead) << "an encrypted value is not rewritten again";
    open();
    EXPECT_EQ(run(m_secure->getString(qs("email"))), qs("legacy@example.com"));
}

TEST_F(SecurePreferencesTest, UndecryptableValuesReadAsNothingAndStayAsStored)
{
    AesKey otherKey = configEncryptionKey();
    // Flipping one bit of one byte gives a key of the right size that is still the wrong key.
    otherKey[5] ^= 0x40;
    QString tampered = prefsCipher().encrypt(qs("token"));
    // The prefix takes five characters, so index 10 lies in the encoded part. Swapping in A or B
    // always changes the character and keeps it in the base64 alphabet, so the text still decodes
    // and the damage must be noticed when decrypting.
    tampered[10] = tampered[10] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');

    const QString values[] = {
        storedOf(QByteArray(12, '\x01')), // an IV and nothing else
        storedOf(QByteArray()),
        qs("enc1:"),
        qs("enc1:not*base64!"),
        qs("enc1:ÿÿÿÿ"),
        PrefsCipher(otherKey).encrypt(qs("token")),
        tampered,
    };
    for (const QString &value : values) {
        SCOPED_TRACE(value.toStdString());
        // The same value is stored under a fixed key and under one matched by prefix, so both ways
        // of being sensitive are covered.
        writeJson({{"auth_token", value.toStdString()}, {"crisp_chat_state_1", value.toStdString()}});
        SecurePreferences &secure = open();
        EXPECT_EQ(run(secure.getString(qs("auth_token"))), std::nullopt);
        EXPECT_EQ(run(secure.getString(qs("crisp_chat_state_1"))), std::nullopt);
        // A value with the prefix must not be mistaken for an old plain one: it would be encrypted
        // a second time, and the original text would be lost.
        EXPECT_EQ(raw("auth_token"), value);
        EXPECT_EQ(readJson()["auth_token"], value.toStdString());
    }
}

TEST_F(SecurePreferencesTest, ReadsOfMissingEmptyOrNonTextValues)
{
    writeJson({{"auth_token", ""}, {"password", true}, {"cached_subscribe_info", 12}, {"flag", false}});
    SecurePreferences &secure = open();
    // A stored empty text reads as an empty string, while a missing key or a value that is not
    // text reads as nothing. The optional keeps the two apart, since an empty optional would not
    // equal QString().
    EXPECT_EQ(run(secure.getString(qs("auth_token"))), QString());
    EXPECT_EQ(run(secure.getString(qs("password"))), std::nullopt);
    EXPECT_EQ(run(secure.getString(qs("cached_subscribe_info"))), std::nullopt);
    EXPECT_EQ(run(secure.getString(qs("email"))), std::nullopt);
    EXPECT_EQ(run(secure.getString(qs("flag"))), std::nullopt);
    // The empty text is not upgraded either, so the file stays exactly as written.
    EXPECT_EQ(readJson(),
              (Json{{"auth_token", ""}, {"password", true}, {"cached_subscribe_info", 12}, {"flag", false}}));
}

TEST_F(SecurePreferencesTest, FailedEncryptionWritesNothing)
{
    const QString previous = prefsCipher().encrypt(qs("old-token"));
    writeJson({{"auth_token", previous.toStdString()}, {"email", "legacy@example.com"}});
    int attempts = 0;
    // Takes the place of the real encryption step and fails on each call, while reading still
    // decrypts with the real cipher.
    SecurePreferences &secure = open([&attempts](const QString &) -> QString {
        ++attempts;
        throw CryptoError("random source unavailable");
    });

    EXPECT_FALSE(run(secure.setString(qs("auth_token"), qs("new-token"))));
    EXPECT_FALSE(run(secure.setString(qs("password"), qs("secret"))));
    EXPECT_EQ(run(secure.getString(qs("auth_token"))), qs("old-token"));
    // The legacy value is still handed out; it stays plain until an upgrade can succeed.
    EXPECT_EQ(run(secure.getString(qs("email"))), qs("legacy@example.com"));
    run(secure.migrateLegacyPlaintext());
    // The two writes make 2 attempts, reading the plain email makes the third and the migration of
    // the same email the fourth. auth_token adds none on reading or migrating because it is
    // already encrypted.
    EXPECT_EQ(attempts, 4);
    EXPECT_EQ(readJson(), (Json{{"auth_token", previous.toStdString()}, {"email", "legacy@example.com"}}));

    // Neither removal nor other keys need the cipher.
    EXPECT_TRUE(run(secure.setString(qs("auth_token"), QString())));
    EXPECT_TRUE(run(secure.setString(qs("theme"), qs("dark"))));
    EXPECT_EQ(readJson(), (Json{{"email", "legacy@example.com"}, {"theme", "dark"}}));
}

TEST_F(SecurePreferencesTest, MigrationEncryptsEveryPlainSensitiveValueAndNothingElse)
{
    const QString alreadyEncrypted = prefsCipher().encrypt(qs("me@example.com"));
    // Three entries are to change: auth_token and the two prefixed keys holding plain text. The
    // others each have a reason to stay: not a sensitive key, already encrypted, empty, not text,
    // or carrying the prefix though damaged.
    const Json before = {
        {"config", R"({"a":1})"},
        {"auth_token", "plain-token"},
        {"email", alreadyEncrypted.toStdString()},
        {"password", ""},
        {"api_base_url", false},
        {"cached_remote_config", Json::array({1})},
        {"chatwoot_conversation_12", "98765"},
        {"crisp_chat_state_site", R"({"open":true})"},
        {"customer_service_cache_x", "enc1:damaged"},
        {"chatwootx", "plain"},
        {"note", "enc1:looks-encrypted"},
        {"version", 1},
    };
    writeJson(before);
    run(open().migrateLegacyPlaintext());

    const Json after = readJson();
    for (const char *upgraded : {"auth_token", "chatwoot_conversation_12", "crisp_chat_state_site"}) {
        SCOPED_TRACE(upgraded);
        ASSERT_TRUE(isEncryptedForm(after[upgraded]));
        EXPECT_EQ(decrypted(after[upgraded]), QString::fromStdString(before[upgraded].get<std::string>()));
    }
    // Puts the three old values back into the result. If the dumped text then equals the original,
    // nothing else has changed and each key has kept its place.
    Json unchanged = after;
    for (const char *upgraded : {"auth_token", "chatwoot_conversation_12", "crisp_chat_state_site"})
        unchanged[upgraded] = before[upgraded];
    EXPECT_EQ(unchanged.dump(), before.dump()) << "other values and the key order are kept";

    // As each encryption gives a new text, an unchanged file shows that the second run did not
    // encrypt again.
    run(m_secure->migrateLegacyPlaintext());
    EXPECT_EQ(readJson(), after) << "a second run has nothing to do";
    EXPECT_EQ(run(m_secure->getString(qs("auth_token"))), qs("plain-token"));
    EXPECT_EQ(run(m_secure->getString(qs("email"))), qs("me@example.com"));
}

TEST_F(SecurePreferencesTest, UnavailableStoreReadsNothingAndWritesNothing)
{
    // A regular file where the directory should be: the store can never open.
    QFile blocker(dir());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    SecurePreferences &secure = open();
    run(secure.migrateLegacyPlaintext());
    for (const char *key : {"auth_token", "chatwoot_conversation_1", "theme"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(run(secure.getString(qs(key))), std::nullopt);
        // Writing, removing by empty text and remove() all report false here, so a caller can tell
        // that nothing was saved.
        EXPECT_FALSE(run(secure.setString(qs(key), qs("value"))));
        EXPECT_FALSE(run(secure.setString(qs(key), QString())));
        EXPECT_FALSE(run(secure.remove(qs(key))));
    }
    EXPECT_TRUE(QFileInfo(dir()).isFile());
}

// A read that finds a legacy value must not overwrite a newer value issued after it, even while the
// store is still opening and its writes are queued behind the newer one.
TEST_F(SecurePreferencesTest, LegacyUpgradeNeverOverwritesANewerWrite)
{
    const struct
    {
        const char *name;
        std::optional<QString> newer; // nothing: the newer operation is a removal
        bool emptyText;               // remove by writing the empty text instead of remove()
    } cases[] = {
        {"newer value", qs("new@example.com"), false},
        {"removed", std::nullopt, false},
        {"set empty", std::nullopt, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeJson({{"email", "old@example.com"}});
        SecurePreferences &secure = open();
        // The three tasks start as they are created, in this order, and none is awaited until all
        // have been issued. The upgrade caused by the read therefore competes with the newer
        // operation, and awaiting one by one would hide that.
        auto read = secure.getString(qs("email"));
        auto newer =
            c.newer ? secure.setString(qs("email"), *c.newer)
                    : (c.emptyText ? secure.setString(qs("email"), QString()) : secure.remove(qs("email")));
        auto migration = secure.migrateLegacyPlaintext();
        // The read was issued before the newer operation, so it returns the value that was current
        // then.
        EXPECT_EQ(run(std::move(read)), qs("old@example.com"));
        EXPECT_TRUE(run(std::move(newer)));
        run(std::move(migration));

        EXPECT_EQ(run(secure.getString(qs("email"))), c.newer);
        // Reopening checks the file itself, where a late write of the old value would show even if
        // memory were right.
        open();
        EXPECT_EQ(run(m_secure->getString(qs("email"))), c.newer);
    }
}

TEST_F(SecurePreferencesTest, ProcessWideInstanceUsesTheProcessWideStore)
{
    // Environment and application name belong to the whole process. They are saved here and put
    // back at the end, so later tests do not inherit the temporary directory.
    const QByteArray oldXdg = qgetenv("XDG_DATA_HOME");
    const QString oldName = QCoreApplication::applicationName();
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_tmp.path()));
    QCoreApplication::setApplicationName(QStringLiteral("morvane"));

    EXPECT_EQ(&securePreferences(), &securePreferences());
    EXPECT_TRUE(run(securePreferences().setString(qs("password"), qs("hunter2"))));
    EXPECT_EQ(run(securePreferences().getString(qs("password"))), qs("hunter2"));
    // Reading through the plain process-wide store finds the encrypted text, which shows that both
    // accessors work on the same data.
    const auto stored = run(preferences().getString(qs("password")));
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(stored->startsWith(qs("enc1:")));
    EXPECT_TRUE(run(securePreferences().remove(qs("password"))));

    QCoreApplication::setApplicationName(oldName);
    // qgetenv() returns a null array for an unset variable and an empty one for a variable set to
    // nothing, so a variable that was unset before is unset again.
    if (oldXdg.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", oldXdg);
}

} // namespace
