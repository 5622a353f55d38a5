#include "common/completer.h"
#include "common/request.h"
#include "l10n/app_localizations.h"
#include "support/fake_panel.h"
#include "transport_fixture.h"

#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using namespace transport_test;
using testpanel::FakePanel;
using testpanel::Reply;

namespace {

// The remote configuration of `panel` with other host entries.
Json configWithHosts(const FakePanel &panel, const QStringList &hosts)
{
    Json config = panel.remoteConfigFor(testpanel::Dialect::legacy);
    config["hosts"] = Json::array();
    for (const QString &host : hosts)
        config["hosts"].push_back(host.toStdString());
    return config;
}

// An API root on the loopback where nothing listens.
QString deadApiRoot()
{
    FakePanel gone;
    const QString root = gone.legacyApiRoot();
    gone.stop();
    return root;
}

bool isFinalRejection(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TransportError &e) {
        return e.kind() == TransportErrorKind::unknown &&
               e.detail() == appLocalizations().requestFailedRetries(3);
    } catch (...) {
        return false;
    }
}

class Recovery : public TransportTest
{
  protected:
    std::shared_ptr<Outcome<PanelResponse>> request(QString path, PanelRequestOptions options = {})
    {
        return start(
            api->panelRequest("GET", std::move(path), Json::object(), Json::object(), std::move(options)));
    }

    FakePanel panel;
};

// A host that never answers: four sends after pauses of 1, 2 and 3 s, then the failover and fallback
// steps once for each send. The remote configuration names only the failing host (its probe answers),
// so every failover check picks it again and the request goes on to the fallback step without a replay;
// the fallback route has no proxies and cannot be switched on. The host reads each request and never
// answers, so each send ends in a receive time-out (the network layer resends nothing on its own then).
TEST_F(Recovery, RetriesAfterGrowingPausesThenFailsOverOncePerSend)
{
    FakeClock clock;
    ClockOverride useClock(clock);
    panel.route("GET", "/remote-config/one.json",
                Reply::json(configWithHosts(panel, {panel.legacyApiRoot()})));
    makeApi({panel.url("/remote-config/one.json").toString()});
    ApiServiceTestAccess::setTimings(*api, 500ms, 1s);
    api->updateBaseUrl(panel.legacyApiRoot());
    panel.route("GET", "/api/v1/ping", Reply::stall());

    const auto outcome = request("/ping");
    for (int sent = 1; sent <= 4; ++sent) {
        ASSERT_TRUE(panel.waitForRequests(std::size_t(sent)));
        settle(50);
        clock.advance(500ms);
        settle(100);
        if (sent == 4)
            break;
        const auto pause = std::chrono::milliseconds(1000 * sent);
        clock.advance(pause - 1ms);
        settle(100);
        EXPECT_EQ(panel.requestCount("GET", "/api/v1/ping"), std::size_t(sent))
            << "sent before the pause ended";
        clock.advance(1ms);
    }
    ASSERT_TRUE(spinUntil([&] { return outcome->done; }));
    EXPECT_TRUE(isFinalRejection(outcome->error)) << outcome->errorText();
    EXPECT_EQ(panel.requestCount("GET", "/api/v1/ping"), 4u);
    // One forced configuration fetch per failover step.
    EXPECT_EQ(panel.requestCount("GET", "/remote-config/one.json"), 4u);
    EXPECT_EQ(textOf(ApiService::_handleError(outcome->error, QStringLiteral("Failed to get ticket list"))),
              QStringLiteral("Failed to get ticket list: Request failed, retried 3 times"));
}

TEST_F(Recovery, FailsOverToAnotherHostAndKeepsIt)
{
    const QString dead = deadApiRoot();
    panel.route("GET", "/remote-config/two.json",
                Reply::json(configWithHosts(panel, {dead, panel.legacyApiRoot()})));
    panel.route("GET", "/api/v1/ping", Reply::json(Json{{"pong", true}}));
    makeApi({panel.url("/remote-config/two.json").toString()});
    ApiServiceTestAccess::setTimings(*api, 5s, 1ms);
    api->updateBaseUrl(dead);

    const auto outcome = request("/ping?x=1");
    ASSERT_TRUE(spinUntil([&] { return outcome->done; }, 30000));
    ASSERT_FALSE(outcome->error) << outcome->errorText();
    EXPECT_EQ(outcome->value->body, (Json{{"pong", true}}));
    EXPECT_EQ(panel.requestsTo("GET", "/api/v1/ping").front().query, "x=1");
    EXPECT_EQ(ApiService::apiBaseUrl(), panel.legacyApiRoot());
    EXPECT_EQ(waitFor(securePreferences().getString(QStringLiteral("api_base_url"))), panel.legacyApiRoot());

    // Later requests go to the new host at once.
    panel.clearRequests();
    ASSERT_FALSE(runToEnd(api->panelRequest("GET", "/ping"))->error);
    EXPECT_EQ(panel.requestCount(), 1u);
}

TEST_F(Recovery, ASecondFailingRequestSkipsARunningFailover)
{
    // The configuration is held back until both requests have used up their sends, so the first failover
    // is still running when the second request fails, however slowly the machine runs.
    auto released = std::make_shared<std::atomic<bool>>(false);
    const Json config = configWithHosts(panel, {panel.legacyApiRoot()});
    panel.route("GET", "/remote-config/slow.json", [released, config](const testpanel::RecordedRequest &) {
        for (int waited = 0; !released->load() && waited < 60000; waited += 5)
            std::this_thread::sleep_for(5ms);
        return Reply::json(config);
    });
    struct Release
    {
        std::shared_ptr<std::atomic<bool>> flag;
        ~Release() { flag->store(true); }
    } releaseOnExit{released};
    panel.route("GET", "/api/v1/ping", Reply::drop());
    makeApi({panel.url("/remote-config/slow.json").toString()});
    ApiServiceTestAccess::setTimings(*api, 5s, 1ms);
    api->updateBaseUrl(panel.legacyApiRoot());

    const auto first = request("/ping");
    const auto second = request("/ping");
    // Four sends each: the first and three retries.
    ASSERT_TRUE(panel.waitForRequests(8));
    ASSERT_TRUE(spinUntil([&] { return panel.requestCount("GET", "/remote-config/slow.json") >= 1; }, 30000));
    settle(100);
    // Only one of them checks the hosts again; the other went on to the fallback step.
    EXPECT_EQ(panel.requestCount("GET", "/remote-config/slow.json"), 1u);
    released->store(true);
    ASSERT_TRUE(spinUntil([&] { return first->done && second->done; }, 60000));
    EXPECT_TRUE(isFinalRejection(first->error)) << first->errorText();
    EXPECT_TRUE(isFinalRejection(second->error)) << second->errorText();
}

TEST_F(Recovery, ACancelledRequestIsNeitherRetriedNorFailedOver)
{
    panel.route("GET", "/remote-config/one.json",
                Reply::json(configWithHosts(panel, {panel.legacyApiRoot()})));
    makeApi({panel.url("/remote-config/one.json").toString()});
    ApiServiceTestAccess::setTimings(*api, 5s, 1ms);
    api->updateBaseUrl(panel.legacyApiRoot());
    panel.route("GET", "/api/v1/ping", Reply::stall());

    PanelRequestOptions options;
    options.cancelToken = std::make_shared<CancelToken>();
    const auto outcome = request("/ping", options);
    ASSERT_TRUE(panel.waitForRequests(1));
    options.cancelToken->cancel(QStringLiteral("page closed"));
    ASSERT_TRUE(spinUntil([&] { return outcome->done; }));
    const auto *error = outcome->errorAs<TransportError>();
    ASSERT_NE(error, nullptr) << outcome->errorText();
    EXPECT_EQ(error->kind(), TransportErrorKind::cancel);
    settle(200);
    EXPECT_EQ(panel.requestCount(), 1u);
    EXPECT_EQ(ApiService::apiBaseUrl(), panel.legacyApiRoot());
}

// A request that must not be repeated once sent goes out once when its reply is lost after the panel may
// have read it (a reply cut after 12 of its 59 bytes, a connection closed without an answer, no answer in
// time), a GET without a body as well: it ends with OutcomeUnknownError, whose text says where to look. A
// request that changes nothing is sent again after the same loss.
TEST_F(Recovery, ARequestNotRepeatableOnceSentIsNotSentAgainAfterItsReplyIsLost)
{
    makeApi();
    ApiServiceTestAccess::setTimings(*api, 2s, 1ms);
    api->updateBaseUrl(panel.legacyApiRoot());
    for (const char *method : {"POST", "GET"})
        panel.route(method, "/api/v1/change", Reply::json(Json{{"data", true}}));
    const Reply cut = Reply::generatedBody(12, testpanel::BodyFraming::contentLength, 59);
    const QString order = appLocalizations().lookup(QStringLiteral("requestOutcomeUnknownOrder"));
    const QString change = appLocalizations().lookup(QStringLiteral("requestOutcomeUnknown"));
    const struct
    {
        const char *name;
        QByteArray method;
        PanelChange change;
        Reply lost;
        std::size_t sends;
        // The failure's text; none: the request succeeds.
        std::optional<QString> failure;
    } cases[] = {
        {"order, reply cut", "POST", PanelChange::order, cut, 1, order},
        {"account change, closed without an answer", "POST", PanelChange::account, Reply::drop(), 1, change},
        {"account change by GET, closed without an answer", "GET", PanelChange::account, Reply::drop(), 1,
         change},
        {"order, no answer in time", "POST", PanelChange::order, Reply::stall(), 1, order},
        {"read, reply cut", "POST", PanelChange::none, cut, 2, std::nullopt},
        {"read by GET, closed without an answer", "GET", PanelChange::none, Reply::drop(), 2, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The network layer sends a request again by itself when a connection it kept open closes before
        // the reply began: each case goes out on such a connection.
        ASSERT_FALSE(runToEnd(api->panelRequest("GET", "/change"))->error);
        panel.clearRequests();
        panel.failNext(c.method.toStdString(), "/api/v1/change", 1, c.lost);
        const auto outcome = runToEnd(
            api->panelRequest(c.method, "/change", Json::object(), Json{{"n", 1}}, sentOnce(c.change)),
            60000);
        EXPECT_EQ(panel.requestCount(c.method.toStdString(), "/api/v1/change"), c.sends);
        if (c.failure) {
            ASSERT_NE(outcome->errorAs<OutcomeUnknownError>(), nullptr) << outcome->errorText();
            EXPECT_EQ(textOf(outcome->error), *c.failure);
        } else {
            EXPECT_FALSE(outcome->error) << outcome->errorText();
        }
    }
}

// A request that must not be repeated once sent is retried and failed over as any other while it never
// reached a panel: the first host refuses every connection, and the host the failover finds is sent it once.
TEST_F(Recovery, ARequestNotRepeatableOnceSentFailsOverWhileItNeverReachedThePanel)
{
    const QString dead = deadApiRoot();
    panel.route("GET", "/remote-config/two.json",
                Reply::json(configWithHosts(panel, {dead, panel.legacyApiRoot()})));
    panel.route("POST", "/api/v1/order/save", Reply::json(Json{{"data", "T1"}}));
    makeApi({panel.url("/remote-config/two.json").toString()});
    ApiServiceTestAccess::setTimings(*api, 5s, 1ms);
    api->updateBaseUrl(dead);

    const auto outcome = runToEnd(api->panelRequest("POST", "/order/save", Json::object(),
                                                    Json{{"plan_id", 1}}, sentOnce(PanelChange::order)),
                                  30000);
    ASSERT_FALSE(outcome->error) << outcome->errorText();
    EXPECT_EQ(outcome->value->body, (Json{{"data", "T1"}}));
    EXPECT_EQ(panel.requestCount("POST", "/api/v1/order/save"), 1u);
    EXPECT_EQ(ApiService::apiBaseUrl(), panel.legacyApiRoot());
}

TEST_F(Recovery, TheGateRunsTenAtOnceAndWakesWaitersInOrder)
{
    makeApi();
    std::vector<Completer<Json>> gates(12);
    std::vector<int> started;
    std::vector<std::shared_ptr<Outcome<Json>>> outcomes;
    for (int i = 0; i < 12; ++i) {
        outcomes.push_back(
            start(api->_executeRequest([&gates, &started, i](CancelTokenPtr token) -> QCoro::Task<Json> {
                EXPECT_NE(token, nullptr);
                started.push_back(i);
                Completer<Json> gate = gates[std::size_t(i)];
                co_return co_await gate;
            })));
    }
    ASSERT_TRUE(spinUntil([&] { return started.size() == 10; }));
    settle(50);
    EXPECT_EQ(started.size(), 10u);
    EXPECT_EQ(ApiServiceTestAccess::gatedInFlight(*api), 10);
    EXPECT_EQ(ApiServiceTestAccess::gatedWaiting(*api), 2);

    // A failure frees its slot as well as a result does; the waiters start in the order they queued.
    gates[4].complete(Json("four"));
    gates[0].completeError(std::make_exception_ptr(std::runtime_error("zero failed")));
    ASSERT_TRUE(spinUntil([&] { return started.size() == 12; }));
    EXPECT_EQ(started[10], 10);
    EXPECT_EQ(started[11], 11);
    EXPECT_EQ(outcomes[4]->value, Json("four"));
    EXPECT_EQ(outcomes[0]->errorText(), "zero failed");

    for (int i = 1; i < 12; ++i)
        if (!gates[std::size_t(i)].isCompleted())
            gates[std::size_t(i)].complete(Json(i));
    ASSERT_TRUE(spinUntil([&] {
        return std::all_of(outcomes.begin(), outcomes.end(), [](const auto &o) { return o->done; });
    }));
    EXPECT_EQ(outcomes[11]->value, Json(11));
    EXPECT_EQ(ApiServiceTestAccess::gatedInFlight(*api), 0);
    EXPECT_EQ(ApiServiceTestAccess::gatedWaiting(*api), 0);
}

} // namespace
