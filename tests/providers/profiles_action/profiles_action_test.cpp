/*
 * Drives the profile actions with a real list, database and loopback server: single and automatic
 * updates, deletion, adding, and the clean-up of duplicate subscriptions. The hooks set by the
 * fixture count apply requests, status changes and core clears, so tests see side effects without
 * a running core. Writes reach the list later through the database, which is why most tests call
 * settle() between an action and a look at the list. One test gives the action a store of its own,
 * so that this store can end during a download.
 */
#include "profiles_fixture.h"

#include <QDateTime>
#include <future>

using namespace profiletest;

namespace {

// Keeps the list's order, so comparisons with it check the sequence as well as the membership.
QList<qint64> idsOf(const QList<Profile> &list)
{
    QList<qint64> ids;
    for (const Profile &profile : list)
        ids.append(profile.id);
    return ids;
}

class ProfilesActionTest : public ProfilesFixture
{
  protected:
    std::optional<qint64> currentId() { return store.read(currentProfileIdProvider); }
    void setCurrentId(std::optional<qint64> id) { store.notifier(currentProfileIdProvider).setValue(id); }
    // The flag is looked up by the profile's updatingKey(), so two profiles with different keys
    // have separate flags.
    bool updatingFlag(const Profile &profile)
    {
        return store.read(isUpdatingProvider(profile.updatingKey()));
    }
    void raiseUpdatingFlag(const Profile &profile)
    {
        store.notifier(isUpdatingProvider(profile.updatingKey())).setValue(true);
    }
};

TEST_F(ProfilesActionTest, UpdatingTheCurrentProfileStoresItAndAsksForTheDebouncedApply)
{
    serve("/sub", yamlReply().withHeader("subscription-userinfo", "total=5"));
    const Profile current = urlProfile(1, QStringLiteral("/sub"), QStringLiteral("One"));
    const Profile other = urlProfile(2, QStringLiteral("/sub"), QStringLiteral("Two"));
    profiles->put(current);
    profiles->put(other);
    setCurrentId(1);
    settle();
    auto keepFlag =
        store.listen(isUpdatingProvider(current.updatingKey()), [](const auto *, const auto &) {});
    // Raised by hand before the update, so that reading false afterwards proves that updateProfile
    // lowered it and not that it was never up.
    raiseUpdatingFlag(current);

    dbtest::run(action().updateProfile(current));
    settle();
    EXPECT_EQ(applyRequests, 1);
    EXPECT_FALSE(updatingFlag(current));
    ASSERT_EQ(profiles->value().size(), 2);
    // The served header has only total=5, and that is enough for the figures to be taken over.
    EXPECT_EQ(profiles->value().front().subscriptionInfo->total, 5);
    EXPECT_TRUE(profiles->value().front().lastUpdateDate);

    dbtest::run(action().updateProfile(other));
    // Profile 2 is updated but not current, so the count stays at 1.
    EXPECT_EQ(applyRequests, 1);
}

TEST_F(ProfilesActionTest, FailedUpdateLowersTheFlagAndPassesTheFailureOn)
{
    // This text has no "proxies:" in it, so the download succeeds and the validation refuses it.
    serve("/bad", yamlReply("not: a profile\n"));
    const Profile profile = urlProfile(4, QStringLiteral("/bad"), QStringLiteral("Four"));
    profiles->put(profile);
    setCurrentId(4);
    settle();
    auto keepFlag =
        store.listen(isUpdatingProvider(profile.updatingKey()), [](const auto *, const auto &) {});
    raiseUpdatingFlag(profile);

    EXPECT_EQ(failureOf(action().updateProfile(profile)), "no proxies in file");
    EXPECT_FALSE(updatingFlag(profile));
    EXPECT_EQ(applyRequests, 0);
    // A failed update must not set the date, otherwise the profile would look freshly updated.
    EXPECT_FALSE(profiles->value().front().lastUpdateDate);
}

TEST_F(ProfilesActionTest, AutoUpdateTriesEveryDueProfileOneAfterTheOther)
{
    serve("/sub", yamlReply());
    serve("/broken", testhttp::Reply::text(500, "down"));
    const QDateTime now = QDateTime::currentDateTime();

    auto withDate = [](Profile profile, std::optional<QDateTime> date) {
        profile.lastUpdateDate = date;
        return profile;
    };
    // urlProfile sets an interval of 24 hours, so 23 hours is not yet due and 25 hours is. The
    // later profiles without a date count as due at once.
    Profile recent =
        withDate(urlProfile(10, QStringLiteral("/sub"), QStringLiteral("recent")), now.addSecs(-23 * 3600));
    Profile stale =
        withDate(urlProfile(11, QStringLiteral("/sub"), QStringLiteral("stale")), now.addSecs(-25 * 3600));
    Profile never = urlProfile(12, QStringLiteral("/sub"), QStringLiteral("never"));
    // Overdue by far, yet the managed id keeps it out of the automatic run. The next two are left
    // out by their switched-off autoUpdate and by their missing URL.
    Profile managed =
        withDate(urlProfile(Profile::subscriptionProfileId, QStringLiteral("/sub"), QStringLiteral("m")),
                 now.addDays(-30));
    Profile manual =
        withDate(urlProfile(13, QStringLiteral("/sub"), QStringLiteral("manual")), now.addDays(-30));
    manual.autoUpdate = false;
    Profile local = urlProfile(14, QStringLiteral("/sub"), QStringLiteral("local"));
    local.url.clear();
    Profile failing = urlProfile(15, QStringLiteral("/broken"), QStringLiteral("failing"));
    Profile last = urlProfile(16, QStringLiteral("/sub"), QStringLiteral("last"));
    // The failing profile is put before the three that must succeed, so a run that stopped at the
    // first error would refresh none of them.
    for (const Profile &profile : {managed, recent, failing, stale, never, manual, local, last})
        profiles->put(profile);
    settle();

    dbtest::run(action().autoUpdateProfiles());
    settle();

    // The failing profile sits between the others and does not stop the run.
    EXPECT_EQ(server.requestCount(), 4u);
    EXPECT_EQ(validated.size(), 3u);
    for (const Profile &profile : profiles->value()) {
        // Compares with the start of the test less one second, so the old date of 23 hours ago
        // does not pass as a refresh.
        const bool refreshed = profile.lastUpdateDate && *profile.lastUpdateDate >= now.addSecs(-1);
        const bool expected = profile.id == 11 || profile.id == 12 || profile.id == 16;
        EXPECT_EQ(refreshed, expected) << profile.label.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(profilePath(Profile::subscriptionProfileId)));
}

// Updates are started and not awaited: the store can end while a download is still on its way. The
// download is then stopped: the late reply is neither checked nor saved, the run ends without touching
// the ended store or its action, and no further profile is tried.
TEST_F(ProfilesActionTest, AnAutoUpdateRunOutlivingItsStoreEndsQuietly)
{
    std::promise<void> release;
    // The handler blocks until the test sets the promise, which holds the download open for as
    // long as needed. A shared future can be copied, so the handler capturing it can be copied
    // too.
    server.get("/late", [held = release.get_future().share()](const testhttp::Request &) {
        held.wait();
        return yamlReply();
    });
    serve("/sub", yamlReply());
    profiles->put(urlProfile(1, QStringLiteral("/late"), QStringLiteral("late")));
    profiles->put(urlProfile(2, QStringLiteral("/sub"), QStringLiteral("next")));
    settle();

    // A second store is used so that it can be destroyed while the fixture's store, list and
    // counters stay alive for the checks at the end.
    auto owner = std::make_unique<store::Store>();
    ProfilesAction::Hooks hooks = action().hooks();
    owner->read(profilesActionProvider).setHooks(std::move(hooks));
    bool ended = false;
    // The lambda captures nothing and receives the task and the flag as parameters, so the
    // coroutine does not depend on the closure object. Exceptions are swallowed because any end of
    // the run, normal or not, has to set the flag.
    auto watch = [](QCoro::Task<> run, bool &ended) -> QCoro::Task<> {
        try {
            co_await std::move(run);
        } catch (...) {
        }
        ended = true;
    };
    auto running = watch(owner->read(profilesActionProvider).autoUpdateProfiles(), ended);
    // Once the server has counted the request, the run is known to be waiting inside the download.
    ASSERT_TRUE(dbtest::waitUntil([&] { return server.requestCount() == 1; }));

    // The store must go before the reply is released. In the other order the download could finish
    // with the store still alive, and the test would prove nothing.
    owner.reset();
    release.set_value();
    ASSERT_TRUE(dbtest::waitUntil([&] { return ended; }));
    settle();
    // Still 1: the second profile's "/sub" was never asked for.
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_TRUE(validated.empty());
    EXPECT_FALSE(QFileInfo::exists(profilePath(1)));
    EXPECT_EQ(applyRequests, 0);
    for (const Profile &profile : profiles->value())
        EXPECT_FALSE(profile.lastUpdateDate) << profile.label.toStdString();
}

TEST_F(ProfilesActionTest, DeletingSettlesTheCurrentProfile)
{
    for (qint64 id : {1, 2, 3})
        profiles->put(urlProfile(id, QStringLiteral("/sub"), QStringLiteral("p%1").arg(id)));

    setCurrentId(2);
    settle();
    // Deleting a profile that is not current leaves the selection at 2. Deleting 2 itself moves it
    // to 1, the only one left.
    dbtest::run(action().deleteProfile(3));
    settle();
    EXPECT_EQ(currentId(), 2);
    dbtest::run(action().deleteProfile(2));
    settle();
    EXPECT_EQ(idsOf(profiles->value()), (QList<qint64>{1}));
    EXPECT_EQ(currentId(), 1);
    // While a profile remains, deletion neither changes the running status nor clears the core's
    // configuration.
    EXPECT_TRUE(statusCalls.empty());
    EXPECT_EQ(coreClears, 0);

    dbtest::run(action().deleteProfile(1));
    settle();
    EXPECT_TRUE(profiles->value().isEmpty());
    EXPECT_EQ(currentId(), std::nullopt);
    // Stopped, then the core's configuration emptied: a later start serves none of the deleted nodes.
    EXPECT_EQ(statusCalls, std::vector<bool>{false});
    EXPECT_EQ(coreClears, 1);
}

TEST_F(ProfilesActionTest, DeletingRemovesTheFilesButNeverALinkTarget)
{
    profiles->put(urlProfile(21, QStringLiteral("/sub"), QStringLiteral("x")));
    writeFile(profilePath(21), "proxies: []\n");
    writeFile(providersPath(21) + QStringLiteral("/proxies/a.yaml"), "a");
    const QString outside = m_tmp.path() + QStringLiteral("/outside");
    writeFile(outside + QStringLiteral("/keep.txt"), "keep");
    // The link lies inside the folder to be deleted and points to a folder outside it. A removal
    // that followed links would delete keep.txt as well.
    ASSERT_TRUE(QFile::link(outside, providersPath(21) + QStringLiteral("/linked")));

    dbtest::run(action().clearEffect(21));
    EXPECT_FALSE(QFileInfo::exists(profilePath(21)));
    EXPECT_FALSE(QFileInfo::exists(providersPath(21)));
    EXPECT_EQ(fileContent(outside + QStringLiteral("/keep.txt")), QByteArray("keep"));

    // Through deleteProfile the removal runs on after the selection is settled.
    profiles->put(urlProfile(22, QStringLiteral("/sub"), QStringLiteral("y")));
    writeFile(profilePath(22), "proxies: []\n");
    dbtest::run(action().deleteProfile(22));
    // deleteProfile may end before the file is gone, so this waits for the removal instead of
    // looking once.
    EXPECT_TRUE(dbtest::waitUntil([&] { return !QFileInfo::exists(profilePath(22)); }));
}

TEST_F(ProfilesActionTest, PutMakesTheProfileCurrentOnlyWhenNoneIs)
{
    action().putProfile(urlProfile(1, QStringLiteral("/sub"), QStringLiteral("a")));
    // Read without settle(): the selection is made within putProfile itself, while the list may
    // take longer to show the profile.
    EXPECT_EQ(currentId(), 1);
    action().putProfile(urlProfile(2, QStringLiteral("/sub"), QStringLiteral("b")));
    settle();
    EXPECT_EQ(currentId(), 1);
    EXPECT_EQ(idsOf(profiles->value()), (QList<qint64>{1, 2}));
}

TEST_F(ProfilesActionTest, StartUpCleanUpRemovesOnlyCopiesOfTheManagedSubscription)
{
    auto profileAt = [](qint64 id, const char *url) {
        Profile profile;
        profile.id = id;
        profile.label = QStringLiteral("p%1").arg(id);
        profile.url = QString::fromLatin1(url);
        return profile;
    };
    // Profile 1 shares its host with the managed profile added later and differs only in its
    // token. Profile 2 matches through the extra host list. Profile 3 has a subscribe path on an
    // unlisted host, profile 4 the right host with a plain file path, and profile 5 no URL, so
    // these three must stay.
    const Profile sameHost = profileAt(1, "https://panel.example.com/api/v1/client/subscribe?token=old");
    const Profile panelHost = profileAt(2, "https://api2.example.net/subscribe?token=x");
    const Profile foreign = profileAt(3, "https://other.example.org/subscribe?token=y");
    const Profile plain = profileAt(4, "https://panel.example.com/files/config.yaml");
    const Profile local = profileAt(5, "");
    for (const Profile &profile : {sameHost, panelHost, foreign, plain, local})
        profiles->put(profile);
    settle();

    // Without the managed profile nothing is touched.
    action().cleanupDuplicateSubscriptionProfiles();
    EXPECT_EQ(profiles->value().size(), 5);

    // Written with capitals on purpose: it must still match api2.example.net in profile 2, so host
    // names are compared without regard to case.
    subscribeHosts = {QStringLiteral("API2.example.net")};
    profiles->put(profileAt(Profile::subscriptionProfileId,
                            "https://panel.example.com/api/v1/client/subscribe?token=new"));
    setCurrentId(1);
    settle();
    action().cleanupDuplicateSubscriptionProfiles();
    settle();
    EXPECT_EQ(idsOf(profiles->value()), (QList<qint64>{3, 4, 5, Profile::subscriptionProfileId}));
    // The current profile was among them: the first remaining one took its place.
    EXPECT_EQ(currentId(), 3);
}

} // namespace
