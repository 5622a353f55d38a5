// Campus-network mode end to end below the views: the resolver race over four loopback resolvers, and
// turning the mode on, refreshing it and turning it off over the settings slices and the preferences.
#include "common/app_path.h"
#include "common/preferences.h"
#include "l10n/app_localizations.h"
#include "models/profile.h"
#include "models/remote_config.h"
#include "providers/campus_network.h"
#include "providers/config.h"
#include "providers/derived_state.h"
#include "providers/home_subscription_loader.h"
#include "support/fake_panel_campus.h"
#include "support/run_task.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using Behaviour = testpanel::LoopbackResolver::Behaviour;

namespace {

QString str(const char *text)
{
    return QString::fromUtf8(text);
}

// The query is parsed with its percent-encoding kept, so a check on a value that may hold encoded
// characters has to ask for QUrl::FullyDecoded; the subnet checks do this for their slash.
QUrlQuery queryOf(const testhttp::Request &request)
{
    return QUrlQuery(QString::fromStdString(request.query));
}

// The lookups go to the given resolvers; the bounds are far beyond any test, so a race that waited for a
// stalled resolver would show as a test that does not finish in time rather than pass slowly.
class ResolverTest : public ::testing::Test
{
  protected:
    // Call this before the first lookup of a test. The endpoints go into services first because
    // the override is built from services in the next step.
    void use(testpanel::LoopbackResolvers &resolvers)
    {
        services.resolvers = resolvers.endpoints();
        override.emplace(services);
    }

    // The lookup's result, or a failure when it has not come within the (generous) bound.
    std::optional<QString> lookUp(const QString &name, std::optional<QString> subnet)
    {
        // The result alone cannot tell a race that found nothing from one that never ended, since
        // both leave it at std::nullopt. The separate flag makes that difference, and the
        // expectation below reports it. It is EXPECT rather than ASSERT because ASSERT cannot be
        // used in a function that returns a value.
        bool done = false;
        std::optional<QString> result;
        // Named, so the coroutine's captures outlive its first suspension.
        auto body = [&]() -> QCoro::Task<> {
            result = co_await campus::queryDomainIp(name, subnet);
            done = true;
        };
        auto task = body();
        EXPECT_TRUE(testsupport::runUntil([&] { return done; }, 30s)) << "the race did not settle";
        return result;
    }

    QNetworkAccessManager client;
    // The 120 s lookup timeout is longer than the 30 s and 60 s the tests wait, so a stalled
    // resolver cannot time out and settle a race within the wait. The empty members belong to the
    // steps around a lookup, which the tests of this fixture do not start.
    campus::Services services{
        .resolvers = {},
        .client = [this]() -> QNetworkAccessManager & { return client; },
        .lookupTimeout = 120s,
        .remoteConfig = {},
        .coreConfig = {},
        .restartCore = {},
        .updateProfile = {},
    };
    // Declared last so that it is destroyed first, while the services and the network client it
    // was set up with still exist.
    std::optional<campus::ServicesOverride> override;
};

TEST_F(ResolverTest, TheFirstARecordWinsWhileOthersHaveNotAnswered)
{
    // Only the third resolver has an address to give. The second one's reply without a record must
    // not end the race, and the two stalled ones must not hold it up.
    testpanel::LoopbackResolvers resolvers({Behaviour::stall, Behaviour::noRecord, Behaviour::answer, Behaviour::stall});
    resolvers.all[2]->setAddress("node.example.com", "127.0.0.5");
    use(resolvers);

    EXPECT_EQ(lookUp(str("node.example.com"), str("202.96.128.0/24")), str("127.0.0.5"));

    // Every resolver was asked, the first and third under /dns-query, the others under /resolve, each
    // with the name, the A type, the line's subnet and the JSON answer form.
    for (std::size_t i = 0; i < resolvers.all.size(); ++i) {
        const auto &resolver = *resolvers.all[i];
        // The race ends with the first address, so the other resolvers may not have recorded their
        // request yet; each is waited for. ASSERT stops the test here because front() on an empty
        // list would be undefined.
        ASSERT_TRUE(testsupport::runUntil([&] { return !resolver.requests().empty(); }, 30s)) << i;
        const testhttp::Request request = resolver.requests().front();
        EXPECT_EQ(request.path, i % 2 == 0 ? "/dns-query" : "/resolve");
        EXPECT_EQ(queryOf(request).queryItemValue(str("name")), str("node.example.com"));
        EXPECT_EQ(queryOf(request).queryItemValue(str("type")), str("A"));
        // Fully decoded, so the comparison holds whether the slash was sent as it is or as %2F.
        EXPECT_EQ(queryOf(request).queryItemValue(str("edns_client_subnet"), QUrl::FullyDecoded),
                  str("202.96.128.0/24"));
        EXPECT_EQ(request.header("accept"), "application/dns-json");
    }
}

TEST_F(ResolverTest, NoAnswerWhenEveryResolverFailsOrHasNoARecord)
{
    // The resolver that fails with HTTP 500 carries an A record all the same; it must not count.
    testpanel::LoopbackResolvers resolvers({Behaviour::serverError, Behaviour::noRecord, Behaviour::notJson, Behaviour::drop});
    // All four fail in a way that ends at once, so the lookup can settle on std::nullopt without
    // waiting for its timeout.
    use(resolvers);
    EXPECT_EQ(lookUp(str("node.example.com"), std::nullopt), std::nullopt);
    // The automatic line sends no subnet.
    EXPECT_FALSE(queryOf(resolvers.all[1]->requests().front()).hasQueryItem(str("edns_client_subnet")));
    // A name of blanks gives no answer either. Only the result is checked here, not whether a
    // resolver was asked.
    EXPECT_EQ(lookUp(str("  "), std::nullopt), std::nullopt);
}

TEST_F(ResolverTest, OnlyAnARecordWithAnIpv4AddressIsAnAnswer)
{
    testpanel::LoopbackResolvers resolvers({Behaviour::answer, Behaviour::noRecord, Behaviour::noRecord, Behaviour::noRecord});
    resolvers.all[0]->setAnswerBody("node.example.com", R"({"Status": 0, "Answer": [
        "text",
        {"type": 5, "data": "alias.example.com."},
        {"type": 1, "data": "not-an-address"},
        {"type": 1},
        {"type": "1", "data": "127.0.0.9"},
        {"type": 1, "data": "127.0.0.10"}]})");
    use(resolvers);
    EXPECT_EQ(lookUp(str("node.example.com"), std::nullopt), str("127.0.0.9"));
}

TEST_F(ResolverTest, NamesResolveInBatchesAndUnresolvedOnesAreLeftOut)
{
    // No resolver stalls: a name that nobody answers settles only once every resolver has finished.
    testpanel::LoopbackResolvers resolvers({Behaviour::notJson, Behaviour::answer, Behaviour::drop, Behaviour::answer});
    QStringList names;
    for (int i = 1; i <= 12; ++i) {
        const std::string name = "n" + std::to_string(i) + ".example.com";
        names << QString::fromStdString(name);
        if (i != 7)
            resolvers.all[i % 2 == 0 ? 1 : 3]->setAddress(name, "127.0.1." + std::to_string(i));
    }
    // Not a host name: no lookup at all.
    names << str("a:1");
    use(resolvers);

    bool done = false;
    TextMap hosts;
    auto body = [&]() -> QCoro::Task<> {
        hosts = co_await campus::buildHostsFromDomains(names, std::nullopt);
        done = true;
    };
    auto task = body();
    ASSERT_TRUE(testsupport::runUntil([&] { return done; }, 60s));
    // Thirteen names go in; n7 has no address and a:1 is not looked up, which leaves eleven.
    EXPECT_EQ(hosts.size(), 11);
    EXPECT_FALSE(hosts.contains(str("n7.example.com")));
    EXPECT_EQ(hosts.value(str("n12.example.com")), str("127.0.1.12"));
    for (const testhttp::Request &request : resolvers.all[1]->requests())
        EXPECT_NE(queryOf(request).queryItemValue(str("name")), str("a:1"));
}

// The mode over real settings slices and preferences; the remote configuration, the core and the profile
// download are stand-ins that count their calls.
class CampusModeTest : public ::testing::Test
{
  protected:
    // Every test starts with the mode off, the user's two hosts in place, profile 7 current and
    // its file naming a and b. A test that needs other resolvers must change services and build
    // the override again, as the failure test does.
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        // Both records are cleared so that keys or replaced values stored by an earlier test
        // cannot influence what turning off restores.
        testsupport::run(preferences().remove(str(campus::managedHostsKey)));
        testsupport::run(preferences().remove(str(campus::replacedHostsKey)));
        // The settings slices live while something watches them, as the settings saver does in the program.
        keep.push_back(store.listen(patchClashConfigProvider, [](const auto *, const auto &) {}));
        keep.push_back(store.listen(overrideDnsProvider, [](const auto *, const auto &) {}));
        keep.push_back(store.listen(currentProfileIdProvider, [](const auto *, const auto &) {}));
        store.notifier(patchClashConfigProvider).update([](ClashConfig config) {
            config.hosts = userOwn();
            return config;
        });
        Profile profile;
        // The id has to match the file name 7.yaml in writeProfile, or the node list would not be
        // found for the current profile.
        profile.id = 7;
        profile.url = str("https://panel.example.com/sub");
        store.notifier(profilesProvider).setValue(QList<Profile>{profile});
        store.notifier(currentProfileIdProvider).setValue(qint64(7));
        writeProfile("proxies:\n  - {name: a, server: a.example.com}\n  - {name: b, server: b.example.com}\n");
        resolvers.all[1]->setAddress("a.example.com", "127.0.0.11");
        resolvers.all[1]->setAddress("b.example.com", "127.0.0.12");
        // The starting profile does not name c; the address is there for the tests that rewrite
        // the profile and refresh.
        resolvers.all[1]->setAddress("c.example.com", "127.0.0.13");
        services.resolvers = resolvers.endpoints();
        override.emplace(services);
    }

    static TextMap userOwn()
    {
        return TextMap{{str("own.test"), str("192.0.2.1")}, {str("a.example.com"), str("192.0.2.2")}};
    }

    // Replaces the whole file. The QFile closes at the end of the function, so the text is written
    // out before the caller goes on. A failed open ends only this helper, not the test that called
    // it.
    void writeProfile(const char *text)
    {
        QDir().mkpath(home.path() + str("/profiles"));
        QFile file(home.path() + str("/profiles/7.yaml"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    TextMap hosts() { return store.read(patchClashConfigProvider).hosts; }
    bool modeOn() { return campus::isModeOn(store); }
    std::optional<QString> stored(const char *key) { return testsupport::run(preferences().getString(str(key))); }
    // Counts requests over all four resolvers, not names: one name sent to each of them adds four.
    std::size_t lookups() const
    {
        std::size_t count = 0;
        for (const auto &resolver : resolvers.all)
            count += resolver->requests().size();
        return count;
    }

    void turnOn() { testsupport::run(campus::enableCampusNetwork(store)); }
    void turnOff() { testsupport::run(campus::disableCampusNetwork(store)); }
    bool refresh() { return testsupport::run(campus::refreshHostsIfEnabled(store)); }
    // Gives the text of the exception that turning on threw, or an empty string when it succeeded,
    // so an expected reason also proves that it failed.
    QString failureOfTurningOn()
    {
        try {
            turnOn();
        } catch (const std::exception &error) {
            return QString::fromUtf8(error.what());
        }
        return QString();
    }

    // The order of these members matters: paths is initialised from home.path(), and usePaths from
    // paths.
    QTemporaryDir home;
    AppPath paths{AppPath::Directories{.home = home.path(), .temp = home.path(), .downloads = home.path()}};
    AppPathOverride usePaths{paths};
    store::Store store;
    std::vector<store::Subscription> keep;
    // Only the second resolver gives addresses. The fourth stalls, so a name without an address
    // would not settle before the 120 s timeout; tests with such names must leave it out.
    testpanel::LoopbackResolvers resolvers{{Behaviour::noRecord, Behaviour::answer, Behaviour::drop, Behaviour::stall}};
    QNetworkAccessManager client;
    RemoteConfig remote;
    campus::Json coreParse = campus::Json::object();
    int restarts = 0;
    int coreAsked = 0;
    std::vector<qint64> downloads;
    // The functions read the fixture's members when they are called, so a test can set remote or
    // coreParse at any time before it turns the mode on.
    campus::Services services{
        .resolvers = {},
        .client = [this]() -> QNetworkAccessManager & { return client; },
        .lookupTimeout = 120s,
        .remoteConfig = [this]() -> QCoro::Task<RemoteConfig> { co_return remote; },
        .coreConfig = [this](qint64) -> QCoro::Task<campus::Json> {
            ++coreAsked;
            co_return coreParse;
        },
        .restartCore = [this](store::Store &) -> QCoro::Task<> {
            ++restarts;
            co_return;
        },
        .updateProfile = [this](store::Store &, Profile profile) -> QCoro::Task<> {
            // The call is recorded before the throw, so downloads lists attempts. As every
            // download fails, each successful turnOn() in this fixture also shows that the failure
            // is tolerated.
            downloads.push_back(profile.id);
            throw std::runtime_error("offline");
            // Never reached, but its presence makes the lambda a coroutine. Without it the
            // exception would leave the call itself instead of being stored in the task and thrown
            // at the co_await.
            co_return;
        },
    };
    std::optional<campus::ServicesOverride> override;
};

TEST_F(CampusModeTest, TheRemoteListIsPinnedWithoutLookupsAndTurningOffGivesTheUserHisHostsBack)
{
    // An entry is an address followed by a name. The last one has two words but no address in
    // front, so it must be dropped without spoiling the others.
    remote.campusHosts = {str("127.0.0.21 a.example.com"), str("127.0.0.22 z.example.com"), str("bad entry")};
    store.notifier(campusOperatorProvider).setValue(CampusOperator::mobile);
    ASSERT_FALSE(modeOn());

    turnOn();
    EXPECT_TRUE(modeOn());
    EXPECT_EQ(hosts(), (TextMap{{str("own.test"), str("192.0.2.1")},
                                {str("a.example.com"), str("127.0.0.21")},
                                {str("z.example.com"), str("127.0.0.22")}}));
    EXPECT_EQ(lookups(), 0u);
    EXPECT_EQ(restarts, 1);
    // The profile is downloaded again; its failure does not fail turning on.
    EXPECT_EQ(downloads, std::vector<qint64>{7});
    // The record holds just the names the mode wrote; own.test is not among them, which is how
    // turning off can tell the user's entries from its own.
    EXPECT_EQ(campus::readManagedKeys(stored(campus::managedHostsKey)),
              (QSet<QString>{str("a.example.com"), str("z.example.com")}));

    turnOff();
    EXPECT_FALSE(modeOn());
    EXPECT_FALSE(store.read(patchClashConfigProvider).dns.useHosts);
    EXPECT_FALSE(store.read(overrideDnsProvider));
    EXPECT_EQ(hosts(), userOwn());
    EXPECT_EQ(restarts, 2);
    EXPECT_EQ(stored(campus::managedHostsKey), std::nullopt);
    EXPECT_EQ(stored(campus::replacedHostsKey), std::nullopt);
}

TEST_F(CampusModeTest, TheRemoteListWorksWithoutAProfile)
{
    remote.campusHosts = {str("127.0.0.21 a.example.com")};
    // With a list from the remote configuration no node names are needed, so a missing profile is
    // no error here. There is also nothing to download again.
    store.notifier(currentProfileIdProvider).setValue(std::nullopt);
    turnOn();
    EXPECT_TRUE(modeOn());
    EXPECT_EQ(hosts().value(str("a.example.com")), str("127.0.0.21"));
    EXPECT_TRUE(downloads.empty());
}

TEST_F(CampusModeTest, LookedUpEntriesFollowTheNodeListAndRefreshWritesOnlyChanges)
{
    // The remote list is left as it is by default, so the entries come from looking up the servers
    // in the profile file.
    turnOn();
    EXPECT_EQ(hosts(), (TextMap{{str("own.test"), str("192.0.2.1")},
                                {str("a.example.com"), str("127.0.0.11")},
                                {str("b.example.com"), str("127.0.0.12")}}));
    EXPECT_EQ(restarts, 1);

    // Nothing changed: no write and no restart.
    EXPECT_FALSE(refresh());
    EXPECT_EQ(restarts, 1);

    // The node list lost b and gained c.
    writeProfile("proxies:\n  - name: a\n    server: a.example.com\n  - name: c\n    server: c.example.com\n");
    EXPECT_TRUE(refresh());
    EXPECT_EQ(restarts, 2);
    EXPECT_EQ(hosts(), (TextMap{{str("own.test"), str("192.0.2.1")},
                                {str("a.example.com"), str("127.0.0.11")},
                                {str("c.example.com"), str("127.0.0.13")}}));

    // The user adds an entry of his own while the mode is on; turning off keeps it.
    store.notifier(patchClashConfigProvider).update([](ClashConfig config) {
        config.hosts.insert(str("later.test"), str("192.0.2.9"));
        return config;
    });
    turnOff();
    TextMap expected = userOwn();
    expected.insert(str("later.test"), str("192.0.2.9"));
    EXPECT_EQ(hosts(), expected);
}

TEST_F(CampusModeTest, ARefreshWhileTheModeIsOffLooksNothingUp)
{
    EXPECT_FALSE(refresh());
    EXPECT_EQ(lookups(), 0u);
    EXPECT_EQ(hosts(), userOwn());
    EXPECT_EQ(restarts, 0);
    // Half on is off.
    store.notifier(overrideDnsProvider).setValue(true);
    // useHosts is set to false explicitly, so the half-on state does not depend on the setting's
    // default.
    store.notifier(patchClashConfigProvider).update([](ClashConfig config) {
        config.dns.useHosts = false;
        return config;
    });
    EXPECT_FALSE(refresh());
    EXPECT_EQ(lookups(), 0u);
}

TEST_F(CampusModeTest, TheLoadersRefreshIsTheModesRefresh)
{
    turnOn();
    writeProfile("proxies:\n  - {name: c, server: c.example.com}\n");
    testsupport::run(HomeSubscriptionLoader::hooks().campusRefreshHostsIfEnabled(store));
    EXPECT_EQ(restarts, 2);
    EXPECT_EQ(hosts().value(str("c.example.com")), str("127.0.0.13"));
    EXPECT_FALSE(hosts().contains(str("b.example.com")));
}

TEST_F(CampusModeTest, ANewLineLooksTheNamesUpAgainWithItsSubnet)
{
    turnOn();
    store.notifier(campusOperatorProvider).setValue(CampusOperator::unicom);
    resolvers.all[1]->setAddress("a.example.com", "127.0.0.31");
    turnOn();
    EXPECT_EQ(restarts, 2);
    EXPECT_EQ(hosts().value(str("a.example.com")), str("127.0.0.31"));
    EXPECT_EQ(queryOf(resolvers.all[1]->requests().back()).queryItemValue(str("edns_client_subnet"), QUrl::FullyDecoded),
              str("123.123.123.0/24"));
    // Still the user's own value comes back at the end.
    turnOff();
    EXPECT_EQ(hosts(), userOwn());
}

TEST_F(CampusModeTest, TurningOnFailsWithTheReasonAndWritesNothing)
{
    struct Case
    {
        const char *name;
        const char *profile;
        campus::Json core;
        bool resolvable;
        QString failure;
    };
    const AppLocalizations &texts = appLocalizations();
    const std::vector<Case> cases{
        {"addresses only", "proxies:\n  - {name: a, server: 203.0.113.1}\n",
         campus::Json::parse(R"({"proxies": [{"name": "a", "server": "203.0.113.1"}]})"), true,
         texts.failedToExtractDomain()},
        {"nothing resolves", "proxies:\n  - {name: a, server: a.example.com}\n", campus::Json::object(), false,
         texts.domainIpResolutionFailed()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeProfile(c.profile);
        coreParse = c.core;
        coreAsked = 0;
        // The two resolvers kept are the one without a record and the one that drops the
        // connection. Both finish at once, so the lookup fails quickly; the stalling one would
        // hold it until the timeout.
        if (!c.resolvable)
            services.resolvers = {resolvers.all[0]->endpoint(), resolvers.all[2]->endpoint()};
        // Built again after services changed; emplace destroys the earlier override before it
        // makes the new one, so the two never overlap.
        override.emplace(services);
        EXPECT_EQ(failureOfTurningOn(), c.failure);
        EXPECT_FALSE(modeOn());
        EXPECT_EQ(hosts(), userOwn());
        EXPECT_EQ(restarts, 0);
    }
    // The core is asked when the file names nothing.
    writeProfile("proxies:\n  - {name: a, server: 203.0.113.1}\n");
    coreAsked = 0;
    failureOfTurningOn();
    EXPECT_EQ(coreAsked, 1);

    // Without a remote list the names have to come from a profile, so having no current one is now
    // an error, unlike in the test with the remote list.
    store.notifier(currentProfileIdProvider).setValue(std::nullopt);
    EXPECT_EQ(failureOfTurningOn(), texts.noFoundSubscription());
    EXPECT_EQ(restarts, 0);
}

TEST_F(CampusModeTest, TheCoresParseStandsInForAnEmptyProfileFile)
{
    writeProfile("");
    coreParse = campus::Json::parse(R"({"proxies": [{"name": "b", "server": "b.example.com"}]})");
    turnOn();
    // One request to the core is enough, and its node b then takes the usual way through the
    // resolvers to 127.0.0.12.
    EXPECT_EQ(coreAsked, 1);
    EXPECT_EQ(hosts().value(str("b.example.com")), str("127.0.0.12"));
}

} // namespace
