/*
 * Runs the landing proxy list through its whole life in preferences: raw text is placed in the
 * file, loaded, possibly rewritten in encrypted form and read back, and a saved list makes the
 * same trip the other way. The fixture holds a plain store and a secure one built on top of it.
 * Loads and saves go through the secure one, while checks of what really lies in storage go
 * through the plain one. Both are rebuilt between steps so that results depend on the file and not
 * on memory. The last test calls the decoder directly, with no storage involved.
 */
#include "common/preferences.h"
#include "common/prefs_cipher.h"
#include "common/secure_preferences.h"
#include "providers/landing_proxy_store.h"
#include "support/run_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>

// Stays outside the unnamed namespace so that gtest finds it by argument-dependent lookup; a
// failed comparison then prints the item as JSON.
static void PrintTo(const LandingProxyData &item, std::ostream *os)
{
    *os << toJson(item).dump();
}

namespace {

using testsupport::run;

// Leaves label, username and password at their defaults. A stored item with only an id "8" is
// expected to equal `item("8", "", 1080)`, so the default protocol here has to match the one the
// decoder fills in.
LandingProxyData item(const char *id, const char *ip, qint64 port, const char *protocol = "socks5")
{
    LandingProxyData data;
    data.id = QString::fromUtf8(id);
    data.ip = QString::fromUtf8(ip);
    data.port = port;
    data.protocol = QString::fromUtf8(protocol);
    return data;
}

class LandingProxyStoreTest : public ::testing::Test
{
  protected:
    QString dir() const { return m_tmp.path() + QStringLiteral("/data"); }

    // Puts `raw` under "landing_proxy" exactly as given, as an older version or a damaged file would.
    void storeRaw(const QString &raw)
    {
        // The secure store refers to the plain one, so it goes first. Both are gone before the
        // file is replaced beneath them.
        m_secure.reset();
        m_store.reset();
        // A failed ASSERT in this helper leaves only the helper; the calling test goes on.
        ASSERT_TRUE(QDir().mkpath(dir()));
        QFile file(dir() + QStringLiteral("/shared_preferences.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The value is written as a JSON string, with its inner quotes escaped, and not as a
        // nested object. It becomes the only key in the file.
        file.write(QByteArray::fromStdString(Json{{"landing_proxy", raw.toStdString()}}.dump()));
        // Closing flushes the bytes before the new store reads them.
        file.close();
        reopen();
    }
    void reopen()
    {
        m_secure.reset();
        m_store.reset();
        m_store = std::make_unique<Preferences>(dir());
        m_secure = std::make_unique<SecurePreferences>(*m_store);
    }
    // Reads past the decrypting layer, so an encrypted value comes back with its "enc1:" prefix.
    std::optional<QString> raw() { return run(m_store->getString(QStringLiteral("landing_proxy"))); }

    QTemporaryDir m_tmp;
    // Declaration order matters for these three: each initialiser uses the member before it, and
    // destruction runs in reverse, so the folder outlives both stores.
    std::unique_ptr<Preferences> m_store = std::make_unique<Preferences>(dir());
    std::unique_ptr<SecurePreferences> m_secure = std::make_unique<SecurePreferences>(*m_store);
};

TEST_F(LandingProxyStoreTest, StoredValuesAreReadItemByItem)
{
    const QString good =
        QStringLiteral(R"({"activeId":"2","items":[{"id":"1","label":"US","ip":"10.0.0.1","port":1080,)"
                       R"("username":"u","password":"p","protocol":"socks5"},{"id":"2","ip":"h.example",)"
                       R"("port":8080,"protocol":"http"}]})");
    LandingProxyData us = item("1", "10.0.0.1", 1080);
    us.label = QStringLiteral("US");
    us.username = QStringLiteral("u");
    us.password = QStringLiteral("p");
    const LandingProxyStore goodStore{.activeId = QStringLiteral("2"),
                                      .items = {us, item("2", "h.example", 8080, "http")}};

    struct Case
    {
        const char *name;
        QString stored; // as it lies in the file
        std::optional<LandingProxyStore> expected; // nothing: the load fails
    };
    // Carries the prefix of an encrypted value, so it is not taken for plain text, but the bytes
    // behind it did not come from the cipher.
    const QString undecryptable = QStringLiteral("enc1:") +
                                  QString::fromLatin1(QByteArray(40, 'x').toBase64(QByteArray::Base64UrlEncoding));
    // In the broken items case the numeric activeId counts as none. "x" is no object, and items 1
    // to 4 fall out for port "abc", ip 7, port 0 and protocol "socks4". Item 5 stays with 443.0
    // read as 443 and "HTTP" lowered to "http"; item 6 stays because a null label counts as empty
    // and a missing port becomes 1080.
    const Case cases[] = {
        {"encrypted", prefsCipher().encrypt(good), goodStore},
        {"plain from an earlier version", good, goodStore},
        {"port as numeric text, fields missing",
         prefsCipher().encrypt(QStringLiteral(R"({"items":[{"id":"7","ip":"a","port":" 8080 "},{"id":"8"}]})")),
         LandingProxyStore{.items = {item("7", "a", 8080), item("8", "", 1080)}}},
        {"broken items skipped, the rest in order",
         prefsCipher().encrypt(QStringLiteral(
             R"({"activeId":5,"items":["x",{"id":"1","ip":"a","port":"abc"},{"id":"2","ip":7},)"
             R"({"id":"3","ip":"b","port":0},{"id":"4","ip":"c","protocol":"socks4"},)"
             R"({"id":"5","ip":"d","port":443.0,"protocol":"HTTP"},{"id":"6","ip":"e","label":null}]})")),
         LandingProxyStore{.items = {item("5", "d", 443, "http"), item("6", "e", 1080)}}},
        {"undecryptable", undecryptable, std::nullopt},
        {"not JSON", prefsCipher().encrypt(QStringLiteral("{not json")), std::nullopt},
        {"items not a list", prefsCipher().encrypt(QStringLiteral(R"({"items":{"id":"1"}})")), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        storeRaw(c.stored);
        // Loading can also write: a plain value is replaced by its encrypted form.
        const LandingProxyLoad loaded = run(loadLandingProxyStore(*m_secure));
        EXPECT_EQ(loaded.failed, !c.expected.has_value());
        if (c.expected) {
            EXPECT_EQ(loaded.store.activeId, c.expected->activeId);
            EXPECT_EQ(loaded.store.items, c.expected->items);
        } else {
            EXPECT_EQ(loaded.store, LandingProxyStore{});
        }
        // A failed value stays as it was; a plain one is now encrypted and decrypts to the same text.
        reopen();
        const std::optional<QString> after = raw();
        ASSERT_TRUE(after);
        if (!c.stored.startsWith(QLatin1String("enc1:"))) {
            ASSERT_TRUE(after->startsWith(QLatin1String("enc1:")));
            EXPECT_EQ(prefsCipher().decrypt(*after), c.stored);
        } else {
            // This holds for readable values too: loading does not write back a tidied list, so
            // skipped items remain in storage.
            EXPECT_EQ(*after, c.stored);
        }
    }
}

TEST_F(LandingProxyStoreTest, NothingStoredIsTheEmptyListAndASavedListReadsBackEncrypted)
{
    // A missing key is a normal first start and must not be reported as a failure.
    const LandingProxyLoad empty = run(loadLandingProxyStore(*m_secure));
    EXPECT_FALSE(empty.failed);
    EXPECT_EQ(empty.store, LandingProxyStore{});

    LandingProxyData chained = item("1700000000000", "proxy.example", 1081, "http");
    chained.password = QStringLiteral("secret");
    const LandingProxyStore saved{.activeId = chained.id, .items = {chained}};
    ASSERT_TRUE(run(saveLandingProxyStore(*m_secure, saved)));
    reopen();
    const std::optional<QString> stored = raw();
    ASSERT_TRUE(stored);
    ASSERT_TRUE(stored->startsWith(QLatin1String("enc1:")));
    EXPECT_FALSE(stored->contains(QLatin1String("secret")));
    // The keys in the order the set-up and earlier versions expect.
    EXPECT_EQ(prefsCipher().decrypt(*stored),
              QStringLiteral(R"({"activeId":"1700000000000","items":[{"id":"1700000000000","label":"",)"
                             R"("ip":"proxy.example","port":1081,"username":"","password":"secret",)"
                             R"("protocol":"http"}]})"));
    EXPECT_EQ(run(loadLandingProxyStore(*m_secure)).store, saved);
}

TEST(LandingProxyStoreCodec, ItemsWithoutAnIdGetDistinctNewOnes)
{
    const auto store =
        decodeLandingProxyStore(QStringLiteral(R"({"activeId":null,"items":[{"ip":"a"},{"ip":"b"},{"ip":"c"}]})"));
    ASSERT_TRUE(store);
    ASSERT_EQ(store->items.size(), 3u);
    EXPECT_FALSE(store->activeId);
    for (const LandingProxyData &entry : store->items) {
        // A generated id has to parse as a 64-bit integer, the same form as "1700000000000" above.
        bool numeric = false;
        entry.id.toLongLong(&numeric);
        EXPECT_TRUE(numeric) << entry.id.toStdString();
    }
    // All three pairs are compared, since distinct neighbours alone would let the first and third
    // ids coincide.
    EXPECT_NE(store->items[0].id, store->items[1].id);
    EXPECT_NE(store->items[1].id, store->items[2].id);
    EXPECT_NE(store->items[0].id, store->items[2].id);
}

} // namespace
