/*
 * Checks how configured host entries become API roots and how the service picks a working host
 * among them. The static helpers are tested first, since probing builds its URLs from the same
 * rules. The other tests set a current configuration, start loopback servers and run
 * findAvailableHost, findNextAvailableHost or checkAvailability, then read the outcome from the
 * service and the panel's base URL. Request counts show whether a probe was made, shared or
 * skipped. Some handlers read atomic flags set by the test, because they run on a server thread
 * while the test drives the service.
 */
#include "common/clock.h"
#include "config_service_fixture.h"
#include "l10n/app_localizations.h"
#include "support/nested_json.h"

#include <atomic>
#include <thread>
#include <vector>

namespace cfgtest {
namespace {

TEST(ConfigServiceHostForms, EntriesBecomeApiRootsInBothDialects)
{
    struct Case
    {
        const char *entry;
        const char *legacyRoot;
        const char *ppanelRoot;
    };
    // An entry without a path gets the dialect's suffix, and https if it names no scheme. An entry
    // with a path loses its trailing slash and is otherwise kept, so the last one stays without a
    // scheme and is the same in both dialects.
    const std::vector<Case> cases = {
        {"panel.example", "https://panel.example/api/v1", "https://panel.example/v1"},
        {"https://panel.example/", "https://panel.example/api/v1", "https://panel.example/v1"},
        {"  https://panel.example:8443// ", "https://panel.example:8443/api/v1",
         "https://panel.example:8443/v1"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/api/v1", "http://127.0.0.1:8080/v1"},
        // An entry with a path is its own API root.
        {"https://panel.example/custom/api/", "https://panel.example/custom/api",
         "https://panel.example/custom/api"},
        {"panel.example/api/v2", "panel.example/api/v2", "panel.example/api/v2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(ConfigService::apiRootForHostEntry(qs(c.entry), false), qs(c.legacyRoot));
        EXPECT_EQ(ConfigService::apiRootForHostEntry(qs(c.entry), true), qs(c.ppanelRoot));
    }

    // The canonical form differs by dialect: a legacy base URL ends without a slash, a PPanel one
    // with a slash. A bare PPanel host also gains its "v1/".
    EXPECT_EQ(ConfigService::canonicalApiBaseUrl(qs(" https://h/api/v1/ "), false), qs("https://h/api/v1"));
    EXPECT_EQ(ConfigService::canonicalApiBaseUrl(qs("https://h/v1"), true), qs("https://h/v1/"));
    EXPECT_EQ(ConfigService::canonicalApiBaseUrl(qs("https://h"), true), qs("https://h/v1/"));
    // A trailing slash on the root must not turn into a double slash in the test URL, so one root
    // is given with a slash and the other without.
    EXPECT_EQ(ConfigService::preferredTestUrlForApiRoot(qs("https://h/api/v1/"), false),
              qs("https://h/api/v1/guest/comm/config"));
    EXPECT_EQ(ConfigService::preferredTestUrlForApiRoot(qs("https://h/v1"), true),
              qs("https://h/v1/common/site/config"));
}

TEST(ConfigServiceHostForms, PlainHttpIsAcceptedOnlyOnTheLoopbackInterface)
{
    // An entry without a scheme passes, as it will be read as https. For plain http, the whole
    // 127.x.x.x range, localhost in any letter case and the IPv6 address ::1 count as loopback.
    for (const char *allowed :
         {"https://panel.example", "panel.example", "http://127.0.0.1:9000/api", "http://127.3.4.5",
          "http://localhost:8000", "HTTP://LOCALHOST", "http://[::1]:8080/x"})
        EXPECT_TRUE(ConfigService::isAllowedHttpLocation(qs(allowed))) << allowed;
    for (const char *refused : {"http://panel.example", "http://10.0.0.1", "http://127.0.0.1.example.com",
                                "http://localhost.example.com", "http://[::2]"})
        EXPECT_FALSE(ConfigService::isAllowedHttpLocation(qs(refused))) << refused;
}

// ---- probe runs ----

struct HostBehaviour
{
    // The defaults describe a legacy host that answers 200 with an empty body.
    int status = 200;
    std::string body;
    bool ppanel = false;
};

void serveHost(testhttp::LoopbackServer &server, const HostBehaviour &behaviour)
{
    const std::string path = behaviour.ppanel ? "/v1/common/site/config" : "/api/v1/guest/comm/config";
    // The behaviour is captured by value because the handler runs after this function has
    // returned, when a reference to the caller's object might no longer hold.
    server.get(path, [behaviour](const testhttp::Request &) {
        return testhttp::Reply::text(behaviour.status, behaviour.body);
    });
}

TEST_F(ConfigServiceTest, ProbeRunsJudgeEachDialectsAnswers)
{
    struct Case
    {
        const char *name;
        std::vector<HostBehaviour> hosts;
        bool found;
        // Empty means that no error may remain recorded, which is what a successful run must leave
        // behind.
        std::optional<QString> lastHostError;
        bool hasCommConfig = false;
    };
    // With several failing hosts the message combines their number with a reason. A single failing
    // host reports its reason alone.
    const QString allFailed = appLocalizations().hostProbeAllFailed(3, qs("HTTP 500"));
    // The dialects are judged differently. A legacy host is found as soon as it answers 200, even
    // with HTML or JSON nested too deep, and merely lacks a comm config then. A PPanel host needs
    // a readable envelope with a success code and an object as data, so code 500 inside an HTTP
    // 200 answer counts as a failure.
    const std::vector<Case> cases = {
        {"a legacy host answering an HTML page", {{200, "<html><body>panel</body></html>"}}, true, {}, false},
        {"a legacy host with its comm config", {{200, R"({"data":{"is_invite_force":1}})"}}, true, {}, true},
        {"a PPanel host with an OK envelope",
         {{200, R"({"code":200,"data":{"site":{"site_name":"x"}}})", true}},
         true,
         {},
         true},
        {"a PPanel host whose envelope says 500",
         {{200, R"({"code":500,"msg":"boom","data":{}})", true}},
         false,
         qs("site/config invalid")},
        {"a legacy host answering JSON nested too deep", {{200, testsupport::deeplyNestedJson()}}, true, {}, false},
        {"a PPanel host answering JSON nested too deep",
         {{200, testsupport::deeplyNestedJson(), true}},
         false,
         qs("site/config invalid")},
        {"a PPanel host whose data is no object",
         {{200, R"({"code":0,"data":[1]})", true}},
         false,
         qs("site/config invalid")},
        {"one failing host gives its own message", {{503, "down"}}, false, qs("HTTP 503")},
        {"three failing hosts", {{500, ""}, {500, ""}, {500, ""}}, false, allFailed},
        {"one working host among failing ones", {{500, ""}, {200, "{}"}, {500, ""}}, true, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Held by pointer, so that each server stays at its address while the vector grows. They
        // live until the end of the round, which covers the whole probe run.
        std::vector<std::unique_ptr<testhttp::LoopbackServer>> servers;
        QStringList entries;
        for (const HostBehaviour &behaviour : c.hosts) {
            servers.push_back(std::make_unique<testhttp::LoopbackServer>());
            serveHost(*servers.back(), behaviour);
            entries.append(origin(*servers.back()) + qs("/"));
        }
        // The type applies to a whole configuration, so the hosts of one case share a dialect and
        // the first one decides it.
        const bool ppanel = c.hosts.front().ppanel;
        // The type is written "PPanel" here and "ppanel" in other tests, and both must select the
        // PPanel dialect.
        remoteConfigSource().setCurrent(configOf(entries, ppanel ? qs("PPanel") : qs("v2board")));
        auto &svc = makeService(settings());

        const auto found = testsupport::run(svc.findAvailableHost(true));
        EXPECT_EQ(found.has_value(), c.found);
        EXPECT_EQ(svc.lastHostError(), c.lastHostError);
        EXPECT_EQ(svc.commConfig().has_value(), c.hasCommConfig);
        if (!found)
            continue;
        EXPECT_EQ(svc.availableHostUrl(), found);
        EXPECT_EQ(m_panel.baseUrl, found);
        EXPECT_EQ(svc.commConfigIsPpanel(), ppanel && c.hasCommConfig);
        EXPECT_EQ(svc.ppanelSiteData().has_value(), ppanel);
        // The two endings follow the canonical form of each dialect, with a closing slash for
        // PPanel only.
        EXPECT_TRUE(found->endsWith(ppanel ? qs("/v1/") : qs("/api/v1")));
    }
}

TEST_F(ConfigServiceTest, UnreachableHostsAndAbsentHostsGiveNothing)
{
    auto closed = std::make_unique<testhttp::LoopbackServer>();
    // The address is read while the server still exists. Destroying the server then leaves a port
    // on which nothing listens, so the connection itself fails instead of returning an HTTP
    // status.
    const QString entry = origin(*closed);
    closed.reset();
    remoteConfigSource().setCurrent(configOf({entry}));
    auto &svc = makeService(settings());
    EXPECT_EQ(testsupport::run(svc.findAvailableHost(true)), std::nullopt);
    EXPECT_EQ(svc.lastHostError(), appLocalizations().hostProbeUnreachable());

    // Plain http off the loopback interface and blank entries are never probed, so no reason is recorded.
    remoteConfigSource().setCurrent(configOf({qs("http://panel.example"), qs("  ")}));
    // A new service starts without the error the first one recorded, so the nullopt below says
    // something about this run.
    auto &other = makeService(settings());
    EXPECT_EQ(testsupport::run(other.findAvailableHost(true)), std::nullopt);
    EXPECT_EQ(other.lastHostError(), std::nullopt);
}

TEST_F(ConfigServiceTest, AHostThatFailsDirectlyWinsThroughTheFallbackRoute)
{
    testhttp::LoopbackServer host;
    // Atomic because the test thread writes it while the server's thread reads it in the handler.
    std::atomic<bool> routed{false};
    host.get("/api/v1/guest/comm/config", [&routed](const testhttp::Request &) {
        return routed ? testhttp::Reply::text(200, R"({"data":{"via":"fallback"}})")
                      : testhttp::Reply::text(500, "");
    });
    const RemoteConfig config = configOf({origin(host)});
    remoteConfigSource().setCurrent(config);
    auto &svc = makeService(settings());

    std::vector<std::pair<QString, std::optional<RemoteConfig>>> enables;
    bool enableAnswer = true;
    ConfigService::FallbackRoute route;
    // The arguments are taken by value, so they stay valid for as long as the coroutine runs.
    // Enabling the route also switches the server's answer from 500 to 200, which makes the second
    // attempt succeed where the direct one failed.
    route.enable = [&](QString testUrl, std::optional<RemoteConfig> given) -> QCoro::Task<bool> {
        enables.emplace_back(testUrl, given);
        routed = enableAnswer;
        co_return enableAnswer;
    };
    route.disable = [] {};
    // DIRECT lets the routed attempt reach the same loopback server, so no real proxy is needed.
    route.findProxy = [](const QUrl &) { return qs("DIRECT"); };
    svc.setFallbackRoute(route);

    const auto found = testsupport::run(svc.findAvailableHost(true));
    EXPECT_EQ(found, origin(host) + qs("/api/v1"));
    ASSERT_EQ(enables.size(), 1u);
    // The route is given the full test URL of the host, not the API root, together with the
    // configuration in use.
    EXPECT_EQ(enables.front().first, origin(host) + qs("/api/v1/guest/comm/config"));
    EXPECT_EQ(enables.front().second, config);
    ASSERT_TRUE(svc.commConfig());
    EXPECT_EQ((*svc.commConfig())["via"], "fallback");

    // A route that does not come up leaves the first failure as the reason.
    routed = false;
    // The route now reports failure and the host stays at 500, so a second attempt has nothing to
    // gain.
    enableAnswer = false;
    EXPECT_EQ(testsupport::run(svc.findAvailableHost(true)), std::nullopt);
    EXPECT_EQ(svc.lastHostError(), qs("HTTP 500"));
}

TEST_F(ConfigServiceTest, AResetDuringAProbeRunEndsItsCallersAndChangesNothingAfterwards)
{
    testhttp::LoopbackServer host;
    std::atomic<bool> release{false};
    host.get("/api/v1/guest/comm/config", [&release](const testhttp::Request &) {
        // Holds the answer back until the test allows it, so the reset is certain to happen while
        // the probes are under way.
        while (!release)
            std::this_thread::yield();
        return testhttp::Reply::text(200, R"({"data":{"late":true}})");
    });
    // Lets the server's worker finish whatever happens below, before the server joins it.
    struct ReleaseOnExit
    {
        std::atomic<bool> &flag;
        // Locals are destroyed in reverse order, and this one is declared after the server, so the
        // flag is set before the server goes away. Without it, a failed assertion would leave the
        // handler spinning for ever.
        ~ReleaseOnExit() { flag = true; }
    } releaseOnExit{release};
    remoteConfigSource().setCurrent(configOf({origin(host)}));
    auto &svc = makeService(settings());
    int disables = 0;
    ConfigService::FallbackRoute route;
    route.disable = [&] { ++disables; };
    svc.setFallbackRoute(route);

    // A QCoro task starts running when it is created, so the search and the check are both in
    // progress before either is awaited.
    auto search = svc.findAvailableHost(true);
    auto check = svc.checkAvailability();
    // One probe for the search and one for the check's own search.
    ASSERT_TRUE(waitUntil([&] { return host.requestCount() >= 2; }));
    svc.resetApiUrl();
    EXPECT_EQ(disables, 1);
    // Both callers end at once, with nothing.
    EXPECT_EQ(testsupport::run(std::move(search)), std::nullopt);
    // The server is still holding its answers back here, so these results can only come from the
    // reset.
    EXPECT_FALSE(testsupport::run(std::move(check)));

    // The probe now succeeds, but its report belongs to the old generation.
    const auto before = host.requestCount();
    release = true;
    // A plain pause: the condition never holds, so the late answers get time to arrive and do any
    // harm before the state is checked.
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(svc.availableHostUrl(), std::nullopt);
    EXPECT_EQ(svc.commConfig(), std::nullopt);
    EXPECT_EQ(svc.lastHostError(), std::nullopt);
    EXPECT_EQ(svc.availabilityStatus(), std::nullopt);
    EXPECT_EQ(m_panel.baseUrl, std::nullopt);
    EXPECT_FALSE(svc.isHostReady());
    // The count also stays the same, so neither the reset nor the late answers set off another
    // probe.
    EXPECT_EQ(host.requestCount(), before);
}

TEST_F(ConfigServiceTest, AValidatedHostIsTrustedForFiveMinutesThenReprobedQuickly)
{
    FakeClock clock;
    // Declared after the clock it uses, so it is destroyed first and does not outlast it.
    ClockOverride useClock(clock);
    testhttp::LoopbackServer host;
    serveLegacyHost(host);
    remoteConfigSource().setCurrent(configOf({origin(host)}));
    auto &svc = makeService(settings());
    const QString root = origin(host) + qs("/api/v1");

    EXPECT_FALSE(svc.isHostReady());
    EXPECT_EQ(testsupport::run(svc.findAvailableHost()), root);
    EXPECT_EQ(host.requestCount(), 1u);
    EXPECT_TRUE(svc.isHostReady());

    // One second short of the 300-second limit, so the next search answers from memory and the
    // request count stays at 1.
    clock.advance(299s);
    EXPECT_EQ(testsupport::run(svc.findAvailableHost()), root);
    EXPECT_EQ(host.requestCount(), 1u);

    // The total is now 299 + 2 = 301 seconds, just past the limit. The host stops being ready
    // until a new probe confirms it, which brings the count to 2.
    clock.advance(2s);
    EXPECT_FALSE(svc.isHostReady());
    EXPECT_EQ(testsupport::run(svc.findAvailableHost()), root);
    EXPECT_EQ(host.requestCount(), 2u);
    EXPECT_TRUE(svc.isHostReady());

    // The panel client's base URL counts as the current one too.
    m_panel.baseUrl = root + qs("/");
    // The base URL differs from the validated root by a trailing slash, and that must not make the
    // host look like another one.
    EXPECT_TRUE(svc.isHostReady());
}

TEST_F(ConfigServiceTest, FailoverExcludesTheUrlInUse)
{
    testhttp::LoopbackServer first, second;
    serveLegacyHost(first);
    serveLegacyHost(second);
    remoteConfigSource().setCurrent(configOf({origin(first)}));
    auto &svc = makeService(settings());
    const QString firstRoot = origin(first) + qs("/api/v1");
    EXPECT_EQ(testsupport::run(svc.findAvailableHost()), firstRoot);
    // The excluded URL has a slash that the root lacks and must still match. It is the only host
    // configured, so the search ends with nothing and the host found earlier is dropped too.
    EXPECT_EQ(testsupport::run(svc.findNextAvailableHost(firstRoot + qs("/"))), std::nullopt);
    EXPECT_EQ(svc.availableHostUrl(), std::nullopt);

    remoteConfigSource().setCurrent(configOf({origin(first), origin(second)}));
    // With a second entry in the configuration, the search passes over the excluded host and moves
    // the panel's base URL to the other one.
    EXPECT_EQ(testsupport::run(svc.findNextAvailableHost(firstRoot)), origin(second) + qs("/api/v1"));
    EXPECT_EQ(m_panel.baseUrl, origin(second) + qs("/api/v1"));
}

TEST_F(ConfigServiceTest, AvailabilityChecksShareOneRunAndRecordTheirOutcome)
{
    testhttp::LoopbackServer host;
    serveLegacyHost(host);
    remoteConfigSource().setCurrent(configOf({origin(host)}));
    auto &svc = makeService(settings());

    // Both checks are started before either is awaited. Awaiting the first before starting the
    // second would run them one after the other and test no sharing.
    const auto both = [&]() -> QCoro::Task<int> {
        auto first = svc.checkAvailability();
        auto second = svc.checkAvailability(true);
        const bool a = co_await first;
        const bool b = co_await second;
        co_return int(a) + int(b);
    };
    // The sum 2 means that both callers got true, and the single request shows that they shared
    // one run, although the second check was forced.
    EXPECT_EQ(testsupport::run(both()), 2);
    EXPECT_EQ(host.requestCount(), 1u);
    EXPECT_EQ(svc.availabilityStatus(), std::nullopt);
    EXPECT_TRUE(svc.isHostReady());
    // With no check in progress this has to return at once instead of waiting for one to begin.
    testsupport::run(svc.awaitAvailabilityCheckIfInFlight());

    // From here on the same host answers its test URL with 500, so the forced check has to replace
    // a good result with a failure.
    serveLegacyHost(host, 500, "");
    EXPECT_FALSE(testsupport::run(svc.checkAvailability(true)));
    // A forced check refetches, and with no sources keeps the configuration in hand.
    EXPECT_EQ(svc.availabilityStatus(), qs("API_HOST_ERROR"));
    // The status names the kind of failure, while this text keeps the reason given by the host.
    EXPECT_EQ(svc.lastHostError(), qs("HTTP 500"));
    EXPECT_FALSE(svc.isHostReady());

    remoteConfigSource().setCurrent(std::nullopt);
    auto &empty = makeService(settings());
    EXPECT_FALSE(testsupport::run(empty.checkAvailability()));
    // With no configuration and no sources there is no host to try, so the failure is put down to
    // the configuration and not to a host.
    EXPECT_EQ(empty.availabilityStatus(), qs("CONFIG_ERROR"));
}

} // namespace
} // namespace cfgtest
