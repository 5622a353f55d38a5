/*
 * Checks that clearing the subscription profile removes the managed entry alone and logs only when
 * it removed something. The class adds two things to the fixture: a link between store and profile
 * list, and a log sink that collects lines for the test.
 */
#include "common/common_print.h"
#include "providers/derived_state.h"
#include "providers/profiles_action.h"
#include "providers/profiles_action/profiles_fixture.h"

#include <QStringList>
#include <mutex>

namespace {

class SubscriptionProfileTest : public profiletest::ProfilesFixture
{
  protected:
    void SetUp() override
    {
        ProfilesFixture::SetUp();
        // clearSubscriptionProfile receives only the store, so the list has to be tied to that
        // store before the call.
        link = std::make_unique<ProfilesStoreLink>(store, *profiles);
        commonPrint().setOutput([this](const QString &line) {
            std::lock_guard lock(mutex);
            logged.append(line);
        });
    }
    void TearDown() override
    {
        // The sink captures this fixture, so it is detached before anything is taken down. The
        // link goes next, while the store and list it refers to still exist.
        commonPrint().setOutput({});
        link.reset();
        ProfilesFixture::TearDown();
    }

    Profile profileWithId(qint64 id) const
    {
        Profile profile;
        profile.id = id;
        profile.label = QString::number(id);
        return profile;
    }
    QList<qint64> ids() const
    {
        QList<qint64> result;
        for (const Profile &profile : profiles->value())
            result.append(profile.id);
        return result;
    }
    QStringList lines()
    {
        // Returns a copy made under the lock, so the caller can read it while further lines are
        // added.
        std::lock_guard lock(mutex);
        return logged;
    }

    std::unique_ptr<ProfilesStoreLink> link;
    std::mutex mutex;
    QStringList logged;
};

TEST_F(SubscriptionProfileTest, DeletesOnlyTheManagedProfileAndLogsIt)
{
    action().putProfile(profileWithId(5));
    action().putProfile(profileWithId(Profile::subscriptionProfileId));
    settle();
    ASSERT_EQ(ids(), (QList<qint64>{5, Profile::subscriptionProfileId}));

    dbtest::run(clearSubscriptionProfile(store));
    settle();
    EXPECT_EQ(ids(), (QList<qint64>{5}));
    EXPECT_TRUE(lines().join(u'\n').contains(QStringLiteral("已清除订阅配置文件")));

    // Without it there is nothing to do and nothing to log.
    const qsizetype before = lines().size();
    dbtest::run(clearSubscriptionProfile(store));
    settle();
    EXPECT_EQ(ids(), (QList<qint64>{5}));
    // Comparing the number of lines catches any new output, not just a repeat of the message
    // above.
    EXPECT_EQ(lines().size(), before);
}

} // namespace
