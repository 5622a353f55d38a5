/*
 * Checks which keys the plain preferences store lists, and in what order, over a file written
 * beforehand and over a path where no store can open.
 */
#include "common/preferences.h"

#include <QCoroTask>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

namespace {

template <typename T> T runKeyTask(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

TEST(PreferencesKeys, ListsEveryStoredKeyInFileOrderAndFollowsWrites)
{
    QTemporaryDir tmp;
    const QString dir = tmp.path() + QStringLiteral("/data");
    ASSERT_TRUE(QDir().mkpath(dir));
    QFile file(dir + QStringLiteral("/shared_preferences.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Holds a value of each JSON kind, as keys() must list a key whatever its value is, even null.
    file.write(R"({"z":"text","auth_token":"enc1:x","flag":true,"n":3,"list":[1],"ключ":null})");
    file.close();

    Preferences prefs(dir);
    const QStringList stored = {QStringLiteral("z"), QStringLiteral("auth_token"), QStringLiteral("flag"),
                                QStringLiteral("n"), QStringLiteral("list"),       QStringLiteral("ключ")};
    EXPECT_EQ(runKeyTask(prefs.keys()), stored);

    // Removing a key keeps the order of the others, and a new key goes to the end. An empty text
    // is a stored value here, so its key is listed.
    ASSERT_TRUE(runKeyTask(prefs.remove(QStringLiteral("flag"))));
    ASSERT_TRUE(runKeyTask(prefs.setString(QStringLiteral("new"), QString())));
    EXPECT_EQ(runKeyTask(prefs.keys()),
              (QStringList{QStringLiteral("z"), QStringLiteral("auth_token"), QStringLiteral("n"),
                           QStringLiteral("list"), QStringLiteral("ключ"), QStringLiteral("new")}));
    ASSERT_TRUE(runKeyTask(prefs.clearPreferences()));
    EXPECT_TRUE(runKeyTask(prefs.keys()).isEmpty());
}

TEST(PreferencesKeys, UnavailableStoreHasNoKeys)
{
    QTemporaryDir tmp;
    // A regular file in the place of the directory keeps the store from opening; keys() then gives
    // an empty list.
    QFile blocker(tmp.path() + QStringLiteral("/data"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    Preferences prefs(tmp.path() + QStringLiteral("/data"));
    EXPECT_TRUE(runKeyTask(prefs.keys()).isEmpty());
}

} // namespace
